// The patch writer: exact instruction streams, framing, merging, settings and results.
#include <gtest/gtest.h>

#include <cstring>

#include "core/patch/match_finder.h"
#include "patch_test_util.h"
#include "support/test_support.h"

namespace {

using namespace ksw::test::patch;
using ksw::test::RandomBytes;
using ksw::test::TextBytes;

// Returns channel 0, which these tests read as the instruction stream while channel 1 holds the
// literal bytes; it uses EXPECT rather than ASSERT because a value must still be returned.
Bytes Instructions(const Made& m) {
  Channels c = SplitChannels(m.patch);
  EXPECT_TRUE(c.ok);
  return c.ch[0];
}

TEST(PatchWriter, IdenticalTargetIsOneCopyFromZero) {
  const Bytes ref = RandomBytes(1000, 1);
  const CompressionParam p = Param();
  const Made m = MakePatch(ref, ref, &p);
  ASSERT_EQ(m.result, 0);
  const Channels c = SplitChannels(m.patch);
  ASSERT_TRUE(c.ok);
  // One copy of 1000 (0xE8 0x03, little-endian) from source 0 in the 0xFD form; nothing is
  // inserted, so channel 1 stays empty.
  EXPECT_EQ(c.ch[0], (Bytes{0xFD, 0xE8, 0x03, 0, 0, 0, 0}));
  EXPECT_TRUE(c.ch[1].empty());
  EXPECT_EQ(c.headers, (std::vector<uint8_t>{0x98, 0x89}));  // short channel 0, channel 1 never used
  // identical reports that target and reference matched in full; adler is zlib's adler32 of the
  // target, starting from 1.
  EXPECT_EQ(m.identical, 1u);
  EXPECT_EQ(m.adler, adler32(1, ref.data(), uInt(ref.size())));
  EXPECT_EQ(m.stats.same_position_bytes, 1000u);
  EXPECT_EQ(m.stats.literal_bytes + m.stats.other_position_bytes, 0u);
}

TEST(PatchWriter, OneChangedByteIsCopyInsertCopy) {
  const Bytes ref = RandomBytes(100, 2);
  Bytes target = ref;
  target[50] ^= 0xFF;
  const Made m = MakePatch(ref, target, nullptr);
  ASSERT_EQ(m.result, 0);
  const Channels c = SplitChannels(m.patch);
  ASSERT_TRUE(c.ok);
  // Copy 50 at cur (0x40, 49 = length - 1), insert 1, then copy 49 at cur (48): 50 + 1 + 49 = 100
  // bytes, and the flipped byte is the only literal.
  EXPECT_EQ(c.ch[0], (Bytes{0x40, 49, 0x01, 0x40, 48}));
  EXPECT_EQ(c.ch[1], (Bytes{target[50]}));
  EXPECT_EQ(m.identical, 0u);
  EXPECT_EQ(m.stats.literal_bytes, 1u);
  EXPECT_EQ(m.stats.same_position_bytes, 99u);
}

TEST(PatchWriter, EmptyTargetIsTwoBytes) {
  // Whatever the reference and codec ratio, an empty target gives the same two header bytes and an
  // adler of 1; identical is 1 only when the reference is empty too.
  for (const Bytes& ref : {Bytes{}, RandomBytes(5000, 3)}) {
    for (int32_t ratio : {9, 35, 179}) {
      const CompressionParam p = Param(ratio);
      const Made m = MakePatch(ref, Bytes{}, &p);
      ASSERT_EQ(m.result, 0);
      EXPECT_EQ(m.patch, (Bytes{0x88, 0x89}));
      EXPECT_EQ(m.adler, 1u);
      EXPECT_EQ(m.identical, ref.empty() ? 1u : 0u);
    }
  }
}

TEST(PatchWriter, EmptyReferenceIsOneInsert) {
  const Bytes target = TextBytes(2000, 4);
  const Made m = MakePatch(Bytes{}, target, nullptr);
  ASSERT_EQ(m.result, 0);
  const Channels c = SplitChannels(m.patch);
  ASSERT_TRUE(c.ok);
  // Inserts emitted as the lookahead fills are merged in place into one.
  EXPECT_EQ(c.ch[0], (Bytes{0x7D, 0xD0, 0x07}));
  EXPECT_EQ(c.ch[1], target);
  EXPECT_EQ(m.stats.literal_bytes, 2000u);
}

TEST(PatchWriter, ShortIdenticalTargetEndsAsCopyFromZero) {
  const Bytes ref = RandomBytes(2, 5);
  const Made m = MakePatch(ref, ref, nullptr);
  ASSERT_EQ(m.result, 0);
  // 0x61 is the one-byte copy at cur of length 2; with cur still 0, that is the copy from zero the
  // identical case uses.
  EXPECT_EQ(Instructions(m), (Bytes{0x61}));
  EXPECT_EQ(m.identical, 1u);
}

TEST(PatchWriter, PatchDoesNotDependOnWindows) {
  Bytes ref = TextBytes(300000, 6);
  Bytes target = ref;
  // Every 7919th byte is flipped and 8000 reference bytes are inserted at 150000, so the target
  // mixes same-position copies, moved copies and literals.
  for (size_t i = 0; i < target.size(); i += 7919) target[i] ^= 0x5A;
  target.insert(target.begin() + 150000, ref.begin() + 1000, ref.begin() + 9000);
  const CompressionParam p = Param(9, 16);
  const Made whole = MakePatch(ref, target, &p);
  ASSERT_EQ(whole.result, 0);
  for (uint32_t seed : {1u, 2u}) {
    // Input windows of at most 5000 and output windows of at most 300, from two seeds, must give
    // byte for byte the patch and checksum of one whole call.
    const Made cut = MakePatch(ref, target, &p, 5000, 300, seed);
    ASSERT_EQ(cut.result, 0);
    EXPECT_EQ(cut.patch, whole.patch);
    EXPECT_EQ(cut.adler, whole.adler);
  }
  // Input windows of up to 3 bytes and output windows of 1 byte, on a 20000-byte prefix, make the
  // writer stop at nearly every point.
  const Made tiny = MakePatch(ref, Bytes(target.begin(), target.begin() + 20000), &p, 3, 1, 3);
  const Made tinyWhole = MakePatch(ref, Bytes(target.begin(), target.begin() + 20000), &p);
  EXPECT_EQ(tiny.patch, tinyWhole.patch);
}

// The instruction layer on its own: merging in place and the header forms.
TEST(PatchEncoder, MergesBufferedInstructions) {
  ksw::patch::PatchEncoder enc;
  ASSERT_EQ(enc.Init(9, 16), 0);
  const Bytes lit = RandomBytes(60, 7);
  ASSERT_EQ(enc.EmitInsert(lit.data(), 10), 0);
  ASSERT_EQ(enc.EmitInsert(lit.data() + 10, 50), 0);   // 10 + 50: 0x7C 0x3C
  ASSERT_EQ(enc.EmitCopy(1000, 20), 0);                // cur 60: far
  ASSERT_EQ(enc.EmitCopy(1020, 10), 0);                // continues: one copy of 30
  ASSERT_EQ(enc.EmitCopy(1030, 27), 0);                // one copy of 57
  ASSERT_EQ(enc.EmitCopy(5, 3), 0);                    // does not continue
  // Finish closes the stream; Deliver then hands out the framed bytes until it returns 0.
  ASSERT_EQ(enc.Finish(), 0);
  Made m;
  uint8_t buf[4096];
  for (uint32_t n; (n = enc.Deliver(buf, sizeof(buf))) > 0;) m.patch.insert(m.patch.end(), buf, buf + n);
  const Channels c = SplitChannels(m.patch);
  ASSERT_TRUE(c.ok);
  // 0x7C 0x3C inserts 60; 0xB9 is 0x80 + 57, the merged copy from 1000 (0xE8 0x03); 0x83 copies 3
  // from 5.
  EXPECT_EQ(c.ch[0], (Bytes{0x7C, 0x3C, 0xB9, 0xE8, 0x03, 0, 0, 0x83, 5, 0, 0, 0}));
  EXPECT_EQ(c.ch[1], lit);
  // cur is where the last copy ended (5 + 3), and position counts target bytes (60 + 57 + 3 =
  // 120); both copies read from a source other than cur, giving 60 other-position bytes.
  EXPECT_EQ(enc.cur(), 8u);
  EXPECT_EQ(enc.position(), 120u);
  EXPECT_EQ(enc.stats().other_position_bytes, 60u);
  EXPECT_FALSE(enc.identical_so_far());
}

TEST(PatchEncoder, ChannelThatLagsIsFlushedAndEndsTheMerge) {
  // 1 KiB channel buffers and single-byte inserts: one growing insert instruction waits in channel 0
  // while channel 1 fills. Once 4 KiB were consumed, a full channel 1 first flushes channel 0 when
  // its last block is 4 KiB behind; the next insert cannot merge with the flushed one.
  ksw::patch::PatchEncoder enc;
  ASSERT_EQ(enc.Init(9, 1), 0);
  const Bytes lit = RandomBytes(10000, 8);
  for (size_t i = 0; i < lit.size(); ++i) ASSERT_EQ(enc.EmitInsert(&lit[i], 1), 0);
  ASSERT_EQ(enc.Finish(), 0);
  Bytes patch;
  uint8_t buf[4096];
  for (uint32_t n; (n = enc.Deliver(buf, sizeof(buf))) > 0;) patch.insert(patch.end(), buf, buf + n);
  const Channels c = SplitChannels(patch);
  ASSERT_TRUE(c.ok);
  // 0x1400, 0x1000 and 0x0310 are 5120, 4096 and 784, which add up to all 10000 literals, so the
  // merge broke twice.
  EXPECT_EQ(c.ch[0], (Bytes{0x7D, 0x00, 0x14, 0x7D, 0x00, 0x10, 0x7D, 0x10, 0x03}));
  EXPECT_EQ(c.ch[1], lit);
  // Channel 1: four blocks, then channel 0 before the fifth; later blocks have 4-byte size fields.
  const std::vector<uint8_t> head(c.headers.begin(), c.headers.begin() + 6);
  EXPECT_EQ(head, (std::vector<uint8_t>{0xB1, 0xB1, 0xB1, 0xB1, 0x90, 0xB1}));
  // The last header shares channel 1 and the four-byte size width with 0xB1 and differs only in
  // the 0x08 bit.
  EXPECT_EQ(c.headers.back(), 0xB9);
}

TEST(PatchWriter, BlockSizeRules) {
  using ksw::patch::ChooseBlockSize;
  const uint64_t MiB = 1 << 20;
  struct Case {
    int32_t b;
    uint64_t r;
    uint32_t bs;
  };
  // The default (-1) grows with the reference: 8 below 1 MiB, 16 at 1 MiB, 64 at 32 MiB. Explicit
  // sizes are raised to at least 4 and held to 4096 for small references; 10 and 33 pass
  // unchanged, while 65 and 80 land on 64 and 128.
  const Case cases[] = {
      {-1, 0, 8},          {-1, MiB - 1, 8},   {-1, MiB, 16},         {-1, 32 * MiB, 64},
      {100, 1000, 128},    {10, 1000, 10},     {3, 1000, 4},          {0, 1000, 4},
      {64, 1000, 64},      {65, 1000, 64},     {80, 1000, 128},       {10000, 1000, 4096},
      {4096, 1000, 4096},  {16, 300 * MiB, 32}, {31, 256 * MiB, 32},  {33, 256 * MiB, 33},
      {-1, 0x10000000000ull, 512},  // doubled while the block count passes 0xFFFF0000
      {4096, uint64_t(1) << 46, 8192},
  };
  // For the 2^40 default, 256 would give 2^32 blocks, above 0xFFFF0000, so 512 with 2^31 blocks is
  // chosen.
  for (const Case& c : cases) EXPECT_EQ(ChooseBlockSize(c.b, c.r), c.bs) << c.b << " " << c.r;
  // Lookahead capacities are multiples of 256 with a floor of 1024: 1280 is 5 × 256 and 33536 is
  // 131 × 256.
  EXPECT_EQ(ksw::patch::LookaheadCapacity(8), 1024u);
  EXPECT_EQ(ksw::patch::LookaheadCapacity(127), 1024u);
  EXPECT_EQ(ksw::patch::LookaheadCapacity(128), 1280u);
  EXPECT_EQ(ksw::patch::LookaheadCapacity(200), 1792u);  // 1568 rounded up
  EXPECT_EQ(ksw::patch::LookaheadCapacity(8192), 33536u);
}

// Which codec each channel gets: the method byte in the headers and the first payload byte.
TEST(PatchWriter, ChannelCodecsFromTheRatio) {
  const Bytes ref = TextBytes(20000, 9);
  Bytes target = ref;
  // Every 997th byte from 100 on becomes 'X', so the patch has both instructions and literals and
  // each channel carries a payload.
  for (size_t i = 100; i < target.size(); i += 997) target[i] = 'X';
  struct Case {
    int32_t ratio;
    uint8_t first0, first1;  // first payload byte of each channel; 0: no method byte (raw deflate)
  };
  const Case cases[] = {
      {-1, 0, 0},       {9, 0, 0},        {10, 0, 0},   {20, 0, 0},     {25, 'B', 'B'},
      {35, 0xC0, 0xC0}, {55, 0x01, 0xC0}, {105, 0xF1, 0xF1}, {179, 0x05, 0x05}, {205, 0x28, 0x28},
      {310, 0x04, 0x04}, {235, 0x10, 0x10}, {269, 0x14, 0x14},
      {int32_t((1u << 30) | (35u << 16) | 5u), 0x01, 0xC0},   // two ratios: deflate 5 and xz 5
      {int32_t((1u << 30) | (245u << 16) | 35u), 0xC0, 0x11},  // xz 5 and LZHAM 5 (2^23)
  };
  for (const Case& c : cases) {
    const CompressionParam p = Param(c.ratio);
    const Made m = MakePatch(ref, target, &p);
    ASSERT_EQ(m.result, 0) << c.ratio;
    uint8_t first[2] = {0, 0};
    bool seen[2] = {false, false};
    for (size_t i = 0; i < m.patch.size();) {
      const uint8_t h = m.patch[i++];
      // Every header must have 10 in its top two bits, and its 0x04 bit must be set exactly when
      // the case expects a method byte.
      ASSERT_EQ(h & 0xC0, 0x80);
      EXPECT_EQ((h & 0x04) != 0, c.first0 != 0) << c.ratio;
      static const int widths[4] = {0, 1, 2, 4};
      uint64_t size = 0;
      for (int k = 0; k < widths[(h >> 4) & 3]; ++k) size |= uint64_t(m.patch[i + k]) << (8 * k);
      i += widths[(h >> 4) & 3];
      // Only the first nonempty block of each channel supplies its method byte.
      if (size && !seen[h & 3]) {
        seen[h & 3] = true;
        first[h & 3] = m.patch[i];
      }
      i += size;
    }
    // Cases listed with 0 check only that no header sets the 0x04 bit.
    if (c.first0) {
      EXPECT_EQ(first[0], c.first0) << c.ratio;
      EXPECT_EQ(first[1], c.first1) << c.ratio;
    }
    // Each codec's patch must also apply back to the target, with 1 reporting completion.
    const Applied a = ApplyPatch(ref, m.patch);
    EXPECT_EQ(a.result, 1) << c.ratio;
    EXPECT_EQ(a.target, target) << c.ratio;
  }
  // Ratio 10 is ratio 9; -1 is 9.
  const CompressionParam p9 = Param(9), p10 = Param(10), pm1 = Param(-1);
  EXPECT_EQ(MakePatch(ref, target, &p9).patch, MakePatch(ref, target, &p10).patch);
  EXPECT_EQ(MakePatch(ref, target, &p9).patch, MakePatch(ref, target, &pm1).patch);
}

// Ratios 11 to 20 are raw deflate at level 9 for patches; 30, 230, 250 and 700 name no codec (gaps of
// the ratio table), nor does the literals' half of the last value.
TEST(PatchWriter, ChannelCodecThatCannotStartFailsInit) {
  for (int32_t ratio : {30, 230, 250, 700, -2, int32_t((1u << 30) | (240u << 16) | 5u)}) {
    CompressionParam p = Param(ratio);
    const Bytes ref = RandomBytes(100, 1);
    DifReference r{ref.data(), ref.size()};
    MakeDifContext ctx = WriterContext(r);
    // Init returns -101 and leaves state null, so nothing needs closing.
    EXPECT_EQ(MakeDifInit(&ctx, &p), -101) << ratio;
    EXPECT_EQ(ctx.state, nullptr);
  }
}

TEST(PatchWriter, InputAfterTheFirstFlushIsRefused) {
  const Bytes ref = RandomBytes(1000, 1), target = RandomBytes(1000, 2);
  DifReference r{ref.data(), ref.size()};
  MakeDifContext ctx = WriterContext(r);
  ASSERT_EQ(MakeDifInit(&ctx, nullptr), 0);
  // checksum starts at 1, the adler32 of no bytes.
  EXPECT_EQ(ctx.checksum, 1u);
  uint8_t out[4096];
  ctx.next_in = target.data();
  ctx.avail_in = 500;
  ctx.next_out = out;
  ctx.avail_out = sizeof(out);
  ASSERT_EQ(DoMakeDifWork(&ctx), 0);
  EXPECT_EQ(ctx.in_last_call, 500u);
  EXPECT_EQ(ctx.total_in, 500u);
  // 1 means the flush finished the patch; after that, both more input and another flush return
  // -101.
  ASSERT_EQ(FlushMakeDif(&ctx), 1);
  ctx.next_in = target.data() + 500;
  ctx.avail_in = 10;
  EXPECT_EQ(DoMakeDifWork(&ctx), -101);
  EXPECT_EQ(FlushMakeDif(&ctx), -101);
  uint32_t adler = 0, identical = 7;
  // Close still succeeds, reports the checksum of the 500 bytes accepted before the flush,
  // overwrites identical with 0 and frees the state.
  EXPECT_EQ(CloseMakeDif(&ctx, &adler, &identical), 0);
  EXPECT_EQ(adler, adler32(1, target.data(), 500));
  EXPECT_EQ(identical, 0u);
  EXPECT_EQ(ctx.state, nullptr);
}

TEST(PatchWriter, FlushWaitsForOutputRoom) {
  const Bytes ref = RandomBytes(50000, 1), target = RandomBytes(50000, 2);
  DifReference r{ref.data(), ref.size()};
  MakeDifContext ctx = WriterContext(r);
  ASSERT_EQ(MakeDifInit(&ctx, nullptr), 0);
  ctx.next_in = target.data();
  ctx.avail_in = uint32_t(target.size());
  uint8_t out[16];
  ctx.next_out = out;
  ctx.avail_out = 0;
  // With no output room, the flush returns 0 and takes none of the pending input.
  EXPECT_EQ(FlushMakeDif(&ctx), 0);  // no room: input stays pending
  EXPECT_EQ(ctx.avail_in, target.size());
  Bytes patch;
  int res;
  do {
    ctx.next_out = out;
    ctx.avail_out = sizeof(out);
    res = FlushMakeDif(&ctx);
    patch.insert(patch.end(), out, out + (sizeof(out) - ctx.avail_out));
    // out_last_call reports exactly the bytes written by this call.
    EXPECT_EQ(ctx.out_last_call, sizeof(out) - ctx.avail_out);
  } while (res == 0);
  ASSERT_EQ(res, 1);
  // total_out matches the gathered patch, which must also apply back to the target.
  EXPECT_EQ(ctx.total_out, patch.size());
  CloseMakeDif(&ctx, nullptr, nullptr);
  EXPECT_EQ(ApplyPatch(ref, patch).target, target);
}

TEST(CompressionParams, Defaults) {
  CompressionParam p;
  // Filling with 0x55 first shows any slot the init leaves unwritten.
  std::memset(&p, 0x55, sizeof(p));
  InitDefaultCompressionParam(&p);
  const int32_t* slot = reinterpret_cast<const int32_t*>(&p);
  const int32_t want[13] = {64, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 16};
  // The first 13 int32 slots get the defaults: 64 (the value GetCompressionParamSize returns),
  // then ratio 9, ten -1s and 16; the last three slots keep 0x55555555.
  for (int i = 0; i < 13; ++i) EXPECT_EQ(slot[i], want[i]) << i;
  for (int i = 13; i < 16; ++i) EXPECT_EQ(slot[i], 0x55555555) << i;  // untouched
  EXPECT_EQ(GetCompressionParamSize(), 64u);
}

}  // namespace
