// CodecStream behaviour beyond the round trip: the method byte, the dispatcher's choices, sync flush,
// ending, and damaged input (run under the sanitizers by ./test).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>
#if !defined(_WIN32)
#include <sys/mman.h>
#endif

#include "codec_driver.h"
#if !defined(_WIN32)
#include "support/address_space_hog.h"
#endif
#include "core/base/bytes.h"
#include "core/codec/lzham_codec.h"

namespace ksw::test {
namespace {

TEST(CodecStreamEncode, MethodByteWaitsForOutputRoom) {
  CodecStream s{};
  ASSERT_EQ(CodecStreamInitByRatio(&s, 9, 1), 0);
  const Bytes in = TextBytes(1000, 1);
  uint8_t out[4096];
  s.next_in = in.data();
  s.avail_in = uint32_t(in.size());
  s.next_out = out;
  s.avail_out = 0;
  EXPECT_EQ(CodecStreamEncode(&s, kCodecFinish), 0);
  EXPECT_EQ(s.avail_in, in.size());
  EXPECT_EQ(s.total_out, 0u);
  EXPECT_EQ(s.markerCount, 0u);
  s.avail_out = 1;  // room for the method byte alone: written, and that counts as progress
  EXPECT_EQ(CodecStreamEncode(&s, kCodecFinish), 0);
  EXPECT_EQ(out[0], 0x01);
  EXPECT_EQ(s.markerCount, 1u);
  EXPECT_EQ(s.total_out, 1u);
  s.next_out = out + 1;
  s.avail_out = sizeof out - 1;
  EXPECT_EQ(CodecStreamEncode(&s, kCodecFinish), 1);
  const size_t n = size_t(s.total_out);
  EXPECT_EQ(CodecStreamEncodeEnd(&s), 0);
  EXPECT_EQ(s.state, nullptr);
  // The raw deflate behind the byte is what zlib's raw inflate reads.
  z_stream z{};
  ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
  Bytes back(2000);
  z.next_in = out + 1;
  z.avail_in = uInt(n - 1);
  z.next_out = back.data();
  z.avail_out = uInt(back.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  back.resize(z.total_out);
  inflateEnd(&z);
  EXPECT_TRUE(back == in);
}

TEST(CodecStreamEncode, StoredEncoderHasNoEndStepAndEndsWithZero) {
  CodecStream s{};
  ASSERT_EQ(CodecStreamInitStoredEncode(&s), 0);
  EXPECT_EQ(s.end, nullptr);
  const Bytes in = RandomBytes(300, 2);
  const CodecRun run = EncodeWith(s, in, kByteByByte);
  EXPECT_EQ(run.error, "");
  EXPECT_TRUE(run.out == in);
  EXPECT_EQ(CodecStreamEncodeEnd(&s), 0);
}

// An LZHAM encoder asked for a dictionary LZHAM does not have (the ratio table names only 2^22 to 2^26)
// fails at its start with its text and leaves the stream as it was.
TEST(CodecStreamEncode, LzhamDictionaryOutsideItsSizesFailsWithItsText) {
  for (int code : {8, 24}) {  // 2^14 and 2^30 bytes, one below and one above the sizes it takes
    SCOPED_TRACE(code);
    CodecStream s{};
    EXPECT_EQ(LzhamEncodeInit(&s, 9, code), -1);
    ASSERT_NE(CodecStreamErrorText(), nullptr);
    EXPECT_STREQ(CodecStreamErrorText(), "LZHAM dictionary size not supported");
    EXPECT_EQ(s.state, nullptr);
    EXPECT_EQ(s.process, nullptr);
  }
  // The smallest dictionary it takes, 2^15 bytes (method byte 0x09), starts and round-trips.
  CodecStream s{};
  ASSERT_EQ(LzhamEncodeInit(&s, 1, 9), 0);
  const Bytes text = TextBytes(70000, 5);
  const CodecRun run = EncodeWith(s, text, kOnePiece);
  EXPECT_EQ(CodecStreamEncodeEnd(&s), 0);
  ASSERT_EQ(run.error, "");
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(run.out[0], 0x09);
  EXPECT_TRUE(Decode(run.out, kOnePiece).out == text);
}

// Reads a zlib-wrapped stream's first byte for a given window: 0x18 has a low nibble of 8.
Bytes ZlibWithWindowBits(const Bytes& in, int windowBits) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(in.size() + 100);
  z.next_in = const_cast<uint8_t*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(CodecStreamDecode, FirstByteChoosesAndConsumesOnlyMethodBytes) {
  const Bytes text = TextBytes(5000, 3);
  // zlib (ratio 9, no method byte): the header stays for inflate to read.
  const Bytes zlib = Encode(9, 0, text, kOnePiece).out;
  CodecStream s{};
  ASSERT_EQ(CodecStreamInitAutoDecode(&s), 0);
  CodecRun run = DecodeWith(s, zlib, kOnePiece);
  EXPECT_EQ(run.error, "");
  EXPECT_EQ(s.methodByte, 0u);
  EXPECT_EQ(s.total_in, zlib.size());
  EXPECT_EQ(CodecStreamDecodeEnd(&s), 0);
  EXPECT_TRUE(run.out == text);
  // Raw deflate behind 0x01: the byte is consumed and counted.
  const Bytes raw = Encode(9, 1, text, kOnePiece).out;
  ASSERT_EQ(CodecStreamInitAutoDecode(&s), 0);
  run = DecodeWith(s, raw, kOnePiece);
  EXPECT_EQ(run.error, "");
  EXPECT_EQ(s.methodByte, 1u);
  EXPECT_EQ(s.total_in, raw.size());
  EXPECT_EQ(CodecStreamDecodeEnd(&s), 0);
  EXPECT_TRUE(run.out == text);
  // 0x18 is a zlib header (window 2^9), not LZHAM.
  const Bytes small = ZlibWithWindowBits(text, 9);
  ASSERT_EQ(small[0], 0x18);
  EXPECT_TRUE(Decode(small, kOnePiece).out == text);
}

TEST(CodecStreamDecode, ExplicitInitsReadTheirFraming) {
  const Bytes text = TextBytes(5000, 4);
  const Bytes zlib = Encode(6, 0, text, kOnePiece).out;
  const Bytes raw = Encode(6, 1, text, kOnePiece).out;
  CodecStream s{};
  ASSERT_EQ(CodecStreamInitZlibInflate(&s), 0);
  EXPECT_TRUE(DecodeWith(s, zlib, kByteByByte).out == text);
  EXPECT_EQ(CodecStreamDecodeEnd(&s), 0);
  ASSERT_EQ(CodecStreamInitRawInflate(&s), 0);
  EXPECT_TRUE(DecodeWith(s, Bytes(raw.begin() + 1, raw.end()), kByteByByte).out == text);
  EXPECT_EQ(CodecStreamDecodeEnd(&s), 0);
}

TEST(CodecStreamDecode, StoredBytesNeverReportTheEnd) {
  const Bytes data = RandomBytes(1000, 5);
  for (bool autoDetect : {true, false}) {
    CodecStream s{};
    ASSERT_EQ(autoDetect ? CodecStreamInitAutoDecode(&s) : CodecStreamInitStoredDecode(&s), 0);
    const Bytes in = autoDetect ? Cat(Bytes{0x00}, data) : data;
    const CodecRun run = DecodeWith(s, in, kByteByByte, false);
    EXPECT_EQ(run.error, "");
    EXPECT_NE(run.lastResult, 1);
    EXPECT_TRUE(run.out == data);
    EXPECT_EQ(CodecStreamDecodeEnd(&s), 0);
  }
}

TEST(CodecStreamDecode, XzEndingAtTheEndOfTheInputReportsTheEndAtOnce) {
  const Bytes text = TextBytes(20000, 6);
  for (int ratio : {36, 136}) {
    const Bytes xz = Encode(ratio, 0, text, kOnePiece).out;
    CodecStream s{};
    ASSERT_EQ(CodecStreamInitAutoDecode(&s), 0);
    Bytes out(30000);
    s.next_in = xz.data();
    s.avail_in = uint32_t(xz.size());
    s.next_out = out.data();
    s.avail_out = uint32_t(out.size());
    EXPECT_EQ(CodecStreamDecode(&s, kCodecSyncFlush), 1);
    EXPECT_EQ(s.avail_in, 0u);
    EXPECT_EQ(s.total_out, text.size());
    EXPECT_EQ(CodecStreamDecodeEnd(&s), 0);
  }
}

TEST(CodecStreamDecode, EndingWithoutDetectionIsMinusOne) {
  CodecStream s{};
  ASSERT_EQ(CodecStreamInitAutoDecode(&s), 0);
  s.avail_in = 0;
  EXPECT_EQ(CodecStreamDecode(&s, kCodecSyncFlush), 0);  // detection waits for a byte
  EXPECT_EQ(s.done, 0u);
  EXPECT_EQ(CodecStreamDecodeEnd(&s), -1);
  EXPECT_EQ(s.state, nullptr);
}

// Damaged input: each case gives its negative result (or, for a stream cut short, never the end) and
// never reads or writes outside the windows.
struct DamagedCase {
  const char* name;
  Bytes data;
  int result;  // expected final result; 0: the stream simply never ends
};

Bytes Flip(Bytes b, size_t at) {
  b[at] ^= 0x55;
  return b;
}
Bytes Cut(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + std::min(n, b.size())); }

TEST(CodecStreamDecode, DamagedInputTable) {
  const Bytes text = TextBytes(40000, 7);
  auto enc = [&text](int ratio) { return Encode(ratio, 1, text, kOnePiece).out; };
  const Bytes zlib = Encode(9, 0, text, kOnePiece).out;
  const Bytes gzip = enc(16), bz = enc(29), xz = enc(36), xzPlain = enc(136), zstd = enc(176), lz4f = enc(313);
  const Bytes lz4b = enc(106), fastlz = enc(76), lzfse = enc(161), lzham = enc(235);
  Bytes lz4bLying = lz4b;
  StoreU32(&lz4bLying[1 + 12], LoadU32(&lz4bLying[1 + 12]) + 1);
  Bytes storedLying = Cat(Bytes{0xF1}, Bytes{'F', 'a', 's', 't', 'L', 'Z', 0, 0x16, 4, 0, 0, 0, 9, 0, 0, 0});
  storedLying.resize(storedLying.size() + 4, 'x');
  const std::vector<DamagedCase> table = {
      {"unknown first byte 0x02", {0x02, 1, 2, 3}, -1},
      {"unknown first byte 0xE4", {0xE4, 1, 2, 3}, -1},
      {"LZHAM 0x17 (2^29) before a header of another codec", {0x17, 1, 2, 3}, -3},
      {"LZHAM header check", Flip(lzham, 2), -3},
      {"LZHAM header of another dictionary", [&] { Bytes b = lzham; b[0] = 0x11; return b; }(), -3},
      {"LZHAM checksum", Flip(lzham, lzham.size() - 1), -3},
      {"LZHAM cut short", Cut(lzham, lzham.size() - 3), 0},
      {"zlib header check", Flip(zlib, 1), -3},
      {"zlib data", Flip(zlib, zlib.size() / 2), -3},
      {"zlib cut short", Cut(zlib, zlib.size() - 5), 0},
      {"raw deflate cut short", Cut(enc(9), 500), 0},
      {"gzip data (CRC)", Flip(gzip, gzip.size() / 2), -3},
      {"gzip cut short", Cut(gzip, gzip.size() - 1), 0},
      {"bzip2 signature", Flip(bz, 2), -3},
      {"bzip2 data (CRC)", Flip(bz, bz.size() / 2), -4},
      {"bzip2 cut short", Cut(bz, bz.size() - 3), 0},
      {"xz behind its method byte", Flip(xz, xz.size() / 2), -1},
      {"xz header", Flip(xzPlain, 3), -1},
      {"xz cut short", Cut(xzPlain, xzPlain.size() - 1), 0},
      {"zstd behind its method byte", Flip(zstd, 2), -1},
      {"zstd cut short", Cut(zstd, zstd.size() / 2), 0},
      {"LZ4 frame header", Flip(lz4f, 5), -1},
      {"LZ4 frame cut short", Cut(lz4f, lz4f.size() - 4), 0},
      {"block stream bad magic", Flip(lz4b, 1), -3},
      {"block stream bad type", Flip(lz4b, 8), -6},
      {"block stream 1 MiB header in a 64 KiB stream", [&] { Bytes b = lz4b; b[8] = 0xCA; return b; }(), -6},
      {"block stream decoded size lies", lz4bLying, -2},
      {"stored block decoding to more than it stores", storedLying, -2},
      {"block stream cut short", Cut(lz4b, lz4b.size() - 16), 0},
      {"FastLZ block stream data", Flip(fastlz, 17), -2},
      {"LZFSE block stream data", Flip(lzfse, 17), -2},
  };
  for (const DamagedCase& c : table) {
    for (Feed feed : {kOnePiece, kByteByByte}) {
      SCOPED_TRACE(std::string(c.name) + (feed.inChunk == 1 ? " byte by byte" : ""));
      CodecStream s{};
      ASSERT_EQ(CodecStreamInitAutoDecode(&s), 0);
      const CodecRun run = DecodeWith(s, c.data, feed);
      if (c.result == 0) {
        EXPECT_EQ(run.error, "the stream ended without its end");
        EXPECT_NE(run.lastResult, 1);
      } else {
        EXPECT_EQ(run.lastResult, c.result);
        // A failed stream keeps failing.
        s.next_in = c.data.data();
        s.avail_in = uint32_t(c.data.size());
        EXPECT_EQ(CodecStreamDecode(&s, kCodecSyncFlush), c.result);
      }
      const int end = CodecStreamDecodeEnd(&s);
      if (std::string(c.name).find("first byte") != std::string::npos) {
        EXPECT_EQ(end, -1);  // no decoder was set up
      }
      EXPECT_EQ(s.state, nullptr);
    }
  }
}

// The Zstandard decoder takes the windows the encoders write (up to 1 GiB: ratios 501-522 and 601-622
// when the size is not known up front) in every build, 2 GiB where the library allows it (not in a
// 32-bit build), and refuses a larger one with the library's text.
TEST(CodecStreamDecode, ZstandardWindowLimits) {
  struct WindowCase {
    int windowLog;
    bool decodes;
  };
  const WindowCase table[] = {{27, true}, {30, true}, {31, sizeof(size_t) == 8}, {32, false}};
  for (const WindowCase& c : table) {
    if (kSanitized && c.windowLog >= 30 && c.decodes) continue;  // a window of 1 GiB or more: native build
    SCOPED_TRACE("window log " + std::to_string(c.windowLog));
    // A frame without its content size, so that the window is all the decoder knows; one last raw
    // block of three bytes.
    const Bytes frame = {0x28, 0xB5, 0x2F, 0xFD, 0x00, uint8_t((c.windowLog - 10) << 3), 1 | 3 << 3, 0, 0, 'a', 'b', 'c'};
    CodecStream s{};
    ASSERT_EQ(CodecStreamInitAutoDecode(&s), 0);
    const CodecRun run = DecodeWith(s, frame, kOnePiece);
    if (c.decodes) {
      EXPECT_EQ(run.error, "");
      EXPECT_TRUE(run.out == (Bytes{'a', 'b', 'c'}));
    } else {
      EXPECT_EQ(run.lastResult, -1);
      EXPECT_STREQ(CodecStreamErrorText(), "Frame requires too much memory for decoding");
    }
    EXPECT_EQ(CodecStreamDecodeEnd(&s), 0);
  }
}

#if !defined(_WIN32)
// Zstandard's 1 GiB window (ratios 501-522 and 601-622, and frames that ask for it) in a process whose
// address space has no room for it: a clear error from the library, never a crash.
TEST(CodecStream, ZstandardLargeWindowWithoutAddressSpace) {
  if (sizeof(void*) > 4) GTEST_SKIP() << "a 32-bit build's address space";
  const Bytes sample = TextBytes(20000, 7);
  // A frame without its content size that asks for a 1 GiB window: one raw block of three bytes.
  const Bytes frame = {0x28, 0xB5, 0x2F, 0xFD, 0x00, uint8_t((30 - 10) << 3), 1 | 3 << 3, 0, 0, 'a', 'b', 'c'};
  {
    AddressSpaceHog hog(256u << 20);
    for (int ratio : {501, 601}) {
      SCOPED_TRACE(ratio);
      // Fed in pieces the size is not known up front: the encoder wants the whole window.
      const CodecRun run = Encode(ratio, 0, sample, Feed{1000, 333});
      EXPECT_NE(run.error, "");
      EXPECT_EQ(run.lastResult, -1);
      EXPECT_STRNE(CodecStreamErrorText(), "");
    }
    CodecStream s{};
    ASSERT_EQ(CodecStreamInitAutoDecode(&s), 0);
    const CodecRun run = DecodeWith(s, frame, kOnePiece);
    EXPECT_EQ(run.lastResult, -1);
    EXPECT_STRNE(CodecStreamErrorText(), "");
    CodecStreamDecodeEnd(&s);
  }
  // With the address space back, the same settings work.
  const CodecRun run = Encode(501, 0, sample, Feed{1000, 333});
  ASSERT_EQ(run.error, "");
  EXPECT_TRUE(Decode(run.out, kOnePiece).out == sample);
}
#endif

// An LZHAM method byte before damage leaves the decoder's own reason, and the stream ends cleanly.
TEST(CodecStreamDecode, LzhamByteLeavesItsText) {
  struct Case {
    Bytes in;
    const char* text;
  };
  const Bytes stream = Encode(245, 0, TextBytes(2000, 9), kOnePiece).out;
  ASSERT_EQ(stream[0], 0x11);
  Bytes otherWindow = stream;
  otherWindow[0] = 0x10;
  const Case cases[] = {{{0x11, 0, 0}, "LZHAM header damaged"},
                        {otherWindow, "LZHAM stream written with another dictionary size"},
                        {Flip(stream, stream.size() - 2), "LZHAM checksum mismatch: the data is damaged"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CodecStream s{};
    ASSERT_EQ(CodecStreamInitAutoDecode(&s), 0);
    EXPECT_EQ(DecodeWith(s, c.in, kOnePiece).lastResult, -3);
    EXPECT_STREQ(CodecStreamErrorText(), c.text);
    EXPECT_EQ(CodecStreamDecodeEnd(&s), 0);
    EXPECT_EQ(s.state, nullptr);
  }
}

// Every byte flipped in turn over a short stream of each codec: no crash and no access outside the
// windows (the sanitizers watch), and what a stream that still decodes to its end must give: the
// original bytes where the codec checks its data (gzip, bzip2, xz: CRC-32; LZHAM: Adler-32), as many bytes as the
// original where the stream records its sizes (block streams, Zstandard); raw deflate and LZ4 frames
// (written without content size and checksum) record neither.
TEST(CodecStreamDecode, EveryFlippedByteIsSurvived) {
  enum Survivor { kOriginal, kOriginalSize, kAnything };
  const struct {
    int ratio;
    Survivor survivor;
  } codecs[] = {{9, kAnything},      {16, kOriginal},      {23, kOriginal},      {33, kOriginal},
                {76, kOriginalSize}, {106, kOriginalSize}, {161, kOriginalSize}, {175, kOriginalSize},
                {245, kOriginal},    {310, kAnything}};
  const Bytes text = TextBytes(3000, 8);
  for (const auto& c : codecs) {
    const Bytes good = Encode(c.ratio, 1, text, kOnePiece).out;
    for (size_t at = 0; at < good.size(); at += 1 + good.size() / 97) {
      SCOPED_TRACE("ratio " + std::to_string(c.ratio) + ", byte " + std::to_string(at) + " flipped");
      const CodecRun run = Decode(Flip(good, at), {SIZE_MAX, 4096});
      if (!run.error.empty()) {
        EXPECT_NE(run.lastResult, 1) << run.error;
      } else if (c.survivor == kOriginal) {
        EXPECT_EQ(run.out, text);
      } else if (c.survivor == kOriginalSize) {
        EXPECT_EQ(run.out.size(), text.size());
      }
    }
  }
}

// Sync flush: everything given so far decodes from what has been written so far. (bzip2 is not among
// them: its flush ends the block but keeps the block's last bits back until the next block.)
class SyncFlush : public ::testing::TestWithParam<int> {};

TEST_P(SyncFlush, MakesEverythingSoFarDecodable) {
  if (kSanitized && (GetParam() >= 500 || GetParam() == 276)) GTEST_SKIP() << "library-heavy settings: native build";
  const Bytes first = TextBytes(90000, 9), second = TextBytes(30000, 10);
  // Output windows of 7 bytes: zlib repeats its flush marker when a flush fills the window exactly
  // (its documentation asks for more than six bytes of room when flushing).
  for (Feed feed : {kOnePiece, Feed{4096, 7}}) {
    CodecStream s{};
    ASSERT_EQ(CodecStreamInitByRatio(&s, GetParam(), 1), 0);
    Bytes out, window(std::min<size_t>(feed.outChunk, 1 << 20));
    auto pass = [&](const Bytes& in, int flush) {
      size_t pos = 0;
      for (int guard = 0; guard < 10000000; ++guard) {
        const size_t give = std::min(feed.inChunk, in.size() - pos);
        s.next_in = in.data() + pos;
        s.avail_in = uint32_t(give);
        s.next_out = window.data();
        s.avail_out = uint32_t(window.size());
        const int f = pos + give == in.size() ? flush : kCodecNoFlush;
        const int r = CodecStreamEncode(&s, f);
        pos += give - s.avail_in;
        out.insert(out.end(), window.begin(), window.end() - s.avail_out);
        // Done when everything is taken and the codec had room left over, reported the end, or
        // found nothing more to do (-5).
        if (pos == in.size() && f == flush && (r == 1 || r == kCodecBufError || s.avail_out > 0)) return r;
        if (r < 0) return r;
      }
      return -100;
    };
    const int flushed = pass(first, kCodecSyncFlush);
    ASSERT_TRUE(flushed == 0 || flushed == 1 || flushed == kCodecBufError) << flushed;
    CodecStream d{};
    ASSERT_EQ(CodecStreamInitAutoDecode(&d), 0);
    const CodecRun part = DecodeWith(d, out, kOnePiece, false);
    EXPECT_EQ(part.error, "");
    CodecStreamDecodeEnd(&d);
    EXPECT_TRUE(part.out == first) << part.out.size() << " of " << first.size();
    ASSERT_EQ(pass(second, kCodecFinish), 1);
    EXPECT_EQ(CodecStreamEncodeEnd(&s), 0);
    EXPECT_TRUE(Decode(out, kOnePiece).out == Cat(first, second));
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, SyncFlush, ::testing::Values(6, 160, 16, 36, 276, 76, 106, 162, 176, 206, 506, 606, 313, 343),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "ratio_" + std::to_string(info.param);
                         });

// Totals are 64 bits and count every call's movement: past 4 GiB they keep counting, also for the
// block stream, whose own counters are 32 bits.
TEST(CodecStreamTotals, CountPastFourGiB) {
  const uint64_t total = (uint64_t(1) << 32) + (3u << 20) + 12345;
  const Bytes zeros(4 << 20, 0);
  CodecStream enc{};
  ASSERT_EQ(CodecStreamInitByRatio(&enc, 101, 0), 0);
  Bytes packed, window(1 << 20);
  uint64_t fed = 0;
  for (;;) {
    const size_t give = size_t(std::min<uint64_t>(zeros.size(), total - fed));
    enc.next_in = zeros.data();
    enc.avail_in = uint32_t(give);
    enc.next_out = window.data();
    enc.avail_out = uint32_t(window.size());
    const int r = CodecStreamEncode(&enc, fed + give == total ? kCodecFinish : kCodecNoFlush);
    ASSERT_GE(r, 0);
    fed += give - enc.avail_in;
    packed.insert(packed.end(), window.begin(), window.end() - enc.avail_out);
    if (r == 1) break;
  }
  EXPECT_EQ(enc.total_in, total);
  EXPECT_EQ(enc.total_out, packed.size());
  EXPECT_EQ(CodecStreamEncodeEnd(&enc), 0);

  CodecStream dec{};
  ASSERT_EQ(CodecStreamInitAutoDecode(&dec), 0);
  dec.next_in = packed.data();
  dec.avail_in = uint32_t(packed.size());
  uint64_t produced = 0;
  int r = 0;
  while (r == 0) {
    dec.next_out = window.data();
    dec.avail_out = uint32_t(window.size());
    r = CodecStreamDecode(&dec, kCodecSyncFlush);
    const size_t n = window.size() - dec.avail_out;
    ASSERT_EQ(std::memcmp(window.data(), zeros.data(), n), 0);
    produced += n;
  }
  EXPECT_EQ(r, 1);
  EXPECT_EQ(produced, total);
  EXPECT_EQ(dec.total_out, total);
  EXPECT_EQ(dec.total_in, packed.size());
  EXPECT_EQ(CodecStreamDecodeEnd(&dec), 0);
}

}  // namespace
}  // namespace ksw::test
