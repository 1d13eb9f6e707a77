// A file mapped whole for reading: the reference a patch is applied to or a version in memory is
// expanded against. An empty file is a valid empty reference.
#pragma once

#include "core/base/error_info.h"
#include "core/io/full_content_buffer.h"
#include "core/patch/patch_stream.h"

namespace ksw {

class MappedReference {
 public:
  MappedReference() = default;
  ~MappedReference() { Release(); }
  MappedReference(const MappedReference&) = delete;
  MappedReference& operator=(const MappedReference&) = delete;

  // 0; -2 when the file cannot be opened or mapped; -3 when a non-empty file gets no view (it does not
  // fit the address space). The error names `knownAs` when given (the file the user works on, of which
  // the reference is often only a temporary rebuild; its message then names the reference), else the
  // reference itself.
  int Map(const char16_t* path, ErrorInfoBlock** err, const char16_t* knownAs = nullptr);
  DifReference reference() const { return DifReference{static_cast<const uint8_t*>(view_.data), view_.size}; }
  bool mapped() const { return mapped_; }
  void Release();

 private:
  FileFullContentBuffer* handle_ = nullptr;
  FileFullContentView view_{};
  bool mapped_ = false;
};

}  // namespace ksw
