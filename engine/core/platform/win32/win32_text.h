// Helpers of the Win32 platform layer: the engine's char16_t strings as the system's WCHAR strings,
// narrow (ANSI code page) forms of names for systems without the wide functions, and the rule that a
// call that succeeds leaves the caller's last error alone.
#pragma once

#include <windows.h>

#include <climits>
#include <cstddef>
#include <string>

namespace ksw::plat::win32 {

static_assert(sizeof(WCHAR) == sizeof(char16_t), "WCHAR must be UTF-16");

inline WCHAR* Wide(char16_t* s) { return reinterpret_cast<WCHAR*>(s); }
inline const WCHAR* Wide(const char16_t* s) { return reinterpret_cast<const WCHAR*>(s); }
inline const char16_t* U16(const WCHAR* s) { return reinterpret_cast<const char16_t*>(s); }

// Buffer sizes for the system calls, which take int or DWORD.
inline int ClampInt(size_t n) { return n > size_t(INT_MAX) ? INT_MAX : int(n); }
inline DWORD ClampDword(size_t n) { return n > size_t(MAXDWORD) ? MAXDWORD : DWORD(n); }

// NUL-terminated UTF-16 to the code page `cp`; the number of bytes written with the terminator, 0 when
// the output is too small or a character has no exact form in the code page (no best-fit or default
// characters: a file name that came out changed would name another file).
size_t WideToCodePage(UINT cp, const char16_t* in, char* out, size_t outBytes);

// True when the narrow functions must stand in for the wide ones (the Windows 9x family).
bool UseNarrowApi();

// The ANSI form of a name for a narrow function, in a buffer of 771 bytes. When the name has no such
// form, ok() is false and the last error says why (too long, or characters the code page lacks).
class AnsiName {
 public:
  explicit AnsiName(const char16_t* name);
  bool ok() const { return ok_; }
  const char* c_str() const { return ok_ ? buffer_ : nullptr; }

 private:
  char buffer_[771];
  bool ok_ = false;
};

// The UTF-16 form of a narrow result; false (last error set) when it cannot be converted.
bool WideFromAnsi(const char* ansi, std::u16string* out);

// Copies `w` with its terminator into out when it fits: the result of the "length, or the size needed"
// functions (GetFullPathName, GetTempPath).
size_t PutSizedResult(const std::u16string& w, char16_t* out, size_t outChars);

// Keeps the caller's last error across calls that succeed: Windows functions may change it on success,
// the platform interface promises not to.
class LastErrorKeeper {
 public:
  LastErrorKeeper() : saved_(GetLastError()) {}
  // Returns ok; restores the saved last error when ok is true.
  template <class T>
  T Done(T result, bool ok) const {
    if (ok) SetLastError(saved_);
    return result;
  }
  bool Done(bool ok) const { return Done(ok, ok); }

 private:
  DWORD saved_;
};

}  // namespace ksw::plat::win32
