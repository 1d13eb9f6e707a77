/*
 * Reads a single-file patch archive and reports on it: the base file (the old file, recorded by
 * name, size, date and checksums) and the target file (the file the last version rebuilds), the
 * target's storage status, its in-place and moved byte counts, the number of versions and a
 * recommended apply mode. Every public path form narrows to GetKswMonoPatchInfoEx3, which packs
 * its pointers into InfoOutputs for PatchInfo. PatchInfo clears the outputs, opens the archive
 * read-only, classifies its version list and walks the versions. Each memory form wraps a path
 * form in WithMemoryPatch, which registers the caller's block as a virtual file under the apply
 * lock, runs the inspection under that name and removes the file again.
 */
#include "interfaces/patch_info.h"

#include <algorithm>
#include <cstring>

#include "core/base/bytes.h"
#include "core/base/checked.h"
#include "core/base/memory.h"
#include "core/container/container_format.h"
#include "core/container/directory_info.h"
#include "core/container/tag_list.h"
#include "core/container/tag_set.h"
#include "core/container/ztk_file.h"
#include "core/io/virtual_files.h"
#include "interfaces/errors/error_texts.h"
#include "interfaces/patch_apply.h"
#include "interfaces/patch_names.h"

namespace {

// Tag in the archive-wide tag list whose second 32-bit word holds the recommended apply mode.
constexpr uint32_t kRecommendedModeTag = 0x1001;
constexpr uint32_t kArchiveTagListId = 0xFFFFFFFFu;  // the list with id -1, subid 0

// The outputs of one file (base or target); every pointer may be null.
struct FileOutputs {
  // Destination of the ANSI form of the recorded name. It is written through WideToAnsiText with
  // nameCapacity.
  char* name;
  int nameCapacity;
  uint64_t* size;
  ZtkTm* date;
  uint32_t* crc;
  uint32_t* hasCrc;
  // Each digest buffer is written only when that digest is recorded: 16 bytes for MD5, 20 for
  // SHA-1, 32 for SHA-256.
  uint8_t* md5;
  uint32_t* hasMd5;
  uint8_t* sha1;
  uint32_t* hasSha1;
  uint8_t* sha256;
  uint32_t* hasSha256;
};

// Writes only through a non-null pointer, which lets the caller pass null for any output it does
// not want.
template <class T>
void Put(T* out, T value) {
  if (out) *out = value;
}

// Empties the name and clears the four "has" flags. Size, date, CRC and digest outputs keep the
// caller's values until a file is copied, so the caller should read them only after a successful
// call or a set flag.
void ClearFile(const FileOutputs& o) {
  if (o.name && o.nameCapacity > 0) o.name[0] = 0;
  Put<uint32_t>(o.hasCrc, 0);
  Put<uint32_t>(o.hasMd5, 0);
  Put<uint32_t>(o.hasSha1, 0);
  Put<uint32_t>(o.hasSha256, 0);
}

// One file's recorded name, size and checksums into its outputs; a digest only when recorded.
void CopyPatchFileInfo(const DirectoryInfoFile& file, const FileOutputs& o) {
  ksw::WideToAnsiText(file.name, o.name, o.nameCapacity);
  Put(o.size, file.size);
  // Each "has" flag is set to 0 or 1 even when its value buffer is null. The value itself is
  // copied only when recorded, so a stale buffer is never presented as a checksum.
  Put<uint32_t>(o.hasCrc, file.hasCRC ? 1 : 0);
  if (file.hasCRC) Put(o.crc, file.crc);
  Put<uint32_t>(o.hasMd5, file.hasMD5 ? 1 : 0);
  if (file.hasMD5 && o.md5) std::memcpy(o.md5, file.md5, 16);
  Put<uint32_t>(o.hasSha1, file.hasSHA1 ? 1 : 0);
  if (file.hasSHA1 && o.sha1) std::memcpy(o.sha1, file.sha1, 20);
  Put<uint32_t>(o.hasSha256, file.hasSHA256 ? 1 : 0);
  if (file.hasSHA256 && o.sha256) std::memcpy(o.sha256, file.sha256, 32);
}

// Returns 0 when the tag is missing, shorter than 8 bytes, or holds a value other than 1, 2, 3 or
// 17. For example, a stored 5 gives 0. The values 2, 3 and 17 are kApplyModeInPlace,
// kApplyModeInPlaceNoChecksum and kApplyModeMerging.
uint32_t RecommendedMode(ZtkFile* handle) {
  const void* data = nullptr;
  uint32_t length = 0;
  if (!GetTagBlockFloat(GetZtkTagBlockFloat(handle), kArchiveTagListId, 0, kRecommendedModeTag, &data, &length) ||
      !data || length < 8)
    return 0;
  const uint32_t mode = ksw::LoadU32(static_cast<const uint8_t*>(data) + 4);
  return (mode == 1 || mode == 2 || mode == 3 || mode == 17) ? mode : 0;
}

// Every pointer of one public call gathered into a single value, so PatchInfo takes one argument.
// reservedBuffer is only zeroed, never filled.
struct InfoOutputs {
  uint32_t* kind;
  FileOutputs base;
  FileOutputs target;
  uint32_t* status;
  uint64_t* inPlaceBytes;
  uint64_t* movedBytes;
  uint32_t* singlePatch;
  char* errorText;
  int capacity;
  uint32_t* versionCount;
  uint32_t* mode;
  void* reservedBuffer;
  int reservedSize;
};

// The version list's kind; false when the versions do not form a single-file patch.
bool KindOf(DirectoryInfo** infos, uint32_t count, uint32_t* kind) {
  if (count == 0) return false;
  const uint32_t first = infos[0]->directoryType;
  if (count == 1) {
    if (first == TYPEDIR_FILECRCONLY) *kind = kPatchKindReferenceOnly;
    else if (first == TYPEDIR_FILEINSERTING_STORE || first == TYPEDIR_FILEINSERTING_DEFLATE) *kind = kPatchKindWholeFile;
    else return false;
    return true;
  }
  *kind = kPatchKindPatch;
  return first == TYPEDIR_FILECRCONLY && infos[1]->directoryType == TYPEDIR_PATCHFROMPREVIOUS;
}

// Returns 1 only when the archive opened, its directories were read, KindOf accepted them and
// every version holds exactly one file; otherwise it returns 0. All outputs are cleared first, so
// a failure leaves zeros and empty names, apart from whatever was copied before the failure.
int PatchInfo(const char* patch, const InfoOutputs& o) {
  if (o.errorText && o.capacity > 0) o.errorText[0] = 0;
  ClearFile(o.base);
  ClearFile(o.target);
  Put<uint32_t>(o.kind, 0);
  Put<uint32_t>(o.status, 0);
  Put<uint64_t>(o.inPlaceBytes, 0);
  Put<uint64_t>(o.movedBytes, 0);
  Put<uint32_t>(o.singlePatch, 0);
  Put<uint32_t>(o.versionCount, 0);
  Put<uint32_t>(o.mode, 0);
  if (o.reservedBuffer && o.reservedSize > 0) std::memset(o.reservedBuffer, 0, size_t(o.reservedSize));

  char16_t name[ksw::kPatchPathChars];
  // A patch name that cannot be converted fails before anything is opened.
  if (!ksw::AnsiPathToWide(patch, name, ksw::kPatchPathChars)) return 0;
  const ZtkFileParam open{sizeof(ZtkFileParam), kZtkModeRead, name};
  ZtkFile* handle = nullptr;
  // A failed open that still returned a handle is read anyway with result 0; only a missing handle
  // stops here.
  int result = ZtkFileOpen(&open, &handle, nullptr) == 0 ? 1 : 0;
  if (!handle) return 0;

  uint32_t count = 0;
  // The version count comes from the archive itself and is reported even when the directories
  // below cannot be read.
  ZtkGetNbDir(handle, &count, nullptr);
  Put(o.versionCount, count);
  int read = 0;
  uint32_t listed = 0;
  // 0xFFFFFFFF asks for every directory; listed receives how many came back.
  DirectoryInfo** infos = ReadAllDirInfo(handle, &listed, 0xFFFFFFFFu, &read);
  if (!infos) result = 0;
  // The mode is read from the archive-wide tags, independent of whether the directories could be
  // read.
  Put(o.mode, RecommendedMode(handle));

  if (infos) {
    uint32_t kind = 0;
    if (!KindOf(infos, listed, &kind)) result = 0;
    Put(o.kind, kind);
    bool beforeFirstPatch = true;
    uint64_t inPlace = 0, previousSize = 0;
    for (uint32_t v = 0; v < listed; ++v) {
      const DirectoryInfo* info = infos[v];
      // Versions are single-file by rule. A violation stops the walk with 0, leaving earlier
      // copies in place.
      if (info->fileCount != 1) {
        result = 0;
        break;
      }
      const DirectoryInfoFile& file = info->files[0];
      const TagList* tags = info->fileTagLists ? info->fileTagLists[0] : nullptr;
      const void* data = nullptr;
      uint32_t length = 0;
      // The status tag must be exactly 4 bytes. A later version's tag overwrites an earlier one,
      // so the last tagged version wins.
      if (tags && GetTag(tags, kTagStorageKind, &data, &length) && data && length == 4)
        Put(o.status, ksw::LoadU32(data));
      bool hasStats = false;
      uint64_t same = 0, moved = 0;
      // The statistics tag is two 64-bit counts: bytes that stayed in place in this step, and
      // bytes moved.
      if (tags && GetTag(tags, kTagPatchStatistics, &data, &length) && data && length == 16) {
        hasStats = true;
        same = ksw::LoadU64(data);
        moved = ksw::LoadU64(static_cast<const uint8_t*>(data) + 8);
        // beforeFirstPatch is cleared only after this block, so the first patch-from-previous
        // version also takes its in-place count directly.
        if (beforeFirstPatch) {
          inPlace = same;
        } else {
          // Bytes out of place in this step, or already out of place before, cannot be in place.
          const uint64_t size = file.size;
          const uint64_t lost = ksw::SaturatingAdd(ksw::SaturatingSub(size, same), ksw::SaturatingSub(previousSize, inPlace));
          inPlace = size - std::min(size, lost);
        }
      }
      if (info->directoryType == TYPEDIR_PATCHFROMPREVIOUS) beforeFirstPatch = false;
      // Updated for every version, including versions without statistics, which leave inPlace
      // unchanged.
      previousSize = file.size;
      // The base is described only by a CRC-only version 0. A whole-file archive leaves the base
      // outputs empty.
      if (v == 0 && info->directoryType == TYPEDIR_FILECRCONLY) {
        CopyPatchFileInfo(file, o.base);
        Put(o.base.date, file.date);
      }
      const uint32_t type = info->directoryType;
      // The target is described only by a last version that carries file data. A reference-only
      // archive leaves the target outputs empty.
      if (v + 1 == listed && (type == TYPEDIR_FILEINSERTING_STORE || type == TYPEDIR_FILEINSERTING_DEFLATE ||
                              type == TYPEDIR_PATCHFROMPREVIOUS)) {
        CopyPatchFileInfo(file, o.target);
        Put(o.target.date, file.date);
        // The byte counts and singlePatch are reported only when the last version has statistics.
        // moved is that version's own count, not a sum. singlePatch is 1 when there are at most
        // two versions.
        if (hasStats) {
          Put<uint32_t>(o.singlePatch, listed <= 2 ? 1 : 0);
          Put(o.inPlaceBytes, inPlace);
          Put(o.movedBytes, moved);
        }
      }
    }
    // The directories and the handle are released on every path that opened them, including
    // failures inside the walk.
    FreeAllDirInfo(infos, listed);
  }
  ZtkClose(handle, nullptr);
  return result;
}

// Registers a block for one inspection, runs it under the block's virtual name, removes it.
template <class Call>
int WithMemoryPatch(const void* block, uint64_t blockSize, char* errorText, int capacity, Call call) {
  char ansi[kMemoryPatchNameChars];
  char16_t wide[kMemoryPatchNameChars];
  MakeMemoryPatchName(block, blockSize, ansi, wide);
  KswCriticalSection* lock = GetApplyLock();
  SyncDifEnterMutex(lock);
  ErrorInfoBlock* err = nullptr;
  int result = 0;
  if (RegisterMemoryPatch(block, blockSize, wide, &err)) {
    result = call(ansi);
    // Removed before the lock is released, so a later call for the same block can register the
    // name again.
    DeleteVirtualFile(wide, 0);
  }
  // The text written here comes from the registration's error block, prefixed with the
  // opening-moment text and ", ". It replaces whatever errorText held.
  if (err) {
    if (errorText && capacity > 0) {
      char* cursor = errorText;
      int32_t remaining = capacity;
      errorText[0] = 0;
      AppendTextToBuffer(&cursor, &remaining, GetPatchErrorMomentText(kPatchMomentOpening));
      AppendTextToBuffer(&cursor, &remaining, ", ");
      FormatErrorInfoBlockText(err, cursor, remaining);
    }
    FreeErrorInfoBlock(err);
  }
  SyncDifLeaveMutex(lock);
  return result;
}

}  // namespace

// The two unnamed uint32_t parameters are accepted and ignored.
int GetKswMonoPatchInfoEx3(const char* patch, uint32_t* kind, char* baseName, int baseNameCapacity,
                           uint64_t* baseSize, ZtkTm* baseDate, uint32_t* baseCrc, uint32_t* baseHasCrc,
                           uint8_t* baseMd5, uint32_t* baseHasMd5, uint8_t* baseSha1, uint32_t* baseHasSha1,
                           uint8_t* baseSha256, uint32_t* baseHasSha256, char* targetName, int targetNameCapacity,
                           uint64_t* targetSize, ZtkTm* targetDate, uint32_t* targetCrc, uint32_t* targetHasCrc,
                           uint8_t* targetMd5, uint32_t* targetHasMd5, uint8_t* targetSha1, uint32_t* targetHasSha1,
                           uint8_t* targetSha256, uint32_t* targetHasSha256, uint32_t* targetStatus,
                           uint64_t* inPlaceBytes, uint64_t* movedBytes, uint32_t* singlePatch, uint32_t, uint32_t,
                           char* errorText, int capacity, uint32_t* versionCount, uint32_t* mode,
                           void* reservedBuffer, int reservedSize) {
  // The order here must match FileOutputs and InfoOutputs field by field, because the
  // initialisation is positional.
  const InfoOutputs o{kind,
                      {baseName, baseNameCapacity, baseSize, baseDate, baseCrc, baseHasCrc, baseMd5, baseHasMd5,
                       baseSha1, baseHasSha1, baseSha256, baseHasSha256},
                      {targetName, targetNameCapacity, targetSize, targetDate, targetCrc, targetHasCrc, targetMd5,
                       targetHasMd5, targetSha1, targetHasSha1, targetSha256, targetHasSha256},
                      targetStatus, inPlaceBytes, movedBytes, singlePatch, errorText, capacity, versionCount, mode,
                      reservedBuffer, reservedSize};
  return PatchInfo(patch, o);
}

int GetKswMonoPatchInfoEx2(const char* patch, uint32_t* kind, char* baseName, int baseNameCapacity,
                           uint64_t* baseSize, uint32_t* baseCrc, uint32_t* baseHasCrc, uint8_t* baseMd5,
                           uint32_t* baseHasMd5, uint8_t* baseSha1, uint32_t* baseHasSha1, uint8_t* baseSha256,
                           uint32_t* baseHasSha256, char* targetName, int targetNameCapacity, uint64_t* targetSize,
                           uint32_t* targetCrc, uint32_t* targetHasCrc, uint8_t* targetMd5, uint32_t* targetHasMd5,
                           uint8_t* targetSha1, uint32_t* targetHasSha1, uint8_t* targetSha256,
                           uint32_t* targetHasSha256, uint64_t* inPlaceBytes, uint64_t* movedBytes,
                           uint32_t* singlePatch, uint32_t reserved1, uint32_t reserved2, char* errorText,
                           int capacity, uint32_t* versionCount, uint32_t* mode, void* reservedBuffer,
                           int reservedSize) {
  // Ex2 has no date or status outputs, so those are passed as null and stay untouched.
  return GetKswMonoPatchInfoEx3(patch, kind, baseName, baseNameCapacity, baseSize, nullptr, baseCrc, baseHasCrc,
                                baseMd5, baseHasMd5, baseSha1, baseHasSha1, baseSha256, baseHasSha256, targetName,
                                targetNameCapacity, targetSize, nullptr, targetCrc, targetHasCrc, targetMd5,
                                targetHasMd5, targetSha1, targetHasSha1, targetSha256, targetHasSha256, nullptr,
                                inPlaceBytes, movedBytes, singlePatch, reserved1, reserved2, errorText, capacity,
                                versionCount, mode, reservedBuffer, reservedSize);
}

int GetKswMonoPatchInfoEx(const char* patch, uint32_t* kind, char* baseName, int baseNameCapacity,
                          uint64_t* baseSize, uint32_t* baseCrc, uint32_t* baseHasCrc, uint8_t* baseMd5,
                          uint32_t* baseHasMd5, uint8_t* baseSha1, uint32_t* baseHasSha1, char* targetName,
                          int targetNameCapacity, uint64_t* targetSize, uint32_t* targetCrc, uint32_t* targetHasCrc,
                          uint8_t* targetMd5, uint32_t* targetHasMd5, uint8_t* targetSha1, uint32_t* targetHasSha1,
                          uint64_t* inPlaceBytes, uint64_t* movedBytes, uint32_t* singlePatch, uint32_t reserved1,
                          uint32_t reserved2, char* errorText, int capacity) {
  // Ex adds no SHA-256, version count, mode or reserved buffer. Nulls and a zero size mean none of
  // them is written.
  return GetKswMonoPatchInfoEx2(patch, kind, baseName, baseNameCapacity, baseSize, baseCrc, baseHasCrc, baseMd5,
                                baseHasMd5, baseSha1, baseHasSha1, nullptr, nullptr, targetName, targetNameCapacity,
                                targetSize, targetCrc, targetHasCrc, targetMd5, targetHasMd5, targetSha1,
                                targetHasSha1, nullptr, nullptr, inPlaceBytes, movedBytes, singlePatch, reserved1,
                                reserved2, errorText, capacity, nullptr, nullptr, nullptr, 0);
}

// Identical in effect to GetKswMonoPatchInfoEx.
int GetKswMonoPatchInfo(const char* patch, uint32_t* kind, char* baseName, int baseNameCapacity, uint64_t* baseSize,
                        uint32_t* baseCrc, uint32_t* baseHasCrc, uint8_t* baseMd5, uint32_t* baseHasMd5,
                        uint8_t* baseSha1, uint32_t* baseHasSha1, char* targetName, int targetNameCapacity,
                        uint64_t* targetSize, uint32_t* targetCrc, uint32_t* targetHasCrc, uint8_t* targetMd5,
                        uint32_t* targetHasMd5, uint8_t* targetSha1, uint32_t* targetHasSha1,
                        uint64_t* inPlaceBytes, uint64_t* movedBytes, uint32_t* singlePatch, uint32_t reserved1,
                        uint32_t reserved2, char* errorText, int capacity) {
  return GetKswMonoPatchInfoEx(patch, kind, baseName, baseNameCapacity, baseSize, baseCrc, baseHasCrc, baseMd5,
                               baseHasMd5, baseSha1, baseHasSha1, targetName, targetNameCapacity, targetSize,
                               targetCrc, targetHasCrc, targetMd5, targetHasMd5, targetSha1, targetHasSha1,
                               inPlaceBytes, movedBytes, singlePatch, reserved1, reserved2, errorText, capacity);
}

int GetKswMonoPatchInfoStruct(const char* patch, uint32_t* kind, char* baseName, int baseNameCapacity,
                              PatchFileInfo* base, char* targetName, int targetNameCapacity, PatchFileInfo* target,
                              uint32_t reserved1, uint32_t reserved2, char* errorText, int capacity,
                              uint32_t* versionCount, uint32_t* mode, void* reservedBuffer, int reservedSize) {
  // Only the target record's pointers for these four fields reach Ex3, so the base record's copies
  // are zeroed here instead.
  if (base) {
    base->inPlaceBytes = 0;
    base->movedBytes = 0;
    base->status = 0;
    base->singlePatch = 0;
  }
// The address of a member of a record that may be null, or null for a missing record. The digest
// arrays are passed directly as pointers to their first bytes.
#define KSW_FIELD(record, field) ((record) ? &(record)->field : nullptr)
  return GetKswMonoPatchInfoEx3(
      patch, kind, baseName, baseNameCapacity, KSW_FIELD(base, size), KSW_FIELD(base, date), KSW_FIELD(base, crc),
      KSW_FIELD(base, hasCRC), base ? base->md5 : nullptr, KSW_FIELD(base, hasMD5), base ? base->sha1 : nullptr,
      KSW_FIELD(base, hasSHA1), base ? base->sha256 : nullptr, KSW_FIELD(base, hasSHA256), targetName,
      targetNameCapacity, KSW_FIELD(target, size), KSW_FIELD(target, date), KSW_FIELD(target, crc),
      KSW_FIELD(target, hasCRC), target ? target->md5 : nullptr, KSW_FIELD(target, hasMD5),
      target ? target->sha1 : nullptr, KSW_FIELD(target, hasSHA1), target ? target->sha256 : nullptr,
      KSW_FIELD(target, hasSHA256), KSW_FIELD(target, status), KSW_FIELD(target, inPlaceBytes),
      KSW_FIELD(target, movedBytes), KSW_FIELD(target, singlePatch), reserved1, reserved2, errorText, capacity,
      versionCount, mode, reservedBuffer, reservedSize);
#undef KSW_FIELD
}

int GetKswMonoPatchInfoMemory(const void* block, uint64_t blockSize, uint32_t* kind, char* baseName,
                              int baseNameCapacity, uint64_t* baseSize, uint32_t* baseCrc, uint32_t* baseHasCrc,
                              uint8_t* baseMd5, uint32_t* baseHasMd5, uint8_t* baseSha1, uint32_t* baseHasSha1,
                              char* targetName, int targetNameCapacity, uint64_t* targetSize, uint32_t* targetCrc,
                              uint32_t* targetHasCrc, uint8_t* targetMd5, uint32_t* targetHasMd5,
                              uint8_t* targetSha1, uint32_t* targetHasSha1, uint64_t* inPlaceBytes,
                              uint64_t* movedBytes, uint32_t* singlePatch, uint32_t reserved1, uint32_t reserved2,
                              char* errorText, int capacity) {
  // The same errorText serves the inner call and the wrapper. The wrapper writes to it only when
  // registration produced an error block.
  return WithMemoryPatch(block, blockSize, errorText, capacity, [&](const char* name) {
    return GetKswMonoPatchInfoEx(name, kind, baseName, baseNameCapacity, baseSize, baseCrc, baseHasCrc, baseMd5,
                                 baseHasMd5, baseSha1, baseHasSha1, targetName, targetNameCapacity, targetSize,
                                 targetCrc, targetHasCrc, targetMd5, targetHasMd5, targetSha1, targetHasSha1,
                                 inPlaceBytes, movedBytes, singlePatch, reserved1, reserved2, errorText, capacity);
  });
}

int GetKswMonoPatchInfoMemoryEx(const void* block, uint64_t blockSize, uint32_t* kind, char* baseName,
                                int baseNameCapacity, uint64_t* baseSize, uint32_t* baseCrc, uint32_t* baseHasCrc,
                                uint8_t* baseMd5, uint32_t* baseHasMd5, uint8_t* baseSha1, uint32_t* baseHasSha1,
                                char* targetName, int targetNameCapacity, uint64_t* targetSize, uint32_t* targetCrc,
                                uint32_t* targetHasCrc, uint8_t* targetMd5, uint32_t* targetHasMd5,
                                uint8_t* targetSha1, uint32_t* targetHasSha1, uint64_t* inPlaceBytes,
                                uint64_t* movedBytes, uint32_t* singlePatch, uint32_t reserved1, uint32_t reserved2,
                                char* errorText, int capacity, uint32_t*, uint32_t*, void*, int) {
  // The four trailing unnamed parameters are not written; the call reduces to
  // GetKswMonoPatchInfoMemory.
  return GetKswMonoPatchInfoMemory(block, blockSize, kind, baseName, baseNameCapacity, baseSize, baseCrc, baseHasCrc,
                                   baseMd5, baseHasMd5, baseSha1, baseHasSha1, targetName, targetNameCapacity,
                                   targetSize, targetCrc, targetHasCrc, targetMd5, targetHasMd5, targetSha1,
                                   targetHasSha1, inPlaceBytes, movedBytes, singlePatch, reserved1, reserved2,
                                   errorText, capacity);
}

int GetKswMonoPatchInfoMemoryEx2(const void* block, uint64_t blockSize, uint32_t* kind, char* baseName,
                                 int baseNameCapacity, uint64_t* baseSize, uint32_t* baseCrc, uint32_t* baseHasCrc,
                                 uint8_t* baseMd5, uint32_t* baseHasMd5, uint8_t* baseSha1, uint32_t* baseHasSha1,
                                 uint8_t* baseSha256, uint32_t* baseHasSha256, char* targetName,
                                 int targetNameCapacity, uint64_t* targetSize, uint32_t* targetCrc,
                                 uint32_t* targetHasCrc, uint8_t* targetMd5, uint32_t* targetHasMd5,
                                 uint8_t* targetSha1, uint32_t* targetHasSha1, uint8_t* targetSha256,
                                 uint32_t* targetHasSha256, uint64_t* inPlaceBytes, uint64_t* movedBytes,
                                 uint32_t* singlePatch, uint32_t reserved1, uint32_t reserved2, char* errorText,
                                 int capacity, uint32_t* versionCount, uint32_t* mode, void* reservedBuffer,
                                 int reservedSize) {
  // The memory counterpart of Ex2, including SHA-256, the version count and the mode.
  return WithMemoryPatch(block, blockSize, errorText, capacity, [&](const char* name) {
    return GetKswMonoPatchInfoEx2(name, kind, baseName, baseNameCapacity, baseSize, baseCrc, baseHasCrc, baseMd5,
                                  baseHasMd5, baseSha1, baseHasSha1, baseSha256, baseHasSha256, targetName,
                                  targetNameCapacity, targetSize, targetCrc, targetHasCrc, targetMd5, targetHasMd5,
                                  targetSha1, targetHasSha1, targetSha256, targetHasSha256, inPlaceBytes,
                                  movedBytes, singlePatch, reserved1, reserved2, errorText, capacity, versionCount,
                                  mode, reservedBuffer, reservedSize);
  });
}

int GetKswMonoPatchInfoMemoryStruct(const void* block, uint64_t blockSize, uint32_t* kind, char* baseName,
                                    int baseNameCapacity, PatchFileInfo* base, char* targetName,
                                    int targetNameCapacity, PatchFileInfo* target, uint32_t reserved1,
                                    uint32_t reserved2, char* errorText, int capacity, uint32_t* versionCount,
                                    uint32_t* mode, void* reservedBuffer, int reservedSize) {
  // The memory counterpart of the struct form. The base record's byte counts and status are zeroed
  // there as well.
  return WithMemoryPatch(block, blockSize, errorText, capacity, [&](const char* name) {
    return GetKswMonoPatchInfoStruct(name, kind, baseName, baseNameCapacity, base, targetName, targetNameCapacity,
                                     target, reserved1, reserved2, errorText, capacity, versionCount, mode,
                                     reservedBuffer, reservedSize);
  });
}
