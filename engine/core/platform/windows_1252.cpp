#include "core/platform/windows_1252.h"

#include <cstdint>
#include <utility>

namespace ksw {

namespace {

// 0x80-0x9F; 0 marks a byte the code page leaves undefined. The other bytes are their own code points.
constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};

}  // namespace

bool Windows1252ToUtf16(const std::string& bytes, std::u16string* out) {
  std::u16string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const uint8_t b = static_cast<uint8_t>(c);
    const char16_t unit = b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char16_t(b);
    if (unit == 0 && b != 0) return false;
    text.push_back(unit);
  }
  *out = std::move(text);
  return true;
}

}  // namespace ksw
