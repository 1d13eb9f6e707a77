// The patch stream's fixed parts: the identical-file patch, the instruction forms and their decoding.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <zlib.h>

#include "core/patch/patch_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ksw::patch::DecodeInstruction;
using ksw::patch::DecodeStatus;
using ksw::patch::EncodeCopy;
using ksw::patch::EncodeInsert;
using ksw::patch::Instruction;

Bytes Identical(uint64_t size) {
  uint8_t buf[64];
  const uint32_t n = MakeDifStFileIdentical(buf, sizeof(buf), size);
  return Bytes(buf, buf + n);
}

// Sizes sit on both sides of each point where the encoding grows: 26 gives 9 bytes and 27 gives
// 10; 255 and 256 differ in form, as do 4294967295 and 4294967296. Size 0 needs no copy at all and
// is just two header bytes.
TEST(IdenticalFilePatch, ExactBytes) {
  struct Case {
    uint64_t size;
    Bytes bytes;
  };
  const Case cases[] = {
      {0, {0x88, 0x89}},
      {1, {0x98, 6, 0x01, 1, 0x00, 0xFE, 0xFF, 0x60, 0x89}},
      {26, {0x98, 6, 0x01, 1, 0x00, 0xFE, 0xFF, 0x79, 0x89}},
      {27, {0x98, 7, 0x01, 2, 0x00, 0xFD, 0xFF, 0x40, 0x1A, 0x89}},
      {255, {0x98, 7, 0x01, 2, 0x00, 0xFD, 0xFF, 0x40, 0xFE, 0x89}},
      {256, {0x98, 12, 0x01, 7, 0x00, 0xF8, 0xFF, 0xFD, 0x00, 0x01, 0, 0, 0, 0, 0x89}},
      {65536, {0x98, 13, 0x01, 8, 0x00, 0xF7, 0xFF, 0xFE, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0x89}},
      {4294967295u,
       {0x98, 14, 0x01, 9, 0x00, 0xF6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0x89}},
      {4294967296u, {0x98, 13, 0x01, 8, 0x00, 0xF7, 0xFF, 0x7B, 0xC1, 0, 0, 0, 0, 1, 0, 0x89}},
      {UINT64_MAX,
       {0x98, 16, 0x01, 11, 0x00, 0xF4, 0xFF, 0x7B, 0xF1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,
        0x89}},
  };
  // The streamed size names the failing case, since every case runs inside one test.
  for (const Case& c : cases) EXPECT_EQ(Identical(c.size), c.bytes) << "size " << c.size;
}

TEST(IdenticalFilePatch, TooSmallCapacityWritesNothing) {
  for (uint64_t size : {uint64_t(0), uint64_t(26), uint64_t(300), uint64_t(1) << 40}) {
    // Need is measured from a successful call, so each size is tried with one byte too few and
    // then with exactly enough.
    const size_t need = Identical(size).size();
    uint8_t buf[64];
    // Filling with 0xEE shows whether a refused call wrote anything.
    std::memset(buf, 0xEE, sizeof(buf));
    EXPECT_EQ(MakeDifStFileIdentical(buf, uint32_t(need - 1), size), 0u);
    // ASSERT stops at the first touched byte instead of reporting all 64.
    for (uint8_t b : buf) ASSERT_EQ(b, 0xEE);
    // Exact capacity is enough: no slack is asked beyond the patch length.
    EXPECT_EQ(MakeDifStFileIdentical(buf, uint32_t(need), size), need);
  }
  // A null buffer is refused even though 64 bytes would hold the patch for size 5.
  EXPECT_EQ(MakeDifStFileIdentical(nullptr, 64, 5), 0u);
}

// Encodes into 32 bytes of scratch and keeps only the length the encoder reports; EncodeCopy takes
// source, length, then the current position.
Bytes Insert(uint64_t n) {
  uint8_t b[32];
  return Bytes(b, b + EncodeInsert(n, b));
}
Bytes Copy(uint64_t s, uint64_t l, uint64_t c) {
  uint8_t b[32];
  return Bytes(b, b + EncodeCopy(s, l, c, b));
}

// The first form that fits, as the writer must choose it.
TEST(InstructionForms, WriterChoosesFirstFittingForm) {
  // Lengths 1 to 55 are the code byte itself (55 is 0x37); 56 needs 0x7C and one length byte.
  EXPECT_EQ(Insert(1), (Bytes{0x01}));
  EXPECT_EQ(Insert(55), (Bytes{0x37}));
  EXPECT_EQ(Insert(56), (Bytes{0x7C, 56}));
  EXPECT_EQ(Insert(60), (Bytes{0x7C, 0x3C}));
  // Longer lengths pick 0x7D, 0x7E or 0x7F with two, three or four little-endian bytes, so 256 is
  // 0x00 0x01.
  EXPECT_EQ(Insert(256), (Bytes{0x7D, 0x00, 0x01}));
  EXPECT_EQ(Insert(65535), (Bytes{0x7D, 0xFF, 0xFF}));
  EXPECT_EQ(Insert(65536), (Bytes{0x7E, 0x00, 0x00, 0x01}));
  EXPECT_EQ(Insert(1u << 24), (Bytes{0x7F, 0, 0, 0, 1}));
  // 2^32 no longer fits four bytes and falls to the 0x7B escape.
  EXPECT_EQ(Insert(uint64_t(1) << 32), (Bytes{0x7B, 0x41, 0, 0, 0, 0, 1, 0}));

  // A copy whose source equals cur with length 1 to 26 is one byte, 0x60 plus length minus 1, so
  // 26 gives 0x79.
  EXPECT_EQ(Copy(100, 1, 100), (Bytes{0x60}));
  EXPECT_EQ(Copy(100, 26, 100), (Bytes{0x79}));
  EXPECT_EQ(Copy(100, 27, 100), (Bytes{0x40, 0x1A}));     // not a one-byte form
  // 0x40 to 0x5F carry source minus cur (0 to 31) in the low five bits and length minus 1 in the
  // next byte: 131 - 100 = 31 gives 0x5F, and 256 gives 0xFF.
  EXPECT_EQ(Copy(131, 256, 100), (Bytes{0x5F, 0xFF}));    // cur + 31
  // 0xFA stores twice a forward distance (32 gives 64) or twice a backward distance plus one (10
  // gives 21), then length minus 1.
  EXPECT_EQ(Copy(132, 10, 100), (Bytes{0xFA, 64, 9}));    // cur + 32: near form, even
  EXPECT_EQ(Copy(90, 10, 100), (Bytes{0xFA, 21, 9}));     // cur - 10: odd
  EXPECT_EQ(Copy(227, 10, 100), (Bytes{0xFA, 254, 9}));   // cur + 127
  // At cur + 128 the near form runs out, and the source is written as four absolute bytes after
  // 0x80 plus the length, 0x8A for 10.
  EXPECT_EQ(Copy(228, 10, 100), (Bytes{0x8A, 228, 0, 0, 0}));
  // A length of 257 exceeds the short forms, so 0xFD carries it in two bytes before the four
  // source bytes.
  EXPECT_EQ(Copy(100, 257, 100), (Bytes{0xFD, 0x01, 0x01, 100, 0, 0, 0}));
  EXPECT_EQ(Copy(5000, 118, 0), (Bytes{0xF6, 0x88, 0x13, 0, 0}));
  // 118 is the last length packed into the code byte (0x80 + 118 = 0xF6); 119 moves to 0xFC with a
  // separate length byte.
  EXPECT_EQ(Copy(5000, 119, 0), (Bytes{0xFC, 0x77, 0x88, 0x13, 0, 0}));  // 119 bytes far away
  // A source or length of 2^32 cannot use four-byte fields and takes 0x7B; the byte after it has
  // 0x80 set for copies, as 0xC1 here against 0x41 for the insert of the same length.
  EXPECT_EQ(Copy(uint64_t(1) << 32, 300, 0), (Bytes{0x7B, 0x95, 0x2C, 0x01, 0, 0, 0, 0, 1}));
  EXPECT_EQ(Copy(0, uint64_t(1) << 32, 5), (Bytes{0x7B, 0xC1, 0, 0, 0, 0, 1, 0}));
}

// Sources hug the near-form limits (+31/+32, +127/+128, -127) and cross 32 bits; curs up to 2^33
// and lengths up to UINT64_MAX / 4 reach every form.
TEST(InstructionForms, EveryEncodedFormDecodesBack) {
  const uint64_t curs[] = {0, 1, 200, 1000, uint64_t(1) << 33};
  const uint64_t lengths[] = {1, 26, 27, 118, 119, 255, 256, 257, 65535, 65536, 1u << 24, uint64_t(1) << 32,
                              UINT64_MAX / 4};
  for (uint64_t c : curs) {
    for (uint64_t l : lengths) {
      // c - 127 is guarded so that small curs do not wrap to a huge source.
      const uint64_t sources[] = {c, c + 1, c + 31, c + 32, c + 127, c + 128, c >= 127 ? c - 127 : 0,
                                  uint64_t(1) << 32, uint64_t(1) << 40};
      for (uint64_t s : sources) {
        uint8_t b[32];
        const size_t n = EncodeCopy(s, l, c, b);
        Instruction ins;
        size_t size = 0;
        // Decoding uses the same cur, since the near forms store positions relative to it.
        ASSERT_EQ(DecodeInstruction(b, n, c, &ins, &size), DecodeStatus::kOk);
        EXPECT_EQ(size, n);
        EXPECT_TRUE(ins.copy);
        EXPECT_EQ(ins.source, s);
        EXPECT_EQ(ins.length, l);
        // Every shorter prefix asks for more bytes, never for fewer than it has.
        for (size_t have = 0; have < n; ++have) {
          ASSERT_EQ(DecodeInstruction(b, have, c, &ins, &size), DecodeStatus::kNeedMore);
          // size then reports the whole instruction's length: more than is present and no more
          // than the real length, so a caller can wait for exactly that count.
          EXPECT_GT(size, have);
          EXPECT_LE(size, n);
        }
      }
      uint8_t b[32];
      // The insert form depends on length alone, so it is checked once per cur and length.
      const size_t n = EncodeInsert(l, b);
      Instruction ins;
      size_t size = 0;
      ASSERT_EQ(DecodeInstruction(b, n, c, &ins, &size), DecodeStatus::kOk);
      EXPECT_FALSE(ins.copy);
      EXPECT_EQ(ins.length, l);
      EXPECT_EQ(size, n);
    }
  }
}

// Forms that only other writers produce, and invalid ones.
TEST(InstructionForms, ReaderOnlyFormsAndInvalidBytes) {
  struct Case {
    Bytes bytes;
    uint64_t cur;
    DecodeStatus status;
    bool copy;
    uint64_t source, length;
  };
  // The reader accepts more than the writer emits: 0x7A copies 27 at cur, 0xF7 and 0xF8 pack
  // lengths 119 and 120, and 0xF9 with 0 at cur 300 gives 44. Refusals: 0x38 and 0x3F are unused
  // codes, a 0x7B flag byte of 0x8F asks for 15 offset bytes, 0xF9 0 at 255 and 0xFA 3 (back 1) at
  // 0 land before 0, and 0x5F adds 31 to UINT64_MAX - 5.
  const Case cases[] = {
      {{0x00}, 7, DecodeStatus::kOk, false, 0, 0},                      // insert of 0
      {{0x7A}, 7, DecodeStatus::kOk, true, 7, 27},                      // copy 27 at cur
      {{0x80, 9, 0, 0, 0}, 7, DecodeStatus::kOk, true, 9, 0},           // copy of 0
      {{0xF7, 9, 0, 0, 0}, 7, DecodeStatus::kOk, true, 9, 119},
      {{0xF8, 9, 0, 0, 0}, 7, DecodeStatus::kOk, true, 9, 120},
      {{0xFB, 9, 0, 0, 0}, 7, DecodeStatus::kOk, true, 9, 0},
      {{0xF9, 250, 4}, 300, DecodeStatus::kOk, true, 294, 5},          // cur + 250 - 256
      {{0xF9, 0, 4}, 300, DecodeStatus::kOk, true, 44, 5},
      {{0xFA, 7, 0}, 300, DecodeStatus::kOk, true, 297, 1},
      {{0x7B, 0x00, 5}, 0, DecodeStatus::kOk, false, 0, 5},            // long insert without offset
      {{0x7B, 0x80, 5}, 9, DecodeStatus::kOk, true, 0, 5},             // long copy, no offset bytes
      {{0x7B, 0x08, 5, 1, 2, 3, 4, 5, 6, 7, 8}, 0, DecodeStatus::kOk, false, 0, 5},
      {{0x7B, 0xF8, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}, 0, DecodeStatus::kOk, true, 2, 1},
      {{0x38}, 0, DecodeStatus::kBadCode},
      {{0x3F}, 0, DecodeStatus::kBadCode},
      {{0x7B, 0x09}, 0, DecodeStatus::kBadForm},                       // 9 offset bytes
      {{0x7B, 0x8F}, 0, DecodeStatus::kBadForm},
      {{0xF9, 0, 0}, 255, DecodeStatus::kBadForm},                     // before offset 0
      {{0xFA, 3, 0}, 0, DecodeStatus::kBadForm},
      {{0x5F, 0}, UINT64_MAX - 5, DecodeStatus::kBadForm},             // beyond 2^64
  };
  for (const Case& c : cases) {
    Instruction ins;
    size_t size = 0;
    const DecodeStatus st = DecodeInstruction(c.bytes.data(), c.bytes.size(), c.cur, &ins, &size);
    // ASSERT keeps a wrong status from cascading into the field checks; the first byte identifies
    // the case.
    ASSERT_EQ(st, c.status) << "first byte " << int(c.bytes[0]);
    // For refused bytes only the status is specified, so ins and size are left unchecked.
    if (st != DecodeStatus::kOk) continue;
    EXPECT_EQ(size, c.bytes.size());
    EXPECT_EQ(ins.copy, c.copy);
    EXPECT_EQ(ins.source, c.source);
    EXPECT_EQ(ins.length, c.length);
  }
}

}  // namespace

namespace {

// Lengths straddle 32 and 64 and include 5552, the longest run zlib's adler32 sums before reducing
// modulo 65521. The 0xFF buffer makes every sum as large as it can be, and seed 0xFFF0FFF0 puts
// 65520, the largest reduced value, in both halves.
TEST(TargetChecksum, Adler32EqualsZlibAtEveryLengthAndStart) {
  std::vector<uint8_t> data(1 << 20);
  uint32_t x = 12345;
  // A fixed linear congruential sequence, of which the top byte is kept, gives the same data on
  // every run.
  for (uint8_t& b : data) b = uint8_t((x = x * 1103515245 + 12345) >> 24);
  std::vector<uint8_t> ff(600000, 0xFF);  // the largest sums
  for (const auto* buf : {&data, &ff}) {
    for (size_t n : {0u, 1u, 31u, 32u, 33u, 64u, 65u, 1000u, 5552u, 524288u, 524289u, 590000u}) {
      // Starts of 1 and 7 move the data off any alignment; the 0xFF buffer is long enough for 7 +
      // 590000.
      for (size_t start : {0u, 1u, 7u}) {
        for (uint32_t seed : {1u, 0xFFF0FFF0u}) {
          const uint8_t* p = buf->data() + start;
          ASSERT_EQ(ksw::patch::Adler32(seed, p, n), adler32_z(seed, p, n)) << n << " " << start;
        }
      }
    }
  }
}

// EqualPrefix returns the count of leading equal bytes; differences sit on both sides of 8 and 64
// and at the first and last byte.
TEST(TargetChecksum, EqualPrefixFindsTheFirstDifference) {
  std::vector<uint8_t> a(5000, 7), b(5000, 7);
  for (size_t diff : {0u, 1u, 7u, 8u, 63u, 64u, 65u, 100u, 4095u, 4999u}) {
    // Copying a back first leaves exactly one differing byte per round.
    b = a;
    b[diff] = 8;
    for (size_t start : {0u, 3u}) {
      // A difference before start lies outside the compared range, so that pair is skipped.
      if (diff < start) continue;
      EXPECT_EQ(ksw::patch::EqualPrefix(a.data() + start, b.data() + start, a.size() - start), diff - start);
      // When the length ends right at the difference, every compared byte is equal and the whole
      // length comes back.
      EXPECT_EQ(ksw::patch::EqualPrefix(a.data() + start, b.data() + start, diff - start), diff - start);
    }
  }
  // Comparing a buffer with itself returns its full size.
  EXPECT_EQ(ksw::patch::EqualPrefix(a.data(), a.data(), a.size()), a.size());
}

}  // namespace
