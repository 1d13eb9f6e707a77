// Error blocks as the console prints them.
#include <gtest/gtest.h>

#include <string>

#include "core/base/error_info.h"
#include "interfaces/cmdline/console_text.h"
#include "interfaces/errors/error_texts.h"
#include "support/test_support.h"

TEST(PrintErrorInfoBlock, NumberFileNameAndMessage) {
  // Not yet ported to the Win32 build: these cases name files outside the ANSI code page that Wine
  // gives winelib programs, and print through the console's OEM code page.
  if (ksw::test::Win32Build()) GTEST_SKIP();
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
