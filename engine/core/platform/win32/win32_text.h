// Helpers of the Win32 platform layer for UTF-16 text: the engine's char16_t strings as the system's
// WCHAR strings, and conversions to narrow code pages that refuse to lose characters.
#pragma once

#include <windows.h>

#include <climits>
#include <cstddef>

namespace ksw::plat::win32 {

static_assert(sizeof(WCHAR) == sizeof(char16_t), "WCHAR must be UTF-16");

inline WCHAR* Wide(char16_t* s) { return reinterpret_cast<WCHAR*>(s); }
inline const WCHAR* Wide(const char16_t* s) { return reinterpret_cast<const WCHAR*>(s); }
inline char16_t* U16(WCHAR* s) { return reinterpret_cast<char16_t*>(s); }
inline const char16_t* U16(const WCHAR* s) { return reinterpret_cast<const char16_t*>(s); }

// Buffer sizes for the system calls, which take int.
inline int ClampInt(size_t n) { return n > size_t(INT_MAX) ? INT_MAX : int(n); }

// NUL-terminated UTF-16 to the code page `cp`; the number of bytes written with the terminator, 0 when
// the output is too small or a character has no exact form in the code page (no best-fit or default
// characters: a file name that came out changed would name another file).
inline size_t WideToCodePage(UINT cp, const char16_t* in, char* out, size_t outBytes) {
  const bool utf8 = cp == CP_UTF8 || (cp == CP_ACP && GetACP() == CP_UTF8);
  BOOL usedDefault = FALSE;
  const int n = WideCharToMultiByte(cp, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS, Wide(in), -1, out,
                                    ClampInt(outBytes), nullptr, utf8 ? nullptr : &usedDefault);
  return n > 0 && !usedDefault ? size_t(n) : 0;
}

}  // namespace ksw::plat::win32
