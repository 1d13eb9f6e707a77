// Error blocks as the console prints them.
#include <gtest/gtest.h>

#include <string>

#include "core/base/error_info.h"
#include "interfaces/cmdline/console_text.h"
#include "interfaces/errors/error_texts.h"

TEST(PrintErrorInfoBlock, NumberFileNameAndMessage) {
  ErrorInfoBlock* block = nullptr;
  ksw::ReportError(&block, -5, u"data/\u00e9t\u00e9.txt", u"gone");
  testing::internal::CaptureStdout();
  EXPECT_EQ(PrintErrorInfoBlock(block), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("error detected: ") + GetErrorExplanation(-5) +
                                                        "\nfilename : data/\xc3\xa9t\xc3\xa9.txt\nmessage : gone\n");
  FreeErrorInfoBlock(block);
  testing::internal::CaptureStdout();
  PrintErrorInfoBlock(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("error detected: ") + GetErrorExplanation(0) + "\n");
}
