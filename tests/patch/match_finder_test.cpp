// Match finding: the rolling hash, index sizing, the search rules and their quirks, and the
// shortcuts that must not change any result.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>

#include "core/patch/match_finder.h"
#include "patch_test_util.h"
#include "support/test_support.h"

namespace {

using namespace ksw::test::patch;
using ksw::patch::HashIndex;
using ksw::patch::MatchFinder;
using ksw::patch::PatchEncoder;
using ksw::test::RandomBytes;
using ksw::test::TextBytes;

TEST(RollingCrc, EqualsZlibCrcOfEveryWindow) {
  const Bytes data = RandomBytes(3000, 1);
  for (uint32_t bs : {4u, 7u, 16u, 64u, 1000u}) {
    ksw::patch::RollingCrc roll(bs);
    uint32_t crc = roll.First(data.data());
    for (size_t p = 0; p + bs <= data.size(); ++p) {
      if (p > 0) crc = roll.Next(crc, data[p - 1], data[p - 1 + bs]);
      ASSERT_EQ(crc, crc32(0, data.data() + p, bs)) << "bs " << bs << " at " << p;
    }
  }
}

TEST(HashIndex, Sizing) {
  const Bytes ref = RandomBytes(1 << 20, 2);
  struct Case {
    uint32_t bs;
    int32_t bits, kb;
    uint32_t wantBits;
    uint64_t wantRadius;
  };
  const Case cases[] = {
      {4, -1, -1, 16, 65536},  // segment 4 * 65536: four of them, (R + 4) / 4 bytes each
      {8, -1, -1, 17, 65536},
      {16, -1, -1, 18, 65536},
      {64, -1, -1, 20, (1u << 20) / 64},
      {16, 22, -1, 22, 65536},
      {16, (4 << 8) | 0, -1, 18, 16384},  // four segments
      {16, -1, 10000, 20, 65536},         // budget above the estimate: two more bits
      {16, -1, 5000, 19, 65536},
      {16, -1, 1000, 16, 65536},          // below: at most two fewer
      {16, 40, -1, 18, 65536},            // low byte above 31: automatic
  };
  for (const Case& c : cases) {
    HashIndex index;
    ASSERT_TRUE(index.Build(ref.data(), ref.size(), c.bs, 1, c.bits, c.kb));
    EXPECT_EQ(index.hash_bits(), c.wantBits) << c.bs << " " << c.bits << " " << c.kb;
    EXPECT_EQ(index.radius(), c.wantRadius) << c.bs << " " << c.bits << " " << c.kb;
  }
  HashIndex index;
  ASSERT_TRUE(index.Build(ref.data(), ref.size(), 64, 1, -1, -1));
  EXPECT_EQ(index.sub_block(), 32u);
  ASSERT_TRUE(index.Build(ref.data(), ref.size(), 30, 1, -1, -1));
  EXPECT_EQ(index.sub_block(), 30u);
  ASSERT_TRUE(index.Build(ref.data(), ref.size(), 15, 1, -1, -1));
  EXPECT_EQ(index.sub_block(), 0u);
}

// Drives the finder and the encoder directly; returns the patch and what it is made of.
struct Built {
  Bytes patch;
  MakeDifStats stats;
};
Built Build(const Bytes& ref, const Bytes& target, CompressionParam p, bool plain = false) {
  PatchEncoder enc;
  MatchFinder finder;
  Built run;
  EXPECT_EQ(enc.Init(p.compressratio, p.sizestreamkb), 0);
  EXPECT_EQ(finder.Init(ref.data(), ref.size(), ref.size(), p), 0);
  finder.index().set_plain_search(plain);
  EXPECT_EQ(finder.Consume(enc, target.data(), target.size()), 0);
  EXPECT_EQ(finder.Finish(enc), 0);
  EXPECT_EQ(enc.Finish(), 0);
  uint8_t buf[1 << 16];
  for (uint32_t n; (n = enc.Deliver(buf, sizeof(buf))) > 0;) run.patch.insert(run.patch.end(), buf, buf + n);
  run.stats = enc.stats();
  const Applied a = ApplyPatch(ref, run.patch);
  EXPECT_EQ(a.result, 1);
  EXPECT_TRUE(a.target == target);
  return run;
}

// Candidates that repeat the neighbourhood of the one just tried are skipped; the instruction
// stream must be the one of the plain nearest-first search.
TEST(MatchFinder, SkippingRepeatedCandidatesChangesNothing) {
  std::mt19937 rng(5);
  for (size_t period : {3u, 7u, 16u, 24u, 100u}) {
    const Bytes unit = RandomBytes(period, uint32_t(period));
    Bytes ref(120000);
    for (size_t i = 0; i < ref.size(); ++i) ref[i] = unit[i % period];
    for (int i = 0; i < 30; ++i) ref[rng() % ref.size()] ^= 0x10;  // breaks the runs here and there
    Bytes target = ref;
    for (int i = 0; i < 12; ++i) {
      const Bytes ins = RandomBytes(1 + rng() % 40, uint32_t(i + 50));
      target.insert(target.begin() + rng() % target.size(), ins.begin(), ins.end());
      target.erase(target.begin() + rng() % target.size());
    }
    for (int32_t bs : {8, 16, 32}) {
      CompressionParam p = Param(9, bs);
      const Built fast = Build(ref, target, p, false);
      const Built plain = Build(ref, target, p, true);
      EXPECT_EQ(fast.patch, plain.patch) << "period " << period << " bs " << bs;
    }
  }
}

TEST(MatchFinder, MinimalAlignmentKeepsIndexCopiesAligned) {
  const Bytes ref = RandomBytes(64 * 1024, 6);
  for (size_t prefix : {4u, 5u}) {
    Bytes target = RandomBytes(prefix, 7);
    target.insert(target.end(), ref.begin() + 1000, ref.begin() + 60000);
    CompressionParam p = Param(9, 16);
    p.minalign = 4;
    const Built run = Build(ref, target, p);
    if (prefix == 4) {
      EXPECT_LT(run.stats.literal_bytes, 100u);  // target 4 + j from 1000 + j: both 0 modulo 4
    } else {
      EXPECT_EQ(run.stats.literal_bytes, target.size());  // never in step
    }
    p.minalign = -1;
    EXPECT_LT(Build(ref, target, p).stats.literal_bytes, 100u);
  }
}

TEST(MatchFinder, FirstBlockIsFoundOnlyAtTheExpectedPosition) {
  const Bytes ref = RandomBytes(4096, 8);
  for (size_t block : {0u, 1u}) {
    Bytes target = RandomBytes(104, 9);  // the block starts where a pass searches at offset 0
    target.insert(target.end(), ref.begin() + block * 8, ref.begin() + block * 8 + 8);
    const Bytes tail = RandomBytes(100, 10);
    target.insert(target.end(), tail.begin(), tail.end());
    const Built run = Build(ref, target, Param(9, 8));
    EXPECT_EQ(run.stats.other_position_bytes, block == 0 ? 0u : 8u) << block;
  }
}

TEST(MatchFinder, ConstantPatternIsNeverLookedUp) {
  Bytes ref = RandomBytes(8192, 11);
  std::memset(ref.data() + 4000, 0xAA, 200);
  for (bool constant : {true, false}) {
    Bytes target = RandomBytes(300, 12);
    const uint8_t* from = ref.data() + (constant ? 4000 : 6000);
    target.insert(target.end(), from, from + 200);
    const Bytes tail = RandomBytes(300, 13);
    target.insert(target.end(), tail.begin(), tail.end());
    const Built run = Build(ref, target, Param(9, 8));
    if (constant) {
      EXPECT_EQ(run.stats.other_position_bytes, 0u);
    } else {
      EXPECT_GE(run.stats.other_position_bytes, 150u);
    }
  }
}

// The search is skipped while the expected position is exactly 512.
TEST(MatchFinder, NoIndexSearchAtExpectedPosition512) {
  const Bytes ref = RandomBytes(8192, 14);
  for (size_t head : {512u, 513u}) {
    Bytes target(ref.begin(), ref.begin() + head);
    target.insert(target.end(), ref.begin() + 5000, ref.begin() + 6000);
    const Built run = Build(ref, target, Param(9, 8));
    if (head == 512) {
      EXPECT_GT(run.stats.literal_bytes, 900u);
    } else {
      EXPECT_LT(run.stats.literal_bytes, 20u);
    }
  }
}

// A match from the index leaves the bytes before the match start in the lookahead; they come out
// as an insert and the rest of the run as a separate copy merged with it later.
TEST(MatchFinder, MovedBlockInTheMiddle) {
  const Bytes ref = TextBytes(100000, 15);
  Bytes target(ref.begin(), ref.begin() + 30000);
  target.insert(target.end(), ref.begin() + 70000, ref.begin() + 80000);
  target.insert(target.end(), ref.begin() + 30000, ref.end());
  const Built run = Build(ref, target, Param(9, -1));
  EXPECT_LT(run.stats.literal_bytes, 64u);
  EXPECT_GE(run.stats.other_position_bytes, 9900u);
}

// Alignments that do not divide the block size: every copy still has a positive length.
TEST(MatchFinder, OddAlignmentsGiveSoundPatches) {
  const Bytes ref = TextBytes(50000, 16);
  std::mt19937 rng(17);
  Bytes target;
  for (int i = 0; i < 40; ++i) {
    const size_t at = rng() % (ref.size() - 2000), n = 100 + rng() % 1500;
    target.insert(target.end(), ref.begin() + at, ref.begin() + at + n);
    target.push_back(uint8_t(rng()));
  }
  for (int32_t bs : {10, 13, 24}) {
    for (int32_t align : {3, 4, 7, 9, 16}) {
      CompressionParam p = Param(9, bs);
      p.minalign = align;
      const Built run = Build(ref, target, p);  // applied again inside
      // Where the alignment shares no factor with the block size, copies can start anywhere.
      if (std::gcd(bs, std::min(align, bs)) == 1) {
        EXPECT_LT(run.stats.literal_bytes, target.size() / 2) << bs << " " << align;
      }
    }
  }
}

}  // namespace

namespace {

// Data from a fixed linear congruential generator: the same bytes on every platform.
Bytes Lcg(size_t n, uint32_t seed, uint32_t alphabet = 256) {
  Bytes b(n);
  for (uint8_t& v : b) {
    seed = seed * 1664525u + 1013904223u;
    v = uint8_t((seed >> 24) % alphabet);
  }
  return b;
}

// The instruction streams of fixed cases, as recorded: any change to the match finding shows here.
// Other builds must write the same instructions for the same inputs and settings.
TEST(MatchFinder, InstructionStreamsAreStable) {
  struct Case {
    const char* name;
    int32_t blocksize, minalign;
    uint32_t size0, crc0;  // channel 0: instructions
    uint32_t size1, crc1;  // channel 1: literals
  };
  const Bytes base = Lcg(300000, 1, 40);  // a small alphabet: many short repeats
  auto edited = [&] {
    Bytes t = base;
    uint32_t x = 7;
    for (int i = 0; i < 200; ++i) {
      x = x * 1664525u + 1013904223u;
      const size_t at = x % (t.size() - 5000);
      switch (i % 4) {
        case 0: t[at] ^= 0x55; break;
        case 1: t.insert(t.begin() + at, base.begin() + (x >> 8) % 250000, base.begin() + (x >> 8) % 250000 + 17); break;
        case 2: t.erase(t.begin() + at, t.begin() + at + 1 + x % 300); break;
        case 3: std::copy(base.begin() + 1000, base.begin() + 1300, t.begin() + at); break;
      }
    }
    return t;
  }();
  Bytes periodic(100000);
  for (size_t i = 0; i < periodic.size(); ++i) periodic[i] = uint8_t("abcdefg"[i % 7]);
  Bytes periodicEdited = periodic;
  for (size_t i = 1000; i < periodicEdited.size(); i += 9973) periodicEdited.insert(periodicEdited.begin() + i, uint8_t('z'));
  // Mostly zeros: random marks, a fill whose period divides the block sizes (runs of equal blocks
  // that are not constant), a mark moved far from its place and single bytes set in the zeros.
  Bytes sparse(400000, 0);
  const Bytes marks = RandomBytes(12000, 9);
  std::copy(marks.begin(), marks.begin() + 3000, sparse.begin() + 1000);
  std::copy(marks.begin() + 3000, marks.begin() + 8000, sparse.begin() + 150000);
  for (size_t i = 0; i < 20000; ++i) sparse[250000 + i] = uint8_t(0x11 * (1 + i % 4));
  std::copy(marks.begin() + 8000, marks.begin() + 10000, sparse.begin() + 390000);
  Bytes sparseEdited = sparse;
  std::copy(marks.begin() + 3000, marks.begin() + 8000, sparseEdited.begin() + 60000);
  std::fill(sparseEdited.begin() + 150000, sparseEdited.begin() + 152000, 0);
  sparseEdited.insert(sparseEdited.begin() + 255003, {1, 2, 3});
  for (size_t at : {20000u, 20040u, 100000u, 330001u}) sparseEdited[at] = 0x5A;
  std::copy(marks.begin() + 10000, marks.begin() + 12000, sparseEdited.begin() + 300000);
  const Case cases[] = {
      {"edited auto", -1, -1, 1854, 0x929CF565, 90, 0x38ABA7A9},
      {"edited bs 32 align 4", 32, 4, 593, 0xFD4A4E22, 197923, 0x7FB338CD},  // alignment lost after shifts
      {"edited bs 10 align 3", 10, 3, 1672, 0x5DD03044, 868, 0xB44AAF8B},
      {"edited bs 300", 300, -1, 965, 0x457FF6F7, 51128, 0x4029A9F8},        // blocks of 512
      {"periodic", 16, -1, 87, 0xB0660A68, 10, 0x33DB44B8},
      {"sparse auto", -1, -1, 82, 0xE52B02AD, 2026, 0x2E8C92B3},
      {"sparse bs 32", 32, -1, 81, 0x26C012CD, 2916, 0x05639538},
  };
  for (const Case& c : cases) {
    const std::string name = c.name;
    const bool per = name == "periodic", sp = name.rfind("sparse", 0) == 0;
    const Bytes& ref = per ? periodic : sp ? sparse : base;
    const Bytes& target = per ? periodicEdited : sp ? sparseEdited : edited;
    CompressionParam p = Param(9, c.blocksize);
    p.minalign = c.minalign;
    const Made m = MakePatch(ref, target, &p);
    ASSERT_EQ(m.result, 0);
    const Channels ch = SplitChannels(m.patch);
    ASSERT_TRUE(ch.ok);
    const uint32_t crc0 = uint32_t(crc32(0, ch.ch[0].data(), uInt(ch.ch[0].size())));
    const uint32_t crc1 = uint32_t(crc32(0, ch.ch[1].data(), uInt(ch.ch[1].size())));
    EXPECT_EQ(ch.ch[0].size(), c.size0) << c.name;
    EXPECT_EQ(crc0, c.crc0) << c.name;
    EXPECT_EQ(ch.ch[1].size(), c.size1) << c.name;
    EXPECT_EQ(crc1, c.crc1) << c.name;
    // The plain nearest-first search, without the shortcuts, writes the same patch.
    EXPECT_EQ(Build(ref, target, p, true).patch, m.patch) << c.name;
  }
}

}  // namespace
