#include "core/io/staged_file.h"

#include "core/io/file_operations.h"
#include "core/io/virtual_files.h"
#include "core/platform/platform.h"

namespace ksw {

StagedFile::StagedFile(const char16_t* target) : target_(target) {
  if (!MakeTempNameBeside(target, temp_)) temp_[0] = 0;
}

StagedFile::~StagedFile() {
  if (ready()) MyDeleteFile(temp_, 0);
}

bool StagedFile::Commit(ErrorInfoBlock** error) {
  if (!ready()) return false;
  // The temporary file is private to the user; the target keeps the permissions it had (a new target gets
  // those of any new file).
  if (!IsVirtualFileName(temp_)) plat::FileTakePermissions(temp_, target_);
  if (!KswReplaceFileFlushed(temp_, target_, error)) return false;
  temp_[0] = 0;
  return true;
}

}  // namespace ksw
