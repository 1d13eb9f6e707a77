// Crash safety of changes to an archive: whatever point a change is cut at (a killed process, a full
// disk), the archive opens afterwards as it was before the change or as the finished change left it,
// and a finished change writes exactly the bytes it writes without the journal.
#include <gtest/gtest.h>

#ifndef _WIN32  // the tests with a second process (fork) are POSIX ones
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

#include <cstdlib>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "container/container_writer.h"
#include "core/container/directory_info.h"
#include "core/container/tag_set.h"
#include "core/container/tail_journal.h"
#include "core/io/file_operations.h"
#include "core/io/full_content_buffer.h"
#include "core/io/low_level_file.h"
#include "core/platform/platform.h"
#include "support/archive_builder.h"
#include "support/archive_check.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using ksw::test::Bytes;
using ksw::test::FileSpec;
using ksw::test::ReadFile;
using ksw::test::ScratchDir;
using ksw::test::U16;
using ksw::test::WriteFile;
using ksw::test::WriteVersion;

namespace {

fs::path SideOf(const fs::path& archive) { return archive.string() + ".kswtail"; }

ZtkFile* OpenArchive(const std::u16string& name, uint32_t mode, int* result, std::u16string* message = nullptr) {
  const ZtkFileParam param{sizeof(ZtkFileParam), mode, name.c_str()};
  ZtkFile* h = nullptr;
  ErrorInfoBlock* err = nullptr;
  *result = ZtkFileOpen(&param, &h, &err);
  if (message && err && ksw::ErrorMessage(err)) *message = ksw::ErrorMessage(err);
  FreeErrorInfoBlock(err);
  return h;
}

// Opens an archive for reading and reads every version's directory information: 0 or the failure.
int OpenAndReadAll(const fs::path& archive) {
  int r = 0;
  ZtkFile* h = OpenArchive(U16(archive), kZtkModeRead, &r);
  if (!h) return r;
  uint32_t count = 0;
  DirectoryInfo** all = ReadAllDirInfo(h, &count, 0xFFFFFFFF, &r);
  if (all) FreeAllDirInfo(all, count);
  ZtkClose(h, nullptr);
  return r;
}

// What an archive holds, version by version: every file's name, size, CRC-32 and the raw bytes of its
// file block. Empty when the archive cannot be opened or read.
std::vector<std::string> Versions(const fs::path& archive) {
  int r = 0;
  ZtkFile* h = OpenArchive(U16(archive), kZtkModeRead, &r);
  if (!h) return {};
  uint32_t count = 0;
  DirectoryInfo** all = ReadAllDirInfo(h, &count, 0xFFFFFFFF, &r);
  const uint64_t dataStart = h->file->prefix + ksw::ztk::kHeaderSize;
  const uint32_t shift = h->file->alignmentShift;
  ZtkClose(h, nullptr);
  if (!all) return {};
  const Bytes bytes = ReadFile(archive);
  std::vector<std::string> out;
  for (uint32_t v = 0; v < count; ++v) {
    std::string d = std::to_string(all[v]->directoryType);
    for (uint32_t i = 0; i < all[v]->fileCount; ++i) {
      const DirectoryInfoFile& f = all[v]->files[i];
      d += "|" + fs::path(std::u16string(f.name)).string() + ":" + std::to_string(f.size) + ":" + std::to_string(f.crc);
      const void* loc = nullptr;
      uint32_t len = 0;
      ksw::ztk::FileLocation l;
      if (GetTag(all[v]->fileTagLists[i], kTagFileLocation, &loc, &len) && ksw::ztk::ParseFileLocation(loc, len, &l) &&
          l.blockLength) {
        const uint64_t at = dataStart + (l.blockPosition << shift);
        if (at + l.blockLength > bytes.size()) return {};
        d.append(bytes.begin() + at, bytes.begin() + at + l.blockLength);
      }
    }
    out.push_back(d);
  }
  FreeAllDirInfo(all, count);
  return out;
}

// A change to an archive open for writing, as the version operations make them: blocks, then the
// finalisation in every case. Returns the first failure.
using Change = std::function<int(ZtkFile*)>;

int FinishChange(ZtkFile* h, int r) {
  const int flushed = ZtkFlushDirectoryTable(h, nullptr);
  return r ? r : flushed;
}

struct ChangeCase {
  const char* name;
  Change change;
};

std::vector<ChangeCase> Changes() {
  return {
      // New blocks reach far past the old end record.
      {"large version",
       [](ZtkFile* h) {
         return FinishChange(h, WriteVersion(h, TYPEDIR_FILEINSERTING_STORE,
                                             {{u"big.bin", ksw::test::RandomBytes(70000, 11), kStorageStored}}));
       }},
      // New blocks stay inside the old tail: the old end record and trailer are still in place while the
      // set and table they lead to are already overwritten.
      {"small version",
       [](ZtkFile* h) {
         return FinishChange(h, WriteVersion(h, TYPEDIR_FILEINSERTING_STORE, {{u"s", Bytes{42}, kStorageStored}}));
       }},
      // Only the set, the table and the end record are written again.
      {"tags only",
       [](ZtkFile* h) {
         const char16_t name[] = u"renamed";
         if (SetDirectoryTag(GetZtkTagBlockFloat(h), 0, 2050, name, sizeof name) != 1) return -3;
         MarkZtkChanged(h);
         return FinishChange(h, 0);
       }},
  };
}

// Base archives the changes are made to.
Bytes EngineWrittenBase(const fs::path& scratch) {
  const fs::path p = scratch / "engine-base.ksw";
  int r = 0;
  ZtkFile* h = OpenArchive(U16(p), kZtkModeCreate, &r);
  EXPECT_NE(h, nullptr);
  if (!h) return {};
  const Bytes text = ksw::test::TextBytes(3000, 1);
  EXPECT_EQ(WriteVersion(h, TYPEDIR_FILEINSERTING_DEFLATE, {{u"docs/a.txt", text}, {u"b", Bytes(50, 7)}}), 0);
  EXPECT_EQ(ZtkFlushDirectoryTable(h, nullptr), 0);
  EXPECT_EQ(WriteVersion(h, TYPEDIR_PATCHFROMPREVIOUS,
                         {{u"docs/a.txt", text, kStorageIdentical, true, 0}, {u"b", Bytes(20, 9), kStoragePatch, false, 1}}),
            0);
  // A large set: the tail to be saved is several KiB.
  const Bytes random = ksw::test::RandomBytes(4000, 8);
  EXPECT_EQ(SetDirectoryTag(GetZtkTagBlockFloat(h), 0, 2300, random.data(), uint32_t(random.size())), 1);
  EXPECT_EQ(ZtkClose(h, nullptr), 0);
  return ReadFile(p);
}

Bytes FirstGenerationBaseWithPrefix() {
  using namespace ksw::test;
  ContainerImage img;
  const Bytes content = TextBytes(900, 3);
  const TableRow v0 = img.AddVersion(3, 0, {{u"a.txt", &content, 4, Crc(content), content.size()}},
                                     {{2049, U16Text(u"Release 1")}});
  return img.Build(4, {v0}, 0, true, Bytes(1000, 0xCC));
}

// The bytes a change leaves when it runs on an in-memory copy of `base`, where nothing is journalled.
Bytes ChangedInMemory(const Bytes& base, const Change& change) {
  const std::u16string name = u"*tail-journal-test.ksw";
  LowLevelHandle* f = OpenLowLevel(name.c_str(), kLowLevelCreate, 0, 0, base.size(), nullptr);
  EXPECT_NE(f, nullptr);
  if (!f) return {};
  EXPECT_EQ(LowLevelWrite(f, base.data(), uint32_t(base.size()), nullptr), base.size());
  LowLevelClose(f, nullptr);
  int r = 0;
  ZtkFile* h = OpenArchive(name, kZtkModeReadWrite, &r);
  EXPECT_NE(h, nullptr);
  if (!h) return {};
  EXPECT_EQ(change(h), 0);
  EXPECT_EQ(ZtkClose(h, nullptr), 0);
  FileFullContentBuffer* buffer = nullptr;
  FileFullContentView view;
  Bytes out;
  if (GetFileFullContentBuffer(name.c_str(), 0, 0, &buffer, &view, nullptr) == 1) {
    out.assign(static_cast<const uint8_t*>(view.data), static_cast<const uint8_t*>(view.data) + view.size);
    CloseFileFullContentBuffer(buffer);
  }
  DeleteTempFile(name.c_str(), 0);
  return out;
}

#ifndef _WIN32  // second processes, made by fork(): the writer of the kill test, holders of an archive
int64_t Nanoseconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

// The writer process of the kill test: adds `files` as a new version and closes the archive. It writes
// one byte on `report` after each file and one when the finalisation begins; exits 0 when all succeeded.
[[noreturn]] void WriterProcess(const fs::path& archive, const std::vector<FileSpec>& files, int report) {
  const char byte = 1;
  int r = 0;
  ZtkFile* h = OpenArchive(U16(archive), kZtkModeReadWrite, &r);
  r = h ? ZtkBeginDirectory(h, TYPEDIR_FILEINSERTING_STORE, nullptr) : -1;
  for (const FileSpec& f : files) {
    if (r == 0) r = ksw::test::WriteFileOfVersion(h, TYPEDIR_FILEINSERTING_STORE, f);
    if (write(report, &byte, 1) != 1) r = -1;
  }
  if (r == 0) r = ZtkEndDirectory(h, nullptr);
  if (write(report, &byte, 1) != 1) r = -1;
  if (r == 0) r = ZtkFlushDirectoryTable(h, nullptr);
  if (h && ZtkClose(h, nullptr) != 0) r = -1;
  _exit(r == 0 ? 0 : 1);
}

// Starts the writer on `archive`; returns its process id and the reading end of its report pipe.
pid_t StartWriter(const fs::path& archive, const std::vector<FileSpec>& files, int* report) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    WriterProcess(archive, files, fds[1]);
  }
  close(fds[1]);
  *report = fds[0];
  return child;
}

// Waits for n reports of the writer; false when it ended first.
bool AwaitReports(int report, uint64_t n) {
  char byte = 0;
  for (uint64_t i = 0; i < n; ++i)
    if (read(report, &byte, 1) != 1) return false;
  return true;
}

// A second process that runs `hold` and, when it returns true, waits to be killed; returns its id once
// `hold` has succeeded, -1 when it failed or the process could not be made.
pid_t StartHolder(const std::function<bool()>& hold) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    if (hold()) {
      const char byte = 1;
      (void)!write(ready[1], &byte, 1);
    }
    for (;;) pause();
  }
  close(ready[1]);
  const bool held = child > 0 && AwaitReports(ready[0], 1);
  close(ready[0]);
  if (child > 0 && !held) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  return held ? child : -1;
}

void EndHolder(pid_t holder) {
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
}

// Opening `p` in `mode` fails, saying that another program is changing the archive.
void ExpectBeingChanged(const fs::path& p, uint32_t mode) {
  int r = 0;
  std::u16string message;
  EXPECT_EQ(OpenArchive(U16(p), mode, &r, &message), nullptr);
  EXPECT_EQ(r, -2);
  EXPECT_NE(message.find(u"being changed by another program"), std::u16string::npos);
}
#endif

class TailJournalTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  void TearDown() override { ksw::plat::SetWriteLimitForTest(UINT64_MAX); }

  // Runs a change on a copy of base at `at`, with at most `limit` bytes written; returns its result.
  // `whileRunning` sees the files as a process killed at that moment would leave them.
  int RunChange(const fs::path& at, const Bytes& base, const Change& change, uint64_t limit,
                const std::function<void()>& whileRunning = {}, bool liftLimitBeforeClose = true) {
    WriteFile(at, base);
    fs::remove(SideOf(at));
    int r = 0;
    ZtkFile* h = OpenArchive(U16(at), kZtkModeReadWrite, &r);
    EXPECT_NE(h, nullptr);
    if (!h) return r;
    ksw::plat::SetWriteLimitForTest(limit);
    const int changed = change(h);
    if (whileRunning) whileRunning();
    if (liftLimitBeforeClose) ksw::plat::SetWriteLimitForTest(UINT64_MAX);
    const int closed = ZtkClose(h, nullptr);
    ksw::plat::SetWriteLimitForTest(UINT64_MAX);
    return changed ? changed : closed;
  }
};

TEST_F(TailJournalTest, FinishedChangeWritesTheUnjournalledBytesAndLeavesNoSideFile) {
  const Bytes bases[] = {EngineWrittenBase(dir.path()), FirstGenerationBaseWithPrefix()};
  std::vector<fs::path> written;
  for (const Bytes& base : bases) {
    for (const ChangeCase& c : Changes()) {
      SCOPED_TRACE(c.name);
      const fs::path p = dir / ("changed" + std::to_string(written.size()) + ".ksw");
      EXPECT_EQ(RunChange(p, base, c.change, UINT64_MAX), 0);
      EXPECT_FALSE(fs::exists(SideOf(p)));
      const Bytes onDisk = ReadFile(p);
      EXPECT_EQ(onDisk, ChangedInMemory(base, c.change));
      EXPECT_NE(onDisk, base);
      written.push_back(p);
    }
  }
  for (const ksw::test::ArchiveVerdict& v : ksw::test::CheckArchives(written)) EXPECT_TRUE(ksw::test::ArchiveIsValid(v));
}

// A write limit at every stage of a change, from the side file's first byte to the end record: a
// process killed there leaves files that open as the archive before the change (or after it, once
// finished); the process that survives the failure rolls the archive back itself when it closes it,
// or, when the disk stays full, leaves the side file for the next open.
TEST_F(TailJournalTest, ChangeCutAtAnyWriteLeavesAnArchiveThatOpensAsBeforeOrAfter) {
  // The snapshot of the files in mid-change reads the archive while the change holds it, which Windows
  // refuses to every other open (as it should): the snapshots are taken natively only.
  if (ksw::test::Win32Build()) GTEST_SKIP() << "Windows refuses reading an archive while it is being changed";
  const Bytes bases[] = {EngineWrittenBase(dir.path()), FirstGenerationBaseWithPrefix()};
  const fs::path live = dir / "a.ksw";
  const fs::path killed = dir / "killed" / "a.ksw";
  fs::create_directories(killed.parent_path());
  for (const Bytes& base : bases) {
    for (const ChangeCase& c : Changes()) {
      SCOPED_TRACE(c.name);
      const Bytes after = ChangedInMemory(base, c.change);
      WriteFile(live, base);
      const std::vector<std::string> before = Versions(live);
      ASSERT_FALSE(before.empty());
      // Bytes a whole change writes, side file included.
      const uint64_t plenty = uint64_t(1) << 40;
      uint64_t total = 0;
      ASSERT_EQ(RunChange(live, base, c.change, plenty,
                          [&] { total = plenty - ksw::plat::SetWriteLimitForTest(UINT64_MAX); }),
                0);
      ASSERT_GT(total, 200u);

      std::vector<uint64_t> limits = {0, 1, 143, 144, 145};
      for (uint64_t i = 1; i <= 24; ++i) limits.push_back(total * i / 25);
      limits.push_back(total - 1);
      limits.push_back(total);
      for (const uint64_t limit : limits) {
        for (const bool diskStaysFull : {false, true}) {
          SCOPED_TRACE("limit " + std::to_string(limit) + (diskStaysFull ? ", disk stays full" : ""));
          const int r = RunChange(
              live, base, c.change, limit,
              [&] {
                fs::remove(SideOf(killed));
                fs::copy_file(live, killed, fs::copy_options::overwrite_existing);
                if (fs::exists(SideOf(live))) fs::copy_file(SideOf(live), SideOf(killed));
              },
              !diskStaysFull);
          EXPECT_EQ(r == 0, limit >= total);
          // Killed: the archive is the one before the change, byte for byte, or the finished one.
          ASSERT_EQ(OpenAndReadAll(killed), 0);
          EXPECT_FALSE(fs::exists(SideOf(killed)));
          const Bytes now = ReadFile(killed);
          if (now != base) {
            EXPECT_EQ(now, after);
          }
          // Alive: the failed change was abandoned or finished by the finalisations that follow it (an
          // older archive is then written in the current form); every earlier version is there as it was.
          const std::vector<std::string> versions = Versions(live);
          EXPECT_FALSE(fs::exists(SideOf(live)));
          ASSERT_GE(versions.size(), before.size());
          EXPECT_TRUE(std::equal(before.begin(), before.end(), versions.begin()));
        }
      }
    }
  }
}

#ifndef _WIN32  // a second process made by fork()
TEST_F(TailJournalTest, OpeningWhileAnotherProcessChangesTheArchiveFailsUntilItIsKilled) {
  const Bytes base = EngineWrittenBase(dir.path());
  const fs::path p = dir / "a.ksw";
  WriteFile(p, base);
  // The writer: a version half written, then it waits to be killed.
  const pid_t writer = StartHolder([&] {
    int r = 0;
    ZtkFile* h = OpenArchive(U16(p), kZtkModeReadWrite, &r);
    const Bytes data = ksw::test::RandomBytes(3000, 5);
    return h && ZtkBeginDirectory(h, TYPEDIR_FILEINSERTING_STORE, nullptr) == 0 &&
           ZtkBeginFile(h, TYPEDIR_FILEINSERTING_STORE, 5000, nullptr) == 0 &&
           ZtkWriteFileEncoded(h, data.data(), uint32_t(data.size()), nullptr) == 0;
  });
  ASSERT_GT(writer, 0);
  EXPECT_TRUE(fs::exists(SideOf(p)));
  EXPECT_NE(ReadFile(p), base);

  ExpectBeingChanged(p, kZtkModeRead);
  EXPECT_TRUE(fs::exists(SideOf(p)));

  EndHolder(writer);
  EXPECT_EQ(OpenAndReadAll(p), 0);
  EXPECT_EQ(ReadFile(p), base);
  EXPECT_FALSE(fs::exists(SideOf(p)));
}

// A writer that read the table before another program's change and wrote after it would put its
// version over that program's one: an archive open for writing is held by one program at a time.
TEST_F(TailJournalTest, ArchiveOpenForWritingInAnotherProcessIsNotOpenedForWriting) {
  const Bytes base = EngineWrittenBase(dir.path());
  const fs::path p = dir / "a.ksw";
  WriteFile(p, base);
  // Holds the archive open for writing, nothing written yet, until it is killed.
  const pid_t holder = StartHolder([&] {
    int r = 0;
    return OpenArchive(U16(p), kZtkModeReadWrite, &r) != nullptr;
  });
  ASSERT_GT(holder, 0);

  ExpectBeingChanged(p, kZtkModeReadWrite);
  EXPECT_EQ(OpenAndReadAll(p), 0);  // reading goes on

  EndHolder(holder);
  int r = 0;
  ZtkFile* h = OpenArchive(U16(p), kZtkModeReadWrite, &r);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(ZtkClose(h, nullptr), 0);
  EXPECT_EQ(ReadFile(p), base);
}
#endif

TEST_F(TailJournalTest, SideFilesThatCannotBeAppliedAreLeftOrRemovedAndTheArchiveOpensUnchanged) {
  // The snapshot of the files in mid-change reads the archive while the change holds it, which Windows
  // refuses to every other open (as it should): the snapshots are taken natively only.
  if (ksw::test::Win32Build()) GTEST_SKIP() << "Windows refuses reading an archive while it is being changed";
  const Bytes base = EngineWrittenBase(dir.path());
  const Change change = Changes()[0].change;
  const fs::path p = dir / "a.ksw";
  // The journal holds 152 bytes and the tail, from where new blocks begin to the end of the file.
  WriteFile(p, base);
  int r = 0;
  ZtkFile* h = OpenArchive(U16(p), kZtkModeRead, &r);
  ASSERT_NE(h, nullptr);
  const uint64_t journalSize = 152 + base.size() - (ksw::ztk::kHeaderSize + (h->newBlocksPosition << 2));
  ZtkClose(h, nullptr);
  // A journal as a process killed just after writing it leaves it, and one killed in mid-change.
  Bytes untouchedJournal, midChangeJournal;
  Bytes midChangeArchive;
  RunChange(p, base, change, journalSize + 2000, [&] {
    midChangeJournal = ReadFile(SideOf(p));
    midChangeArchive = ReadFile(p);
  });
  ASSERT_EQ(midChangeJournal.size(), journalSize);
  ASSERT_NE(midChangeArchive, base);
  RunChange(p, base, change, journalSize, [&] { untouchedJournal = ReadFile(SideOf(p)); });
  ASSERT_EQ(untouchedJournal, midChangeJournal);

  Bytes cut = midChangeJournal;
  cut.pop_back();
  Bytes flipped = midChangeJournal;
  flipped[300] ^= 1;
  const Bytes otherBase = FirstGenerationBaseWithPrefix();
  struct Case {
    const char* what;
    Bytes archive, side;
    bool sideStays;
  } cases[] = {
      // A side file that is not a complete journal of this engine, or one of another archive, is never
      // applied and left as it is (the next change writes over it).
      {"not a journal", base, ksw::test::TextBytes(500, 2), true},
      {"damaged", midChangeArchive, flipped, true},
      {"another archive's", otherBase, untouchedJournal, true},
      // A journal cut short while it was written (the archive untouched), one emptied by a commit, and
      // one whose archive already holds the saved tail have nothing left to do.
      {"cut short", base, cut, false},
      {"cut in its head", base, Bytes(midChangeJournal.begin(), midChangeJournal.begin() + 20), false},
      {"empty", base, {}, false},
      {"already applied", base, untouchedJournal, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(p, c.archive);
    WriteFile(SideOf(p), c.side);
    h = OpenArchive(U16(p), kZtkModeRead, &r);
    // Without a usable journal the broken archive stays as it is: nothing is guessed.
    EXPECT_EQ(h == nullptr, c.archive == midChangeArchive);
    if (h) ZtkClose(h, nullptr);
    EXPECT_EQ(ReadFile(p), c.archive);
    EXPECT_EQ(fs::exists(SideOf(p)), c.sideStays);
  }

  // The complete journal beside the archive it belongs to restores it, for reading or writing.
  for (const uint32_t mode : {kZtkModeRead, kZtkModeReadWrite}) {
    WriteFile(p, midChangeArchive);
    WriteFile(SideOf(p), midChangeJournal);
    h = OpenArchive(U16(p), mode, &r);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ZtkClose(h, nullptr), 0);
    EXPECT_EQ(ReadFile(p), base);
    EXPECT_FALSE(fs::exists(SideOf(p)));
  }

  // Creating an archive over the old one drops the old one's journal.
  WriteFile(p, midChangeArchive);
  WriteFile(SideOf(p), midChangeJournal);
  h = OpenArchive(U16(p), kZtkModeCreate, &r);
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(fs::exists(SideOf(p)));
  EXPECT_EQ(ZtkClose(h, nullptr), 0);
  EXPECT_EQ(OpenAndReadAll(p), 0);
}

TEST_F(TailJournalTest, WriteBelowTheSavedTailIsRefused) {
  const fs::path p = dir / "a.ksw";
  WriteFile(p, EngineWrittenBase(dir.path()));
  int r = 0;
  ZtkFile* h = OpenArchive(U16(p), kZtkModeReadWrite, &r);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(ZtkBeginDirectory(h, TYPEDIR_FILEINSERTING_STORE, nullptr), 0);
  ASSERT_EQ(ZtkBeginFile(h, TYPEDIR_FILEINSERTING_STORE, 3, nullptr), 0);
  ASSERT_EQ(ZtkWriteFileEncoded(h, "abc", 3, nullptr), 0);
  const uint64_t start = ksw::TailJournalStart(h->file);
  ASSERT_GT(start, 8u);
  ASSERT_EQ(SeekZtkData(h->file, start - 8, nullptr), 0);
  int e = 0;
  EXPECT_EQ(WriteZtkData(h->file, "12345678", 8, &e, nullptr), 0u);
  EXPECT_EQ(e, -2);
  ZtkClose(h, nullptr);
  EXPECT_EQ(OpenAndReadAll(p), 0);
}

#ifndef _WIN32  // a second process made by fork()
// The kill test: a process adding a large version is killed (SIGKILL) at many points of its run: as
// each of its files has been written, and at spread moments of its finalisation (whose writes and
// flushes take the longest). Each time the archive afterwards opens, is byte for byte the archive before
// the change or the one the finished change writes (both pass the checker), and no side file is left.
// KSW_KILL_MIB (files of 1 MiB, default 8) and KSW_KILL_POINTS (moments in the finalisation, default
// 12) make it longer: scripts/kill-test runs it with hundreds of points.
TEST_F(TailJournalTest, InsertionKilledAtManyPointsLeavesTheArchiveAsBeforeOrAfter) {
  const uint64_t mib = EnvNumber("KSW_KILL_MIB", 8);
  const uint64_t points = EnvNumber("KSW_KILL_POINTS", 12);
  const Bytes base = EngineWrittenBase(dir.path());
  std::vector<FileSpec> files;
  for (uint64_t i = 0; i < mib; ++i)
    files.push_back({u"big/" + U16(std::to_string(i)) + u".bin", ksw::test::RandomBytes(1 << 20, uint32_t(i + 100)),
                     kStorageStored});
  const fs::path p = dir / "killed.ksw";

  // One run to its end: the archive after the change, and how long its finalisation takes.
  WriteFile(p, base);
  int report = -1;
  const pid_t writer = StartWriter(p, files, &report);
  ASSERT_GT(writer, 0);
  ASSERT_TRUE(AwaitReports(report, mib + 1));
  const int64_t start = Nanoseconds();
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  const int64_t finalisation = Nanoseconds() - start;
  close(report);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const Bytes after = ReadFile(p);
  ASSERT_NE(after, base);
  const fs::path before = dir / "before.ksw";
  WriteFile(before, base);
  for (const ksw::test::ArchiveVerdict& v : ksw::test::CheckArchives({before, p}))
    EXPECT_TRUE(ksw::test::ArchiveIsValid(v));

  // Kill points: {reports awaited, then nanoseconds waited}. After every file, and in the finalisation
  // at doubling moments from 50 us and at even steps over its measured length.
  std::vector<std::pair<uint64_t, int64_t>> kills;
  for (uint64_t i = 0; i <= mib; ++i) kills.push_back({i, 0});
  for (int64_t wait = 50000; wait < 2 * finalisation; wait *= 2) kills.push_back({mib + 1, wait});
  for (uint64_t i = 1; i <= points; ++i) kills.push_back({mib + 1, finalisation * int64_t(i) / int64_t(points + 1)});
  int kept = 0, finished = 0;
  for (const auto& [reports, wait] : kills) {
    SCOPED_TRACE("killed after report " + std::to_string(reports) + " and " + std::to_string(wait / 1000) + " us");
    WriteFile(p, base);
    fs::remove(SideOf(p));
    const pid_t child = StartWriter(p, files, &report);
    ASSERT_GT(child, 0);
    AwaitReports(report, reports);
    const timespec pause{time_t(wait / 1000000000), long(wait % 1000000000)};
    if (wait) nanosleep(&pause, nullptr);
    kill(child, SIGKILL);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(report);
    ASSERT_EQ(OpenAndReadAll(p), 0);
    EXPECT_FALSE(fs::exists(SideOf(p)));
    const Bytes now = ReadFile(p);
    EXPECT_TRUE(now == base || now == after);
    (now == after ? finished : kept) += 1;
  }
  std::printf("kill test: %zu kills (%llu MiB version, finalisation %lld us): %d left the archive as before, %d as "
              "after\n",
              kills.size(), static_cast<unsigned long long>(mib), static_cast<long long>(finalisation / 1000), kept,
              finished);
  EXPECT_GT(kept, int(mib));
}
#endif  // the tests with a second process

}  // namespace
