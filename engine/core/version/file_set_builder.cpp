#include "core/version/file_set_builder.h"

#include <cstring>
#include <string>

#include "core/base/bytes.h"
#include "core/base/memory.h"
#include "core/base/wide_string.h"
#include "core/container/tag_list.h"
#include "core/io/file_dates.h"
#include "core/io/virtual_files.h"
#include "core/patch/file_set_release.h"
#include "core/platform/platform.h"
#include "core/version/stored_names.h"

namespace {

constexpr uint64_t kNoSize = UINT64_MAX;
// No version holds this many files: a larger predecessor index is damaged data.
constexpr uint32_t kMaxPredecessorIndex = 0x7FFFFFFEu;

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

void ToSeparator(std::u16string& path, char16_t separator) {
  for (char16_t& c : path) {
    if (IsSeparator(c)) c = separator;
  }
}

// The file's stored name as recorded (tag 2, terminator dropped), NULs included.
std::u16string RawName(const TagList* tags) {
  const void* data = nullptr;
  uint32_t length = 0;
  if (!GetTag(tags, kTagFileName, &data, &length) || !data) return {};
  std::u16string name(length / 2, u'\0');
  if (!name.empty()) std::memcpy(name.data(), data, name.size() * 2);
  if (!name.empty() && name.back() == 0) name.pop_back();
  return name;
}

// Size of a file on disk or in memory; kNoSize when a disk file cannot be opened. A virtual file that
// does not exist has size 0.
uint64_t SizeOnDisk(const char16_t* path) {
  if (IsVirtualFileName(path)) {
    const VirtualFile* f = ksw::LookupVirtualFile(path);
    return f ? f->size : 0;
  }
  return GetFileSizeAndDate(path, nullptr, nullptr);
}

void Print(const char16_t* a, const char16_t* b, const char16_t* c) {
  DispOutUnicodeString(a);
  DispOutUnicodeString(b);
  DispOutUnicodeString(c);
}

class Builder {
 public:
  Builder(const char16_t* folder, const FileSet* known, uint32_t* allFound, bool verbose, int explicitDate,
          bool flatten, ErrorInfoBlock** err)
      : known_(known), allFound_(allFound), verbose_(verbose), explicitDate_(explicitDate), flatten_(flatten),
        err_(err) {
    const uint32_t n = zkUnicodeStrlen(folder);
    if (n) {
      prefix_.assign(folder, n);
      const char16_t last = prefix_.back();
      // On disk the system's own separator throughout, so that a path reads as one (the folder as given,
      // a separator, the stored name with its '/'); in-memory names are matched as written, with '\\'.
      diskSeparator_ = IsVirtualFileName(folder) ? 0 : ksw::plat::SystemSeparator();
      if (diskSeparator_) ToSeparator(prefix_, diskSeparator_);
      if (!IsSeparator(last) && last != u':') prefix_.push_back(diskSeparator_ ? diskSeparator_ : u'\\');
    }
  }

  // Builds the item of file i into the set. Returns 0 or the file's error (the item is added anyway
  // unless memory ran out).
  int AddFile(const DirectoryInfo& info, uint32_t i, bool paths, bool check, FileSet* set);

 private:
  int Fail(int result, int number, const char16_t* file, const char16_t* message) {
    if (allFound_) *allFound_ = 0;
    ksw::ReportError(err_, number, file, message);
    return result;
  }
  const char16_t* KnownPath(const char16_t* name) const;

  const FileSet* known_;
  uint32_t* allFound_;
  bool verbose_;
  int explicitDate_;
  bool flatten_;
  ErrorInfoBlock** err_;
  std::u16string prefix_;
  // Set when a folder on disk was given: its paths take the system's separator throughout. (Without a
  // folder a path is the stored name, with its '/'; a virtual folder's names are matched as written.)
  char16_t diskSeparator_ = 0;
};

const char16_t* Builder::KnownPath(const char16_t* name) const {
  const char16_t* path = nullptr;
  if (!known_ || !known_->items) return nullptr;
  for (uint32_t k = 0; k < known_->count; ++k) {
    const FileItem& it = known_->items[k];
    if (it.path && zkUnicodeStrcmpi(it.name, name) == 0) path = it.path;
  }
  return path;
}

int Builder::AddFile(const DirectoryInfo& info, uint32_t i, bool paths, bool check, FileSet* set) {
  const DirectoryInfoFile& f = info.files[i];
  const TagList* tags = info.fileTagLists ? info.fileTagLists[i] : nullptr;
  int result = 0;

  FileItem item{};
  item.previousIndex = -1;
  item.mode = kFileItemAsFile;
  const void* data = nullptr;
  uint32_t length = 0;
  // A predecessor link is {1, index}; a link of any other form is damage, not the absence of a link.
  if (GetTag(tags, kTagPreviousIndex, &data, &length)) {
    const uint32_t index = data && length >= 8 ? ksw::LoadU32(static_cast<const uint8_t*>(data) + 4) : 0;
    if (!data || length < 8 || ksw::LoadU32(data) != 1 || index > kMaxPredecessorIndex) {
      result = Fail(kKswIoError, kKswIoError, f.name, u"damaged archive: the file's predecessor link is not {1, index}");
    } else {
      item.previousIndex = static_cast<int32_t>(index);
    }
  }
  uint32_t kind = 0;
  item.identical = ksw::GetTagU32(tags, kTagStorageKind, &kind) && kind == kStorageIdentical ? 1 : 0;
  if (GetTag(tags, kTagFileDate, &data, &length) && length == sizeof item.date.bytes) {
    item.explicitDate = static_cast<uint32_t>(explicitDate_);
    std::memcpy(item.date.bytes, data, sizeof item.date.bytes);
  }

  bool fromFolder = false;
  if (paths || check) {
    const char16_t* path = KnownPath(f.name);
    if (path) {
      item.path = zkUnicodeCopyAlloc(path);
      if (!item.path) return ksw::ReportError(err_, kKswNoMemory);
    } else {
      fromFolder = true;
      const std::u16string raw = RawName(tags);
      std::u16string joined = raw;
      if (flatten_) {
        const size_t cut = raw.find_last_of(u"/\\");
        if (cut != std::u16string::npos) joined = raw.substr(cut + 1);
      }
      const bool nulFree = raw.find(u'\0') == std::u16string::npos;
      if (!nulFree || !ksw::IsSafeStoredName(joined.c_str(), static_cast<uint32_t>(joined.size()))) {
        if (result == 0) result = kKswIoError;
        Fail(kKswIoError, kKswIoError, f.name ? f.name : u"",
             u"the stored name would place the file outside the extraction folder");
      } else {
        std::u16string full = prefix_ + joined;
        if (diskSeparator_) ToSeparator(full, diskSeparator_);
        item.path = zkUnicodeCopyAlloc(full.c_str());
        if (!item.path) return ksw::ReportError(err_, kKswNoMemory);
      }
    }
    if (check && item.path) {
      const uint64_t size = SizeOnDisk(item.path);
      if (size == kNoSize) {
        if (verbose_) Print(u"file ", item.path, u" not found\n");
        if (result == 0) result = kKswIoError;
        Fail(kKswIoError, kKswFileNotFound, item.path, nullptr);
        ZtkFree(item.path);
        item.path = nullptr;
      } else if (size != f.size) {
        if (verbose_) Print(u"file ", item.path, u" has bad size\n");
        if (result == 0) result = kKswIoError;
        Fail(kKswIoError, kKswChecksumMismatch, item.path, nullptr);
        ZtkFree(item.path);
        item.path = nullptr;
      }
    }
  }

  item.name = zkUnicodeCopyAlloc(f.name);
  if (!item.name) {
    ZtkFree(item.path);
    return ksw::ReportError(err_, kKswNoMemory);
  }
  // Names inside a version use '/' between folders.
  if (fromFolder) {
    for (char16_t* p = item.name; *p; ++p) {
      if (*p == u'\\') *p = u'/';
    }
  }
  if (!ksw::AppendFileItem(set, item)) {
    ZtkFree(item.path);
    ZtkFree(item.name);
    return ksw::ReportError(err_, kKswNoMemory);
  }
  return result;
}

struct InfoHolder {
  DirectoryInfo* info = nullptr;
  bool owned = false;
  ~InfoHolder() {
    if (owned) FreeDirectoryInfo(&info, nullptr);
  }
};

}  // namespace

int CreateFileSetForVersionInDirectory(ZtkFile* archive, FileSet* set, uint32_t version, const char16_t* folder,
                                       const FileSet* known, DirectoryInfo* info, uint32_t* allFound, int verbose,
                                       int buildPaths, int checkReferenceTypes, int checkDataTypes,
                                       uint32_t* directoryType, int explicitDate, int flatten, ErrorInfoBlock** err) {
  if (!set) return ksw::ReportError(err, kKswBadParameter);
  FreeFileSet(set, 0);
  InitFileSet(set);
  if (allFound) *allFound = 1;
  InfoHolder holder;
  holder.info = info;
  if (!holder.info) {
    if (!archive) return ksw::ReportError(err, kKswBadParameter);
    const int r = ReadDirectoryInfo(archive, version, &holder.info, nullptr, 0, err);
    if (r != 0) return r;
    holder.owned = true;
  }
  const DirectoryInfo& d = *holder.info;
  if (directoryType) *directoryType = d.directoryType;
  if (d.fileCount && !d.files) return ksw::ReportError(err, kKswIoError, nullptr, u"damaged version information");
  const bool dataType =
      d.directoryType == TYPEDIR_FILEINSERTING_STORE || d.directoryType == TYPEDIR_FILEINSERTING_DEFLATE;
  const bool check = (dataType ? checkDataTypes : checkReferenceTypes) != 0;
  Builder builder(folder, known, allFound, verbose != 0, explicitDate, flatten != 0, err);
  int result = 0;
  for (uint32_t i = 0; i < d.fileCount; ++i) {
    const int r = builder.AddFile(d, i, buildPaths != 0, check, set);
    if (r == kKswNoMemory) return r;
    if (r != 0 && result == 0) result = r;
  }
  return result;
}
