// Facts of the Win32 platform layer that the native build cannot show: the narrow (ANSI) fallbacks of
// systems without the wide functions, ANSI code pages that lack characters, the process's own command
// line, the engine's lock being a CRITICAL_SECTION that host programs can exchange with it, and share
// modes that hold against other processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "core/base/memory.h"
#include "core/base/wide_string.h"
#include "core/io/virtual_files.h"
#include "core/platform/platform.h"
#include "core/platform/process.h"
#include "core/platform/win32/narrow_api.h"
#include "core/version/mapped_reference.h"
#include "support/test_support.h"
#include "support/win32/windows_helpers.h"

namespace fs = std::filesystem;
namespace plat = ksw::plat;
using ksw::test::Bytes;
using ksw::test::RandomBytes;
using ksw::test::ReadFile;
using ksw::test::ScratchDir;
using ksw::test::U16;

namespace {

// Every name below uses only characters that Western ANSI code pages have.
bool AnsiHasAccents() {
  char probe[8];
  return ConvertUnicodeToAnsi(u"\u00E9\u00E8", probe, sizeof probe) == 1;
}

class NarrowApi : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!AnsiHasAccents()) GTEST_SKIP() << "the ANSI code page has no accented letters";
    plat::win32::ForceNarrowApi(true);
  }
  void TearDown() override { plat::win32::ForceNarrowApi(false); }

  std::u16string Name(const std::string& utf8) const { return U16(dir_.path() / fs::u8path(utf8)); }

  ScratchDir dir_;
};

std::set<std::u16string> List(const std::u16string& pattern) {
  std::set<std::u16string> names;
  plat::FindData data;
  plat::Search* s = plat::SearchFirst(pattern.c_str(), &data);
  if (!s) return names;
  do {
    names.insert(data.name);
  } while (plat::SearchNext(s, &data));
  plat::SearchClose(s);
  return names;
}

TEST_F(NarrowApi, FilesFoldersAndSearchGoThroughAnsiNames) {
  EXPECT_EQ(IsUnicodeApiSupported(), 0);
  const std::u16string name = Name("caf\u00E9.txt");
  plat::File* f = plat::FileOpen(name.c_str(), plat::kAccessRead | plat::kAccessWrite, 0, plat::kCreateNew, 0);
  ASSERT_NE(f, nullptr);
  uint32_t done = 0;
  ASSERT_TRUE(plat::FileWrite(f, "abc", 3, &done));
  EXPECT_TRUE(plat::FileClose(f));
  EXPECT_EQ(ReadFile(dir_.path() / fs::u8path("caf\u00E9.txt")), Bytes({'a', 'b', 'c'}));  // the same file, seen from outside
  EXPECT_EQ(plat::FileAttributes(name.c_str()) & plat::kAttrDirectory, 0u);
  char16_t full[1024];
  EXPECT_EQ(std::u16string(full, plat::FullPathName(name.c_str(), full, 1024)), name);

  const std::u16string copy = Name("copi\u00E9.txt");
  const std::u16string moved = Name("d\u00E8s.txt");
  const std::u16string folder = Name("dossier \u00E9");
  ASSERT_TRUE(plat::FileCopy(name.c_str(), copy.c_str(), true));
  ASSERT_TRUE(plat::FileMove(copy.c_str(), moved.c_str()));
  ASSERT_TRUE(plat::DirectoryCreate(folder.c_str()));
  EXPECT_EQ(List(U16(dir_.path()) + u"\\*"),
            std::set<std::u16string>({u".", u"..", u"caf\u00E9.txt", u"d\u00E8s.txt", u"dossier \u00E9"}));
  EXPECT_TRUE(plat::FileDelete(moved.c_str()));
  EXPECT_TRUE(plat::DirectoryRemove(folder.c_str()));
  EXPECT_FALSE(fs::exists(dir_.path() / fs::u8path("d\u00E8s.txt")));

  char16_t tmp[300];
  EXPECT_GT(plat::TempFolder(tmp, 300), 0u);
  ASSERT_NE(plat::TempFileName(U16(dir_.path()).c_str(), u"K\u00E9", 0, full, 1024), 0u);
  EXPECT_TRUE(fs::exists(ksw::test::HostPath(full)));
  char16_t text[256];
  EXPECT_GT(plat::ErrorText(plat::kErrFileNotFound, text, 256), 0u);
}

TEST_F(NarrowApi, NamesWithoutAnAnsiFormAreRefusedNotReplaced) {
  // "?" in place of the missing characters would name some other file, or a pattern.
  const std::u16string cjk = Name("\u65E5\u672C.txt");
  EXPECT_EQ(plat::FileOpen(cjk.c_str(), plat::kAccessWrite, 0, plat::kCreateAlways, 0), nullptr);
  EXPECT_EQ(plat::LastErrorCode(), plat::kErrInvalidName);
  EXPECT_TRUE(fs::is_empty(dir_.path()));
  const std::u16string tooLong = U16(dir_.path()) + u"\\" + std::u16string(800, u'a');
  EXPECT_EQ(plat::FileAttributes(tooLong.c_str()), plat::kAttrInvalid);
  EXPECT_EQ(plat::LastErrorCode(), plat::kErrFilenameTooLong);
}

TEST_F(NarrowApi, EngineComparisonsUseTheAnsiForms) {
  EXPECT_EQ(zkUnicodeStrcmpi(u"CAF\u00C9", u"caf\u00E9"), 0);
  EXPECT_NE(zkUnicodeStrcmp(u"CAF\u00C9", u"caf\u00E9"), 0);
  EXPECT_LT(zkUnicodeStrcmpi(u"abc", u"ABD"), 0);
}

TEST(Win32CodePages, TextOutsideTheAnsiCodePageDoesNotConvert) {
  char out[32];
  char16_t back[32];
  if (ConvertUnicodeToAnsi(u"\u65E5\u672C", out, sizeof out) == 1) {
    GTEST_SKIP() << "the ANSI code page has these characters";
  }
  // Nothing lossy such as "??" comes out; text the code page has converts both ways.
  if (AnsiHasAccents()) {
    ASSERT_EQ(ConvertUnicodeToAnsi(u"d\u00E9j\u00E0", out, sizeof out), 1);
    ASSERT_EQ(ConvertAnsiToUnicode(out, back, 32), 1);
    EXPECT_EQ(std::u16string(back), u"d\u00E9j\u00E0");
  }
}

TEST(Win32Process, TheCommandLineIsTheSystemsOwnThroughEitherApi) {
  const char16_t* wide = plat::SystemCommandLine();
  ASSERT_NE(wide, nullptr);
  const std::u16string line(wide);
  EXPECT_NE(line.find(u"test_win32"), std::u16string::npos) << "the program name leads the line";
  // Without the wide functions the narrow line is converted; this line is plain ASCII, so nothing differs.
  plat::win32::ForceNarrowApi(true);
  const char16_t* narrow = plat::SystemCommandLine();
  plat::win32::ForceNarrowApi(false);
  ASSERT_NE(narrow, nullptr);
  EXPECT_EQ(std::u16string(narrow), line);
}

TEST(Win32Lock, TheEngineLockIsACriticalSection) {
  namespace w = ksw::test::win32;
  // A host's own critical section serves as the engine's lock...
  void* hostSection = w::NewHostCriticalSection();
  KswCriticalSection* previous = nullptr;
  ASSERT_EQ(SetVirtualFileNameSpaceMutex(static_cast<KswCriticalSection*>(hostSection), &previous, 0, 0), 1);
  SyncDifEnterMutex(GetVirtualFileNameSpaceMutex());
  EXPECT_TRUE(w::HostCriticalSectionOwnedByCaller(hostSection));
  SyncDifLeaveMutex(GetVirtualFileNameSpaceMutex());
  EXPECT_FALSE(w::HostCriticalSectionOwnedByCaller(hostSection));
  ASSERT_EQ(SetVirtualFileNameSpaceMutex(previous, nullptr, 0, 0), 1);
  w::DeleteHostCriticalSection(hostSection);

  // ...and the engine's locks are critical sections a host can enter.
  KswCriticalSection* own = SyncDifCreateMutex();
  ASSERT_NE(own, nullptr);
  w::EnterHostCriticalSection(own);
  EXPECT_TRUE(w::HostCriticalSectionOwnedByCaller(own));
  SyncDifEnterMutex(own);  // recursive, as critical sections are
  SyncDifLeaveMutex(own);
  w::LeaveHostCriticalSection(own);
  EXPECT_FALSE(w::HostCriticalSectionOwnedByCaller(own));
  SyncDifDeleteMutex(own);
}

TEST(Win32ShareModes, AMappedReferenceCannotBeTruncatedByThisOrAnotherProcess) {
  ScratchDir dir;
  const fs::path path = dir / "ref.bin";
  const Bytes data = RandomBytes(100000, 5);
  ksw::test::WriteFile(path, data);
  const std::u16string name = U16(path);
  // Another program empties the file by creating over it (cmd's redirection: CREATE_ALWAYS).
  const std::u16string truncate = u"cmd.exe /c type nul> \"" + name + u"\"";
  {
    ksw::MappedReference reference;
    ASSERT_EQ(reference.Map(name.c_str(), nullptr), 0);
    plat::File* f = plat::FileOpen(name.c_str(), plat::kAccessWrite,
                                   plat::kShareRead | plat::kShareWrite | plat::kShareDelete, plat::kTruncateExisting, 0);
    EXPECT_EQ(f, nullptr);
    if (f) plat::FileClose(f);
    EXPECT_EQ(plat::LastErrorCode(), plat::kErrSharingViolation);
    ksw::test::win32::RunWindowsProcess(truncate.c_str());
    EXPECT_EQ(ReadFile(path), data);
    const DifReference ref = reference.reference();
    ASSERT_EQ(ref.size, data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), ref.data));
  }
  // Released, the same command empties it: the refusal above was the mapping's.
  EXPECT_EQ(ksw::test::win32::RunWindowsProcess(truncate.c_str()), 0);
  EXPECT_EQ(fs::file_size(path), 0u);
}

}  // namespace
