/*
 * Formats text for standard output and remembers in g_lineOpen whether the last text left its line
 * open. EndOpenLine uses that flag so that error reports start on a fresh line. ReadAnswerKey
 * filters console keys against an accepted set, and the error printers turn engine error blocks
 * into text.
 */
#include "interfaces/cmdline/console_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/base/wide_string.h"
#include "core/io/console_key.h"
#include "interfaces/errors/error_texts.h"

namespace ksw::cli {

namespace {

// Whether the last text printed left its line open.
bool g_lineOpen = false;

}  // namespace

void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char small[256];
  va_list copy;
  // The first vsnprintf consumes the copy, so args stays usable for the second pass; e.g. 300
  // characters give n=300, too long for small, so a 301-byte string is formatted.
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  // Empty output or a formatting error prints nothing and leaves g_lineOpen as it was.
  if (n > 0 && size_t(n) < sizeof small) {
    std::fputs(small, stdout);
    g_lineOpen = small[n - 1] != '\n';
  } else if (n > 0) {
    std::string text(size_t(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    std::fputs(text.c_str(), stdout);
    g_lineOpen = text[size_t(n) - 1] != '\n';
  }
  va_end(args);
}

void PrintWide(const char16_t* text) {
  if (!text || !*text) return;
  DispOutUnicodeString(text);
  g_lineOpen = text[zkUnicodeStrlen(text) - 1] != u'\n';
}

void EndOpenLine() {
  if (g_lineOpen) Print("\n");
}

void FlushOutput() { std::fflush(stdout); }

int ReadAnswerKey(const char* accepted) {
  for (;;) {
    const int key = My_getch_console_char();
    if (key < 0) return -1;
    // Zero and non-ASCII keys are ignored, and the loop waits for another key.
    if (key > 0 && key < 128 && std::strchr(accepted, key)) return key;
  }
}

}  // namespace ksw::cli

int PrintErrorInfoBlock(const ErrorInfoBlock* block) {
  using ksw::cli::Print;
  using ksw::cli::PrintWide;
  ksw::cli::EndOpenLine();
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

void ksw::cli::PrintErrorInfoBlockNaming(const ErrorInfoBlock* block, const char16_t* privateName,
                                         const char16_t* shownName) {
  const char16_t* name = ksw::ErrorFileName(block);
  if (!name || !privateName || !shownName || zkUnicodeStrcmp(name, privateName) != 0) {
    PrintErrorInfoBlock(block);
    return;
  }
  // The same block under the name the user knows.
  const void* value = nullptr;
  const bool valueItem = GetErrorInfoItemByTag(block, kErrorItemValue, &value, nullptr) != 0;
  ErrorInfoBlock* shown = nullptr;
  // The copy keeps the error number, message and value, and whether a value item existed.
  ksw::ReportError(&shown, GetErrorNumber(block), shownName, ksw::ErrorMessage(block), ksw::ErrorValue(block),
                   valueItem);
  // If the copy could not be built, the original block is printed.
  PrintErrorInfoBlock(shown ? shown : block);
  FreeErrorInfoBlock(shown);
}
