// Gathering names: patterns kept as they are, files expanded on disk with and without recursion,
// list files, the archive itself left out, deep trees.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/base/memory.h"
#include "core/container/directory_info.h"
#include "core/platform/stop_request.h"
#include "interfaces/cmdline/name_list.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using ksw::cli::AddOutcome;
using ksw::test::ScratchDir;
using ksw::test::U16;
using ksw::test::WriteFile;

namespace {

struct CommandNames {
  StaticArray* a = CreateCommandNameList();
  ~CommandNames() { DeleteStaticArray_C(a); }
  // {name, disk path or "-"} of every entry, in list order.
  std::vector<std::pair<std::u16string, std::u16string>> Entries() const {
    std::vector<std::pair<std::u16string, std::u16string>> out;
    for (uint32_t i = 0; i < GetNbElemSA(a); ++i) {
      const CommandFileEntry* e = ksw::cli::EntryAt(a, i);
      out.emplace_back(e->name, e->diskPath ? e->diskPath : u"-");
    }
    return out;
  }
  std::vector<std::u16string> Names() const {
    std::vector<std::u16string> out;
    for (const auto& e : Entries()) out.push_back(e.first);
    return out;
  }
};

// A tree: a.txt, b.doc, sub.txt/{c.txt, deep/d.bin}, other/e.txt.
void MakeTree(const fs::path& root) {
  WriteFile(root / "a.txt", std::string("a"));
  WriteFile(root / "b.doc", std::string("b"));
  fs::create_directories(root / "sub.txt" / "deep");
  WriteFile(root / "sub.txt" / "c.txt", std::string("c"));
  WriteFile(root / "sub.txt" / "deep" / "d.bin", std::string("d"));
  fs::create_directories(root / "other");
  WriteFile(root / "other" / "e.txt", std::string("e"));
}

}  // namespace

TEST(NameList, PatternsAreSortedWithoutCaseAndNeverTwice) {
  CommandNames l;
  EXPECT_EQ(AddCommandLineFileName(u"b*.txt", l.a, 0, 0, nullptr), 1);
  EXPECT_EQ(AddCommandLineFileName(u"A.doc", l.a, 0, 0, nullptr), 1);
  EXPECT_EQ(AddCommandLineFileName(u"B*.TXT", l.a, 0, 0, nullptr), 0);  // same name without regard to case
  EXPECT_EQ(l.Entries(), (std::vector<std::pair<std::u16string, std::u16string>>{{u"A.doc", u"-"}, {u"b*.txt", u"-"}}));
}

TEST(NameList, ExpansionWithAndWithoutRecursion) {
  ScratchDir dir;
  MakeTree(dir.path());
  const std::u16string root = U16(dir.path()) + u"/";
  {
    CommandNames l;
    EXPECT_EQ(ExpandFileNamePattern((root + u"*.txt").c_str(), l.a, 1, nullptr, nullptr), 1);
    // Disk paths in the system's form (backslashes on Windows).
    EXPECT_EQ(l.Entries(), (std::vector<std::pair<std::u16string, std::u16string>>{
                               {u"a.txt", U16(dir / "a.txt")},
                               {u"sub.txt/c.txt", U16(dir.path() / "sub.txt" / "c.txt")},
                               {u"sub.txt/deep/d.bin", U16(dir.path() / "sub.txt" / "deep" / "d.bin")}}));
  }
  {
    CommandNames l;  // without recursion folders are passed over
    EXPECT_EQ(AddCommandLineFileName((root + u"*.txt").c_str(), l.a, 1, 0, nullptr), 1);
    EXPECT_EQ(l.Names(), (std::vector<std::u16string>{u"a.txt"}));
  }
  {
    CommandNames l;  // a folder named by itself, with recursion: its files under its name
    EXPECT_EQ(AddCommandLineFileName((root + u"other").c_str(), l.a, 1, 1, nullptr), 1);
    EXPECT_EQ(l.Names(), (std::vector<std::u16string>{u"other/e.txt"}));
  }
  {
    CommandNames l;  // a prefix given by the caller, backslashes turned into "/"
    EXPECT_EQ(ExpandFileNamePattern((root + u"other\\*").c_str(), l.a, 0, u"top\\x", nullptr), 1);
    EXPECT_EQ(l.Names(), (std::vector<std::u16string>{u"top/x/e.txt"}));
  }
  CommandNames none;
  EXPECT_EQ(AddCommandLineFileName((root + u"*.zzz").c_str(), none.a, 1, 1, nullptr), 0);
  EXPECT_EQ(AddCommandLineFileName((root + u"missing/*").c_str(), none.a, 1, 1, nullptr), 0);
  EXPECT_EQ(GetNbElemSA(none.a), 0u);
}

TEST(NameList, ExpansionLeavesOutTheArchive) {
  ScratchDir dir;
  WriteFile(dir / "a.txt", std::string("a"));
  WriteFile(dir / "store.ksw", std::string("k"));
  WideBuffer archive{};
  ASSERT_EQ(GetCanonicalNameInBuffer(U16(dir / "sub" / ".." / "store.ksw").c_str(), &archive), 1);
  CommandNames l;
  EXPECT_EQ(AddCommandLineFileName((U16(dir.path()) + u"/*").c_str(), l.a, 1, 0, archive.text), 1);
  EXPECT_EQ(l.Names(), (std::vector<std::u16string>{u"a.txt"}));
  FreeWideBuffer(&archive);
}

TEST(NameList, ListFilesSkipRepeatsAndReportLinesWithoutFiles) {
  ScratchDir dir;
  MakeTree(dir.path());
  const std::u16string root = U16(dir.path()) + u"/";
  const std::u16string text = u"  " + root + u"a.txt\t \r\n\r\n" + root + u"nothing.here\n" + root + u"b.doc\n" + root +
                              u"a.txt\n" + root + u"other/e.txt";
  CommandNames l;
  ksw::cli::NameReport report;
  testing::internal::CaptureStdout();
  ksw::cli::AddNamesFromText(text.c_str(), l.a, true, false, nullptr, &report);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(l.Names(), (std::vector<std::u16string>{u"a.txt", u"b.doc", u"e.txt"}));
  EXPECT_EQ(report.unmatchedLines, 1u);
  EXPECT_NE(out.find("no file matches "), std::string::npos);
  EXPECT_NE(out.find("nothing.here\n"), std::string::npos);
  // As patterns: a repeated line is skipped and the rest is read.
  CommandNames p;
  EXPECT_EQ(AddFileNamesFromText(u"*.txt\n*.doc\n*.TXT\nlast", p.a, 0, 0, nullptr), 1);
  EXPECT_EQ(p.Names(), (std::vector<std::u16string>{u"*.doc", u"*.txt", u"last"}));
}

TEST(NameList, FolderThatCannotBeTakenIsReported) {
  if (ksw::test::Win32Build()) GTEST_SKIP() << "a backslash separates folders on Windows: no name to stand for one";
  ScratchDir dir;
  WriteFile(dir / "a.txt", std::string("a"));
  // A POSIX folder whose name holds a backslash cannot be stored or searched through the file layer,
  // where the backslash separates folders: it is refused by name. Under Wine its name comes back in
  // another form whose content cannot be listed. Either way it is reported, never silently dropped.
  fs::create_directories(dir / "odd\\name");
  WriteFile(dir / "odd\\name" / "lost.txt", std::string("x"));
  CommandNames l;
  ksw::cli::NameReport report;
  testing::internal::CaptureStdout();
  ksw::cli::AddName((U16(dir.path()) + u"/*").c_str(), l.a, true, true, nullptr, &report);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(report.unreadableFolders + report.refused, 1u);
  EXPECT_TRUE(out.find("cannot read folder ") != std::string::npos ||
              out.find(": its name holds a backslash") != std::string::npos)
      << out;
  EXPECT_EQ(l.Names(), (std::vector<std::u16string>{u"a.txt"}));
}

TEST(NameList, LinksBackIntoAFolderTheWalkIsInsideAreNotEntered) {
  // Under Wine a Unix link is seen as what it leads to: the end-to-end case covers the Windows build.
  if (ksw::test::Win32Build()) GTEST_SKIP() << "POSIX links";
  ScratchDir dir;
  fs::create_directories(dir / "two" / "sub");
  WriteFile(dir / "two" / "sub" / "a.txt", std::string("a"));
  fs::create_directory_symlink("..", dir / "two" / "sub" / "up");
  fs::create_directory_symlink(".", dir / "two" / "self");
  for (const std::u16string& pattern : {U16(dir / "two") + u"/*", U16(dir.path()) + u"/two"}) {
    CommandNames l;
    ksw::cli::NameReport report;
    testing::internal::CaptureStdout();
    ksw::cli::AddName(pattern.c_str(), l.a, true, true, nullptr, &report);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(report.loops, 2u) << out;
    EXPECT_EQ(report.refused + report.unreadableFolders, 0u) << out;
    EXPECT_NE(out.find("self: it leads back into a folder that holds it\n"), std::string::npos) << out;
    EXPECT_NE(out.find("sub/up: it leads back into a folder that holds it\n"), std::string::npos) << out;
    EXPECT_EQ(l.Names().size(), 1u);
  }
}

TEST(NameList, AStopRequestEndsTheWalk) {
  ScratchDir dir;
  MakeTree(dir.path());
  CommandNames l;
  ksw::plat::RequestStop();
  ksw::cli::AddName((U16(dir.path()) + u"/*").c_str(), l.a, true, true, nullptr, nullptr);
  EXPECT_EQ(AddFileNamesFromText((U16(dir.path()) + u"/a.txt\n").c_str(), l.a, 1, 1, nullptr), 1);
  ksw::plat::ClearStopRequest();
  EXPECT_TRUE(l.Names().empty());
}

TEST(NameList, EntriesThatCannotBeTakenAreRefusedByName) {
  ScratchDir dir;
  MakeTree(dir.path());
  const std::u16string root = U16(dir.path());
  // A folder named without recursion; one that a wildcard meets is left out without a word.
  CommandNames l;
  ksw::cli::NameReport report;
  testing::internal::CaptureStdout();
  ksw::cli::AddName((root + u"/other").c_str(), l.a, true, false, nullptr, &report);
  ksw::cli::AddName((root + u"/o*").c_str(), l.a, true, false, nullptr, &report);
  ksw::cli::AddName((root + u"/*.doc").c_str(), l.a, true, false, nullptr, &report);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(report.refused, 1u) << out;
  // Named as the token gave it.
  EXPECT_NE(out.find("/other: it is a folder, and -r was not given\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("cannot add "), 0u) << out;
  EXPECT_EQ(l.Names(), (std::vector<std::u16string>{u"b.doc"}));
  // A pipe among the files (the Windows build meets one only through Wine: the end-to-end case of
  // sources covers it there).
  if (ksw::test::Win32Build()) return;
  ASSERT_EQ(ksw::test::RunHostShell("mkfifo " + ksw::test::HostShellArg(dir / "other" / "pipe")), 0);
  CommandNames p;
  report = {};
  testing::internal::CaptureStdout();
  ksw::cli::AddName((root + u"/other/*").c_str(), p.a, true, false, nullptr, &report);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(report.refused, 1u) << out;
  EXPECT_NE(out.find("pipe: it is not a regular file\n"), std::string::npos) << out;
  EXPECT_EQ(p.Names(), (std::vector<std::u16string>{u"e.txt"}));
}

TEST(NameList, TwoFilesUnderOneStoredNameAreAClash) {
  ScratchDir dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  WriteFile(dir / "a" / "x.txt", std::string("one"));
  WriteFile(dir / "b" / "x.txt", std::string("two"));
  CommandNames l;
  ksw::cli::NameReport report;
  testing::internal::CaptureStdout();
  const std::u16string root = U16(dir.path());
  ksw::cli::AddName((root + u"/a/x.txt").c_str(), l.a, true, false, nullptr, &report);
  // The same file named again is no clash.
  ksw::cli::AddName((root + u"/a/*.txt").c_str(), l.a, true, false, nullptr, &report);
  EXPECT_EQ(report.clashes, 0u);
  ksw::cli::AddName((root + u"/b/x.txt").c_str(), l.a, true, false, nullptr, &report);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(report.clashes, 1u);
  EXPECT_NE(out.find(" would both be stored as x.txt"), std::string::npos) << out;
}

TEST(NameList, DeepTreesBeyondFixedBuffers) {
  ScratchDir dir;
  fs::path deep = dir.path();
  std::u16string expected;
  for (int i = 0; i < 7; ++i) {  // 7 levels of 230 characters: names of more than 1400 characters
    const std::string part = std::string(229, char('a' + i)) + std::to_string(i);
    deep /= part;
    expected += U16(part) + u"/";
  }
  fs::create_directories(deep);
  WriteFile(deep / "leaf.txt", std::string("leaf"));
  expected += u"leaf.txt";
  ASSERT_GT(expected.size(), 1400u);
  CommandNames l;
  EXPECT_EQ(AddCommandLineFileName((U16(dir.path()) + u"/*").c_str(), l.a, 1, 1, nullptr), 1);
  EXPECT_EQ(l.Names(), (std::vector<std::u16string>{expected}));
}

TEST(WideBuffer, GrowsAndKeepsItsCapacityRecord) {
  WideBuffer b{};
  ASSERT_EQ(EnsureWideBufferCapacity(&b, 10), 1);
  EXPECT_EQ(b.capacity, 24u);
  char16_t* first = b.text;
  ASSERT_EQ(EnsureWideBufferCapacity(&b, 5), 1);
  EXPECT_EQ(b.text, first);
  const std::string longName = "/" + std::string(2000, 'q');
  ASSERT_EQ(GetCanonicalNameInBuffer(U16(longName).c_str(), &b), 1);
  EXPECT_EQ(std::u16string(b.text), U16(fs::path(longName)));  // the system's absolute form
  FreeWideBuffer(&b);
  EXPECT_EQ(b.text, nullptr);
  EXPECT_EQ(b.capacity, 0u);
}

TEST(NameList, KeepOnlyFilesOfVersion) {
  CommandNames l;
  for (const char16_t* n : {u"a.txt", u"B.DOC", u"*.txt", u"gone.txt", u"sub/c.txt"}) {
    AddCommandLineFileName(n, l.a, 0, 0, nullptr);
  }
  DirectoryInfoFile files[4] = {};
  char16_t a[] = u"a.txt", b[] = u"b.doc", c[] = u"sub/c.txt", star[] = u"x*.txt";
  files[0].name = a;
  files[1].name = b;
  files[2].name = c;
  files[3].name = star;
  DirectoryInfo info{};
  info.fileCount = 4;
  info.files = files;
  EXPECT_EQ(KeepOnlyFilesOfVersion(&info, l.a), 1);
  // A pattern stays only when a file bears exactly that name.
  EXPECT_EQ(l.Names(), (std::vector<std::u16string>{u"a.txt", u"B.DOC", u"sub/c.txt"}));
}
