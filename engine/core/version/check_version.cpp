/*
 * Compares files on disk with the checksum records stored in a version's directory.
 * CheckDirectoryCrcWithRealFileSet seeks the version's directory block and reads its per-file
 * tags. It optionally totals the recorded sizes for progress, then parses each file's location and
 * first checksum record. Each file is handed to CompareFileWithCrcInfo, which streams the file
 * through a FileDigest and matches the result against the record. One ProgressRecord is shared by
 * both functions, so the per-file byte counts add up to the version's totals.
 */
#include "core/version/check_version.h"

#include <algorithm>

#include "core/base/memory.h"
#include "core/container/container_format.h"
#include "core/container/tag_list.h"
#include "core/container/ztk_reader.h"
#include "core/io/low_level_file.h"
#include "core/version/file_digest.h"
#include "core/version/file_handles.h"

namespace {

// This is both the read buffer size and the granularity of the progress events. For example, a 150
// KiB file is read as 64, 64 and 22 KiB, with one event before each piece.
constexpr uint32_t kComparePiece = 64 * 1024;

// The directory's file tag lists, freed with the directory's own list at scope end.
struct DirectoryTags {
  TagList* own = nullptr;
  TagList** files = nullptr;
  ~DirectoryTags() {
    // The destructor frees the lists on every return after ZtkRGetNextDir, including error
    // returns.
    if (own || files) ZtkRFreeAllDirTag(own, files, nullptr);
  }
};

// Advances both the overall and the per-file counters by the same amount.
void CountPlain(ProgressRecord* record, uint64_t n) {
  record->plainDone += n;
  record->filePlainDone += n;
}

}  // namespace

int CompareFileWithCrcInfo(const char16_t* path, const ZtkCrcInfoParam* crcParam, uint32_t* same,
                           uint64_t expectedSize, ProgressCallback progressCallback, ProgressRecord* record,
                           ErrorInfoBlock** err) {
  if (!crcParam || !same) return ksw::ReportError(err, kKswBadParameter, path);
  if (!path) return ksw::ReportError(err, kKswIoError, nullptr, u"no file to compare");
  ProgressRecord local{};
  // A local record lets the comparison count bytes and send events even when the caller passes no
  // record.
  if (!record) record = &local;
  ksw::HeapPtr<uint8_t> buffer(static_cast<uint8_t*>(ZtkMalloc(kComparePiece)));
  if (!buffer) return ksw::ReportError(err, kKswNoMemory, path);
  ksw::LowLevelPtr file(OpenLowLevel(path, kLowLevelRead, 0, 0, 0, err));
  if (!file) return ksw::ReportError(err, kKswIoError, path, u"cannot open the file");
  uint64_t size = 0;
  if (!LowLevelGetSize64(file.get(), &size)) return ksw::ReportError(err, kKswIoError, path, u"cannot take the file's size");

  // A record of only a part of the file proves nothing about the whole: the file counts as different.
  if (size != expectedSize || crcParam->offset != 0 || crcParam->length != expectedSize) {
    *same = 0;
    // The full expected size is counted even though nothing is read, so plainDone still reaches
    // the plainTotal that was summed from the recorded sizes. For example, a record with offset 0
    // and length 1000 for a 1200-byte file is treated as different.
    CountPlain(record, expectedSize);
    return kKswOk;
  }
  ksw::FileDigest digest;
  // The digest computes only what the record carries: CRC-32 plus whichever hashes are present.
  if (!digest.Start(ksw::DigestsOfCrcInfo(*crcParam))) return ksw::ReportError(err, kKswNoMemory, path);
  for (uint64_t left = expectedSize; left > 0;) {
    // Returning false from the callback stops the comparison before *same is written.
    if (!ksw::SendProgress(progressCallback, record, kProgressPiece)) return ksw::ReportError(err, kKswStopped, path);
    const uint32_t want = uint32_t(std::min<uint64_t>(left, kComparePiece));
    const uint32_t got = LowLevelRead(file.get(), buffer.get(), want, err);
    // Because the size was already checked against expectedSize, a short read here means the file
    // cannot be read in full.
    if (got != want) return ksw::ReportError(err, kKswIoError, path, u"cannot read the whole file");
    if (!digest.Update(buffer.get(), got)) return ksw::ReportError(err, kKswNoMemory, path);
    CountPlain(record, got);
    left -= got;
  }
  if (!digest.Finish()) return ksw::ReportError(err, kKswNoMemory, path);
  *same = digest.Matches(*crcParam) ? 1 : 0;
  return kKswOk;
}

int CheckDirectoryCrcWithRealFileSet(ZtkFile* archive, uint32_t n, uint32_t count, FileToCheck* entries,
                                     ProgressCallback progressCallback, uintptr_t user, ErrorInfoBlock** err) {
  if (!archive || (count && !entries)) return ksw::ReportError(err, kKswBadParameter);
  ProgressRecord record{};
  record.archive = archive;
  record.user = user;
  // The callback may set record.skip, either at this event or at kProgressVersionStarted, to ask
  // that the size totals not be computed.
  if (!ksw::SendProgress(progressCallback, &record, kProgressAllSizesKnown)) return ksw::ReportError(err, kKswStopped);
  const bool skipTotalsAt1 = record.skip != 0;
  int r;
  // The value 0xFFFFFFFF means no seek is done, and the block at the reader's current position is
  // used.
  if (n != 0xFFFFFFFFu && (r = ZtkSeekDirectory(archive, n, err)) != 0) return r;
  uint32_t type = 0;
  if ((r = ZtkRGetNextBlockType(archive, &type, err)) != 0) return r;
  if (type != ksw::ztk::kBlockDirectory) return ksw::ReportError(err, kKswBadParameter, nullptr, u"not a version's directory block");
  DirectoryTags tags;
  uint32_t fileCount = 0;
  if ((r = ZtkRGetNextDir(archive, &type, nullptr, &fileCount, &tags.files, err)) != 0) return r;
  // Entries are matched to files by position, so the two counts must agree.
  if (fileCount != count)
    return ksw::ReportError(err, kKswBadParameter, nullptr, u"the number of files differs from the version's");
  record.directoryType = type;
  if (!ksw::SendProgress(progressCallback, &record, kProgressVersionStarted)) return ksw::ReportError(err, kKswStopped);
  const bool skipTotals = skipTotalsAt1 || record.skip != 0;

  // A file's location (tag 5) and its first checksum record (tag 6); false when either is absent.
  // A tag present but malformed is damaged data.
  auto fileRecords = [&](uint32_t i, ksw::ztk::FileLocation* location, ZtkCrcInfoParam* first, int* damaged) {
    *damaged = 0;
    const void* loc;
    const void* sums;
    uint32_t locLength, sumsLength;
    if (!GetTag(tags.files[i], kTagFileChecksums, &sums, &sumsLength) ||
        !GetTag(tags.files[i], kTagFileLocation, &loc, &locLength))
      return false;
    // Both tags are present but cannot be parsed, which counts as damage rather than a missing
    // record.
    if (!ksw::ztk::ParseFileLocation(loc, locLength, location) ||
        !ksw::ParseCrcInfo(static_cast<const uint8_t*>(sums), sumsLength, first)) {
      *damaged = 1;
      return false;
    }
    return true;
  };

  // Files whose location tag is missing or malformed add nothing to the totals.
  if (!skipTotals) {
    for (uint32_t i = 0; i < count; ++i) {
      const void* loc;
      uint32_t locLength;
      ksw::ztk::FileLocation location;
      if (GetTag(tags.files[i], kTagFileLocation, &loc, &locLength) &&
          ksw::ztk::ParseFileLocation(loc, locLength, &location)) {
        record.plainTotal += location.plainSize;
        record.encodedTotal += location.encodedSize;
      }
    }
  }

  for (uint32_t i = 0; i < count; ++i) {
    FileToCheck& e = entries[i];
    record.sourcePath = e.path;
    record.name = e.name;
    // The callback at kProgressFileStarting sees the entry's own skip value and may change it; the
    // value after the event decides.
    record.skip = e.skip;
    record.fileIndex = i;
    record.filePlainDone = record.fileEncodedDone = record.fileSize = record.fileEncodedSize = 0;
    if (!ksw::SendProgress(progressCallback, &record, kProgressFileStarting))
      return ksw::ReportError(err, kKswStopped, e.path);
    if (record.skip) continue;
    ksw::ztk::FileLocation location;
    ZtkCrcInfoParam first;
    int damaged;
    if (!fileRecords(i, &location, &first, &damaged)) {
      if (damaged) return ksw::ReportError(err, kKswIoError, e.name, u"damaged archive: bad location or checksum record");
      // A file without both records is not compared, and its `same` keeps whatever value the
      // caller gave it.
      continue;
    }
    record.fileSize = location.plainSize;
    record.fileEncodedSize = location.encodedSize;
    uint32_t same = 0;
    // The recorded plain size is the expected size, so a file whose size differs is reported as
    // different without being read.
    if ((r = CompareFileWithCrcInfo(e.path, &first, &same, location.plainSize, progressCallback, &record, err)) != 0)
      return r;
    e.same = same;
    if (!ksw::SendProgress(progressCallback, &record, kProgressFileWritten)) return ksw::ReportError(err, kKswStopped, e.path);
  }
  // The result of this last event is ignored; the check has already finished.
  ksw::SendProgress(progressCallback, &record, kProgressVersionComplete);
  return kKswOk;
}
