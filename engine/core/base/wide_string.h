// UTF-16 strings of the engine: length, copy, concatenation, comparison, code-page conversion,
// and the engine's constant strings.
#pragma once

#include <cstdint>

#include "core/platform/export.h"
#include "core/platform/utf.h"

KSW_API uint32_t zkUnicodeStrlen(const char16_t* s);
// Returns the units copied; dst needs room for them plus the terminator.
KSW_API uint32_t ZkUnicodeStrcpy(char16_t* dst, const char16_t* src);
KSW_EXTERN_C uint32_t ZkUnicodeCopyConcat(char16_t* dst, const char16_t* a, const char16_t* b);
KSW_API uint32_t ZkUnicodeStrcat(char16_t* dst, const char16_t* b);
// The block comes from the engine heap and is released with ZtkFree; nullptr means out of memory.
KSW_API char16_t* zkUnicodeCopyConcatAlloc(const char16_t* a, const char16_t* b);
KSW_API char16_t* zkUnicodeCopyAlloc(const char16_t* a);
// Both comparisons treat nullptr as empty and give 0 for identical pointers.
KSW_EXTERN_C int zkUnicodeStrcmp(const char16_t* a, const char16_t* b);
KSW_API int zkUnicodeStrcmpi(const char16_t* a, const char16_t* b);
KSW_API int CompareUnicodeAndAnsiString(const char16_t* wide, const char* ansi, int caseSensitive);
// Returns 1 or 0 rather than an order.
KSW_API int CompareUnicodeWithSimpleChar(char16_t wchar, char c);
KSW_API int ConvertAnsiToUnicode(const char* ansi, char16_t* wide, uint32_t capacityChars);
// Returns 1 when the platform converter reports a positive count; a nullptr wide string converts
// as empty.
KSW_API int ConvertUnicodeToAnsi(const char16_t* wide, char* ansi, uint32_t capacityBytes);
KSW_API int32_t ConvertUnicodeStringToLong(const char16_t* s);
KSW_API void DispOutUnicodeString(const char16_t* s);
KSW_API int IsUnicodeApiSupported(void);

// Static strings; never free them.
KSW_API const char16_t* GetUnicodeStringDot(void);
KSW_API const char16_t* GetUnicodeStringDotDot(void);
KSW_API const char16_t* GetUnicodeStringEmpty(void);
KSW_API const char16_t* GetUnicodeStringStar(void);
KSW_API const char16_t* GetUnicodeStringDirectorySeparator(void);
KSW_API const char16_t* GetUnicodeLowerCaseKsw(void);
KSW_API const char16_t* GetUnicodeKSWPrefix(void);
