// The Settings dialog's compression slider as the engine writes it: at both ends of every method the
// program has, a first version and a patch version go through the insertion the window uses, and the
// "Smaller" end must write the smaller archive, the "Faster" end the larger one; both read back whole. And
// every position of the dialog saves a ratio the console takes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "interfaces/cmdline/command_options.h"
#include "logic/compression_choice.h"
#include "version/version_test_util.h"

using namespace ksw::test;

namespace kesgui {
namespace {

struct Written {
  uint64_t firstVersion;  // archive size after version 0
  uint64_t patch;         // what version 1 added
};

// Version 0 (contents compressed) and version 1 (a patch against it), written at `ratio`.
Written WriteAt(const std::filesystem::path& folder, int ratio, const Bytes& v0, const Bytes& v1) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path archive = folder / "a.ksw";
  Written w{};
  ZtkFile* h = OpenArchive(archive, kZtkModeCreate, &kCurrent);
  EXPECT_NE(h, nullptr);
  if (!h) return w;
  FileList first(folder / "v0");
  first.Add("data.bin", v0);
  EXPECT_EQ(Insert(h, TYPEDIR_FILEINSERTING_DEFLATE, first, ratio), 0) << ratio;
  EXPECT_EQ(ZtkClose(h, nullptr), 0);
  w.firstVersion = std::filesystem::file_size(archive);
  h = OpenArchive(archive, kZtkModeReadWrite);
  EXPECT_NE(h, nullptr);
  if (!h) return w;
  FileList second(folder / "v1");
  second.Add("data.bin", v1, first.PathOf("data.bin"));
  EXPECT_EQ(Insert(h, TYPEDIR_PATCHFROMPREVIOUS, second, ratio), 0) << ratio;
  EXPECT_EQ(ZtkClose(h, nullptr), 0);
  w.patch = std::filesystem::file_size(archive) - w.firstVersion;
  const std::vector<StoredVersion> back = Contents(archive);
  EXPECT_EQ(back.size(), 2u) << ratio;
  for (std::size_t i = 0; i < back.size() && i < 2; ++i) {
    if (back[i].files.size() != 1) { ADD_FAILURE() << "version " << i << " has " << back[i].files.size() << " files"; continue; }
    EXPECT_TRUE(back[i].files[0].content == (i == 0 ? v0 : v1)) << "version " << i << ", ratio " << ratio;
  }
  return w;
}

TEST(CompressionSlider, TheSmallerEndWritesTheSmallerArchiveForEveryMethod) {
  ScratchDir dir;
  // Text with long-range repeats (the stronger levels find them) and a second version that keeps most of
  // it and brings new text (the patch's literals are compressed too).
  const Bytes text = TextBytes(400 * 1024, 7);
  Bytes v0 = Cat(text, Bytes(text.begin(), text.begin() + 200 * 1024));
  Bytes v1 = Cat(Bytes(v0.begin(), v0.begin() + 300 * 1024), TextBytes(300 * 1024, 8));
  const CompressionMethod methods[] = {CompressionMethod::Deflate, CompressionMethod::Xz, CompressionMethod::Lz4,
                                       CompressionMethod::Zstd, CompressionMethod::Lzham};
  int round = 0;
  for (CompressionMethod m : methods) {
    const int smaller = RatioFromChoice({m, 0}), faster = RatioFromChoice({m, 9});
    const Written s = WriteAt(dir.path() / std::to_string(round++), smaller, v0, v1);
    const Written f = WriteAt(dir.path() / std::to_string(round++), faster, v0, v1);
    EXPECT_LT(s.firstVersion, f.firstVersion) << "first version, ratios " << smaller << " and " << faster;
    EXPECT_LT(s.patch, f.patch) << "patch, ratios " << smaller << " and " << faster;
  }
}

// Every method and position of the Settings dialog saves a ratio the console takes for -compressratio
// (that every ratio reopens and saves unchanged from OK with nothing moved, the console's too, is
// OkWithNothingMovedSavesTheRatioAsItWas).
TEST(CompressionSlider, EveryPositionSavesARatioTheConsoleTakes) {
  for (CompressionMethod method : {CompressionMethod::Deflate, CompressionMethod::Xz, CompressionMethod::Lz4,
                                   CompressionMethod::Zstd, CompressionMethod::Lzham})
    for (int position = 0; position <= 9; ++position) {
      const int ratio = RatioFromChoice({method, position});
      const std::string digits = std::to_string(ratio);
      int32_t taken = 0;
      EXPECT_EQ(ksw::cli::CompressRatioProblem(std::u16string(digits.begin(), digits.end()), &taken), nullptr)
          << "position " << position << " of method " << int(method) << " saves " << ratio;
    }
}

}  // namespace
}  // namespace kesgui
