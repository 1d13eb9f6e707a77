// A file written under a temporary name beside its final name, which it takes only once it is complete:
// until then an earlier file of the final name stays as it was, and a failure leaves no temporary file.
#pragma once

#include "core/base/error_info.h"
#include "core/io/temp_files.h"

namespace ksw {

class StagedFile {
 public:
  // Makes the temporary file beside `target` (MakeTempNameBeside); ready() tells whether it could.
  explicit StagedFile(const char16_t* target);
  // Deletes the temporary file unless it took the final name.
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  bool ready() const { return temp_[0] != 0; }
  // The name to write the file under.
  const char16_t* name() const { return temp_; }
  // The finished (closed) file replaces the target in one step, flushed (KswReplaceFileFlushed), with the
  // permissions an earlier target had. On failure the target is as it was and the temporary file goes.
  bool Commit(ErrorInfoBlock** error);

 private:
  const char16_t* target_;
  char16_t temp_[kTempBesideChars] = {};
};

}  // namespace ksw
