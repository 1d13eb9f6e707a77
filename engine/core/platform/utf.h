// UTF-8 <-> UTF-16 conversion, independent of any code page (pure code, no system calls).
// Ill-formed input never passes through as something else: each ill-formed UTF-8 sequence (bad lead or
// continuation byte, overlong form, encoded surrogate, beyond U+10FFFF, cut short) and each unpaired
// UTF-16 surrogate becomes U+FFFD, so for instance an overlong form of "." never reads as a dot.
#pragma once

#include <string>

namespace ksw {

std::u16string Utf8ToUtf16(const std::string& s);
std::string Utf16ToUtf8(const std::u16string& s);
std::string Utf16ToUtf8(const char16_t* s);
// true when the text holds no unpaired surrogate (the conversion to UTF-8 is exact).
bool IsWellFormedUtf16(const char16_t* s);
// true when the bytes hold no ill-formed sequence (the conversion to UTF-16 is exact).
bool IsWellFormedUtf8(const std::string& s);

}  // namespace ksw
