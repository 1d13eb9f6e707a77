// Remix plans built in tests: one entry per listed source version with every link -2 (keep), links
// and inserted files changed by the test.
#pragma once

#include <cstdint>
#include <vector>

#include "core/container/directory_info.h"
#include "core/version/remix_plan.h"

namespace ksw::test {

// Collects, for each listed source version, a link array and a list of inserted files, and turns
// them into the RemixVersionEntry records the planner takes. The constructor fills every link with
// keep. Tests then edit the links through link() and add files with Insert(). entries() points
// each record at its vectors again, so call it after the last edit, because an Insert can move a
// vector's storage.
struct PlanBuilder {
  PlanBuilder(DirectoryInfo* const* infos, std::vector<uint32_t> versions) {
    for (uint32_t v : versions) {
      // One link more than the version's file count. infos[v] must exist for every listed v.
      links_.emplace_back(infos[v]->fileCount + 1, RemixFileLink{kRemixLinkKeep, 0});
      inserted_.emplace_back();
      entries_.push_back(RemixVersionEntry{v, infos[v]->fileCount, nullptr, 0, nullptr});
    }
  }
  RemixFileLink& link(size_t k, size_t i) { return links_[k][i]; }
  void Insert(size_t k, const char16_t* name, const char16_t* path, uint32_t predecessor = kRemixNoPredecessor,
              uint32_t isInserted = 0) {
    inserted_[k].push_back(RemixInsertedFile{name, path, predecessor, isInserted, {}});
  }
  RemixVersionEntry* entries() {
    for (size_t k = 0; k < entries_.size(); ++k) {
      entries_[k].links = links_[k].data();
      entries_[k].insertedCount = uint32_t(inserted_[k].size());
      entries_[k].inserted = inserted_[k].empty() ? nullptr : inserted_[k].data();
    }
    return entries_.data();
  }
  uint32_t count() const { return uint32_t(entries_.size()); }
  // Public so tests can damage the finished records after entries() and then pass entries_.data()
  // without refreshing.
  std::vector<RemixVersionEntry> entries_;

 private:
  std::vector<std::vector<RemixFileLink>> links_;
  std::vector<std::vector<RemixInsertedFile>> inserted_;
};

}  // namespace ksw::test
