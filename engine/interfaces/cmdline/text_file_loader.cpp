#include "interfaces/cmdline/text_file_loader.h"

#include <cstring>

#include "core/base/memory.h"
#include "core/base/wide_string.h"
#include "core/io/low_level_file.h"

namespace {

// The whole file in a zeroed block with four spare zero bytes behind it; null on failure.
uint8_t* ReadWholeFile(const char16_t* file, uint64_t* size) {
  LowLevelHandle* h = OpenLowLevel(file, kLowLevelRead, 0, 0, 0, nullptr);
  if (!h) return nullptr;
  uint64_t n = 0;
  uint8_t* data = nullptr;
  if (LowLevelGetSize64(h, &n) && n <= kTextFileMaximumBytes) {
    data = static_cast<uint8_t*>(ZtkMalloc(n + 4));
    if (data) {
      std::memset(data, 0, n + 4);
      uint64_t done = 0;
      while (done < n) {
        const uint32_t piece = uint32_t(n - done < (1u << 20) ? n - done : (1u << 20));
        const uint32_t got = LowLevelRead(h, data + done, piece, nullptr);
        if (got != piece) break;
        done += got;
      }
      if (done != n) {
        ZtkFree(data);
        data = nullptr;
      }
    }
  }
  LowLevelClose(h, nullptr);
  *size = n;
  return data;
}

char16_t* FromUtf16(uint8_t* data, uint64_t n) {
  if (n % 2) data[--n] = 0;  // an odd last byte is dropped
  bool bigEndian = false;
  if (n >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    std::memmove(data, data + 2, n - 2);
    n -= 2;
  } else if (n >= 2 && data[0] == 0xFE && data[1] == 0xFF) {
    std::memmove(data, data + 2, n - 2);
    n -= 2;
    bigEndian = true;
  }
  data[n] = data[n + 1] = 0;
  auto* text = static_cast<char16_t*>(ZtkMalloc(n + 2));
  if (!text) return nullptr;
  for (uint64_t i = 0; i < n / 2; ++i) {
    const uint8_t lo = data[2 * i + (bigEndian ? 1 : 0)];
    const uint8_t hi = data[2 * i + (bigEndian ? 0 : 1)];
    text[i] = char16_t(lo | (hi << 8));
  }
  text[n / 2] = 0;
  return text;
}

char16_t* FromAnsi(const uint8_t* data, uint64_t n) {
  // Every byte gives at most one UTF-16 unit (two for a four-byte UTF-8 sequence, which needs four
  // bytes), so n + 2 units hold the text and its terminator.
  const uint64_t units = n + 2;
  auto* text = static_cast<char16_t*>(ZtkMalloc(units * sizeof(char16_t)));
  if (!text) return nullptr;
  std::memset(text, 0, units * sizeof(char16_t));
  if (n && !ConvertAnsiToUnicode(reinterpret_cast<const char*>(data), text, uint32_t(units))) {
    ZtkFree(text);
    return nullptr;
  }
  return text;
}

}  // namespace

char16_t* LoadTextFileAsWide(const char16_t* file, uint32_t unicode, uint32_t firstLineOnly) {
  if (!file) return nullptr;
  uint64_t n = 0;
  uint8_t* data = ReadWholeFile(file, &n);
  if (!data) return nullptr;
  char16_t* text = unicode ? FromUtf16(data, n) : FromAnsi(data, n);
  ZtkFree(data);
  if (text && firstLineOnly) {
    for (char16_t* p = text; *p; ++p) {
      if (*p == u'\r' || *p == u'\n') {
        *p = 0;
        break;
      }
    }
  }
  return text;
}
