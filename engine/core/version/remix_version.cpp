/*
 * Writes a new archive from chosen versions of a source archive, following a plan built from the
 * caller's entries. Run creates the output and calls WriteVersion once per entry, in order. Each
 * write copies stored bytes from the source versions the entry spans. It then rebuilds source
 * versions in order (BringUpTo, RebuildVersion) just far enough to hold the planned files as
 * temporary files or in-memory RamDifs, fills one FileToAdd per output file and inserts the
 * directory. Each rebuilt version reads its predecessors from the set of the version before it,
 * and the previous output version's set is kept for new patches against it. Temporary files are
 * reference-counted in one registry that all sets share.
 */
#include "core/version/remix_version.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/base/memory.h"
#include "core/base/numbers.h"
#include "core/base/wide_string.h"
#include "core/container/file_records.h"
#include "core/container/tag_list.h"
#include "core/io/file_dates.h"
#include "core/io/file_operations.h"
#include "core/io/low_level_file.h"
#include "core/patch/file_set_release.h"
#include "core/version/extract_version.h"
#include "core/version/file_digest.h"
#include "core/version/file_handles.h"
#include "core/version/file_set_builder.h"
#include "core/version/file_sums.h"
#include "core/version/insert_version.h"
#include "core/version/temp_name_registry.h"
#include "core/version/version_positions.h"

namespace {

using ksw::ReportError;

// What the rebuild holds of one source file: its content as a file, and/or its version in memory
// (a RamDif over the content of the file's chain base, the previous output version's file).
struct SourceFile {
  // Path of the file holding this file's content: a temporary extracted by the rebuild, a base
  // file of the caller, or the file shared with an identical predecessor. Empty when the plan
  // needs no content for it.
  std::u16string content;
  bool temporary = false;  // content is a temporary of the registry
  // Owned: freed by VersionFiles' destructor; anyone else keeping it takes another reference
  // through referenceCount.
  RamDif* ramDif = nullptr;
  std::u16string ramDifBase;  // the file the RamDif's copies refer to
  // The chain base's content cannot be rebuilt (its predecessors end in a reference-only file): the
  // RamDif (none yet while the chain holds only identical steps) stands over it as it was recorded.
  bool withoutBase = false;
};

// The rebuilt files of one source version. Temporary contents hold a reference in the registry.
class VersionFiles {
 public:
  // Every file starts with no content and no RamDif; `names` must outlive the set, since the
  // destructor releases through it.
  VersionFiles(uint32_t version, uint32_t count, ksw::TempNameRegistry* names)
      : version_(version), files_(count), names_(names) {}
  // Drops each temporary reference taken by SetContent and each RamDif, so a set that is replaced
  // or reset gives its temporaries back to the registry.
  ~VersionFiles() {
    for (SourceFile& f : files_) {
      if (f.temporary) names_->Release(f.content.c_str());
      FreeRamDif(f.ramDif);
    }
  }
  // Not copyable: a copy would release the same temporaries and free the same RamDifs twice; sets
  // are shared through shared_ptr instead.
  VersionFiles(const VersionFiles&) = delete;
  VersionFiles& operator=(const VersionFiles&) = delete;

  uint32_t version() const { return version_; }
  uint32_t count() const { return uint32_t(files_.size()); }
  SourceFile& operator[](uint32_t i) { return files_[i]; }
  // Gives file i the content at `path`, taking a reference when it is a temporary. False: memory.
  bool SetContent(uint32_t i, const char16_t* path, bool temporary) {
    // On a failed Acquire the file keeps its previous content. Non-temporary paths, such as the
    // caller's base files, take no reference and so cannot fail.
    if (temporary && !names_->Acquire(path)) return false;
    files_[i].content = path;
    files_[i].temporary = temporary;
    return true;
  }

 private:
  uint32_t version_;
  std::vector<SourceFile> files_;
  ksw::TempNameRegistry* names_;
};

// A table for ExtractDirectory whose engine strings and RamDifs are released with it.
class ExtractTable {
 public:
  // At least one entry, so data() is never null for an empty directory; every entry starts
  // skipped, and callers unskip only the files they want extracted.
  explicit ExtractTable(uint32_t count) : entries_(count ? count : 1) {
    for (FileToExtract& e : entries_) {
      e = FileToExtract{};
      e.skip = 1;
    }
  }
  // Frees whatever the extraction or the caller left in each entry; a RamDif moved out beforehand
  // must be nulled in its entry first, as RamDifPass does.
  ~ExtractTable() {
    for (FileToExtract& e : entries_) {
      ZtkFree(e.targetPath);
      ZtkFree(e.referencePath);
      FreeRamDif(e.ramDif);
    }
  }
  ExtractTable(const ExtractTable&) = delete;
  ExtractTable& operator=(const ExtractTable&) = delete;
  FileToExtract* data() { return entries_.data(); }
  FileToExtract& operator[](uint32_t i) { return entries_[i]; }
  // Lets callers skip ExtractDirectory altogether when no entry was unskipped.
  bool any() const {
    for (const FileToExtract& e : entries_)
      if (!e.skip) return true;
    return false;
  }

 private:
  std::vector<FileToExtract> entries_;
};

bool Empty(const char16_t* s) { return !s || !*s; }

// Null when the directory carries no per-file tag lists.
const TagList* FileTags(const DirectoryInfo* info, uint32_t i) {
  return info->fileTagLists ? info->fileTagLists[i] : nullptr;
}

// The recorded date (tag 3) as the entry's own.
void CopyDate(const TagList* tags, FileToAdd* a) {
  const void* data;
  uint32_t length;
  // A tag of another length is ignored, and the entry stays without a date of its own.
  if (GetTag(tags, kTagFileDate, &data, &length) && length == sizeof a->date.bytes) {
    std::memcpy(a->date.bytes, data, sizeof a->date.bytes);
    a->dateGiven = 1;
  }
}

// Size, date and checksums of a disk file, for a file added to a reference-only version.
int MeasureDiskFile(const char16_t* path, uint32_t digests, FileToAdd* a, ErrorInfoBlock** err) {
  ZtkTm date{};
  // UINT64_MAX signals failure; only the date is used from this call, since the size recorded is
  // the count of bytes digested below.
  if (GetFileSizeAndDate(path, &date, err) == UINT64_MAX) return ReportError(err, kKswIoError, path, u"cannot take the file's size");
  ConvertZtkTmToZtkInfoDate(&date, &a->date);
  a->dateGiven = 1;
  ksw::LowLevelPtr in(OpenLowLevel(path, kLowLevelRead, 0, 0, 0, err));
  if (!in) return ReportError(err, kKswIoError, path, u"cannot open the file");
  ksw::FileDigest digest;
  if (!digest.Start(digests)) return ReportError(err, kKswNoMemory);
  std::vector<uint8_t> buffer(128 * 1024);
  // Reads 128 KiB blocks until a read gives 0 bytes, feeding each block to the digest as it comes.
  for (uint32_t n; (n = LowLevelRead(in.get(), buffer.data(), uint32_t(buffer.size()), err)) > 0;) {
    if (!digest.Update(buffer.data(), n)) return ReportError(err, kKswNoMemory);
  }
  if (!digest.Finish()) return ReportError(err, kKswNoMemory);
  ZtkCrcInfoParam crc{};
  digest.FillCrcInfo(&crc);
  a->size = digest.length();
  a->crc = digest.crc();
  // The digest buffers are copied whole; the has-flags tell which of them carry a value.
  a->hasMD5 = crc.hasMD5, std::memcpy(a->md5, crc.md5, 16);
  a->hasSHA1 = crc.hasSHA1, std::memcpy(a->sha1, crc.sha1, 20);
  a->hasSHA256 = crc.hasSHA256, std::memcpy(a->sha256, crc.sha256, 32);
  return 0;
}

// State of one remix run. rebuilt_ is the source version rebuilt last and entrySet_ the previous
// output version's source version; new patches take their reference from entrySet_, and the two
// may be the same object. adds_ is filled per output version, and previousAdds_ keeps its sums
// after insertion.
class Remixer {
 public:
  Remixer(ZtkFile* source, uint32_t versionCount, DirectoryInfo** infos, ErrorInfoBlock** err)
      : source_(source), versionCount_(versionCount), infos_(infos), err_(err) {}
  // The copied names and both sets give their registry references back before DeleteAll runs,
  // wherever a failed run stopped.
  ~Remixer() {
    ReleaseAdds();
    entrySet_.reset();
    rebuilt_.reset();
    names_.DeleteAll();
  }

  int Run(ZtkFile** out, const char16_t* name, const ZtkFeatureParam* feature, const char16_t* baseFolder,
          const FileSet* known, uint32_t entryCount, const RemixVersionEntry* plan, const ksw::RemixPlanSettings& s,
          const CompressionParam* param, const ksw::PositionShares& positions);

 private:
  int Fail(int number, const char16_t* file = nullptr, const char16_t* message = nullptr) {
    return ReportError(err_, number, file, message);
  }
  int BringUpTo(uint32_t version);
  int LoadBase();
  int RebuildVersion(uint32_t w);
  int ContentPass(uint32_t w, VersionFiles& set);
  int RamDifPass(uint32_t w, VersionFiles& set);
  int CopyStoredBytes(uint32_t k, std::vector<FileToAdd>& adds);
  int WriteVersion(uint32_t k);
  int FillEntry(uint32_t k, const ksw::RemixOutputFile& f, FileToAdd* a);
  void ReleaseAdds();
  // One progress share: Run counts one per output version and one per source version up to the
  // plan's last.
  void Advance() { positions_.Step(); }

  ZtkFile* source_;
  uint32_t versionCount_;
  // Indexed by source version; infos_[v]->fileCount sizes each version's tables.
  DirectoryInfo** infos_;
  ErrorInfoBlock** err_;
  ZtkFile* out_ = nullptr;
  const char16_t* baseFolder_ = nullptr;
  const FileSet* known_ = nullptr;
  const CompressionParam* param_ = nullptr;
  ksw::RemixPlan plan_;
  ksw::RemixPlanSettings settings_;
  ksw::TempNameRegistry names_;
  ksw::PositionShares positions_;
  std::shared_ptr<VersionFiles> rebuilt_;   // the last source version rebuilt
  std::shared_ptr<VersionFiles> entrySet_;  // the previous output version's source version
  bool started_ = false;
  // The version being written and the one written before it (code 2 takes its sums from there).
  std::vector<FileToAdd> adds_, previousAdds_;
  std::vector<std::u16string> copied_;       // temporaries holding copied stored bytes, per output file
  // Tag lists made to carry copied patches' statistics; owned here and closed by ReleaseAdds.
  std::vector<TagList*> extraTags_;
};

// Releases the state of one output version: copied temporaries and extra tags referenced by adds_,
// and the RamDif reference each entry took in FillEntry.
void Remixer::ReleaseAdds() {
  for (const std::u16string& c : copied_)
    if (!c.empty()) names_.Release(c.c_str());
  copied_.clear();
  for (TagList* t : extraTags_) CloseTagList(t);
  extraTags_.clear();
  for (FileToAdd& a : adds_) FreeRamDif(a.source);
  adds_.clear();
}

// Makes the caller's copy of the base version the first rebuilt set. Files are checked against the
// recorded directory, and a missing or resized one fails. The paths are the caller's, so they are
// stored as non-temporary and never released to the registry; BringUpTo then rebuilds from
// baseVersion + 1.
int Remixer::LoadBase() {
  const uint32_t b = settings_.baseVersion;
  FileSet set;
  InitFileSet(&set);
  uint32_t allFound = 1;
  int r = ksw::CreateFileSetForVersion(source_, &set, b, baseFolder_, known_, infos_[b], &allFound,
                                       {.buildPaths = true, .checkReferenceTypes = true, .checkDataTypes = true}, err_);
  if (r == 0 && !allFound) r = Fail(kKswIoError, baseFolder_, u"a base file is missing or has another size");
  auto files = std::make_shared<VersionFiles>(b, infos_[b]->fileCount, &names_);
  // Files the set gives no path for keep empty content and fail later only if something needs
  // them.
  for (uint32_t i = 0; r == 0 && i < set.count && i < files->count(); ++i) {
    if (set.items[i].path) files->SetContent(i, set.items[i].path, false);
  }
  // Freed on every path; VersionFiles copied the paths into its own strings.
  FreeFileSet(&set, 0);
  if (r != 0) return r;
  rebuilt_ = files;
  return 0;
}

// Rebuilds source versions after the last one rebuilt up to `version`, one share each.
int Remixer::BringUpTo(uint32_t version) {
  // The base is loaded once, on the first call only.
  if (!started_) {
    started_ = true;
    if (settings_.baseAvailable) {
      const int r = LoadBase();
      if (r != 0) return r;
    }
  }
  // Example: with the base loaded at version 3, BringUpTo(5) rebuilds 4 and 5, and a later
  // BringUpTo(5) or lower does nothing. Without a base the rebuild starts at version 0.
  while (!rebuilt_ || rebuilt_->version() < version) {
    const uint32_t w = rebuilt_ ? rebuilt_->version() + 1 : 0;
    const int r = RebuildVersion(w);
    if (r != 0) return r;
    Advance();
  }
  return 0;
}

// Pass one: the files whose content something needs, as files. A file recorded identical to a
// predecessor already at hand shares its file.
int Remixer::ContentPass(uint32_t w, VersionFiles& set) {
  DirectoryInfo* info = infos_[w];
  ExtractTable table(info->fileCount);
  for (uint32_t i = 0; i < info->fileCount; ++i) {
    const ksw::RemixFileStatus& s = plan_.status(w, i);
    if (!(s.kind & ksw::kRemixNeedAnyContent)) continue;
    const uint32_t kind = s.kind & ksw::kRemixStatusKindMask;
    SourceFile* p = nullptr;
    // The predecessor is looked up in rebuilt_, which holds version w - 1 when called from
    // BringUpTo, and its content must already be a file.
    if (s.predecessor >= 0) {
      if (!rebuilt_ || uint32_t(s.predecessor) >= rebuilt_->count() || (*rebuilt_)[s.predecessor].content.empty())
        return Fail(kKswIoError, info->files[i].name, u"the file's predecessor was not rebuilt");
      p = &(*rebuilt_)[s.predecessor];
    }
    // An identical file shares the predecessor's path; for a temporary, the extra reference keeps
    // the file alive after the predecessor's set is dropped.
    if (kind == ksw::kRemixStatusIdentical && p) {
      if (!set.SetContent(i, p->content.c_str(), p->temporary)) return Fail(kKswNoMemory);
      continue;
    }
    // A reference-only file carries no data to extract, so without a predecessor's content there
    // is nothing to rebuild it from.
    if (kind == ksw::kRemixStatusReference)
      return Fail(kKswBadParameter, info->files[i].name, u"a reference-only file needs base files");
    FileToExtract& e = table[i];
    e.skip = 0;
    e.kind = kExtractPlain;
    e.temporary = 1;
    // The predecessor's file is given as the reference the stored patch is applied to.
    if (p && !(e.referencePath = zkUnicodeCopyAlloc(p->content.c_str()))) return Fail(kKswNoMemory);
  }
  if (!table.any()) return 0;
  int r = ExtractDirectory(source_, w, info, info->fileCount, table.data(), nullptr, 0, nullptr, nullptr, 0, err_);
  // Every name the extraction made is a temporary of this run, built or not.
  for (uint32_t i = 0; i < info->fileCount; ++i) {
    const FileToExtract& e = table[i];
    if (e.skip || Empty(e.targetPath)) continue;
    // A failed registration keeps the first error code; the loop goes on so every other temporary
    // still gets a reference and is released with the set.
    if (!set.SetContent(i, e.targetPath, true) && r == 0) r = Fail(kKswNoMemory);
  }
  return r;
}

// Pass two: the files a re-encoded patch needs in memory. The first step after the chain's base is
// taken over the base's content; later steps compose through their predecessor's RamDif.
int Remixer::RamDifPass(uint32_t w, VersionFiles& set) {
  DirectoryInfo* info = infos_[w];
  ExtractTable table(info->fileCount);
  for (uint32_t i = 0; i < info->fileCount; ++i) {
    const ksw::RemixFileStatus& s = plan_.status(w, i);
    if (!(s.kind & ksw::kRemixNeedRamDif)) continue;
    if (s.predecessor < 0 || !rebuilt_ || uint32_t(s.predecessor) >= rebuilt_->count())
      return Fail(kKswIoError, info->files[i].name, u"the file's predecessor was not rebuilt");
    const SourceFile& p = (*rebuilt_)[s.predecessor];
    // A chain runs from the version after the previous output version's source version.
    uint32_t chainBase = 0;
    // Example: entries at source versions 2, 5 and 9 and w = 4 give chainBase 2, so w = 3 starts a
    // chain and w = 4 does not. The loop stops at the first entry at or after w.
    for (uint32_t k = 0; k < plan_.entryCount() && plan_.entry(k).sourceVersion < w; ++k)
      chainBase = plan_.entry(k).sourceVersion;
    const bool chainStart = w - 1 == chainBase;
    // At a chain start the base is the predecessor's own file; later steps inherit the base their
    // predecessor recorded, so every step of one chain refers to the same file.
    const std::u16string& base = chainStart ? p.content : p.ramDifBase;
    // Without the base's content the first step is read from its patch alone (a patch stored against
    // a reference-only file or one rebuilt from it); the later ones compose through the step before.
    const bool withoutBase = chainStart ? base.empty() && !plan_.ContentAvailable(w - 1, uint32_t(s.predecessor))
                                        : p.withoutBase;
    // An empty base is accepted only when the chain is marked to run without it.
    if (base.empty() && !withoutBase)
      return Fail(kKswIoError, info->files[i].name, u"the file's chain base was not rebuilt");
    FileToExtract& e = table[i];
    e.skip = 0;
    e.kind = kExtractInMemory;
    e.temporary = 1;
    if (!base.empty() && !(e.referencePath = zkUnicodeCopyAlloc(base.c_str()))) return Fail(kKswNoMemory);
    // Later steps hand the predecessor's RamDif to the extraction to compose through, with one
    // more reference so the predecessor's set keeps its own; a chain start builds over the base
    // file alone.
    if (!chainStart && p.ramDif) {
      e.ramDif = p.ramDif;
      ++p.ramDif->referenceCount;
    }
    // Recorded for the next step of the chain, which reads them from this set as its predecessor.
    set[i].ramDifBase = base;
    set[i].withoutBase = withoutBase;
  }
  if (!table.any()) return 0;
  const int r = ExtractDirectory(source_, w, info, info->fileCount, table.data(), nullptr, 0, nullptr, nullptr, 0, err_);
  for (uint32_t i = 0; i < info->fileCount; ++i) {
    FileToExtract& e = table[i];
    if (e.skip) continue;
    // Each entry's RamDif moves to the set, and nulling it keeps the table's destructor from
    // freeing it; this also runs after a failed extraction, and the set then frees them.
    set[i].ramDif = e.ramDif;
    e.ramDif = nullptr;
  }
  return r;
}

int Remixer::RebuildVersion(uint32_t w) {
  // When w is past the plan's last version, this set is dropped and rebuilt_ stays as it was.
  auto set = std::make_shared<VersionFiles>(w, infos_[w]->fileCount, &names_);
  if (w > plan_.lastVersion()) return Fail(kKswBadParameter);
  int r = ContentPass(w, *set);
  // The in-memory pass runs after the content pass, and only when some file of w needs a RamDif.
  if (r == 0 && plan_.VersionNeeds(w, ksw::kRemixNeedRamDif)) {
    r = RamDifPass(w, *set);
  }
  // The set replaces the previous one even after a failure, so that its temporaries are released.
  rebuilt_ = set;
  return r;
}

// The stored bytes that codes 17 and 24 copy, from every source version the entry spans.
int Remixer::CopyStoredBytes(uint32_t k, std::vector<FileToAdd>& adds) {
  const ksw::RemixOutputVersion& o = plan_.output(k);
  // Example: entries at source versions 2 and 5 make k = 1 span versions 2 through 5, so bytes
  // stored in any of them can be copied; k = 0 spans from version 0.
  const uint32_t from = k == 0 ? 0 : plan_.entry(k - 1).sourceVersion;
  const uint32_t to = plan_.entry(k).sourceVersion;
  for (uint32_t w = from; w <= to; ++w) {
    DirectoryInfo* info = infos_[w];
    ExtractTable table(info->fileCount);
    // Maps a source file index back to the output file that copies it; UINT32_MAX marks files not
    // copied.
    std::vector<uint32_t> target(info->fileCount, UINT32_MAX);
    for (uint32_t m = 0; m < o.count; ++m) {
      const ksw::RemixOutputFile& f = o.files.get()[m];
      if ((f.action != ksw::kRemixCopyPatch && f.action != ksw::kRemixCopyData) || f.copyVersion != w) continue;
      if (f.copyFile >= info->fileCount) return Fail(kKswBadParameter);
      FileToExtract& e = table[f.copyFile];
      e.skip = 0;
      e.kind = kExtractEncoded;
      e.temporary = 1;
      target[f.copyFile] = m;
    }
    if (!table.any()) continue;
    int r = ExtractDirectory(source_, w, info, info->fileCount, table.data(), nullptr, 0, nullptr, nullptr, 0, err_);
    for (uint32_t i = 0; i < info->fileCount; ++i) {
      const FileToExtract& e = table[i];
      if (e.skip || Empty(e.targetPath)) continue;
      // A temporary that cannot be registered is deleted at once, since no set or entry would
      // release it.
      if (!names_.Acquire(e.targetPath)) {
        DeleteTempFile(e.targetPath, 0);
        if (r == 0) r = Fail(kKswNoMemory);
        continue;
      }
      const uint32_t m = target[i];
      // a.sourcePath points into copied_[m], which is left untouched until ReleaseAdds;
      // WriteVersion saves these fields before FillEntry clears the entry.
      copied_[m] = e.targetPath;
      FileToAdd& a = adds[m];
      a.sourcePath = copied_[m].c_str();
      a.explicitKind = 1;
      // Without a storage-kind tag the copied bytes are taken as compressed.
      uint32_t storage = kStorageCompressed;
      ksw::GetTagU32(FileTags(info, i), kTagStorageKind, &storage);
      a.kind = storage;
      // The patch statistics describe the copied patch: they travel with it.
      const void* data;
      uint32_t length;
      if (storage == kStoragePatch && GetTag(FileTags(info, i), kTagPatchStatistics, &data, &length)) {
        TagList* extra = CreateTagList();
        if (!extra) {
          if (r == 0) r = Fail(kKswNoMemory);
          continue;
        }
        extraTags_.push_back(extra);
        if (!SetTag(extra, kTagPatchStatistics, data, length) && r == 0) r = Fail(kKswNoMemory);
        a.extraTags = extra;
      }
    }
    // A failure ends the copy only after every temporary of version w has been registered.
    if (r != 0) return r;
  }
  return 0;
}

// Builds entry a from scratch for file f of output version k: f.index selects a file of the
// entry's source version or, with f.inserted, an inserted disk file. Identical entries take their
// sums from previousAdds_; the other actions take them from the recorded directory or measure the
// disk file.
int Remixer::FillEntry(uint32_t k, const ksw::RemixOutputFile& f, FileToAdd* a) {
  const RemixVersionEntry& e = plan_.entry(k);
  const DirectoryInfo* info = infos_[e.sourceVersion];
  const RemixInsertedFile* ins = f.inserted ? &e.inserted[f.index] : nullptr;
  *a = FileToAdd{};
  a->previousIndex = ksw::kNoPreviousFile;
  a->name = ins ? ins->name : info->files[f.index].name;
  if (!ins) CopyDate(FileTags(info, f.index), a);
  if (ksw::RemixActionHasPredecessor(f.action)) a->previousIndex = uint32_t(f.previousIndex);
  // Inserted files have no rebuilt content; the lambda leaves *file null for them, and callers use
  // the disk path instead.
  const auto contentOf = [&](SourceFile** file) -> int {
    if (ins) return 0;
    SourceFile& s = (*rebuilt_)[f.index];
    if (s.content.empty()) return Fail(kKswIoError, a->name, u"the file was not rebuilt");
    *file = &s;
    return 0;
  };
  SourceFile* s = nullptr;
  switch (f.action) {
    case ksw::kRemixIdentical:
      a->identical = 1;
      // With k = 0 previousAdds_ is empty, so an identical entry fails here.
      if (a->previousIndex >= previousAdds_.size()) return Fail(kKswBadParameter);
      ksw::CopyFileSums(previousAdds_[a->previousIndex], a);
      // The date recorded for this file wins; otherwise the previous entry's date is kept.
      if (!a->dateGiven) a->date = previousAdds_[a->previousIndex].date;
      return 0;
    case ksw::kRemixReference:
      a->explicitKind = 1;
      a->kind = kStorageReferenceOnly;
      if (ins) {
        const ZtkFeatureParam& ft = out_->feature;
        // Inserted reference-only files are measured with the digests the new archive stores.
        const uint32_t digests = (ft.storeMD5 ? ksw::kDigestMd5 : 0u) | (ft.storeSHA1 ? ksw::kDigestSha1 : 0u) |
                                 (ft.storeSHA256 ? ksw::kDigestSha256 : 0u);
        return MeasureDiskFile(ins->diskPath, digests, a, err_);
      }
      ksw::CopyFileSums(info->files[f.index], a);
      return 0;
    case ksw::kRemixCopyPatch:
    case ksw::kRemixCopyData:
      ksw::CopyFileSums(info->files[f.index], a);
      return 0;  // the source is set by CopyStoredBytes
    case ksw::kRemixReencoded: {
      SourceFile& src = (*rebuilt_)[f.index];
      if (!src.ramDif) return Fail(kKswIoError, a->name, u"the file was not rebuilt in memory");
      ksw::CopyFileSums(info->files[f.index], a);
      a->source = src.ramDif;
      // The entry's own reference, dropped in WriteVersion after insertion.
      ++src.ramDif->referenceCount;
      return 0;
    }
    case ksw::kRemixNewPatch: {
      if (int r = contentOf(&s)) return r;
      a->sourcePath = ins ? ins->diskPath : s->content.c_str();
      // The reference is the previous output version's file: an inserted disk file of entry k - 1,
      // or the content in entrySet_, which still holds that entry's source version after rebuilt_
      // moved on.
      const RemixVersionEntry& pe = plan_.entry(k - 1);
      if (f.predecessorInserted) {
        a->referencePath = pe.inserted[f.predecessor].diskPath;
      } else {
        if (!entrySet_ || f.predecessor >= entrySet_->count() || (*entrySet_)[f.predecessor].content.empty())
          return Fail(kKswIoError, a->name, u"the file's predecessor was not rebuilt");
        a->referencePath = (*entrySet_)[f.predecessor].content.c_str();
      }
      return 0;
    }
    default:  // kRemixWhole
      if (int r = contentOf(&s)) return r;
      a->sourcePath = ins ? ins->diskPath : s->content.c_str();
      return 0;
  }
}

// Writes output version k. It brings the rebuild to the previous entry's source version, copies
// stored bytes across the span, rebuilds up to this entry's version, fills the entries and inserts
// them. The entries are then kept as previousAdds_ and the rebuilt set as entrySet_ for k + 1,
// after failures too.
int Remixer::WriteVersion(uint32_t k) {
  const ksw::RemixOutputVersion& o = plan_.output(k);
  const RemixVersionEntry& e = plan_.entry(k);
  ReleaseAdds();
  try {
    // At least one element each, so data() is non-null when the version has no files; the count
    // passed on stays o.count.
    adds_.assign(o.count ? o.count : 1, FileToAdd{});
    copied_.assign(o.count ? o.count : 1, std::u16string());
  } catch (const std::bad_alloc&) {
    return Fail(kKswNoMemory);
  }
  int r = 0;
  if (k > 0) r = BringUpTo(plan_.entry(k - 1).sourceVersion);
  if (r == 0) r = CopyStoredBytes(k, adds_);
  if (r == 0) r = BringUpTo(e.sourceVersion);
  for (uint32_t m = 0; r == 0 && m < o.count; ++m) {
    const ksw::RemixOutputFile& f = o.files.get()[m];
    // FillEntry resets the entry, so the fields CopyStoredBytes set are saved here and put back
    // for copy actions.
    const char16_t* copiedSource = adds_[m].sourcePath;
    const uint32_t explicitKind = adds_[m].explicitKind, kind = adds_[m].kind;
    TagList* extra = adds_[m].extraTags;
    r = FillEntry(k, f, &adds_[m]);
    if (f.action == ksw::kRemixCopyPatch || f.action == ksw::kRemixCopyData) {
      if (!copiedSource) r = Fail(kKswIoError, adds_[m].name, u"the stored bytes were not copied");
      adds_[m].sourcePath = copiedSource;
      adds_[m].explicitKind = explicitKind;
      adds_[m].kind = kind;
      adds_[m].extraTags = extra;
    }
  }
  if (r == 0) {
    // Example: k = 0 with firstAsReference writes a checksum-only directory, k = 0 without it
    // inserts whole files, and every later k is a patch directory against k - 1.
    const uint32_t type = k > 0                      ? TYPEDIR_PATCHFROMPREVIOUS
                          : settings_.firstAsReference ? TYPEDIR_FILECRCONLY
                                                       : TYPEDIR_FILEINSERTING_DEFLATE;
    // The bridge lives on the stack for the whole insert; its address travels as the progress
    // callback's user value.
    ksw::PositionBridge bridge = positions_.Bridge();
    r = InsertDirectoryinZtkFile(out_, type, o.count, adds_.data(), 1, nullptr, nullptr, param_,
                                 ksw::PositionBridgeProgress, reinterpret_cast<uintptr_t>(&bridge), err_);
  }
  if (r == 0) CopyZtkDirectoryUserTags(source_, out_, e.sourceVersion, k);
  // The entries stay as the previous version's for the next one's identical files.
  for (FileToAdd& a : adds_) {
    FreeRamDif(a.source);
    a.source = nullptr;
  }
  previousAdds_ = adds_;
  // These point into temporaries, sets and tag lists that may be released before the next version;
  // identical entries read only sums and the date from previousAdds_.
  for (FileToAdd& a : previousAdds_) a.sourcePath = a.referencePath = nullptr, a.extraTags = nullptr;
  ReleaseAdds();
  // Set after a failure too, keeping the previous output version's files for new patches in
  // version k + 1.
  entrySet_ = rebuilt_;
  if (r == 0) Advance();
  return r;
}

int Remixer::Run(ZtkFile** out, const char16_t* name, const ZtkFeatureParam* feature, const char16_t* baseFolder,
                 const FileSet* known, uint32_t entryCount, const RemixVersionEntry* plan,
                 const ksw::RemixPlanSettings& s, const CompressionParam* param, const ksw::PositionShares& positions) {
  // Checks the arguments, builds the plan, creates the output archive and writes every entry in
  // order, stopping at the first failure. Bad arguments or a bad plan fail before anything is
  // created.
  settings_ = s;
  baseFolder_ = baseFolder;
  known_ = known;
  param_ = param;
  if (!source_ || !infos_ || Empty(name)) return Fail(kKswBadParameter);
  if (source_->file && source_->file->name && ksw::IsSameFile(source_->file->name, name))
    return Fail(kKswBadParameter, name, u"the new archive would replace its own source");
  if (settings_.baseAvailable && settings_.baseVersion >= versionCount_) return Fail(kKswBadParameter);
  int r = plan_.Build(versionCount_, infos_, entryCount, plan, settings_);
  // Only a bad plan gets a message; other codes from Build are passed on as they are.
  if (r != 0) return Fail(r, nullptr, r == kKswBadParameter ? u"bad remix plan" : nullptr);

  ZtkFeatureParam f{1, 1, 0, 0};
  if (feature) f = *feature;
  const ZtkFileParam open{sizeof(ZtkFileParam), kZtkModeCreate, name};
  if ((r = ZtkFileOpen(&open, &out_, err_)) != 0 || !out_) return Fail(kKswIoError, name, u"cannot create the archive");
  // The caller receives the archive as soon as it is open, so it also holds it after a later
  // failure.
  if (out) *out = out_;
  SetZtkFeatureParam(out_, &f);
  // Copied patches keep their stored checksums: the new archive carries the same kinds.
  if (settings_.keepPatches) AdaptZtkFileFeature(out_, infos_, plan_.lastVersion() + 1);

  positions_ = positions;
  // One step per output version and one per source version from 0 through the plan's last.
  positions_.SetSteps(entryCount + plan_.lastVersion() + 1);
  for (uint32_t k = 0; r == 0 && k < entryCount; ++k) r = WriteVersion(k);

  // Sets and temporaries go before the archive is closed.
  rebuilt_.reset();
  entrySet_.reset();
  names_.DeleteAll();
  if (!out) {
    // The close reports its error only when the write succeeded, and only then does its result
    // become the run's; after a failure the first error stands. When the caller took `out`, the
    // archive stays open for it.
    const int closed = ZtkClose(out_, r == 0 ? err_ : nullptr);
    if (r == 0) r = closed;
  }
  out_ = nullptr;
  return r;
}

}  // namespace

int DoReMixZtkEx(ZtkFile* source, uint32_t versionCount, DirectoryInfo** infos, ZtkFile** out, const char16_t* name,
                 const ZtkFeatureParam* feature, uint32_t baseAvailable, uint32_t baseVersion,
                 const char16_t* baseFolder, const FileSet* knownBaseFiles, uint32_t entryCount,
                 RemixVersionEntry* plan, uint32_t firstAsReference, uint32_t keepPatches, uint32_t keepChunks,
                 const CompressionParam* param, PositionCallback position, void* positionUser, uint32_t rangeStart,
                 uint32_t rangeEnd, ErrorInfoBlock** err) {
  // *out stays null until Run opens the new archive, so a failure before that leaves the caller
  // nothing to close.
  if (out) *out = nullptr;
  ksw::RemixPlanSettings s;
  s.firstAsReference = firstAsReference != 0;
  s.keepPatches = keepPatches != 0;
  s.keepChunks = keepChunks != 0;
  s.baseAvailable = baseAvailable != 0;
  s.baseVersion = baseVersion;
  Remixer remixer(source, versionCount, infos, err);
  return remixer.Run(out, name, feature, baseFolder, knownBaseFiles, entryCount, plan, s, param,
                     ksw::PositionShares(position, positionUser, rangeStart, rangeEnd));
}

int DoReMixZtk(ZtkFile* source, uint32_t versionCount, DirectoryInfo** infos, ZtkFile** out, const char16_t* name,
               const ZtkFeatureParam* feature, uint32_t baseAvailable, uint32_t baseVersion, const char16_t* baseFolder,
               const FileSet* knownBaseFiles, uint32_t entryCount, RemixVersionEntry* plan, uint32_t firstAsReference,
               uint32_t keepPatches, const CompressionParam* param, PositionCallback position, void* positionUser,
               uint32_t rangeStart, uint32_t rangeEnd, ErrorInfoBlock** err) {
  return DoReMixZtkEx(source, versionCount, infos, out, name, feature, baseAvailable, baseVersion, baseFolder,
                      knownBaseFiles, entryCount, plan, firstAsReference, keepPatches, keepPatches, param, position,
                      positionUser, rangeStart, rangeEnd, err);
}

int DoGenerateSubZtkEmulEx(ZtkFile* source, DirectoryInfo** infos, ZtkFile** out, const char16_t* name,
                           const ZtkFeatureParam* feature, uint32_t baseAvailable, uint32_t baseVersion,
                           const char16_t* baseFolder, const FileSet* knownBaseFiles, uint32_t versionCount,
                           const int32_t* selected, uint32_t firstAsReference, uint32_t keepPatches,
                           uint32_t keepChunks, const CompressionParam* param, PositionCallback position,
                           void* positionUser, uint32_t rangeStart, uint32_t rangeEnd, ErrorInfoBlock** err) {
  // Unlike the remix calls this returns 1 on success and 0 on failure, with the error itself going
  // through err.
  if (out) *out = nullptr;
  if (!infos || !selected) {
    ReportError(err, kKswBadParameter);
    return 0;
  }
  std::vector<RemixVersionEntry> plan;
  std::vector<std::vector<RemixFileLink>> links;
  try {
    // Versions not selected or without directory info are skipped. The link arrays are all built
    // first; the second loop walks the same selection in the same order, so links[n] belongs to
    // the nth entry.
    for (uint32_t v = 0; v < versionCount; ++v) {
      if (!selected[v] || !infos[v]) continue;
      // fileCount + 1 links, each keeping its file, counted in 64 bits so a fileCount of
      // UINT32_MAX does not wrap to 0.
      links.emplace_back(uint64_t(infos[v]->fileCount) + 1, RemixFileLink{kRemixLinkKeep, 0});
    }
    uint32_t n = 0;
    for (uint32_t v = 0; v < versionCount; ++v) {
      if (!selected[v] || !infos[v]) continue;
      plan.push_back(RemixVersionEntry{v, infos[v]->fileCount, links[n++].data(), 0, nullptr});
    }
  } catch (const std::bad_alloc&) {
    ReportError(err, kKswNoMemory);
    return 0;
  }
  const int r = DoReMixZtkEx(source, versionCount, infos, out, name, feature, baseAvailable, baseVersion, baseFolder,
                             knownBaseFiles, uint32_t(plan.size()), plan.data(), firstAsReference, keepPatches,
                             keepChunks, param, position, positionUser, rangeStart, rangeEnd, err);
  return r == 0 ? 1 : 0;
}

int DoGenerateSubZtkEmul(ZtkFile* source, DirectoryInfo** infos, ZtkFile** out, const char16_t* name,
                         const ZtkFeatureParam* feature, uint32_t baseAvailable, uint32_t baseVersion,
                         const char16_t* baseFolder, const FileSet* knownBaseFiles, uint32_t versionCount,
                         const int32_t* selected, uint32_t firstAsReference, uint32_t keepPatches,
                         const CompressionParam* param, PositionCallback position, void* positionUser,
                         uint32_t rangeStart, uint32_t rangeEnd, ErrorInfoBlock** err) {
  return DoGenerateSubZtkEmulEx(source, infos, out, name, feature, baseAvailable, baseVersion, baseFolder,
                                knownBaseFiles, versionCount, selected, firstAsReference, keepPatches, keepPatches,
                                param, position, positionUser, rangeStart, rangeEnd, err);
}
