// Error texts: the tables of error numbers and patch moments, the bounded appends into a caller's
// narrow buffer, and whole error-information blocks written as text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/base/error_info.h"
#include "interfaces/errors/error_texts.h"

namespace {

struct BlockDeleter {
  void operator()(ErrorInfoBlock* b) const { FreeErrorInfoBlock(b); }
};
using BlockPtr = std::unique_ptr<ErrorInfoBlock, BlockDeleter>;

BlockPtr MakeBlock(int number, const char16_t* fileName, const char16_t* message) {
  ErrorInfoBlock* slot = nullptr;
  ksw::ReportError(&slot, number, fileName, message);
  return BlockPtr(slot);
}

}  // namespace

TEST(ErrorTexts, NumbersAndMoments) {
  const std::pair<int, const char*> errors[] = {
      {-1, "Bad parameter"}, {-2, "IO Error"},       {-3, "Memory error"}, {-4, "Bad checksum"},
      {-5, "File not found"}, {-16, "Stop requested by user"}, {0, ""},   {-6, ""},
      {1, ""},               {-101, ""},
  };
  for (const auto& [n, text] : errors) EXPECT_STREQ(GetErrorExplanation(n), text) << n;
  const std::pair<int, const char*> moments[] = {
      {1, "Error when opening .ksw file"}, {2, "Error on reading .ksw file"},
      {3, "Error on .ksw content file"},   {4, "Error on reading source file"},
      {5, "Mismatch source file error"},   {6, "Error on Extracting patch"},
      {0, ""},                             {7, ""},
      {-1, ""},
  };
  for (const auto& [m, text] : moments) EXPECT_STREQ(GetPatchErrorMomentText(m), text) << m;
  // The same constant every time: callers may keep the pointer.
  EXPECT_EQ(GetErrorExplanation(-2), GetErrorExplanation(-2));
}

TEST(ErrorTexts, AppendKeepsOneByteBeyondTheTerminatorAndSkipsWhole) {
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  buffer[0] = 0;
  char* cursor = buffer;
  int32_t remaining = 8;
  EXPECT_EQ(AppendTextToBuffer(&cursor, &remaining, "abcdef"), 1);  // 6 + 1 < 8
  EXPECT_EQ(cursor, buffer + 6);
  EXPECT_EQ(remaining, 2);
  EXPECT_EQ(AppendTextToBuffer(&cursor, &remaining, "g"), 0);  // 1 + 1 is not below 2
  EXPECT_STREQ(buffer, "abcdef");
  EXPECT_EQ(buffer[7], 'x');  // nothing written past the terminator
  EXPECT_EQ(AppendTextToBuffer(&cursor, &remaining, ""), 1);  // the empty text fits
  EXPECT_EQ(AppendTextToBuffer(&cursor, &remaining, nullptr), 0);
  EXPECT_EQ(AppendTextToBuffer(nullptr, &remaining, "a"), 0);

  // Wide: the remaining capacity limits the converted text with its terminator.
  cursor = buffer;
  remaining = 6;
  buffer[0] = 0;
  EXPECT_EQ(AppendWideTextToBuffer(&cursor, &remaining, u"abcdef"), 0);  // needs 7
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(remaining, 6);
  EXPECT_EQ(AppendWideTextToBuffer(&cursor, &remaining, u"abcde"), 1);  // exactly 6 with terminator
  EXPECT_STREQ(buffer, "abcde");
  EXPECT_EQ(remaining, 1);
  EXPECT_EQ(cursor, buffer + 5);
  EXPECT_EQ(AppendWideTextToBuffer(&cursor, &remaining, u"a"), 0);
  EXPECT_STREQ(buffer, "abcde");
}

TEST(ErrorTexts, CopyErrorText) {
  char buffer[32];
  std::strcpy(buffer, "old");
  CopyErrorText("seventeen chars!!", buffer, 18);
  EXPECT_STREQ(buffer, "seventeen chars!!");
  CopyErrorText("seventeen chars!!", buffer, 17);
  EXPECT_STREQ(buffer, "");
  std::strcpy(buffer, "kept");
  CopyErrorText(nullptr, buffer, 32);
  CopyErrorText("x", buffer, 0);
  CopyErrorText("x", buffer, -5);
  CopyErrorText("x", nullptr, 32);
  EXPECT_STREQ(buffer, "kept");
}

TEST(ErrorTexts, FormatBlock) {
  char buffer[128];
  // No block: emptied, 1.
  std::strcpy(buffer, "old");
  EXPECT_EQ(FormatErrorInfoBlockText(nullptr, buffer, 5), 1);
  EXPECT_STREQ(buffer, "");

  // A block without items in exactly 32 bytes.
  BlockPtr empty(BuildErrorInfoBlock(-2, 0, 0, nullptr));
  ASSERT_TRUE(empty);
  EXPECT_EQ(FormatErrorInfoBlockText(empty.get(), buffer, 32), 1);
  EXPECT_STREQ(buffer, "error detected : ");
  // 31 bytes: refused, untouched.
  std::strcpy(buffer, "untouched");
  EXPECT_EQ(FormatErrorInfoBlockText(empty.get(), buffer, 31), 0);
  EXPECT_STREQ(buffer, "untouched");

  // Both items, written file name first whatever their order in the block.
  BlockPtr full = MakeBlock(-4, u"dir/a.txt", u"Bad checksum");
  EXPECT_EQ(FormatErrorInfoBlockText(full.get(), buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "error detected : filename : dir/a.txt\nmessage : Bad checksum\n");

  // A name too long for the rest is left out; the short message after it still fits.
  const std::u16string longName(60, u'n');
  BlockPtr longBlock = MakeBlock(-2, longName.c_str(), u"m");
  EXPECT_EQ(FormatErrorInfoBlockText(longBlock.get(), buffer, 64), 1);
  EXPECT_STREQ(buffer, "error detected : filename : \nmessage : m\n");
  EXPECT_LT(std::strlen(buffer), 64u);
}

TEST(ErrorTexts, ItemWithoutTerminatorIsBoundedByItsSize) {
  // An item of 4 bytes holding two characters and no terminator: the text stops at the item's end.
  const char16_t raw[2] = {u'a', u'b'};
  const ErrorInfoItem item{sizeof raw, kErrorItemFileName, raw};
  BlockPtr block(BuildErrorInfoBlock(-2, 0, 1, &item));
  ASSERT_TRUE(block);
  // Fill the item's padding with non-zero bytes to make the missing terminator real.
  const void* data = nullptr;
  uint32_t size = 0;
  ASSERT_TRUE(GetErrorInfoItemByTag(block.get(), kErrorItemFileName, &data, &size));
  std::memset(const_cast<char*>(static_cast<const char*>(data)) + size, 'Z', 4);
  char buffer[64];
  EXPECT_EQ(FormatErrorInfoBlockText(block.get(), buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "error detected : filename : ab\n");
}
