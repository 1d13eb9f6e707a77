// Windows-1252 to UTF-16 by the code page's own table (pure code, no system calls): the western code
// page of Windows, in which earlier exports of the Win32 build wrote ZIP entry names.
#pragma once

#include <string>

namespace ksw {

// The UTF-16 form of `bytes` read as Windows-1252. false when a byte is one the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D): such text was not written in it.
bool Windows1252ToUtf16(const std::string& bytes, std::u16string* out);

}  // namespace ksw
