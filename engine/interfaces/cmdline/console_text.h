// Console side of the command-line processor: formatted text, UTF-16 text and engine error blocks
// on standard output, and the one-key answers to its questions.
#pragma once

#include <string>

#include "core/base/error_info.h"
#include "core/platform/export.h"

// "error detected: <text of its number>", then its file name and message lines when it has them. 1.
KSW_EXTERN_C int PrintErrorInfoBlock(const ErrorInfoBlock* block);

namespace ksw::cli {
// The same, naming `shownName` where the block names `privateName`: a file the command writes in the
// archive's place until it succeeds (a.ksw.part0, a temporary file beside it), which the user never
// gave. Any other file name is printed as it stands.
void PrintErrorInfoBlockNaming(const ErrorInfoBlock* block, const char16_t* privateName, const char16_t* shownName);
}  // namespace ksw::cli

namespace ksw::cli {

void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// UTF-16 text in the console's encoding; null prints nothing.
void PrintWide(const char16_t* text);
inline void PrintWide(const std::u16string& text) { PrintWide(text.c_str()); }
// Ends a line that a progress message left open ("processing <name>"), so that the next message
// starts on a line of its own; nothing when the last text printed ended its line.
void EndOpenLine();
// Writes what is buffered to standard output now (progress shown as it happens).
void FlushOutput();
// Reads keys without echo until one of `accepted` comes and returns it (case as given); -1 when
// input ends or cannot be read, so a script that runs out of answers never hangs.
int ReadAnswerKey(const char* accepted);

}  // namespace ksw::cli
