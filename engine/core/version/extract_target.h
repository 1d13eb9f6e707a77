// The file an extracted file is written to: created with its folders when they are missing, closed
// with the file's date, and deleted again when the extraction of that file fails.
#pragma once

#include <cstdint>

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

  // Creates (or empties) the file, disk or virtual; when that fails, the folders of the path are
  // created and it is tried once more. 0, or -2 naming the path.
  int Create(const char16_t* path, bool temporary, uint64_t expectedSize, ErrorInfoBlock** err);
  // 0, or -2 on a short write.
  int Write(const uint8_t* data, uint32_t n, ErrorInfoBlock** err);
  // Closes the file (flushed when asked) and gives it the date (null: none); a date the handle could
  // not set is set by name. 0, or -2 when the close failed.
  int Close(bool flush, const ZtkTm* date, ErrorInfoBlock** err);
  // The file passed its checks: it stays when the target goes.
  void Keep() { created_ = false; }
  // Closes what is open and deletes the file when this target created it and it was not kept.
  void Discard();
  bool open() const { return handle_ != nullptr; }

 private:
  LowLevelHandle* handle_ = nullptr;
  const char16_t* path_ = nullptr;
  bool created_ = false;
};

// Gives a file its date by name: a disk file through the file layer, a virtual file in the name space.
bool SetDateByName(const char16_t* path, const ZtkTm& date);
// Creates the folders that hold `path` (everything before its last '/' or '\'); virtual names and
// names without a folder need none.
void CreateParentFolders(const char16_t* path);

}  // namespace ksw
