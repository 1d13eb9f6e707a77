// The virtual file name space: creation, growth, budget, names, dates, deletion, the lock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/base/memory.h"
#include "core/base/numbers.h"
#include "core/io/file_operations.h"
#include "core/io/full_content_buffer.h"
#include "core/io/low_level_file.h"
#include "core/io/virtual_files.h"
#include "support/test_support.h"

namespace {

// Every test starts and ends with an empty name space and no budget.
class VirtualFiles : public ::testing::Test {
 protected:
  // Resetting in both SetUp and TearDown means a test that stops at a failed ASSERT still leaves
  // no files and no budget behind for the next test.
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // Frees every virtual file first, then clears the budget, so the memory limit falls back to the
  // default that BudgetEdgeExactlyFitsAndOneByteOver checks.
  static void Reset() {
    FreeVirtualFileNameSpace(1);
    SetVirtualFileNameMaximumMemory(0, 0);
  }
};

// Looks a name up exactly as given and yields null when no virtual file has that name, which
// several checks below rely on.
VirtualFile* File(const char16_t* name) { return ksw::LookupVirtualFile(name); }

TEST_F(VirtualFiles, CreateReadWriteAndZeroFill) {
  // Only a leading '*' makes a name virtual; a '*' elsewhere does not, and a null name is simply
  // not virtual.
  EXPECT_EQ(IsVirtualFileName(u"*a"), 1);
  EXPECT_EQ(IsVirtualFileName(u"a*"), 0);
  EXPECT_EQ(IsVirtualFileName(nullptr), 0);

  // Opening a missing virtual name for reading fails and creates nothing.
  EXPECT_EQ(OpenLowLevel(u"*missing", kLowLevelRead, 0, 0, 0, nullptr), nullptr);
  LowLevelHandle* h = OpenLowLevel(u"*ten", kLowLevelCreate, 0, 0, 10, nullptr);
  ASSERT_NE(h, nullptr);
  ASSERT_NE(h->cursor, nullptr);
  EXPECT_EQ(h->file, nullptr);
  VirtualFile* f = h->cursor->file;
  EXPECT_EQ(f->size, 10u);
  // Capacity is the expected size plus one, so 10 gives 11; that extra byte is why an expected
  // size of UINT64_MAX is refused further down.
  EXPECT_EQ(f->capacity, 11u);
  // The expected size is readable at once, and it reads as zeros, never as old heap contents.
  uint8_t buf[16];
  std::memset(buf, 0xAA, sizeof buf);
  // The read asks for 16 bytes but stops at the size of 10, and the memset shows those 10 bytes
  // really were zeroed.
  EXPECT_EQ(LowLevelRead(h, buf, 16, nullptr), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(buf[i], 0) << i;
  EXPECT_EQ(LowLevelSeek(h, 4, 0, 0, nullptr), 1);
  EXPECT_EQ(LowLevelWrite(h, "xyz", 3, nullptr), 3u);
  // writtenEnd is the seek offset plus the bytes written, 4 + 3 = 7; size stays 10 because the
  // write ended inside the expected size.
  EXPECT_EQ(f->writtenEnd, 7u);
  EXPECT_EQ(f->size, 10u);
  // high is preset to 1 so the check proves LowLevelGetPosition overwrites it rather than leaving
  // it alone.
  uint32_t low = 0, high = 1;
  EXPECT_EQ(LowLevelGetPosition(h, &low, &high), 1);
  EXPECT_EQ(low, 7u);
  EXPECT_EQ(high, 0u);
  // Seeks stop at the size; from the end the offset counts backwards.
  EXPECT_EQ(LowLevelSeek(h, 11, 0, 0, nullptr), 0);
  // The refused seek to 11 still leaves the position clipped to the size, 10.
  EXPECT_EQ(LowLevelGetPosition(h, &low, &high), 1);
  EXPECT_EQ(low, 10u);
  // Six back from the end of 10 lands on offset 4, exactly where "xyz" was written.
  EXPECT_EQ(LowLevelSeek(h, 6, 0, kLowLevelSeekFromEnd, nullptr), 1);
  EXPECT_EQ(LowLevelRead(h, buf, 3, nullptr), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "xyz");
  EXPECT_EQ(LowLevelTruncate(h, 0, 0, nullptr), 0);  // disk files only
  EXPECT_EQ(LowLevelClose(h, nullptr), 1);

  // Mode 2 on an existing virtual file keeps its contents.
  h = OpenLowLevel(u"*ten", kLowLevelCreate, 0, 0, 99, nullptr);
  ASSERT_NE(h, nullptr);
  // The new expected size of 99 is ignored; the existing file keeps its size of 10.
  EXPECT_EQ(h->cursor->file->size, 10u);
  EXPECT_EQ(LowLevelClose(h, nullptr), 1);
  EXPECT_EQ(OpenLowLevel(u"*ten", 3, 0, 0, 0, nullptr), nullptr);
  EXPECT_EQ(DeleteVirtualFile(u"*ten", 0), 1);
  // The second delete finds no such name and returns 0.
  EXPECT_EQ(DeleteVirtualFile(u"*ten", 0), 0);
}

TEST_F(VirtualFiles, GrowsByPowersOfTwoAndZeroFillsGrowth) {
  LowLevelHandle* h = OpenLowLevel(u"*grow", kLowLevelCreate, 0, 0, 0, nullptr);
  ASSERT_NE(h, nullptr);
  VirtualFile* f = h->cursor->file;
  // An expected size of 0 still gets the one extra byte, so capacity starts at 1.
  EXPECT_EQ(f->capacity, 1u);
  std::vector<uint8_t> data(600, 0x5C);
  EXPECT_EQ(LowLevelWrite(h, data.data(), 600, nullptr), 600u);
  // The end at 600 needs more than 512, so capacity grows to the next power of two, 1024, and
  // bytes 600 to 1023 are zeroed.
  EXPECT_EQ(f->capacity, 1024u);
  EXPECT_EQ(f->size, 600u);
  for (uint64_t i = 600; i < f->capacity; ++i) ASSERT_EQ(f->data[i], 0) << i;
  EXPECT_EQ(LowLevelWrite(h, data.data(), 424, nullptr), 424u);  // end 1024: not below capacity, grows
  EXPECT_EQ(f->capacity, 2048u);
  EXPECT_EQ(f->size, 1024u);
  std::vector<uint8_t> big(5000, 1);
  EXPECT_EQ(LowLevelWrite(h, big.data(), 5000, nullptr), 5000u);
  // The end 1024 + 5000 = 6024 lies between 4096 and 8192, so capacity becomes 8192.
  EXPECT_EQ(f->capacity, 8192u);
  EXPECT_EQ(f->size, 6024u);
  EXPECT_EQ(LowLevelClose(h, nullptr), 1);

  // A file created with its expected size is never reallocated when exactly that much is written.
  h = OpenLowLevel(u"*exact", kLowLevelCreate, 0, 0, 5000, nullptr);
  ASSERT_NE(h, nullptr);
  const uint8_t* before = h->cursor->file->data;
  EXPECT_EQ(LowLevelWrite(h, big.data(), 5000, nullptr), 5000u);
  EXPECT_EQ(h->cursor->file->data, before);
  // The end 5000 stays below the capacity of 5001, so the buffer is never replaced.
  EXPECT_EQ(h->cursor->file->capacity, 5001u);
  EXPECT_EQ(LowLevelClose(h, nullptr), 1);
}

TEST_F(VirtualFiles, ReserveNeverOverflows) {
  LowLevelHandle* h = OpenLowLevel(u"*r", kLowLevelCreate, 0, 0, 100, nullptr);
  ASSERT_NE(h, nullptr);
  // With a size of 100 and a cursor at 40, 60 bytes remain below the size.
  h->cursor->position = 40;
  // An end that does not fit 64 bits is clipped to what lies below the size.
  EXPECT_EQ(ReserveVirtualFileSpace(h, UINT64_MAX), 60u);
  // An end above 2^63 cannot be given a power-of-two capacity: clipped as well.
  EXPECT_EQ(ReserveVirtualFileSpace(h, (1ull << 63) + 5), 60u);
  // Reserving never changes the size, even when the requested end is clipped.
  EXPECT_EQ(h->cursor->file->size, 100u);
  EXPECT_EQ(LowLevelClose(h, nullptr), 1);
}

TEST_F(VirtualFiles, SizeComputationsAreChecked) {
  // expected size + 1 does not fit 64 bits: refused, nothing created.
  ErrorInfoBlock* err = nullptr;
  EXPECT_EQ(OpenLowLevel(u"*huge", kLowLevelCreate, 0, 0, UINT64_MAX, &err), nullptr);
  // The refusal reports error -2 through the error block, which must be freed afterwards.
  EXPECT_EQ(GetErrorNumber(err), -2);
  FreeErrorInfoBlock(err);
  EXPECT_EQ(ksw::LookupVirtualFile(u"*huge"), nullptr);
  LowLevelHandle* h = OpenLowLevel(u"*s", kLowLevelCreate, 0, 0, 8, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(LowLevelClose(h, nullptr), 1);
  FileFullContentBuffer* fb = nullptr;
  FileFullContentView view{};
  // Asking to set the size to UINT64_MAX fails and leaves the size at 8.
  EXPECT_EQ(GetVirtualFullContentBuffer(u"*s", kContentSetSize, UINT64_MAX, &fb, &view), 0);
  EXPECT_EQ(ksw::LookupVirtualFile(u"*s")->size, 8u);
}

TEST_F(VirtualFiles, CallerBufferIsNeverWrittenGrownOrFreed) {
  // Static, so the buffer outlives the file; it holds 18 characters, which match the size given at
  // open.
  static uint8_t buffer[32] = "caller's own bytes";
  LowLevelHandle* h = OpenVirtualLowLevel(u"*caller", kLowLevelCreate, 0, 0, 18, buffer);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->cursor->file->callerOwned, 1u);
  // The caller's bytes count as already written, so writtenEnd equals the size right after
  // opening.
  EXPECT_EQ(h->cursor->file->writtenEnd, 18u);
  // Writing into a caller-owned buffer is refused and reports 0 bytes.
  EXPECT_EQ(LowLevelWrite(h, "zz", 2, nullptr), 0u);
  char got[18];
  EXPECT_EQ(LowLevelRead(h, got, 18, nullptr), 18u);
  EXPECT_EQ(std::memcmp(got, buffer, 18), 0);
  EXPECT_EQ(LowLevelClose(h, nullptr), 1);

  FileFullContentBuffer* fb = nullptr;
  FileFullContentView view{};
  // Views that are writable or that resize the file are refused; only the plain read-only view
  // below is handed out, and it points straight at the caller's buffer.
  EXPECT_EQ(GetVirtualFullContentBuffer(u"*caller", kContentWritable, 0, &fb, &view), 0);
  EXPECT_EQ(GetVirtualFullContentBuffer(u"*caller", kContentSetSize, 4, &fb, &view), 0);
  ASSERT_EQ(GetVirtualFullContentBuffer(u"*caller", 0, 0, &fb, &view), 1);
  EXPECT_EQ(view.data, buffer);
  EXPECT_EQ(view.size, 18u);
  EXPECT_EQ(fb->isVirtual, 1u);
  EXPECT_EQ(CloseFileFullContentBuffer(fb), 1);
  // Once the view is closed, the account shows no bytes in use.
  EXPECT_EQ(ksw::VirtualFileBytesInUse(), 0u);
  EXPECT_EQ(DeleteVirtualFile(u"*caller", 0), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)), "caller's own bytes");
}

TEST_F(VirtualFiles, FullContentBufferSetSize) {
  LowLevelHandle* h = OpenLowLevel(u"*m", kLowLevelCreate, 0, 0, 4, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(LowLevelWrite(h, "abcd", 4, nullptr), 4u);
  EXPECT_EQ(LowLevelClose(h, nullptr), 1);
  FileFullContentBuffer* fb = nullptr;
  FileFullContentView view{};
  // Resizing to 3000 keeps the 4 written bytes and zero-fills the rest, as the loop checks.
  ASSERT_EQ(GetFileFullContentBuffer(u"*m", kContentWritable | kContentSetSize, 3000, &fb, &view, nullptr), 1);
  EXPECT_EQ(view.size, 3000u);
  EXPECT_EQ(std::memcmp(view.data, "abcd", 4), 0);
  for (int i = 4; i < 3000; ++i) ASSERT_EQ(static_cast<uint8_t*>(view.data)[i], 0) << i;
  static_cast<uint8_t*>(view.data)[2999] = 'Z';
  EXPECT_EQ(CloseFileFullContentBufferEx(fb, 1, nullptr), 1);
  VirtualFile* f = File(u"*m");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->size, 3000u);
  EXPECT_EQ(f->writtenEnd, 3000u);
  // After closing, the file keeps the new size, counts it as written, and follows the same
  // capacity rule of size plus one.
  EXPECT_EQ(f->capacity, 3001u);
  EXPECT_EQ(f->data[2999], 'Z');

  ErrorInfoBlock* err = nullptr;
  // A missing name fails with error -2.
  EXPECT_EQ(GetFileFullContentBuffer(u"*none", 0, 0, &fb, &view, &err), 0);
  EXPECT_EQ(GetErrorNumber(err), -2);
  FreeErrorInfoBlock(err);
  // A null buffer pointer or a null view pointer makes the call fail.
  EXPECT_EQ(GetVirtualFullContentBuffer(u"*m", 0, 0, nullptr, &view), 0);
  EXPECT_EQ(GetVirtualFullContentBuffer(u"*m", 0, 0, &fb, nullptr), 0);
}

TEST_F(VirtualFiles, NamesAreCaseSensitive) {
  LowLevelHandle* a = OpenLowLevel(u"*Report", kLowLevelCreate, 0, 0, 1, nullptr);
  LowLevelHandle* b = OpenLowLevel(u"*report", kLowLevelCreate, 0, 0, 2, nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a->cursor->file, b->cursor->file);
  EXPECT_EQ(LowLevelClose(a, nullptr), 1);
  EXPECT_EQ(LowLevelClose(b, nullptr), 1);
  // Both spellings are stored as separate entries in the array.
  EXPECT_EQ(GetNbElemSA(GetVirtualFileArray()), 2u);
  EXPECT_EQ(File(u"*REPORT"), nullptr);
  EXPECT_EQ(File(u"*Report")->size, 1u);
  EXPECT_EQ(File(u"*report")->size, 2u);
  EXPECT_EQ(DeleteVirtualFile(u"*Report", 0), 1);
  EXPECT_NE(File(u"*report"), nullptr);
}

TEST_F(VirtualFiles, DatesAreStoredPerFile) {
  LowLevelHandle* h = OpenLowLevel(u"*dated", kLowLevelCreate, 0, 0, 1, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(LowLevelClose(h, nullptr), 1);
  ZtkTm date{};
  // A file has no date until one is set.
  EXPECT_FALSE(ksw::GetVirtualFileDate(u"*dated", &date));
  // A null date and a missing file are both refused.
  EXPECT_EQ(SetVirtualFileDate(u"*dated", nullptr), 0);
  EXPECT_EQ(SetVirtualFileDate(u"*missing", &date), 0);
  // By the checks below, the seventh field is the year and the eighth is the zone.
  const ZtkTm when{999, 59, 59, 23, 31, 12, 2023, 124};
  EXPECT_EQ(SetVirtualFileDate(u"*dated", &when), 1);
  ZtkTm later = when;
  later.year = 2024;
  EXPECT_EQ(SetVirtualFileDate(u"*dated", &later), 1);  // replaces, no second allocation
  ASSERT_TRUE(ksw::GetVirtualFileDate(u"*dated", &date));
  EXPECT_EQ(date.year, 2024u);
  // The zone is carried over from the first date through the copy in later.
  EXPECT_EQ(date.zone, 124u);
}

TEST_F(VirtualFiles, BudgetEdgeExactlyFitsAndOneByteOver) {
  if (GetVirtualFileMemoryCeiling() < (2u << 20)) GTEST_SKIP() << "too little physical memory";
  // A budget of 1024 KB is 1048576 bytes.
  ASSERT_EQ(SetVirtualFileNameMaximumMemory(1, 1024), 1);
  char16_t name[1024];
  // Making a temporary name charges its size to the account even though no file exists yet.
  ASSERT_EQ(MakeVirtualTempFileName(name, 0, 1048576 - 576), 1);
  EXPECT_EQ(ksw::VirtualFileBytesInUse(), 1048576u - 576);
  EXPECT_EQ(VirtualFileFitsInMemory(576), 1);
  // 1048000 charged plus 576 fills the budget exactly; one byte more goes over it.
  EXPECT_EQ(VirtualFileFitsInMemory(577), 0);
  EXPECT_EQ(VirtualFileFitsInMemory(4294967296ull), 0);

  // Without a budget, a quarter of physical memory, at most the 40 % ceiling; 4 GiB never fits.
  ASSERT_EQ(SetVirtualFileNameMaximumMemory(0, 1024), 1);
  EXPECT_EQ(VirtualFileFitsInMemory(577), 1);
  ASSERT_EQ(SetVirtualFileNameMaximumMemory(1, UINT64_MAX), 1);  // KB to bytes saturates
  EXPECT_EQ(VirtualFileFitsInMemory(4294967296ull), 0);
  // After the budget saturates, only the ceiling limits: the request fits just when 1048000
  // already charged plus 4294967295 stays within it.
  EXPECT_EQ(VirtualFileFitsInMemory(4294967295ull), GetVirtualFileMemoryCeiling() >= 4294967295ull + 1048000 ? 1 : 0);
  // The ceiling is 40 % of physical memory, divided before it is multiplied; for example, 8388608
  // KB gives 8589934592 / 5 * 2 = 3435973836 bytes.
  EXPECT_EQ(GetVirtualFileMemoryCeiling(), uint64_t(GetPhysicalMemoryKb()) * 1024 / 5 * 2);
}

TEST_F(VirtualFiles, BytesInUseSaturates) {
  char16_t name[1024];
  // Charging more than 64 bits can hold stops at the top; the budget test then fails without wrapping.
  ASSERT_EQ(MakeVirtualTempFileName(name, 0, UINT64_MAX - 10), 1);
  ASSERT_EQ(MakeVirtualTempFileName(name, 0, 100), 1);
  // Charging (UINT64_MAX - 10) + 100 stops at UINT64_MAX instead of wrapping around to 89.
  EXPECT_EQ(ksw::VirtualFileBytesInUse(), UINT64_MAX);
  EXPECT_EQ(VirtualFileFitsInMemory(1), 0);
  FreeVirtualFileNameSpace(1);
  EXPECT_EQ(ksw::VirtualFileBytesInUse(), 0u);
  // A file that grew beyond what was charged brings the account to zero, not below.
  ASSERT_EQ(MakeVirtualTempFileName(name, 0, 10), 1);
  LowLevelHandle* h = OpenLowLevel(name, kLowLevelCreate, 0, 0, 10, nullptr);
  ASSERT_NE(h, nullptr);
  std::vector<uint8_t> data(5000, 7);
  EXPECT_EQ(LowLevelWrite(h, data.data(), 5000, nullptr), 5000u);
  EXPECT_EQ(LowLevelClose(h, nullptr), 1);
  // Growth while writing is not charged; only the 10 bytes given to MakeVirtualTempFileName are
  // counted.
  EXPECT_EQ(ksw::VirtualFileBytesInUse(), 10u);
  EXPECT_EQ(DeleteVirtualFile(name, 0), 1);
  EXPECT_EQ(ksw::VirtualFileBytesInUse(), 0u);
}

TEST_F(VirtualFiles, TemporaryNames) {
  char16_t first[1024], second[1024];
  ASSERT_EQ(MakeVirtualTempFileName(first, 0, 0x100000000ull), 1);
  ASSERT_EQ(MakeVirtualTempFileName(second, 0, 5), 1);
  const std::u16string a(first), b(second);
  // The name has 37 characters: a 20-character prefix that starts with "*Tmp", then '_' and 16 hex
  // digits of the charged size.
  ASSERT_EQ(a.size(), 37u);
  EXPECT_EQ(a.substr(0, 4), u"*Tmp");
  EXPECT_EQ(a.substr(20), u"_0000000100000000");
  EXPECT_EQ(b.substr(20), u"_0000000000000005");
  // Two calls give different prefixes, so equal sizes still yield distinct names.
  EXPECT_NE(a.substr(0, 20), b.substr(0, 20));
  // The name is only reserved: the file appears when it is opened with mode 2.
  EXPECT_EQ(File(first), nullptr);
}

TEST_F(VirtualFiles, LastDeleteFreesTheNameSpaceOnlyWithoutLockAndBudget) {
  KswCriticalSection* installed = nullptr;
  // Installs a null lock and hands back the one in place before, so the test can restore it at the
  // end.
  ASSERT_EQ(SetVirtualFileNameSpaceMutex(nullptr, &installed, 0, 0), 1);
  ASSERT_NE(installed, nullptr);  // start-up installed one
  EXPECT_EQ(GetVirtualFileNameSpaceMutex(), nullptr);

  char16_t name[1024];
  auto makeAndDeleteOnly = [&] {
    // Charges 777 bytes to a reserved name only; no file is created under it, but the charge stays
    // on the account.
    ASSERT_EQ(MakeVirtualTempFileName(name, 0, 777), 1);
    LowLevelHandle* h = OpenLowLevel(u"*only", kLowLevelCreate, 0, 0, 3, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(LowLevelClose(h, nullptr), 1);
    EXPECT_EQ(DeleteVirtualFile(u"*only", 0), 1);
  };
  // No lock, no budget: the last delete frees the record (its account with it); the next use makes a new one.
  makeAndDeleteOnly();
  EXPECT_EQ(ksw::VirtualFileBytesInUse(), 0u);
  // Asking for the array after the record was freed yields a new one.
  EXPECT_NE(GetVirtualFileArray(), nullptr);

  // With a budget the files and the account go, but the record stays with its budget.
  ASSERT_EQ(SetVirtualFileNameMaximumMemory(1, 1), 1);
  makeAndDeleteOnly();
  EXPECT_EQ(ksw::VirtualFileBytesInUse(), 0u);
  // The 1 KB budget, 1024 bytes, survived the last delete.
  EXPECT_EQ(VirtualFileFitsInMemory(1024), 1);
  EXPECT_EQ(VirtualFileFitsInMemory(1025), 0);
  SetVirtualFileNameMaximumMemory(0, 0);

  // Putting the saved lock back keeps later tests locked; calling the init function afterwards
  // leaves that lock in place.
  ASSERT_EQ(SetVirtualFileNameSpaceMutex(installed, nullptr, 0, 0), 1);
  EXPECT_EQ(GetVirtualFileNameSpaceMutex(), installed);
  EXPECT_EQ(InitVirtualFileNameSpaceMutex(), 1);
  EXPECT_EQ(GetVirtualFileNameSpaceMutex(), installed);
}

TEST_F(VirtualFiles, LockIsReentrantAndExcludesOtherThreads) {
  KswCriticalSection* lock = GetVirtualFileNameSpaceMutex();
  ASSERT_NE(lock, nullptr);
  // The main thread now holds the lock, and the calls below prove it can re-enter the lock.
  SyncDifEnterMutex(lock);
  // The same thread may use the name space while holding its lock.
  LowLevelHandle* h = OpenLowLevel(u"*held", kLowLevelCreate, 0, 0, 1, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(LowLevelClose(h, nullptr), 1);
  // FindVirtualFile hands back the slot that holds the file pointer, not the file pointer itself.
  VirtualFile** slot = FindVirtualFile(u"*held");
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ((*slot)->size, 1u);

  std::atomic<bool> done{false};
  // MakeVirtualTempFileName takes the lock, so this thread blocks until the main thread leaves it.
  ksw::test::TestThread other([&] {
    char16_t name[1024];
    MakeVirtualTempFileName(name, 0, 1);
    done = true;
  });
  // A 50 ms pause gives the other thread time to reach the lock; the check relies on that timing.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done.load());  // waits for the lock
  SyncDifLeaveMutex(lock);
  other.join();
  EXPECT_TRUE(done.load());
}

TEST_F(VirtualFiles, ManyThreadsCreateAndDelete) {
  std::vector<ksw::test::TestThread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        char16_t name[1024];
        if (!MakeVirtualTempFileName(name, 0, 64)) ++failures;
        LowLevelHandle* h = OpenLowLevel(name, kLowLevelCreate, 0, 0, 64, nullptr);
        // The 64 bytes come from the name buffer itself, which is far larger than 64 bytes.
        if (!h || LowLevelWrite(h, name, 64, nullptr) != 64) ++failures;
        if (!LowLevelClose(h, nullptr) || !DeleteVirtualFile(name, 0)) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // Every round deletes what it made, so no entry remains after all four threads finish.
  EXPECT_EQ(GetNbElemSA(GetVirtualFileArray()), 0u);
}

}  // namespace
