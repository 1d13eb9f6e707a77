/*
 * UTF-16 string helpers over char16_t code units, where length, concatenation and comparison
 * accept nullptr as the empty string. Comparisons use the platform's wide comparison when the wide
 * API is supported. Otherwise they compare ANSI conversions made in temporary engine heap blocks.
 * Allocated results come from ZtkMalloc and are freed with ZtkFree.
 */
#include "core/base/wide_string.h"

#include <cstdlib>
#include <cstring>

#include "core/base/memory.h"
#include "core/platform/platform.h"

uint32_t zkUnicodeStrlen(const char16_t* s) {
  if (!s) return 0;
  // Counts code units, so a surrogate pair counts as two.
  uint32_t n = 0;
  while (s[n]) ++n;
  return n;
}

uint32_t ZkUnicodeStrcpy(char16_t* dst, const char16_t* src) {
  if (!dst) return 0;
  const uint32_t n = zkUnicodeStrlen(src);
  // memmove lets source and destination overlap; dst needs room for n + 1 units.
  if (src != dst && n) std::memmove(dst, src, n * sizeof(char16_t));
  dst[n] = 0;
  return n;
}

uint32_t ZkUnicodeCopyConcat(char16_t* dst, const char16_t* a, const char16_t* b) {
  if (!dst) return 0;
  const uint32_t la = zkUnicodeStrlen(a);
  const uint32_t lb = zkUnicodeStrlen(b);
  // Skipping the first move when a is dst is what lets ZkUnicodeStrcat append in place.
  if (a != dst && la) std::memmove(dst, a, la * sizeof(char16_t));
  if (lb) std::memmove(dst + la, b, lb * sizeof(char16_t));
  dst[la + lb] = 0;
  return la + lb;
}

uint32_t ZkUnicodeStrcat(char16_t* dst, const char16_t* b) { return ZkUnicodeCopyConcat(dst, dst, b); }

char16_t* zkUnicodeCopyConcatAlloc(const char16_t* a, const char16_t* b) {
  const uint64_t la = zkUnicodeStrlen(a);
  const uint64_t lb = zkUnicodeStrlen(b);
  // The lengths are 64-bit so the byte count cannot wrap; a nullptr result means out of memory.
  auto* out = static_cast<char16_t*>(ZtkMalloc((la + lb + 1) * sizeof(char16_t)));
  if (!out) return nullptr;
  if (la) std::memcpy(out, a, la * sizeof(char16_t));
  if (lb) std::memcpy(out + la, b, lb * sizeof(char16_t));
  out[la + lb] = 0;
  return out;
}

char16_t* zkUnicodeCopyAlloc(const char16_t* a) { return zkUnicodeCopyConcatAlloc(a, nullptr); }

namespace {

const char16_t kEmpty[] = u"";

// Converts to the ANSI code page in a block of length*4 + 32 bytes; nullptr when that fails.
char* ToAnsiBlock(const char16_t* s) {
  const uint64_t len = zkUnicodeStrlen(s);
  const uint64_t bytes = len * 4 + 32;
  char* block = static_cast<char*>(ZtkMalloc(bytes));
  if (!block) return nullptr;
  block[0] = 0;
  // An empty string yields an empty block without calling the converter.
  if (len && !ksw::plat::WideToAnsi(s, block, static_cast<size_t>(len * 4 + 16))) {
    ZtkFree(block);
    return nullptr;
  }
  return block;
}

int CompareWithFallback(const char16_t* a, const char16_t* b, bool ignoreCase) {
  // Identical pointers, including two nullptrs, compare equal at once. If either ANSI conversion
  // fails, the wide comparison is used instead.
  if (a == b) return 0;
  if (!a) a = kEmpty;
  if (!b) b = kEmpty;
  if (IsUnicodeApiSupported()) return ksw::plat::CompareWide(a, b, ignoreCase);
  char* na = ToAnsiBlock(a);
  char* nb = ToAnsiBlock(b);
  int r = (na && nb) ? ksw::plat::CompareAnsi(na, nb, ignoreCase) : ksw::plat::CompareWide(a, b, ignoreCase);
  ZtkFree(na);
  ZtkFree(nb);
  return r;
}

}  // namespace

int zkUnicodeStrcmp(const char16_t* a, const char16_t* b) { return CompareWithFallback(a, b, false); }

int zkUnicodeStrcmpi(const char16_t* a, const char16_t* b) { return CompareWithFallback(a, b, true); }

int CompareUnicodeAndAnsiString(const char16_t* wide, const char* ansi, int caseSensitive) {
  const uint64_t alen = ansi ? std::strlen(ansi) : 0;
  const uint64_t chars = alen * 4 + 256;
  auto* conv = static_cast<char16_t*>(ZtkMalloc(chars * sizeof(char16_t)));
  // When the buffer cannot be allocated, the ANSI side counts as empty: the result is 1 for a
  // non-empty wide string, else 0.
  if (!conv) return wide && *wide ? 1 : 0;
  conv[0] = 0;
  if (alen) ConvertAnsiToUnicode(ansi, conv, static_cast<uint32_t>(chars));
  int r = caseSensitive ? zkUnicodeStrcmp(wide, conv) : zkUnicodeStrcmpi(wide, conv);
  ZtkFree(conv);
  return r;
}

int CompareUnicodeWithSimpleChar(char16_t wchar, char c) {
  // Returns 1 or 0, not an order: u'A' matches 'A', but 0x141 does not, although its low byte is
  // 0x41.
  return wchar < 256 && static_cast<uint8_t>(wchar) == static_cast<uint8_t>(c) ? 1 : 0;
}

int ConvertAnsiToUnicode(const char* ansi, char16_t* wide, uint32_t capacityChars) {
  if (!ansi || !wide || !capacityChars) return 0;
  return ksw::plat::AnsiToWide(ansi, wide, capacityChars) > 0 ? 1 : 0;
}

int ConvertUnicodeToAnsi(const char16_t* wide, char* ansi, uint32_t capacityBytes) {
  if (!ansi || !capacityBytes) return 0;
  if (!wide) wide = kEmpty;
  // A nullptr wide string converts as empty; success means the platform converter returned a
  // positive count.
  return ksw::plat::WideToAnsi(wide, ansi, capacityBytes) > 0 ? 1 : 0;
}

int32_t ConvertUnicodeStringToLong(const char16_t* s) {
  char buf[257];
  buf[0] = 0;
  // Only the first 256 bytes of the ANSI form count: convert a prefix short enough for that.
  char16_t head[65];
  uint32_t n = 0;
  while (s && s[n] && n < 64) {
    head[n] = s[n];
    ++n;
  }
  head[n] = 0;
  ConvertUnicodeToAnsi(head, buf, sizeof buf);
  buf[256] = 0;
  // Text that atol cannot read gives 0; the long result is truncated to 32 bits.
  return static_cast<int32_t>(std::atol(buf));
}

void DispOutUnicodeString(const char16_t* s) {
  if (s) ksw::plat::ConsoleWriteWide(s);
}

int IsUnicodeApiSupported(void) { return ksw::plat::WideApiSupported() ? 1 : 0; }

// Each returns a static literal that must not be freed. GetUnicodeStringEmpty returns the same
// empty string used in place of nullptr.
const char16_t* GetUnicodeStringDot(void) { return u"."; }
const char16_t* GetUnicodeStringDotDot(void) { return u".."; }
const char16_t* GetUnicodeStringEmpty(void) { return kEmpty; }
const char16_t* GetUnicodeStringStar(void) { return u"*"; }
const char16_t* GetUnicodeStringDirectorySeparator(void) { return u"\\"; }
const char16_t* GetUnicodeLowerCaseKsw(void) { return u"ksw"; }
const char16_t* GetUnicodeKSWPrefix(void) { return u"KSW"; }

