// Version information built in memory for planner tests: DirectoryInfo records whose files carry the
// tags the planners read (storage kind 8, predecessor 7), without any archive behind them.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/base/bytes.h"
#include "core/container/container_format.h"
#include "core/container/directory_info.h"
#include "core/container/tag_list.h"

namespace ksw::test {

// Builds DirectoryInfo records in memory, one per Add call, numbered in the order they are added.
// Each file gets a tag list with its storage kind, and a predecessor tag when previous is zero or
// more. Both the file array and the tag array end in one extra entry, a default file and a null
// list. Deques keep every Version and name at a fixed address, so pointers stored by earlier
// records stay valid as more versions are added. The destructor closes every tag list, so copying
// is deleted.
struct SyntheticFile {
  std::string name;
  uint32_t storage;      // tag 8
  int32_t previous = -1;  // tag 7 when >= 0
  uint64_t size = 100;
};

class SyntheticVersions {
 public:
  SyntheticVersions() = default;
  SyntheticVersions(const SyntheticVersions&) = delete;
  ~SyntheticVersions() {
    for (auto& v : versions_)
      for (TagList* t : v.tags)
        if (t) CloseTagList(t);
  }

  void Add(uint32_t type, const std::vector<SyntheticFile>& files) {
    versions_.emplace_back();
    Version& v = versions_.back();
    v.info = DirectoryInfo{};
    v.info.number = uint32_t(versions_.size() - 1);
    v.info.directoryType = type;
    v.info.fileCount = uint32_t(files.size());
    v.files.resize(files.size() + 1);
    for (size_t i = 0; i < files.size(); ++i) {
      names_.push_back(std::u16string(files[i].name.begin(), files[i].name.end()));
      DirectoryInfoFile& f = v.files[i];
      f = DirectoryInfoFile{};
      f.name = names_.back().data();
      f.size = files[i].size;
      // A CRC made from the size and the index, e.g. size 100 at index 2 gives 100*7919+2 =
      // 791902.
      f.crc = uint32_t(files[i].size * 7919u + i);
      f.hasCRC = 1;
      // Files with the identical storage kind have no encoded bytes.
      f.encodedSize = files[i].storage == kStorageIdentical ? 0 : files[i].size;
      TagList* t = CreateTagList();
      SetTag(t, kTagStorageKind, &files[i].storage, 4);
      if (files[i].previous >= 0) {
        // The tag's value is 8 bytes: the constant 1 and then the predecessor index.
        uint8_t seven[8];
        StoreU32(seven, 1);
        StoreU32(seven + 4, uint32_t(files[i].previous));
        SetTag(t, kTagPreviousIndex, seven, 8);
      }
      v.tags.push_back(t);
    }
    v.tags.push_back(nullptr);
    v.info.files = v.files.data();
    v.info.fileTagLists = v.tags.data();
  }

  // Rebuilt on every call and ended by a null pointer. An array returned before a later Add does
  // not list the new version.
  DirectoryInfo* const* infos() {
    pointers_.clear();
    for (auto& v : versions_) pointers_.push_back(&v.info);
    pointers_.push_back(nullptr);
    return pointers_.data();
  }
  uint32_t count() const { return uint32_t(versions_.size()); }
  DirectoryInfo& info(uint32_t v) { return versions_[v].info; }

 private:
  struct Version {
    DirectoryInfo info;
    std::vector<DirectoryInfoFile> files;
    std::vector<TagList*> tags;
  };
  std::deque<Version> versions_;
  std::deque<std::u16string> names_;
  std::vector<DirectoryInfo*> pointers_;
};

}  // namespace ksw::test
