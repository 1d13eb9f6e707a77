// The file layer over disk files and virtual names: modes, sharing, seeks, whole-file buffers,
// temporary names, copies, moves, search, names, dates and error blocks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "core/base/memory.h"
#include "core/base/wide_string.h"
#include "core/io/file_dates.h"
#include "core/io/file_errors.h"
#include "core/io/file_names.h"
#include "core/io/file_operations.h"
#include "core/io/file_search.h"
#include "core/io/full_content_buffer.h"
#include "core/io/low_level_file.h"
#include "core/io/temp_files.h"
#include "core/io/virtual_files.h"
#include "core/platform/platform.h"
#include "core/platform/utf.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using ksw::test::Bytes;
using ksw::test::ReadFile;
using ksw::test::ScratchDir;
using ksw::test::U16;
using ksw::test::WriteFile;
namespace plat = ksw::plat;

namespace {

// Returns the block's system code, read from the item tagged kErrorItemValue. A block without that
// item, or with one that is not exactly 4 bytes long, yields 0. memcpy is used because the item's
// bytes carry no alignment promise.
uint32_t ErrorValue(const ErrorInfoBlock* e) {
  const void* data = nullptr;
  uint32_t size = 0;
  if (!GetErrorInfoItemByTag(e, kErrorItemValue, &data, &size) || size != 4) return 0;
  uint32_t v;
  std::memcpy(&v, data, 4);
  return v;
}

// Maps a missing name to an empty string, since building std::u16string from a null pointer is
// undefined; an error without a name then compares equal to an empty name.
std::u16string ErrorName(const ErrorInfoBlock* e) {
  const char16_t* n = ksw::ErrorFileName(e);
  return n ? std::u16string(n) : std::u16string();
}

// One failure expected: its number, code and file name; the block is freed.
void ExpectFileError(ErrorInfoBlock*& e, uint32_t code, const std::u16string& name) {
  // The pointer is taken by reference and cleared at the end because the first recorded failure
  // wins: a block left in err would keep a later failure from being recorded. -2 is the error
  // number these tests expect for file failures.
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(GetErrorNumber(e), -2);
  EXPECT_EQ(ErrorValue(e), code);
  EXPECT_EQ(ErrorName(e), name);
  FreeErrorInfoBlock(e);
  e = nullptr;
}

// A write time 500 days back. A copy that takes the current time then differs from its source by
// far more than any tolerance checked below.
auto OldTime() { return fs::file_time_type::clock::now() - std::chrono::hours(24 * 500); }

class FileLayer : public ::testing::Test {
 protected:
  // Runs after each test. It drops the virtual files the test created and restores the default
  // temporary folder, so neither leaks into the next test.
  void TearDown() override {
    FreeVirtualFileNameSpace(1);
    SetTempDirectory(nullptr);
  }
  ScratchDir dir_;
  // Full UTF-16 name of a leaf inside this test's scratch folder.
  std::u16string Name(const std::string& leaf) const { return U16(dir_ / leaf); }
};

TEST_F(FileLayer, OpenModesAndSharing) {
  WriteFile(dir_ / "a.bin", std::string("abcdef"));
  const std::u16string a = Name("a.bin");
  ErrorInfoBlock* err = nullptr;

  LowLevelHandle* r1 = OpenLowLevel(a.c_str(), kLowLevelRead, 0, 0, 0, &err);
  ASSERT_NE(r1, nullptr);
  // The handle keeps the name it was opened with, and for a disk file the cursor stays null.
  EXPECT_EQ(std::u16string(r1->name), a);
  EXPECT_EQ(r1->cursor, nullptr);
  LowLevelHandle* r2 = OpenLowLevel(a.c_str(), kLowLevelRead, 0, 0, 0, &err);  // readers share
  ASSERT_NE(r2, nullptr);
  // Read-write and create are refused while it is read; nothing is lost.
  EXPECT_EQ(OpenLowLevel(a.c_str(), kLowLevelReadWrite, 0, 0, 0, &err), nullptr);
  // A refused open fails with the sharing code and the file's own name.
  ExpectFileError(err, ksw::plat::kErrSharingViolation, a);
  EXPECT_EQ(OpenLowLevel(a.c_str(), kLowLevelCreate, 0, 0, 0, &err), nullptr);
  ExpectFileError(err, ksw::plat::kErrSharingViolation, a);
  // The refused create did not empty the file: all 6 bytes are still there.
  EXPECT_EQ(ReadFile(dir_ / "a.bin").size(), 6u);
  EXPECT_EQ(LowLevelClose(r1, &err), 1);
  EXPECT_EQ(LowLevelClose(r2, &err), 1);

  // Read-write takes the file exclusively, so while it is open even a reader is refused.
  LowLevelHandle* rw = OpenLowLevel(a.c_str(), kLowLevelReadWrite, 0, 0, 0, &err);
  ASSERT_NE(rw, nullptr);
  EXPECT_EQ(OpenLowLevel(a.c_str(), kLowLevelRead, 0, 0, 0, &err), nullptr);  // no sharing at all
  ExpectFileError(err, ksw::plat::kErrSharingViolation, a);
  // The seek takes a low word, a high word and an origin. 6, 0 and 0 put the cursor at the end of
  // the 6 bytes, so the write appends and "abcdef" becomes "abcdefgh".
  EXPECT_EQ(LowLevelSeek(rw, 6, 0, 0, &err), 1);
  EXPECT_EQ(LowLevelWrite(rw, "gh", 2, &err), 2u);
  EXPECT_EQ(LowLevelClose(rw, &err), 1);
  EXPECT_EQ(ReadFile(dir_ / "a.bin"), Bytes({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}));

  // Mode 2 empties an existing file; mode 3 is no mode.
  LowLevelHandle* c = OpenLowLevel(a.c_str(), kLowLevelCreate, 0, 0, 0, &err);
  ASSERT_NE(c, nullptr);
  // low and high start at 1 so the checks prove the size call wrote both words; the create left 0
  // bytes.
  uint32_t low = 1, high = 1;
  EXPECT_EQ(LowLevelGetSize(c, &low, &high), 1);
  EXPECT_EQ(low, 0u);
  EXPECT_EQ(high, 0u);
  EXPECT_EQ(LowLevelClose(c, &err), 1);
  // Mode 3 fails with invalid parameter rather than being taken as any kind of open.
  EXPECT_EQ(OpenLowLevel(a.c_str(), 3, 0, 0, 0, &err), nullptr);
  ExpectFileError(err, ksw::plat::kErrInvalidParameter, a);

  // A missing file: -2 with the system's code, its text and the name.
  const std::u16string missing = Name("missing.bin");
  // Opening a missing file fails with a block holding the not-found code, the system's text for it
  // and the name.
  EXPECT_EQ(OpenLowLevel(missing.c_str(), kLowLevelRead, 0, 0, 0, &err), nullptr);
  ASSERT_NE(err, nullptr);
  EXPECT_NE(ksw::ErrorMessage(err), nullptr);
  ExpectFileError(err, ksw::plat::kErrFileNotFound, missing);
  // Closing a null handle returns 0.
  EXPECT_EQ(LowLevelClose(nullptr, &err), 0);
}

TEST_F(FileLayer, SeekFromTheEndOnASparseFileBeyondFourGigabytes) {
  const std::u16string n = Name("sparse.bin");
  ErrorInfoBlock* err = nullptr;
  LowLevelHandle* h = OpenLowLevel(n.c_str(), kLowLevelCreate, 0, 0, 0, &err);
  ASSERT_NE(h, nullptr);
  // 5 GiB + 16: high word 1, low word 0x40000010.
  ASSERT_EQ(LowLevelSeek(h, 0x40000010u, 1, 0, &err), 1);
  ASSERT_EQ(LowLevelWrite(h, "tail", 4, &err), 4u);
  uint32_t low = 0, high = 0;
  ASSERT_EQ(LowLevelGetSize(h, &low, &high), 1);
  EXPECT_EQ(high, 1u);
  // The size in two words is high 1 and low 0x40000010 + 4 = 0x40000014; the 64-bit call gives the
  // same size as one number.
  EXPECT_EQ(low, 0x40000014u);
  uint64_t size64 = 0;
  ASSERT_EQ(LowLevelGetSize64(h, &size64), 1);
  EXPECT_EQ(size64, (5ull << 30) + 20);
  // Going 4 back from the end of 5 GiB + 20 lands on 5 GiB + 16, the start of "tail".
  ASSERT_EQ(LowLevelSeek(h, 4, 0, kLowLevelSeekFromEnd, &err), 1);
  ASSERT_EQ(LowLevelGetPosition(h, &low, &high), 1);
  EXPECT_EQ(high, 1u);
  EXPECT_EQ(low, 0x40000010u);
  char buf[8] = {};
  EXPECT_EQ(LowLevelRead(h, buf, 8, &err), 4u);  // a short read at the end is no error
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(std::string(buf, 4), "tail");
  // From the end by more than the size: no position before the start.
  EXPECT_EQ(LowLevelSeek(h, 0, 2, kLowLevelSeekFromEnd, &err), 0);
  ExpectFileError(err, ksw::plat::kErrNegativeSeek, n);
  // Cut back under 4 GiB.
  ASSERT_EQ(LowLevelTruncate(h, 100, 0, &err), 1);
  ASSERT_EQ(LowLevelGetSize64(h, &size64), 1);
  EXPECT_EQ(size64, 100u);
  EXPECT_EQ(LowLevelClose(h, &err), 1);
}

TEST_F(FileLayer, FailedFlushFailsTheCloseAndStillReleases) {
  // fsync of /dev/null fails (it cannot be synchronised): a real failing flush.
  const std::u16string devnull = u"/dev/null";
  ErrorInfoBlock* err = nullptr;
  LowLevelHandle* h = OpenLowLevel(devnull.c_str(), kLowLevelReadWrite, 0, 0, 0, &err);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(LowLevelWrite(h, "x", 1, &err), 1u);
  // With 1 as its second argument the close flushes first. The flush fails, so the close returns 0
  // with a -2 block holding a nonzero system code and the name.
  EXPECT_EQ(LowLevelCloseEx(h, 1, &err), 0);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(GetErrorNumber(err), -2);
  EXPECT_NE(ErrorValue(err), 0u);
  EXPECT_EQ(ErrorName(err), devnull);
  FreeErrorInfoBlock(err);
  err = nullptr;
  // Released: an exclusive open works again.
  h = OpenLowLevel(devnull.c_str(), kLowLevelReadWrite, 0, 0, 0, &err);
  // The failed close still released the handle, so an exclusive read-write open of the same name
  // succeeds again.
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(LowLevelClose(h, &err), 1);

  // A full device: the short write is reported.
  h = OpenLowLevel(u"/dev/full", kLowLevelReadWrite, 0, 0, 0, &err);
  // This part runs only when /dev/full opens. There a write reports 0 bytes and the disk-full
  // code.
  if (h) {
    EXPECT_EQ(LowLevelWrite(h, "abc", 3, &err), 0u);
    ExpectFileError(err, ksw::plat::kErrDiskFull, u"/dev/full");
    LowLevelClose(h, nullptr);
  }
}

TEST_F(FileLayer, WholeFileBuffers) {
  // fb starts as a non-null value so the check below proves the call cleared it for an empty file.
  FileFullContentBuffer* fb = reinterpret_cast<FileFullContentBuffer*>(1);
  FileFullContentView view{};
  ErrorInfoBlock* err = nullptr;
  // An empty file: success, view size 0, no handle.
  WriteFile(dir_ / "empty.bin", std::string());
  const std::u16string empty = Name("empty.bin");
  // Flags 0 ask for a read-only buffer. An empty file succeeds with neither buffer nor data, and
  // closing a null buffer returns 0.
  ASSERT_EQ(GetFileFullContentBuffer(empty.c_str(), 0, 0, &fb, &view, &err), 1);
  EXPECT_EQ(fb, nullptr);
  EXPECT_EQ(view.size, 0u);
  EXPECT_EQ(view.data, nullptr);
  EXPECT_EQ(CloseFileFullContentBuffer(nullptr), 0);

  // Read-only mapping: the bytes, shared with readers, refusing writers and creation over it.
  const Bytes data = ksw::test::RandomBytes(70000, 3);
  WriteFile(dir_ / "data.bin", data);
  const std::u16string name = Name("data.bin");
  ASSERT_EQ(GetFileFullContentBuffer(name.c_str(), 0, 0, &fb, &view, &err), 1);
  ASSERT_NE(fb, nullptr);
  EXPECT_EQ(fb->isVirtual, 0u);
  EXPECT_EQ(fb->writable, 0u);
  ASSERT_EQ(view.size, data.size());
  EXPECT_EQ(std::memcmp(view.data, data.data(), data.size()), 0);
  // While the read-only buffer is open, another reader is admitted. A create, which would empty
  // the file, is refused with a sharing violation.
  LowLevelHandle* reader = OpenLowLevel(name.c_str(), kLowLevelRead, 0, 0, 0, &err);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(LowLevelClose(reader, &err), 1);
  EXPECT_EQ(OpenLowLevel(name.c_str(), kLowLevelCreate, 0, 0, 0, &err), nullptr);
  ExpectFileError(err, ksw::plat::kErrSharingViolation, name);
  // This close returns 1 and leaves the file's bytes unchanged.
  EXPECT_EQ(CloseFileFullContentBufferEx(fb, 0, &err), 1);
  EXPECT_EQ(ReadFile(dir_ / "data.bin"), data);

  // Writable with a new size (also from empty), flushed on close.
  ASSERT_EQ(GetFileFullContentBuffer(empty.c_str(), kContentWritable | kContentSetSize | kContentFlushOnClose, 5000,
                                     &fb, &view, &err),
            1);
  // kContentSetSize with 5000 grows the empty file to 5000 bytes mapped writable. The bytes
  // written through view.data reach the file by the time the buffer is closed.
  ASSERT_NE(fb, nullptr);
  ASSERT_EQ(view.size, 5000u);
  std::memset(view.data, 'k', 5000);
  EXPECT_EQ(fb->flushOnClose, 1u);
  EXPECT_EQ(CloseFileFullContentBufferEx(fb, 1, &err), 1);
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(ReadFile(dir_ / "empty.bin"), Bytes(5000, 'k'));
  // New size 0: the file is emptied and there is nothing to map.
  ASSERT_EQ(GetFileFullContentBuffer(empty.c_str(), kContentWritable | kContentSetSize, 0, &fb, &view, &err), 1);
  EXPECT_EQ(fb, nullptr);
  EXPECT_EQ(view.size, 0u);
  EXPECT_EQ(fs::file_size(dir_ / "empty.bin"), 0u);

  const std::u16string missing = Name("nope.bin");
  // A failed call sets view.size to UINT64_MAX, so a caller can tell failure from an empty file,
  // whose size is 0.
  EXPECT_EQ(GetFileFullContentBuffer(missing.c_str(), 0, 0, &fb, &view, &err), 0);
  EXPECT_EQ(view.size, UINT64_MAX);
  ExpectFileError(err, ksw::plat::kErrFileNotFound, missing);
  // Without a place to store the buffer pointer, the call fails.
  EXPECT_EQ(GetFileFullContentBuffer(name.c_str(), 0, 0, nullptr, &view, &err), 0);
}

TEST_F(FileLayer, TemporaryFolderAndNames) {
  // A stored folder may be up to 287 characters and 288 is refused; got below has room for 287
  // characters and the terminator.
  EXPECT_EQ(SetTempDirectory(std::u16string(287, u'a').c_str()), 1);
  EXPECT_EQ(SetTempDirectory(std::u16string(288, u'a').c_str()), 0);
  // The 287-character folder is still set, and like one of 260 it is refused for disk temporaries,
  // so both following calls return 0.
  char16_t out[kTempNameCapacity];
  // A stored folder of 260 characters or more cannot hold disk temporaries.
  EXPECT_EQ(MakeTempFileName(u"KSW", out, 0, 0), 0);
  EXPECT_EQ(SetTempDirectory(std::u16string(260, u'a').c_str()), 1);
  EXPECT_EQ(MakeTempFileName(u"KSW", out, 0, 0), 0);

  const std::u16string folder = U16(dir_.path());
  ASSERT_EQ(SetTempDirectory(folder.c_str()), 1);
  char16_t got[288];
  ASSERT_EQ(GetTempDirectory(got), 1);
  EXPECT_EQ(std::u16string(got), folder);
  // The last two arguments say whether a virtual name is allowed and what size is expected. With 0
  // the name is on disk: the folder, one separator and the three prefix characters, hence
  // folder.size() + 4.
  ASSERT_EQ(MakeTempFileName(GetUnicodeKSWPrefix(), out, 0, 100), 1);
  const std::u16string disk(out);
  const std::u16string sep = ksw::test::Win32Build() ? u"\\" : u"/";  // as the system writes it
  EXPECT_EQ(disk.substr(0, folder.size() + 4), folder + sep + u"KSW");
  struct stat st;
  // The name was made as a real file, so stat finds it.
  ASSERT_EQ(stat(ksw::test::HostPath(disk).string().c_str(), &st), 0);
  // Created exclusively, private to the user: by its mode on POSIX, by the folder's access rules on Windows.
  if (!ksw::test::Win32Build()) {
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }

  // Virtual when allowed and within the budget; on disk when it does not fit.
  ASSERT_EQ(MakeTempFileName(GetUnicodeKSWPrefix(), out, 1, 100), 1);
  EXPECT_EQ(out[0], u'*');
  ASSERT_EQ(MakeTempFileName(GetUnicodeKSWPrefix(), out, 1, 0x100000000ull), 1);
  EXPECT_NE(out[0], u'*');

  // A null folder brings back the system's default, which is not the scratch folder.
  SetTempDirectory(nullptr);
  ASSERT_EQ(GetTempDirectory(got), 1);
  EXPECT_NE(std::u16string(got), folder);

  // Given a nonzero unique number, the call returns that number and builds prefix, its hex digits
  // and ".TMP", so 0x2F gives "KSW2F.TMP".
  EXPECT_EQ(KswGetTempFileName(folder.c_str(), u"KSW", 0x2F, out), 0x2Fu);
  const std::u16string made(out);
  EXPECT_EQ(made.substr(0, folder.size() + 1), folder + sep);
  std::u16string leaf = made.substr(folder.size() + 1);
  // Upper-casing the leaf makes the check independent of the case of the extension.
  for (char16_t& c : leaf) {
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);  // Windows writes ".tmp"
  }
  EXPECT_EQ(leaf, u"KSW2F.TMP");
}

TEST_F(FileLayer, CopiesKeepTheDate) {
  ErrorInfoBlock* err = nullptr;
  WriteFile(dir_ / "empty.src", std::string());
  fs::last_write_time(dir_ / "empty.src", OldTime());
  // Even an empty source yields a target, dated like the source.
  ASSERT_EQ(ManualCopyFile(Name("empty.src").c_str(), Name("empty.dst").c_str(), 0, 0, &err), 1);
  EXPECT_EQ(fs::file_size(dir_ / "empty.dst"), 0u);
  const auto srcTime = fs::last_write_time(dir_ / "empty.src");
  // Dates are kept to the millisecond.
  auto diff = fs::last_write_time(dir_ / "empty.dst") - srcTime;
  EXPECT_LT(std::chrono::abs(diff), std::chrono::milliseconds(1));

  const Bytes hundred = ksw::test::RandomBytes(100, 9);
  WriteFile(dir_ / "h.src", hundred);
  fs::last_write_time(dir_ / "h.src", OldTime());
  // openFailed starts at 7 so the check proves the call wrote 0 on success.
  uint32_t openFailed = 7;
  // The last argument 10 limits the copy to the first 10 bytes. With these arguments the date is
  // not carried over, so the target is more than 24 hours newer than its 500-day-old source.
  ASSERT_EQ(CopyFileThroughLowLevel(Name("h.src").c_str(), Name("h.dst").c_str(), 0, &err, 0, 1, 0, &openFailed, 10), 1);
  EXPECT_EQ(openFailed, 0u);
  EXPECT_EQ(ReadFile(dir_ / "h.dst"), Bytes(hundred.begin(), hundred.begin() + 10));
  EXPECT_GT(fs::last_write_time(dir_ / "h.dst") - fs::last_write_time(dir_ / "h.src"), std::chrono::hours(24));

  // A big file through 128 KiB blocks, and the system copy.
  const Bytes big = ksw::test::RandomBytes(300000, 4);
  WriteFile(dir_ / "big.src", big);
  fs::last_write_time(dir_ / "big.src", OldTime());
  // 300000 bytes take three 128 KiB blocks: two full ones of 131072 bytes and a last one of 37856.
  // The date is kept to the millisecond.
  ASSERT_EQ(ManualCopyFile(Name("big.src").c_str(), Name("big.dst").c_str(), 0, 1, &err), 1);
  EXPECT_EQ(ReadFile(dir_ / "big.dst"), big);
  EXPECT_LT(std::chrono::abs(fs::last_write_time(dir_ / "big.dst") - fs::last_write_time(dir_ / "big.src")),
            std::chrono::milliseconds(1));
  // The system copy keeps the write time exactly, tick for tick.
  ASSERT_EQ(CopyFileAnyKind(Name("big.src").c_str(), Name("big2.dst").c_str(), 0, 0, &err), 1);
  EXPECT_EQ(ReadFile(dir_ / "big2.dst"), big);
  EXPECT_EQ(ksw::test::WriteTimeTicks(dir_ / "big2.dst"), ksw::test::WriteTimeTicks(dir_ / "big.src"));

  // The target's folder missing: the caller is told so it may create it.
  const std::u16string deep = Name("new/folder/x.dst");
  // With the target's folder missing, the copy fails, openFailed becomes 1 and the block carries
  // kErrPathNotFound with the target name. Once the folder exists, the same call copies all 100
  // bytes, since 0 as the last argument sets no limit.
  ASSERT_EQ(CopyFileThroughLowLevel(Name("h.src").c_str(), deep.c_str(), 0, &err, 0, 0, 0, &openFailed, 0), 0);
  EXPECT_EQ(openFailed, 1u);
  ExpectFileError(err, ksw::plat::kErrPathNotFound, deep);
  ASSERT_EQ(CreateDirectoryTree(Name("new/folder").c_str()), 1);
  ASSERT_EQ(CopyFileThroughLowLevel(Name("h.src").c_str(), deep.c_str(), 0, &err, 0, 0, 0, &openFailed, 0), 1);
  EXPECT_EQ(ReadFile(dir_ / "new/folder/x.dst"), hundred);
}

TEST_F(FileLayer, CopyingAFileOntoItselfIsRefusedAndKeepsIt) {
  ErrorInfoBlock* err = nullptr;
  const Bytes data = ksw::test::RandomBytes(1000, 5);
  WriteFile(dir_ / "self.bin", data);
  fs::create_hard_link(dir_ / "self.bin", dir_ / "alias.bin");
  const std::u16string self = Name("self.bin");
  // Three names for the one file: itself, a hard link, and a path with a "." component written
  // with backslashes. Each must be recognised as the source.
  for (const std::u16string& target : {self, Name("alias.bin"), U16(dir_.path()) + u"\\.\\self.bin"}) {
    EXPECT_EQ(ManualCopyFile(self.c_str(), target.c_str(), 0, 0, &err), 0);
    // ManualCopyFile refuses with a sharing violation naming the target, and CopyFileAnyKind fails
    // too. In each case the source keeps its 1000 bytes.
    ExpectFileError(err, ksw::plat::kErrSharingViolation, target);
    EXPECT_EQ(CopyFileAnyKind(self.c_str(), target.c_str(), 0, 0, &err), 0);
    ASSERT_NE(err, nullptr);
    FreeErrorInfoBlock(err);
    err = nullptr;
    EXPECT_EQ(ReadFile(dir_ / "self.bin"), data);
  }
  // IsSameFile matches the hard link and the dotted path. It does not match a separate file with
  // equal bytes, nor a name that does not exist.
  EXPECT_TRUE(ksw::IsSameFile(self.c_str(), Name("alias.bin").c_str()));
  EXPECT_TRUE(ksw::IsSameFile(self.c_str(), (U16(dir_.path()) + u"\\.\\self.bin").c_str()));
  WriteFile(dir_ / "copy.bin", data);
  EXPECT_FALSE(ksw::IsSameFile(self.c_str(), Name("copy.bin").c_str()));
  EXPECT_FALSE(ksw::IsSameFile(self.c_str(), Name("none.bin").c_str()));
  // A virtual file onto itself as well.
  LowLevelHandle* h = OpenLowLevel(u"*self", kLowLevelCreate, 0, 0, 4, &err);
  // The '*' name made a virtual file, and four bytes are written to it next.
  ASSERT_NE(h, nullptr);
  LowLevelWrite(h, "four", 4, &err);
  LowLevelClose(h, &err);
  // Copying the virtual file onto itself fails as well and leaves its 4 bytes in place.
  EXPECT_EQ(ManualCopyFile(u"*self", u"*self", 0, 0, &err), 0);
  FreeErrorInfoBlock(err);
  err = nullptr;
  EXPECT_EQ(ksw::LookupVirtualFile(u"*self")->size, 4u);
  EXPECT_TRUE(ksw::IsSameFile(u"*self", u"*self"));
  // Virtual names compare case-sensitively, and the virtual name does not match the disk name.
  EXPECT_FALSE(ksw::IsSameFile(u"*self", u"*Self"));
  EXPECT_FALSE(ksw::IsSameFile(u"*self", self.c_str()));
  // Moving a virtual file onto itself reports success and keeps the file.
  EXPECT_EQ(KswMoveFile(u"*self", u"*self"), 1);
  EXPECT_NE(ksw::LookupVirtualFile(u"*self"), nullptr);
}

TEST_F(FileLayer, MovesBetweenDiskAndVirtualNames) {
  const Bytes data = ksw::test::RandomBytes(200000, 6);
  WriteFile(dir_ / "m.bin", data);
  fs::last_write_time(dir_ / "m.bin", OldTime());
  const auto when = fs::last_write_time(dir_ / "m.bin");
  const std::u16string disk = Name("m.bin");

  // Disk to virtual: copied with its date, the disk file deleted.
  ASSERT_EQ(KswMoveFile(disk.c_str(), u"*moved"), 1);
  EXPECT_FALSE(fs::exists(dir_ / "m.bin"));
  VirtualFile* f = ksw::LookupVirtualFile(u"*moved");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->size, data.size());
  EXPECT_EQ(std::memcmp(f->data, data.data(), data.size()), 0);
  ZtkTm date{};
  EXPECT_TRUE(ksw::GetVirtualFileDate(u"*moved", &date));

  // A virtual source whose copy fails stays where it is.
  EXPECT_EQ(KswMoveFile(u"*moved", Name("no/such/folder/x.bin").c_str()), 0);
  EXPECT_NE(ksw::LookupVirtualFile(u"*moved"), nullptr);
  EXPECT_EQ(KswMoveFile(u"*absent", Name("x.bin").c_str()), 0);
  EXPECT_FALSE(fs::exists(dir_ / "x.bin"));

  // Virtual to disk: copied with the date it brought along, the virtual file deleted.
  const std::u16string back = Name("back.bin");
  // The moved-back file carries the date within one second, a wider tolerance than the millisecond
  // one for disk copies.
  ASSERT_EQ(KswMoveFile(u"*moved", back.c_str()), 1);
  EXPECT_EQ(ksw::LookupVirtualFile(u"*moved"), nullptr);
  EXPECT_EQ(ReadFile(dir_ / "back.bin"), data);
  EXPECT_LT(std::chrono::abs(fs::last_write_time(dir_ / "back.bin") - when), std::chrono::seconds(1));

  // Virtual to virtual over an existing, longer file: the target ends where the copy ends.
  ErrorInfoBlock* err = nullptr;
  LowLevelHandle* h = OpenLowLevel(u"*long", kLowLevelCreate, 0, 0, 10, &err);
  ASSERT_NE(h, nullptr);
  LowLevelWrite(h, "0123456789", 10, &err);
  LowLevelClose(h, &err);
  h = OpenLowLevel(u"*short", kLowLevelCreate, 0, 0, 3, &err);
  ASSERT_NE(h, nullptr);
  LowLevelWrite(h, "abc", 3, &err);
  LowLevelClose(h, &err);
  // Moving the 3-byte file over the 10-byte one leaves a target of exactly 3 bytes, with nothing
  // of the old tail, and deletes the source.
  ASSERT_EQ(KswMoveFile(u"*short", u"*long"), 1);
  f = ksw::LookupVirtualFile(u"*long");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->size, 3u);
  EXPECT_EQ(std::memcmp(f->data, "abc", 3), 0);
  EXPECT_EQ(ksw::LookupVirtualFile(u"*short"), nullptr);

  // Disk to disk replaces the target.
  WriteFile(dir_ / "other.bin", std::string("old"));
  // Moving one disk file onto another replaces the target's "old" bytes and removes the source.
  ASSERT_EQ(KswMoveFile(back.c_str(), Name("other.bin").c_str()), 1);
  EXPECT_EQ(ReadFile(dir_ / "other.bin"), data);
  EXPECT_FALSE(fs::exists(dir_ / "back.bin"));

  // Deleting: disk and virtual names.
  EXPECT_EQ(MyDeleteFile(Name("other.bin").c_str(), 0), 1);
  EXPECT_EQ(MyDeleteFile(Name("other.bin").c_str(), 0), 0);
  EXPECT_EQ(DeleteTempFile(u"*long", 0), 1);
  EXPECT_EQ(MyDeleteFile(u"*long", 0), 0);
}

// Replacing a file by a complete one: the target is the old file or the whole new one, never a mix;
// across devices through a flushed copy beside the target; a failure leaves both files as they were.
TEST_F(FileLayer, ReplacingByACompleteFile) {
  const Bytes data = ksw::test::RandomBytes(300000, 8);
  const std::u16string target = Name("archive.ksw");
  const Bytes kOld(11, 'o');
  // Reset puts back the 11-byte old target and writes the complete file at the given place, so
  // every case starts from the same pair.
  const auto Reset = [&](const fs::path& complete) {
    WriteFile(dir_ / "archive.ksw", kOld);
    WriteFile(complete, data);
  };
  ErrorInfoBlock* err = nullptr;

  // Same folder, and a target that does not exist yet.
  Reset(dir_ / "new.tmp");
  // Replacing an existing target in the same folder gives it the new bytes and removes the
  // complete file. Replacing a name that does not exist yet also succeeds and records no error.
  ASSERT_EQ(KswReplaceFileFlushed(Name("new.tmp").c_str(), target.c_str(), &err), 1);
  EXPECT_EQ(ReadFile(dir_ / "archive.ksw"), data);
  EXPECT_FALSE(fs::exists(dir_ / "new.tmp"));
  WriteFile(dir_ / "new.tmp", data);
  ASSERT_EQ(KswReplaceFileFlushed(Name("new.tmp").c_str(), Name("fresh.ksw").c_str(), &err), 1);
  EXPECT_EQ(ReadFile(dir_ / "fresh.ksw"), data);
  EXPECT_EQ(err, nullptr);

  // Failures: the target stays as it was, and so does the complete file.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::u16string complete;
  };
  // held is set only by the third case's arrange and closed after each case, so the next case
  // starts with the target free.
  plat::File* held = nullptr;
  // Three failures: a complete file that does not exist, the target given as its own complete
  // file, and a target held open by a handle that shares only reading.
  const Case failures[] = {
      {"no complete file", [] {}, Name("absent.tmp")},
      {"the target itself", [] {}, target},
      {"target open without sharing deletion",
       [&] { held = plat::FileOpen(target.c_str(), plat::kAccessRead, plat::kShareRead, plat::kOpenExisting, 0); },
       Name("new.tmp")},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.what);
    Reset(dir_ / "new.tmp");
    c.arrange();
    // Each failure returns 0 with an error block. The block is freed and err cleared because the
    // first recorded failure wins.
    EXPECT_EQ(KswReplaceFileFlushed(c.complete.c_str(), target.c_str(), &err), 0);
    EXPECT_NE(err, nullptr);
    FreeErrorInfoBlock(err);
    err = nullptr;
    if (held) plat::FileClose(held);
    held = nullptr;
    EXPECT_EQ(ReadFile(dir_ / "archive.ksw"), kOld);
    EXPECT_EQ(ReadFile(dir_ / "new.tmp"), data);
  }

  // Across devices, when the machine has a memory file system on another device than the scratch folder.
  const fs::path other = "/dev/shm";
  struct stat a{}, b{};
  // The cross-device part runs only when /dev/shm and the scratch folder both exist and lie on
  // different devices; otherwise the test ends here.
  if (stat(other.string().c_str(), &a) != 0 || stat(dir_.path().string().c_str(), &b) != 0 || a.st_dev == b.st_dev) return;
  // The process id keeps this folder apart from that of another run at the same time.
  const fs::path far = other / ("ksw-replace-" + std::to_string(getpid()));
  fs::create_directories(far);
  // Remover deletes the folder whenever the test leaves, also when an ASSERT returns early.
  struct Remover {
    fs::path p;
    ~Remover() { fs::remove_all(p); }
  } remover{far};
  Reset(far / "new.tmp");
  // A copy cut short by a full disk leaves neither a changed target nor the copy.
  plat::SetWriteLimitForTest(100000);
  // The write limit stops the cross-device copy after 100000 of the 300000 bytes. It is lifted
  // right after the call so no later step is cut short.
  EXPECT_EQ(KswReplaceFileFlushed(U16(far / "new.tmp").c_str(), target.c_str(), &err), 0);
  plat::SetWriteLimitForTest(UINT64_MAX);
  FreeErrorInfoBlock(err);
  err = nullptr;
  EXPECT_EQ(ReadFile(dir_ / "archive.ksw"), kOld);
  EXPECT_TRUE(fs::exists(far / "new.tmp"));
  // "archive.ksw.kswnew" is the copy beside the target. After the failure neither it nor a changed
  // target remains, and the complete file is still on the other device.
  EXPECT_FALSE(fs::exists(dir_ / "archive.ksw.kswnew"));
  // Without the limit the replace succeeds: the target gets the data, the complete file is deleted
  // and no copy is left beside the target.
  ASSERT_EQ(KswReplaceFileFlushed(U16(far / "new.tmp").c_str(), target.c_str(), &err), 1);
  EXPECT_EQ(ReadFile(dir_ / "archive.ksw"), data);
  EXPECT_FALSE(fs::exists(far / "new.tmp"));
  EXPECT_FALSE(fs::exists(dir_ / "archive.ksw.kswnew"));
}

TEST_F(FileLayer, FolderSearch) {
  WriteFile(dir_ / "one.txt", std::string("1"));
  WriteFile(dir_ / "two.txt", std::string("22"));
  WriteFile(dir_ / "three.dat", std::string("333"));
  // The folder named sub.txt matches the pattern too, so the search returns it with isFolder set;
  // three.dat does not match.
  fs::create_directory(dir_ / "sub.txt");
  // The pattern is joined with a backslash, which the search accepts as a separator.
  FileSearching* s = InitFileSearching((U16(dir_.path()) + u"\\*.txt").c_str());
  ASSERT_NE(s, nullptr);
  std::set<std::string> names;
  for (ItemContent* item = GetNextItemContent(s); item; item = GetNextItemContent(s)) {
    const std::string n = ksw::Utf16ToUtf8(item->name);
    names.insert(n);
    if (n == "two.txt") {
      EXPECT_EQ(item->size, 2u);
    }
    EXPECT_EQ(item->isFolder, n == "sub.txt" ? 1u : 0u);
  }
  EXPECT_EQ(names, (std::set<std::string>{"one.txt", "two.txt", "sub.txt"}));
  // After the last item the search keeps returning null.
  EXPECT_EQ(GetNextItemContent(s), nullptr);
  EXPECT_EQ(CloseFileSearching(s), 1);
  // Closing a null search returns 0.
  EXPECT_EQ(CloseFileSearching(nullptr), 0);

  // "*" lists six entries: ".", "..", the three files and the folder.
  s = InitFileSearching((U16(dir_.path()) + u"/*").c_str());
  ASSERT_NE(s, nullptr);
  int dots = 0, count = 0;
  for (ItemContent* item = GetNextItemContent(s); item; item = GetNextItemContent(s)) {
    ++count;
    const std::u16string n(item->name);
    if (n == u"." || n == u"..") ++dots;
  }
  EXPECT_EQ(dots, 2);
  EXPECT_EQ(count, 6);
  CloseFileSearching(s);
  // A pattern that matches nothing yields no search object at all, rather than an empty one.
  EXPECT_EQ(InitFileSearching((U16(dir_.path()) + u"/*.none").c_str()), nullptr);
}

TEST_F(FileLayer, Names) {
  char16_t folder[16], file[16];
  // Forward slashes in the folder part come back as backslashes. A name without a slash gives an
  // empty folder and the whole name as file.
  ASSERT_EQ(SplitPathAtLastSlash(u"a/b/c.txt", folder, 16, file, 16), 1);
  EXPECT_EQ(std::u16string(folder), u"a\\b");
  EXPECT_EQ(std::u16string(file), u"c.txt");
  ASSERT_EQ(SplitPathAtLastSlash(u"c.txt", folder, 16, file, 16), 1);
  EXPECT_EQ(std::u16string(folder), u"");
  EXPECT_EQ(std::u16string(file), u"c.txt");
  // The folder part "abc" needs 3 characters plus a terminator, so capacity 3 fails and 4
  // succeeds.
  EXPECT_EQ(SplitPathAtLastSlash(u"abc/d", folder, 3, file, 16), 0);  // folder: slash at 3 >= capacity 3
  EXPECT_EQ(SplitPathAtLastSlash(u"abc/d", folder, 4, file, 16), 1);
  EXPECT_EQ(SplitPathAtLastSlash(u"abc/de", folder, 4, file, 4), 0);  // file: 6 - 3 + 1 >= 4
  // "c.txt" needs 5 characters plus a terminator, more than file capacity 5, while folder capacity
  // 4 is enough for the empty folder.
  EXPECT_EQ(SplitPathAtLastSlash(u"c.txt", folder, 4, file, 5), 0);

  char16_t out[16];
  // The last argument picks the separator: 1 gives backslashes, 0 forward slashes. "a/b\c" is 5
  // characters, so capacity 5 leaves no room for the terminator and fails.
  ASSERT_EQ(ConvertFileNameAndPath(u"a/b\\c", out, 16, 1), 1);
  EXPECT_EQ(std::u16string(out), u"a\\b\\c");
  ASSERT_EQ(ConvertFileNameAndPath(u"a/b\\c", out, 16, 0), 1);
  EXPECT_EQ(std::u16string(out), u"a/b/c");
  EXPECT_EQ(ConvertFileNameAndPath(u"a/b\\c", out, 5, 0), 0);
  char16_t inPlace[] = u"x\\y";
  // A null output converts the input in place, within the given capacity of 4.
  ASSERT_EQ(ConvertFileNameAndPath(inPlace, nullptr, 4, 0), 1);
  EXPECT_EQ(std::u16string(inPlace), u"x/y");

  char16_t full[1024];
  uint32_t length = 0;
  // Absolute names in the system's form ("Z:\x\z.txt" under Wine).
  const std::u16string xz = U16(fs::path("/x/z.txt"));
  // ".." drops "y". A capacity of exactly the name's length fails, and length then reports the
  // size needed: one more, for the terminator.
  ASSERT_EQ(GetCanonicalFileName(u"/x/y/../z.txt", full, 1024, &length), 1);
  EXPECT_EQ(std::u16string(full), xz);
  EXPECT_EQ(length, xz.size());
  EXPECT_EQ(GetCanonicalFileName(u"/x/y/../z.txt", full, uint32_t(xz.size()), &length), 0);
  EXPECT_EQ(length, xz.size() + 1);  // the size needed
  // A virtual name is returned as it is.
  ASSERT_EQ(GetCanonicalFileName(u"*virtual", full, 1024, &length), 1);
  EXPECT_EQ(std::u16string(full), u"*virtual");
  char16_t* part = nullptr;
  // Returns the full name's length and points part at its last component. A name ending in a slash
  // has no last component, so part is null.
  EXPECT_EQ(KswGetFullPathName(u"/p/q/r.bin", 1024, full, &part), U16(fs::path("/p/q/r.bin")).size());
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(std::u16string(part), u"r.bin");
  EXPECT_EQ(KswGetFullPathName(u"/p/q/", 1024, full, &part), U16(fs::path("/p/q/")).size());
  EXPECT_EQ(part, nullptr);

  const std::u16string tree = U16(dir_.path()) + u"\\t1\\t2/t3";
  // Both separators are accepted, and calling again on an existing tree succeeds. A path that runs
  // through a plain file fails.
  ASSERT_EQ(CreateDirectoryTree(tree.c_str()), 1);
  EXPECT_TRUE(fs::is_directory(dir_ / "t1/t2/t3"));
  EXPECT_EQ(CreateDirectoryTree(tree.c_str()), 1);  // already there
  WriteFile(dir_ / "plain", std::string("f"));
  EXPECT_EQ(CreateDirectoryTree((U16(dir_.path()) + u"/plain/sub").c_str()), 0);
}

TEST_F(FileLayer, DatesRoundTripAsLocalTime) {
  WriteFile(dir_ / "d.bin", std::string("12345"));
  const std::u16string n = Name("d.bin");
  // Fields in order, as the checks read them back: milliseconds 250, seconds 7, minutes 8, hours
  // 9, day 10, month 11, year 2012, zone 0.
  const ZtkTm when{250, 7, 8, 9, 10, 11, 2012, 0};
  ASSERT_EQ(SetFileDate(n.c_str(), &when), 1);
  ZtkTm got{};
  ASSERT_EQ(GetFileSizeAndDate(n.c_str(), &got, nullptr), 5u);
  EXPECT_EQ(got.year, 2012u);
  EXPECT_EQ(got.month, 11u);
  EXPECT_EQ(got.day, 10u);
  EXPECT_EQ(got.hours, 9u);
  EXPECT_EQ(got.minutes, 8u);
  EXPECT_EQ(got.seconds, 7u);
  EXPECT_EQ(got.milliseconds, 250u);
  // The zone field holds the bias in steps of 15 plus 128: a bias of -60 gives -60 / 15 + 128 =
  // 124.
  EXPECT_EQ(got.zone, uint32_t(ksw::plat::CurrentTimeZoneBias() / 15 + 128));

  // The date is UTC = local + bias.
  ksw::plat::CivilTime civil{2012, 11, 0, 10, 9, 8, 7, 250};
  // civil describes the same moment as when. Converted as plain numbers, it is the local file time
  // the stored date must differ from by the bias.
  uint64_t local = 0;
  ASSERT_TRUE(ksw::plat::CivilToFileTime(civil, &local));
  uint64_t written = 0;
  ksw::plat::File* f = OpenFileWithFallback(n.c_str(), ksw::plat::kAccessRead, ksw::plat::kShareRead, 0,
                                            ksw::plat::kOpenExisting, 0);
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(ksw::plat::FileGetTimes(f, nullptr, nullptr, &written));
  ksw::plat::FileClose(f);
  // The stored file time minus the local one equals the bias times 600000000, showing the date was
  // read as local time and stored with the bias added.
  EXPECT_EQ(int64_t(written - local), int64_t(ksw::plat::CurrentTimeZoneBias()) * 600000000);

  // Closing with a date sets it and says so.
  ErrorInfoBlock* err = nullptr;
  LowLevelHandle* h = OpenLowLevel(n.c_str(), kLowLevelReadWrite, 0, 0, 0, &err);
  ASSERT_NE(h, nullptr);
  uint32_t dateSet = 0;
  const ZtkTm other{0, 0, 30, 12, 1, 2, 2003, 0};
  // Closing with a date stamps the file and reports it through dateSet; the year and hour read
  // back match other.
  EXPECT_EQ(LowLevelCloseSetDate(h, 0, &other, &dateSet, &err), 1);
  EXPECT_EQ(dateSet, 1u);
  ASSERT_EQ(GetFileSizeAndDate(n.c_str(), &got, nullptr), 5u);
  EXPECT_EQ(got.year, 2003u);
  EXPECT_EQ(got.hours, 12u);

  // A virtual name accepts a date and a missing file fails. Day 31 of month 2 is no valid date and
  // is refused.
  EXPECT_EQ(SetFileDate(u"*virtual", &when), 1);
  EXPECT_EQ(SetFileDate(Name("none").c_str(), &when), 0);
  const ZtkTm bad{0, 0, 0, 0, 31, 2, 2012, 0};
  EXPECT_EQ(SetFileDate(n.c_str(), &bad), 0);
  // For a missing file the size is UINT64_MAX and the block names the file.
  EXPECT_EQ(GetFileSizeAndDate(Name("none").c_str(), &got, &err), UINT64_MAX);
  ExpectFileError(err, ksw::plat::kErrFileNotFound, Name("none"));
}

TEST_F(FileLayer, FoldersAndDevicesAreNamedAsSuchWhereAFileIsNeeded) {
  fs::create_directories(dir_ / "box.ksw");
  EXPECT_TRUE(ksw::IsFolderName(Name("box.ksw").c_str()));
  EXPECT_FALSE(ksw::IsFolderName(Name("missing").c_str()));
  ErrorInfoBlock* err = nullptr;
  // Every open mode refuses a folder with a -2 block whose message says it is a folder and whose
  // name is the folder's.
  for (uint32_t mode : {kLowLevelRead, kLowLevelReadWrite, kLowLevelCreate}) {
    EXPECT_EQ(OpenLowLevel(Name("box.ksw").c_str(), mode, 0, 0, 0, &err), nullptr) << mode;
    ASSERT_NE(err, nullptr) << mode;
    EXPECT_EQ(GetErrorNumber(err), -2);
    EXPECT_EQ(std::u16string(ksw::ErrorMessage(err)), u"it is a folder") << mode;
    EXPECT_EQ(ErrorName(err), Name("box.ksw"));
    FreeErrorInfoBlock(err);
    err = nullptr;
  }
  // A device has no size to take, and its bytes are no file's contents.
  const std::u16string device = ksw::test::Win32Build() ? u"NUL" : u"/dev/zero";
  // Each build uses its own device name. Asking its size fails with UINT64_MAX and a message
  // saying it is not a regular file.
  EXPECT_EQ(GetFileSizeAndDate(device.c_str(), nullptr, &err), UINT64_MAX);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(GetErrorNumber(err), -2);
  EXPECT_EQ(std::u16string(ksw::ErrorMessage(err)), u"it is not a regular file (a device, pipe or socket)");
  FreeErrorInfoBlock(err);
}

TEST_F(FileLayer, ErrorBlocks) {
  ErrorInfoBlock* err = nullptr;
  ASSERT_EQ(SetFileErrorInfo(u"f.txt", ksw::plat::kErrAccessDenied, &err), 1);
  // Items in order: system text (tag 2), name (tag 1), the code (tag 3); value = the code.
  const uint8_t* b = reinterpret_cast<const uint8_t*>(err);
  // The test reads the block's layout directly: the value at byte 8, the item count at 12 and, at
  // 24, the offset of the tag table from the block's start.
  uint32_t n, tags, value;
  std::memcpy(&n, b + 12, 4);
  std::memcpy(&tags, b + 24, 4);
  std::memcpy(&value, b + 8, 4);
  ASSERT_EQ(n, 3u);
  EXPECT_EQ(value, uint32_t(ksw::plat::kErrAccessDenied));
  uint32_t t[3];
  std::memcpy(t, b + tags, 12);
  EXPECT_EQ(t[0], 2u);
  EXPECT_EQ(t[1], 1u);
  EXPECT_EQ(t[2], 3u);
  // The first failure wins.
  EXPECT_EQ(SetFileErrorInfo(u"g.txt", ksw::plat::kErrFileNotFound, &err), 0);
  // The second call returned 0 and kept the first block, so the name is still f.txt.
  EXPECT_EQ(ErrorName(err), u"f.txt");
  FreeErrorInfoBlock(err);
  err = nullptr;
  // Code 0: no text; no name: no name item.
  ASSERT_EQ(SetFileErrorInfo(nullptr, 0, &err), 1);
  std::memcpy(&n, reinterpret_cast<const uint8_t*>(err) + 12, 4);
  EXPECT_EQ(n, 1u);
  FreeErrorInfoBlock(err);
  EXPECT_EQ(SetFileErrorInfo(u"x", 5, nullptr), 0);

  ErrorInfoItem item{};
  // The text item has tag 2, and its size is in bytes counting the terminator, two per UTF-16
  // unit. The caller frees the text with ZtkFree.
  ASSERT_EQ(GetSystemErrorText(ksw::plat::kErrSharingViolation, &item), 1);
  EXPECT_EQ(item.tag, 2u);
  EXPECT_EQ(item.size, (zkUnicodeStrlen(static_cast<const char16_t*>(item.data)) + 1) * 2);
  ZtkFree(const_cast<void*>(item.data));
  // Code 0, and a code with no system text, give no item.
  EXPECT_EQ(GetSystemErrorText(0, &item), 0);
  EXPECT_EQ(GetSystemErrorText(0xDEAD, &item), 0);
}

}  // namespace
