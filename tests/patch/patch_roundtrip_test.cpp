// Patches built and applied again: a table of reference/target pairs at several block sizes and
// compress ratios, applied through random windows; and a table of damaged patches.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "patch_test_util.h"
#include "support/test_support.h"

namespace {

using namespace ksw::test::patch;
using ksw::test::RandomBytes;
using ksw::test::TextBytes;

// Each pair is applied under every Setting; the name goes into SCOPED_TRACE, so a failure reports
// which pair broke.
struct Pair {
  std::string name;
  Bytes ref, target;
};

// Repeats one random unit of `period` bytes: out[i] = unit[i % period]. With period 7, bytes 0, 7,
// 14 and so on are equal, so any window recurs at many reference offsets.
Bytes Periodic(size_t n, size_t period, uint32_t seed) {
  const Bytes unit = RandomBytes(period, seed);
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = unit[i % period];
  return out;
}

// Builds the whole table anew on each call. The single rng seeded with 42 makes every call return
// the same pairs. Each block draws from that rng in turn, so reordering or adding blocks changes
// the content of the later pairs.
std::vector<Pair> Pairs() {
  std::vector<Pair> pairs;
  std::mt19937 rng(42);
  const Bytes text = TextBytes(120000, 11);
  pairs.push_back({"identical", text, text});
  {
    Bytes t = text;
    // The XOR value lies in 1..255, so a byte hit once always changes.
    for (int i = 0; i < 60; ++i) t[rng() % t.size()] ^= uint8_t(1 + rng() % 255);
    pairs.push_back({"sparse_edits", text, t});
  }
  {
    Bytes t = text;
    for (int i = 0; i < 25; ++i) {
      const size_t at = rng() % t.size();
      if (i % 2) {
        const Bytes ins = RandomBytes(1 + rng() % 300, uint32_t(i));
        t.insert(t.begin() + at, ins.begin(), ins.end());
      } else {
        // std::min keeps the erase end inside the buffer when a deletion of up to 500 bytes starts
        // near the end.
        t.erase(t.begin() + at, t.begin() + std::min(t.size(), at + 1 + rng() % 500));
      }
    }
    pairs.push_back({"insertions_deletions", text, t});
  }
  {
    const Bytes r = RandomBytes(96 * 1024, 12);
    std::vector<size_t> order(24);
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    Bytes t;
    // The 24 blocks of 4096 bytes cover the 96 KiB reference exactly once, in shuffled order, so
    // nearly every target byte must come from another position.
    for (size_t k : order) t.insert(t.end(), r.begin() + k * 4096, r.begin() + (k + 1) * 4096);
    // 777..5555 is 4778 bytes that straddle the 4096 boundary between the first two blocks.
    t.insert(t.end(), r.begin() + 777, r.begin() + 5555);  // one block twice, off any boundary
    pairs.push_back({"block_permutation", r, t});
  }
  pairs.push_back({"unrelated_random", RandomBytes(40000, 13), RandomBytes(50000, 14)});
  {
    Bytes r(100000, 0), t(110000, 0);
    // A marker every 5000 bytes (values 1 at 0, 2 at 5000, up to 20 at 95000); everything else is
    // zero, which gives long constant runs.
    for (size_t i = 0; i < r.size(); i += 5000) r[i] = uint8_t(i / 5000 + 1);
    // The target markers all hold 7 and start at 3 with a step of 4444, so none lines up with a
    // reference marker.
    for (size_t i = 3; i < t.size(); i += 4444) t[i] = 7;
    pairs.push_back({"zero_runs", r, t});
  }
  {
    const Bytes r = Periodic(150000, 7, 15);
    // Built with the same seed as r, so t equals r before the edits.
    Bytes t = Periodic(150000, 7, 15);
    for (int i = 0; i < 40; ++i) t[rng() % t.size()] ^= 0x33;
    // Each one-byte insert shifts the phase of the 7-byte period for everything after it.
    for (int i = 0; i < 6; ++i) t.insert(t.begin() + rng() % t.size(), uint8_t(rng()));
    pairs.push_back({"periodic_sparse_edits", r, t});
  }
  {
    // A period of 64 is a multiple of the block sizes 4, 8, 16, 32 and 64 used below, so equal
    // blocks repeat exactly.
    const Bytes r = Periodic(100000, 64, 16);
    Bytes t = r;
    for (int i = 0; i < 10; ++i) {
      const Bytes ins = RandomBytes(3 + rng() % 20, uint32_t(100 + i));
      t.insert(t.begin() + rng() % t.size(), ins.begin(), ins.end());
    }
    pairs.push_back({"periodic_block_multiple", r, t});
  }
  // The three empty cases check that a patch with nothing to match, nothing to write, or both
  // still round-trips.
  pairs.push_back({"empty_reference", Bytes{}, text});
  pairs.push_back({"empty_target", text, Bytes{}});
  pairs.push_back({"both_empty", Bytes{}, Bytes{}});
  // The target is 2, 3, 4 followed by the whole reference. It is shorter than most block sizes
  // used below, so those settings cannot find a whole block.
  pairs.push_back({"tiny", Bytes{1, 2, 3}, Bytes{2, 3, 4, 1, 2, 3}});
  {
    const Bytes r = TextBytes(12000, 17);
    Bytes t(r.begin(), r.begin() + 3000);
    // 2000 bytes from offset 9000 are placed right after the first 3000; the 77 random bytes that
    // follow can only become literals.
    t.insert(t.end(), r.begin() + 9000, r.begin() + 11000);  // moved
    const Bytes ins = RandomBytes(77, 18);
    t.insert(t.end(), ins.begin(), ins.end());
    t.insert(t.end(), r.begin() + 3000, r.end());
    // Flipping bit 5 every 1900 bytes from offset 500 breaks long matches into pieces.
    for (size_t i = 500; i < t.size(); i += 1900) t[i] ^= 0x20;
    pairs.push_back({"small_mixed", r, t});
  }
  return pairs;
}

// ratio goes to Param as the compress ratio, blocksize as the block size and minalign into
// p.minalign. Negative values are shown as 0 in test names.
struct Setting {
  int32_t ratio;
  int32_t blocksize;
  int32_t minalign;
};

class RoundTrip : public ::testing::TestWithParam<Setting> {};

TEST_P(RoundTrip, TargetComesBack) {
  const Setting s = GetParam();
  CompressionParam p = Param(s.ratio, s.blocksize);
  p.minalign = s.minalign;
  uint32_t seed = 1;
  for (const Pair& pair : Pairs()) {
    SCOPED_TRACE(pair.name);
    // seed++ gives each MakePatch and each ApplyPatch below its own seed within one setting.
    const Made m = MakePatch(pair.ref, pair.target, &p, 70000, 20000, seed++);
    ASSERT_EQ(m.result, 0);
    // The reported checksum must equal zlib's adler32 of the target started from 1.
    EXPECT_EQ(m.adler, adler32(1, pair.target.data(), uInt(pair.target.size())));
    EXPECT_EQ(m.identical, pair.ref == pair.target ? 1u : 0u);
    // Every target byte is counted exactly once: as a literal, as a copy from the same position,
    // or as a copy from another position.
    EXPECT_EQ(m.stats.literal_bytes + m.stats.same_position_bytes + m.stats.other_position_bytes,
              pair.target.size());
    for (uint32_t maxIn : {0u, 4096u, 1u}) {
      // Input limit 4096 is paired with an output limit of 777, input 1 with output 1, and 0 with
      // 0.
      const uint32_t maxOut = maxIn == 1 ? 1 : maxIn == 0 ? 0 : 777;
      // One byte at a time: the smaller pairs (only the small ones for the slower codecs).
      if (maxIn == 1 && pair.target.size() > (s.ratio == 9 ? 60000u : 13000u)) continue;
      const Applied a = ApplyPatch(pair.ref, m.patch, maxIn, maxOut, seed++);
      ASSERT_EQ(a.result, 1) << "windows " << maxIn;
      ASSERT_TRUE(a.target == pair.target) << "windows " << maxIn;
      EXPECT_EQ(a.adler, m.adler);
      // The reader must take every byte of the patch, no fewer.
      EXPECT_EQ(a.consumed, m.patch.size());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, RoundTrip,
                         ::testing::Values(Setting{9, -1, -1}, Setting{9, 4, -1}, Setting{9, 10, 4},
                                           Setting{9, 64, 4}, Setting{9, 200, -1}, Setting{25, 16, -1},
                                           Setting{35, -1, -1}, Setting{55, 32, -1}, Setting{179, -1, 3},
                                           Setting{310, 24, -1}, Setting{105, 8, -1}),
                         [](const ::testing::TestParamInfo<Setting>& info) {
                           // gtest test names allow only letters, digits and underscores, so
                           // negative values become 0: Setting{179, -1, 3} is named "r179_bs0_a3".
                           return "r" + std::to_string(info.param.ratio) + "_bs" +
                                  std::to_string(info.param.blocksize < 0 ? 0 : info.param.blocksize) + "_a" +
                                  std::to_string(info.param.minalign < 0 ? 0 : info.param.minalign);
                         });

TEST(PatchReader, IdenticalFilePatchAppliesOneByteAtATime) {
  for (uint64_t size : {0u, 1u, 26u, 27u, 255u, 256u, 70000u}) {
    const Bytes ref = RandomBytes(size_t(size), 3);
    uint8_t buf[64];
    // A 64-byte buffer holds the whole identical-file patch for each size listed, up to 70000.
    const uint32_t n = MakeDifStFileIdentical(buf, sizeof(buf), size);
    const Applied a = ApplyPatch(ref, Bytes(buf, buf + n), 1, 1);
    EXPECT_EQ(a.result, 1) << size;
    EXPECT_EQ(a.target, ref) << size;
  }
}

TEST(PatchReader, EmptyStreamCompletesAtOnce) {
  // By the header layout the other cases use, 0x88 is a last channel-0 block and 0x89 a last
  // channel-1 block, both with no size field, so the stream holds no instructions.
  const Bytes patch{0x88, 0x89};
  ApplyDifContext ctx{};
  ASSERT_EQ(ApplyDifInit(&ctx), 0);
  ctx.next_in = patch.data();
  ctx.avail_in = 2;
  EXPECT_EQ(DoApplyDifWork(&ctx), 1);
  EXPECT_EQ(ctx.total_out, 0u);
  uint32_t adler = 0;
  EXPECT_EQ(CloseApplyDif(&ctx, &adler), -101);  // no checksum asked for at init
  // The context state is released even though the close returns an error.
  EXPECT_EQ(ctx.state, nullptr);
}

// zlib-wrapped channels behind 8-byte headers, as the first program generation wrote them, mixed
// with a new-form block (raw deflate) for channel 1.
TEST(PatchReader, OldFormHeadersAreRead) {
  const Bytes ref = RandomBytes(1000, 5);
  // Wraps compress() output in a buffer of compressBound size and trims it to the length actually
  // written.
  auto zlibOf = [](const Bytes& raw) {
    uLongf n = compressBound(uLong(raw.size()));
    Bytes out(n);
    compress(out.data(), &n, raw.data(), uLong(raw.size()));
    out.resize(n);
    return out;
  };
  const Bytes ins{0x40, 99, 0x03, 0x5F + 10};  // copy 100 at 0, insert 3, copy 10 at cur
  const Bytes lit{'a', 'b', 'c'};
  const Bytes z0 = zlibOf(ins);
  Bytes r1(64);  // raw deflate of the literals
  {
    z_stream z{};
    // Window bits of -15 make zlib write raw deflate with no zlib header or trailer; 64 bytes is
    // ample for three literals.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    z.next_in = const_cast<uint8_t*>(lit.data());
    z.avail_in = uInt(lit.size());
    z.next_out = r1.data();
    z.avail_out = uInt(r1.size());
    deflate(&z, Z_FINISH);
    r1.resize(r1.size() - z.avail_out);
    deflateEnd(&z);
  }
  Bytes patch;
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) patch.push_back(uint8_t(v >> (8 * i)));
  };
  // Channel 0 in two old-form blocks: an ordinary one and a last one (bit 31 of the word).
  const size_t half = z0.size() / 2;
  // An old-form header is two little-endian words: channel, with bit 31 marking the last block,
  // then payload size.
  put32(0);
  put32(uint32_t(half));
  // The channel-0 zlib stream is cut in the middle and its second half comes after the channel-1
  // blocks. The reader must keep channel 0's decompression state across the interleaved blocks.
  patch.insert(patch.end(), z0.begin(), z0.begin() + half);
  put32(1);  // channel 1: an empty old-form block, then its data in a new-form block
  put32(0);
  patch.push_back(0x99);  // raw deflate, one-byte size, last block, channel 1
  patch.push_back(uint8_t(r1.size()));
  patch.insert(patch.end(), r1.begin(), r1.end());
  put32(0x80000000);
  put32(uint32_t(z0.size() - half));
  patch.insert(patch.end(), z0.begin() + half, z0.end());
  Bytes want(ref.begin(), ref.begin() + 100);
  want.insert(want.end(), lit.begin(), lit.end());
  // "copy 10 at cur" reads from offset 103, where the output stands after 100 copied and 3
  // inserted bytes.
  want.insert(want.end(), ref.begin() + 103, ref.begin() + 113);
  // Windows 0, 1 and 5 are passed as both input and output limits.
  for (uint32_t w : {0u, 1u, 5u}) {
    const Applied a = ApplyPatch(ref, patch, w, w);
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(a.target, want);
  }
}

// Raw deflate of bytes as one final stored block.
Bytes Stored(const Bytes& raw) {
  // A deflate stored block: header byte 0x01 (final, stored), then the length and its one's
  // complement, each two bytes little-endian. Only the low 16 bits of the size are written.
  Bytes out{0x01, uint8_t(raw.size()), uint8_t(raw.size() >> 8), uint8_t(~raw.size()), uint8_t(~raw.size() >> 8)};
  out.insert(out.end(), raw.begin(), raw.end());
  return out;
}
// A stream of two channels, each one last new-form block (raw deflate, no method byte).
Bytes Stream(const Bytes& ins, const Bytes& lit) {
  Bytes out;
  const Bytes s0 = Stored(ins);
  // 0x98 carries a one-byte size, so the stored block, raw plus 5 bytes, must stay under 256
  // bytes.
  out.push_back(0x98);
  out.push_back(uint8_t(s0.size()));
  out.insert(out.end(), s0.begin(), s0.end());
  if (lit.empty()) {
    // With no literals, channel 1 ends with an empty last block that has no size field.
    out.push_back(0x89);
  } else {
    const Bytes s1 = Stored(lit);
    out.push_back(0x99);
    out.push_back(uint8_t(s1.size()));
    out.insert(out.end(), s1.begin(), s1.end());
  }
  return out;
}

TEST(PatchReader, DamagedPatchesFail) {
  const Bytes ref = RandomBytes(1000, 6);
  struct Case {
    const char* name;
    Bytes patch;
  };
  const Case cases[] = {
      {"control: valid", Stream({0x02, 0x40, 9}, {'x', 'y'})},
      {"control: with an empty channel 0 block in front", [&] {
         Bytes p{0x80};  // channel 0, no size field, not the last block
         const Bytes rest = Stream({0x02, 0x40, 9}, {'x', 'y'});
         p.insert(p.end(), rest.begin(), rest.end());
         return p;
       }()},
      {"channel 2", {0x8A, 0x89}},
      {"channel 3", {0x83}},
      {"channel 3, last", {0x8B}},
      {"channel 2 with size", {0xA2, 0x01, 0x00, 0x00}},
      {"old form channel 5", {5, 0, 0, 0x80, 0, 0, 0, 0}},
      {"bad opcode", Stream({0x01, 0x38}, {'x'})},
      {"long form with 9 offset bytes", Stream({0x7B, 0x89, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {})},
      {"insert beyond channel 1", Stream({0x05}, {'a', 'b', 'c'})},
      {"insert with channel 1 empty", Stream({0x01}, {})},
      {"copy outside the reference", Stream({0x82, 0xE7, 0x03, 0, 0}, {})},  // 999 + 2
      {"copy far outside", Stream({0xFC, 0x10, 0xFF, 0xFF, 0xFF, 0xFF}, {})},
      {"copy of 2^64 - 1 bytes", Stream({0x7B, 0xF1, 255, 255, 255, 255, 255, 255, 255, 255, 1}, {})},
      {"copy before offset 0", Stream({0xFA, 0x03, 0x00}, {})},
      {"copy back past 0", Stream({0x0A, 0xF9, 0x00, 0x00}, {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'})},
      {"channel ends inside an instruction", Stream({0x60, 0xFD, 0x10}, {})},
      {"literals left over", Stream({0x01}, {'a', 'b'})},
      {"input left over", [&] {
         Bytes p = Stream({0x61}, {});
         // One extra header byte after a complete stream.
         p.push_back(0x90);
         return p;
       }()},
      {"block after the last one", [&] {
         Bytes p = Stream({0x61}, {});
         p.push_back(0x98);
         p.push_back(0x00);
         return p;
       }()},
      {"damaged deflate", {0x98, 0x03, 0xFF, 0xFF, 0xFF, 0x89}},
      // A block announcing 4 GiB - 1 with three bytes behind it: nothing is sized from the header.
      {"huge block cut short", {0xB0, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02, 0x03}},
      {"unknown method byte", {0x9C, 0x02, 0x02, 0x00, 0x89}},
      {"last block never ends its stream", {0x98, 0x05, 0x00, 0x01, 0x00, 0xFE, 0xFF, 0x89}},
  };
  for (const Case& c : cases) {
    for (uint32_t w : {0u, 1u}) {
      const Applied a = ApplyPatch(ref, c.patch, w, w);
      const std::string name = c.name;
      // With no window the extra bytes are seen at once and the patch must fail. Byte by byte it
      // succeeds, and consumed stays below the patch size.
      if (w == 1 && (name == "input left over" || name == "block after the last one")) {
        // Offered byte by byte, the stream is complete before the extra bytes are offered.
        EXPECT_EQ(a.result, 1) << c.name;
        EXPECT_LT(a.consumed, c.patch.size());
        continue;
      }
      // Only the two controls may succeed; every other case must return -101 under both windows.
      if (name.rfind("control", 0) == 0) {
        EXPECT_EQ(a.result, 1) << c.name << " windows " << w;
        EXPECT_EQ(a.target, (Bytes{'x', 'y', ref[2], ref[3], ref[4], ref[5], ref[6], ref[7], ref[8], ref[9], ref[10], ref[11]}));
      } else {
        EXPECT_EQ(a.result, -101) << c.name << " windows " << w;
      }
    }
  }
}

// A real patch cut anywhere: at every block boundary, and at every byte of its first blocks.
TEST(PatchReader, TruncatedPatchesFail) {
  const Bytes ref = TextBytes(60000, 8);
  Bytes target = ref;
  for (size_t i = 0; i + 3 < target.size(); i += 40) {
    // Three flipped bytes every 40 give many small edits, hence a long instruction stream.
    for (int k = 0; k < 3; ++k) target[i + k] ^= 0x41;
  }
  CompressionParam p = Param(9);
  p.sizestreamkb = 1;  // many blocks
  const Made m = MakePatch(ref, target, &p);
  ASSERT_EQ(m.result, 0);
  ASSERT_EQ(ApplyPatch(ref, m.patch).result, 1);
  std::vector<size_t> cuts;
  // Walks the block headers: bits 4-5 of each header choose 0, 1, 2 or 4 size bytes
  // (little-endian), and the payload follows. Cut 0, the empty patch, is included.
  for (size_t i = 0; i < m.patch.size();) {  // block boundaries
    cuts.push_back(i);
    const uint8_t h = m.patch[i++];
    static const int widths[4] = {0, 1, 2, 4};
    uint64_t size = 0;
    for (int k = 0; k < widths[(h >> 4) & 3]; ++k) size |= uint64_t(m.patch[i + k]) << (8 * k);
    i += widths[(h >> 4) & 3] + size;
  }
  // Requiring more than 8 boundaries confirms that sizestreamkb = 1 really split the patch.
  ASSERT_GT(cuts.size(), 8u);
  for (size_t i = 1; i < std::min<size_t>(m.patch.size(), 400); ++i) cuts.push_back(i);
  cuts.push_back(m.patch.size() - 1);
  for (size_t cut : cuts) {
    const Bytes part(m.patch.begin(), m.patch.begin() + cut);
    // The windows vary with the cut: cut 6 runs with input 0 and output 333, cut 7 with input 100
    // and output 0.
    const Applied a = ApplyPatch(ref, part, cut % 3 == 0 ? 0 : 100, cut % 2 ? 0 : 333);
    ASSERT_EQ(a.result, -101) << "cut at " << cut;
  }
}

TEST(PatchReader, TruncatedStreamResumesWhenTheRestArrives) {
  const Bytes ref = TextBytes(30000, 9);
  Bytes target = ref;
  target.insert(target.begin() + 1000, ref.begin() + 20000, ref.begin() + 26000);
  const Made m = MakePatch(ref, target, nullptr);
  ASSERT_EQ(m.result, 0);
  for (size_t cut : {size_t(1), size_t(2), m.patch.size() / 2, m.patch.size() - 1}) {
    DifReference r{ref.data(), ref.size()};
    ApplyDifContext ctx{};
    // Unlike ApplyDifInit, initialised this way CloseApplyDif returns 0 and yields the checksum.
    ASSERT_EQ(ApplyDifInitEx(&ctx, 1), 0);
    ctx.reference_count = 1;
    ctx.references = &r;
    // Ten spare bytes ensure that output space never ends the work early, so total_out must match
    // the target exactly.
    Bytes out(target.size() + 10);
    ctx.next_out = out.data();
    ctx.avail_out = uint32_t(out.size());
    ctx.next_in = m.patch.data();
    ctx.avail_in = uint32_t(cut);
    // The first call must use up all `cut` bytes and return 0. next_in is not reset, so the second
    // call resumes from where the first left it.
    ASSERT_EQ(DoApplyDifWork(&ctx), 0);
    ctx.avail_in = uint32_t(m.patch.size() - cut);
    ASSERT_EQ(DoApplyDifWork(&ctx), 1);
    EXPECT_EQ(ctx.total_out, target.size());
    uint32_t adler = 0;
    EXPECT_EQ(CloseApplyDif(&ctx, &adler), 0);
    EXPECT_EQ(adler, m.adler);
    out.resize(target.size());
    EXPECT_EQ(out, target);
  }
}

}  // namespace
