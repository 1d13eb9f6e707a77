// Interoperability with the real tools: what gzip, bzip2, xz, zstd, lz4 and Python's zlib write decodes
// through the auto-detecting decoder, and what this layer writes decodes with those tools. (Debian's
// own Python is named by its path: scripts/deps.sh installs it, and a shim in front of it in PATH can
// cost seconds per start.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "codec_driver.h"

namespace ksw::test {
namespace {

int Shell(const std::string& command) { return RunHostShell(command); }

const Bytes& Sample() {
  static const Bytes sample = [] {
    Bytes b = TextBytes(300000, 21);
    const Bytes noise = RandomBytes(20000, 22);
    b.insert(b.begin() + 100000, noise.begin(), noise.end());
    return b;
  }();
  return sample;
}

struct ToolCase {
  const char* name;
  const char* compress;  // shell command reading "in" and writing "out" in the scratch folder
};

class FromTools : public ::testing::TestWithParam<ToolCase> {};

TEST_P(FromTools, DecodeThroughTheAutoDetectingDecoder) {
  ScratchDir dir;
  WriteFile(dir / "in", Sample());
  const std::string cmd = "cd " + HostShellArg(dir.path()) + " && " + GetParam().compress;
  ASSERT_EQ(Shell(cmd), 0) << cmd;
  const Bytes packed = ReadFile(dir / "out");
  for (Feed feed : {kOnePiece, kByteByByte}) {
    const CodecRun run = Decode(packed, feed);
    EXPECT_EQ(run.error, "");
    EXPECT_TRUE(run.out == Sample()) << run.out.size();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tools, FromTools,
    ::testing::Values(
        ToolCase{"gzip", "gzip -c -9 in > out"}, ToolCase{"gzip_fast", "gzip -c -1 in > out"},
        ToolCase{"bzip2", "bzip2 -c in > out"}, ToolCase{"bzip2_small_blocks", "bzip2 -c -1 in > out"},
        ToolCase{"xz", "xz -c in > out"}, ToolCase{"xz_sha256_extreme", "xz -c -e --check=sha256 in > out"},
        ToolCase{"xz_threads", "xz -c -T2 --block-size=100000 in > out"},
        ToolCase{"zstd", "zstd -q -c -19 in > out"}, ToolCase{"zstd_checksum_long", "zstd -q -c --long=27 -C in > out"},
        ToolCase{"zstd_stream", "zstd -q -c -3 < in > out"},
        ToolCase{"lz4", "lz4 -q -c in > out"}, ToolCase{"lz4_hc_4mib_checksums", "lz4 -q -c -9 -B7 -BX in > out"},
        ToolCase{"lz4_independent_blocks", "lz4 -q -c -B4 -BI --content-size in > out"},
        ToolCase{"python_zlib", "/usr/bin/python3 -c 'import zlib; open(\"out\", \"wb\").write(zlib.compress(open(\"in\", \"rb\").read(), 9))'"},
        ToolCase{"python_zlib_gzip",
                 "/usr/bin/python3 -c 'import zlib; c = zlib.compressobj(6, zlib.DEFLATED, 31); "
                 "open(\"out\", \"wb\").write(c.compress(open(\"in\", \"rb\").read()) + c.flush())'"},
        ToolCase{"python_raw_deflate_behind_method_byte",
                 "/usr/bin/python3 -c 'import zlib; c = zlib.compressobj(6, zlib.DEFLATED, -15); "
                 "open(\"out\", \"wb\").write(bytes([1]) + c.compress(open(\"in\", \"rb\").read()) + c.flush())'"}),
    [](const ::testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.name); });

struct OurCase {
  int ratio;
  bool stripMethodByte;
  const char* decompress;  // shell command reading "packed" and writing "back"
};

class ToTools : public ::testing::TestWithParam<OurCase> {};

TEST_P(ToTools, DecodeWithTheTool) {
  const OurCase& c = GetParam();
  if (kSanitized && (c.ratio >= 500 || (c.ratio >= 270 && c.ratio < 290))) GTEST_SKIP() << "library-heavy settings: native build";
  for (Feed feed : {kOnePiece, Feed{1000, 333}}) {
    // The method byte matters only for the deflate rows: raw deflate behind it, else a zlib stream.
    CodecRun enc = Encode(c.ratio, c.stripMethodByte ? 1 : 0, Sample(), feed);
    ASSERT_EQ(enc.error, "");
    if (c.stripMethodByte) enc.out.erase(enc.out.begin());
    ScratchDir dir;
    WriteFile(dir / "packed", enc.out);
    const std::string cmd = "cd " + HostShellArg(dir.path()) + " && " + c.decompress;
    ASSERT_EQ(Shell(cmd), 0) << cmd;
    EXPECT_TRUE(ReadFile(dir / "back") == Sample());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tools, ToTools,
    ::testing::Values(
        OurCase{16, false, "gzip -dc packed > back"}, OurCase{10, false, "gzip -dc packed > back"},
        OurCase{25, false, "bzip2 -dc packed > back"}, OurCase{153, false, "bzip2 -dc packed > back"},
        OurCase{136, false, "xz -dc packed > back"}, OurCase{146, false, "xz -dc packed > back"},
        OurCase{36, true, "xz -dc packed > back"}, OurCase{276, false, "xz -dc packed > back"},
        OurCase{286, false, "xz -dc packed > back"}, OurCase{206, false, "zstd -q -dc packed > back"},
        OurCase{176, true, "zstd -q -dc packed > back"}, OurCase{506, false, "zstd -q -dc --long=31 packed > back"},
        OurCase{536, false, "zstd -q -dc packed > back"}, OurCase{606, false, "zstd -q -dc --long=31 packed > back"},
        OurCase{313, false, "lz4 -q -dc packed > back"}, OurCase{343, false, "lz4 -q -dc packed > back"},
        OurCase{373, false, "lz4 -q -dc packed > back"}, OurCase{420, false, "lz4 -q -dc packed > back"},
        OurCase{9, false,
                "/usr/bin/python3 -c 'import zlib; open(\"back\", \"wb\").write(zlib.decompress(open(\"packed\", \"rb\").read()))'"},
        OurCase{9, true,
                "/usr/bin/python3 -c 'import zlib; "
                "open(\"back\", \"wb\").write(zlib.decompress(open(\"packed\", \"rb\").read(), -15))'"},
        OurCase{160, true,
                "/usr/bin/python3 -c 'import zlib; "
                "open(\"back\", \"wb\").write(zlib.decompress(open(\"packed\", \"rb\").read(), -15))'"},
        OurCase{13, false,
                "/usr/bin/python3 -c 'import zlib; "
                "open(\"back\", \"wb\").write(zlib.decompress(open(\"packed\", \"rb\").read(), 31))'"}),
    [](const ::testing::TestParamInfo<OurCase>& info) {
      return "ratio_" + std::to_string(info.param.ratio) + (info.param.stripMethodByte ? "_stripped" : "");
    });

// xz and Zstandard with workers on an input of several blocks (xz, 3 MiB each at preset 1) and jobs
// (Zstandard, 2 MiB each at level 1), so that several threads really encode: the tools decode what they
// wrote, and xz's listing shows more than one block.
TEST(ThreadedToTools, EncodersOverSeveralBlocks) {
  if (kSanitized) GTEST_SKIP() << "library-heavy settings: native build";
  const Bytes big = TextBytes(5 << 20, 23);
  struct Threaded {
    int ratio;
    const char* check;  // shell command reading "packed" and writing "back"
  };
  const Threaded cases[] = {
      {271, "xz -dc packed > back && xz --robot --list packed | awk '$1 == \"totals\" { exit !($3 > 1) }'"},
      {671, "zstd -q -dc packed > back"}};
  for (const Threaded& c : cases) {
    SCOPED_TRACE(c.ratio);
    const CodecRun enc = Encode(c.ratio, 0, big, Feed{1 << 20, 1 << 20});
    ASSERT_EQ(enc.error, "");
    ScratchDir dir;
    WriteFile(dir / "packed", enc.out);
    const std::string cmd = "cd " + HostShellArg(dir.path()) + " && " + c.check;
    ASSERT_EQ(Shell(cmd), 0) << cmd;
    EXPECT_TRUE(ReadFile(dir / "back") == big);
  }
}

}  // namespace
}  // namespace ksw::test
