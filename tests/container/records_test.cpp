// Checksum records in each of their forms and the packed date, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/base/bytes.h"
#include "core/container/file_records.h"

using ksw::LoadU32;

namespace {

// Builds a parameter block that asks for the given length and hashes: flag bit 0x01 is always set,
// 0x02 is for MD5, 0x10 for SHA-1 and 0x40 for SHA-256. Each hash gets its own ascending byte
// fill, so a part copied from the wrong place or in the wrong order shows up in a memcmp.
ZtkCrcInfoParam Param(uint64_t length, bool md5, bool sha1, bool sha256) {
  ZtkCrcInfoParam p{};
  p.flags = 1 | (md5 ? 2 : 0) | (sha1 ? 0x10 : 0) | (sha256 ? 0x40 : 0);
  p.length = length;
  p.crc = 0xCAFEBABE;
  p.hasMD5 = md5;
  p.hasSHA1 = sha1;
  p.hasSHA256 = sha256;
  for (int i = 0; i < 16; ++i) p.md5[i] = uint8_t(0x10 + i);
  for (int i = 0; i < 20; ++i) p.sha1[i] = uint8_t(0x40 + i);
  for (int i = 0; i < 32; ++i) p.sha256[i] = uint8_t(0x80 + i);
  return p;
}

}  // namespace

// Each row gives the flags the built record must carry and its size. Judging by the rows, Build
// adds 0x80 for a length above 32 bits, and adds 0x80|0x08 whenever SHA-1 or SHA-256 is present.
// For example, SHA-1 alone goes from 0x11 to 0x99 and takes 48 bytes: a 44-byte extended head plus
// the 4 SHA-1 bytes that do not fit the 16-byte slot.
TEST(CrcInfo, EveryFormHasItsFlagsAndSizeAndRoundTrips) {
  struct Case {
    uint64_t length;
    bool md5, sha1, sha256;
    uint32_t flags, size;
  } cases[] = {
      {100, false, false, false, 0x01, 16},
      {5ull << 30, false, false, false, 0x81, 24},
      {100, true, false, false, 0x03, 32},
      {5ull << 30, true, false, false, 0x83, 40},
      {100, false, true, false, 0x99, 48},
      {100, false, false, true, 0xC9, 60},
      {100, true, true, false, 0x9B, 64},
      {100, true, false, true, 0xCB, 76},
      {100, false, true, true, 0xD9, 80},
      {5ull << 30, true, true, true, 0xDB, 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    ZtkCrcInfoParam in = Param(c.length, c.md5, c.sha1, c.sha256);
    // A nonzero offset is used only for the 64-bit lengths, so that the high words are exercised
    // in the round trip.
    in.offset = c.length > 0xFFFFFFFFu ? 0x100000003ull : 0;
    ZtkCrcInfo rec;
    // The 0xEE fill lets the loop below prove that Build zeroes every byte from the record's size
    // up to 96.
    std::memset(&rec, 0xEE, sizeof rec);
    EXPECT_EQ(BuildZtkCrcInfo(&in, &rec), c.size);
    EXPECT_EQ(GetZtkCrcInfoSize(&rec), c.size);
    EXPECT_EQ(LoadU32(rec.bytes), c.flags);
    // Only the low 32 bits of the length are at offset 8, whichever form is built.
    EXPECT_EQ(LoadU32(rec.bytes + 8), uint32_t(c.length));
    EXPECT_EQ(LoadU32(rec.bytes + 12), 0xCAFEBABEu);
    for (uint32_t i = c.size; i < 96; ++i) ASSERT_EQ(rec.bytes[i], 0) << i;
    ZtkCrcInfoParam out;
    ASSERT_EQ(ConvertZtkCrcInfoToZtkCrcInfoParam(&rec, &out), 1);
    EXPECT_EQ(out.flags, c.flags);
    EXPECT_EQ(out.length, c.length);
    EXPECT_EQ(out.offset, in.offset);
    EXPECT_EQ(out.crc, 0xCAFEBABEu);
    EXPECT_EQ(out.hasMD5, uint32_t(c.md5));
    EXPECT_EQ(out.hasSHA1, uint32_t(c.sha1));
    EXPECT_EQ(out.hasSHA256, uint32_t(c.sha256));
    EXPECT_TRUE(!c.md5 || std::memcmp(out.md5, in.md5, 16) == 0);
    EXPECT_TRUE(!c.sha1 || std::memcmp(out.sha1, in.sha1, 20) == 0);
    EXPECT_TRUE(!c.sha256 || std::memcmp(out.sha256, in.sha256, 32) == 0);
    // The checked size needs at least the record's own size in bytes: the exact size passes, and
    // one byte less returns 0.
    EXPECT_EQ(ksw::CheckedCrcInfoSize(rec.bytes, c.size), c.size);
    EXPECT_EQ(ksw::CheckedCrcInfoSize(rec.bytes, c.size - 1), 0u);
  }
}

TEST(CrcInfo, ExtendedLayoutSplitsTheHashString) {
  // SHA-1 only: bytes 0-15 at 16-31, 16-19 at 44-47; high words always present.
  ZtkCrcInfoParam sha1 = Param(100, false, true, false);
  ZtkCrcInfo r;
  ASSERT_EQ(BuildZtkCrcInfo(&sha1, &r), 48u);
  EXPECT_EQ(std::memcmp(r.bytes + 16, sha1.sha1, 16), 0);
  EXPECT_EQ(std::memcmp(r.bytes + 44, sha1.sha1 + 16, 4), 0);
  // The high length word at 32 is zero for a 32-bit length, and the record size at 40 holds 48.
  EXPECT_EQ(LoadU32(r.bytes + 32), 0u);
  EXPECT_EQ(LoadU32(r.bytes + 40), 48u);
  // SHA-256 only: first 16 at 16-31, last 16 at 44-59.
  ZtkCrcInfoParam sha256 = Param(100, false, false, true);
  ASSERT_EQ(BuildZtkCrcInfo(&sha256, &r), 60u);
  EXPECT_EQ(std::memcmp(r.bytes + 16, sha256.sha256, 16), 0);
  EXPECT_EQ(std::memcmp(r.bytes + 44, sha256.sha256 + 16, 16), 0);
  // A has-field decides in the extended form; with none set the slot is zero and the size 44.
  ZtkCrcInfoParam none = Param(100, false, false, false);
  // The flags ask for SHA-1 but hasSHA1 is false. Build follows the has-field and drops 0x10,
  // which leaves 0x89.
  none.flags = 0x11;
  ASSERT_EQ(BuildZtkCrcInfo(&none, &r), 44u);
  EXPECT_EQ(LoadU32(r.bytes), 0x89u);
}

TEST(CrcInfo, CheckedSizeRefusesDamagedRecords) {
  ZtkCrcInfoParam all = Param(100, true, true, true);
  ZtkCrcInfo r;
  ASSERT_EQ(BuildZtkCrcInfo(&all, &r), 96u);
  std::vector<uint8_t> b(r.bytes, r.bytes + 96);
  // Offset 40 holds the record size, and each store below damages only that field.
  ksw::StoreU32(b.data() + 40, 0);  // record size 0
  EXPECT_EQ(ksw::CheckedCrcInfoSize(b.data(), 96), 0u);
  ksw::StoreU32(b.data() + 40, 95);  // too small for three hashes
  EXPECT_EQ(ksw::CheckedCrcInfoSize(b.data(), 96), 0u);
  ksw::StoreU32(b.data() + 40, 200);  // beyond the bytes present
  EXPECT_EQ(ksw::CheckedCrcInfoSize(b.data(), 96), 0u);
  ksw::StoreU32(b.data() + 40, 120);  // a larger record is fine when present
  b.resize(120);
  EXPECT_EQ(ksw::CheckedCrcInfoSize(b.data(), 120), 120u);
  // 43 bytes is less than the 44-byte extended head, and 15 is less than the 16-byte base record.
  EXPECT_EQ(ksw::CheckedCrcInfoSize(b.data(), 43), 0u);
  EXPECT_EQ(ksw::CheckedCrcInfoSize(b.data(), 15), 0u);
  ZtkCrcInfoParam p;
  // Parsing refuses too, because 60 bytes are fewer than the stored size of 120.
  EXPECT_FALSE(ksw::ParseCrcInfo(b.data(), 60, &p));
}

TEST(InfoDate, PacksByTheBitTable) {
  const ZtkTm tm{999, 59, 59, 23, 31, 12, 2023, 124};
  ZtkInfoDate d;
  ASSERT_EQ(ConvertZtkTmToZtkInfoDate(&tm, &d), 1);
  // Field widths are 10, 6, 6, 5, 5, 4, 12 and 8 bits, which leaves gaps at bits 22-23, 29-31 and
  // 61-63.
  const uint64_t expected = 999ull | 59ull << 10 | 59ull << 16 | 23ull << 24 | 31ull << 32 | 12ull << 37 |
                            2023ull << 41 | 124ull << 53;
  EXPECT_EQ(ksw::LoadU64(d.bytes), expected);
  // This fixes the little-endian byte order of the packed value.
  const uint8_t bytes[8] = {0xE7, 0xEF, 0x3B, 0x17, 0x9F, 0xCF, 0x8F, 0x0F};
  EXPECT_EQ(std::memcmp(d.bytes, bytes, 8), 0);
  ZtkTm back;
  ASSERT_EQ(ConvertZtkInfoDateToZtkTm(&d, &back), 1);
  EXPECT_EQ(std::memcmp(&back, &tm, sizeof tm), 0);

  // Only each field's low bits survive; the gaps stay zero.
  const ZtkTm wide{1024 + 5, 64 + 1, 64 + 2, 32 + 3, 32 + 4, 16, 4096 + 7, 256 + 9};
  ASSERT_EQ(ConvertZtkTmToZtkInfoDate(&wide, &d), 1);
  ASSERT_EQ(ConvertZtkInfoDateToZtkTm(&d, &back), 1);
  const ZtkTm masked{5, 1, 2, 3, 4, 0, 7, 9};
  EXPECT_EQ(std::memcmp(&back, &masked, sizeof back), 0);
  EXPECT_EQ(ksw::LoadU64(d.bytes) & 0xE0000000E0C00000ull, 0u);
}

TEST(Checksums, PassThroughZlib) {
  // These are the standard check values for these inputs, which shows the arguments reach zlib
  // unchanged.
  EXPECT_EQ(ZtkCrc32(0, "123456789", 9), 0xCBF43926u);
  EXPECT_EQ(ZtkAdler32(1, "Wikipedia", 9), 0x11E60398u);
}
