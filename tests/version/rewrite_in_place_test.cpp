// Rewriting a file in place into the version a RamDif describes: the new bytes when it fits; when it
// cannot be done (a copy that does not fit in place, no address space for the view: the platform's map
// limit, or in a 32-bit build a sparse file past 4 GiB) the file is left as it was -- bytes, size and
// last-write time -- with an error naming it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/error_info.h"
#include "core/platform/platform.h"
#include "core/version/ramdif_expansion.h"
#include "support/test_support.h"

namespace ksw::test {
namespace {

namespace fs = std::filesystem;

struct Run {
  bool literal;
  uint64_t at;  // a copy's source; a literal's fill byte
  uint64_t length;
};

// The RamDif of the runs, and the bytes it describes over `old` (a literal run is its fill byte).
RamDif* Build(const std::vector<Run>& runs, const Bytes& old, Bytes* expected) {
  RamDif* r = CreateRamDif(0);
  for (const Run& run : runs) {
    if (run.literal) {
      const Bytes fill(run.length, uint8_t(run.at));
      EXPECT_EQ(AppendRamDifLiteral(r, fill.data(), uint32_t(fill.size())), 0);
      expected->insert(expected->end(), fill.begin(), fill.end());
    } else {
      EXPECT_EQ(AppendRamDifCopy(r, run.at, run.length), 0);
      if (run.at + run.length <= old.size())
        expected->insert(expected->end(), old.begin() + run.at, old.begin() + run.at + run.length);
    }
  }
  EXPECT_EQ(FinaliseRamDif(r), 0);
  return r;
}

struct Case {
  const char* name;
  std::vector<Run> runs;
  uint64_t mapLimit;  // UINT64_MAX: none
  int result;
};

// The old file is 300000 bytes.
const Case kCases[] = {
    {"grows", {{false, 0, 300000}, {true, 'g', 5000}}, UINT64_MAX, 0},
    {"shrinks", {{false, 0, 1000}, {true, 's', 200}, {false, 1200, 100000}}, UINT64_MAX, 0},
    // Only the new size is mapped: a view of the old size would not fit.
    {"shrinks_within_the_map_limit", {{false, 0, 1000}, {true, 's', 200}, {false, 1200, 100000}}, 150000, 0},
    {"grows_past_the_map_limit", {{false, 0, 300000}, {true, 'g', 5000}}, 300000, kKswNoMemory},
    {"shrinks_past_the_map_limit", {{false, 0, 1000}, {true, 's', 200}, {false, 1200, 100000}}, 50000, kKswNoMemory},
    {"same_size_past_the_map_limit", {{true, 'a', 10}, {false, 10, 299990}}, 299999, kKswNoMemory},
    {"copy_from_another_position", {{false, 0, 1000}, {false, 0, 1000}}, UINT64_MAX, kKswBadParameter},
    {"copy_past_the_end", {{false, 0, 300000}, {false, 300000, 100}}, UINT64_MAX, kKswBadParameter},
};

class RewriteInPlaceTest : public ::testing::TestWithParam<Case> {};

TEST_P(RewriteInPlaceTest, WritesTheNewVersionOrLeavesTheFileAsItWas) {
  const Case& c = GetParam();
  ScratchDir dir;
  const fs::path file = dir / "f.bin";
  const Bytes old = RandomBytes(300000, 5);
  WriteFile(file, old);
  // A time of its own, years back: a file grown and cut back again must get it back.
  fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(24 * 800));
  const int64_t oldTime = WriteTimeTicks(file);

  Bytes expected;
  RamDifPtr ramdif{Build(c.runs, old, &expected)};
  std::vector<uint64_t> pieces;
  ErrorInfoBlock* err = nullptr;
  int r;
  {
    ScopedMapLimit limit(c.mapLimit);
    r = RewriteInPlace(U16(file).c_str(), ramdif.get(), false, [&](uint64_t done) { pieces.push_back(done); }, &err);
  }
  EXPECT_EQ(r, c.result);
  if (c.result == 0) {
    EXPECT_EQ(err, nullptr);
    EXPECT_TRUE(ReadFile(file) == expected);
    ASSERT_FALSE(pieces.empty());
    EXPECT_EQ(pieces.back(), expected.size());
  } else {
    ASSERT_NE(err, nullptr);
    ASSERT_NE(ErrorFileName(err), nullptr);
    EXPECT_EQ(std::u16string(ErrorFileName(err)), U16(file));
    EXPECT_TRUE(ReadFile(file) == old);
    EXPECT_EQ(WriteTimeTicks(file), oldTime);
    EXPECT_TRUE(pieces.empty());
  }
  FreeErrorInfoBlock(err);
}

INSTANTIATE_TEST_SUITE_P(Cases, RewriteInPlaceTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// A 32-bit process cannot map a file past 4 GiB: the sparse file is not grown, cut or deleted.
TEST(RewriteInPlace, FilePastTheAddressSpaceIsLeftAsItWas) {
  if (sizeof(void*) > 4) GTEST_SKIP() << "a 32-bit build's address space";
  ScratchDir dir;
  const fs::path file = dir / "large.bin";
  const uint64_t size = (uint64_t(1) << 32) + 65536;
  WriteFile(file, Bytes{'h', 'e', 'a', 'd'});
  fs::resize_file(file, size);
  const int64_t oldTime = WriteTimeTicks(file);

  Bytes unused;
  RamDifPtr ramdif{Build({{false, 0, size}, {true, 't', 16}}, {}, &unused)};
  ErrorInfoBlock* err = nullptr;
  EXPECT_EQ(RewriteInPlace(U16(file).c_str(), ramdif.get(), false, [](uint64_t) {}, &err), kKswNoMemory);
  ASSERT_NE(err, nullptr);
  ASSERT_NE(ErrorFileName(err), nullptr);
  EXPECT_EQ(std::u16string(ErrorFileName(err)), U16(file));
  FreeErrorInfoBlock(err);
  EXPECT_EQ(fs::file_size(file), size);
  EXPECT_EQ(WriteTimeTicks(file), oldTime);
  std::ifstream in(file, std::ios::binary);
  char head[4] = {};
  in.read(head, 4);
  EXPECT_EQ(std::string(head, 4), "head");
}

}  // namespace
}  // namespace ksw::test
