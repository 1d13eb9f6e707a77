// Our LZHAM encoder: its block bit stream against the worked example of the symbol layer, and its
// streams decoded by our decoder at every compress ratio, with any windows, flushes and kinds of data.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#if defined(__linux__)
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "support/address_space_hog.h"
#endif

#include "codec/codec_driver.h"
#include "codec/lz_test_data.h"
#include "core/codec/codec_stream.h"
#include "core/codec/lzham.h"
#include "core/codec/lzham_bit_writer.h"
#include "core/codec/lzham_codec.h"
#include "core/codec/encoder_memory.h"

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

// An encoder straight at a level and method byte (dictionary 2^(code + 6)), e.g. code 9 for 2^15.
CodecRun EncodeDirect(int level, int code, const Bytes& in, Feed feed = kOnePiece) {
  CodecStream s{};
  if (LzhamEncodeInit(&s, level, code) != 0) return {"init failed", {}, -1};
  CodecRun run = EncodeWith(s, in, feed);
  CodecStreamEncodeEnd(&s);
  return run;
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

// The stream's frame: method byte, header with CINFO and FLEVEL, end block and Adler-32. Empty input
// is exactly the header and the end; one byte goes into a raw block.
TEST(LzhamEncoder, HeaderEndAndTinyInputs) {
  EXPECT_EQ(Encode(239, 1, {}, kOnePiece).out, (Bytes{0x10, 0x7E, 0xC9, 0xC0, 0, 0, 0, 1}));
  EXPECT_EQ(EncodeDirect(1, 9, {}).out, (Bytes{0x09, 0x0E, 0x0C, 0xC0, 0, 0, 0, 1}));
  struct Case {
    int ratio;
    uint8_t cmf;
    int flevel;
  };
  for (const Case c : {Case{231, 0x7E, 0}, Case{233, 0x7E, 1}, Case{235, 0x7E, 2}, Case{247, 0x8E, 2},
                       Case{258, 0x9E, 3}, Case{269, 0xBE, 3}}) {
    SCOPED_TRACE(c.ratio);
    const CodecRun run = Encode(c.ratio, 1, {'x'}, kByteByByte);
    ASSERT_EQ(run.error, "");
    ASSERT_EQ(run.out.size(), 1 + 2 + 5 + 1 + 5u);  // method byte, header, raw block of one byte, end
    EXPECT_EQ(run.out[1], c.cmf);
    EXPECT_EQ(run.out[2] >> 6, c.flevel);
    EXPECT_EQ((run.out[1] * 256 + run.out[2]) % 31, 0);
    EXPECT_EQ(Decoded(run.out), Bytes{'x'});
  }
}

// Encodes with explicit flushes: each piece is given whole, then the flush is repeated until it is
// complete (a sync flush: all input taken and output room left; finish: the stream's end).
class Stepper {
 public:
  explicit Stepper(int ratio, size_t outChunk) : window_(outChunk) { EXPECT_EQ(CodecStreamInitByRatio(&s_, ratio, 1), 0); }
  ~Stepper() { CodecStreamEncodeEnd(&s_); }
  // The bytes this piece and flush produced.
  Bytes Give(const Bytes& piece, int flush) {
    Bytes made;
    s_.next_in = piece.data();
    s_.avail_in = uint32_t(piece.size());
    for (int calls = 0; calls < 10000000; ++calls) {
      s_.next_out = window_.data();
      s_.avail_out = uint32_t(window_.size());
      const int r = CodecStreamEncode(&s_, flush);
      made.insert(made.end(), window_.begin(), window_.end() - s_.avail_out);
      EXPECT_TRUE(r == kCodecOk || r == kCodecStreamEnd || r == kCodecBufError) << r;
      if (flush == kCodecFinish ? r == kCodecStreamEnd : (s_.avail_in == 0 && s_.avail_out > 0)) break;
      if (r < 0 && r != kCodecBufError) break;
    }
    return made;
  }

 private:
  CodecStream s_{};
  Bytes window_;
};

// A sync flush makes everything given so far decodable before the rest is given; repeated with nothing
// new it adds nothing; the stream goes on and decodes whole. With one-byte and large output windows.
TEST(LzhamEncoder, SyncFlushMakesTheDataSoFarDecodable) {
  const Bytes data = MixedBytes(kSanitized ? 150000 : 700000, 11);
  const size_t cuts[] = {1, 4000, data.size() / 2};
  for (size_t outChunk : {size_t(1), size_t(1) << 20}) {
    for (int ratio : {233, 259}) {
      SCOPED_TRACE("ratio " + std::to_string(ratio) + " out " + std::to_string(outChunk));
      if (outChunk == 1 && ratio == 259 && kSanitized) continue;
      Stepper enc(ratio, outChunk);
      Bytes stream;
      size_t given = 0;
      for (size_t cut : cuts) {
        const Bytes piece(data.begin() + long(given), data.begin() + long(cut));
        const Bytes made = enc.Give(piece, kCodecSyncFlush);
        ASSERT_GE(made.size(), 5u);
        EXPECT_EQ(Bytes(made.end() - 5, made.end()), (Bytes{0x30, 0, 0, 0xFF, 0xFF}));
        stream.insert(stream.end(), made.begin(), made.end());
        given = cut;
        EXPECT_EQ(enc.Give({}, kCodecSyncFlush), Bytes{});
        CodecStream d{};
        ASSERT_EQ(CodecStreamInitAutoDecode(&d), 0);
        const CodecRun part = DecodeWith(d, stream, kOnePiece, false);
        CodecStreamDecodeEnd(&d);
        ASSERT_EQ(part.error, "");
        ASSERT_EQ(part.out, Bytes(data.begin(), data.begin() + long(cut)));
      }
      const Bytes rest(data.begin() + long(given), data.end());
      const Bytes made = enc.Give(rest, kCodecFinish);
      stream.insert(stream.end(), made.begin(), made.end());
      EXPECT_EQ(Decoded(stream), data);
    }
  }
}

// Blocks ended early by many sync flushes: the positions near each block's end enter the match finder
// compared over only the bytes given so far, and later matches must still have their true lengths.
TEST(LzhamEncoder, ManyShortBlocksKeepMatchLengthsTrue) {
  Bytes data;
  for (uint32_t seed = 1; data.size() < (kSanitized ? 200000u : 600000u); ++seed) {
    data = Cat(data, MakeData(seed % 2 ? DataKind::kBinary : DataKind::kText, 3000 + seed * 37 % 5000, seed));
  }
  for (int ratio : {233, 239}) {
    SCOPED_TRACE(ratio);
    Stepper enc(ratio, 1 << 20);
    Bytes stream;
    for (size_t at = 0; at < data.size(); at += 777) {
      const Bytes piece(data.begin() + long(at), data.begin() + long(std::min(data.size(), at + 777)));
      stream = Cat(stream, enc.Give(piece, kCodecSyncFlush));
    }
    stream = Cat(stream, enc.Give({}, kCodecFinish));
    EXPECT_EQ(Decoded(stream), data);
  }
}

// Random data comes out as raw blocks, barely larger than itself; compressed blocks after it still
// decode (the models went back to where they were before each raw block), and so does a block that
// mixes both. A 2^15 dictionary makes the blocks 4 KiB.
TEST(LzhamEncoder, IncompressibleBlocksAreStoredAndTheModelsRestored) {
  const Bytes noise = RandomBytes(6000, 5);
  const Bytes text = TextBytes(12000, 6);
  const Bytes data = Cat(Cat(Cat(text, noise), text), Cat(noise, TextBytes(9000, 8)));
  for (int level : {1, 5, 9}) {
    SCOPED_TRACE(level);
    const CodecRun noiseOnly = EncodeDirect(level, 9, noise);
    ASSERT_EQ(noiseOnly.error, "");
    const size_t blocks = (noise.size() + 4095) / 4096;
    EXPECT_EQ(noiseOnly.out.size(), 1 + 2 + noise.size() + 5 * blocks + 5);
    const CodecRun run = EncodeDirect(level, 9, data);
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(Decoded(run.out), data);
    EXPECT_LT(run.out.size(), noise.size() + text.size());
  }
}

// Long runs and long repeats: matches far longer than 257 bytes take the huge length escape, in full
// and rep matches alike.
TEST(LzhamEncoder, LongRunsUseHugeLengths) {
  Bytes data(1 << 20, 'a');
  const Bytes text = TextBytes(5000, 9);
  data.insert(data.end(), text.begin(), text.end());
  data.insert(data.end(), 70000, 'b');
  data.insert(data.end(), text.begin(), text.end());
  for (int ratio : {231, 235, 259}) {
    SCOPED_TRACE(ratio);
    const CodecRun run = Encode(ratio, 1, data, kOnePiece);
    ASSERT_EQ(run.error, "");
    EXPECT_LT(run.out.size(), text.size());
    EXPECT_EQ(Decoded(run.out), data);
  }
}

// More data than the smallest dictionary holds: repeats at the farthest distance it allows (2^15 - 1)
// and just beyond it (2^15, which must not be used), with the window sliding many times.
TEST(LzhamEncoder, SmallestDictionaryReachesItsLastDistance) {
  const Bytes unit = RandomBytes(32767, 12);
  Bytes data;
  for (int i = 0; i < 6; ++i) data.insert(data.end(), unit.begin(), unit.end());
  const Bytes far = RandomBytes(32768, 13);
  for (int i = 0; i < 3; ++i) data.insert(data.end(), far.begin(), far.end());
  for (int level : {1, 5, 9}) {
    SCOPED_TRACE(level);
    const CodecRun run = EncodeDirect(level, 9, data, level == 5 ? Feed{4093, 77} : kOnePiece);
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(Decoded(run.out), data);
    // The 2^15 - 1 repeats cost next to nothing; the 2^15 ones are stored.
    EXPECT_LT(run.out.size(), unit.size() + 3 * far.size() + 3000);
  }
}

// Memory: the table's rows for LZHAM are the encoder's own bounds and grow with the dictionary; the
// largest stays within what a 32-bit program can give. A small input takes little of it.
TEST(LzhamEncoder, MemoryBoundsAndSmallInputsStaySmall) {
  uint64_t previous = 0;
  for (int first : {231, 241, 251, 261}) {
    for (int ratio = first; ratio < first + 9; ++ratio) {
      const uint64_t bound = codec::EncoderMemoryByRatio(ratio);
      EXPECT_EQ(bound, lzham::EncoderMemoryBound(ratio - (first - 1), 22 + (first - 231) / 10 + (first == 261)));
      EXPECT_GE(bound, previous) << ratio;
      previous = bound;
    }
  }
  EXPECT_LE(codec::EncoderMemoryByRatio(269), uint64_t(674) << 20);
  EXPECT_GE(codec::EncoderMemoryByRatio(269), uint64_t(512) << 20);
#if defined(__GLIBC__) && !defined(_WIN32)
  if (!kSanitized) {
    lzham::Encoder* e = lzham::NewEncoder(9, 26);
    ASSERT_NE(e, nullptr);
    const Bytes text = TextBytes(10240, 14);
    Bytes out(20000);
    lzham::Windows w{text.data(), text.size(), out.data(), out.size()};
    EXPECT_EQ(lzham::Encode(e, &w, kCodecFinish), lzham::kStreamEnd);
    const struct mallinfo2 used = mallinfo2();
    EXPECT_LT(used.uordblks + used.hblkhd, size_t(16) << 20);
    lzham::DeleteEncoder(e);
  }
#endif
}

#if defined(__linux__)
// Out of address space: the encoder fails with a memory error and goes on failing, no crash. In a
// child process whose address space is capped.
TEST(LzhamEncoder, OutOfMemoryIsAMemoryError) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
  const Bytes data = MixedBytes(16 << 20, 15);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Room for 64 MiB more than the process has: a 64 MiB dictionary's window and tables outgrow it.
    // A 32-bit program (also one under an emulator, which a limit of the host process misses) has
    // its address space taken instead.
    std::unique_ptr<AddressSpaceHog> hog;
    if (sizeof(void*) == 4) {
      hog = std::make_unique<AddressSpaceHog>(uint64_t(64) << 20);
    } else {
      long pages = 0;
      if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
      }
      struct rlimit cap;
      getrlimit(RLIMIT_AS, &cap);
      cap.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(64) << 20);
      setrlimit(RLIMIT_AS, &cap);
    }
    CodecStream s{};
    int code = 10;
    if (CodecStreamInitByRatio(&s, 261, 1) == 0) {
      Bytes out(1 << 20);
      s.next_in = data.data();
      s.avail_in = uint32_t(data.size());
      int r = 0;
      for (int calls = 0; calls < 10000 && r >= 0; ++calls) {
        s.next_out = out.data();
        s.avail_out = uint32_t(out.size());
        r = CodecStreamEncode(&s, kCodecFinish);
      }
      const int again = CodecStreamEncode(&s, kCodecFinish);
      code = r == kCodecMemError && again == kCodecMemError ? 0 : 20 + (r < 0 ? -r : r);
      CodecStreamEncodeEnd(&s);
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
}  // namespace ksw::test
