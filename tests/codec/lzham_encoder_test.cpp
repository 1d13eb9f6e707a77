// Our LZHAM encoder: its block bit stream against the worked example of the symbol layer, and its
// streams decoded by our decoder at every compress ratio, with any windows, flushes and kinds of data.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "codec/codec_driver.h"
#include "codec/lz_test_data.h"
#include "core/codec/codec_stream.h"
#include "core/codec/lzham.h"
#include "core/codec/lzham_bit_writer.h"
#include "core/codec/lzham_codec.h"

namespace ksw::test {
namespace {

using lzham::BitModel;
using lzham::BlockWriter;
using lzham::HuffmanModel;

// Raw fields, an arithmetic start, adaptive bits on two models and Huffman symbols interleaved in one
// block: the bytes a decoder reads them back from, arithmetic bytes at their fetch points included
// (the last three of them past the coder's own bytes, so zero).
TEST(LzhamBlockWriter, InterleavesArithmeticBytesWhereTheDecoderFetchesThem) {
  BlockWriter w;
  ASSERT_TRUE(w.Reserve(64));
  uint8_t out[64] = {};
  w.Begin(out, sizeof out);
  BitModel a = lzham::kBitModelInit, b = lzham::kBitModelInit;
  HuffmanModel h;
  h.Init(16, lzham::kDefaultUpdateRate, false);
  w.PutBits(1, 2);
  w.ArithStart();
  w.PutBits(0, 2);
  std::istringstream items(
      "A0 B1 A1 A1 A0 A0 H5 R21 A0 A0 A0 H5 B0 B0 A0 A1 A1 H9 A0 A0 A0 A0 R21 A1 B1 B0 A1 A1 A0 B0 B1 A1 "
      "A0 A1 H3 A0 B0 B1 B1 A0 A1 A0 A1 A0 H5 A0 A0 B1 B1 A0");
  for (std::string item; items >> item;) {
    const uint32_t v = uint32_t(std::stoul(item.substr(1)));
    switch (item[0]) {
      case 'A': w.PutBit(a, v); break;
      case 'B': w.PutBit(b, v); break;
      case 'H':
        w.PutCode(h, v);
        h.Count(v);
        break;
      default: w.PutBits(v, 5);
    }
  }
  const size_t n = w.Finish();
  EXPECT_EQ(Bytes(out, out + n),
            (Bytes{0x5C, 0x23, 0x0E, 0x9E, 0x45, 0xAA, 0x90, 0xCE, 0x5D, 0x40, 0x0C, 0x01, 0x40, 0x00}));
  EXPECT_EQ(a, 1219);
  EXPECT_EQ(b, 958);
}

// A block that does not fit its limit reports it instead of writing past it.
TEST(LzhamBlockWriter, OverflowIsReported) {
  BlockWriter w;
  ASSERT_TRUE(w.Reserve(8));
  uint8_t out[9] = {};
  w.Begin(out, 4);
  for (int i = 0; i < 10; ++i) w.PutBits(0xAB, 8);
  EXPECT_TRUE(w.Overflowed());
  EXPECT_EQ(w.Finish(), 0u);
  EXPECT_EQ(out[4], 0);
}

Bytes Decoded(const Bytes& stream, Feed feed = kOnePiece) {
  const CodecRun run = Decode(stream, feed);
  EXPECT_EQ(run.error, "");
  return run.out;
}

// Every ratio range of LZHAM at both ends: a small input with one-byte windows, a larger mixed one
// with large windows.
TEST(LzhamEncoder, RoundTripsAtEveryRatioRange) {
  const Bytes small = MixedBytes(3000, 7);
  const Bytes large = MixedBytes(kSanitized ? 300000 : 1200000, 3);
  for (int ratio : {231, 239, 241, 249, 251, 259, 261, 269}) {
    SCOPED_TRACE(ratio);
    const CodecRun one = Encode(ratio, 1, small, kByteByByte);
    ASSERT_EQ(one.error, "");
    EXPECT_EQ(Decoded(one.out, kByteByByte), small);
    const CodecRun big = Encode(ratio, 1, large, kOnePiece);
    ASSERT_EQ(big.error, "");
    EXPECT_EQ(Decoded(big.out), large);
    EXPECT_LT(big.out.size(), large.size() / 3);
  }
}

}  // namespace
}  // namespace ksw::test
