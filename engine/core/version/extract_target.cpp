#include "core/version/extract_target.h"

#include <string>

#include "core/base/wide_string.h"
#include "core/io/file_dates.h"
#include "core/io/file_names.h"
#include "core/io/file_operations.h"
#include "core/io/virtual_files.h"

namespace ksw {

int ExtractTarget::Create(const char16_t* path, bool temporary, uint64_t expectedSize, ErrorInfoBlock** err) {
  Discard();
  if (!path || !*path) return ReportError(err, kKswIoError, nullptr, u"no target file name");
  // The first failure is not reported: the folders may just be missing.
  handle_ = OpenLowLevel(path, kLowLevelCreate, temporary ? 1 : 0, 0, expectedSize, nullptr);
  if (!handle_) {
    CreateParentFolders(path);
    handle_ = OpenLowLevel(path, kLowLevelCreate, temporary ? 1 : 0, 0, expectedSize, err);
  }
  if (!handle_) return ReportError(err, kKswIoError, path, u"cannot create the file");
  path_ = path;
  created_ = true;
  return 0;
}

int ExtractTarget::Write(const uint8_t* data, uint32_t n, ErrorInfoBlock** err) {
  if (!handle_) return ReportError(err, kKswIoError, path_, u"the file is not open");
  if (n && LowLevelWrite(handle_, data, n, err) != n) return ReportError(err, kKswIoError, path_, u"cannot write the file");
  return 0;
}

int ExtractTarget::Close(bool flush, const ZtkTm* date, ErrorInfoBlock** err) {
  if (!handle_) return 0;
  uint32_t dateSet = 0;
  const int closed = LowLevelCloseSetDate(handle_, flush ? 1 : 0, date, &dateSet, err);
  handle_ = nullptr;
  if (!closed) return ReportError(err, kKswIoError, path_, u"cannot close the file");
  if (date && !dateSet) SetDateByName(path_, *date);
  return 0;
}

void ExtractTarget::Discard() {
  if (handle_) LowLevelClose(handle_, nullptr);
  handle_ = nullptr;
  if (created_ && path_) MyDeleteFile(path_, 0);
  created_ = false;
  path_ = nullptr;
}

bool SetDateByName(const char16_t* path, const ZtkTm& date) {
  if (IsVirtualFileName(path)) return SetVirtualFileDate(path, &date) != 0;
  return SetFileDate(path, &date) != 0;
}

void CreateParentFolders(const char16_t* path) {
  if (!path || IsVirtualFileName(path)) return;
  const std::u16string p(path);
  const size_t cut = p.find_last_of(u"/\\");
  if (cut == std::u16string::npos || cut == 0) return;
  CreateDirectoryTree(p.substr(0, cut).c_str());
}

}  // namespace ksw
