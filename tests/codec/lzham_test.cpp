// LZHAM through the codec stream: the reference encoder's vectors decode byte for byte with any windows,
// the damaged ones fail cleanly, and our encoder's streams round-trip at every level and dictionary.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "codec/codec_driver.h"
#include "codec/lz_test_data.h"
#include "core/codec/codec_stream.h"

#include <zlib.h>

namespace ksw::test {
namespace {

namespace fs = std::filesystem;

Bytes LzhamVector(const std::string& name) { return Vector("lzham/" + name); }

// A stream of the reference encoder as the engine stores it: the method byte (window bits - 6) first.
Bytes Stored(const Bytes& stream, int windowBits) { return Cat(Bytes{uint8_t(windowBits - 6)}, stream); }

struct VectorFile {
  std::string file, input;
  int windowBits;
};

std::vector<VectorFile> GoodVectors() {
  std::vector<VectorFile> all;
  const std::regex name(R"(([a-z0-9]+)\.L\d+\.w(\d+)(\.sync\d+)?\.lzham)");
  for (const auto& entry : fs::directory_iterator(FormatsDir() / "lzham")) {
    const std::string file = entry.path().filename().string();
    std::smatch m;
    if (file.rfind("bad_", 0) == 0 || !std::regex_match(file, m, name)) continue;
    all.push_back({file, m[1].str() + ".in", std::stoi(m[2].str())});
  }
  std::sort(all.begin(), all.end(), [](const VectorFile& a, const VectorFile& b) { return a.file < b.file; });
  return all;
}

TEST(LzhamVectors, EveryReferenceStreamDecodesWithAnyWindows) {
  const auto vectors = GoodVectors();
  ASSERT_GE(vectors.size(), 40u);
  for (const VectorFile& v : vectors) {
    SCOPED_TRACE(v.file);
    const Bytes stored = Stored(LzhamVector(v.file), v.windowBits);
    const Bytes expected = LzhamVector(v.input);
    std::vector<Feed> feeds = {kOnePiece, {7, 13}, {4096, 65536}};
    if (expected.size() <= (kSanitized ? 4096u : 70000u)) feeds.push_back(kByteByByte);
    for (const Feed& feed : feeds) {
      SCOPED_TRACE("in " + std::to_string(feed.inChunk) + " out " + std::to_string(feed.outChunk));
      const CodecRun run = Decode(stored, feed);
      ASSERT_EQ(run.error, "");
      ASSERT_EQ(run.out, expected);
      EXPECT_EQ(run.lastResult, 1);
    }
  }
}

// Damaged streams fail; a cut one waits for input that never comes and ends without its end. None
// produces more than its data holds (the reference decoder ran on without end on two of them).
TEST(LzhamVectors, DamagedStreamsFail) {
  struct Case {
    const char* file;
    bool cut;  // the codec cannot know the input ended: the caller sees no end
  };
  const Case cases[] = {{"bad_flip_mid.mixed64k.L9.w22.lzham", false},   {"bad_flip3000.mixed64k.L9.w22.lzham", false},
                        {"bad_cut_half.mixed64k.L9.w22.lzham", true},    {"bad_cut_last4.text100.L9.w22.lzham", true},
                        {"bad_cut_header_only.text100.L9.w22.lzham", true}, {"bad_header.text100.L9.w22.lzham", false},
                        {"bad_header_fcheck.text100.L9.w22.lzham", false}, {"bad_adler.text100.L9.w22.lzham", false},
                        {"bad_trailing.text100.L9.w22.lzham", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes stored = Stored(LzhamVector(c.file), 22);
    for (const Feed& feed : {kOnePiece, kByteByByte}) {
      const CodecRun run = Decode(stored, feed);
      EXPECT_NE(run.error, "");
      EXPECT_LE(run.out.size(), 65536u);
      if (c.cut) {
        EXPECT_EQ(run.error, "the stream ended without its end");
      } else {
        EXPECT_EQ(run.lastResult, kCodecDataError) << run.error;
      }
    }
  }
}

// A sync flush makes everything before it decodable: given the stream up to the flush's sync block and
// nothing more, the decoder yields exactly the bytes before the flush.
TEST(LzhamVectors, SyncFlushPointDecodesWithoutLookahead) {
  const Bytes stream = LzhamVector("mixed64k.L9.w22.sync32768.lzham");
  const Bytes input = LzhamVector("mixed64k.in");
  const uint8_t sync[] = {0x30, 0x00, 0x00, 0xFF, 0xFF};
  const auto at = std::search(stream.begin(), stream.end(), std::begin(sync), std::end(sync));
  ASSERT_NE(at, stream.end());
  const Bytes head = Stored(Bytes(stream.begin(), at + 5), 22);
  for (const Feed& feed : {kOnePiece, kByteByByte}) {
    CodecStream s{};
    ASSERT_EQ(CodecStreamInitAutoDecode(&s), 0);
    const CodecRun run = DecodeWith(s, head, feed, false);
    CodecStreamDecodeEnd(&s);
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.out, Bytes(input.begin(), input.begin() + 32768));
  }
}

// A stored block whose end leaves the dictionary exactly one operation's room short of its end, then a
// compressed block: the dictionary grows there and decoding goes on (it once stalled at that point).
// 1381953 bytes is where the first dictionary (1 MiB, 256 KiB of output waiting, two operations' room)
// has one operation's room left.
TEST(LzhamVectors, DecodingGoesOnWhereTheDictionaryMustGrow) {
  const Bytes reference = LzhamVector("text100.L9.w22.lzham");
  const Bytes block(reference.begin() + 2, reference.end() - 5);  // its one compressed block
  const Bytes text = LzhamVector("text100.in");
  for (uint32_t stored : {1381952u, 1381953u, 1381954u}) {
    SCOPED_TRACE(stored);
    const Bytes data = Cat(RandomBytes(stored, stored), text);
    const uint32_t m = stored - 1;
    Bytes stream = {0x7E, 0xC9, uint8_t(0x80 | m >> 18), uint8_t(m >> 10), uint8_t(m >> 2),
                    uint8_t(m << 6 | ((m ^ (m >> 8) ^ (m >> 16)) & 0xFF) >> 2), uint8_t(((m ^ (m >> 8) ^ (m >> 16)) & 3) << 6)};
    stream.insert(stream.end(), data.begin(), data.begin() + stored);
    stream.insert(stream.end(), block.begin(), block.end());
    const uint32_t adler = uint32_t(adler32_z(1, data.data(), data.size()));
    stream.insert(stream.end(), {0xC0, uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler)});
    const CodecRun run = Decode(Stored(stream, 22), {SIZE_MAX, 1 << 20});
    ASSERT_EQ(run.error, "");
    EXPECT_TRUE(run.out == data);
  }
}

// The dictionary size is part of the stream: a method byte naming another one is refused, as is a
// header whose window field disagrees with it.
TEST(LzhamVectors, WrongDictionarySizeIsRefused) {
  const Bytes stream = LzhamVector("mixed64k.L9.w22.lzham");
  for (int windowBits : {15, 21, 23, 29}) {
    const CodecRun run = Decode(Stored(stream, windowBits), kOnePiece);
    EXPECT_EQ(run.lastResult, kCodecDataError) << windowBits;
    EXPECT_STREQ(CodecStreamErrorText(), "LZHAM stream written with another dictionary size");
  }
}

}  // namespace
}  // namespace ksw::test
