/*
 * Turns a version's directory block into plain per-file records and reads such records for one
 * version or for versions 0 onward. ReadDirectoryInfo seeks to the block, reads its tag lists and
 * fills one DirectoryInfoFile per file through FillFile. The returned DirectoryInfo owns the
 * names, the file array and the tag lists, so FreeDirectoryInfo releases all of them together.
 * ReadReadableDirInfo reads versions in order, stops at the first directory the handle marks as
 * damaged, and completes each version's identical files from the version before it.
 * ConvertOldDirectoryCommentStorage reuses the per-version read to move version texts into
 * version-name tags.
 */
#include "core/container/directory_info.h"

#include <cstring>

#include "core/base/bytes.h"
#include "core/base/memory.h"
#include "core/container/container_format.h"
#include "core/container/file_records.h"
#include "core/container/tag_set.h"
#include "core/container/ztk_reader.h"

namespace {

// A tag's bytes as a UTF-16 string with a terminator appended.
char16_t* CopyName(const void* data, uint32_t length) {
  // Rounds an odd byte count up to whole characters and adds one for the terminator; e.g. length 5
  // gives 2 + 1 + 1 = 4 characters (8 bytes), so after the 5 copied bytes the rest stays zero.
  const uint64_t chars = uint64_t(length) / 2 + (length & 1) + 1;
  auto* name = static_cast<char16_t*>(ZtkMalloc(chars * sizeof(char16_t)));
  if (!name) return nullptr;
  std::memset(name, 0, chars * sizeof(char16_t));
  if (length) std::memcpy(name, data, length);
  return name;
}

// Fills one file's record from its tag list. False only when memory runs out.
bool FillFile(const TagList* tags, bool skipSizes, DirectoryInfoFile* file) {
  // Marks size, CRC and encoded size absent first, so a file that lacks the checksum or location
  // tag reads as absent rather than zero.
  file->size = kDirectoryInfoAbsent;
  file->crc = kDirectoryInfoAbsent;
  file->encodedSize = kDirectoryInfoAbsent;
  const void* data;
  uint32_t length;
  // A failed name copy is the only failure; a missing name tag leaves the name null.
  if (GetTag(tags, kTagFileName, &data, &length) && !(file->name = CopyName(data, length))) return false;
  // A date value shorter than 8 bytes is ignored and hasDate stays 0.
  if (GetTag(tags, kTagFileDate, &data, &length) && length >= 8) {
    ZtkInfoDate date;
    std::memcpy(date.bytes, data, 8);
    ConvertZtkInfoDateToZtkTm(&date, &file->date);
    file->hasDate = 1;
  }
  const void* records;
  uint32_t recordsLength;
  ksw::ztk::FileLocation location;
  // Sizes and sums need both the checksum and the location tag, and are not read when the callback
  // asked to skip; any of these cases still counts as success.
  if (skipSizes || !GetTag(tags, kTagFileChecksums, &records, &recordsLength) ||
      !GetTag(tags, kTagFileLocation, &data, &length))
    return true;
  if (!ksw::ztk::ParseFileLocation(data, length, &location)) return true;
  file->size = location.plainSize;
  file->encodedSize = location.encodedSize;
  // Tag 6 holds records of the first record's size; the one covering the whole file gives the sums.
  const auto* bytes = static_cast<const uint8_t*>(records);
  // The first record's checked size is the stride for all records; a first record that is not
  // valid gives 0, and the loop does not run.
  const uint32_t size = ksw::CheckedCrcInfoSize(bytes, recordsLength);
  // Since at only grows by size while at least size bytes remain, the subtraction cannot wrap;
  // e.g. 40 bytes with a 16-byte stride reads at 0 and 16 and leaves the last 8 bytes unread.
  for (uint32_t at = 0; size && recordsLength - at >= size; at += size) {
    ZtkCrcInfoParam p;
    // Only a record that starts at offset 0 and whose length equals the plain size gives the
    // file's sums; partial records are passed over.
    if (!ksw::ParseCrcInfo(bytes + at, size, &p) || p.offset != 0 || p.length != file->size) continue;
    file->crc = p.crc;
    file->hasCRC = 1;
    file->hasMD5 = p.hasMD5;
    std::memcpy(file->md5, p.md5, sizeof p.md5);
    file->hasSHA1 = p.hasSHA1;
    std::memcpy(file->sha1, p.sha1, sizeof p.sha1);
    file->hasSHA256 = p.hasSHA256;
    std::memcpy(file->sha256, p.sha256, sizeof p.sha256);
    // The first matching record wins.
    break;
  }
  return true;
}

}  // namespace

int ReadDirectoryInfo(ZtkFile* archive, uint32_t n, DirectoryInfo** info, ProgressCallback callback, uintptr_t user,
                      ErrorInfoBlock** err) {
  // Cleared before any check, so the caller sees null on every failure path.
  if (info) *info = nullptr;
  if (!archive || !info) return ksw::ReportError(err, kKswBadParameter);
  ProgressRecord record{};
  record.archive = archive;
  record.user = user;
  // Sent before any read, so a stop request ends the call before the reader moves.
  if (!ksw::SendProgress(callback, &record, kProgressAllSizesKnown)) return ksw::ReportError(err, kKswStopped);
  int r;
  // A directory the table names that cannot be read as one: the archive is damaged from there on.
  const auto damaged = [&](int result) {
    // Damage is noted only for a numbered directory and never for a memory failure, which says
    // nothing about the archive.
    if (n != kDirectoryInfoAbsent && result != kKswNoMemory) ksw::ZtkNoteDamagedDirectory(archive, n);
    return result;
  };
  if (n != kDirectoryInfoAbsent && (r = ZtkSeekDirectory(archive, n, err)) != 0)
    return r == kKswIoError ? damaged(r) : r;
  uint32_t type = 0;
  if ((r = ZtkRGetNextBlockType(archive, &type, err)) != 0) return damaged(r);
  if (type != ksw::ztk::kBlockDirectory)
    return damaged(ksw::ReportError(err, kKswBadParameter, archive->file->name, u"not a directory block"));
  uint32_t directoryType = 0, count = 0;
  TagList* own = nullptr;
  TagList** lists = nullptr;
  if ((r = ZtkRGetNextDir(archive, &directoryType, &own, &count, &lists, err)) != 0) return damaged(r);
  record.directoryType = directoryType;
  if (!ksw::SendProgress(callback, &record, kProgressVersionStarted)) {
    ZtkRFreeAllDirTag(own, lists, nullptr);
    return ksw::ReportError(err, kKswStopped);
  }
  // The file array gets one entry more than count.
  auto* result = static_cast<DirectoryInfo*>(ZtkMalloc(sizeof(DirectoryInfo)));
  auto* files = static_cast<DirectoryInfoFile*>(ZtkMalloc((uint64_t(count) + 1) * sizeof(DirectoryInfoFile)));
  if (!result || !files) {
    ZtkFree(result);
    ZtkFree(files);
    ZtkRFreeAllDirTag(own, lists, nullptr);
    return ksw::ReportError(err, kKswNoMemory);
  }
  // Zeroing leaves every name null and every has-field 0, so freeing after a partial fill releases
  // only the names already copied.
  std::memset(files, 0, (size_t(count) + 1) * sizeof(DirectoryInfoFile));
  *result = DirectoryInfo{n, count, directoryType, files, own, lists};
  for (uint32_t i = 0; i < count; ++i) {
    // The callback's skip, set at event 17, applies to every file of the version.
    if (!FillFile(lists[i], record.skip != 0, &files[i])) {
      FreeDirectoryInfo(&result, nullptr);
      return ksw::ReportError(err, kKswNoMemory);
    }
  }
  *info = result;
  return 0;
}

int FreeDirectoryInfo(DirectoryInfo** info, ErrorInfoBlock** err) {
  if (!info || !*info) return 0;
  DirectoryInfo* d = *info;
  // The names are freed before the array that holds them.
  for (uint32_t i = 0; d->files && i < d->fileCount; ++i) ZtkFree(d->files[i].name);
  ZtkFree(d->files);
  // Frees the block's own tag list and the per-file lists that FillFile read from.
  ZtkRFreeAllDirTag(d->directoryTagList, d->fileTagLists, err);
  ZtkFree(d);
  *info = nullptr;
  return 0;
}

DirectoryInfo** ReadAllDirInfo(ZtkFile* archive, uint32_t* count, uint32_t n, int* result) {
  if (count) *count = 0;
  if (!count) {
    if (result) *result = kKswBadParameter;
    return nullptr;
  }
  uint32_t read = 0, damaged = 0;
  DirectoryInfo** all = ksw::ReadReadableDirInfo(archive, &read, n, &damaged, result);
  if (!all) return nullptr;
  // Here a version could not be read; this function hands out no partial array and frees the
  // versions already read.
  if (damaged != ksw::kNoDamagedDirectory) {  // *result says why
    FreeAllDirInfo(all, read);
    return nullptr;
  }
  *count = read;
  return all;
}

namespace ksw {

DirectoryInfo** ReadReadableDirInfo(ZtkFile* archive, uint32_t* count, uint32_t n, uint32_t* damaged, int* result) {
  if (count) *count = 0;
  if (damaged) *damaged = kNoDamagedDirectory;
  if (!archive || !count || !damaged) {
    if (result) *result = kKswBadParameter;
    return nullptr;
  }
  // kDirectoryInfoAbsent asks for every version.
  const uint32_t wanted = n == kDirectoryInfoAbsent ? archive->directoryCount : n;
  if (wanted > archive->directoryCount) {  // a version that is not there
    if (result) *result = kKswBadParameter;
    return nullptr;
  }
  auto** all = static_cast<DirectoryInfo**>(ZtkMalloc((uint64_t(wanted) + 1) * sizeof(DirectoryInfo*)));
  if (!all) {
    if (result) *result = kKswNoMemory;
    return nullptr;
  }
  // Zeroing keeps the extra last pointer null and leaves unread slots null.
  std::memset(all, 0, (size_t(wanted) + 1) * sizeof(DirectoryInfo*));
  if (result) *result = 0;
  for (uint32_t i = 0; i < wanted; ++i) {
    const int r = ReadDirectoryInfo(archive, i, &all[i], nullptr, 0, nullptr);
    // A failure that ReadDirectoryInfo recorded as damage for this very version ends the loop with
    // versions 0 to i - 1 kept; a memory failure is not recorded as damage and goes to the next
    // branch instead.
    if (r != 0 && ZtkDamagedDirectory(archive) == i) {
      // The versions before it stay readable; those after it build on it (or cannot be trusted).
      *damaged = i;
      if (result) *result = r;
      *count = i;
      return all;
    }
    if (r != 0) {
      FreeAllDirInfo(all, i);
      if (result) *result = r;
      return nullptr;
    }
    // Each version is completed from its predecessor after both have been read, so the
    // predecessor's files are already filled.
    if (i > 0) FixIndenticalDifferentSizeInReadDirectoryInfo(all[i - 1], all[i]);
  }
  *count = wanted;
  return all;
}

}  // namespace ksw

int FreeAllDirInfo(DirectoryInfo** array, uint32_t count) {
  if (!array) return 0;
  for (uint32_t i = 0; i < count; ++i) FreeDirectoryInfo(&array[i], nullptr);
  ZtkFree(array);
  return 1;
}

int FixIndenticalDifferentSizeInReadDirectoryInfo(const DirectoryInfo* previous, DirectoryInfo* info) {
  // Needs the per-file tag lists, which hold the storage kind and the link to the earlier file.
  if (!previous || !info || !info->fileTagLists) return 0;
  for (uint32_t i = 0; i < info->fileCount; ++i) {
    TagList* tags = info->fileTagLists[i];
    uint32_t kind;
    const void* link;
    uint32_t linkLength;
    // Only files whose storage-kind tag says identical and whose link value starts with 1 and is
    // at least 8 bytes long are considered.
    if (!ksw::GetTagU32(tags, kTagStorageKind, &kind) || kind != kStorageIdentical ||
        !GetTag(tags, kTagPreviousIndex, &link, &linkLength) || linkLength < 8 || ksw::LoadU32(link) != 1)
      continue;
    // The second 32-bit word of the link is the file's index in the previous version; an index
    // outside that version is skipped.
    const uint32_t index = ksw::LoadU32(static_cast<const uint8_t*>(link) + 4);
    if (index >= previous->fileCount) continue;
    DirectoryInfoFile& file = info->files[i];
    const DirectoryInfoFile& before = previous->files[index];
    // Only files whose sizes and checksums were read can be compared.
    if (!file.hasCRC || !before.hasCRC) continue;
    // A size change rewrites the storage-kind tag to patch in the tag list; the filled record
    // itself is left as it was.
    if (file.size != before.size) {
      uint8_t patch[4];
      ksw::StoreU32(patch, kStoragePatch);
      SetTag(tags, kTagStorageKind, patch, 4);
    } else if (file.crc == before.crc) {
      if (!file.hasMD5 && before.hasMD5) file.hasMD5 = 1, std::memcpy(file.md5, before.md5, sizeof file.md5);
      if (!file.hasSHA1 && before.hasSHA1) file.hasSHA1 = 1, std::memcpy(file.sha1, before.sha1, sizeof file.sha1);
      if (!file.hasSHA256 && before.hasSHA256)
        file.hasSHA256 = 1, std::memcpy(file.sha256, before.sha256, sizeof file.sha256);
    }
  }
  return 1;
}

int ConvertOldDirectoryCommentStorage(ZtkFile* archive, ErrorInfoBlock** err) {
  if (!archive || !archive->tagSet) return 0;
  TagList* wide = ksw::TagSetList(archive->tagSet, kTagSetContainerId, kTagSetContainerId, false);
  uint32_t marker;
  // Only a container-wide marker equal to 1 starts the conversion.
  if (!ksw::GetTagU32(wide, kTagOldCommentStorage, &marker) || marker != 1) return 0;
  for (uint32_t i = 0; i < archive->directoryCount; ++i) {
    DirectoryInfo* info = nullptr;
    // A version that cannot be read ends the conversion with 0; the marker stays, and the versions
    // converted before it keep their new tag.
    if (ReadDirectoryInfo(archive, i, &info, nullptr, 0, err) != 0) return 0;
    const void* text;
    uint32_t length;
    // A version without the old text tag counts as converted.
    const bool ok = !GetTag(info->directoryTagList, kTagOldDirectoryText, &text, &length) ||
                    SetDirectoryTag(archive->tagSet, i, kTagVersionName, text, length);
    FreeDirectoryInfo(&info, nullptr);
    // Reports the memory failure and still returns 0, so callers see that no full conversion took
    // place.
    if (!ok) return ksw::ReportError(err, kKswNoMemory), 0;
  }
  // Only now that every version was converted does the mark go.
  DeleteTag(wide, kTagOldCommentStorage);
  return 1;
}
