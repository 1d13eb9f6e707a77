// Console side of the command-line processor: formatted text and UTF-16 text on standard output,
// and the one-key answers to its questions.
#pragma once

#include <string>

namespace ksw::cli {

void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// UTF-16 text in the console's encoding; null prints nothing.
void PrintWide(const char16_t* text);
inline void PrintWide(const std::u16string& text) { PrintWide(text.c_str()); }
// Reads keys without echo until one of `accepted` comes and returns it (case as given); -1 when
// input ends or cannot be read, so a script that runs out of answers never hangs.
int ReadAnswerKey(const char* accepted);

}  // namespace ksw::cli
