#include "core/version/extract_patch.h"

#include "core/base/memory.h"
#include "core/base/wide_string.h"

namespace {

bool Empty(const char16_t* s) { return !s || !*s; }

// A second holder of the same version in memory: both release it.
RamDif* Share(RamDif* ramdif) {
  if (ramdif) ++ramdif->referenceCount;
  return ramdif;
}

void SetPath(FileItem& item, const char16_t* path, bool* ok) {
  char16_t* copy = path ? zkUnicodeCopyAlloc(path) : nullptr;
  if (path && !copy) *ok = false;
  ZtkFree(item.path);
  item.path = copy;
}

// The target table and its strings; RamDifs still in it are released with it.
class Table {
 public:
  explicit Table(uint32_t count) : count_(count), entries_(ksw::HeapAlloc<FileToExtract>(count ? count : 1)) {
    if (entries_)
      for (uint32_t i = 0; i < count_; ++i) entries_[i] = FileToExtract{};
  }
  ~Table() {
    if (!entries_) return;
    for (uint32_t i = 0; i < count_; ++i) {
      ZtkFree(entries_[i].targetPath);
      ZtkFree(entries_[i].referencePath);
      FreeRamDif(entries_[i].ramDif);
    }
    ZtkFree(entries_);
  }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  FileToExtract* get() { return entries_; }
  FileToExtract& operator[](uint32_t i) { return entries_[i]; }

 private:
  uint32_t count_;
  FileToExtract* entries_;
};

class Planner {
 public:
  Planner(FileSet* previous, FileSet* current, bool carry, bool carryIdentical)
      : previous_(previous), current_(current), carry_(carry), carryIdentical_(carryIdentical) {}
  // Checks every wanted item's predecessor index against the previous set.
  int CheckPredecessors(ErrorInfoBlock** err) const;
  // Fills entry i from item i; a `lost` item (made from a file that could not be rebuilt) takes
  // nothing over from its predecessor. False when memory ran out.
  bool Fill(uint32_t i, FileToExtract& e, bool lost);

 private:
  FileSet* previous_;
  FileSet* current_;
  bool carry_;
  bool carryIdentical_;
};

int Planner::CheckPredecessors(ErrorInfoBlock** err) const {
  if (!previous_) return 0;
  for (uint32_t i = 0; i < current_->count; ++i) {
    const FileItem& it = current_->items[i];
    if (it.mode == kFileItemNotWanted || it.previousIndex == -1) continue;
    if (it.previousIndex < 0 || static_cast<uint32_t>(it.previousIndex) >= previous_->count)
      return ksw::ReportError(err, kKswIoError, it.name, u"damaged archive: the file's predecessor index is out of range");
  }
  return 0;
}

bool Planner::Fill(uint32_t i, FileToExtract& e, bool lost) {
  FileItem& it = current_->items[i];
  e.kind = kExtractPlain;
  e.skip = it.mode == kFileItemNotWanted ? 1 : 0;
  if (e.skip) return true;
  FileItem* p = previous_ && it.previousIndex >= 0 && !lost ? &previous_->items[it.previousIndex] : nullptr;
  bool ok = true;
  if (!carry_) {
    if (it.path && !(e.targetPath = zkUnicodeCopyAlloc(it.path))) return false;
    if (it.explicitDate) {
      e.setDate = 1;
      e.date = it.date;
    }
  } else {
    const bool carryOver = carryIdentical_ && p &&
                           (it.identical || it.mode == kFileItemInPlace || it.mode == kFileItemInPlaceNoChecksum);
    if (carryOver && !(it.mode == kFileItemAsFile && p->ramDif)) {
      // Nothing to rebuild: this file is the predecessor's, on disk or in memory. The temporary file
      // changes hands, so that it is deleted once.
      e.skip = 1;
      SetPath(it, p->path, &ok);
      it.temporary = p->temporary;
      p->temporary = 0;
      FreeRamDif(it.ramDif);
      it.ramDif = Share(p->ramDif);
      return ok;
    }
    if (it.mode == kFileItemInMemory && p) {
      // Held in memory over the predecessor's file, which this item takes over.
      SetPath(it, p->path, &ok);
      it.temporary = p->temporary;
      p->temporary = 0;
      it.identical = 0;
      e.temporary = it.temporary;
    } else {
      // A new temporary file; also for a memory-only item that has nothing to build a version over.
      e.temporary = 1;
      it.temporary = 1;
      ZtkFree(it.path);
      it.path = nullptr;
      it.identical = 0;
    }
  }
  if (p) {
    if (p->path && !(e.referencePath = zkUnicodeCopyAlloc(p->path))) return false;
    e.ramDif = Share(p->ramDif);
  }
  uint32_t kind = kExtractPlain;
  if (e.ramDif) {
    kind = it.mode == kFileItemInPlace ? kExtractInPlace : kExtractMerged;
  } else if (it.mode == kFileItemInPlace) {
    kind = kExtractInPlace;
  }
  if (it.mode == kFileItemInPlaceNoChecksum) kind = kExtractInPlaceNoChecksum;
  if (it.mode == kFileItemInMemory && carry_ && p) kind = kExtractInMemory;
  // In place needs a reference file to rewrite; without one the file is written new.
  if ((kind == kExtractInPlace || kind == kExtractInPlaceNoChecksum) && Empty(e.referencePath) && !e.ramDif)
    kind = kExtractPlain;
  e.kind = kind;
  return ok;
}

}  // namespace

int ExtractPatch(ZtkFile* archive, FileSet* previous, FileSet* current, uint32_t version, DirectoryInfo* info,
                 int carry, int carryIdentical, int flush, const char16_t*, ProgressCallback progress, uintptr_t user,
                 ExtractEventCallback events, void* eventUser, ErrorInfoBlock** err) {
  return ksw::ExtractPatchGoingOn(archive, previous, current, version, info, carry, carryIdentical, flush, progress,
                                  user, events, eventUser, nullptr, err);
}

int ksw::ExtractPatchGoingOn(ZtkFile* archive, FileSet* previous, FileSet* current, uint32_t version,
                             DirectoryInfo* info, int carry, int carryIdentical, int flush, ProgressCallback progress,
                             uintptr_t user, ExtractEventCallback events, void* eventUser, VersionFailures* failures,
                             ErrorInfoBlock** err) {
  if (failures) failures->current.assign(current ? current->count : 0, false);
  if (!archive || !current || !info || (current->count && !current->items) ||
      (previous && previous->count && !previous->items))
    return ksw::ReportError(err, kKswBadParameter);
  ExtractEventRecord record{nullptr, carry ? 1u : 0u, version, 0, 0};
  if (events) events(kExtractEventVersionBegins, &record, eventUser);

  const uint32_t count = current->count;
  Table table(count);
  Planner planner(previous, current, carry != 0, carryIdentical != 0);
  ExtractOptions options;
  options.flush = flush != 0;
  options.goOn = failures != nullptr;
  int r = table.get() ? planner.CheckPredecessors(err) : ksw::ReportError(err, kKswNoMemory);
  for (uint32_t i = 0; r == 0 && i < count; ++i) {
    // A file made from one that could not be rebuilt cannot be rebuilt either.
    bool lost = false;
    if (failures) {
      const int32_t p = current->items[i].previousIndex;
      lost = previous && p >= 0 && uint32_t(p) < failures->previous.size() && failures->previous[p];
      std::u16string why = i < failures->refusals.size() ? failures->refusals[i] : std::u16string();
      if (why.empty() && lost) why = u"it is made from a file of the version before that could not be rebuilt";
      if (!why.empty()) {
        options.refusals.resize(count);
        options.refusals[i] = std::move(why);
      }
    }
    if (!planner.Fill(i, table[i], lost)) r = ksw::ReportError(err, kKswNoMemory);
  }
  if (r == 0)
    r = ksw::ExtractVersion(archive, version, info, count, table.get(), progress, user, events, eventUser, options, err);
  record.result = r;
  if (events) events(kExtractEventVersionEnds, &record, eventUser);

  if (!table.get()) return r;
  for (uint32_t i = 0; i < count; ++i) {
    FileToExtract& e = table[i];
    FileItem& it = current->items[i];
    if (e.skip) continue;
    if (r != 0 && !e.done && !e.skippedByCaller) {
      // Not rebuilt: whatever the entry holds (the version it was to be built over) is not this file.
      if (failures) failures->current[i] = true;
      FreeRamDif(e.ramDif);
      e.ramDif = nullptr;
    }
    if (!it.path && it.temporary && e.targetPath) {
      it.path = e.targetPath;  // the item now owns the temporary file ExtractDirectory named
      e.targetPath = nullptr;
    }
    if (e.ramDif) {
      FreeRamDif(it.ramDif);
      it.ramDif = e.ramDif;
      e.ramDif = nullptr;
    }
  }
  for (uint32_t i = 0; r == 0 && i < count; ++i) {
    const FileToExtract& e = table[i];
    if (!e.skip && !e.done && !e.skippedByCaller)
      r = ksw::ReportError(err, kKswIoError, current->items[i].name, u"the file was not rebuilt");
  }
  return r;
}
