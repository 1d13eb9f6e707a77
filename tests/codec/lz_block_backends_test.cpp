// FastLZ and LZFSE as block-stream backends: ratios 71-99 and 161-163 end to end, blocks written by
// other producers, damaged blocks.
#include <gtest/gtest.h>

#include "codec/codec_driver.h"
#include "codec/lz_test_data.h"
#include "core/codec/block_stream.h"
#include "core/codec/codec_stream.h"

namespace ksw::test {
namespace {

constexpr uint32_t kKiB = 1024;

// Block size and method byte of the FastLZ and LZFSE ratios.
struct RatioCase {
  int ratio;
  uint32_t block_size;
  uint8_t method_byte;
};
// Ratios 71-99 use the FastLZ method bytes 0xE1-0xE3 and 161-163 use 0xE5-0xE7. Within each group
// the block size grows with the method byte: 64 KiB, 256 KiB, then 1 MiB.
constexpr RatioCase kRatios[] = {
    {71, 64 * kKiB, 0xE1},  {72, 64 * kKiB, 0xE1},   {79, 64 * kKiB, 0xE1},   {81, 256 * kKiB, 0xE2},
    {88, 256 * kKiB, 0xE2}, {91, 1024 * kKiB, 0xE3}, {99, 1024 * kKiB, 0xE3}, {161, 64 * kKiB, 0xE5},
    {162, 256 * kKiB, 0xE6}, {163, 1024 * kKiB, 0xE7}};

struct BlockInfo {
  uint32_t type;  // 0x10 stored, 0xC0 compressed
  uint32_t stored;
  uint32_t decoded;
  // Points just past the 16-byte header, where the stored bytes begin.
  size_t payload;  // offset of the block's data in the stream
};

// The blocks of an encoded stream (method byte first), up to and without the end marker.
std::vector<BlockInfo> Blocks(const Bytes& s) {
  std::vector<BlockInfo> blocks;
  // Starts at 1 to skip the method byte.
  size_t at = 1;
  for (;;) {
    uint32_t type, block_size, stored, decoded;
    if (at + 16 > s.size()) {
      ADD_FAILURE() << "stream cut inside a header";
      return blocks;
    }
    ReadBlockStreamHeader(s.data() + at, &type, &block_size, &stored, &decoded);
    // A header whose stored and decoded sizes are both 0 is the end marker, which is left out of
    // the list.
    if (stored == 0 && decoded == 0) return blocks;
    blocks.push_back({type, stored, decoded, at + 16});
    // The next header follows the block's stored bytes directly.
    at += 16 + stored;
  }
}

// A block stream of one compressed block holding `payload`, behind `method_byte`.
Bytes Wrap(uint8_t method_byte, uint32_t block_size, const Bytes& payload, uint32_t decoded) {
  // Room for the method byte, one header, the payload, and the end-marker header.
  Bytes s(1 + 16 + payload.size() + 16);
  s[0] = method_byte;
  // The decoded size comes from the caller, so a test can declare a size that the payload may not
  // match.
  WriteBlockStreamHeader(s.data() + 1, 0xC0, block_size, uint32_t(payload.size()), decoded);
  std::copy(payload.begin(), payload.end(), s.begin() + 17);
  WriteBlockStreamHeader(s.data() + 17 + payload.size(), 0xC0, block_size, 0, 0);
  return s;
}

TEST(LzBlockBackends, RoundTripThroughTheCodecStreamAtEveryBlockSize) {
  for (const RatioCase& c : kRatios) {
    // Empty, one byte, the store/compress threshold, and more than one block of mixed data.
    const std::vector<Bytes> inputs = {Bytes{}, Bytes{'A'}, Bytes(64, 0), Bytes(65, 0),
                                       MakeData(DataKind::kMixed, c.block_size + c.block_size / 4 + 7)};
    for (const Bytes& in : inputs) {
      SCOPED_TRACE("ratio " + std::to_string(c.ratio) + ", " + std::to_string(in.size()) + " bytes");
      const CodecRun enc = Encode(c.ratio, 1, in, kOnePiece);
      ASSERT_EQ(enc.error, "");
      ASSERT_FALSE(enc.out.empty());
      EXPECT_EQ(enc.out[0], c.method_byte);
      const std::vector<BlockInfo> blocks = Blocks(enc.out);
      // The count rounds up: an empty input gives 0 blocks and 65 bytes give 1. The mixed input of
      // 1.25 blocks plus 7 bytes gives 2.
      EXPECT_EQ(blocks.size(), (in.size() + c.block_size - 1) / c.block_size);
      // A block is compressed exactly when it holds more than 64 bytes and shrank; so Bytes(64, 0)
      // stays stored while Bytes(65, 0) is compressed.
      for (const BlockInfo& b : blocks) EXPECT_EQ(b.type == 0xC0, b.decoded > 64 && b.stored < b.decoded);
      if (in.size() > c.block_size) {
        EXPECT_LT(enc.out.size(), in.size() * 3 / 4) << "mixed data compresses";
      }
      const CodecRun dec = Decode(enc.out, kOnePiece);
      ASSERT_EQ(dec.error, "");
      EXPECT_TRUE(dec.out == in);
    }
  }
}

TEST(LzBlockBackends, FastLzLevelFollowsTheRatio) {
  const Bytes in = MakeData(DataKind::kText, 10000);
  for (int ratio : {71, 72, 79, 81, 99}) {
    const CodecRun enc = Encode(ratio, 1, in, kOnePiece);
    ASSERT_EQ(enc.error, "");
    const std::vector<BlockInfo> blocks = Blocks(enc.out);
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_EQ(blocks[0].type, 0xC0u);
    // Reads the level from the FastLZ block itself. Ratios ending in 0 or 1 (71, 81) use level 1,
    // the others (72, 79, 99) level 2.
    const int level = (enc.out[blocks[0].payload] >> 5) + 1;
    EXPECT_EQ(level, ratio % 10 <= 1 ? 1 : 2) << "ratio " << ratio;
  }
}

TEST(LzBlockBackends, BlocksThatDoNotShrinkAreStored) {
  // Random data does not shrink, so every block must be stored at its full size.
  const Bytes in = MakeData(DataKind::kRandom, 150000);
  for (int ratio : {71, 72, 161}) {
    const CodecRun enc = Encode(ratio, 1, in, kOnePiece);
    ASSERT_EQ(enc.error, "");
    for (const BlockInfo& b : Blocks(enc.out)) {
      EXPECT_EQ(b.type, 0x10u) << "ratio " << ratio;
      EXPECT_EQ(b.stored, b.decoded);
    }
    EXPECT_TRUE(Decode(enc.out, kOnePiece).out == in);
  }
}

// Blocks compressed by the reference libraries decode through the method-byte dispatcher.
TEST(LzBlockBackends, DecodesBlocksOfOtherProducers) {
  const struct {
    const char* payload;
    const char* input;
    uint8_t method_byte;
    uint32_t block_size;
  } cases[] = {
      {"mixed64k.fastlz1", "mixed64k.in", 0xE1, 64 * kKiB},       {"mixed64k.fastlz2", "mixed64k.in", 0xE1, 64 * kKiB},
      {"mixed256k.fastlz2", "mixed256k.in", 0xE2, 256 * kKiB},    {"repeat300k.fastlz1", "repeat300k.in", 0xE3, 1024 * kKiB},
      {"mixed64k.lzfse", "mixed64k.in", 0xE5, 64 * kKiB},         {"mixed64k_v1.lzfse", "mixed64k.in", 0xE5, 64 * kKiB},
      {"mixed256k.lzfse", "mixed256k.in", 0xE6, 256 * kKiB},      {"text100.lzfse", "text100.in", 0xE5, 64 * kKiB},
      {"random200k.lzfse", "random200k.in", 0xE7, 1024 * kKiB},
  };
  for (const auto& c : cases) {
    const Bytes expected = Vector(c.input);
    // Each case is decoded both in one piece and with a second, uneven feed.
    for (Feed feed : {kOnePiece, Feed{997, 4093}}) {
      // Each payload is wrapped as a single compressed block that declares the vector's full input
      // size.
      const CodecRun dec = Decode(Wrap(c.method_byte, c.block_size, Vector(c.payload), uint32_t(expected.size())), feed);
      EXPECT_EQ(dec.error, "") << c.payload;
      EXPECT_TRUE(dec.out == expected) << c.payload;
    }
  }
}

TEST(LzBlockBackends, DamagedBlocksFailCleanly) {
  const struct {
    const char* payload;
    uint8_t method_byte;
    uint32_t decoded;
  } cases[] = {
      {"bad_truncated.fastlz1", 0xE1, 65536},        {"bad_level.fastlz1", 0xE1, 65536},
      {"bad_distance.fastlz2", 0xE1, 65536},         {"bad_cut_after_opcode.fastlz1", 0xE1, 65536},
      {"bad_cut_after_opcode.fastlz2", 0xE1, 65536}, {"bad_truncated.lzfse", 0xE5, 65536},
      {"bad_magic.lzfse", 0xE5, 65536},              {"bad_header.lzfse", 0xE5, 65536},
      {"bad_lzvn_truncated.lzfse", 0xE5, 100},       {"mixed64k.lzfse", 0xE1, 65536},  // the wrong backend
  };
  for (const auto& c : cases) {
    // Every case goes through the same one-block wrapper with 64 KiB blocks. The damaged LZVN case
    // declares only 100 decoded bytes.
    const CodecRun dec = Decode(Wrap(c.method_byte, 64 * kKiB, Vector(c.payload), c.decoded), kOnePiece);
    // Failure must show up as the stream's error result, not just as short or wrong output.
    EXPECT_EQ(dec.lastResult, kCodecStreamError) << c.payload;
  }
}

}  // namespace
}  // namespace ksw::test
