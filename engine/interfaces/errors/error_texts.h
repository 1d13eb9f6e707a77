// Error texts: the short English texts of the engine's error numbers and of the moments at which a
// single-file patch fails, and the writers that put such texts (and whole error-information blocks)
// into a caller's fixed-size narrow-character buffer.
#pragma once

#include <cstdint>

#include "core/base/error_info.h"
#include "core/platform/export.h"

// The step at which applying or inspecting a single-file patch failed; 0 when none was seen.
typedef int32_t PatchErrorMoment;
enum : int32_t {
  kPatchMomentNone = 0,
  kPatchMomentOpening = 1,         // the patch file cannot be opened (or an in-memory patch registered)
  kPatchMomentReadingArchive = 2,  // the patch's version information cannot be read
  kPatchMomentContent = 3,         // the patch holds something else than asked (e.g. several files)
  kPatchMomentReadingSource = 4,   // a base file cannot be read, or its size differs
  kPatchMomentSourceMismatch = 5,  // a base file's checksum differs from the recorded one
  kPatchMomentExtracting = 6,      // rebuilding the target failed
};

// Constant 7-bit texts, never freed; the empty text for any number without one (0 included).
KSW_API const char* GetErrorExplanation(int error);
KSW_API const char* GetPatchErrorMomentText(int moment);

// A caller's text buffer is written through a cursor (the current end of the text, always
// terminated) and the capacity that remains from the cursor on, terminator included.

// Appends `text` when length + 1 < *remaining (one byte stays free beyond the terminator); the
// cursor advances and *remaining drops by the length. A text that does not fit is skipped whole and
// the buffer is left as it was. 1 appended, 0 skipped.
KSW_API int AppendTextToBuffer(char** cursor, int32_t* remaining, const char* text);
// Appends a UTF-16 text converted to the ANSI code page, with *remaining as the limit of the
// converted text and its terminator. A text that does not fit or cannot be converted leaves the
// buffer as it was. 1 / 0.
KSW_API int AppendWideTextToBuffer(char** cursor, int32_t* remaining, const char16_t* text);
// Copies `message` into buffer when it fits with its terminator, else empties the buffer. Does
// nothing for a null message, a null buffer or a capacity of 0 or less.
KSW_API void CopyErrorText(const char* message, char* buffer, int32_t capacity);
// Writes a block as "error detected : " followed by "filename : <name>\n" and "message : <text>\n"
// when the block holds them; a piece that does not fit is left out. No block: the buffer is emptied
// (capacity above 0) and the result is 1. A capacity below 32 bytes: 0, buffer untouched. Else 1.
KSW_API int FormatErrorInfoBlockText(const ErrorInfoBlock* block, char* buffer, int32_t capacity);
