/*
 * Runs archive self-tests that print their progress to standard output. DoTestRemix opens a source
 * archive, converts its old comment storage, reads and lists every version's directory, then
 * builds a plan that keeps every file of each chosen version and hands it to DoReMixZtkEx. The
 * holders Archive, DirectoryList and Plan release the handle, the directory array and the link
 * arrays on every early return. DoTestApplyMem copies a file into the "*testapplymem" folder and
 * applies a patch there in place. DumpArchiveEnds and TestDateConversion are small independent
 * checks.
 */
#include "selftest/archive_tests.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/memory.h"
#include "core/container/file_records.h"
#include "core/container/ztk_file.h"
#include "core/io/file_operations.h"
#include "core/version/remix_version.h"
#include "interfaces/errors/error_texts.h"
#include "interfaces/patch_apply.h"
#include "selftest/self_test_support.h"

using ksw::selftest::NarrowName;
using ksw::selftest::PrintCall;
using ksw::selftest::WholeFile;
using ksw::selftest::WidenName;

namespace {

// Closes the handle at scope exit; code that closes it itself sets file to null so the destructor
// does not close it again.
struct Archive {
  ZtkFile* file = nullptr;
  ~Archive() {
    if (file) ZtkClose(file, nullptr);
  }
};

// Frees the array returned by ReadAllDirInfo together with its count.
struct DirectoryList {
  DirectoryInfo** infos = nullptr;
  uint32_t count = 0;
  ~DirectoryList() {
    if (infos) FreeAllDirInfo(infos, count);
  }
};

struct Plan {
  std::vector<RemixVersionEntry> entries;
  ~Plan() {
    for (RemixVersionEntry& e : entries) FreeRemixVersionEntry(&e);
  }
};

// The date column shows a two-digit year (2021 prints as 21); the date and CRC columns are left
// out for files that have none.
void ListVersion(const DirectoryInfo* info, uint32_t number) {
  std::printf("\nDirectory Number %u, type %u\n", number, info->directoryType);
  std::printf(
      "Name                                Date   Time       Size    Packed  CRC-32\n"
      "--------------------------------- -------- -----  --------  -------- --------\n");
  for (uint32_t i = 0; i < info->fileCount; ++i) {
    const DirectoryInfoFile& f = info->files[i];
    std::printf("%-32s  ", NarrowName(f.name).c_str());
    if (f.hasDate)
      std::printf("%02u/%02u/%02u %02u:%02u ", f.date.day, f.date.month, f.date.year % 100, f.date.hours,
                  f.date.minutes);
    std::printf("%9" PRIu64 " %9u ", f.size, uint32_t(f.encodedSize));
    if (f.hasCRC) std::printf("%08x", f.crc);
    std::printf("\n");
  }
}

}  // namespace

// Allocates fileCount + 1 links, computed in 64 bits so a count of 0xFFFFFFFF cannot wrap to zero.
// The loop runs to fileCount inclusive, so the extra slot is set as well: 3 files give 4 links,
// each kept.
bool InitRemixVersionEntry(RemixVersionEntry* entry, const DirectoryInfo* info, uint32_t sourceVersion) {
  std::memset(entry, 0, sizeof *entry);
  entry->sourceVersion = sourceVersion;
  entry->fileCount = info->fileCount;
  entry->links = ksw::HeapAlloc<RemixFileLink>(uint64_t(info->fileCount) + 1);
  if (!entry->links) return false;
  for (uint32_t i = 0; i <= info->fileCount; ++i) entry->links[i] = RemixFileLink{kRemixLinkKeep, 0};
  return true;
}

// Leaves the entry with no links and a zero count.
void FreeRemixVersionEntry(RemixVersionEntry* entry) {
  ZtkFree(entry->links);
  entry->links = nullptr;
  entry->fileCount = 0;
}

int DoTestRemix(int mode, const char* source, const char* target, uint32_t count, const int* versions) {
  if (!source || !*source) {
    std::printf("no source archive given\n");
    return 0;
  }
  // More version numbers than kRemixMaxVersions are refused before anything is opened.
  if (count > uint32_t(kRemixMaxVersions)) {
    std::printf("at most %d version numbers\n", kRemixMaxVersions);
    return 0;
  }
  // Without a target the name comes from the mode; mode 2 gives "remix2.ksw".
  const std::string targetName = target && *target ? std::string(target) : "remix" + std::to_string(mode) + ".ksw";
  const std::u16string sourceWide = WidenName(source), targetWide = WidenName(targetName.c_str());

  Archive in;
  ErrorInfoBlock* err = nullptr;
  const ZtkFileParam param{16, kZtkModeRead, sourceWide.c_str()};
  int r = ZtkFileOpen(&param, &in.file, &err);
  const bool opened = r == 0 && in.file;
  PrintCall(opened, err, r, "ZtkFileOpen(&ZtkFileParamIn, &ZtkFileIn, NULL)");
  // Clearing the handle stops the destructor from closing whatever a failed open left in it.
  if (!opened) {
    in.file = nullptr;
    return 0;
  }
  std::printf("remix start param %u %s to %s\n", uint32_t(mode), source, targetName.c_str());
  for (uint32_t i = 0; i < count; ++i) std::printf("    integrate version %u\n", uint32_t(versions[i]));

  // Old comment storage first, so the listing and the new archive show the versions' names.
  ConvertOldDirectoryCommentStorage(in.file, nullptr);
  DirectoryList dirs;
  int readResult = 0;
  dirs.infos = ReadAllDirInfo(in.file, &dirs.count, 0xFFFFFFFFu, &readResult);
  // readResult carries the code that is printed.
  if (!dirs.infos) {
    std::printf("cannot read the versions of %s (%d)\n", source, readResult);
    return 0;
  }
  for (uint32_t v = 0; v < dirs.count; ++v) ListVersion(dirs.infos[v], v);

  // The versions to keep: listed, or chosen by the mode.
  std::vector<uint32_t> chosen;
  // An explicit list wins; otherwise mode 0 gives versions 0, 1 and 4, and any other mode gives 0
  // and the mode itself.
  if (count) {
    for (uint32_t i = 0; i < count; ++i) chosen.push_back(uint32_t(versions[i]));
  } else if (mode == 0) {
    chosen = {0, 1, 4};
  } else {
    chosen = {0, uint32_t(mode)};
  }
  for (size_t i = 0; i < chosen.size(); ++i) {
    // A negative listed number becomes 0xFFFFFFFF, which the next check refuses in every case and
    // prints as -1.
    if (versions && count && versions[i] < 0) chosen[i] = 0xFFFFFFFFu;
    if (chosen[i] >= dirs.count) {
      std::printf("the archive has no version %d\n", int32_t(chosen[i]));
      return 0;
    }
    // Numbers must rise strictly, so duplicates are refused too: {0, 2, 2} fails at the third
    // entry.
    if (i && chosen[i] <= chosen[i - 1]) {
      std::printf("version numbers must rise: %u after %u\n", chosen[i], chosen[i - 1]);
      return 0;
    }
  }
  Plan plan;
  plan.entries.resize(chosen.size());
  for (size_t i = 0; i < chosen.size(); ++i) {
    // Each entry records the source index of its version; the first failed allocation stops the
    // test.
    if (!InitRemixVersionEntry(&plan.entries[i], dirs.infos[chosen[i]], chosen[i])) {
      std::printf("not enough memory\n");
      return 0;
    }
  }
  // Mode 5 drops the sixth file of the second entry and the eighth file of the third. The size
  // checks keep indexes 5 and 7 inside each links array.
  if (mode == 5) {
    if (plan.entries.size() < 3 || plan.entries[1].fileCount < 6 || plan.entries[2].fileCount < 8) {
      std::printf("mode 5 needs three versions, the second with 6 files or more, the third with 8 or more\n");
      return 0;
    }
    plan.entries[1].links[5].link = kRemixLinkDrop;
    plan.entries[2].links[7].link = kRemixLinkDrop;
  }

  CompressionParam cp;
  // Every field not assigned below keeps the all-ones byte pattern.
  std::memset(&cp, 0xFF, sizeof cp);
  cp.size = 64;
  cp.compressratio = 1;
  cp.blocksize = 28;
  cp.sizestreamkb = 16;
  Archive out;
  err = nullptr;
  // The engine receives every version's directory along with the plan, which names only the chosen
  // versions.
  r = DoReMixZtkEx(in.file, dirs.count, dirs.infos, &out.file, targetWide.c_str(), nullptr, 0, 0, nullptr, nullptr,
                   uint32_t(plan.entries.size()), plan.entries.data(), 0, 1, 1, &cp, nullptr, nullptr, 0, 0, &err);
  const bool remixed = r == 0;
  PrintCall(remixed, err, r, "DoReMixZtkEx(ZtkFileIn, ...)");
  bool closed = true;
  // The output is closed even after a failed rebuild. Its handle is cleared so the destructor does
  // not close it a second time.
  if (out.file) {
    err = nullptr;
    const int c = ZtkClose(out.file, &err);
    out.file = nullptr;
    closed = c == 0;
    PrintCall(closed, err, c, "ZtkClose(ZtkFileOut,NULL)");
  }
  // A failed rebuild leaves no half-written archive behind.
  if (!remixed || !closed) MyDeleteFile(targetWide.c_str(), 0);
  // The allocation totals are printed as fixed zeros.
  std::printf("zkTotalAllocSav=%u,zkTotalNbAllocSav=%u \n", 0u, 0u);
  std::printf("zkTotalAlloc=%u,zkTotalNbAlloc=%u \n", 0u, 0u);
  err = nullptr;
  // A failure to close the input is printed but does not change the result.
  const int c = ZtkClose(in.file, &err);
  in.file = nullptr;
  PrintCall(c == 0, err, c, "ZtkClose(ZtkFileIn,NULL)");
  std::printf("final: zkTotalAlloc=%u,zkTotalNbAlloc=%u \n", 0u, 0u);
  return remixed && closed ? 1 : 0;
}

// Prints the first 64 bytes, 16 per line, then the last 17 bytes. In a file shorter than 81 bytes
// the two ranges overlap: a 10-byte file prints all 10 bytes twice. Empty files are refused.
int DumpArchiveEnds(const char* path) {
  WholeFile file;
  if (!file.Open(WidenName(path).c_str()) || file.size() == 0) {
    std::printf("bad\n");
    return 0;
  }
  const uint64_t size = file.size();
  // The two pointer and string sizes are printed as fixed values.
  std::printf("file size=%" PRIu64 " -  %" PRIx64 " '%s', size of ptr,org str=(%u,%u)\n", size, size, path, 8u, 16u);
  const uint64_t head = std::min<uint64_t>(size, 64);
  for (uint64_t i = 0; i < head; ++i) std::printf("%02x %s", file.data()[i], (i % 16 == 15) ? "\n" : "");
  std::printf("\n");
  const uint64_t tail = std::min<uint64_t>(size, 17);
  for (uint64_t i = size - tail; i < size; ++i) std::printf("%02x ", file.data()[i]);
  std::printf("\n");
  return 1;
}

int TestDateConversion() {
  ZtkTm before{};
  before.year = 2021;
  before.month = 6;
  before.day = 15;
  before.hours = 10;
  before.minutes = 30;
  before.seconds = 45;
  before.milliseconds = 0;
  before.zone = 128;
  ZtkInfoDate packed{};
  ZtkTm after{};
  ConvertZtkTmToZtkInfoDate(&before, &packed);
  ConvertZtkInfoDateToZtkTm(&packed, &after);
  // The result is 0 when the unpacked struct matches the original byte for byte, and 1 otherwise.
  const int res = std::memcmp(&before, &after, sizeof before) == 0 ? 0 : 1;
  std::printf("res=%u\n", uint32_t(res));
  return res;
}

int DoTestApplyMem(const char* patchPath, const char* sourcePath, const char* resultName) {
  // The source goes into a folder of the in-memory name space under its own name.
  static const char kFolder[] = "*testapplymem";
  std::string base = sourcePath;
  // Only the part after the last '/', '\\' or ':' is kept. For example, "C:\a\b.bin" becomes the
  // in-memory copy "*testapplymem\b.bin".
  const size_t cut = base.find_last_of("/\\:");
  if (cut != std::string::npos) base.erase(0, cut + 1);
  const std::string copy = std::string(kFolder) + "\\" + base;
  // The copy result is only printed; the patch is applied either way.
  const int copied = ManualCopyFile(WidenName(sourcePath).c_str(), WidenName(copy.c_str()).c_str(), 0, 0, nullptr);

  int moment = 0, number = 0;
  char text[512] = {};
  const int applied = ApplyMultiFilePatchEx3(kFolder, 0, patchPath, kFolder, 1, &moment, &number, text, int(sizeof text),
                                             kApplyModeInPlace, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, nullptr, 0, 100);
  std::printf("res apply : %d - %s - %s\n", copied, GetPatchErrorMomentText(moment), text);
  int result = applied;
  // Any earlier "theresult.bin" is deleted before the patched file is copied out.
  if (applied == 1) {
    const std::u16string theResult = u"theresult.bin";
    MyDeleteFile(theResult.c_str(), 0);
    const std::string inMemory = std::string(kFolder) + "\\" + resultName;
    if (ManualCopyFile(WidenName(inMemory.c_str()).c_str(), theResult.c_str(), 0, 0, nullptr) == 1) {
      std::printf("done copy result\n");
    } else {
      std::printf("cannot copy dest %s\n", inMemory.c_str());
      result = 0;
    }
  }
  // The in-memory copies go with the test.
  MyDeleteFile(WidenName(copy.c_str()).c_str(), 0);
  // The result file is deleted separately only when its name differs from the source copy, which
  // was already deleted.
  if (std::strcmp(resultName, base.c_str()) != 0)
    MyDeleteFile(WidenName((std::string(kFolder) + "\\" + resultName).c_str()).c_str(), 0);
  return result;
}
