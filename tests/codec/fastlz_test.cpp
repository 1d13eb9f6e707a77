// FastLZ: the reference vectors, damaged blocks, round trips and the reference compressor's bounds.
#include "core/codec/fastlz.h"

#include <gtest/gtest.h>

#include "codec/lz_test_data.h"

namespace ksw::test {
namespace {

// Holds the decoder's status together with the bytes it actually wrote, with the buffer already
// cut to that count, so that the tests compare only real output.
struct FastLzDecoded {
  FastLzResult result;
  Bytes data;
};

// Decodes into a buffer of exactly `capacity` bytes, so that the sanitizer build catches any write
// past it (and the compressed bytes sit in a buffer of exactly their size).
FastLzDecoded DecodeFastLz(const Bytes& compressed, size_t capacity) {
  Bytes out(capacity);
  size_t produced = 0;
  const FastLzResult r = FastLzDecompress(compressed.data(), compressed.size(), out.data(), capacity, &produced);
  // The decoder must never report more output than the room it was given; the resize below then
  // drops the unwritten tail of the buffer.
  EXPECT_LE(produced, capacity);
  out.resize(produced);
  return {r, out};
}

// The output is sized to FastLzCompressBound, so only a failure can make FastLzCompress return 0,
// and the result is then empty; empty input also gives 0.
Bytes Compress(int level, const Bytes& in) {
  Bytes out(FastLzCompressBound(in.size()));
  const size_t n = FastLzCompress(level, in.data(), in.size(), out.data(), out.size());
  out.resize(n);
  return out;
}

// One instruction of a FastLZ block, read independently of the decoder.
struct Instruction {
  // True for a literal run, whose bytes are skipped; false for a back reference.
  bool literal;
  size_t length;    // literal bytes or match length
  size_t distance;  // matches only
  // Set only at level 2, when the distance carries two extra bytes and starts at 8192.
  bool far;
};

// Splits a block into instructions; fails the test on anything malformed.
std::vector<Instruction> Parse(const Bytes& block) {
  std::vector<Instruction> out;
  // The top three bits of the first byte hold the level minus one: 0x00..0x1F means level 1 and
  // 0x20..0x3F means level 2. The low five bits are the control of the first instruction, hence
  // the mask on the next line.
  const int level = (block.at(0) >> 5) + 1;
  size_t i = 0;
  while (i < block.size()) {
    const uint8_t ctrl = i == 0 ? block[0] & 31 : block[i];
    ++i;
    // A control below 32 is a literal run of ctrl + 1 bytes (4 gives 5 bytes). Literal bytes are
    // skipped without at(), so a run that overshoots the block is caught only by the check after
    // the loop.
    if (ctrl < 32) {
      out.push_back({true, size_t(ctrl) + 1, 0, false});
      i += ctrl + 1;
      continue;
    }
    // The top three bits plus 2 give lengths 3..8; the value 7 (length 9) means extension bytes
    // follow. Level 1 adds one byte, so a match is at most 9 + 255 = 264. Level 2 keeps adding
    // bytes while each one is 255.
    size_t length = (ctrl >> 5) + 2;
    if (length == 9) {
      if (level == 1) {
        length += block.at(i++);
      } else {
        uint8_t add;
        do {
          add = block.at(i++);
          length += add;
        } while (add == 255);
      }
    }
    // The distance is the control's low five bits over one more byte, plus one: 0x00/0x00 gives 1
    // and 0x1F/0xFF gives 8192. at() throws on a read past the end, which fails the test.
    const size_t low = block.at(i++);
    Instruction m{false, length, (size_t(ctrl & 31) << 8 | low) + 1, false};
    // At level 2, the all-ones short distance marks a far match. Its real distance is the next two
    // bytes, high byte first, plus 8192, so 8192..73727.
    if (level == 2 && (ctrl & 31) == 31 && low == 255) {
      m.far = true;
      m.distance = (size_t(block.at(i)) << 8 | block.at(i + 1)) + 8192;
      i += 2;
    }
    out.push_back(m);
  }
  EXPECT_EQ(i, block.size()) << "the last literal run is cut";
  return out;
}

// Each vector is decoded with exact room, with 1000 bytes to spare (the output must not grow), and
// one byte short, which must report kOutputFull. Only inputs of two bytes or more get the short
// case, so the capacity never wraps below zero.
TEST(FastLz, DecodesEveryReferenceVector) {
  for (const std::string& name : VectorNames()) {
    const Bytes expected = Vector(name + ".in");
    for (const char* ext : {".fastlz1", ".fastlz2"}) {
      SCOPED_TRACE(name + ext);
      const Bytes compressed = Vector(name + ext);
      FastLzDecoded exact = DecodeFastLz(compressed, expected.size());
      EXPECT_EQ(exact.result, FastLzResult::kOk);
      EXPECT_TRUE(exact.data == expected);
      FastLzDecoded roomy = DecodeFastLz(compressed, expected.size() + 1000);
      EXPECT_EQ(roomy.result, FastLzResult::kOk);
      EXPECT_TRUE(roomy.data == expected);
      if (expected.size() > 1) {
        EXPECT_EQ(DecodeFastLz(compressed, expected.size() - 1).result, FastLzResult::kOutputFull);
      }
    }
  }
}

TEST(FastLz, RejectsEveryDamagedVector) {
  const Bytes expected = Vector("mixed64k.in");
  for (const char* name : {"bad_truncated.fastlz1", "bad_level.fastlz1", "bad_distance.fastlz2",
                           "bad_cut_after_opcode.fastlz1", "bad_cut_after_opcode.fastlz2"}) {
    SCOPED_TRACE(name);
    const Bytes damaged = Vector(name);
    // Doubling the room shows that the error comes from the block itself and not from a lack of
    // output space.
    for (size_t capacity : {expected.size(), expected.size() * 2}) {
      EXPECT_EQ(DecodeFastLz(damaged, capacity).result, FastLzResult::kDamaged);
    }
  }
  EXPECT_EQ(DecodeFastLz(Bytes{}, 100).result, FastLzResult::kDamaged);
}

TEST(FastLz, RejectsEveryTruncationOfARealBlock) {
  const Bytes in = Vector("mixed4k.in");
  for (int level : {1, 2}) {
    const Bytes whole = Compress(level, in);
    // Every strict prefix, from zero bytes up to one byte short of the whole block.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
      const Bytes part(whole.begin(), whole.begin() + cut);
      const FastLzDecoded d = DecodeFastLz(part, in.size());
      // A cut at an instruction boundary decodes without error, but never to the whole input.
      EXPECT_FALSE(d.result == FastLzResult::kOk && d.data.size() == in.size()) << "cut " << cut;
    }
  }
}

TEST(FastLz, RoundTripsEveryKindAndBlockSize) {
  // Tiny inputs of 1 and 15-17 bytes, then every kind at three sizes, each seeded by its size so
  // that the sizes differ in content.
  std::vector<Bytes> inputs = {Bytes{'A'}, MakeData(DataKind::kText, 15), MakeData(DataKind::kText, 16),
                               MakeData(DataKind::kText, 17), MakeData(DataKind::kRepetitive, 100)};
  for (size_t size : {size_t(64) << 10, size_t(256) << 10, size_t(1) << 20})
    for (DataKind kind : {DataKind::kText, DataKind::kBinary, DataKind::kRepetitive, DataKind::kRandom,
                          DataKind::kMixed})
      inputs.push_back(MakeData(kind, size, uint32_t(size)));
  inputs.push_back(Bytes(300000, 'a'));  // one byte repeated: distance 1, very long matches
  for (const Bytes& in : inputs) {
    for (int level : {1, 2}) {
      SCOPED_TRACE(std::to_string(in.size()) + " bytes, level " + std::to_string(level));
      const Bytes c = Compress(level, in);
      ASSERT_FALSE(c.empty());
      EXPECT_LE(c.size(), FastLzCompressBound(in.size()));
      // The compressor must put level minus one in the first byte's top three bits, the same field
      // that Parse reads.
      EXPECT_EQ(c[0] >> 5, level - 1);
      const FastLzDecoded d = DecodeFastLz(c, in.size());
      EXPECT_EQ(d.result, FastLzResult::kOk);
      EXPECT_TRUE(d.data == in);
    }
  }
  uint8_t out[8];
  EXPECT_EQ(FastLzCompress(1, nullptr, 0, out, sizeof out), 0u);  // empty data has no FastLZ form
}

// What other FastLZ decoders rely on: level-1 distances and lengths within one instruction, level-2
// far matches only where they pay, a literal run first and last.
TEST(FastLz, OutputKeepsWithinTheReferenceBounds) {
  const std::vector<Bytes> inputs = {Vector("mixed256k.in"), Vector("repeat300k.in"), Vector("run5k.in"),
                                     MakeData(DataKind::kBinary, 200000), Bytes(70000, 0)};
  for (const Bytes& in : inputs) {
    for (int level : {1, 2}) {
      SCOPED_TRACE(std::to_string(in.size()) + " bytes, level " + std::to_string(level));
      const std::vector<Instruction> code = Parse(Compress(level, in));
      ASSERT_FALSE(code.empty());
      EXPECT_TRUE(code.front().literal);
      EXPECT_TRUE(code.back().literal);
      size_t produced = 0, far = 0;
      for (const Instruction& ins : code) {
        if (!ins.literal) {
          // Three is the shortest length that a match can encode. The distance may reach back only
          // over bytes already produced by the instructions before it.
          EXPECT_GE(ins.length, 3u);
          EXPECT_LE(ins.distance, produced);
          if (level == 1) {
            EXPECT_LE(ins.distance, 8191u);
            EXPECT_LE(ins.length, 264u);
          } else if (ins.far) {
            ++far;
            EXPECT_GE(ins.distance, 8192u);
            // A far match can reach at most 73727 back; this test allows up to 73724.
            EXPECT_LE(ins.distance, 73724u);
            EXPECT_GE(ins.length, 5u);
          } else {
            EXPECT_LE(ins.distance, 8191u);
          }
        }
        produced += ins.length;
      }
      EXPECT_EQ(produced, in.size());
      if (level == 2 && in.size() == 262144) {
        EXPECT_GT(far, 0u);  // mixed256k has far repeats
      }
    }
  }
}

TEST(FastLz, CompressesAboutAsWellAsTheReference) {
  for (const std::string& name : VectorNames()) {
    const Bytes in = Vector(name + ".in");
    for (int level : {1, 2}) {
      const size_t reference = Vector(name + ".fastlz" + std::to_string(level)).size();
      // Allows 2% plus 4 bytes over the reference size: a 10000-byte reference permits up to 10204
      // bytes.
      EXPECT_LE(Compress(level, in).size(), reference + reference / 50 + 4) << name << " level " << level;
    }
  }
}

TEST(FastLz, StopsAtTheOutputCapacity) {
  const Bytes in = MakeData(DataKind::kRandom, 5000);
  // Every capacity is below the bound, and random data does not shrink. The compressor must
  // therefore return 0 rather than a partial block, even for a capacity of 0.
  for (size_t capacity : {size_t(0), size_t(1), size_t(100), size_t(5000), FastLzCompressBound(5000) - 100}) {
    Bytes out(capacity);
    EXPECT_EQ(FastLzCompress(2, in.data(), in.size(), out.data(), capacity), 0u) << capacity;
  }
}

}  // namespace
}  // namespace ksw::test
