#include "core/version/extract_target.h"

#include <string>

#include "core/base/wide_string.h"
#include "core/io/file_dates.h"
#include "core/io/file_names.h"
#include "core/io/file_operations.h"
#include "core/io/temp_files.h"
#include "core/io/virtual_files.h"
#include "core/platform/platform.h"

namespace ksw {

namespace {

// A new, empty file of a unique name in the folder of `path` (the current folder when it names
// none), with the permissions of any new file: "" when it cannot be made.
std::u16string NewFileBeside(const char16_t* path) {
  const std::u16string p(path);
  const size_t cut = p.find_last_of(u"/\\");
  const std::u16string folder = cut == std::u16string::npos ? u"." : cut == 0 ? p.substr(0, 1) : p.substr(0, cut);
  char16_t name[kTempNameCapacity];
  if (KswGetTempFileName(folder.c_str(), u"KSW", 0, name) == 0) return {};
  plat::FileTakePermissions(name, nullptr);
  return name;
}

}  // namespace

int ExtractTarget::Create(const char16_t* path, bool temporary, uint64_t expectedSize, ErrorInfoBlock** err) {
  Discard();
  if (!path || !*path) return ReportError(err, kKswIoError, nullptr, u"no target file name");
  path_ = path;
  if (!temporary && !IsVirtualFileName(path)) {
    staging_ = NewFileBeside(path);
    if (staging_.empty()) {
      CreateParentFolders(path);
      staging_ = NewFileBeside(path);
    }
    if (!staging_.empty()) {
      created_ = true;  // the temporary file exists from here on
      handle_ = OpenLowLevel(staging_.c_str(), kLowLevelCreate, 0, 0, expectedSize, err);
      if (!handle_) {
        Discard();
        return ReportError(err, kKswIoError, path, u"cannot create the file");
      }
      return 0;
    }
    // No name beside it (a folder path too long for a temporary name): the file is written in place,
    // still never through a link at its name.
    if (plat::IsLinkEntry(path) && !plat::LinkRemove(path))
      return ReportError(err, kKswIoError, path, u"cannot replace the link at the file's name");
  }
  // The first failure is not reported: the folders may just be missing.
  handle_ = OpenLowLevel(path, kLowLevelCreate, temporary ? 1 : 0, 0, expectedSize, nullptr);
  if (!handle_) {
    CreateParentFolders(path);
    handle_ = OpenLowLevel(path, kLowLevelCreate, temporary ? 1 : 0, 0, expectedSize, err);
  }
  if (!handle_) {
    path_ = nullptr;
    return ReportError(err, kKswIoError, path, u"cannot create the file");
  }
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
  if (!staging_.empty()) {
    // A link at the target's name is replaced, never followed: the link itself goes (a link to a
    // folder or a junction would refuse the renaming), then the file takes the name.
    const bool link = plat::IsLinkEntry(path_);
    // A file written over one the user had keeps that file's permission bits.
    if (!link) plat::FileTakePermissions(staging_.c_str(), path_);
    if (link && !plat::LinkRemove(path_))
      return ReportError(err, kKswIoError, path_, u"cannot replace the link at the file's name");
    if (!KswMoveFile(staging_.c_str(), path_))
      return ReportError(err, kKswIoError, path_, u"cannot put the file under its name");
    staging_.clear();
  }
  if (date && !dateSet) SetDateByName(path_, *date);
  return 0;
}

void ExtractTarget::Discard() {
  if (handle_) LowLevelClose(handle_, nullptr);
  handle_ = nullptr;
  if (created_) {
    if (!staging_.empty()) {
      MyDeleteFile(staging_.c_str(), 0);
    } else if (path_) {
      MyDeleteFile(path_, 0);
    }
  }
  staging_.clear();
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
