// Round trip over both ends of every range of the compress-ratio table: what each ratio writes in front
// of its data, and that the auto-detecting decoder restores the input, fed in one piece and byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "codec_driver.h"
#include "core/codec/block_backend.h"

namespace ksw::test {
namespace {

enum class Kind { kZlib, kRawDeflate, kGzip, kBzip2, kXz, kBlock, kZstd, kLz4Frame, kLzham };

struct Row {
  int ratio;
  uint32_t wantMethodByte;
  Kind kind;
  int methodByte;  // -1: none
  int setting;     // deflate/gzip level, bzip2 block size, block size code, LZ4 block id, zstd window log,
                   // LZHAM dictionary log2
  bool extreme = false;
};

std::string Name(const Row& r) {
  std::string n = r.ratio < 0 ? "minus" + std::to_string(-r.ratio) : std::to_string(r.ratio);
  return "ratio_" + n + (r.wantMethodByte ? "_mb" : "");
}

std::vector<Row> Rows() {
  std::vector<Row> rows;
  auto ends = [&rows](int lo, int hi, uint32_t mb, Kind kind, int byte, auto setting) {
    rows.push_back({lo, mb, kind, byte, setting(lo)});
    if (hi != lo) rows.push_back({hi, mb, kind, byte, setting(hi)});
  };
  auto none = [](int) { return 0; };
  ends(-1, -1, 0, Kind::kZlib, -1, [](int) { return -1; });
  ends(0, 9, 0, Kind::kZlib, -1, [](int v) { return v; });
  ends(-1, -1, 1, Kind::kRawDeflate, 0x01, [](int) { return -1; });
  ends(0, 9, 1, Kind::kRawDeflate, 0x01, [](int v) { return v; });
  ends(160, 160, 0, Kind::kRawDeflate, 0x01, [](int) { return 0; });
  ends(10, 19, 0, Kind::kGzip, -1, [](int v) { return v - 10; });
  ends(21, 29, 0, Kind::kBzip2, -1, [](int v) { return v - 20; });
  ends(151, 159, 1, Kind::kBzip2, -1, [](int v) { return v - 150; });
  for (int lo : {31, 41, 51}) ends(lo, lo + 8, 0, Kind::kXz, 0xC0, none);
  ends(61, 69, 1, Kind::kXz, 0xC0, none);
  ends(131, 139, 1, Kind::kXz, -1, none);
  ends(141, 149, 0, Kind::kXz, -1, none);
  ends(270, 279, 0, Kind::kXz, -1, none);
  ends(280, 289, 1, Kind::kXz, -1, none);
  const int codes[3] = {6, 8, 10};
  for (int i = 0; i < 3; ++i) {
    auto code = [&codes, i](int) { return codes[i]; };
    ends(71 + 10 * i, 79 + 10 * i, 0, Kind::kBlock, 0xE1 + i, code);
    ends(101 + 10 * i, 109 + 10 * i, 1, Kind::kBlock, 0xF1 + i, code);
    ends(161 + i, 161 + i, 0, Kind::kBlock, 0xE5 + i, code);
  }
  ends(171, 192, 0, Kind::kZstd, 0x05, none);
  ends(201, 222, 1, Kind::kZstd, -1, none);
  const int windows[4] = {22, 23, 24, 26};
  for (int i = 0; i < 4; ++i) {
    auto window = [&windows, i](int) { return windows[i]; };
    ends(231 + 10 * i, 239 + 10 * i, i % 2, Kind::kLzham, windows[i] - 6, window);
  }
  const int ids[3] = {4, 6, 7};
  for (int i = 0; i < 3; ++i) {
    auto id = [&ids, i](int) { return ids[i]; };
    ends(308 + 30 * i, 332 + 30 * i, 0, Kind::kLz4Frame, -1, id);
    ends(408 + 30 * i, 432 + 30 * i, 1, Kind::kLz4Frame, -1, id);
  }
  const int logs[3] = {30, 27, 0};
  const int starts[3] = {501, 531, 571};
  for (int i = 0; i < 3; ++i) {
    auto log = [&logs, i](int) { return logs[i]; };
    ends(starts[i], starts[i] + 21, 0, Kind::kZstd, -1, log);
    ends(starts[i] + 100, starts[i] + 121, 1, Kind::kZstd, -1, log);
  }
  return rows;
}

// Whether the codec behind a row is part of this build.
bool Available(const Row& row) {
  if (row.kind == Kind::kBlock) {
    const int backend = row.methodByte >= 0xF1 ? kBlockBackendLz4 : row.methodByte >= 0xE5 ? kBlockBackendLzfse
                                                                                           : kBlockBackendFastlz;
    return FindBlockBackend(backend) != nullptr;
  }
  return true;
}

// Checks the method byte and the codec's own header at the front of an encoded stream.
void CheckFront(const Row& row, const Bytes& out, bool sizeKnown) {
  ASSERT_GE(out.size(), 2u);
  size_t at = 0;
  if (row.methodByte >= 0) {
    ASSERT_EQ(out[0], row.methodByte);
    at = 1;
  }
  const uint8_t* p = out.data() + at;
  const size_t n = out.size() - at;
  switch (row.kind) {
    case Kind::kZlib: {
      EXPECT_EQ(p[0] & 0x0F, 8);
      EXPECT_EQ((p[0] * 256 + p[1]) % 31, 0);
      const int level = row.setting;
      const int flevel = level == -1 ? 2 : level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
      EXPECT_EQ(p[1] >> 6, flevel);
      break;
    }
    case Kind::kRawDeflate:
      if (row.setting == 0) {
        EXPECT_EQ((p[0] >> 1) & 3, 0) << "level 0 writes stored deflate blocks";
      }
      break;
    case Kind::kGzip:
      ASSERT_GE(n, 10u);
      EXPECT_EQ(p[0], 0x1F);
      EXPECT_EQ(p[1], 0x8B);
      EXPECT_EQ(p[8], row.setting == 9 ? 2 : row.setting < 2 ? 4 : 0);
      break;
    case Kind::kBzip2:
      ASSERT_GE(n, 4u);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 3), "BZh");
      EXPECT_EQ(p[3], '0' + row.setting);
      break;
    case Kind::kXz: {
      ASSERT_GE(n, 12u);
      const uint8_t magic[6] = {0xFD, '7', 'z', 'X', 'Z', 0};
      EXPECT_EQ(std::memcmp(p, magic, 6), 0);
      EXPECT_EQ(p[6], 0);
      EXPECT_EQ(p[7], 0x01) << "CRC-32 integrity check";
      break;
    }
    case Kind::kBlock:
      ASSERT_GE(n, 16u);
      EXPECT_EQ(std::memcmp(p, "FastLZ\0", 7), 0);
      EXPECT_EQ(p[7] & 0x0F, row.setting);
      break;
    case Kind::kZstd:
      ASSERT_GE(n, 6u);
      EXPECT_EQ(p[0], 0x28);
      EXPECT_EQ(p[1], 0xB5);
      EXPECT_EQ(p[2], 0x2F);
      EXPECT_EQ(p[3], 0xFD);
      // Without a known size the frame names its window: the window log set by the ratio.
      if (!sizeKnown && row.setting && !(p[4] & 0x20)) {
        EXPECT_EQ((p[5] >> 3) + 10, row.setting);
      }
      break;
    case Kind::kLz4Frame:
      ASSERT_GE(n, 7u);
      EXPECT_EQ(p[0], 0x04);
      EXPECT_EQ(p[1], 0x22);
      EXPECT_EQ(p[2], 0x4D);
      EXPECT_EQ(p[3], 0x18);
      EXPECT_EQ((p[5] >> 4) & 7, row.setting);
      break;
    case Kind::kLzham:
      // The method byte names the dictionary, and so does the stream's own header (CM 14, CINFO =
      // log2 - 15, a multiple of 31).
      EXPECT_EQ(row.methodByte, row.setting - 6);
      EXPECT_EQ(p[0] & 0x0F, 14);
      EXPECT_EQ(p[0] >> 4, row.setting - 15);
      EXPECT_EQ((p[0] * 256 + p[1]) % 31, 0);
      break;
  }
}

struct Input {
  const char* name;
  Bytes data;
};

const std::vector<Input>& SmallInputs() {
  static const std::vector<Input> inputs = {
      {"empty", {}},
      {"tiny", {'K', 's', 'w'}},
      {"text", TextBytes(100000, 7)},
      {"random", RandomBytes(20000, 8)},
  };
  return inputs;
}

const Bytes& BigInput() {
  static const Bytes big = MixedBytes(3 << 20, 9);
  return big;
}

int ZstdLevel(const Row& row) {
  if (row.kind != Kind::kZstd) return 0;
  for (int base : {170, 200, 500, 530, 570, 600, 630, 670}) {
    if (row.ratio > base && row.ratio <= base + 22) return row.ratio - base;
  }
  return 0;
}

// Rows whose encoders set up hundreds of MiB (xz presets 7..9, Zstandard's ultra levels and large
// windows) or threads. The sanitizers watch this layer's own code rather than the libraries, and make
// each such allocation cost a second: under them these rows run the text input in one piece only, and
// no row runs the 3 MiB cases; the small inputs already take every path of the layer (several blocks,
// staging, 1-byte windows). Natively they skip the random input byte by byte, whose scattered hashes
// touch every page of their tables.
bool Heavy(const Row& row) {
  if (row.kind == Kind::kXz) return row.ratio % 10 >= 7 || row.ratio >= 270;
  if (row.kind == Kind::kZstd) return row.ratio >= 500 || ZstdLevel(row) >= 20;
  return false;
}

// Zstandard's ultra levels (20..22) set up tables of several hundred MiB when the size is not known in
// advance (byte by byte), which costs seconds per stream: they run in one piece, and the lower levels
// of the same rows take the byte-by-byte paths.
bool UltraZstd(const Row& row) { return ZstdLevel(row) >= 20; }

class RatioTable : public ::testing::TestWithParam<Row> {};

void RoundTrip(const Row& row, const Bytes& in, Feed feed, const char* what) {
  SCOPED_TRACE(std::string(what) + (feed.inChunk == 1 ? " byte by byte" : " in one piece"));
  const CodecRun enc = Encode(row.ratio, row.wantMethodByte, in, feed);
  ASSERT_EQ(enc.error, "");
  CheckFront(row, enc.out, feed.inChunk != 1);
  const CodecRun dec = Decode(enc.out, feed);
  ASSERT_EQ(dec.error, "");
  ASSERT_EQ(dec.out.size(), in.size());
  EXPECT_TRUE(dec.out == in);
}

TEST_P(RatioTable, RoundTripsThroughTheAutoDetectingDecoder) {
  const Row& row = GetParam();
  if (!Available(row)) {
    CodecStream s{};
    EXPECT_EQ(CodecStreamInitByRatio(&s, row.ratio, row.wantMethodByte), -1);
    EXPECT_EQ(s.state, nullptr);
    ASSERT_NE(CodecStreamErrorText(), nullptr);
    EXPECT_NE(std::string(CodecStreamErrorText()).find("this build has no"), std::string::npos);
    return;
  }
  for (const Input& input : SmallInputs()) {
    if (kSanitized && Heavy(row) && std::strcmp(input.name, "text") != 0) continue;
    RoundTrip(row, input.data, kOnePiece, input.name);
    if (Heavy(row) && (kSanitized || std::strcmp(input.name, "random") == 0)) continue;
    if (!UltraZstd(row)) RoundTrip(row, input.data, kByteByByte, input.name);
  }
  if (!kSanitized) RoundTrip(row, BigInput(), kOnePiece, "3 MiB mixed");
}

INSTANTIATE_TEST_SUITE_P(Ends, RatioTable, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return Name(info.param); });

// Byte by byte with 1-byte output windows over 3 MiB, for one ratio of each codec family.
class BigByteByByte : public ::testing::TestWithParam<int> {};

TEST_P(BigByteByByte, RoundTrips) {
  static const Bytes smaller = MixedBytes(300000, 10);
  const Bytes& in = kSanitized ? smaller : BigInput();
  const CodecRun enc = Encode(GetParam(), 1, in, kByteByByte);
  ASSERT_EQ(enc.error, "");
  const CodecRun dec = Decode(enc.out, kByteByByte);
  ASSERT_EQ(dec.error, "");
  EXPECT_TRUE(dec.out == in);
}

INSTANTIATE_TEST_SUITE_P(Families, BigByteByByte, ::testing::Values(6, 16, 29, 33, 76, 106, 162, 173, 313, 343, 373, 573),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "ratio_" + std::to_string(info.param);
                         });

TEST(RatioTableGaps, FallToDeflateAndFailOutsideItsLevels) {
  for (int ratio : {20, 30, 40, 150, 170, 193, 200, 223, 230, 290, 307, 500, 693, -2}) {
    CodecStream s{};
    EXPECT_EQ(CodecStreamInitByRatio(&s, ratio, 1), -2) << ratio;
    EXPECT_EQ(s.state, nullptr);
  }
}

}  // namespace
}  // namespace ksw::test
