/*
 * Appends versions of another archive to this one, one version at a time. DoAppendZtk checks the
 * version counts and the requested range, and reads how many files this archive's latest version
 * has. It then calls AppendOne for each version. AppendOne extracts the version's encoded file
 * bytes from the other archive into temporary files and inserts them here as a new
 * patch-from-previous directory. Predecessor translates each file's stored predecessor index. A
 * single PositionShares object spans the whole call and advances two steps per version, one after
 * extraction and one after insertion.
 */
#include "core/version/append_versions.h"

#include <cstring>
#include <new>
#include <vector>

#include "core/base/bytes.h"
#include "core/base/memory.h"
#include "core/container/container_format.h"
#include "core/container/file_records.h"
#include "core/container/tag_list.h"
#include "core/io/file_operations.h"
#include "core/version/extract_version.h"
#include "core/version/file_sums.h"
#include "core/version/insert_version.h"
#include "core/version/remix_plan.h"
#include "core/version/version_positions.h"

namespace {

using ksw::ReportError;

// Returns null when the directory has no per-file tag lists, so tag lookups on it find nothing.
const TagList* FileTags(const DirectoryInfo* info, uint32_t i) {
  return info->fileTagLists ? info->fileTagLists[i] : nullptr;
}

// One appended version: the encoded bytes of its files in temporary files, and the entries that
// insert them. Everything is released (temporaries deleted) with it.
class AppendedVersion {
 public:
  // Each table holds at least one entry, so the arrays passed to extraction and insertion are
  // never empty, even for a version with no files.
  explicit AppendedVersion(uint32_t count) : table_(count ? count : 1), adds_(count ? count : 1), extra_(count ? count : 1) {
    for (FileToExtract& e : table_) e = FileToExtract{};
    for (FileToAdd& a : adds_) a = FileToAdd{};
  }
  // Runs on every return from AppendOne, including error returns, so no temporary file outlives
  // the call.
  ~AppendedVersion() {
    for (FileToExtract& e : table_) {
      if (e.targetPath && e.targetPath[0]) DeleteTempFile(e.targetPath, 0);
      ZtkFree(e.targetPath);
      ZtkFree(e.referencePath);
      FreeRamDif(e.ramDif);
    }
    for (TagList* t : extra_)
      if (t) CloseTagList(t);
  }
  AppendedVersion(const AppendedVersion&) = delete;
  AppendedVersion& operator=(const AppendedVersion&) = delete;

  std::vector<FileToExtract> table_;
  std::vector<FileToAdd> adds_;
  std::vector<TagList*> extra_;
};

// The predecessor of file i of an appended version, in this archive's numbering: -1 (none) or an
// index; a negative error when the stored index cannot be right.
int Predecessor(const DirectoryInfo* info, uint32_t i, bool firstAppended, const int32_t* map, uint32_t mapCount,
                uint32_t previousCount, uint32_t* previous, ErrorInfoBlock** err) {
  *previous = ksw::kNoPreviousFile;
  // Stays 0 when the file has no storage-kind tag, so only identical and patch files require a
  // link.
  uint32_t storage = 0;
  ksw::GetTagU32(FileTags(info, i), kTagStorageKind, &storage);
  const void* data;
  uint32_t length;
  // The tag must hold at least 8 bytes, with the first 32-bit word equal to 1; the second word is
  // the predecessor index.
  const bool linked = GetTag(FileTags(info, i), kTagPreviousIndex, &data, &length) && length >= 8 &&
                      ksw::LoadU32(data) == 1;
  const bool needsOne = storage == kStorageIdentical || storage == kStoragePatch;
  if (!linked) {
    return needsOne ? ReportError(err, kKswIoError, info->files[i].name, u"damaged archive: the file names no predecessor")
                    : 0;
  }
  // The link is ignored here, so *previous stays kNoPreviousFile.
  if (!needsOne) return 0;  // data of its own: the link is not needed
  uint32_t index = ksw::LoadU32(static_cast<const uint8_t*>(data) + 4);
  // Only the first appended version points into other's version first - 1, which the map
  // translates. For example, with map {2, -1, 0}, stored index 2 becomes 0, while stored index 1
  // hits -1 and is an error. Later versions point into the version appended just before them,
  // which has the same file order here, so their indexes need no translation.
  if (firstAppended) {
    if (index >= mapCount) return ReportError(err, kKswBadParameter, info->files[i].name, u"predecessor beyond the map");
    if (map[index] < 0) return ReportError(err, kKswIoError, info->files[i].name, u"damaged map entry");
    index = uint32_t(map[index]);
  }
  if (index >= previousCount)
    return ReportError(err, kKswIoError, info->files[i].name, u"damaged archive: the file's predecessor index is out of range");
  *previous = index;
  return 0;
}

int AppendOne(ZtkFile* archive, uint32_t number, ZtkFile* other, DirectoryInfo* info, uint32_t k, bool firstAppended,
              const int32_t* map, uint32_t mapCount, uint32_t previousCount, ksw::PositionShares& positions,
              ErrorInfoBlock** err) {
  const uint32_t n = info->fileCount;
  // A version that reports files but has no file table is refused before anything is extracted.
  if (n && !info->files) return ReportError(err, kKswBadParameter);
  AppendedVersion v(n);
  for (uint32_t i = 0; i < n; ++i) {
    const DirectoryInfoFile& f = info->files[i];
    FileToAdd& a = v.adds_[i];
    FileToExtract& e = v.table_[i];
    const TagList* tags = FileTags(info, i);
    uint32_t storage = kStorageCompressed;
    ksw::GetTagU32(tags, kTagStorageKind, &storage);
    int r = Predecessor(info, i, firstAppended, map, mapCount, previousCount, &a.previousIndex, err);
    if (r != 0) return r;
    a.name = f.name;
    a.explicitKind = 1;
    a.kind = storage;
    a.identical = storage == kStorageIdentical ? 1 : 0;
    e.kind = kExtractEncoded;
    e.temporary = 1;
    // Skipped entries produce no temporary file, and their FileToAdd gets no sourcePath.
    e.skip = a.identical ? 1 : 0;  // identical files carry no data
    const void* data;
    uint32_t length;
    if (GetTag(tags, kTagFileDate, &data, &length) && length == sizeof a.date.bytes) {
      std::memcpy(a.date.bytes, data, sizeof a.date.bytes);
      a.dateGiven = 1;
    }
    if (GetTag(tags, kTagPatchStatistics, &data, &length)) {
      // The patch statistics are copied into a tag list owned by v, which closes it when v is
      // destroyed.
      if (!(v.extra_[i] = CreateTagList()) || !SetTag(v.extra_[i], kTagPatchStatistics, data, length))
        return ReportError(err, kKswNoMemory);
      a.extraTags = v.extra_[i];
    }
    ksw::CopyFileSums(f, &a);
  }
  // Each phase gets a fresh bridge onto the current share; Step then moves to the next share. Two
  // steps per version match SetSteps(2 * count).
  ksw::PositionBridge bridge = positions.Bridge();
  int r = ExtractDirectory(other, k, info, n, v.table_.data(), ksw::PositionBridgeProgress,
                           reinterpret_cast<uintptr_t>(&bridge), nullptr, nullptr, 0, err);
  if (r != 0) return r;
  positions.Step();
  for (uint32_t i = 0; i < n; ++i) {
    if (!v.table_[i].skip) v.adds_[i].sourcePath = v.table_[i].targetPath;
  }
  bridge = positions.Bridge();
  r = InsertDirectoryinZtkFile(archive, TYPEDIR_PATCHFROMPREVIOUS, n, v.adds_.data(), 1, nullptr, nullptr, nullptr,
                               ksw::PositionBridgeProgress, reinterpret_cast<uintptr_t>(&bridge), err);
  if (r != 0) return r;
  positions.Step();
  // The new version's number here is versionCount + i, while k is its number in the other archive.
  CopyZtkDirectoryUserTags(other, archive, k, number);
  return 0;
}

}  // namespace

int DoAppendZtk(ZtkFile* archive, uint32_t versionCount, ZtkFile* other, DirectoryInfo** otherInfos, uint32_t first,
                uint32_t count, const int32_t* map, uint32_t mapCount, PositionCallback position, void* positionUser,
                uint32_t rangeStart, uint32_t rangeEnd, ErrorInfoBlock** err) {
  if (count == 0) return 0;
  if (!archive || !other || !otherInfos) return ReportError(err, kKswBadParameter);
  if (!map) return ReportError(err, kKswBadParameter, nullptr, u"no position conversion map");
  uint32_t actual = 0, otherCount = 0;
  int r = ZtkGetNbDir(archive, &actual, err);
  if (r != 0) return r;
  // A count of zero is refused because the latest version, read below at versionCount - 1, must
  // exist.
  if (actual != versionCount || actual == 0)
    return ReportError(err, kKswBadParameter, nullptr, u"the version count is not the archive's");
  if ((r = ZtkGetNbDir(other, &otherCount, err)) != 0) return r;
  // first must be at least 1 so that version first - 1, the one the map covers, exists. Because
  // first <= otherCount, the subtraction cannot wrap. For example, with otherCount 5 and first 3,
  // count 2 passes (versions 3 and 4), but count 3 is refused.
  if (first == 0 || first > otherCount || count > otherCount - first)
    return ReportError(err, kKswBadParameter, nullptr, u"versions beyond the other archive");
  // The latest version of this archive: the files the map points into.
  DirectoryInfo* latest = nullptr;
  if ((r = ReadDirectoryInfo(archive, versionCount - 1, &latest, nullptr, 0, err)) != 0) return r;
  uint32_t previousCount = latest->fileCount;
  FreeDirectoryInfo(&latest, nullptr);

  ksw::PositionShares positions(position, positionUser, rangeStart, rangeEnd);
  positions.SetSteps(2 * count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t k = first + i;
    DirectoryInfo* info = otherInfos[k];
    if (!info) return ReportError(err, kKswBadParameter);
    r = AppendOne(archive, versionCount + i, other, info, k, i == 0, map, mapCount, previousCount, positions, err);
    if (r != 0) return r;
    // The version just appended is now this archive's latest, and the next version's predecessor
    // indexes must lie within its file count.
    previousCount = info->fileCount;
  }
  return 0;
}
