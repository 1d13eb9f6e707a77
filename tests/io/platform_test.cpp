// The platform layer's file services: sharing rules, mapping, names, search, copy and move, times.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "core/platform/platform.h"
#include "core/platform/utf.h"
#include "support/test_support.h"

namespace plat = ksw::plat;
using ksw::test::Bytes;
using ksw::test::ReadFile;
using ksw::test::ScratchDir;
using ksw::test::U16;
using ksw::test::WriteFile;

namespace {

std::u16string Name(const ScratchDir& dir, const std::string& leaf) { return U16(dir / leaf); }

// The folder separator the system writes into the names it makes.
std::u16string Separator() { return ksw::test::Win32Build() ? u"\\" : u"/"; }

// ASCII upper case, for names that Windows and POSIX spell in different case.
std::u16string Upper(std::u16string s) {
  for (char16_t& c : s) {
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
  }
  return s;
}

plat::File* OpenRead(const std::u16string& n) {
  return plat::FileOpen(n.c_str(), plat::kAccessRead, plat::kShareRead, plat::kOpenExisting, 0);
}

}  // namespace

TEST(PlatformFiles, SharingFollowsWindowsRules) {
  ScratchDir dir;
  WriteFile(dir / "a.bin", std::string("hello"));
  const std::u16string a = Name(dir, "a.bin");

  plat::File* reader = OpenRead(a);
  ASSERT_NE(reader, nullptr);
  // A second reader that shares read is fine; a writer is refused while the reader does not share write.
  plat::File* reader2 = OpenRead(a);
  ASSERT_NE(reader2, nullptr);
  EXPECT_EQ(plat::FileOpen(a.c_str(), plat::kAccessRead | plat::kAccessWrite, 0, plat::kOpenExisting, 0), nullptr);
  EXPECT_EQ(plat::LastErrorCode(), plat::kErrSharingViolation);
  // Creating over it is refused before a byte is lost.
  EXPECT_EQ(plat::FileOpen(a.c_str(), plat::kAccessRead | plat::kAccessWrite, 0, plat::kCreateAlways, 0), nullptr);
  EXPECT_EQ(plat::LastErrorCode(), plat::kErrSharingViolation);
  EXPECT_EQ(ReadFile(dir / "a.bin").size(), 5u);
  // Deleting or renaming an open file is refused too.
  EXPECT_FALSE(plat::FileDelete(a.c_str()));
  EXPECT_EQ(plat::LastErrorCode(), plat::kErrSharingViolation);
  EXPECT_FALSE(plat::FileMove(a.c_str(), Name(dir, "b.bin").c_str()));
  EXPECT_TRUE(plat::FileClose(reader2));
  EXPECT_TRUE(plat::FileClose(reader));

  // An exclusive open refuses any other open; after it is closed all is free again.
  plat::File* excl = plat::FileOpen(a.c_str(), plat::kAccessRead | plat::kAccessWrite, 0, plat::kOpenExisting, 0);
  ASSERT_NE(excl, nullptr);
  EXPECT_EQ(OpenRead(a), nullptr);
  EXPECT_EQ(plat::LastErrorCode(), plat::kErrSharingViolation);
  EXPECT_TRUE(plat::FileClose(excl));
  plat::File* again = OpenRead(a);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(plat::FileClose(again));

  // The registry follows identity: a hard link is the same file.
  std::filesystem::create_hard_link(dir / "a.bin", dir / "link.bin");
  reader = OpenRead(a);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(plat::FileOpen(Name(dir, "link.bin").c_str(), plat::kAccessWrite, 0, plat::kCreateAlways, 0), nullptr);
  EXPECT_TRUE(plat::SameFile(a.c_str(), Name(dir, "link.bin").c_str()));
  EXPECT_TRUE(plat::FileClose(reader));
  EXPECT_EQ(ReadFile(dir / "a.bin").size(), 5u);
}

TEST(PlatformFiles, DispositionsAndErrors) {
  ScratchDir dir;
  const std::u16string n = Name(dir, "new.bin");
  plat::File* f = plat::FileOpen(n.c_str(), plat::kAccessWrite, 0, plat::kCreateNew, 0);
  ASSERT_NE(f, nullptr);
  uint32_t done = 0;
  ASSERT_TRUE(plat::FileWrite(f, "abc", 3, &done));
  EXPECT_EQ(done, 3u);
  EXPECT_TRUE(plat::FileClose(f));
  EXPECT_EQ(plat::FileOpen(n.c_str(), plat::kAccessWrite, 0, plat::kCreateNew, 0), nullptr);
  EXPECT_EQ(plat::LastErrorCode(), plat::kErrFileExists);

  plat::SetLastErrorCode(0);
  f = plat::FileOpen(n.c_str(), plat::kAccessRead | plat::kAccessWrite, 0, plat::kOpenAlways, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(plat::LastErrorCode(), plat::kErrAlreadyExists);
  uint64_t size = 0;
  EXPECT_TRUE(plat::FileGetSize(f, &size));
  EXPECT_EQ(size, 3u);
  EXPECT_TRUE(plat::FileClose(f));

  EXPECT_EQ(OpenRead(Name(dir, "missing.bin")), nullptr);
  EXPECT_EQ(plat::LastErrorCode(), plat::kErrFileNotFound);
  EXPECT_EQ(OpenRead(Name(dir, "nodir/missing.bin")), nullptr);
  EXPECT_EQ(plat::LastErrorCode(), plat::kErrPathNotFound);
  EXPECT_EQ(OpenRead(U16(dir.path())), nullptr);  // a folder is no file
  EXPECT_EQ(plat::LastErrorCode(), plat::kErrAccessDenied);

  char16_t text[512];
  EXPECT_GT(plat::ErrorText(plat::kErrSharingViolation, text, 512), 0u);
  EXPECT_EQ(plat::ErrorText(0, text, 512), 0u);
  EXPECT_EQ(plat::ErrorText(plat::kErrFileNotFound, text, 3), 0u);

  // Backslashes are separators.
  std::filesystem::create_directory(dir / "sub");
  WriteFile(dir / "sub" / "x.txt", std::string("x"));
  const std::u16string back = U16(dir.path()) + u"\\sub\\x.txt";
  f = OpenRead(back);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(plat::FileClose(f));
}

TEST(PlatformFiles, SeekBeyondFourGigabytesOnASparseFile) {
  ScratchDir dir;
  const std::u16string n = Name(dir, "sparse.bin");
  plat::File* f = plat::FileOpen(n.c_str(), plat::kAccessRead | plat::kAccessWrite, 0, plat::kCreateAlways, 0);
  ASSERT_NE(f, nullptr);
  const uint64_t far = (5ull << 30) + 7;
  uint64_t pos = 0;
  ASSERT_TRUE(plat::FileSeek(f, int64_t(far), plat::kSeekBegin, &pos));
  EXPECT_EQ(pos, far);
  uint32_t done = 0;
  ASSERT_TRUE(plat::FileWrite(f, "END", 3, &done));
  uint64_t size = 0;
  ASSERT_TRUE(plat::FileGetSize(f, &size));
  EXPECT_EQ(size, far + 3);
  ASSERT_TRUE(plat::FileSeek(f, -3, plat::kSeekEnd, &pos));
  EXPECT_EQ(pos, far);
  char buf[8] = {};
  ASSERT_TRUE(plat::FileRead(f, buf, 8, &done));
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(std::string(buf, 3), "END");
  EXPECT_FALSE(plat::FileSeek(f, -1, plat::kSeekBegin, &pos));
  EXPECT_EQ(plat::LastErrorCode(), plat::kErrNegativeSeek);
  ASSERT_TRUE(plat::FileSeek(f, 10, plat::kSeekBegin, nullptr));
  ASSERT_TRUE(plat::FileSetEnd(f));
  ASSERT_TRUE(plat::FileGetSize(f, &size));
  EXPECT_EQ(size, 10u);
  EXPECT_TRUE(plat::FileClose(f));
}

TEST(PlatformFiles, MappingProtectsTheFile) {
  ScratchDir dir;
  WriteFile(dir / "m.bin", std::string("0123456789"));
  const std::u16string n = Name(dir, "m.bin");
  plat::File* f = plat::FileOpen(n.c_str(), plat::kAccessRead | plat::kAccessWrite, 0, plat::kOpenExisting, 0);
  ASSERT_NE(f, nullptr);
  void* view = nullptr;
  plat::Mapping* m = plat::MapFile(f, true, 10, &view);
  ASSERT_NE(m, nullptr);
  ASSERT_NE(view, nullptr);
  static_cast<char*>(view)[0] = 'X';
  EXPECT_TRUE(plat::MapFlush(m));
  EXPECT_FALSE(plat::FileSetEnd(f));
  EXPECT_EQ(plat::LastErrorCode(), plat::kErrUserMappedFile);
  EXPECT_TRUE(plat::FileClose(f));
  // With the file closed, the mapping alone still keeps creation over it from destroying it.
  EXPECT_EQ(plat::FileOpen(n.c_str(), plat::kAccessWrite, plat::kShareRead | plat::kShareWrite, plat::kCreateAlways, 0),
            nullptr);
  EXPECT_EQ(plat::LastErrorCode(), plat::kErrUserMappedFile);
  // Windows refuses to delete a mapped file; Wine lets the name go while the data stays mapped.
  if (!ksw::test::Win32Build()) {
    EXPECT_FALSE(plat::FileDelete(n.c_str()));
  }
  EXPECT_TRUE(plat::MapClose(m));
  EXPECT_EQ(ReadFile(dir / "m.bin"), Bytes({'X', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));

  // An empty file cannot be mapped, and a read-only open cannot be mapped for writing.
  WriteFile(dir / "e.bin", std::string());
  f = OpenRead(Name(dir, "e.bin"));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(plat::MapFile(f, false, 0, &view), nullptr);
  EXPECT_EQ(plat::MapFile(f, true, 1, &view), nullptr);
  EXPECT_TRUE(plat::FileClose(f));
}

TEST(PlatformNames, FullPathAndTemporaryNames) {
  // Absolute names in the system's form: "/a/..." natively, "Z:\a\..." on the current drive under Wine.
  char16_t out[1024];
  const size_t len = plat::FullPathName(u"/a/b/../c/./d\\e", out, 1024);
  EXPECT_EQ(std::u16string(out, len), U16(std::filesystem::path("/a/c/d/e")));
  const std::u16string ab = U16(std::filesystem::path("/a/b/"));
  EXPECT_EQ(plat::FullPathName(u"/a/b/", out, 1024), ab.size());
  EXPECT_EQ(std::u16string(out), ab);
  EXPECT_EQ(plat::FullPathName(u"/a/b", out, 3), ab.size());  // too small: the size needed
  EXPECT_EQ(plat::FullPathName(u"", out, 1024), 0u);
  const size_t rel = plat::FullPathName(u"x", out, 1024);
  EXPECT_EQ(std::u16string(out, rel), U16(std::filesystem::current_path() / "x"));

  const size_t t = plat::TempFolder(out, 1024);
  ASSERT_GT(t, 0u);
  EXPECT_TRUE(out[t - 1] == u'/' || out[t - 1] == u'\\');

  ScratchDir dir;
  const std::u16string folder = U16(dir.path());
  std::set<std::u16string> names;
  for (int i = 0; i < 3; ++i) {
    const uint32_t number = plat::TempFileName(folder.c_str(), u"KSWX", 0, out, 1024);
    ASSERT_NE(number, 0u);
    const std::u16string name(out);
    EXPECT_EQ(name.substr(folder.size() + 1, 3), u"KSW");
    EXPECT_EQ(Upper(name.substr(name.size() - 4)), u".TMP");  // Windows writes ".tmp"
    names.insert(name);
    struct stat st;
    ASSERT_EQ(stat(ksw::test::HostPath(name).string().c_str(), &st), 0);
    // Private by its mode on POSIX; on Windows by the access rules of the temporary folder.
    if (!ksw::test::Win32Build()) {
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(st.st_size, 0);
  }
  EXPECT_EQ(names.size(), 3u);
  EXPECT_EQ(plat::TempFileName(folder.c_str(), u"KSW", 0x1A2B, out, 1024), 0x1A2Bu);
  EXPECT_EQ(Upper(out), Upper(folder + Separator() + u"KSW1A2B.TMP"));
  EXPECT_EQ(plat::TempFileName((folder + u"/none").c_str(), u"KSW", 0, out, 1024), 0u);
  EXPECT_EQ(plat::TempFileName(folder.c_str(), u"KSW", 0, out, 8), 0u);
}

// Two names have one form exactly when the file systems take them for one file, as a probe file shows:
// natively names differ when their characters do; on Windows letter case (not only ASCII) and trailing
// dots and blanks do not count.
TEST(PlatformNames, NameFormsAreOneExactlyWhereTheFileSystemFindsOneFile) {
  ScratchDir dir;
  const std::u16string folder = U16(dir.path()) + Separator();
  WriteFile(dir.path() / u"a\u00e4", Bytes{});
  std::filesystem::create_directory(dir.path() / "sub");
  auto form = [&](const std::u16string& name) {
    char16_t out[1024];
    const size_t n = plat::FileNameForm((folder + name).c_str(), out, 1024);
    EXPECT_GT(n, 0u);
    EXPECT_LT(n, 1024u);
    return std::u16string(out, n < 1024 ? n : 0);
  };
  for (const std::u16string other : {u"A\u00c4", u"a\u00e4.", u"a\u00e4 ", u"A\u00e4..", u"sub/../a\u00e4", u"a\u00e5"}) {
    SCOPED_TRACE(ksw::Utf16ToUtf8(other));
    EXPECT_EQ(form(other) == form(u"a\u00e4"), std::filesystem::exists(dir.path() / other));
  }
  char16_t small[4];
  EXPECT_GE(plat::FileNameForm(u"/a/b/c", small, 4), 4u);  // too small: the size needed
  EXPECT_EQ(plat::FileNameForm(u"", small, 4), 0u);
}

TEST(PlatformSearch, WindowsWildcards) {
  ScratchDir dir;
  for (const char* n : {"a.txt", "B.TXT", "c.tar.gz", "noext", "ab", "abc", "x.t"}) WriteFile(dir / n, std::string(n));
  std::filesystem::create_directory(dir / "sub");
  auto find = [&](const std::string& pattern) {
    std::set<std::string> got;
    plat::FindData data;
    const std::u16string p = U16(dir.path()) + u"\\" + U16(pattern);
    plat::Search* s = plat::SearchFirst(p.c_str(), &data);
    if (!s) return got;
    do {
      got.insert(ksw::Utf16ToUtf8(data.name));
    } while (plat::SearchNext(s, &data));
    EXPECT_EQ(plat::LastErrorCode(), plat::kErrNoMoreFiles);
    plat::SearchClose(s);
    return got;
  };
  using S = std::set<std::string>;
  EXPECT_EQ(find("*"), S({".", "..", "a.txt", "B.TXT", "c.tar.gz", "noext", "ab", "abc", "x.t", "sub"}));
  EXPECT_EQ(find("*.*"), find("*"));
  EXPECT_EQ(find("*.txt"), S({"a.txt", "B.TXT"}));
  // Windows' rules for "*." and a '?' at the end, which Wine does not follow.
  if (!ksw::test::Win32Build()) {
    EXPECT_EQ(find("*."), S({".", "..", "noext", "ab", "abc", "sub"}));
  }
  EXPECT_EQ(find("*.gz"), S({"c.tar.gz"}));
  EXPECT_EQ(find("a?"), S({"ab"}));
  if (!ksw::test::Win32Build()) {
    EXPECT_EQ(find("a??"), S({"ab", "abc"}));
  }
  EXPECT_EQ(find("?.t"), S({"x.t"}));
  EXPECT_EQ(find("ab"), S({"ab"}));
  // Without wildcards the name is looked up as the file system does: exactly on POSIX, without regard
  // to case on Windows.
  EXPECT_EQ(find("AB"), ksw::test::Win32Build() ? S({"ab"}) : S());
  EXPECT_EQ(find("zz*"), S());
  EXPECT_EQ(plat::LastErrorCode(), plat::kErrFileNotFound);

  plat::FindData data;
  plat::Search* s = plat::SearchFirst((U16(dir.path()) + u"/sub").c_str(), &data);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(data.attributes & plat::kAttrDirectory, plat::kAttrDirectory);
  plat::SearchClose(s);
  s = plat::SearchFirst((U16(dir.path()) + u"/abc").c_str(), &data);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(data.size, 3u);
  EXPECT_FALSE(plat::SearchNext(s, &data));
  plat::SearchClose(s);
  EXPECT_EQ(plat::SearchFirst((U16(dir.path()) + u"/none/*").c_str(), &data), nullptr);
  EXPECT_EQ(plat::LastErrorCode(), plat::kErrPathNotFound);
}

TEST(PlatformCopyMove, CopyKeepsDateAndRefusesItself) {
  ScratchDir dir;
  WriteFile(dir / "src.bin", ksw::test::RandomBytes(300000, 1));
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  std::filesystem::last_write_time(dir / "src.bin", old);
  const std::u16string src = Name(dir, "src.bin");
  const std::u16string dst = Name(dir, "dst.bin");
  ASSERT_TRUE(plat::FileCopy(src.c_str(), dst.c_str(), false));
  EXPECT_EQ(ReadFile(dir / "dst.bin"), ReadFile(dir / "src.bin"));
  EXPECT_EQ(ksw::test::WriteTimeTicks(dir / "dst.bin"), ksw::test::WriteTimeTicks(dir / "src.bin"));
  EXPECT_FALSE(plat::FileCopy(src.c_str(), dst.c_str(), true));
  EXPECT_EQ(plat::LastErrorCode(), plat::kErrFileExists);

  // Onto itself, under its own name or another one: refused, the data stays.
  EXPECT_FALSE(plat::FileCopy(src.c_str(), src.c_str(), false));
  std::filesystem::create_hard_link(dir / "src.bin", dir / "alias.bin");
  EXPECT_FALSE(plat::FileCopy(src.c_str(), Name(dir, "alias.bin").c_str(), false));
  EXPECT_EQ(ReadFile(dir / "src.bin").size(), 300000u);

  // Move replaces an existing target; a hard link pair collapses to the target.
  ASSERT_TRUE(plat::FileMove(dst.c_str(), Name(dir, "alias.bin").c_str()));
  EXPECT_FALSE(std::filesystem::exists(dir / "dst.bin"));
  ASSERT_TRUE(plat::FileMove(src.c_str(), src.c_str()));
  EXPECT_TRUE(std::filesystem::exists(dir / "src.bin"));
  EXPECT_FALSE(plat::FileMove(Name(dir, "none").c_str(), dst.c_str()));
  EXPECT_EQ(plat::LastErrorCode(), plat::kErrFileNotFound);

  // Folders.
  const std::u16string d = Name(dir, "d");
  EXPECT_TRUE(plat::DirectoryCreate(d.c_str()));
  EXPECT_FALSE(plat::DirectoryCreate(d.c_str()));
  EXPECT_EQ(plat::LastErrorCode(), plat::kErrAlreadyExists);
  EXPECT_EQ(plat::FileAttributes(d.c_str()) & plat::kAttrDirectory, plat::kAttrDirectory);
  EXPECT_FALSE(plat::FileDelete(d.c_str()));
  EXPECT_TRUE(plat::DirectoryRemove(d.c_str()));
  EXPECT_EQ(plat::FileAttributes(d.c_str()), plat::kAttrInvalid);
  EXPECT_FALSE(plat::DirectoryCreate(Name(dir, "x/y").c_str()));
  EXPECT_EQ(plat::LastErrorCode(), plat::kErrPathNotFound);
}

TEST(PlatformTimes, CivilConversionAndFileTimes) {
  plat::CivilTime c{2023, 12, 0, 31, 23, 59, 59, 999};
  uint64_t ft = 0;
  ASSERT_TRUE(plat::CivilToFileTime(c, &ft));
  plat::CivilTime back{};
  ASSERT_TRUE(plat::FileTimeToCivil(ft, &back));
  EXPECT_EQ(back.year, 2023);
  EXPECT_EQ(back.month, 12);
  EXPECT_EQ(back.day, 31);
  EXPECT_EQ(back.dayOfWeek, 0);  // a Sunday
  EXPECT_EQ(back.hour, 23);
  EXPECT_EQ(back.minute, 59);
  EXPECT_EQ(back.second, 59);
  EXPECT_EQ(back.milliseconds, 999);
  ASSERT_TRUE(plat::CivilToFileTime({1970, 1, 0, 1, 0, 0, 0, 0}, &ft));
  EXPECT_EQ(ft, 116444736000000000ull);
  EXPECT_FALSE(plat::CivilToFileTime({2023, 2, 0, 29, 0, 0, 0, 0}, &ft));
  EXPECT_TRUE(plat::CivilToFileTime({2024, 2, 0, 29, 0, 0, 0, 0}, &ft));
  EXPECT_FALSE(plat::CivilToFileTime({2023, 13, 0, 1, 0, 0, 0, 0}, &ft));
  EXPECT_GT(plat::CurrentFileTime(), 133000000000000000ull);  // after 2022

  ScratchDir dir;
  const std::u16string n = Name(dir, "t.bin");
  plat::File* f = plat::FileOpen(n.c_str(), plat::kAccessRead | plat::kAccessWrite, 0, plat::kCreateAlways, 0);
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(plat::CivilToFileTime({2001, 2, 0, 3, 4, 5, 6, 0}, &ft));
  ASSERT_TRUE(plat::FileSetTimes(f, &ft, nullptr, &ft));
  uint64_t creation = 0, access = 0, write = 0;
  ASSERT_TRUE(plat::FileGetTimes(f, &creation, &access, &write));
  EXPECT_EQ(write, ft);
  EXPECT_TRUE(plat::FileClose(f));
  f = OpenRead(n);
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(plat::FileSetTimes(f, nullptr, nullptr, &ft));  // needs write access
  EXPECT_FALSE(plat::FileFlush(f));
  EXPECT_TRUE(plat::FileClose(f));
}

TEST(PlatformLinks, LinksAreSeenAndRemovedThemselves) {
  // Under Wine a Unix link reads as the entry it leads to; the Win32 side is checked with junctions
  // by the end-to-end cases on Windows.
  if (ksw::test::Win32Build()) GTEST_SKIP() << "POSIX links";
  ScratchDir dir;
  WriteFile(dir / "file.txt", std::string("kept"));
  std::filesystem::create_directories(dir / "folder");
  WriteFile(dir / "folder" / "inside.txt", std::string("kept too"));
  std::filesystem::create_symlink(dir / "file.txt", dir / "to-file");
  std::filesystem::create_directory_symlink(dir / "folder", dir / "to-folder");
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
  EXPECT_FALSE(plat::IsLinkEntry(Name(dir, "file.txt").c_str()));
  EXPECT_FALSE(plat::IsLinkEntry(Name(dir, "folder").c_str()));
  EXPECT_FALSE(plat::IsLinkEntry(Name(dir, "missing").c_str()));
  for (const char* link : {"to-file", "to-folder", "dangling"}) {
    EXPECT_TRUE(plat::IsLinkEntry(Name(dir, link).c_str())) << link;
    EXPECT_TRUE(plat::LinkRemove(Name(dir, link).c_str())) << link;
    EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(dir / link))) << link;
  }
  // What the links led to is untouched; an entry that is no link is never removed.
  EXPECT_EQ(ReadFile(dir / "file.txt"), Bytes({'k', 'e', 'p', 't'}));
  EXPECT_EQ(ReadFile(dir / "folder" / "inside.txt").size(), 8u);
  EXPECT_FALSE(plat::LinkRemove(Name(dir, "file.txt").c_str()));
  EXPECT_FALSE(plat::LinkRemove(Name(dir, "folder").c_str()));
  EXPECT_TRUE(std::filesystem::exists(dir / "file.txt"));
}

TEST(PlatformNames, EntryNamesTheSystemCannotTakeBack) {
  const bool windows = ksw::test::Win32Build();
  struct Case {
    const char16_t* name;
    plat::EntryNameFault posix, win32;
    char16_t character;  // for kNameCharacter
  };
  const Case cases[] = {
      {u"ok.txt", plat::kNameUsable, plat::kNameUsable, 0},
      {u".", plat::kNameUsable, plat::kNameUsable, 0},
      {u"..", plat::kNameUsable, plat::kNameUsable, 0},
      {u"back\\slash", plat::kNameCharacter, plat::kNameCharacter, u'\\'},
      {u"a|b.txt", plat::kNameUsable, plat::kNameCharacter, u'|'},
      {u"q\"q", plat::kNameUsable, plat::kNameCharacter, u'"'},
      {u"x:y", plat::kNameUsable, plat::kNameCharacter, u':'},
      {u"tab\tname", plat::kNameUsable, plat::kNameCharacter, u'\t'},
      {u"con", plat::kNameUsable, plat::kNameDevice, 0},
      {u"NUL.txt", plat::kNameUsable, plat::kNameDevice, 0},
      {u"Lpt9.log", plat::kNameUsable, plat::kNameDevice, 0},
      {u"com0", plat::kNameUsable, plat::kNameUsable, 0},
      {u"console", plat::kNameUsable, plat::kNameUsable, 0},
      {u"trail.", plat::kNameUsable, plat::kNameTrailing, 0},
      {u"blank ", plat::kNameUsable, plat::kNameTrailing, 0},
  };
  for (const Case& c : cases) {
    char16_t character = 0;
    const plat::EntryNameFault fault = plat::CheckEntryName(c.name, &character);
    EXPECT_EQ(fault, windows ? c.win32 : c.posix) << "case " << (&c - cases);
    if (fault == plat::kNameCharacter) {
      EXPECT_EQ(character, c.character) << "case " << (&c - cases);
    }
  }
}

TEST(PlatformFiles, DevicesAndPipesAreToldFromFiles) {
  ScratchDir dir;
  WriteFile(dir / "file.txt", std::string("f"));
  std::filesystem::create_directories(dir / "folder");
  // A device every system has, opened by its name.
  const std::u16string device = ksw::test::Win32Build() ? u"NUL" : u"/dev/null";
  plat::File* f = plat::FileOpen(device.c_str(), plat::kAccessRead, plat::kShareRead | plat::kShareWrite,
                                 plat::kOpenExisting, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(plat::FileIsDevice(f));
  plat::FileClose(f);
  f = plat::FileOpen(Name(dir, "file.txt").c_str(), plat::kAccessRead, plat::kShareRead, plat::kOpenExisting, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(plat::FileIsDevice(f));
  plat::FileClose(f);
  // POSIX tells it by the attributes; Windows by the entry itself, whatever a listing said of it.
  const uint32_t listed = ksw::test::Win32Build() ? uint32_t(plat::kAttrArchive) : plat::FileAttributes(device.c_str());
  EXPECT_TRUE(plat::EntryIsDevice(device.c_str(), listed));
  for (const char* leaf : {"file.txt", "folder"}) {
    plat::FindData data{};
    plat::Search* s = plat::SearchFirst(Name(dir, leaf).c_str(), &data);
    ASSERT_NE(s, nullptr) << leaf;
    plat::SearchClose(s);
    EXPECT_FALSE(plat::EntryIsDevice(Name(dir, leaf).c_str(), data.attributes)) << leaf;
  }
  // The Windows build meets a FIFO only through Wine: the end-to-end case of sources covers it there.
  if (ksw::test::Win32Build()) return;
  // A FIFO is a device too, and opening it waits for no writer.
  ASSERT_EQ(ksw::test::RunHostShell("mkfifo " + ksw::test::HostShellArg(dir / "pipe")), 0);
  plat::FindData data{};
  plat::Search* s = plat::SearchFirst(Name(dir, "pipe").c_str(), &data);
  ASSERT_NE(s, nullptr);
  plat::SearchClose(s);
  EXPECT_TRUE(plat::EntryIsDevice(Name(dir, "pipe").c_str(), data.attributes));
  f = plat::FileOpen(Name(dir, "pipe").c_str(), plat::kAccessRead, plat::kShareRead, plat::kOpenExisting, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(plat::FileIsDevice(f));
  plat::FileClose(f);
  EXPECT_NE(plat::FileAttributes(Name(dir, "pipe").c_str()) & plat::kAttrDevice, 0u);
  // A link whose target is missing stays a file: reading it fails, named.
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
  s = plat::SearchFirst(Name(dir, "dangling").c_str(), &data);
  ASSERT_NE(s, nullptr);
  plat::SearchClose(s);
  EXPECT_FALSE(plat::EntryIsDevice(Name(dir, "dangling").c_str(), data.attributes));
}

TEST(PlatformNames, FileTakesPermissionsOfAModelOrOfANewFile) {
#ifdef _WIN32
  GTEST_SKIP() << "permissions come from the folder";
#else
  ScratchDir dir;
  WriteFile(dir / "model", std::string("m"));
  WriteFile(dir / "target", std::string("t"));
  chmod((dir / "model").c_str(), 0640);
  chmod((dir / "target").c_str(), 0600);
  EXPECT_TRUE(plat::FileTakePermissions(Name(dir, "target").c_str(), Name(dir, "model").c_str()));
  struct stat st {};
  stat((dir / "target").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_TRUE(plat::FileTakePermissions(Name(dir, "target").c_str(), Name(dir, "missing").c_str()));
  stat((dir / "target").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
  EXPECT_FALSE(plat::FileTakePermissions(Name(dir, "missing").c_str(), nullptr));
#endif
}
