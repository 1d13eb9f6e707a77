// Error blocks as the console prints them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/base/error_info.h"
#include "interfaces/cmdline/console_text.h"
#include "interfaces/errors/error_texts.h"
#include "support/test_support.h"

TEST(PrintErrorInfoBlock, NumberFileNameAndMessage) {
  // A Windows program writes to a console with WriteConsoleW, past the C library's standard output that
  // the capture below redirects; ctest's runs always redirect it.
  if (ksw::test::Win32Build() && isatty(STDOUT_FILENO)) GTEST_SKIP() << "standard output is a console";
  ErrorInfoBlock* block = nullptr;
  ksw::ReportError(&block, -5, u"data/\u00e9t\u00e9.txt", u"gone");
  testing::internal::CaptureStdout();
  EXPECT_EQ(PrintErrorInfoBlock(block), 1);
  // Redirected output is in the console's code page: UTF-8 natively; in the Win32 build the OEM code
  // page of Wine's default locale, 437, where 'é' is 0x82.
  const std::string name = ksw::test::Win32Build() ? "data/\x82t\x82.txt" : "data/\xc3\xa9t\xc3\xa9.txt";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("error detected: ") + GetErrorExplanation(-5) +
                                                        "\nfilename : " + name + "\nmessage : gone\n");
  FreeErrorInfoBlock(block);
  testing::internal::CaptureStdout();
  PrintErrorInfoBlock(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("error detected: ") + GetErrorExplanation(0) + "\n");
}

TEST(PrintErrorInfoBlock, StartsOnItsOwnLineAfterAnOpenProgressLine) {
  if (ksw::test::Win32Build() && isatty(STDOUT_FILENO)) GTEST_SKIP() << "standard output is a console";
  ErrorInfoBlock* block = nullptr;
  ksw::ReportError(&block, -2, nullptr, nullptr);
  testing::internal::CaptureStdout();
  // "processing <name>" stays open until the file is written; a failure in between ends the line first.
  ksw::cli::Print("processing ");
  ksw::cli::PrintWide(u"a.txt");
  PrintErrorInfoBlock(block);
  ksw::cli::EndOpenLine();  // nothing left open: nothing printed
  ksw::cli::Print("done\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            std::string("processing a.txt\nerror detected: ") + GetErrorExplanation(-2) + "\ndone\n");
  FreeErrorInfoBlock(block);
}
