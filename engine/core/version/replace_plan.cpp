/*
 * Builds, for each recorded version, a remix entry that keeps its own files, drops the ones the
 * request replaces and appends insert records for the request's new files, each chained to where
 * that file stood in the version before. ReplacePlanner walks the versions in order and the
 * request files within each one. previous_ holds each new file's place in the last output version
 * and current_ collects the places for this one; the two are swapped after every version. An
 * answer that covers all later files is stored by rewriting the request's mode. On cancel or
 * failure the destructor frees the partial plan; on success the plan passes to the caller.
 */
#include "core/version/replace_plan.h"

#include "core/base/memory.h"
#include "core/base/wide_string.h"

namespace ksw {

// entryCount must not exceed the entries the plan was allocated with, since each of them has its
// two arrays freed before the plan itself.
void FreeInsertingPlan(InsertingPlan* plan, uint32_t entryCount) {
  if (!plan) return;
  for (uint32_t k = 0; k < entryCount; ++k) {
    ZtkRealloc(plan[k].links, 0);
    ZtkRealloc(plan[k].inserted, 0);
  }
  ZtkRealloc(plan, 0);
}

namespace {

// Where a new file stands in one output version: a kept source file (inserted 0) or an inserted record.
struct Position {
  // -1 means no place is recorded in that version, as for a skipped file or one that version
  // neither kept nor inserted.
  int32_t index = -1;
  uint32_t inserted = 0;
};

// Index of the first file of the version with that name (without regard to case), or -1.
int32_t FindName(const DirectoryInfo* info, const char16_t* name) {
  for (uint32_t i = 0; i < info->fileCount; ++i) {
    const char16_t* n = info->files[i].name;
    // Files with a null name are passed over, and the first match wins, so two names equal without
    // case yield the lower index.
    if (n && zkUnicodeStrcmpi(n, name) == 0) return int32_t(i);
  }
  return -1;
}

// The patch base at `p` is gone for this version: every link and inserted predecessor equal to it is
// stored whole instead.
void CutLinks(InsertingPlan& e, Position p) {
  // A position of -1 names nothing, so there is nothing to cut.
  if (p.index < 0) return;
  for (uint32_t i = 0; i < e.fileCount; ++i) {
    RemixFileLink& l = e.links[i];
    // A link matches only when both index and kind agree, so kept file 2 and inserted record 2 are
    // never confused.
    if (l.link == p.index && uint32_t(l.linkToInserted != 0) == p.inserted) l = {kRemixLinkWhole, 0};
  }
  for (uint32_t j = 0; j < e.insertedCount; ++j) {
    RemixInsertedFile& f = e.inserted[j];
    if (f.predecessorIndex == uint32_t(p.index) && f.predecessorIsInserted == p.inserted) {
      f.predecessorIndex = kRemixNoPredecessor;
      f.predecessorIsInserted = 0;
    }
  }
}

class ReplacePlanner {
 public:
  ReplacePlanner(uint32_t versionCount, DirectoryInfo* const* infos, ReplaceRequest* request,
                 ReplaceQueryCallback callback, void* user)
      : n_(versionCount), infos_(infos), request_(request), callback_(callback), user_(user) {}
  ~ReplacePlanner() { FreeInsertingPlan(plan_, n_); }

  InsertingPlan* Run();

 private:
  bool Allocate();
  bool Receives(uint32_t v) const { return request_->receives[v] != 0; }
  // kReplaceAnswerReplace, kReplaceAnswerKeep or kReplaceAnswerCancel.
  int Decide(uint32_t v, uint32_t existing, uint32_t j);
  void Insert(uint32_t v, uint32_t j, Position* now);

  uint32_t n_;
  DirectoryInfo* const* infos_;
  ReplaceRequest* request_;
  ReplaceQueryCallback callback_;
  void* user_;
  InsertingPlan* plan_ = nullptr;
  HeapPtr<uint8_t> skipped_;     // request files whose name repeats an earlier one
  HeapPtr<Position> previous_;   // each new file's position in the previous output version
  HeapPtr<Position> current_;
};

bool ReplacePlanner::Allocate() {
  const uint32_t files = request_->fileCount;
  // The extra entry keeps the size non-zero when versionCount is 0; only n_ entries are used and
  // freed.
  plan_ = static_cast<InsertingPlan*>(ZtkRealloc(nullptr, (uint64_t(n_) + 1) * sizeof(InsertingPlan)));
  if (!plan_) return false;
  // Every entry is reset before any array is allocated, so a failure part way leaves the later
  // entries with default values for the destructor's FreeInsertingPlan.
  for (uint32_t v = 0; v < n_; ++v) plan_[v] = InsertingPlan{};
  for (uint32_t v = 0; v < n_; ++v) {
    InsertingPlan& e = plan_[v];
    e.sourceVersion = v;
    e.fileCount = infos_[v]->fileCount;
    e.links = static_cast<RemixFileLink*>(ZtkRealloc(nullptr, (uint64_t(e.fileCount) + 1) * sizeof(RemixFileLink)));
    // Each request file is inserted at most once per version, so insertedCount never exceeds
    // fileCount.
    e.inserted = static_cast<RemixInsertedFile*>(ZtkRealloc(nullptr, (uint64_t(files) + 1) * sizeof(RemixInsertedFile)));
    if (!e.links || !e.inserted) return false;
    // Files start as kept; Run overwrites only those it drops or relinks, or that CutLinks turns
    // whole.
    for (uint32_t i = 0; i < e.fileCount; ++i) e.links[i] = {kRemixLinkKeep, 0};
  }
  skipped_.reset(HeapAlloc<uint8_t>(uint64_t(files) + 1));
  previous_.reset(HeapAlloc<Position>(uint64_t(files) + 1));
  current_.reset(HeapAlloc<Position>(uint64_t(files) + 1));
  if (!skipped_ || !previous_ || !current_) return false;
  for (uint32_t j = 0; j < files; ++j) {
    previous_.get()[j] = Position{};
    skipped_.get()[j] = 0;
    // Names "A", "a", "A" give skipped 0, 1, 1; comparing only with unskipped files is enough,
    // because a skipped one repeats an unskipped name.
    for (uint32_t i = 0; i < j; ++i) {
      if (!skipped_.get()[i] && zkUnicodeStrcmpi(request_->files[i].name, request_->files[j].name) == 0) {
        skipped_.get()[j] = 1;
        break;
      }
    }
  }
  return true;
}

int ReplacePlanner::Decide(uint32_t v, uint32_t existing, uint32_t j) {
  // Without a callback nothing can be asked, so every clash is replaced, even in Keep mode.
  if (!callback_ || request_->mode == kReplaceModeReplace) return kReplaceAnswerReplace;
  if (request_->mode == kReplaceModeKeep) return kReplaceAnswerKeep;
  ReplaceQuery q{};
  q.size = sizeof q;
  q.request = request_;
  q.version = v;
  q.existingIndex = existing;
  q.newIndex = j;
  q.name = infos_[v]->files[existing].name;
  q.diskPath = request_->files[j].diskPath;
  q.infos = infos_;
  switch (callback_(&q, user_)) {
    case kReplaceAnswerReplace:
      return kReplaceAnswerReplace;
    case kReplaceAnswerKeep:
      return kReplaceAnswerKeep;
    case kReplaceAnswerReplaceAll:
      // The mode is written into the caller's request, so every later clash in this run is settled
      // without asking, and the caller sees the change.
      request_->mode = kReplaceModeReplace;
      return kReplaceAnswerReplace;
    case kReplaceAnswerKeepAll:
      request_->mode = kReplaceModeKeep;
      return kReplaceAnswerKeep;
    default:
      // An answer we do not know is no permission to change the archive.
      return kReplaceAnswerCancel;
  }
}

void ReplacePlanner::Insert(uint32_t v, uint32_t j, Position* now) {
  InsertingPlan& e = plan_[v];
  RemixInsertedFile& f = e.inserted[e.insertedCount];
  f = RemixInsertedFile{};
  f.name = request_->files[j].name;
  f.diskPath = request_->files[j].diskPath;
  f.predecessorIndex = kRemixNoPredecessor;
  Position base;
  // When the version before received the files, the base is where this file ended up there (its
  // record, or the kept file after Keep); otherwise it is that version's own file of the same
  // name. Version 0 has no base.
  if (v > 0 && Receives(v - 1)) {
    base = previous_.get()[j];
  } else if (v > 0) {
    base.index = FindName(infos_[v - 1], f.name);
  }
  if (base.index >= 0) {
    // Anything else in this version built on that base loses it, leaving the new record as the
    // only one patched from it.
    CutLinks(e, base);
    f.predecessorIndex = uint32_t(base.index);
    f.predecessorIsInserted = base.inserted;
  }
  *now = Position{int32_t(e.insertedCount), 1};
  ++e.insertedCount;
}

InsertingPlan* ReplacePlanner::Run() {
  // Every pointer Run reads is checked before allocating, so a bad argument returns null without
  // the callback being called.
  if (!infos_ || !request_ || request_->versionCount != n_ || (request_->fileCount && !request_->files) ||
      (n_ && !request_->receives))
    return nullptr;
  for (uint32_t v = 0; v < n_; ++v) {
    if (!infos_[v] || (infos_[v]->fileCount && !infos_[v]->files)) return nullptr;
  }
  for (uint32_t j = 0; j < request_->fileCount; ++j) {
    if (!request_->files[j].name || !request_->files[j].diskPath) return nullptr;
  }
  if (!Allocate()) return nullptr;

  const uint32_t files = request_->fileCount;
  for (uint32_t v = 0; v < n_; ++v) {
    InsertingPlan& e = plan_[v];
    // Example: versions 0 to 2, receives {0,1,1}, one request file "a". Version 0 adds nothing. In
    // version 1 "a" exists, Replace drops it and the new record is based on version 0's own "a".
    // Version 2 lacks "a", so its record takes version 1's record as predecessor.
    const bool previousReceived = v > 0 && Receives(v - 1);
    for (uint32_t j = 0; j < files; ++j) current_.get()[j] = Position{};
    for (uint32_t j = 0; j < files; ++j) {
      if (skipped_.get()[j]) continue;
      const int32_t same = FindName(infos_[v], request_->files[j].name);
      const Position before = previous_.get()[j];
      if (!Receives(v)) {
        // The file of this version follows the new file's place in the version before.
        if (previousReceived && same >= 0 && before.index >= 0) {
          CutLinks(e, before);
          e.links[same] = {before.index, int32_t(before.inserted)};
        }
        continue;
      }
      if (same < 0) {
        Insert(v, j, &current_.get()[j]);
        continue;
      }
      const int answer = Decide(v, uint32_t(same), j);
      // The destructor frees whatever was built, and null reaches the caller.
      if (answer == kReplaceAnswerCancel) return nullptr;
      if (answer == kReplaceAnswerKeep) {
        // With Keep the existing file stays; it follows the new file's place in the version before
        // when that one received, and it becomes the place the next version chains to.
        if (previousReceived && before.index >= 0) e.links[same] = {before.index, int32_t(before.inserted)};
        current_.get()[j] = Position{same, 0};
        continue;
      }
      e.links[same] = {kRemixLinkDrop, 0};
      // The dropped file is absent from this version's output, so the next entry loses any link or
      // predecessor naming it.
      if (v + 1 < n_) CutLinks(plan_[v + 1], Position{same, 0});
      Insert(v, j, &current_.get()[j]);
    }
    // The old previous_ buffer is reused as current_ and cleared at the start of the next version.
    previous_.swap(current_);
  }
  InsertingPlan* plan = plan_;
  // Cleared so the destructor does not free the plan the caller now owns.
  plan_ = nullptr;
  return plan;
}

}  // namespace

}  // namespace ksw

InsertingPlan* CreateInsertingForReplaceCurrentZtk(uint32_t versionCount, DirectoryInfo* const* infos,
                                                   ReplaceRequest* request, uint32_t, uintptr_t,
                                                   ReplaceQueryCallback callback, void* user) {
  // The reserved arguments are not read; the planner's destructor releases everything unless Run
  // hands the plan over.
  ksw::ReplacePlanner planner(versionCount, infos, request, callback, user);
  return planner.Run();
}
