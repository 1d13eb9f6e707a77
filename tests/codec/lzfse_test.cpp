// LZFSE: the reference vectors, damaged streams, round trips and the format rules that other
// decoders rely on.
#include "core/codec/lzfse.h"

#include <gtest/gtest.h>

#include <random>

#include "codec/lz_test_data.h"
#include "core/base/bytes.h"
#include "core/codec/lzfse_format.h"
#include "core/codec/lzfse_fse.h"

namespace ksw::test {
namespace {

// Result of one decode, with `data` cut down to the bytes the decoder reported producing.
struct LzfseDecoded {
  LzfseResult result;
  Bytes data;
};

// Decodes into a buffer of exactly `capacity` bytes from a buffer of exactly the stream's size, so
// that the sanitizer build catches any access past either.
LzfseDecoded DecodeLzfse(const Bytes& stream, size_t capacity) {
  Bytes out(capacity);
  std::vector<uint8_t> scratch(kLzfseDecodeScratchSize);
  size_t produced = 0;
  const LzfseResult r = LzfseDecode(stream.data(), stream.size(), out.data(), capacity, scratch.data(), &produced);
  // The reported count must stay within the buffer even when decoding fails; the resize then keeps
  // only the written prefix.
  EXPECT_LE(produced, capacity);
  out.resize(produced);
  return {r, out};
}

// The encoder returns the stream's size, so a return of 0 (no stream fit) leaves the result empty,
// which the capacity tests rely on.
Bytes Encode(const Bytes& in, size_t capacity) {
  Bytes out(capacity);
  std::vector<uint8_t> scratch(kLzfseEncodeScratchSize);
  out.resize(LzfseEncode(in.data(), in.size(), out.data(), capacity, scratch.data()));
  return out;
}
// Twelve bytes over the input is room for the whole input as one raw block (8-byte header) plus
// the 4-byte end marker, e.g. 14 bytes for "ab".
Bytes Encode(const Bytes& in) { return Encode(in, in.size() + 12); }

// How many blocks of each kind CheckStream walked over.
struct BlockCounts {
  int raw = 0, lzvn = 0, v2 = 0;
};

// Walks the blocks of one of our streams, checking what other decoders rely on beyond what our
// decoder checks: the zero prefix of every L/M/D payload, the unused header bits, the limits.
BlockCounts CheckStream(const Bytes& s) {
  BlockCounts counts;
  size_t i = 0;
  for (;;) {
    // Taking the address through at(i + 3) range-checks the last of the four magic bytes, so a
    // stream that ends early throws instead of reading past it.
    const uint32_t magic = LoadU32(&s.at(i + 3) - 3);
    // The end marker must close the stream exactly, with nothing after its 4 bytes.
    if (magic == lzfse::kMagicEnd) {
      EXPECT_EQ(i + 4, s.size());
      return counts;
    }
    if (magic == lzfse::kMagicRaw) {
      ++counts.raw;
      // A raw block is the magic, a 4-byte length at i + 4, then that many stored bytes.
      i += 8 + LoadU32(&s.at(i + 7) - 3);
    } else if (magic == lzfse::kMagicLzvn) {
      ++counts.lzvn;
      // An LZVN block has a 12-byte header: magic, decoded size at i + 4 and payload size at i +
      // 8.
      const uint32_t payload = LoadU32(&s.at(i + 11) - 3);
      EXPECT_GE(payload, 8u);
      // The end-of-stream instruction is 8 bytes long, so it starts 8 bytes before the payload's
      // end.
      EXPECT_EQ(s.at(i + 12 + payload - 8), 0x06) << "the payload ends with the end-of-stream instruction";
      i += 12 + payload;
    } else {
      EXPECT_EQ(magic, lzfse::kMagicV2) << "at " << i;
      // With an unknown magic the block's size cannot be known, so the walk stops here.
      if (magic != lzfse::kMagicV2) return counts;
      ++counts.v2;
      lzfse::BlockHeader h;
      size_t header_size = 0;
      EXPECT_TRUE(lzfse::ParseV2Header(s.data() + i, s.size() - i, &h, &header_size));
      // Of the three 64-bit words after the 8 bytes of magic and size, the first two must have a
      // clear top bit and the third clear top two bits.
      for (int w = 0; w < 3; ++w) {
        const uint64_t word = LoadU64(s.data() + i + 8 + 8 * w);
        EXPECT_EQ(word >> (w == 2 ? 62 : 63), 0u) << "unused header bits are zero";
      }
      EXPECT_LE(h.n_literals, lzfse::kMaxLiterals);
      EXPECT_EQ(h.n_literals % 4, 0u);
      EXPECT_LE(h.n_matches, lzfse::kMaxMatches);
      EXPECT_GE(h.n_lmd_payload_bytes, 8u);
      // The L/M/D payload begins after the header and the literal payload.
      const size_t lmd = i + header_size + h.n_literal_payload_bytes;
      for (size_t k = 0; k < 8; ++k) EXPECT_EQ(s.at(lmd + k), 0) << "L/M/D zero prefix";
      i = lmd + h.n_lmd_payload_bytes;
    }
  }
}

// Each vector is decoded into exactly its size and into 1000 bytes more, so success does not
// depend on slack; one byte too few must report kOutputFull, not damage.
TEST(Lzfse, DecodesEveryReferenceVector) {
  std::vector<std::pair<std::string, std::string>> cases = {{"empty.lzfse", "empty.in"},
                                                            {"mixed64k_v1.lzfse", "mixed64k.in"}};
  for (const std::string& name : VectorNames()) cases.push_back({name + ".lzfse", name + ".in"});
  for (const auto& [stream_name, input_name] : cases) {
    SCOPED_TRACE(stream_name);
    const Bytes stream = Vector(stream_name);
    const Bytes expected = Vector(input_name);
    for (size_t capacity : {expected.size(), expected.size() + 1000}) {
      const LzfseDecoded d = DecodeLzfse(stream, capacity);
      EXPECT_EQ(d.result, LzfseResult::kOk);
      EXPECT_TRUE(d.data == expected);
    }
    // Skipped for the empty input, where size - 1 would wrap around.
    if (!expected.empty()) {
      EXPECT_EQ(DecodeLzfse(stream, expected.size() - 1).result, LzfseResult::kOutputFull);
    }
  }
}

// Damage must be reported as such whether the output room is just right or ten times larger.
TEST(Lzfse, RejectsEveryDamagedVector) {
  const std::pair<const char*, size_t> cases[] = {
      {"bad_truncated.lzfse", 65536}, {"bad_magic.lzfse", 65536}, {"bad_header.lzfse", 65536},
      {"bad_lzvn_truncated.lzfse", 100}};
  for (const auto& [name, expected_size] : cases) {
    SCOPED_TRACE(name);
    const Bytes damaged = Vector(name);
    for (size_t capacity : {expected_size, expected_size * 10}) {
      EXPECT_EQ(DecodeLzfse(damaged, capacity).result, LzfseResult::kDamaged);
    }
  }
}

// A cut at 0 gives an empty stream, which also counts as damaged.
TEST(Lzfse, RejectsTruncatedStreams) {
  // Every cut of the short streams, and cuts through every part of a multi-block one.
  for (const char* name : {"text100", "mixed4k", "run5k", "one", "mixed256k"}) {
    const Bytes whole = Vector(std::string(name) + ".lzfse");
    const size_t expected = Vector(std::string(name) + ".in").size();
    // Streams over 5000 bytes are cut at about 29 evenly spaced points, e.g. every 1000 bytes of a
    // 29,000-byte stream; shorter ones at every byte.
    const size_t step = whole.size() > 5000 ? whole.size() / 29 : 1;
    for (size_t cut = 0; cut < whole.size(); cut += step) {
      const LzfseDecoded d = DecodeLzfse(Bytes(whole.begin(), whole.begin() + cut), expected);
      EXPECT_EQ(d.result, LzfseResult::kDamaged) << name << " cut at " << cut;
    }
  }
}

// Small hand-made streams, each breaking one rule.
TEST(Lzfse, RejectsMalformedBlocks) {
  // One LZVN block holding `payload`, followed by the end marker: 12 header bytes, the payload,
  // then 4 bytes.
  const auto lzvn = [](uint32_t n_raw, Bytes payload) {
    Bytes s(12 + payload.size() + 4);
    StoreU32(s.data(), lzfse::kMagicLzvn);
    StoreU32(s.data() + 4, n_raw);
    StoreU32(s.data() + 8, uint32_t(payload.size()));
    std::copy(payload.begin(), payload.end(), s.begin() + 12);
    StoreU32(s.data() + 12 + payload.size(), lzfse::kMagicEnd);
    return s;
  };
  // The 8-byte end-of-stream instruction that every LZVN payload must end with.
  const Bytes eos = {6, 0, 0, 0, 0, 0, 0, 0};
  const auto with_eos = [&](Bytes b) {
    b.insert(b.end(), eos.begin(), eos.end());
    return b;
  };
  const auto plus = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // A valid one first: literals "abc" (SL), then 5 bytes from distance 3 (SD, L 0, M 5).
  const LzfseDecoded ok = DecodeLzfse(lzvn(8, with_eos({0xE3, 'a', 'b', 'c', 0x10, 3})), 8);
  ASSERT_EQ(ok.result, LzfseResult::kOk);
  // Three literals, then a copy of 5 from distance 3 that overlaps its own output: "abc" +
  // "abcab", 8 bytes, matching n_raw.
  EXPECT_EQ(std::string(ok.data.begin(), ok.data.end()), "abcabcab");

  // Each case must fail as damaged; where n_raw is too small the capacity is larger, so running
  // out of room cannot be the cause.
  const struct {
    const char* what;
    Bytes stream;
    size_t capacity;
  } cases[] = {
      {"distance beyond the output", lzvn(8, with_eos({0xE3, 'a', 'b', 'c', 0x10, 4})), 8},
      {"distance 0", lzvn(8, with_eos({0xE3, 'a', 'b', 'c', 0x10, 0})), 8},
      {"repeat match before any distance", lzvn(8, with_eos({0xE3, 'a', 'b', 'c', 0xF5})), 8},
      {"undefined opcode", lzvn(3, with_eos({0xE3, 'a', 'b', 'c', 0x70})), 3},
      {"decodes short of n_raw", lzvn(4, with_eos({0xE3, 'a', 'b', 'c'})), 4},
      {"decodes past n_raw", lzvn(2, with_eos({0xE3, 'a', 'b', 'c'})), 8},
      {"bytes after the end-of-stream instruction", lzvn(3, plus(with_eos({0xE3, 'a', 'b', 'c'}), {0})), 3},
      {"literals past the payload", lzvn(3, {0xE3, 'a', 'b'}), 3},
      {"stray bytes after bvx$", plus(Vector("one.lzfse"), {0}), 1},
      {"raw block longer than the input", Bytes{'b', 'v', 'x', '-', 9, 0, 0, 0, 'a', 'b', 'v', 'x', '$'}, 9},
      {"no end-of-stream block", Bytes{'b', 'v', 'x', '-', 1, 0, 0, 0, 'a'}, 1},
  };
  // Only kDamaged counts, so a case that instead fails as output full also fails the test.
  for (const auto& c : cases) EXPECT_EQ(DecodeLzfse(c.stream, c.capacity).result, LzfseResult::kDamaged) << c.what;
}

// Mutations of a real v2 block that must all be caught.
TEST(Lzfse, RejectsDamagedV2Headers) {
  const Bytes in = Vector("mixed64k.in");
  const Bytes stream = Vector("mixed64k.lzfse");
  // Flips the given bits of one byte of a copy of the stream and decodes it into exactly the
  // input's size.
  const auto mutate = [&](size_t byte, uint8_t bits) {
    Bytes s = stream;
    s.at(byte) ^= bits;
    return DecodeLzfse(s, in.size()).result;
  };
  // These only need not be kOk, since a flipped field may also surface as running out of output
  // room.
  EXPECT_NE(mutate(8, 0x01), LzfseResult::kOk) << "n_literals no longer a multiple of 4";
  EXPECT_NE(mutate(29, 0x02), LzfseResult::kOk) << "l_state beyond its 64 states";
  EXPECT_NE(mutate(24, 0x01), LzfseResult::kOk) << "header_size off by one";
  EXPECT_NE(mutate(32, 0x10), LzfseResult::kOk) << "frequency table no longer sums to N";
  EXPECT_NE(mutate(4, 0x01), LzfseResult::kOk) << "n_raw_bytes differs from the triplets";
  // Tables left out (header_size 32) while the block has literals.
  Bytes s = stream;
  StoreU32(s.data() + 24, 32);
  // With the tables gone this one must be reported as damage, not as any other failure.
  EXPECT_EQ(DecodeLzfse(s, in.size()).result, LzfseResult::kDamaged);
}

// Sizes around the edges (empty, 7/8, 4095/4096, a long zero run) plus 64 KiB, 256 KiB and 1 MiB
// of each data kind, seeded by the size; every stream is checked block by block, then decoded into
// exactly the input's size.
TEST(Lzfse, RoundTripsEveryKindAndBlockSize) {
  std::vector<Bytes> inputs = {Bytes{},
                               Bytes{'A'},
                               MakeData(DataKind::kText, 7),
                               MakeData(DataKind::kText, 8),
                               MakeData(DataKind::kText, 100),
                               MakeData(DataKind::kRandom, 100),
                               MakeData(DataKind::kText, 4095),
                               MakeData(DataKind::kText, 4096),
                               Bytes(100000, 0)};
  for (size_t size : {size_t(64) << 10, size_t(256) << 10, size_t(1) << 20})
    for (DataKind kind : {DataKind::kText, DataKind::kBinary, DataKind::kRepetitive, DataKind::kRandom,
                          DataKind::kMixed})
      inputs.push_back(MakeData(kind, size, uint32_t(size)));
  for (const Bytes& in : inputs) {
    SCOPED_TRACE(std::to_string(in.size()) + " bytes");
    const Bytes c = Encode(in);
    // The default capacity always leaves room for the raw fallback, so an empty result means the
    // encoder failed.
    ASSERT_FALSE(c.empty());
    CheckStream(c);
    const LzfseDecoded d = DecodeLzfse(c, in.size());
    EXPECT_EQ(d.result, LzfseResult::kOk);
    EXPECT_TRUE(d.data == in);
  }
}

// Each count comes from CheckStream, so every stream here is also checked against the format
// rules.
TEST(Lzfse, ChoosesTheBlockKindByTheData) {
  const BlockCounts small = CheckStream(Encode(MakeData(DataKind::kText, 3000)));
  EXPECT_EQ(small.lzvn, 1);
  const BlockCounts tiny = CheckStream(Encode(Bytes{'a', 'b'}));
  EXPECT_EQ(tiny.raw, 1);
  const BlockCounts text = CheckStream(Encode(MakeData(DataKind::kText, 1 << 20)));
  EXPECT_GT(text.v2, 1);  // more than 40,000 literals or 10,000 triplets per block
  EXPECT_EQ(text.raw, 0);
  // Blocks of random data are stored one by one, each with its 8-byte header.
  const Bytes random = MakeData(DataKind::kRandom, 300000);
  const Bytes stored = Encode(random, 2 * random.size());
  const BlockCounts counts = CheckStream(stored);
  EXPECT_EQ(counts.v2, 0);
  // 300,000 bytes in 8 raw blocks: the stream is 300,000 + 8 × 8 header bytes + 4 end bytes =
  // 300,068.
  EXPECT_EQ(counts.raw, 8);
  EXPECT_EQ(stored.size(), random.size() + 8 * 8 + 4);
  // Given no room for those headers, the whole input becomes one raw block.
  EXPECT_EQ(CheckStream(Encode(random)).raw, 1);
}

// The allowance is 2% plus 8 bytes, e.g. at most 10,208 bytes where the reference stream has
// 10,000.
TEST(Lzfse, CompressesAboutAsWellAsTheReference) {
  for (const std::string& name : VectorNames()) {
    const size_t reference = Vector(name + ".lzfse").size();
    EXPECT_LE(Encode(Vector(name + ".in")).size(), reference + reference / 50 + 8) << name;
  }
}

TEST(Lzfse, RespectsTheOutputCapacity) {
  // Data that does not shrink gets no room to spare: the encoder gives up instead of overrunning.
  const Bytes random = MakeData(DataKind::kRandom, 70000);
  // Every capacity below 70,012 (the input, one raw header and the end marker) must give up.
  for (size_t capacity : {size_t(0), size_t(11), size_t(5000), size_t(70000), size_t(70011)}) {
    EXPECT_TRUE(Encode(random, capacity).empty()) << capacity;
  }
  EXPECT_EQ(Encode(random, 70012).size(), 70012u);
  // Compressible data fits in much less.
  const Bytes text = MakeData(DataKind::kText, 70000);
  const size_t size = Encode(text).size();
  EXPECT_EQ(Encode(text, size).size(), size);
  // One byte short of the compressed size, the only outcomes accepted are giving up or the whole
  // input stored as one raw block plus 12 bytes.
  EXPECT_TRUE(Encode(text, size - 1).empty() || Encode(text, size - 1).size() == text.size() + 12);
}

// Rounds alternate 64 symbols over 256 states and 256 symbols over 1024; counts are small with now
// and then one up to 100,000, and a used symbol must never be normalized to 0.
TEST(LzfseFse, NormalizedTablesSumToTheStateCountAndKeepEverySymbol) {
  std::mt19937 rng(7);
  for (int round = 0; round < 500; ++round) {
    const int symbols = round % 2 ? 256 : 64;
    const int states = round % 2 ? 1024 : 256;
    std::vector<uint32_t> counts(size_t(symbols), 0);
    // At least one symbol is counted, and each pick adds at least 1, so no round is all zeros.
    const int used = 1 + int(rng() % uint32_t(symbols));
    for (int i = 0; i < used; ++i) counts[rng() % uint32_t(symbols)] += 1 + (rng() % 4 == 0 ? rng() % 100000 : rng() % 3);
    std::vector<uint16_t> freq(static_cast<size_t>(symbols));
    lzfse::NormalizeCounts(counts.data(), symbols, states, freq.data());
    int sum = 0;
    for (int s = 0; s < symbols; ++s) {
      sum += freq[size_t(s)];
      EXPECT_EQ(counts[size_t(s)] > 0, freq[size_t(s)] > 0) << "symbol " << s;
    }
    EXPECT_EQ(sum, states);
  }
}

}  // namespace
}  // namespace ksw::test
