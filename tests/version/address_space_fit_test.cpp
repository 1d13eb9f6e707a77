// The address-space decision of rebuilds: a patch's previous file must fit as one view, decided from the
// recorded sizes before anything is rebuilt; the file that does not fit is named with the sizes.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/base/error_info.h"
#include "core/base/wide_string.h"
#include "core/platform/utf.h"
#include "core/version/address_space_fit.h"
#include "version/extract_fixture.h"

using namespace ksw::test;

namespace {

constexpr uint64_t kGiB = uint64_t(1) << 30;
constexpr uint64_t kFile24GB = 2516582400;  // a 2.4 GB release

TEST(AddressSpaceFit, AViewTakesAtMostHalfTheAddressSpace) {
  const struct {
    uint64_t size, space;
    bool fits;
  } cases[] = {
      {0, 0, true},
      {2 * kGiB, 4 * kGiB, true},            // a large-address-aware 32-bit program on a 64-bit system
      {kFile24GB, 4 * kGiB, false},
      {kFile24GB, 2 * kGiB, false},          // a 32-bit program without large addresses
      {kGiB + 1, 2 * kGiB, false},
      {kFile24GB, uint64_t(1) << 47, true},  // a 64-bit program
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ksw::ViewFitsAddressSpace(c.size, c.space), c.fits) << c.size << " in " << c.space;
  }
}

TEST(AddressSpaceFit, AFileThatDoesNotFitIsNamedWithTheSizes) {
  ErrorInfoBlock* err = nullptr;
  EXPECT_EQ(ksw::CheckReferenceFits(u"esbuild.exe", kFile24GB, uint64_t(1) << 47, &err), 0);
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(ksw::CheckReferenceFits(u"esbuild.exe", kFile24GB, 4 * kGiB, &err), kKswNoMemory);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(GetErrorNumber(err), kKswNoMemory);
  EXPECT_EQ(ksw::Utf16ToUtf8(ksw::ErrorFileName(err)), "esbuild.exe");
  const std::string message = ksw::Utf16ToUtf8(ksw::ErrorMessage(err));
  EXPECT_NE(message.find("2400 MiB"), std::string::npos) << message;
  EXPECT_NE(message.find("4096 MiB (a 32-bit program has at most 4 GiB)"), std::string::npos) << message;
  FreeErrorInfoBlock(err);
}

// Versions 1 to 3 of the fixture hold patches; the decision takes each one's previous file from the
// version before, and an address space just too small for the largest one stops at it.
TEST(AddressSpaceFit, PatchesOfAnArchiveAreCheckedAgainstTheirPreviousFiles) {
  ScratchDir dir;
  const std::vector<FixtureVersion> versions = FourVersions();
  WriteArchive(dir.path() / "a.ksw", dir.path() / "src", versions, TYPEDIR_FILEINSERTING_DEFLATE, kCurrent);
  ZtkFile* h = OpenArchive(dir.path() / "a.ksw", kZtkModeRead);
  ASSERT_NE(h, nullptr);
  uint32_t n = 0;
  int result = 0;
  DirectoryInfo** infos = ReadAllDirInfo(h, &n, 0xFFFFFFFF, &result);
  ASSERT_NE(infos, nullptr);
  ASSERT_EQ(n, 4u);
  // The largest file of versions 0 to 2: the largest previous file a patch can have.
  uint64_t largest = 0;
  for (uint32_t v = 0; v < 3; ++v)
    for (uint32_t i = 0; i < infos[v]->fileCount; ++i) largest = std::max(largest, infos[v]->files[i].size);
  ASSERT_GT(largest, 0u);

  ErrorInfoBlock* err = nullptr;
  EXPECT_EQ(ksw::CheckPatchReferencesFit(infos, 0, 3, 2 * largest, &err), 0);
  EXPECT_EQ(err, nullptr);
  // Version 0 alone has no patch: nothing to hold.
  EXPECT_EQ(ksw::CheckPatchReferencesFit(infos, 0, 0, 2, &err), 0);
  EXPECT_EQ(ksw::CheckPatchReferencesFit(infos, 0, 3, 2 * largest - 2, &err), kKswNoMemory);
  ASSERT_NE(err, nullptr);
  const char16_t* named = ksw::ErrorFileName(err);
  ASSERT_NE(named, nullptr);
  bool known = false;
  for (uint32_t v = 1; v < 4; ++v)
    for (uint32_t i = 0; i < infos[v]->fileCount; ++i) known = known || zkUnicodeStrcmp(infos[v]->files[i].name, named) == 0;
  EXPECT_TRUE(known) << ksw::Utf16ToUtf8(named);
  FreeErrorInfoBlock(err);
  FreeAllDirInfo(infos, n);
  ZtkClose(h, nullptr);
}

}  // namespace
