// File errors as error-information blocks: number -2, the system code, its text, and the file name.
#pragma once

#include <cstdint>

#include "core/base/error_info.h"
#include "core/io/low_level_file.h"
#include "core/platform/export.h"

// The system's text for a code as an item {size with terminator, tag 2, text in a new engine block
// that the caller frees with ZtkFree}. 0 for code 0 or when the system has no text.
KSW_EXTERN_C int GetSystemErrorText(uint32_t code, ErrorInfoItem* item);
// Fills an empty slot with {-2, code; text (when known), name (when given), code as a value item}.
// 1 when a block was made.
KSW_EXTERN_C int SetFileErrorInfo(const char16_t* name, uint32_t code, ErrorInfoBlock** error);
KSW_EXTERN_C int SetLowLevelErrorInfo(const LowLevelHandle* handle, uint32_t code, ErrorInfoBlock** error);
