// The block stream on its own: framing, the store-when-not-smaller rule, header checks, windows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/base/bytes.h"
#include "core/codec/block_backend.h"
#include "core/codec/block_stream.h"
#include "support/test_support.h"

namespace ksw::test {
namespace {

// Owns a block stream set up for one direction.
struct Stream {
  // Value-initialised, so pointers such as next_in, next_out and message start null before
  // BlockStreamInit runs.
  BlockStream bs{};
  // `mode` is either a compression level or kBlockStreamDecompress. A failing setup step is only
  // recorded through EXPECT_EQ, so the object still exists and the destructor still calls
  // BlockStreamEnd.
  Stream(uint32_t blockSize, int mode, int backend) {
    EXPECT_EQ(BlockStreamInit(&bs, blockSize), 0);
    EXPECT_EQ(BlockStreamSetMode(&bs, mode), 0);
    EXPECT_EQ(BlockStreamSetBackend(&bs, backend), 0);
  }
  ~Stream() { BlockStreamEnd(&bs); }
};

// Compresses in one call with a window of `outChunk` bytes per step, feeding `inChunk` bytes per step.
Bytes Compress(const Bytes& in, int backend, int level = 5, uint32_t blockSize = 1 << 16, size_t inChunk = SIZE_MAX,
               size_t outChunk = 1 << 22) {
  Stream s(blockSize, level, backend);
  Bytes out, window(outChunk);
  size_t pos = 0;
  // The guard bounds the loop, so a stream that never reports 1 fails with "no end" instead of
  // hanging the test.
  for (int guard = 0; guard < 100000000; ++guard) {
    // With inChunk at SIZE_MAX this is the rest of the input. With 777 over 10000 bytes, twelve
    // calls give 777 each and the last gives 676.
    const size_t give = std::min(inChunk, in.size() - pos);
    s.bs.next_in = in.data() + pos;
    s.bs.avail_in = uint32_t(give);
    s.bs.next_out = window.data();
    s.bs.avail_out = uint32_t(window.size());
    // Flush 4 is passed only on the call whose window reaches the last input byte; every earlier
    // call passes 0.
    const int flush = pos + give == in.size() ? 4 : 0;
    const int r = BlockStreamProcess(&s.bs, flush);
    // Advance by what the stream actually took, not by `give`: a full output window can leave
    // input unread for the next call.
    pos += give - s.bs.avail_in;
    // Only the written part of the window is kept: its end minus avail_out.
    out.insert(out.end(), window.begin(), window.end() - s.bs.avail_out);
    // 1 means the stream is complete. 0 and -5 keep the loop going; any other result is a failure
    // and returns an empty stream.
    if (r == 1) return out;
    EXPECT_TRUE(r == 0 || r == -5) << r;
    if (r != 0 && r != -5) return {};
  }
  ADD_FAILURE() << "no end";
  return out;
}

struct StreamDecoded {
  int result;
  Bytes out;
  std::string message;
};

// Decompresses with the given windows; ends at the end marker, an error, or when stuck.
StreamDecoded Decompress(const Bytes& in, int backend, uint32_t blockSize = 1 << 16, size_t inChunk = SIZE_MAX,
                         size_t outChunk = 1 << 22, int flush = 2) {
  // The decompressing direction takes kBlockStreamDecompress where Compress passes a level.
  Stream s(blockSize, kBlockStreamDecompress, backend);
  StreamDecoded d{0, {}, {}};
  Bytes window(outChunk);
  size_t pos = 0;
  for (;;) {
    const size_t give = std::min(inChunk, in.size() - pos);
    s.bs.next_in = in.data() + pos;
    s.bs.avail_in = uint32_t(give);
    s.bs.next_out = window.data();
    s.bs.avail_out = uint32_t(window.size());
    // Flush defaults to 2; the missing-end-marker case passes 4 to get "unexpected EOF".
    d.result = BlockStreamProcess(&s.bs, flush);
    pos += give - s.bs.avail_in;
    d.out.insert(d.out.end(), window.begin(), window.end() - s.bs.avail_out);
    // Copied on every step, so the last message set by the stream survives into the result.
    if (s.bs.message) d.message = s.bs.message;
    // Any nonzero result ends the loop: 1 at the end marker, an error code, or -5 when the stream
    // cannot progress. A truncated stream therefore returns instead of spinning.
    if (d.result != 0) return d;
  }
}

// Lays out a 16-byte block header: the magic in bytes 0 to 6, the type-and-size-code byte at 7,
// and the stored size at 8 and decoded size at 12, both written through StoreU32.
Bytes Header(uint8_t typeAndCode, uint32_t stored, uint32_t decoded) {
  Bytes h(16);
  // Copies 7 bytes so that the terminating zero at index 6 is part of the magic.
  std::memcpy(h.data(), "FastLZ", 7);
  h[7] = typeAndCode;
  StoreU32(&h[8], stored);
  StoreU32(&h[12], decoded);
  return h;
}

// Type byte 0xC6 with both sizes 0. Its low nibble 6 is the code of 64 KiB blocks, the default
// block size here.
const Bytes kEndMarker = Header(0xC6, 0, 0);

TEST(BlockStream, SizesAndCodes) {
  EXPECT_EQ(BlockSizeCode(1 << 10), 0);
  // The codes shown follow log2(size) minus 10: 2^10 gives 0, 2^16 gives 6, 2^24 gives 14.
  EXPECT_EQ(BlockSizeCode(1 << 16), 6);
  EXPECT_EQ(BlockSizeCode(1 << 24), 14);
  // A non-power of two, a size below 2^10 or a size above 2^24 gives -1.
  for (uint32_t bad : {0u, 512u, (1u << 16) + 1, 1u << 25, 3u << 12}) EXPECT_EQ(BlockSizeCode(bad), -1) << bad;
  BlockStream bs{};
  EXPECT_EQ(BlockStreamInit(&bs, 3000), -2);
  EXPECT_STREQ(bs.message, "block size is invalid");
  ASSERT_EQ(BlockStreamInit(&bs, 1 << 10), 0);
  EXPECT_EQ(BlockStreamSetBackend(&bs, 3), -6);
  EXPECT_EQ(BlockStreamSetBackend(&bs, -1), -6);
  EXPECT_EQ(BlockStreamEnd(&bs), 0);
  EXPECT_EQ(BlockStreamEnd(nullptr), -2);

  uint32_t type, size, stored, decoded;
  Bytes h = Header(0x1A, 7, 9);
  // 0x1A splits into type 0x10 (the high nibble) and size code 0xA, which is 10. That gives blocks
  // of 2^(10+10) = 2^20 bytes.
  ReadBlockStreamHeader(h.data(), &type, &size, &stored, &decoded);
  EXPECT_EQ(type, 0x10u);
  EXPECT_EQ(size, 1u << 20);
  EXPECT_EQ(stored, 7u);
  EXPECT_EQ(decoded, 9u);
  h[6] = 1;  // the magic includes the 0 after "FastLZ"
  ReadBlockStreamHeader(h.data(), &type, &size, &stored, &decoded);
  // With a bad magic the reader reports type 0xFFFF and stored size 0.
  EXPECT_EQ(type, 0xFFFFu);
  EXPECT_EQ(stored, 0u);
}

class EveryBackend : public ::testing::TestWithParam<int> {};

TEST_P(EveryBackend, EmptyInputIsTheEndMarkerAlone) {
  EXPECT_EQ(Compress({}, GetParam()), kEndMarker);
  const StreamDecoded d = Decompress(kEndMarker, GetParam());
  EXPECT_EQ(d.result, 1);
  EXPECT_TRUE(d.out.empty());
}

TEST_P(EveryBackend, SmallOrIncompressibleBlocksAreStored) {
  const Bytes random = RandomBytes(100, 1);
  // A stored block is header 0x16, with equal stored and decoded sizes, followed by the raw bytes.
  EXPECT_EQ(Compress(random, GetParam()), Cat(Cat(Header(0x16, 100, 100), random), kEndMarker));
  // 64 bytes are never given to the backend; 65 bytes of zeros shrink.
  const Bytes zeros64(64, 0), zeros65(65, 0);
  EXPECT_EQ(Compress(zeros64, GetParam()), Cat(Cat(Header(0x16, 64, 64), zeros64), kEndMarker));
  const Bytes z = Compress(zeros65, GetParam());
  // Header, compressed data and end marker: at least 16 + 1 + 16 bytes.
  ASSERT_GE(z.size(), 32u);
  // A compressed block shares the type byte 0xC6 with the end marker; only its nonzero sizes tell
  // them apart.
  EXPECT_EQ(z[7], 0xC6);
  EXPECT_LT(LoadU32(&z[8]), 65u);
  EXPECT_GT(LoadU32(&z[8]), 0u);
  EXPECT_EQ(LoadU32(&z[12]), 65u);
  // A larger incompressible block (the LZFSE coder reports that it does not fit: 0) is stored too.
  const Bytes noise = RandomBytes(5000, 2);
  const Bytes n = Compress(noise, GetParam());
  EXPECT_EQ(n, Cat(Cat(Header(0x16, 5000, 5000), noise), kEndMarker));
  EXPECT_EQ(Decompress(n, GetParam()).out, noise);
}

TEST_P(EveryBackend, WindowsOfAnySizeGiveTheSameStream) {
  const Bytes in = Cat(Cat(TextBytes(150000, 3), RandomBytes(70000, 4)), Bytes(70000, 'z'));
  const Bytes whole = Compress(in, GetParam(), 9);
  // Feeding and draining one byte per call must give byte-for-byte the same stream as one call.
  EXPECT_EQ(Compress(in, GetParam(), 9, 1 << 16, 1, 1), whole);
  EXPECT_EQ(Compress(in, GetParam(), 9, 1 << 16, 777, 100000), whole);
  // Header codes: every block carries the stream's size code, also the last, shorter one.
  for (size_t at = 0; at < whole.size();) {
    ASSERT_EQ(whole[at + 7] & 0x0F, 6);
    // Each block is skipped as its 16-byte header plus its stored size; the walk ends on the end
    // marker.
    at += 16 + LoadU32(&whole[at + 8]);
  }
  // Nine input/output window combinations, including one byte at a time in both directions.
  for (size_t inChunk : {size_t(SIZE_MAX), size_t(1), size_t(5000)}) {
    for (size_t outChunk : {size_t(1) << 22, size_t(1), size_t(70000)}) {
      const StreamDecoded d = Decompress(whole, GetParam(), 1 << 16, inChunk, outChunk);
      EXPECT_EQ(d.result, 1);
      EXPECT_TRUE(d.out == in) << inChunk << " " << outChunk;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, EveryBackend, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(BlockBackendName(info.param));
                         });

TEST(BlockStream, LevelNineUsesTheHighCompressionCoder) {
  const Bytes in = TextBytes(60000, 5);
  // At level 9 the output must be smaller than at level 1 for the same text.
  EXPECT_LT(Compress(in, kBlockBackendLz4, 9).size(), Compress(in, kBlockBackendLz4, 1).size());
}

struct Damage {
  const char* name;
  Bytes stream;
  int result;
  const char* message;
};

TEST(BlockStream, DamagedHeadersAndBlocksFailWithTheirResults) {
  const Bytes text = TextBytes(3000, 6);
  const Bytes good = Compress(text, kBlockBackendLz4);
  ASSERT_EQ(good[7], 0xC6);
  // The 16-byte header plus 24 bytes of the first block's data.
  Bytes truncatedData(good.begin(), good.begin() + 40);
  Bytes lyingDecoded = good;
  // The 3000-byte text fits in one 64 KiB block; its decoded size is now claimed as 2999.
  StoreU32(&lyingDecoded[12], 2999);
  Bytes garbage = good;
  // Overwrites the first 32 payload bytes after the first header.
  for (size_t i = 16; i < 48; ++i) garbage[i] = 0xFF;
  // The largest size accepted in a 64 KiB stream: 65536 + 6553 + 32 = 72121; the table uses one
  // more.
  const uint32_t limit = (1 << 16) + (1 << 16) / 10 + 32;
  const std::vector<Damage> table = {
      {"bad magic, sizes 0", Cat(Bytes{'G'}, Bytes(kEndMarker.begin() + 1, kEndMarker.end())), -3,
       "corrupted compressed stream (bad magic)"},
      {"bad type", Cat(Header(0x56, 4, 4), Bytes(4, 1)), -6, "corrupted compressed stream (illegal block type)"},
      {"1 MiB blocks in a 64 KiB stream", Cat(Header(0x1A, 4, 4), Bytes(4, 1)), -6, "block size too large"},
      {"decoded size over the limit", Header(0xC6, 10, limit + 1), -6,
       "corrupted compressed stream (illegal decompressed size)"},
      {"stored size over the limit", Header(0xC6, limit + 1, 10), -6,
       "corrupted compressed stream (illegal stream size)"},
      {"stored block decoding to more than it stores", Cat(Header(0x16, 4, 5), Bytes(4, 1)), -2,
       "unable to decompress block stream"},
      {"compressed block announcing the wrong size", lyingDecoded, -2, "unable to decompress block stream"},
      {"compressed block with damaged data", garbage, -2, "unable to decompress block stream"},
  };
  for (const Damage& d : table) {
    for (size_t chunk : {size_t(SIZE_MAX), size_t(1)}) {
      // The one-byte case also narrows the output window to one byte.
      const StreamDecoded r = Decompress(d.stream, kBlockBackendLz4, 1 << 16, chunk, chunk == 1 ? 1 : 1 << 22);
      EXPECT_EQ(r.result, d.result) << d.name;
      EXPECT_EQ(r.message, d.message) << d.name;
    }
  }
  // Without its end marker the stream reports -5: "unexpected EOF" once the caller finishes.
  const Bytes noEnd(good.begin(), good.end() - 16);
  // Flush 4 turns the missing end marker into "unexpected EOF", while the decoded data is still
  // complete.
  StreamDecoded r = Decompress(noEnd, kBlockBackendLz4, 1 << 16, SIZE_MAX, 1 << 22, 4);
  EXPECT_EQ(r.result, -5);
  EXPECT_EQ(r.message, "unexpected EOF");
  EXPECT_TRUE(r.out == text);
  // With the default flush 2 a cut block just waits, and the stuck decoder returns -5.
  r = Decompress(truncatedData, kBlockBackendLz4);
  EXPECT_EQ(r.result, -5);  // waits for more input
  // A stored block announcing fewer bytes than it stores decodes to nothing.
  r = Decompress(Cat(Cat(Header(0x16, 8, 4), Bytes(8, 1)), kEndMarker), kBlockBackendLz4);
  EXPECT_EQ(r.result, 1);
  EXPECT_TRUE(r.out.empty());
}

TEST(BlockStream, AfterAnErrorTheStreamOnlyRepeatsIt) {
  Stream s(1 << 16, kBlockStreamDecompress, kBlockBackendLz4);
  const Bytes bad = Header(0x56, 4, 4);
  s.bs.next_in = bad.data();
  s.bs.avail_in = uint32_t(bad.size());
  EXPECT_EQ(BlockStreamProcess(&s.bs, 2), -6);
  s.bs.next_in = kEndMarker.data();
  s.bs.avail_in = uint32_t(kEndMarker.size());
  EXPECT_EQ(BlockStreamProcess(&s.bs, 2), -6);
  // Once failed, the stream leaves later input untouched: all 16 bytes stay unread.
  EXPECT_EQ(s.bs.avail_in, 16u);
}

TEST(BlockStream, NullWindowsWithBytesAreRefused) {
  Stream s(1 << 16, 5, kBlockBackendLz4);
  s.bs.next_in = nullptr;
  s.bs.avail_in = 5;
  // A null input pointer with a nonzero count is refused with -2.
  EXPECT_EQ(BlockStreamProcess(&s.bs, 0), -2);
  EXPECT_STREQ(s.bs.message, "invalid input");
  Stream d(1 << 16, kBlockStreamDecompress, kBlockBackendLz4);
  uint8_t in[1] = {'F'};
  d.bs.next_in = in;
  d.bs.avail_in = 1;
  d.bs.next_out = nullptr;
  d.bs.avail_out = 5;
  // The output side gets the same check: null next_out with avail_out 5.
  EXPECT_EQ(BlockStreamProcess(&d.bs, 2), -2);
  EXPECT_STREQ(d.bs.message, "invalid output");
}

}  // namespace
}  // namespace ksw::test
