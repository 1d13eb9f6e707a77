/*
 * ExtractVersion rebuilds the files of one version from a table that must hold one entry per
 * directory file. It checks its parameters, takes one buffer split into an input piece and an
 * output piece, and fills an ExtractCall that every per-file step shares. It then sends the
 * version's opening progress, sums the totals, names the temporary targets, and walks the table in
 * order. Refused entries go to RefuseFile; the others are announced to the progress callback and
 * handed to ExtractFile. With several workers, an ExtractAhead rebuilds files in advance, with
 * ReadAhead before and Release after each index.
 */
#include "core/version/extract_version.h"

#include "core/base/checked.h"
#include "core/base/memory.h"
#include "core/base/wide_string.h"
#include "core/container/container_format.h"
#include "core/container/tag_list.h"
#include "core/io/temp_files.h"
#include "core/version/extract_ahead.h"
#include "core/version/extract_file.h"
#include "core/version/insert_workers.h"

#include <memory>

namespace {

// The version's totals, summed from the files' location records before the first file.
void AddTotals(const DirectoryInfo& info, ProgressRecord* record) {
  for (uint32_t i = 0; i < info.fileCount; ++i) {
    const void* data = nullptr;
    uint32_t length = 0;
    ksw::ztk::FileLocation location;
    const TagList* tags = info.fileTagLists ? info.fileTagLists[i] : nullptr;
    // Files with no location tag, or with a record that does not parse, are left out of the
    // totals.
    if (!GetTag(tags, kTagFileLocation, &data, &length) || !ksw::ztk::ParseFileLocation(data, length, &location))
      continue;
    // The sums saturate rather than wrap, so a huge size from damaged data caps the total.
    record->plainTotal = ksw::SaturatingAdd(record->plainTotal, location.plainSize);
    record->encodedTotal = ksw::SaturatingAdd(record->encodedTotal, location.encodedSize);
  }
}

// Names the temporary targets that have none yet, each with the size expected of its kind so that
// small ones can live in memory.
// Refused files are not written: they get none.
int NameTemporaryTargets(const ksw::ExtractCall& call, uint32_t count, FileToExtract* entries, ErrorInfoBlock** err) {
  const DirectoryInfo& info = *call.info;
  char16_t name[kTempNameCapacity];
  for (uint32_t i = 0; i < count; ++i) {
    FileToExtract& e = entries[i];
    // Skipped entries, non-temporary ones, ones already named, in-memory ones and refused ones get
    // no name.
    if (e.skip || !e.temporary || (e.targetPath && e.targetPath[0]) || e.kind == kExtractInMemory ||
        call.RefusalOf(i))
      continue;
    const void* data = nullptr;
    uint32_t length = 0;
    ksw::ztk::FileLocation location;
    const TagList* tags = info.fileTagLists ? info.fileTagLists[i] : nullptr;
    uint64_t expected = 0;
    if (GetTag(tags, kTagFileLocation, &data, &length) && ksw::ztk::ParseFileLocation(data, length, &location))
      ksw::ExpectedOutputSize(e.kind, location.plainSize, location.encodedSize, &expected);
    if (!MakeTempFileName(GetUnicodeKSWPrefix(), name, 1, expected))
      return ksw::ReportError(err, kKswIoError, nullptr, u"cannot make a temporary file name");
    // The entry's old path is freed only after the copy has succeeded.
    char16_t* copy = zkUnicodeCopyAlloc(name);
    if (!copy) return ksw::ReportError(err, kKswNoMemory);
    ZtkFree(e.targetPath);
    e.targetPath = copy;
  }
  return 0;
}

}  // namespace

int ExtractDirectory(ZtkFile* archive, uint32_t version, DirectoryInfo* info, uint32_t count, FileToExtract* entries,
                     ProgressCallback progress, uintptr_t user, ExtractEventCallback events, void* eventUser,
                     int flush, ErrorInfoBlock** err) {
  ksw::ExtractOptions options;
  options.flush = flush != 0;
  return ksw::ExtractVersion(archive, version, info, count, entries, progress, user, events, eventUser, options, err);
}

int ksw::ExtractVersion(ZtkFile* archive, uint32_t version, DirectoryInfo* info, uint32_t count,
                        FileToExtract* entries, ProgressCallback progress, uintptr_t user, ExtractEventCallback events,
                        void* eventUser, const ExtractOptions& options, ErrorInfoBlock** err) {
  // Entries may be null only when count is 0. The file arrays are required only when the directory
  // has files.
  if (!archive || !info || (count && !entries) || (info->fileCount && (!info->files || !info->fileTagLists)))
    return ksw::ReportError(err, kKswBadParameter);
  // The first piece serves as input and the second as output, as the pointers set below show.
  ksw::HeapPtr<uint8_t> buffer(static_cast<uint8_t*>(ZtkMalloc(2 * ksw::kExtractPiece)));
  if (!buffer) return ksw::ReportError(err, kKswNoMemory);

  ksw::ExtractCall call;
  call.archive = archive;
  call.version = version;
  call.info = info;
  call.progress = progress;
  call.record.archive = archive;
  call.record.user = user;
  call.record.directoryType = info->directoryType;
  call.events = events;
  call.eventUser = eventUser;
  call.flush = options.flush;
  call.copyReferences = options.copyReferences;
  call.refusals = &options.refusals;
  call.err = err;
  call.input = buffer.get();
  call.output = buffer.get() + ksw::kExtractPiece;

  // The callback can stop the version before anything is done, which gives kKswStopped.
  if (!ksw::SendProgress(progress, &call.record, kProgressAllSizesKnown)) return ksw::ReportError(err, kKswStopped);
  if (count != info->fileCount)
    return ksw::ReportError(err, kKswBadParameter, nullptr, u"the table does not have one entry per file");
  if (!ksw::SendProgress(progress, &call.record, kProgressVersionStarted)) return ksw::ReportError(err, kKswStopped);
  AddTotals(*info, &call.record);
  // If naming fails, r is nonzero, so no workers are started and the file loop does not run.
  int r = NameTemporaryTargets(call, count, entries, err);

  // Files stored whole and patches applied to reference files are rebuilt ahead on workers; each is
  // still written, checked and reported in its turn. Destroyed (its workers joined) before the call returns.
  std::unique_ptr<ksw::ExtractAhead> ahead;
  const uint32_t workers = r == 0 ? ksw::ExtractAhead::WorkersFor() : 1;
  if (workers > 1) {
    const uint64_t budget = ksw::InsertWorkerMemoryBudget();
    const uint64_t decoders = uint64_t(workers) * ksw::ExtractAhead::kDecoderMemory;
    // Files get whatever budget is left after the decoders, but never less than two file limits.
    // For example, with a budget of 100, decoders taking 30 and a limit of 10, files get 70; with
    // a budget of 40 they get 20.
    ahead = std::make_unique<ksw::ExtractAhead>(call, count, entries, workers,
                                                budget > decoders + 2 * ksw::ExtractAhead::kFileLimit
                                                    ? budget - decoders
                                                    : 2 * ksw::ExtractAhead::kFileLimit);
    call.ahead = ahead.get();
  }

  // With options.goOn a file that fails leaves r alone: the first such failure is the result.
  int failed = 0;
  for (uint32_t i = 0; r == 0 && i < count; ++i) {
    FileToExtract& e = entries[i];
    if (ahead) ahead->ReadAhead(i);
    int fileResult = 0;
    if (const char16_t* why = e.skip ? nullptr : call.RefusalOf(i)) {
      fileResult = ksw::RefuseFile(call, i, e, why);
    } else {
      ProgressRecord& rec = call.record;
      rec.sourcePath = e.targetPath;
      rec.referencePath = e.referencePath;
      rec.name = nullptr;
      rec.targetTemporary = e.temporary;
      rec.fileIndex = i;
      // The per-file fields are reset so that values from the previous file do not reach the
      // callback.
      rec.filePlainDone = rec.fileEncodedDone = rec.fileSize = rec.fileEncodedSize = 0;
      rec.skip = e.skip ? 1 : 0;
      if (!ksw::SendProgress(progress, &rec, kProgressFileStarting)) {
        r = ksw::ReportError(err, kKswStopped, e.targetPath);
        break;
      }
      // The callback may set skip on a wanted file. It is then marked as skipped by the caller,
      // and ExtractFile is not called for it.
      if (!e.skip && rec.skip) e.skippedByCaller = 1;
      if (!(e.skip || e.skippedByCaller)) fileResult = ksw::ExtractFile(call, i, e);
    }
    // Called for every index the loop reaches, refused and skipped ones included, so the ahead
    // slot is always released.
    if (ahead) ahead->Release(i);
    // With goOn, a failure other than a stop is remembered, only the first one, and the loop goes
    // on. A stop, or any failure without goOn, ends the loop through r.
    if (fileResult != 0 && options.goOn && fileResult != kKswStopped) {
      if (failed == 0) failed = fileResult;
    } else {
      r = fileResult;
    }
  }
  // Completion is reported only when no file failed. A remembered file failure takes precedence
  // over r.
  if (r == 0 && failed == 0 && !ksw::SendProgress(progress, &call.record, kProgressVersionComplete))
    r = ksw::ReportError(err, kKswStopped);
  return failed != 0 ? failed : r;
}
