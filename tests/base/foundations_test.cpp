// Memory, strings, numbers and error-information blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/base/bytes.h"
#include "core/base/error_info.h"
#include "core/base/memory.h"
#include "core/base/numbers.h"
#include "core/base/wide_string.h"
#include "core/platform/utf.h"
#include "core/platform/windows_1252.h"

// A null pointer with size 0 yields nullptr, a size of 0 frees the block, and an impossible size
// fails with nullptr.
TEST(Memory, ReallocEdges) {
  EXPECT_EQ(ZtkRealloc(nullptr, 0), nullptr);
  void* p = ZtkMalloc(10);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ZtkRealloc(p, 0), nullptr);  // frees
  EXPECT_EQ(ZtkRealloc(nullptr, UINT64_MAX), nullptr);
}

TEST(Memory, EnsureBufferCapacityRoundsAndRefusesOverflow) {
  void* buf = nullptr;
  uint32_t cap = 0;
  // A request for 5000 bytes with a last argument of 0 is rounded up to a capacity of 8192.
  ASSERT_EQ(EnsureBufferCapacity(&buf, &cap, 5000, 0), 1);
  EXPECT_EQ(cap, 8192u);
  ASSERT_EQ(EnsureBufferCapacity(&buf, &cap, 100, 0), 1);  // already enough
  EXPECT_EQ(cap, 8192u);
  // When the call is refused, both the capacity and the buffer are kept, so the buffer still has
  // to be freed.
  EXPECT_EQ(EnsureBufferCapacity(&buf, &cap, UINT32_MAX, 4096), 0);  // rounding would pass 32 bits
  EXPECT_EQ(cap, 8192u);
  ZtkFree(buf);
}

TEST(WideString, CopyConcatAndCompare) {
  // Concatenating two null strings still allocates an empty, terminated string, which the caller
  // frees with `ZtkFree`.
  char16_t* e = zkUnicodeCopyConcatAlloc(nullptr, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e[0], 0);
  ZtkFree(e);

  char16_t buf[32];
  // Copy and concatenate return the resulting length: 3, then 3+3=6.
  EXPECT_EQ(ZkUnicodeStrcpy(buf, u"abc"), 3u);
  EXPECT_EQ(ZkUnicodeStrcat(buf, u"def"), 6u);
  EXPECT_EQ(std::u16string(buf), u"abcdef");
  EXPECT_EQ(ZkUnicodeStrcpy(buf, buf), 6u);  // onto itself: only terminates
  EXPECT_EQ(zkUnicodeStrlen(nullptr), 0u);

  EXPECT_EQ(zkUnicodeStrcmpi(u"Report.DOC", u"report.doc"), 0);
  EXPECT_NE(zkUnicodeStrcmp(u"Report.DOC", u"report.doc"), 0);
  // The case-insensitive compare also folds accented letters, so É matches é.
  EXPECT_EQ(zkUnicodeStrcmpi(u"\u00C9t\u00E9", u"\u00E9T\u00C9"), 0);
  char ansi[32];  // the ANSI code page's form of the text, whichever code page that is
  ASSERT_EQ(ConvertUnicodeToAnsi(u"NA\u00CFVE", ansi, sizeof ansi), 1);
  // The last argument selects case sensitivity: 0 ignores case and matches the upper-case ANSI
  // text, while 1 compares exactly and differs.
  EXPECT_EQ(CompareUnicodeAndAnsiString(u"na\u00EFve", ansi, 0), 0);
  EXPECT_NE(CompareUnicodeAndAnsiString(u"na\u00EFve", ansi, 1), 0);
  EXPECT_EQ(CompareUnicodeWithSimpleChar(u'a', 'a'), 1);
  // Returns 1 only when the wide character equals the narrow one; U+0161 is not 'a'.
  EXPECT_EQ(CompareUnicodeWithSimpleChar(char16_t(0x161), 'a'), 0);
  // Parsing keeps the sign and stops at the first non-digit.
  EXPECT_EQ(ConvertUnicodeStringToLong(u"-1234xyz"), -1234);
}

// Text survives a round trip through the ANSI code page. A 4-byte buffer is refused because four
// characters plus a terminator need at least 5 bytes.
TEST(WideString, AnsiConversionRoundTripsAndRefusesSmallBuffers) {
  char narrow[16];
  ASSERT_EQ(ConvertUnicodeToAnsi(u"d\u00E9j\u00E0", narrow, sizeof narrow), 1);
  char16_t wide[16];
  ASSERT_EQ(ConvertAnsiToUnicode(narrow, wide, 16), 1);
  EXPECT_EQ(std::u16string(wide), u"d\u00E9j\u00E0");
  EXPECT_EQ(ConvertUnicodeToAnsi(u"d\u00E9j\u00E0", narrow, 4), 0);
}

// Ill-formed UTF-8 never decodes to another character (an overlong "." must not become a dot): each
// ill-formed sequence becomes one U+FFFD and the text after it is kept; such text is not well-formed.
TEST(Utf, IllFormedTextBecomesReplacementCharacters) {
  // Each case holds a label for the trace, the input bytes, the expected UTF-16 text and whether
  // the input is well-formed. A byte that can never continue a valid sequence gives one U+FFFD by
  // itself (C0 AE gives two), whereas a valid but cut-short prefix such as F0 9F 98 collapses to a
  // single U+FFFD.
  const struct {
    const char* what;
    std::string utf8;
    std::u16string utf16;
    bool wellFormed;
  } cases[] = {
      {"plain and every length", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"a\u00E9\u20AC\U0001F600", true},
      {"U+FFFD itself", "a\xEF\xBF\xBD", u"a\uFFFD", true},
      {"overlong dots", "\xC0\xAE\xC0\xAE/x", u"\uFFFD\uFFFD\uFFFD\uFFFD/x", false},
      {"overlong three-byte slash", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD", false},
      {"overlong four-byte", "\xF0\x80\x80\xAE", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},
      {"encoded surrogate", "\xED\xA0\x80" "z", u"\uFFFD\uFFFD\uFFFDz", false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},
      {"bad continuation keeps the next letter", "\xC3" "A\xE2\x82" "B", u"\uFFFDA\uFFFDB", false},
      {"four-byte form cut by a letter", "\xF0\x9F\x98" "A", u"\uFFFDA", false},
      {"cut short at the end", "x\xF0\x9F\x98", u"x\uFFFD", false},
      {"stray continuation and F5-FF", "\x80\xFF.", u"\uFFFD\uFFFD.", false},
      {"Windows-1252 letters", "caf\xE9", u"caf\uFFFD", false},
  };
  // `SCOPED_TRACE` tags any failure with the case label.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ksw::Utf8ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(ksw::IsWellFormedUtf8(c.utf8), c.wellFormed);
  }
  // Unpaired surrogates: U+FFFD in UTF-8 text, and no ANSI form.
  const char16_t lone[] = {u'a', char16_t(0xD800), u'b', char16_t(0xDC00), 0};
  EXPECT_FALSE(ksw::IsWellFormedUtf16(lone));
  EXPECT_TRUE(ksw::IsWellFormedUtf16(u"a\U0001F600"));
  // Each lone surrogate becomes the three bytes EF BF BD, and the letters between them are kept.
  EXPECT_EQ(ksw::Utf16ToUtf8(lone), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  char narrow[16];
  EXPECT_EQ(ConvertUnicodeToAnsi(lone, narrow, sizeof narrow), 0);
}

// Windows-1252: the edges of its 0x80-0x9F block and the Latin-1 bytes around it; the five bytes it
// leaves undefined refuse the whole text.
TEST(Windows1252, TableEdgesAndUndefinedBytes) {
  std::u16string out;
  // Bytes below 0x80 and from 0xA0 upward map to the same code point, while 0x80-0x9F map to the
  // table's letters, for example 0x80 to U+20AC.
  ASSERT_TRUE(ksw::Windows1252ToUtf16("a\x7F\x80\x82\x8C\x8E\x91\x9C\x9E\x9F\xA0\xDC\xE9\xFF", &out));
  EXPECT_EQ(out, u"a\u007F\u20AC\u201A\u0152\u017D\u2018\u0153\u017E\u0178\u00A0\u00DC\u00E9\u00FF");
  for (const char* undefined : {"\x81", "\x8D", "\x8F", "\x90", "\x9D"}) {
    // `out` is preset so that a refusal can be seen to leave the output untouched.
    out = u"kept";
    EXPECT_FALSE(ksw::Windows1252ToUtf16(std::string("caf") + undefined, &out)) << int(uint8_t(undefined[0]));
    EXPECT_EQ(out, u"kept");
  }
  // Empty input succeeds with empty output.
  ASSERT_TRUE(ksw::Windows1252ToUtf16("", &out));
  EXPECT_EQ(out, u"");
}

TEST(Numbers, DecimalTextRightAligned) {
  char buf[10];
  // Width 8 right-aligns "12345" with three spaces. Width 10 in a 10-byte buffer is refused
  // because it leaves no room for the terminator.
  ASSERT_EQ(ConvertNum64ToUnformattedStrAnsi(12345, buf, 10, 8), 1);
  EXPECT_STREQ(buf, "   12345");
  EXPECT_EQ(ConvertNum64ToUnformattedStrAnsi(12345, buf, 10, 10), 0);
  char big[32];
  // Width 0 gives just the digits, and values above 32 bits are handled.
  ASSERT_EQ(ConvertNum64ToUnformattedStrAnsi(4294967296ull, big, 32, 0), 1);
  EXPECT_STREQ(big, "4294967296");
}

TEST(Numbers, ScaleSplitAndBits) {
  // Computes a*c/b, for example (10,4,6) gives 60/4 = 15. A zero divisor yields 0.
  EXPECT_EQ(ScaleUInt64(7, 0, 3), 0u);
  EXPECT_EQ(ScaleUInt64(0, 5, 3), 0u);
  EXPECT_EQ(ScaleUInt64(10, 4, 6), 15u);
  // a*c overflows 64 bits: the exact value is still found, and saturation above 2^64.
  EXPECT_EQ(ScaleUInt64(1ull << 62, 1ull << 40, 1ull << 20), 1ull << 42);
  EXPECT_EQ(ScaleUInt64(UINT64_MAX, 1, 2), UINT64_MAX);
  uint32_t lo = 0, hi = 0;
  EXPECT_EQ(SplitUInt64(0x123456789ull, &lo, &hi), 1u);
  // The low 32 bits of 0x123456789 are 0x23456789.
  EXPECT_EQ(lo, 0x23456789u);
  EXPECT_EQ(CountSignificantBits(0), 0u);
  // 4096 is 2^12, which needs 13 bits; 0 needs none.
  EXPECT_EQ(CountSignificantBits(4096), 13u);
  const uint8_t le[4] = {1, 2, 3, 4};
  // Reads 3 bytes with the first byte lowest: 01 02 03 becomes 0x030201.
  EXPECT_EQ(ReadUIntLittleEndian(le, 3), 0x030201u);
}

TEST(ErrorInfo, LayoutOfTwoItems) {
  const uint32_t code = 5;
  const char16_t name[] = u"abcd";  // 10 bytes with terminator
  // Each item is {size, tag, data}: 4 bytes with tag 3, and 10 bytes with tag 1.
  ErrorInfoItem items[2] = {{4, 3, &code}, {10, 1, name}};
  ErrorInfoBlock* b = BuildErrorInfoBlock(-2, 5, 2, items);
  ASSERT_NE(b, nullptr);
  const auto* raw = reinterpret_cast<const uint8_t*>(b);
  // A total of 80 fits the second item's 10 bytes at offset 64 being padded to a 16-byte slot
  // (64+16).
  EXPECT_EQ(ksw::LoadU32(raw + 0), 80u);
  EXPECT_EQ(int32_t(ksw::LoadU32(raw + 4)), -2);
  EXPECT_EQ(ksw::LoadU32(raw + 12), 2u);
  EXPECT_EQ(ksw::LoadU32(raw + 16), 32u);
  EXPECT_EQ(ksw::LoadU32(raw + 20), 40u);
  EXPECT_EQ(ksw::LoadU32(raw + 24), 48u);
  EXPECT_EQ(ksw::LoadU32(raw + 32), 56u);  // first item's data
  EXPECT_EQ(ksw::LoadU32(raw + 36), 64u);  // 56 + slot of 8
  const void* data = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(GetErrorInfoItemByTag(b, 1, &data, &size), 1);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(data)), u"abcd");
  // Lookup is by tag, not by position: tag 1 finds the second item, and tag 2 does not exist.
  EXPECT_EQ(GetErrorInfoItemByTag(b, 2, &data, &size), 0);
  FreeErrorInfoBlock(b);

  // A block with no items finds no tag, and a null block reports error number 0.
  ErrorInfoBlock* empty = BuildErrorInfoBlock(-1, 0, 0, nullptr);
  EXPECT_EQ(GetErrorInfoItemByTag(empty, 1, &data, &size), 0);
  FreeErrorInfoBlock(empty);
  EXPECT_EQ(GetErrorNumber(nullptr), 0);
}

TEST(ErrorInfo, FirstFailureWins) {
  ErrorInfoBlock* slot = nullptr;
  // `ReportError` always returns the code it is given, but only the first report fills the slot;
  // the second leaves the first error's number, file name and message in place.
  EXPECT_EQ(ksw::ReportError(&slot, -2, u"first.txt", u"cannot read"), -2);
  EXPECT_EQ(ksw::ReportError(&slot, -3, u"second.txt"), -3);
  EXPECT_EQ(GetErrorNumber(slot), -2);
  EXPECT_EQ(std::u16string(ksw::ErrorFileName(slot)), u"first.txt");
  EXPECT_EQ(std::u16string(ksw::ErrorMessage(slot)), u"cannot read");
  FreeErrorInfoBlock(slot);
  EXPECT_EQ(ksw::ReportError(nullptr, -4), -4);  // no slot: nothing built
}
