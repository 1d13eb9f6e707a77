#include "interfaces/cmdline/console_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/base/wide_string.h"
#include "core/io/console_key.h"
#include "interfaces/errors/error_texts.h"

namespace ksw::cli {

void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
}

void PrintWide(const char16_t* text) { DispOutUnicodeString(text); }

int ReadAnswerKey(const char* accepted) {
  for (;;) {
    const int key = My_getch_console_char();
    if (key < 0) return -1;
    if (key > 0 && key < 128 && std::strchr(accepted, key)) return key;
  }
}

}  // namespace ksw::cli

int PrintErrorInfoBlock(const ErrorInfoBlock* block) {
  using ksw::cli::Print;
  using ksw::cli::PrintWide;
  Print("error detected: %s\n", GetErrorExplanation(block ? GetErrorNumber(block) : 0));
  if (const char16_t* name = ksw::ErrorFileName(block)) {
    Print("filename : ");
    PrintWide(name);
    Print("\n");
  }
  if (const char16_t* message = ksw::ErrorMessage(block)) {
    Print("message : ");
    PrintWide(message);
    Print("\n");
  }
  return 1;
}
