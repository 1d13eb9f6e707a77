/*
 * Rebuilds files from a patch archive. ApplyMultiFilePatchEx3 holds the optional apply lock while
 * ApplyPatchFile does the work: it opens the archive, reads every version's directory, checks the
 * version range and stored names, checks the caller's old files, then runs DoMultiExtracting.
 * ApplyOutcome gathers the first moment, the first error number and one shared error block, which
 * WriteReport turns into the caller's text. The memory forms register the caller's block as a
 * virtual file named after its address and size, apply it under that name, then delete it. The
 * memory-to-memory form rebuilds into a virtual folder, copies the asked file out, then deletes
 * the folder. InitExtractKswHelperEx creates the locks and UninitExtractKswHelper removes only the
 * ones it installed.
 */
#include "interfaces/patch_apply.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/memory.h"
#include "core/base/static_array.h"
#include "core/base/wide_string.h"
#include "core/container/container_format.h"
#include "core/container/directory_info.h"
#include "core/container/ztk_file.h"
#include "core/io/full_content_buffer.h"
#include "core/io/low_level_file.h"
#include "core/io/virtual_files.h"
#include "core/version/stored_names.h"
#include "interfaces/file_hash.h"
#include "interfaces/patch_names.h"

namespace {

using ksw::kPatchPathChars;

// As the start version it means 0, and as the target version the last one. It is also the version
// limit given to ReadAllDirInfo.
constexpr uint32_t kAnyVersion = 0xFFFFFFFFu;
// Appended to the memory patch name to form the virtual output folder.
constexpr char kDestSuffix[] = "_dest/";
constexpr size_t kMemoryNameChars = kMemoryPatchNameChars;

// The optional lock that serialises applications, and the name-space lock this family installed.
std::atomic<KswCriticalSection*> gApplyLock{nullptr};
// Remembered so that uninitialising removes only the name-space lock installed here.
std::atomic<KswCriticalSection*> gInstalledNameSpaceLock{nullptr};

class ApplyLockHold {
 public:
  // The pointer is read once, so the leave below matches this enter even if the global is swapped
  // in between.
  ApplyLockHold() : lock_(gApplyLock.load()) { SyncDifEnterMutex(lock_); }
  ~ApplyLockHold() { SyncDifLeaveMutex(lock_); }
  ApplyLockHold(const ApplyLockHold&) = delete;
  ApplyLockHold& operator=(const ApplyLockHold&) = delete;

 private:
  KswCriticalSection* lock_;
};

// The failure record of one application: the first moment and the first error number win.
struct ApplyOutcome {
  bool ok = true;
  int moment = kPatchMomentNone;
  int number = 0;
  ErrorInfoBlock* block = nullptr;

  // Example: Fail(kPatchMomentOpening, -1) followed by Fail(kPatchMomentNone, 5) leaves moment 1
  // and number -1.
  void Fail(int atMoment, int code = 0) {
    ok = false;
    Moment(atMoment);
    if (code && !number) number = code;
  }
  // Records a moment without failing. It is used for conditions that only become fatal later, such
  // as a checksum mismatch.
  void Moment(int atMoment) {
    if (atMoment && !moment) moment = atMoment;
  }
};

// Moment text, error text, then the block, each piece only when there is one; frees the block.
void WriteReport(ApplyOutcome& outcome, char* text, int capacity) {
  // Without a block nothing is written, even after a failure; the moment and number still reach
  // the caller through the out parameters.
  if (!outcome.block) return;
  if (text && capacity > 0) {
    char* cursor = text;
    int32_t remaining = capacity;
    text[0] = 0;
    if (outcome.moment) {
      AppendTextToBuffer(&cursor, &remaining, GetPatchErrorMomentText(outcome.moment));
      AppendTextToBuffer(&cursor, &remaining, ", ");
    }
    if (outcome.number) {
      AppendTextToBuffer(&cursor, &remaining, GetErrorExplanation(outcome.number));
      AppendTextToBuffer(&cursor, &remaining, ", ");
    }
    // The block's text follows the prefixes within the capacity that remains. Pieces that do not
    // fit are skipped whole.
    FormatErrorInfoBlockText(outcome.block, cursor, remaining);
  }
  // Freed even when there is no text buffer.
  FreeErrorInfoBlock(outcome.block);
  outcome.block = nullptr;
}

// "Error when opening .ksw file, " and the block's text, from the buffer's start; frees the block.
void WriteRegistrationReport(ErrorInfoBlock** block, char* text, int capacity) {
  // Writes from the text's start, replacing whatever was there.
  if (!*block) return;
  if (text && capacity > 0) {
    char* cursor = text;
    int32_t remaining = capacity;
    text[0] = 0;
    AppendTextToBuffer(&cursor, &remaining, GetPatchErrorMomentText(kPatchMomentOpening));
    AppendTextToBuffer(&cursor, &remaining, ", ");
    FormatErrorInfoBlockText(*block, cursor, remaining);
  }
  FreeErrorInfoBlock(*block);
  *block = nullptr;
}

// Any other masked value, 0 included, gives by-step extraction.
uint32_t ExtractModeOf(uint32_t mode) {
  switch (mode & kApplyModeMask) {
    case kApplyModeInPlace: return kExtractModeInPlace;
    case kApplyModeInPlaceNoChecksum: return kExtractModeInPlaceNoChecksum;
    case kApplyModeMerging: return kExtractModeMerging;
    default: return kExtractModeByStep;
  }
}

bool IsInPlace(uint32_t mode) {
  const uint32_t m = mode & kApplyModeMask;
  return m == kApplyModeInPlace || m == kApplyModeInPlaceNoChecksum;
}

// Every name of versions 0 to target is one the extraction may join to a folder.
bool StoredNamesSafe(DirectoryInfo** infos, uint32_t target) {
  for (uint32_t v = 0; v <= target; ++v) {
    const DirectoryInfo* info = infos[v];
    for (uint32_t i = 0; i < info->fileCount; ++i) {
      const char16_t* name = info->files[i].name;
      if (!name || !ksw::IsSafeStoredName(name, zkUnicodeStrlen(name))) return false;
    }
  }
  return true;
}

// Checks the caller's copy of every file of version 0 (reference only): size, then the recorded
// checksums unless the mode says not to. True when a checksum differed.
bool CheckSourceFiles(const DirectoryInfo* first, const std::string& folder, uint32_t mode, ApplyOutcome& outcome) {
  bool mismatch = false;
  for (uint32_t i = 0; i < first->fileCount; ++i) {
    const DirectoryInfoFile& file = first->files[i];
    std::string path = folder;
    if (!path.empty() && path.back() != '\\' && path.back() != '/' && path.back() != ':') path += '\\';
    // Four bytes per character leave room for multi-byte ANSI conversions.
    char name[kPatchPathChars * 4];
    char16_t wide[kPatchPathChars];
    if (!ConvertUnicodeToAnsi(file.name, name, sizeof name) || !ksw::AnsiPathToWide((path + name).c_str(), wide, kPatchPathChars)) {
      outcome.Fail(kPatchMomentReadingSource);
      continue;
    }
    // With kApplyModeNoSourceChecksum all three wants are 0, so only the size is checked.
    const bool sums = !(mode & kApplyModeNoSourceChecksum);
    const uint32_t wantCRC = sums && file.hasCRC;
    const uint32_t wantMD5 = sums && file.hasMD5;
    const uint32_t wantSHA1 = sums && file.hasSHA1;
    uint32_t crc = 0;
    uint8_t md5[16], sha1[20];
    const int hashed = ComputeHashFile(wide, file.size, wantCRC, &crc, wantMD5, md5, wantSHA1, sha1, &outcome.block);
    if (hashed != kHashOk) {
      // Another old file than the one the patch was made from: said as such, with the file's name.
      if (hashed == kHashSizeDiffers)
        ksw::ReportError(&outcome.block, kKswChecksumMismatch, wide, u"the old file does not match the patch (its size differs)");
      outcome.Fail(kPatchMomentReadingSource);
      continue;
    }
    // Only the asked checksums are compared. A mismatch records the moment without failing, and
    // the caller decides.
    if ((wantCRC && crc != file.crc) || (wantMD5 && std::memcmp(md5, file.md5, 16) != 0) ||
        (wantSHA1 && std::memcmp(sha1, file.sha1, 20) != 0)) {
      ksw::ReportError(&outcome.block, kKswChecksumMismatch, wide,
                       u"the old file does not match the patch (its checksum differs)");
      outcome.Moment(kPatchMomentSourceMismatch);
      mismatch = true;
    }
  }
  return mismatch;
}

// Overwrite callback that always answers write.
int AlwaysWrite(const char16_t*, uint32_t, void*) { return kOverwriteWrite; }

void ApplyPatchFile(const char* source, uint32_t sourceIsFile, const char* patch, const char* destination,
                    uint32_t oneFile, uint32_t mode, uint32_t startVersion, uint32_t targetVersion,
                    PositionCallback callback, void* user, uint32_t rangeStart, uint32_t rangeEnd,
                    ApplyOutcome& outcome) {
  char16_t patchName[kPatchPathChars], destinationName[kPatchPathChars], folderName[kPatchPathChars];
  const std::string folder = ksw::SourceFolderOf(source, sourceIsFile != 0);
  // Each name that cannot be converted fails with -1 at the step that would use it. A null
  // destination becomes the empty name.
  if (!ksw::AnsiPathToWide(patch, patchName, kPatchPathChars)) return outcome.Fail(kPatchMomentOpening, -1);
  if (!ksw::AnsiPathToWide(destination ? destination : "", destinationName, kPatchPathChars))
    return outcome.Fail(kPatchMomentExtracting, -1);
  if (!ksw::AnsiPathToWide(folder.c_str(), folderName, kPatchPathChars))
    return outcome.Fail(kPatchMomentReadingSource, -1);

  const ZtkFileParam open{sizeof(ZtkFileParam), kZtkModeRead, patchName};
  ZtkFile* handle = nullptr;
  const int opened = ZtkFileOpen(&open, &handle, &outcome.block);
  // A nonzero open result fails the outcome even when a handle came back, so no extraction
  // follows.
  if (opened != 0) outcome.Fail(kPatchMomentNone, opened);
  // Without a handle the number is the open result, or -2 when that was 0.
  if (!handle) return outcome.Fail(kPatchMomentOpening, opened ? opened : -2);

  ConvertOldDirectoryCommentStorage(handle, &outcome.block);
  const ZtkFeatureParam feature{1, 1, 0, 0};
  SetZtkFeatureParam(handle, &feature);
  uint32_t count = 0;
  int read = 0;
  // The returned array holds count directories indexed by version; infos[v] is read for each v up
  // to the target.
  DirectoryInfo** infos = ReadAllDirInfo(handle, &count, kAnyVersion, &read);
  if (!infos) {
    outcome.Fail(kPatchMomentReadingArchive, read ? read : -2);
  } else if (count == 0) {
    outcome.Fail(kPatchMomentContent, -1);  // nothing to rebuild
  } else {
    // Version 0 holding other than one file only records the moment; the application goes on.
    if (oneFile && infos[0]->fileCount != 1) outcome.Moment(kPatchMomentContent);
    // Example: with count 3 and both versions "any", start is 0 and target is 2. A target of 3, or
    // a start above the target, is refused.
    const uint32_t target = targetVersion == kAnyVersion ? count - 1 : targetVersion;
    const uint32_t start = startVersion == kAnyVersion ? 0 : startVersion;
    if (target >= count || start > target) {
      outcome.Fail(kPatchMomentContent, -1);
    } else if (!StoredNamesSafe(infos, target)) {
      // A recorded name steers reads, in-place rewrites and writes: only names that stay inside.
      ksw::ReportError(&outcome.block, -1, nullptr, u"the patch records a file name that leaves its folder");
      outcome.Fail(kPatchMomentContent, -1);
    } else {
      // The old files are checked only when version 0's directory is of the file-CRC-only type;
      // the && skips the check otherwise.
      const bool mismatch =
          infos[0]->directoryType == TYPEDIR_FILECRCONLY && CheckSourceFiles(infos[0], folder, mode, outcome);
      // A source that is not the recorded one is never rebuilt upon in place: it would be rewritten
      // into a wrong file (and without checksums reported as right).
      if (mismatch && IsInPlace(mode)) outcome.Fail(kPatchMomentSourceMismatch);
      // Any earlier Fail, including a failed old-file read or a nonzero open result, skips
      // extraction.
      if (outcome.ok) {
        // One extraction mode per target file plus one extra, all taken from the caller's mode.
        std::vector<uint32_t> modes(infos[target]->fileCount + 1, ExtractModeOf(mode));
        // The folder is used as the source only when its name is non-empty. The flush flag comes
        // from kApplyModeFlush.
        const int extracted = DoMultiExtracting(
            handle, destinationName, nullptr, 0, target, infos, folderName[0] != 0, start, folderName, nullptr,
            infos[target]->fileCount, modes.data(), nullptr, callback, user, AlwaysWrite, nullptr, nullptr, nullptr,
            rangeStart, rangeEnd, 0, (mode & kApplyModeFlush) ? 1 : 0, &outcome.block);
        if (extracted == 0) outcome.Fail(kPatchMomentExtracting);
      }
    }
  }
  // The directories are freed and the handle is closed on every path that opened the archive. A
  // close error is kept as the number only if none was set before.
  if (infos) FreeAllDirInfo(infos, count);
  const int closed = ZtkClose(handle, &outcome.block);
  if (closed != 0) outcome.Fail(kPatchMomentNone, closed);
}

// The in-memory patch's names.
struct MemoryPatchName {
  char ansi[kMemoryNameChars];
  char16_t wide[kMemoryNameChars];
  // Both forms are derived from the block's address and size only.
  MemoryPatchName(const void* block, uint64_t size) { MakeMemoryPatchName(block, size, ansi, wide); }
};

// Registers the caller's block as a virtual file over its own memory. A name already registered
// belongs to another call (the same block applied twice at once) and is refused, never shared.
}  // namespace

// Returns 0 for a null block or a size of 0. The name-space lock covers both the lookup and the
// creation, so two calls with the same name cannot both register.
int RegisterMemoryPatch(const void* block, uint64_t size, const char16_t* name, ErrorInfoBlock** err) {
  if (!block || !size) {
    ksw::ReportError(err, -1, name, u"no patch block");
    return false;
  }
  if (!EnsureVirtualFileNameSpace()) return false;
  KswCriticalSection* spaceLock = GetVirtualFileNameSpaceMutex();
  SyncDifEnterMutex(spaceLock);
  bool registered = false;
  if (FindVirtualFile(name)) {
    ksw::ReportError(err, -1, name, u"this patch block is being applied by another call");
  } else {
    // The virtual file is created over the caller's memory with the given size.
    LowLevelHandle* handle = OpenVirtualLowLevel(name, kLowLevelCreate, 0, 0, size, const_cast<void*>(block));
    if (!handle) {
      ksw::ReportError(err, -3, name);
    } else {
      // The registration holds when the close succeeds or the file is still findable; otherwise
      // the file is deleted.
      registered = LowLevelClose(handle, err) != 0 || FindVirtualFile(name) != nullptr;
      if (!registered) DeleteVirtualFile(name, 0);
    }
  }
  SyncDifLeaveMutex(spaceLock);
  return registered ? 1 : 0;
}

KswCriticalSection* GetApplyLock(void) { return gApplyLock.load(); }

namespace {

// Deletes every virtual file whose name begins with prefix.
void DeleteVirtualFolder(const char16_t* prefix) {
  const size_t n = zkUnicodeStrlen(prefix);
  KswCriticalSection* spaceLock = GetVirtualFileNameSpaceMutex();
  SyncDifEnterMutex(spaceLock);
  std::vector<std::u16string> doomed;
  if (StaticArray* files = GetVirtualFileArray()) {
    const uint32_t count = GetNbElemSA(files);
    for (uint32_t i = 0; i < count; ++i) {
      auto** slot = static_cast<VirtualFile**>(GetElemPtrSA(files, i));
      if (slot && *slot && (*slot)->name && std::char_traits<char16_t>::compare((*slot)->name, prefix, n) == 0 &&
          zkUnicodeStrlen((*slot)->name) >= n)
        doomed.emplace_back((*slot)->name);
    }
  }
  for (const std::u16string& name : doomed) DeleteVirtualFile(name.c_str(), 0);
  SyncDifLeaveMutex(spaceLock);
}

// The apply lock is held from registration until the virtual file is deleted. A failed
// registration returns 0 and leaves moment and errorNumber untouched.
int ApplyFromMemory(const char* source, uint32_t sourceIsFile, const void* patch, uint64_t patchSize,
                    const char* destination, uint32_t oneFile, int* moment, int* errorNumber, char* errorText,
                    int capacity, uint32_t mode, uint32_t startVersion, uint32_t targetVersion,
                    PositionCallback callback, void* user, uint32_t rangeStart, uint32_t rangeEnd) {
  if (errorText && capacity > 0) errorText[0] = 0;
  const MemoryPatchName name(patch, patchSize);
  ApplyLockHold hold;  // from registration to removal
  ErrorInfoBlock* block = nullptr;
  if (!RegisterMemoryPatch(patch, patchSize, name.wide, &block)) {
    WriteRegistrationReport(&block, errorText, capacity);
    return 0;
  }
  // The ANSI name makes the archive open the registered virtual file as the patch.
  const int result = ApplyMultiFilePatchEx3(source, sourceIsFile, name.ansi, destination, oneFile, moment,
                                            errorNumber, errorText, capacity, mode, startVersion, targetVersion,
                                            callback, user, rangeStart, rangeEnd);
  DeleteVirtualFile(name.wide, 0);
  return result;
}

}  // namespace

// Only the low 32 bits of the size are used, printed in lower-case hex. Example: block
// 0x12345678abcd of size 0x10000 gives "*memPatch_000012345678abcd_00010000". The wide form widens
// each character.
void MakeMemoryPatchName(const void* block, uint64_t size, char* ansi, char16_t* wide) {
  const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(block));
  char text[kMemoryNameChars];
  std::snprintf(text, sizeof text, "*memPatch_%08" PRIx32 "%08" PRIx32 "_%08" PRIx32, uint32_t(address >> 32),
                uint32_t(address), uint32_t(size));
  if (ansi) std::memcpy(ansi, text, std::strlen(text) + 1);
  if (wide) {
    size_t i = 0;
    for (; text[i]; ++i) wide[i] = char16_t(text[i]);
    wide[i] = 0;
  }
}

// Single-file forms pass oneFile 1 and the "any" version for both start and target.
int ApplyMonofilePatch(const char* source, uint32_t sourceIsFile, const char* patch, const char* destination,
                       int* moment, int* errorNumber, char* errorText, int capacity) {
  return ApplyMonofilePatchEx(source, sourceIsFile, patch, destination, moment, errorNumber, errorText, capacity, 0);
}

int ApplyMonofilePatchEx(const char* source, uint32_t sourceIsFile, const char* patch, const char* destination,
                         int* moment, int* errorNumber, char* errorText, int capacity, uint32_t mode) {
  return ApplyMonofilePatchEx2(source, sourceIsFile, patch, destination, moment, errorNumber, errorText, capacity,
                               mode, nullptr, nullptr, 0, 0);
}

int ApplyMonofilePatchEx2(const char* source, uint32_t sourceIsFile, const char* patch, const char* destination,
                          int* moment, int* errorNumber, char* errorText, int capacity, uint32_t mode,
                          PositionCallback callback, void* user, uint32_t rangeStart, uint32_t rangeEnd) {
  return ApplyMultiFilePatchEx3(source, sourceIsFile, patch, destination, 1, moment, errorNumber, errorText,
                                capacity, mode, kAnyVersion, kAnyVersion, callback, user, rangeStart, rangeEnd);
}

// Moment and number are written on every call. The text is emptied first and holds a report only
// when an error block was gathered. Returns 1 on success, else 0.
int ApplyMultiFilePatchEx3(const char* source, uint32_t sourceIsFile, const char* patch, const char* destination,
                           uint32_t oneFile, int* moment, int* errorNumber, char* errorText, int capacity,
                           uint32_t mode, uint32_t startVersion, uint32_t targetVersion, PositionCallback callback,
                           void* user, uint32_t rangeStart, uint32_t rangeEnd) {
  ApplyLockHold hold;
  if (errorText && capacity > 0) errorText[0] = 0;
  ApplyOutcome outcome;
  ApplyPatchFile(source, sourceIsFile, patch, destination, oneFile, mode, startVersion, targetVersion, callback,
                 user, rangeStart, rangeEnd, outcome);
  if (moment) *moment = outcome.moment;
  if (errorNumber) *errorNumber = outcome.number;
  WriteReport(outcome, errorText, capacity);
  return outcome.ok ? 1 : 0;
}

int ApplyMonofilePatchMemory(const char* source, uint32_t sourceIsFile, const void* patch, uint64_t patchSize,
                             const char* destination, int* moment, int* errorNumber, char* errorText, int capacity) {
  return ApplyMonofilePatchMemoryEx2(source, sourceIsFile, patch, patchSize, destination, moment, errorNumber,
                                     errorText, capacity, 0, nullptr, nullptr, 0, 0);
}

int ApplyMonofilePatchMemoryEx(const char* source, uint32_t sourceIsFile, const void* patch, uint64_t patchSize,
                               const char* destination, int* moment, int* errorNumber, char* errorText,
                               int capacity, uint32_t mode) {
  return ApplyMonofilePatchMemoryEx2(source, sourceIsFile, patch, patchSize, destination, moment, errorNumber,
                                     errorText, capacity, mode, nullptr, nullptr, 0, 0);
}

int ApplyMonofilePatchMemoryEx2(const char* source, uint32_t sourceIsFile, const void* patch, uint64_t patchSize,
                                const char* destination, int* moment, int* errorNumber, char* errorText,
                                int capacity, uint32_t mode, PositionCallback callback, void* user,
                                uint32_t rangeStart, uint32_t rangeEnd) {
  return ApplyFromMemory(source, sourceIsFile, patch, patchSize, destination, 1, moment, errorNumber, errorText,
                         capacity, mode, kAnyVersion, kAnyVersion, callback, user, rangeStart, rangeEnd);
}

int ApplyMultiFilePatchMemoryEx3(const char* source, uint32_t sourceIsFile, const void* patch, uint64_t patchSize,
                                 const char* destination, uint32_t oneFile, int* moment, int* errorNumber,
                                 char* errorText, int capacity, uint32_t mode, uint32_t startVersion,
                                 uint32_t targetVersion, PositionCallback callback, void* user, uint32_t rangeStart,
                                 uint32_t rangeEnd) {
  return ApplyFromMemory(source, sourceIsFile, patch, patchSize, destination, oneFile, moment, errorNumber,
                         errorText, capacity, mode, startVersion, targetVersion, callback, user, rangeStart,
                         rangeEnd);
}

int ApplyMonofilePatchMemoryToMemory(const char* source, uint32_t sourceIsFile, const void* patch,
                                     uint64_t patchSize, const char* outputName, void** result,
                                     uint64_t* resultSize, int* moment, int* errorNumber, char* errorText,
                                     int capacity, uint32_t mode, PositionCallback callback, void* user,
                                     uint32_t rangeStart, uint32_t rangeEnd) {
  return ApplyMonofilePatchMemoryToMemoryEx(source, sourceIsFile, patch, patchSize, outputName, result, resultSize,
                                            moment, errorNumber, errorText, capacity, mode, kAnyVersion,
                                            kAnyVersion, callback, user, rangeStart, rangeEnd);
}

// Both outputs are cleared first, so every failure leaves a null result and a size of 0.
int ApplyMonofilePatchMemoryToMemoryEx(const char* source, uint32_t sourceIsFile, const void* patch,
                                       uint64_t patchSize, const char* outputName, void** result,
                                       uint64_t* resultSize, int* moment, int* errorNumber, char* errorText,
                                       int capacity, uint32_t mode, uint32_t startVersion, uint32_t targetVersion,
                                       PositionCallback callback, void* user, uint32_t rangeStart,
                                       uint32_t rangeEnd) {
  if (result) *result = nullptr;
  if (resultSize) *resultSize = 0;
  if (errorText && capacity > 0) errorText[0] = 0;
  // The result lives among virtual files: rewriting the caller's source in place has no purpose here.
  if (IsInPlace(mode)) mode = (mode & ~kApplyModeMask) | kApplyModeMerging;
  const MemoryPatchName name(patch, patchSize);
  const std::string folder = std::string(name.ansi) + kDestSuffix;
  char16_t wideFolder[kMemoryNameChars + sizeof kDestSuffix];
  ksw::AnsiPathToWide(folder.c_str(), wideFolder, uint32_t(std::size(wideFolder)));

  ApplyLockHold hold;  // from registration to removal
  ErrorInfoBlock* block = nullptr;
  if (!RegisterMemoryPatch(patch, patchSize, name.wide, &block)) {
    WriteRegistrationReport(&block, errorText, capacity);
    return 0;
  }
  int localMoment = 0, localNumber = 0;
  // Rebuilds into the "<name>_dest/" virtual folder.
  int applied = ApplyMultiFilePatchEx3(source, sourceIsFile, name.ansi, folder.c_str(), 1, &localMoment,
                                       &localNumber, errorText, capacity, mode, startVersion, targetVersion,
                                       callback, user, rangeStart, rangeEnd);
  // The patch is removed before the result is read; only the rebuilt files are still needed.
  DeleteVirtualFile(name.wide, 0);

  if (applied) {
    char16_t resultName[ksw::kPatchResultNameChars];
    bool found = false;
    // The result is looked up as the folder followed by outputName.
    if (!outputName || !ksw::AnsiPathToWide((folder + outputName).c_str(), resultName, ksw::kPatchResultNameChars)) {
      ksw::ReportError(&block, -1, nullptr, u"the output name is too long");
    } else {
      FileFullContentBuffer* content = nullptr;
      FileFullContentView view{nullptr, 0};
      if (GetFileFullContentBuffer(resultName, 0, 0, &content, &view, &block)) {
        // At least one byte is allocated, so an empty result still yields a non-null block with a
        // size of 0.
        void* copy = ZtkMalloc(view.size ? view.size : 1);
        if (!copy) {
          ksw::ReportError(&block, -3, resultName);
        } else {
          if (view.size) std::memcpy(copy, view.data, size_t(view.size));
          found = true;
          // Without a result pointer the copy is freed and only the size is reported.
          if (result) *result = copy;
          else ZtkFree(copy);
          if (resultSize) *resultSize = view.size;
        }
        CloseFileFullContentBuffer(content);
      }
    }
    // No rebuilt file under the asked name is no result: a failure of the rebuilding step.
    if (!found) {
      applied = 0;
      if (!localMoment) localMoment = kPatchMomentExtracting;
    }
  }
  // The output folder is deleted on every path past registration, so the caller keeps only the
  // copy.
  DeleteVirtualFolder(wideFolder);
  if (moment) *moment = localMoment;
  if (errorNumber) *errorNumber = localNumber;
  // Any error gathered while fetching the result is written from the text's start, replacing the
  // application's text. With no such error the application's text stays.
  WriteRegistrationReport(&block, errorText, capacity);
  return applied;
}

int InitExtractKswHelper(void) { return InitExtractKswHelperEx(0); }

// A nonzero argument creates the apply lock once; 0 removes any existing one. A name-space mutex
// is installed only when none exists. Each failure makes the result 0 while the remaining steps
// still run.
int InitExtractKswHelperEx(uint32_t withApplyLock) {
  int result = 1;
  if (withApplyLock) {
    if (!gApplyLock.load()) {
      KswCriticalSection* lock = SyncDifCreateMutex();
      if (!lock) result = 0;
      else gApplyLock.store(lock);
    }
  } else if (KswCriticalSection* lock = gApplyLock.exchange(nullptr)) {
    SyncDifDeleteMutex(lock);
  }
  if (!GetVirtualFileNameSpaceMutex()) {
    KswCriticalSection* lock = SyncDifCreateMutex();
    if (lock && SetVirtualFileNameSpaceMutex(lock, nullptr, 0, 0)) {
      gInstalledNameSpaceLock.store(lock);
    } else {
      if (lock) SyncDifDeleteMutex(lock);
      result = 0;
    }
  }
  if (!InitVirtualFileNameSpaceMutex()) result = 0;
  return result;
}

// Always returns 1. A name-space lock that was replaced since it was installed is forgotten but
// not deleted.
int UninitExtractKswHelper(void) {
  if (KswCriticalSection* lock = gApplyLock.exchange(nullptr)) SyncDifDeleteMutex(lock);
  // Only a lock this family installed is taken away: the host's own, or the one made at start, stays.
  KswCriticalSection* installed = gInstalledNameSpaceLock.load();
  if (installed && GetVirtualFileNameSpaceMutex() == installed) {
    KswCriticalSection* previous = nullptr;
    // On failure the record is kept, so a later call can try again.
    if (SetVirtualFileNameSpaceMutex(nullptr, &previous, 1, 1)) {
      gInstalledNameSpaceLock.store(nullptr);
      SyncDifDeleteMutex(installed);
    }
  } else if (installed) {
    gInstalledNameSpaceLock.store(nullptr);  // replaced since: no longer ours to remove
  }
  return 1;
}
