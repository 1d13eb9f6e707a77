// The file an extracted file is written to: created with its folders when they are missing, closed
// with the file's date, and deleted again when the extraction of that file fails.
//
// A file of the user (not temporary, not in memory) is written under a new temporary name beside its
// target and takes the target's name only once it is complete and checked: a failure or a stop never
// leaves a half-written file in place of one the user had, and a link found at the target's name is
// replaced by the file, never written through.
#pragma once

#include <cstdint>
#include <string>

#include "core/base/dates.h"
#include "core/base/error_info.h"
#include "core/io/low_level_file.h"

namespace ksw {

class ExtractTarget {
 public:
  ExtractTarget() = default;
  ~ExtractTarget() { Discard(); }
  ExtractTarget(const ExtractTarget&) = delete;
  ExtractTarget& operator=(const ExtractTarget&) = delete;

  // Creates (or empties) the file, disk or virtual (a file of the user: its temporary file beside
  // it); when that fails, the folders of the path are created and it is tried once more. 0, or -2
  // naming the path.
  int Create(const char16_t* path, bool temporary, uint64_t expectedSize, ErrorInfoBlock** err);
  // 0, or -2 on a short write.
  int Write(const uint8_t* data, uint32_t n, ErrorInfoBlock** err);
  // Closes the file (flushed when asked), gives it the date (null: none; a date the handle could not
  // set is set by name) and puts it under the target's name. 0, or -2 when the close or the renaming
  // failed.
  int Close(bool flush, const ZtkTm* date, ErrorInfoBlock** err);
  // The file passed its checks: it stays when the target goes.
  void Keep() { created_ = false; }
  // Closes what is open and deletes the file when this target created it and it was not kept.
  void Discard();
  bool open() const { return handle_ != nullptr; }

 private:
  LowLevelHandle* handle_ = nullptr;
  const char16_t* path_ = nullptr;
  std::u16string staging_;  // the temporary name beside the target; empty when written in place
  bool created_ = false;
};

// Gives a file its date by name: a disk file through the file layer, a virtual file in the name space.
bool SetDateByName(const char16_t* path, const ZtkTm& date);
// Creates the folders that hold `path` (everything before its last '/' or '\'); virtual names and
// names without a folder need none.
void CreateParentFolders(const char16_t* path);

}  // namespace ksw
