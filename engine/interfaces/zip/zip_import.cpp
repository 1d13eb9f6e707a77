#include "interfaces/zip/zip_import.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/base/memory.h"
#include "core/base/wide_string.h"
#include "core/container/file_records.h"
#include "core/io/file_operations.h"
#include "core/io/low_level_file.h"
#include "core/io/temp_files.h"
#include "core/patch/file_set_release.h"
#include "core/platform/platform.h"
#include "core/platform/utf.h"
#include "core/platform/windows_1252.h"
#include "core/version/stored_names.h"
#include "interfaces/zip/zip_file_func.h"
#include "interfaces/zip/zip_reader.h"

namespace ksw::zip {

bool IsAcceptableEntryName(const char16_t* name) {
  uint32_t length = name ? zkUnicodeStrlen(name) : 0;
  // A folder entry ends with '/': its name is the part before it.
  if (length > 1 && name[length - 1] == u'/') --length;
  return IsSafeStoredName(name, length);
}

namespace {

// An entry name is read into this many bytes; a name that does not fit with its terminator is refused.
constexpr uint32_t kNameCapacity = 512;
// Entry bytes are copied in pieces of this size.
constexpr uint32_t kCopyPiece = 32 * 1024;

struct ReaderCloser {
  void operator()(ZipReaderHandle* h) const { unzClose(h); }
};
using ReaderPtr = std::unique_ptr<ZipReaderHandle, ReaderCloser>;

ZtkInfoDate EntryDate(const ZipDate& d) {
  ZtkTm tm{0, d.seconds, d.minutes, d.hours, d.day, d.month + 1, d.year, 0};
  ZtkInfoDate date{};
  ConvertZtkTmToZtkInfoDate(&tm, &date);
  return date;
}

// Copies the open current entry into the temporary file `path`; true when every byte the ZIP
// declares arrived, no more, and the entry's CRC-32 matched.
bool CopyEntry(ZipReaderHandle* zip, const char16_t* path, uint64_t declaredSize, uint8_t* buffer) {
  LowLevelHandle* out = OpenLowLevel(path, kLowLevelCreate, 1, 0, declaredSize, nullptr);
  if (!out) return false;
  bool ok = true;
  uint64_t total = 0;
  for (;;) {
    const int n = unzReadCurrentFile(zip, buffer, kCopyPiece);
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    total += uint32_t(n);
    if (total > declaredSize || LowLevelWrite(out, buffer, uint32_t(n), nullptr) != uint32_t(n)) {
      ok = false;
      break;
    }
  }
  if (!LowLevelClose(out, nullptr)) ok = false;
  // The reader checks the CRC-32 only when the whole entry was delivered.
  if (unzCloseCurrentFile(zip) != kZipOk) ok = false;
  return ok && total == declaredSize;
}

// An entry's name (terminated) in UTF-16: UTF-8 under the UTF-8 flag, where an ill-formed sequence
// makes the name unusable (it would stand for no name or share one with another entry); else the
// ANSI code page. Where that code page is UTF-8, a name without the flag that is no UTF-8 comes from
// an earlier export of the Win32 build, which wrote names in Windows-1252 without the flag. false
// when the name cannot be converted.
bool DecodeEntryName(const char* raw, uint32_t flags, char16_t (&name)[kNameCapacity + 1]) {
  const std::string bytes(raw);
  std::u16string wide;
  if (flags & kUtf8NameFlag) {
    if (!IsWellFormedUtf8(bytes)) return false;
    wide = Utf8ToUtf16(bytes);
  } else if (!plat::AnsiCodePageIsUtf8()) {
    return ConvertAnsiToUnicode(raw, name, kNameCapacity + 1) != 0;
  } else if (IsWellFormedUtf8(bytes)) {
    wide = Utf8ToUtf16(bytes);
  } else if (!Windows1252ToUtf16(bytes, &wide)) {
    return false;
  }
  if (wide.size() > kNameCapacity) return false;
  std::copy(wide.begin(), wide.end(), name);
  name[wide.size()] = u'\0';
  return true;
}

// Imports the current entry and appends it to the array. Once appended, the entry's temporary copy is
// deleted with the array on failure; before that this function deletes it itself.
bool ImportCurrentEntry(ZipReaderHandle* zip, FileToAddArray* array, uint8_t* buffer) {
  ZipEntryInfo64 info;
  char rawName[kNameCapacity];
  if (unzGetCurrentFileInfo64(zip, &info, rawName, kNameCapacity, nullptr, 0, nullptr, 0) != kZipOk) return false;
  if (info.nameLength >= kNameCapacity) return false;  // the name would not be terminated
  char16_t name[kNameCapacity + 1];
  if (!DecodeEntryName(rawName, info.flags, name)) return false;
  for (char16_t* p = name; *p; ++p)
    if (*p == u'\\') *p = u'/';
  if (!IsAcceptableEntryName(name)) return false;

  if (unzOpenCurrentFile(zip) != kZipOk) return false;
  char16_t temp[kTempNameCapacity];
  if (!MakeTempFileName(GetUnicodeKSWPrefix(), temp, 1, info.uncompressedSize)) {
    unzCloseCurrentFile(zip);
    return false;
  }
  FileToAdd entry{};
  entry.name = zkUnicodeCopyAlloc(name);
  entry.sourcePath = zkUnicodeCopyAlloc(temp);
  entry.isFolder = name[zkUnicodeStrlen(name) - 1] == u'/' ? 1 : 0;
  entry.dateGiven = 1;
  entry.date = EntryDate(info.date);
  entry.size = info.uncompressedSize;
  entry.crc = info.crc;
  if (!entry.name || !entry.sourcePath || !AddFileToAddFromZip(array, &entry)) {
    ZtkFree(const_cast<char16_t*>(entry.name));
    ZtkFree(const_cast<char16_t*>(entry.sourcePath));
    MyDeleteFile(temp, 0);
    unzCloseCurrentFile(zip);
    return false;
  }
  return CopyEntry(zip, temp, info.uncompressedSize, buffer);
}

}  // namespace
}  // namespace ksw::zip

int AddFileToAddFromZip(FileToAddArray* array, const FileToAdd* entry) {
  if (!array || !entry) return 0;
  void* grown = AddArrayElem(array->entries, &array->count, &array->capacity, array->growStep ? array->growStep : 16,
                             sizeof(FileToAdd), entry, 1);
  if (!grown) return 0;
  array->entries = static_cast<FileToAdd*>(grown);
  return 1;
}

int ClearFileToAddArrayWithDelete(FileToAddArray* array, uint32_t freeEntries, uint32_t deleteTemporaries) {
  if (!array) return 0;
  if (freeEntries && array->entries) {
    for (uint32_t i = 0; i < array->count; ++i) {
      FileToAdd& e = array->entries[i];
      if (deleteTemporaries && e.sourcePath) MyDeleteFile(e.sourcePath, 0);
      ZtkFree(const_cast<char16_t*>(e.name));
      ZtkFree(const_cast<char16_t*>(e.sourcePath));
      ZtkFree(const_cast<char16_t*>(e.referencePath));
    }
    ZtkFree(array->entries);
  }
  array->entries = nullptr;
  array->count = 0;
  array->capacity = 0;
  array->growStep = 16;
  return 1;
}

namespace ksw::zip {
namespace {

// The first two files of the array whose names are equal without regard to case (compared as the
// names of files gathered from disk are); false when there are none. Folder entries are not stored.
bool FindNameClash(const FileToAddArray& array, NameClash* clash) {
  std::vector<const FileToAdd*> files;
  for (uint32_t i = 0; i < array.count; ++i) {
    if (!array.entries[i].isFolder) files.push_back(&array.entries[i]);
  }
  std::stable_sort(files.begin(), files.end(),
                   [](const FileToAdd* a, const FileToAdd* b) { return zkUnicodeStrcmpi(a->name, b->name) < 0; });
  for (size_t k = 1; k < files.size(); ++k) {
    if (zkUnicodeStrcmpi(files[k - 1]->name, files[k]->name) != 0) continue;
    if (clash) *clash = {files[k - 1]->name, files[k]->name};
    return true;
  }
  return false;
}

// The import of BuildFtaArrayFromZipfile from the ZIP file that `table` opens under `zipPath`.
int ImportZip(FileToAddArray* array, const void* zipPath, const ZipFileFuncTable64& table, NameClash* clash) {
  if (!array) return 0;
  ClearFileToAddArrayWithDelete(array, 0, 0);
  if (!zipPath) return 0;
  ZipFileFuncTable64 callbacks = table;
  ReaderPtr zip(unzOpen2_64(zipPath, &callbacks));
  if (!zip) return 0;
  HeapPtr<uint8_t> buffer(static_cast<uint8_t*>(ZtkMalloc(kCopyPiece)));
  bool ok = buffer != nullptr;
  ZipGlobalInfo64 global;
  if (ok) ok = unzGetGlobalInfo64(zip.get(), &global) == kZipOk;
  if (ok && global.entries > 0) {
    // The walk, not the count, decides where the entries end (an old writer caps it at 0xFFFF).
    int walk = kZipOk;
    while (ok && walk == kZipOk) {
      ok = ImportCurrentEntry(zip.get(), array, buffer.get());
      if (ok) walk = unzGoToNextFile(zip.get());
    }
    if (ok && walk != kZipEndOfList) ok = false;
  }
  zip.reset();
  // Two files a version cannot hold both: one would be lost.
  if (ok && FindNameClash(*array, clash)) ok = false;
  if (!ok) {
    ClearFileToAddArrayWithDelete(array, 1, 1);
    return 0;
  }
  return 1;
}

// BuildFileSetFromZipFile over an import that fills the array it is given.
template <typename Import>
int ImportIntoFileSet(FileSet* fileSet, uint32_t temporary, Import import) {
  if (!fileSet) return 0;
  FreeFileSet(fileSet, 0);
  InitFileSet(fileSet);
  FileToAddArray array{};
  if (!import(&array)) return 0;
  uint32_t moved = 0;
  for (; moved < array.count; ++moved) {
    FileToAdd& e = array.entries[moved];
    FileItem item{};
    item.path = const_cast<char16_t*>(e.sourcePath);
    item.name = const_cast<char16_t*>(e.name);
    item.temporary = temporary;
    item.previousIndex = -1;
    item.mode = kFileItemAsFile;
    item.date = e.date;
    if (!AppendFileItem(fileSet, item)) break;
    e.sourcePath = nullptr;  // the set owns the strings now
    e.name = nullptr;
  }
  if (moved < array.count) {
    // Out of memory: nothing of the import survives, the copies already in the set included.
    for (uint32_t i = 0; i < fileSet->count; ++i) fileSet->items[i].temporary = 1;
    FreeFileSet(fileSet, 1);
    InitFileSet(fileSet);
    ClearFileToAddArrayWithDelete(&array, 1, 1);
    return 0;
  }
  ClearFileToAddArrayWithDelete(&array, 1, 0);
  return 1;
}

ZipFileFuncTable64 AnsiNameCallbacks() {
  // 64-bit positions: a ZIP of more than 4 GiB imports as well.
  ZipFileFuncTable64 table;
  fill_win32_filefunc64A(&table);
  return table;
}

ZipFileFuncTable64 WideNameCallbacks() {
  ZipFileFuncTable64 table;
  fill_win32_filefunc64W(&table);
  return table;
}

}  // namespace

int BuildFtaArrayFromZipfileWide(FileToAddArray* array, const char16_t* zipPath, NameClash* clash) {
  if (clash) *clash = {};
  return ImportZip(array, zipPath, WideNameCallbacks(), clash);
}

int BuildFileSetFromZipFileWide(const char16_t* zipPath, FileSet* fileSet, uint32_t temporary) {
  return ImportIntoFileSet(fileSet, temporary,
                           [&](FileToAddArray* array) { return BuildFtaArrayFromZipfileWide(array, zipPath); });
}

}  // namespace ksw::zip

int BuildFtaArrayFromZipfile(FileToAddArray* array, const char* zipPath) {
  return ksw::zip::ImportZip(array, zipPath, ksw::zip::AnsiNameCallbacks(), nullptr);
}

int BuildFileSetFromZipFile(const char* zipPath, FileSet* fileSet, uint32_t temporary) {
  return ksw::zip::ImportIntoFileSet(fileSet, temporary,
                                     [&](FileToAddArray* array) { return BuildFtaArrayFromZipfile(array, zipPath); });
}
