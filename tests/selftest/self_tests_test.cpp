// The developer self-tests: patch round trips over a table of file pairs, RamDif composition, the codec
// tests' raw streams, the mapped-file and timing-report utilities, and the faults they once had.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/codec/codec_stream.h"
#include "core/patch/patch_reencoder.h"
#include "core/patch/ramdif.h"
#include "core/platform/platform.h"
#include "selftest/archive_tests.h"
#include "selftest/codec_tests.h"
#include "selftest/mapped_file_tests.h"
#include "selftest/patch_roundtrip.h"
#include "selftest/ramdif_tests.h"
#include "selftest/random_below.h"
#include "selftest/self_test_support.h"
#include "selftest/timing_report.h"
#include "selftest/ztk_regression.h"
#include "support/test_support.h"

using ksw::test::Bytes;
using ksw::test::RandomBytes;
using ksw::test::ScratchDir;
using ksw::test::TextBytes;
using ksw::test::WriteFile;

namespace {

// A path as the self-tests take it: the engine's name in the ANSI code page.
std::string Ansi(const std::filesystem::path& p) { return ksw::selftest::NarrowName(ksw::test::U16(p).c_str()); }

// Runs `body` with standard output captured; gives what it printed.
template <class Body>
std::string Captured(Body body) {
  testing::internal::CaptureStdout();
  body();
  // Flushes C stdio so that text still buffered from printf-style calls in `body` reaches the
  // capture before it is read back and returned.
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// True when `part` occurs anywhere in `text`. Callers build messages to look for with it, and an
// empty `part` would always match.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// XORs every `every`-th byte with the nonzero mask 0x5A, starting at index 7, so each touched byte
// really changes. For example, with 2000 bytes and every 997, indexes 7 and 1004 change, and 2001
// is past the end. Input of 7 bytes or fewer comes back unchanged.
Bytes WithEdits(Bytes b, size_t every) {
  for (size_t i = 7; i < b.size(); i += every) b[i] = uint8_t(b[i] ^ 0x5A);
  return b;
}

// Walks the input in 20000-byte chunks. Each chunk keeps its first 15000 bytes (fewer in a short
// last chunk) and then gets 1 + (k * 97 % 3000) bytes of one fixed random block, where k is the
// chunk index. Chunks 0, 1 and 2 gain 1, 98 and 195 bytes. A 200000-byte input keeps 10 × 15000
// bytes. An empty input gives an empty result.
Bytes WithInsertsAndDeletes(const Bytes& a) {
  Bytes out;
  const Bytes extra = RandomBytes(3000, 77);
  for (size_t i = 0; i < a.size(); i += 20000) {
    const size_t end = std::min(a.size(), i + 20000);
    out.insert(out.end(), a.begin() + long(i), a.begin() + long(std::min(end, i + 15000)));  // 5000 of 20000 deleted
    out.insert(out.end(), extra.begin(), extra.begin() + long(1 + (i / 20000) * 97 % 3000));
  }
  return out;
}

// Cuts the input into `block`-sized pieces, the last possibly shorter, reverses their order, then
// swaps the new first piece with the middle one. The output has the same length. For 200000 bytes
// in 4096-byte blocks there are 49 pieces: 48 full and one of 3392 bytes. After the reverse the
// short piece is first, and the swap moves it to index 24.
Bytes Permuted(const Bytes& a, size_t block) {
  std::vector<Bytes> blocks;
  for (size_t i = 0; i < a.size(); i += block) blocks.emplace_back(a.begin() + long(i), a.begin() + long(std::min(a.size(), i + block)));
  std::reverse(blocks.begin(), blocks.end());
  std::swap(blocks.front(), blocks[blocks.size() / 2]);
  Bytes out;
  for (const Bytes& b : blocks) out.insert(out.end(), b.begin(), b.end());
  return out;
}

// One named old/new case that the round-trip tests patch from `oldBytes` to `newBytes`.
struct Pair {
  const char* name;
  Bytes oldBytes, newBytes;
};

// Builds all ten cases again on each call from fixed seeds. The cases cover identical data, each
// side empty, both empty, a single byte, scattered edits, moved data and unrelated data.
std::vector<Pair> PairTable() {
  const Bytes a = RandomBytes(200000, 1);
  const Bytes text = TextBytes(150000, 2);
  return {
      {"identical", a, a},
      {"empty old", {}, a},
      {"empty new", a, {}},
      {"both empty", {}, {}},
      {"one byte", {}, Bytes{0x42}},
      {"many one-byte edits", a, WithEdits(a, 997)},
      {"text edits", text, WithEdits(text, 301)},
      {"insertions and deletions", a, WithInsertsAndDeletes(a)},
      {"permuted blocks", a, Permuted(a, 4096)},
      {"unrelated random", a, RandomBytes(180000, 9)},
  };
}

// Every pair is run under each of these four values, passed as the last argument of the patch
// self-tests. -1 is among them.
constexpr int32_t kValues[] = {-1, 0, 3, 9};

}  // namespace

// Ten pairs times four values: each of the 40 runs checks both the buffer path and the RamDif
// path, with the printed report kept for the failure message.
TEST(PatchRoundTrip, BuffersAndRamDifOverThePairTable) {
  for (const Pair& p : PairTable()) {
    for (int32_t value : kValues) {
      SCOPED_TRACE(std::string(p.name) + ", value " + std::to_string(value));
      int r = 0;
      std::string out = Captured([&] {
        r = TestPatchBuffers(p.oldBytes.data(), p.oldBytes.size(), p.newBytes.data(), p.newBytes.size(), value);
      });
      EXPECT_EQ(r, 1) << out;
      EXPECT_TRUE(Has(out, "ok, patch is GOOD")) << out;
      // Comparing the two booleans means the identical line must appear exactly when the inputs
      // are equal, so a wrong report in either direction fails.
      EXPECT_EQ(Has(out, "identical = 1\n"), p.oldBytes == p.newBytes) << out;
      out = Captured([&] {
        r = TestPatchRamDif(p.oldBytes.data(), p.oldBytes.size(), p.newBytes.data(), p.newBytes.size(), value);
      });
      EXPECT_EQ(r, 1) << out;
      EXPECT_TRUE(Has(out, "ok, patch is GOOD")) << out;
    }
  }
}

// Patching any file to an empty one must be reported as a 2-byte patch, which rounds to 0 KB.
TEST(PatchRoundTrip, EmptyNewFileGivesTheTwoBytePatch) {
  const Bytes a = RandomBytes(5000, 3);
  const std::string out = Captured([&] { EXPECT_EQ(TestPatchBuffers(a.data(), a.size(), nullptr, 0, -1), 1); });
  EXPECT_TRUE(Has(out, "ok, patch is GOOD, the patch size is 2 (0 KB)")) << out;
}

// The same ten pairs go through the path where the new file is streamed instead of mapped. The
// files are rewritten in one folder before each pair.
TEST(PatchRoundTrip, StreamedNewFileInEveryBufferMode) {
  ScratchDir dir;
  const std::vector<Pair> pairs = PairTable();
  for (const Pair& p : pairs) {
    WriteFile(dir / "old", p.oldBytes);
    WriteFile(dir / "new", p.newBytes);
    // The two flags give four buffer modes per pair, 40 runs in all.
    for (int unbuffered = 0; unbuffered < 2; ++unbuffered) {
      for (int pages = 0; pages < 2; ++pages) {
        SCOPED_TRACE(std::string(p.name) + " unbuffered " + std::to_string(unbuffered) + " pages " +
                     std::to_string(pages));
        int r = 0;
        const std::string out = Captured(
            [&] { r = DoTestPatchFileNoMapNew(Ansi(dir / "old").c_str(), Ansi(dir / "new").c_str(), -1, unbuffered, pages); });
        EXPECT_EQ(r, 1) << out;
        EXPECT_TRUE(Has(out, "ok, patch is GOOD")) << out;
      }
    }
  }
}

// Every entry point must return 0 when one of its files does not exist.
TEST(PatchRoundTrip, MissingFilesFail) {
  ScratchDir dir;
  WriteFile(dir / "new", RandomBytes(1000, 4));
  const std::string missing = Ansi(dir / "missing"), present = Ansi(dir / "new");
  std::string out = Captured([&] { EXPECT_EQ(DoTestPatchFile(missing.c_str(), present.c_str(), -1), 0); });
  // With the old file missing, the run stops before it prints its size line.
  EXPECT_FALSE(Has(out, "size org")) << out;
  out = Captured([&] { EXPECT_EQ(DoTestPatchFileNoMapNew(missing.c_str(), present.c_str(), -1, 1, 1), 0); });
  // The streamed-new path names the unmappable old file and the error code it got.
  EXPECT_TRUE(Has(out, "unable to map " + missing + " in memory (error 2)")) << out;
  out = Captured([&] { EXPECT_EQ(DoTestPatchFileNoMapNew(present.c_str(), missing.c_str(), -1, 1, 1), 0); });
  // A missing new file on this path makes the call fail without printing anything.
  EXPECT_EQ(out, "");
  // The output is captured only to keep it off the console. Only the result is checked.
  out = Captured([&] { EXPECT_EQ(DoTestPatchFileRamDif3(present.c_str(), missing.c_str(), present.c_str(), -1), 0); });
  EXPECT_EQ(DoTestPatchFileRead(missing.c_str(), present.c_str(), -1), 0);
}

TEST(PatchRoundTrip, NegativeReaderResultsAreFailures) {
  // The reader's errors are negative: a damaged or cut patch must fail the apply, never pass as "not
  // above 1".
  const Bytes a = TextBytes(80000, 13), b = WithEdits(a, 211);
  // Room for the patch comes from PatchReserve for the new size, with 32768 passed as the step in
  // both places.
  ksw::selftest::GrowingBuffer patch(true, ksw::selftest::PatchReserve(b.size(), 32768), 32768);
  ksw::selftest::BuiltPatch built;
  Captured([&] { built = ksw::selftest::BuildPatchInMemory(a.data(), a.size(), b.data(), b.size(), -1, patch); });
  ASSERT_EQ(built.ok, 1);
  // The output holds the rebuilt file plus 257 bytes.
  Bytes out(b.size() + 257);
  ksw::selftest::AppliedPatch applied;
  std::string text = Captured([&] {
    applied = ksw::selftest::ApplyPatchInMemory(a.data(), a.size(), patch.data(), built.size, out.data(), out.size());
  });
  EXPECT_EQ(applied.ok, 1) << text;
  // The copy is cut to the built size, not to the buffer's capacity, so the damage lands inside a
  // real patch.
  Bytes damaged(patch.data(), patch.data() + built.size);
  damaged[0] = 0x3A;  // an instruction code no stream uses
  text = Captured([&] {
    applied = ksw::selftest::ApplyPatchInMemory(a.data(), a.size(), damaged.data(), damaged.size(), out.data(), out.size());
  });
  EXPECT_EQ(applied.ok, 0);
  // The failed apply may report either of two error lines. Either one is accepted.
  EXPECT_TRUE(Has(text, "12:err = -101") || Has(text, "12b:err")) << text;
  text = Captured([&] {
    // The intact patch cut to half its size must also fail, not yield a partial file.
    applied = ksw::selftest::ApplyPatchInMemory(a.data(), a.size(), patch.data(), built.size / 2, out.data(), out.size());
  });
  EXPECT_EQ(applied.ok, 0);
  EXPECT_TRUE(Has(text, "12:err = -101") || Has(text, "12b:err")) << text;
}

// The argument list holds two pairs: a to b, then b back to a.
TEST(PatchRoundTrip, FixedPairsRunEveryValue) {
  ScratchDir dir;
  WriteFile(dir / "a", TextBytes(20000, 8));
  WriteFile(dir / "b", WithEdits(TextBytes(20000, 8), 333));
  std::string a = Ansi(dir / "a"), b = Ansi(dir / "b"), missing = Ansi(dir / "missing");
  char* good[] = {a.data(), b.data(), b.data(), a.data()};
  std::string out = Captured([&] { EXPECT_EQ(TestPatchFixedPairs(4, good), 1); });
  size_t count = 0;
  // Each search starts one past the last hit, so each "GOOD" line is counted once. Twenty-two are
  // expected across both pairs and all values.
  for (size_t at = 0; (at = out.find("ok, patch is GOOD", at)) != std::string::npos; ++at) ++count;
  EXPECT_EQ(count, 22u) << out;
  EXPECT_TRUE(Has(out, "res=0\n")) << out;
  // A pair whose second file is missing makes the whole run return 0.
  char* bad[] = {a.data(), missing.data()};
  out = Captured([&] { EXPECT_EQ(TestPatchFixedPairs(2, bad), 0); });
}

TEST(PatchRoundTrip, PatchBufferThatCannotGrowFailsWithAMessage) {
  // Incompressible data needs a patch as large as itself: a buffer held to 64 KiB must say so and stop,
  // never wait for room or report a bad patch as built.
  const Bytes a = RandomBytes(1 << 20, 5), b = RandomBytes(1 << 20, 6);
  // The reserve is 64 KiB with a 32 KiB step, far below the roughly 1 MiB patch that two unrelated
  // 1 MiB random files need.
  ksw::selftest::GrowingBuffer small(true, 64 * 1024, 32 * 1024);
  ksw::selftest::BuiltPatch built;
  const std::string out = Captured(
      [&] { built = ksw::selftest::BuildPatchInMemory(a.data(), a.size(), b.data(), b.size(), -1, small); });
  EXPECT_EQ(built.ok, 0);
  EXPECT_TRUE(Has(out, "cannot grow the patch buffer")) << out;
}

// Three sizes are passed as text: zero, 4294967295 (the largest 32-bit unsigned value) and "*27".
// The exact bytes printed for each are compared.
TEST(PatchRoundTrip, IdenticalPatchBytes) {
  char zero[] = "0", big[] = "4294967295", timed[] = "*27";
  char* args[] = {zero, big, timed};
  const std::string out = Captured([&] { EXPECT_EQ(DoTestIdentical(3, args), 0); });
  // The size is printed right-aligned in eight columns, so the ten-digit size overflows its field.
  EXPECT_EQ(out,
            "identical size        0:   2 bytes : 88 89 \n"
            "identical size 4294967295:  17 bytes : 98 0e 01 09 00 f6 ff ff ff ff ff ff 00 00 00 00 89 \n"
            "identical size       27:  10 bytes : 98 07 01 02 00 fd ff 40 1a 89 \n");
}

// Each case chains two changes, f1 to f2 and f2 to f3, and checks that they compose into one
// working patch under three values.
TEST(RamDifComposition, ThreeVersionsComposeAndWriteAsOnePatch) {
  const Bytes a = RandomBytes(300000, 11);
  const Bytes edits = WithEdits(a, 1499);
  const Bytes moved = WithInsertsAndDeletes(edits);
  // `shorter` is the first 50000 bytes of `moved`, so the third version is a prefix of the second.
  const Bytes shorter(moved.begin(), moved.begin() + 50000);
  const Bytes text = TextBytes(100000, 12);
  struct Triple {
    const char* name;
    Bytes f1, f2, f3;
  };
  const std::vector<Triple> triples = {
      {"all equal", a, a, a},
      {"edits then moves", a, edits, moved},
      {"third shorter than second", a, moved, shorter},
      {"empty ends", {}, text, {}},
      {"unrelated middle", text, a, WithEdits(text, 77)},
  };
  for (const Triple& t : triples) {
    for (int32_t value : {-1, 0, 9}) {
      SCOPED_TRACE(std::string(t.name) + ", value " + std::to_string(value));
      int r = 0;
      const std::string out = Captured([&] {
        r = TestPatchRamDif3(t.f1.data(), t.f1.size(), t.f2.data(), t.f2.size(), t.f3.data(), t.f3.size(), value);
      });
      EXPECT_EQ(r, 1) << out;
      // Two different GOOD lines are required: one ending the line at once and one that goes on to
      // give the composed patch's size.
      EXPECT_TRUE(Has(out, "ok, patch is GOOD\n")) << out;
      EXPECT_TRUE(Has(out, "ok, patch is GOOD, the patch size is")) << out;
      // The identical markers are only checked when all three versions are equal.
      if (t.f1 == t.f2 && t.f2 == t.f3) {
        EXPECT_TRUE(Has(out, "Patch12 : identical = 1,")) << out;
        EXPECT_TRUE(Has(out, "Patch23 : identical = 1,")) << out;
      }
    }
  }
}

TEST(RamDifComposition, DefaultRatioOfThePatchWriterIsNine) {
  // The RamDif patch writer takes the test's value as its compress ratio; -1 means the default, 9.
  const Bytes literal = TextBytes(50000, 21);
  // Builds the same 150000-byte RamDif each time: a 60000-byte copy from offset 1000, then 50000
  // literal bytes, then a 40000-byte copy from offset 0, and 60000 + 50000 + 40000 = 150000. It
  // then writes that RamDif as a patch at `ratio`.
  auto patchOf = [&](int32_t ratio) {
    RamDif* r = CreateRamDif(150000);
    EXPECT_EQ(AppendRamDifCopy(r, 1000, 60000), 0);
    EXPECT_EQ(AppendRamDifLiteral(r, literal.data(), uint32_t(literal.size())), 0);
    EXPECT_EQ(AppendRamDifCopy(r, 0, 40000), 0);
    EXPECT_EQ(ksw::FinaliseRamDif(r), 0);
    MakeDifContext w{};
    EXPECT_EQ(OpenRamDifPatchWriter(&w, 150000, r, ratio, 16), 0);
    Bytes out(300000);
    w.next_out = out.data();
    w.avail_out = uint32_t(out.size());
    // A 300000-byte output is handed over once, and the pump must finish in that single call,
    // returning 1.
    EXPECT_EQ(PumpPatchReencoder(&w), 1);
    out.resize(size_t(w.total_out));
    EXPECT_EQ(CloseRamDifPatchWriter(&w, nullptr), 0);
    FreeRamDif(r);
    return out;
  };
  // -1 and 9 must give byte-identical patches.
  EXPECT_EQ(patchOf(-1), patchOf(9));
  EXPECT_NE(patchOf(-1), patchOf(21));  // and the value does reach the channels
}

namespace {

// DoCompressRaw on `input` into a file; its bytes.
Bytes CompressRaw(const ScratchDir& dir, const Bytes& input, int ratio, int methodByte, int strip) {
  // The old output is removed first, so a failed run cannot leave a previous result to be read
  // back.
  WriteFile(dir / "in", input);
  std::filesystem::remove(dir / "out");
  EXPECT_EQ(DoCompressRaw(Ansi(dir / "in").c_str(), Ansi(dir / "out").c_str(), ratio, methodByte, strip), 1)
      << "ratio " << ratio;
  return ksw::test::ReadFile(dir / "out");
}

// Decodes a raw deflate stream in one finishing call into a 1 MiB buffer, then trims the buffer to
// the bytes produced. It is used on data far smaller than that buffer.
Bytes RawInflate(const Bytes& data) {
  CodecStream s{};
  EXPECT_EQ(CodecStreamInitRawInflate(&s), 0);
  Bytes out(1 << 20);
  s.next_in = data.data();
  s.avail_in = uint32_t(data.size());
  s.next_out = out.data();
  s.avail_out = uint32_t(out.size());
  EXPECT_EQ(CodecStreamDecode(&s, kCodecFinish), 1);
  out.resize(size_t(s.total_out));
  CodecStreamDecodeEnd(&s);
  return out;
}

}  // namespace

TEST(CodecSelfTests, StripLeavesOutOnlyAMethodByteThatWasWritten) {
  ScratchDir dir;
  const Bytes input = TextBytes(70000, 31);
  struct Row {
    int ratio;
    int methodByte;
    Bytes start;  // the first bytes after stripping: the codec's own header
  };
  const Row rows[] = {
      {10, 1, {0x1F, 0x8B}},              // gzip
      {21, 1, {'B', 'Z', 'h'}},           // bzip2
      {151, 0, {'B', 'Z', 'h'}},          // bzip2
      {31, 1, {0xFD, '7', 'z', 'X', 'Z'}},  // xz behind the method byte 0xC0
      {131, 0, {0xFD, '7', 'z', 'X', 'Z'}},
      {201, 0, {0x28, 0xB5, 0x2F, 0xFD}},  // zstd
      {171, 1, {0x28, 0xB5, 0x2F, 0xFD}},  // zstd behind the method byte 0x05
      {308, 0, {0x04, 0x22, 0x4D, 0x18}},  // LZ4 frame
      {235, 1, {0x7E}},  // LZHAM behind the method byte 0x10: its header, CM 14 and 2^(7 + 15) bytes
      {261, 1, {0xBE}},  // LZHAM behind 0x14: 2^(11 + 15) bytes
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("ratio " + std::to_string(row.ratio));
    // Strip is 1 here, so each result must open with the codec's own header.
    const Bytes stripped = CompressRaw(dir, input, row.ratio, row.methodByte, 1);
    ASSERT_GE(stripped.size(), row.start.size());
    EXPECT_TRUE(std::equal(row.start.begin(), row.start.end(), stripped.begin()));
  }
  // Deflate behind the method byte 0x01: stripped, a plain raw deflate stream.
  const Bytes whole = CompressRaw(dir, input, 9, 1, 0);
  ASSERT_FALSE(whole.empty());
  // Without stripping, the first byte is the method byte 0x01.
  EXPECT_EQ(whole[0], 0x01);
  const Bytes raw = CompressRaw(dir, input, 9, 1, 1);
  // Stripping removes exactly that one byte and nothing else.
  EXPECT_EQ(Bytes(whole.begin() + 1, whole.end()), raw);
  // The stripped stream decodes with a plain raw inflater back to the input.
  EXPECT_EQ(RawInflate(raw), input);
}

TEST(CodecSelfTests, CompressedFilesComeBackAndDamageFails) {
  ScratchDir dir;
  const Bytes input = TextBytes(90000, 41);
  // Each ratio must come back through DoUncompressRaw. Only ratio 9 is written with its method
  // byte.
  for (int ratio : {0, 9, 10, 25, 35, 65, 75, 133, 160, 162, 180, 210, 245, 320, 450, 510, 690}) {
    SCOPED_TRACE("ratio " + std::to_string(ratio));
    const Bytes packed = CompressRaw(dir, input, ratio, ratio == 9 ? 1 : 0, 0);
    WriteFile(dir / "packed", packed);
    EXPECT_EQ(DoUncompressRaw(Ansi(dir / "packed").c_str(), Ansi(dir / "back").c_str()), 1);
    EXPECT_EQ(ksw::test::ReadFile(dir / "back"), input);
    // Cut short: the stream never reaches its end.
    WriteFile(dir / "cut", Bytes(packed.begin(), packed.begin() + long(packed.size() / 2)));
    // Stderr is captured so the error text of the cut stream can be checked. Either of two message
    // forms is accepted.
    testing::internal::CaptureStderr();
    EXPECT_EQ(DoUncompressRaw(Ansi(dir / "cut").c_str(), Ansi(dir / "back").c_str()), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Has(err, "Error:\n") || Has(err, "ERROR\n")) << err;
  }
  // Eight bytes with an unused first byte must be refused.
  WriteFile(dir / "junk", Bytes{0x3C, 1, 2, 3, 4, 5, 6, 7});
  testing::internal::CaptureStderr();
  EXPECT_EQ(DoUncompressRaw(Ansi(dir / "junk").c_str(), Ansi(dir / "back").c_str()), 0);
  // The junk input's error text is only captured, not checked.
  testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  EXPECT_EQ(DoUncompressRaw(Ansi(dir / "missing").c_str(), Ansi(dir / "back").c_str()), 0);
  // A missing input must fail and say it cannot open the file.
  EXPECT_TRUE(Has(testing::internal::GetCapturedStderr(), "cannot open "));
}

TEST(CodecSelfTests, CompressThenUncompressInMemory) {
  ScratchDir dir;
  WriteFile(dir / "empty", Bytes{});
  // `mixed` is 60000 text bytes, then 40000 random bytes, then 30000 zeros: 130000 bytes in all.
  Bytes mixed = TextBytes(60000, 51);
  const Bytes noise = RandomBytes(40000, 52);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  mixed.insert(mixed.end(), 30000, 0);
  WriteFile(dir / "mixed", mixed);
  // Fourteen ratios. Both the empty file and the mixed file must round-trip at every one of them.
  const int ratios[] = {0, 9, 10, 21, 31, 71, 129, 161, 171, 201, 231, 269, 308, 501};
  for (const char* name : {"empty", "mixed"}) {
    int r = 0;
    const std::string out = Captured(
        [&] { r = DoTestCompressThenUncompressMemory(Ansi(dir / name).c_str(), int(std::size(ratios)), ratios); });
    EXPECT_EQ(r, 1) << out;
    EXPECT_FALSE(Has(out, "Error compress ratio")) << out;
  }
  // A ratio no codec takes fails and names itself.
  const int bad = 230;  // the gap below LZHAM's ratios
  const std::string out =
      Captured([&] { EXPECT_EQ(DoTestCompressThenUncompressMemory(Ansi(dir / "mixed").c_str(), 1, &bad), 0); });
  EXPECT_TRUE(Has(out, "Error compress ratio 230 !!")) << out;
}

TEST(ArchiveSelfTests, DumpOfTheFirstAndLastBytes) {
  ScratchDir dir;
  Bytes data(100);
  // Byte i holds the value i, so the dump lines can be predicted.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
  WriteFile(dir / "a.ksw", data);
  const std::string name = Ansi(dir / "a.ksw");
  std::string out = Captured([&] { EXPECT_EQ(DumpArchiveEnds(name.c_str()), 1); });
  EXPECT_TRUE(Has(out, "file size=100 -  64 '" + name + "', size of ptr,org str=(8,16)\n")) << out;
  // The first line shows bytes 0 to 15.
  EXPECT_TRUE(Has(out, "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \n")) << out;
  // The tail line shows 0x53 to 0x63, the values 83 to 99, which are the last seventeen bytes.
  EXPECT_TRUE(Has(out, "\n53 54 55 56 57 58 59 5a 5b 5c 5d 5e 5f 60 61 62 63 \n")) << out;
  out = Captured([&] { EXPECT_EQ(DumpArchiveEnds(Ansi(dir / "missing").c_str()), 0); });
  // A missing archive prints only "bad".
  EXPECT_EQ(out, "bad\n");
}

// The container regression run succeeds in a fresh folder; a fault put in after the run (a damaged
// archive or fixture file) makes the step that meets it fail and say why.
TEST(ZtkRegression, EveryStepFailsOnTheFaultItMeets) {
  namespace fs = std::filesystem;
  // Flips one byte of `file` at `offset`, or inside the first copy of `text` when one is given.
  auto flip = [](const fs::path& file, const std::string& text, size_t offset) {
    Bytes b = ksw::test::ReadFile(file);
    // With a search text, the flipped byte sits in the middle of its first copy. "a line added in
    // version 2" has 25 characters, so the flip lands 12 bytes in.
    if (!text.empty()) {
      const auto at = std::search(b.begin(), b.end(), text.begin(), text.end());
      // A failing ASSERT here returns only from this lambda, and the damage is skipped.
      ASSERT_NE(at, b.end()) << text;
      offset = size_t(at - b.begin()) + text.size() / 2;
    }
    // XOR 0x20 flips one bit, which for an ASCII letter changes its case.
    b[offset] ^= 0x20;
    WriteFile(file, b);
  };
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
    int (*step)(const char* work);
    std::vector<std::string> lines;  // printed by the failing step
  };
  // Reading the types archive's blocks is wrapped to match the `step` signature.
  auto readBlocks = [](const char* work) {
    return ReadZtkArchiveBlocks(ZtkWorkPath(work, kZtkTypesArchive).c_str());
  };
  const Case cases[] = {
      {"a stored file's encoded byte",
       [&](const fs::path& w) { flip(w / kZtkTypesArchive, "a line added in version 2", 0); }, readBlocks,
       {"TC:**error", "ZtkRReadGetPostFile(ZtkFileIn, ...)"}},
      {"a stored file's encoded byte, extracted",
       [&](const fs::path& w) { flip(w / kZtkTypesArchive, "a line added in version 2", 0); }, ExtractZtkVersion,
       {"TC:**error", "DoMultiExtracting(ZtkFileIn, ..., 3, ...)"}},
      {"a cut archive", [](const fs::path& w) { fs::resize_file(w / kZtkTypesArchive, 20000); }, readBlocks,
       {"TC:**error", "ZtkFileOpen(&ZtkFileParamIn, &ZtkFileIn, NULL)"}},
      {"a changed file of the checked version",
       [&](const fs::path& w) { flip(w / "fixtures" / "v4" / "table.bin", "", 100); }, CheckZtkVersion,
       {"notes.txt : TRUE", "table.bin : FALSE", "version 4 differs from the files of"}},
      {"a changed file the extraction is compared with",
       [&](const fs::path& w) { flip(w / "fixtures" / "v3" / "notes-long.txt", "", 10500); }, ExtractZtkVersion,
       {"notes.txt : TRUE", "notes-long.txt : FALSE"}},
  };
  // Each case gets a fresh folder and a full successful run before its damage is applied. One
  // case's damage therefore never reaches the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string work = Ansi(dir / "work");
    std::string out = Captured([&] { EXPECT_EQ(RunZtkRegressionTest(work.c_str()), 1); });
    EXPECT_TRUE(Has(out, "work done\nend\n")) << out;
    EXPECT_FALSE(Has(out, "TC:**error")) << out;
    c.damage(dir / "work");
    // Only the step named by the case is run again, and it must return 0.
    out = Captured([&] { EXPECT_EQ(c.step(work.c_str()), 0); });
    size_t from = 0;
    // Each expected line is searched from the previous hit, so the lines must appear in the listed
    // order.
    for (const std::string& line : c.lines) {
      from = out.find(line, from);
      ASSERT_NE(from, std::string::npos) << line << "\n" << out;
    }
  }
}

TEST(RandomNumbers, FifteenBitSequenceAndBounds) {
  // Seeding with 1 must give this exact sequence.
  ksw::selftest::SeedRandom(1);
  const uint32_t expected[] = {41, 18467, 6334, 26500, 19169};
  for (uint32_t e : expected) EXPECT_EQ(ksw::selftest::NextRandom(), e);
  // 0 and 1 have nothing to draw from; neither may loop.
  EXPECT_EQ(RandomBelow(0), 0u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(RandomBelow(1), 0u);
  // Bounds up to UINT64_MAX check that every draw stays strictly below n.
  for (uint64_t n : {uint64_t(2), uint64_t(10), uint64_t(131072), uint64_t(1) << 40, UINT64_MAX}) {
    for (int i = 0; i < 2000; ++i) ASSERT_LT(RandomBelow(n), n);
  }
  // Both halves of a small range come up.
  int low = 0;
  // Over 1000 draws below 10, between 400 and 600 must fall below 5.
  for (int i = 0; i < 1000; ++i) low += RandomBelow(10) < 5;
  EXPECT_GT(low, 400);
  EXPECT_LT(low, 600);
}

TEST(MappedFileTests, RandomRangesReadAndWritten) {
  ScratchDir dir;
  WriteFile(dir / "empty", Bytes{});
  WriteFile(dir / "one", Bytes{7});
  WriteFile(dir / "data", RandomBytes(400000, 61));
  std::string out = Captured([&] {
    // The empty file and the one-byte file are both refused by the read and the write tests.
    EXPECT_EQ(TestRandomReadMapped(Ansi(dir / "empty").c_str()), 0);
    EXPECT_EQ(TestRandomReadMapped(Ansi(dir / "one").c_str()), 0);
    EXPECT_EQ(TestRandomWriteMapped(Ansi(dir / "one").c_str(), Ansi(dir / "work1").c_str()), 0);
  });
  uint32_t first = 0, second = 0;
  out = Captured([&] {
    // The same seed before both reads must give the same checksum, so the ranges read follow the
    // seeded generator.
    ksw::selftest::SeedRandom(5);
    EXPECT_EQ(TestRandomReadMapped(Ansi(dir / "data").c_str(), &first), 1);
    ksw::selftest::SeedRandom(5);
    EXPECT_EQ(TestRandomReadMapped(Ansi(dir / "data").c_str(), &second), 1);
  });
  EXPECT_EQ(first, second);
  // A nonzero checksum shows data was actually read.
  EXPECT_NE(first, 0u);
  EXPECT_TRUE(Has(out, "size 400000 adler32_work=")) << out;
  out = Captured([&] { EXPECT_EQ(TestRandomWriteMapped(Ansi(dir / "data").c_str(), Ansi(dir / "work").c_str()), 1); });
  // The write test reports 400000 against 360000, and its work file is left 360000 bytes long.
  EXPECT_TRUE(Has(out, "size 400000=360000, adler32_work=")) << out;
  EXPECT_EQ(std::filesystem::file_size(dir / "work"), 360000u);
  EXPECT_EQ(ksw::test::ReadFile(dir / "data").size(), 400000u);  // the original is never touched
}

TEST(TimingReport, LinesAndIntervals) {
  // In every expected line the seventh field is the second minus the first, or the fourth minus
  // the first when the second is 0. For example, 9 - 5 = 4 and 12 - 5 = 7. With no timer started,
  // the last field is 4294967295.
  EXPECT_EQ(WriteReportLine("none", 5, 9, 1, 2, 3), "none,5,9,1,2,3,4,4294967295\n");
  EXPECT_EQ(WriteReportLine("d", 5, 0, 1, 12, 3), "d,5,0,1,12,3,7,4294967295\n");
  StartReportTimer();
  const std::string timed = WriteReportLine("t", 0, 0, 0, 0, 0);
  // Once the timer has started, the line differs from the all-zero one.
  EXPECT_NE(timed, "t,0,0,0,0,0,0,4294967295\n");
  EXPECT_EQ(WriteReportLine("t", 0, 0, 0, 0, 0), "t,0,0,0,0,0,0,4294967295\n");  // the interval was cleared
  const std::string name = ReportFileName();
  EXPECT_EQ(name.rfind("ReportFile_", 0), 0u) << name;
  // The name must match the length of a fixed-format sample, 35 characters.
  EXPECT_EQ(name.size(), std::string("ReportFile_15_06_21___10h30m00s.txt").size()) << name;
}

TEST(TimingReport, WritesIntoOneDatedFile) {
  // The report file lands in the current folder, which the test moves into the scratch folder.
  if (ksw::test::Win32Build()) GTEST_SKIP() << "the Windows current folder is not the test's";
  ScratchDir dir;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  ASSERT_EQ(OpenReportFile(), 1);
  const std::string name = ReportFileName();
  EXPECT_EQ(OpenReportFile(), 1);  // a second open keeps the report
  EXPECT_EQ(ReportFileName(), name);
  WriteReportLine("a", 1, 2, 3, 4, 5);
  WriteReportLine("b", 1, 0, 3, 4, 5);
  // The file is closed before the folder is restored and the file is read back.
  CloseReportFile();
  std::filesystem::current_path(before);
  const Bytes data = ksw::test::ReadFile(dir / name);
  // Both lines land in the one file, in the order written.
  EXPECT_EQ(std::string(data.begin(), data.end()), "a,1,2,3,4,5,1,4294967295\nb,1,0,3,4,5,3,4294967295\n");
}

TEST(PlatformServices, ReservedMemoryCommittedOnDemand) {
  const size_t reserve = size_t(1) << 30;
  // One GiB is reserved. Only the pages committed below may be touched.
  void* base = ksw::plat::MemoryReserve(reserve);
  ASSERT_NE(base, nullptr);
  auto* bytes = static_cast<uint8_t*>(base);
  // 100 bytes are asked for. The check at offset 4095 shows the whole 4096-byte page is committed
  // and zeroed.
  ASSERT_TRUE(ksw::plat::MemoryCommit(bytes + 65536, 100));  // widened to its page
  EXPECT_EQ(bytes[65536], 0);
  EXPECT_EQ(bytes[65536 + 4095], 0);
  bytes[65536 + 99] = 0xAB;
  // The last page of the reservation can be committed and written on its own.
  ASSERT_TRUE(ksw::plat::MemoryCommit(bytes + reserve - 4096, 4096));
  bytes[reserve - 1] = 1;
  EXPECT_FALSE(ksw::plat::MemoryCommit(nullptr, 10));
  ksw::plat::MemoryRelease(base, reserve);
  // A zero-byte reservation gives null.
  EXPECT_EQ(ksw::plat::MemoryReserve(0), nullptr);
}

// The tick count may step by a timer period (about 16 ms on Windows, and under Wine) at each end of the
// interval: 100 ms of wall time show as at least 100 - 2 * 16 ms.
TEST(PlatformServices, TickCountAdvancesInMilliseconds) {
  const uint32_t start = ksw::plat::TickCount();
  const uint64_t wallStart = ksw::plat::CurrentFileTime();
  // The file-time clock counts in 100 ns units, so 100 × 10000 units is 100 ms. The loop
  // busy-waits until that much wall time has passed.
  while (ksw::plat::CurrentFileTime() - wallStart < 100 * 10000) {
  }
  const uint32_t elapsed = ksw::plat::TickCount() - start;
  // The limit is 100 - 32 = 68 ms, allowing one timer step at each end.
  EXPECT_GE(elapsed, 100u - 2 * 16);
  // The upper bound catches a tick count that jumps or runs in the wrong unit.
  EXPECT_LT(elapsed, 5000u);
}

TEST(PlatformServices, UnbufferedReadsGiveTheFile) {
  ScratchDir dir;
  const Bytes data = RandomBytes(300000, 71);
  WriteFile(dir / "f", data);
  ksw::plat::File* f = ksw::plat::FileOpen(ksw::test::U16(dir / "f").c_str(), ksw::plat::kAccessRead,
                                           ksw::plat::kShareRead, ksw::plat::kOpenExisting,
                                           ksw::plat::kOpenNoBuffering | ksw::plat::kOpenSequential);
  ASSERT_NE(f, nullptr);
  ksw::selftest::GrowingBuffer buffer(true, 1 << 20, 1 << 20);
  ASSERT_TRUE(buffer.Ensure(1 << 20));
  Bytes back;
  for (;;) {
    uint32_t got = 0;
    // 65536-byte reads: 300000 bytes take four full reads and a fifth of 37856 bytes, and that
    // short read ends the loop.
    ASSERT_TRUE(ksw::plat::FileRead(f, buffer.data(), 65536, &got));
    back.insert(back.end(), buffer.data(), buffer.data() + got);
    if (got < 65536) break;
  }
  EXPECT_EQ(back, data);
  // Rewound, the last piece is asked for rounded up to whole sectors.
  uint64_t pos = 0;
  ASSERT_TRUE(ksw::plat::FileSeek(f, 0, ksw::plat::kSeekBegin, &pos));
  uint32_t got = 0;
  // 300032 is 586 × 512. The read must still give only the file's 300000 bytes.
  ASSERT_TRUE(ksw::plat::FileRead(f, buffer.data(), 300032, &got));
  EXPECT_EQ(got, 300000u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.data()));
  ksw::plat::FileClose(f);
}
