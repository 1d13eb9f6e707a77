#include "core/platform/utf.h"

#include <cstdint>

namespace ksw {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Decodes one code point at s[i]; `len` gets the bytes taken. An ill-formed sequence takes its longest
// well-formed prefix (at least one byte) and gives U+FFFD.
char32_t DecodeOne(const std::string& s, size_t i, size_t* len) {
  const size_t n = s.size() - i;
  const uint8_t c = static_cast<uint8_t>(s[i]);
  *len = 1;
  if (c < 0x80) return c;
  size_t need;
  char32_t cp;
  uint8_t lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;  // overlong
    if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;  // overlong
    if (c == 0xF4) hi = 0x8F;  // beyond U+10FFFF
  } else {
    return kReplacement;  // continuation byte, C0/C1 (always overlong) or F5-FF
  }
  for (size_t k = 1; k <= need; ++k) {
    if (k >= n) return kReplacement;
    const uint8_t b = static_cast<uint8_t>(s[i + k]);
    if (!IsContinuation(b) || (k == 1 && (b < lo || b > hi))) return kReplacement;
    cp = (cp << 6) | (b & 0x3F);
    *len = k + 1;
  }
  return cp;
}

bool IsHigh(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::u16string Utf8ToUtf16(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t len = 1;
    char32_t cp = DecodeOne(s, i, &len);
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(const char16_t* s) {
  std::string out;
  for (size_t i = 0; s && s[i]; ++i) {
    char32_t cp = s[i];
    if (IsHigh(cp) && IsLow(s[i + 1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (IsHigh(cp) || IsLow(cp)) {
      cp = kReplacement;
    }
    if (cp < 0x80) {
      out.push_back(char(cp));
    } else if (cp < 0x800) {
      out.push_back(char(0xC0 | (cp >> 6)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(char(0xE0 | (cp >> 12)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (cp >> 18)));
      out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string& s) { return Utf16ToUtf8(s.c_str()); }

bool IsWellFormedUtf16(const char16_t* s) {
  for (size_t i = 0; s && s[i]; ++i) {
    if (IsHigh(s[i]) && IsLow(s[i + 1])) {
      ++i;
    } else if (IsHigh(s[i]) || IsLow(s[i])) {
      return false;
    }
  }
  return true;
}

// Each ill-formed sequence comes back as U+FFFD's three bytes, which the input did not hold there (they
// would have been read as U+FFFD itself): the round trip is exact only for well-formed text.
bool IsWellFormedUtf8(const std::string& s) { return Utf16ToUtf8(Utf8ToUtf16(s)) == s; }

}  // namespace ksw
