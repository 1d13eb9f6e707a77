// UTF-8 <-> UTF-16 conversion, independent of any code page (pure code, no system calls).
#pragma once

#include <string>

namespace ksw {

std::u16string Utf8ToUtf16(const std::string& s);
std::string Utf16ToUtf8(const std::u16string& s);
std::string Utf16ToUtf8(const char16_t* s);

}  // namespace ksw
