/*
 * Maps a reference file whole and keeps its handle until Release, which Map calls first so that an
 * object can be mapped again.
 */
#include "core/version/mapped_reference.h"

#include <string>

namespace ksw {

int MappedReference::Map(const char16_t* path, ErrorInfoBlock** err, const char16_t* knownAs) {
  Release();
  view_ = FileFullContentView{};
  const char16_t* named = knownAs && *knownAs ? knownAs : path;
  // Any result other than 1 is a failure, and the handle is cleared so that Release does not close
  // it.
  if (!path || GetFileFullContentBuffer(path, 0, 0, &handle_, &view_, err) != 1) {
    handle_ = nullptr;
    return ReportError(err, kKswIoError, named, u"cannot open the reference file");
  }
  mapped_ = true;
  // A null view is a failure only for a non-empty file; mapped_ is already set, so Release still
  // closes the handle.
  if (!view_.data && view_.size != 0) {
    if (named == path) return ReportError(err, kKswNoMemory, path, u"the reference file cannot be mapped");
    const std::u16string message = u"the reference file cannot be mapped: " + std::u16string(path);
    return ReportError(err, kKswNoMemory, named, message.c_str());
  }
  return 0;
}

void MappedReference::Release() {
  if (handle_) CloseFileFullContentBuffer(handle_);
  handle_ = nullptr;
  view_ = FileFullContentView{};
  mapped_ = false;
}

}  // namespace ksw
