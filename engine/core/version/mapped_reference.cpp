#include "core/version/mapped_reference.h"

namespace ksw {

int MappedReference::Map(const char16_t* path, ErrorInfoBlock** err) {
  Release();
  view_ = FileFullContentView{};
  if (!path || GetFileFullContentBuffer(path, 0, 0, &handle_, &view_, err) != 1) {
    handle_ = nullptr;
    return ReportError(err, kKswIoError, path, u"cannot open the reference file");
  }
  mapped_ = true;
  if (!view_.data && view_.size != 0) return ReportError(err, kKswNoMemory, path, u"the reference file cannot be mapped");
  return 0;
}

void MappedReference::Release() {
  if (handle_) CloseFileFullContentBuffer(handle_);
  handle_ = nullptr;
  view_ = FileFullContentView{};
  mapped_ = false;
}

}  // namespace ksw
