// Win32 platform layer: full path names, the temporary folder and temporary names, attributes, folder
// search, copy, move, delete and folders, through GetFullPathName, GetTempPath, GetTempFileName,
// GetFileAttributes, FindFirstFile/FindNextFile, CopyFile, MoveFileEx, DeleteFile, CreateDirectory and
// RemoveDirectory: the wide functions, or the narrow ones with ANSI names on systems without them.
#include <windows.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/platform/platform.h"
#include "core/platform/win32/win32_text.h"

namespace ksw::plat {

using win32::AnsiName;
using win32::LastErrorKeeper;
using win32::UseNarrowApi;
using win32::Wide;

namespace {

bool Fail(DWORD code) {
  SetLastError(code);
  return false;
}

bool ValidName(const char16_t* name) {
  if (name && *name) return true;
  return Fail(ERROR_INVALID_NAME);
}

size_t Length(const WCHAR* s) { return std::char_traits<char16_t>::length(win32::U16(s)); }

}  // namespace

char16_t SystemSeparator() { return u'\\'; }

size_t FullPathName(const char16_t* name, char16_t* out, size_t outChars) {
  if (!ValidName(name)) return 0;
  const LastErrorKeeper keeper;
  if (!out) outChars = 0;
  if (!UseNarrowApi()) {
    const DWORD n = GetFullPathNameW(Wide(name), win32::ClampDword(outChars), Wide(out), nullptr);
    return keeper.Done(size_t(n), n != 0);
  }
  const AnsiName ansi(name);
  if (!ansi.ok()) return 0;
  const DWORD need = GetFullPathNameA(ansi.c_str(), 0, nullptr, nullptr);
  if (need == 0) return 0;
  std::vector<char> buf(need + 1);
  const DWORD n = GetFullPathNameA(ansi.c_str(), DWORD(buf.size()), buf.data(), nullptr);
  std::u16string full;
  if (n == 0 || n >= buf.size() || !win32::WideFromAnsi(buf.data(), &full)) return n == 0 ? 0 : Fail(ERROR_INVALID_NAME);
  return keeper.Done(win32::PutSizedResult(full, out, outChars), true);
}

size_t FileNameForm(const char16_t* name, char16_t* out, size_t outChars) {
  const size_t n = FullPathName(name, out, outChars);
  if (n == 0 || n >= outChars) return n;
  // Upper case as the file systems compare names: LCMapString's casing without
  // LCMAP_LINGUISTIC_CASING is the file systems' own, the same for every language.
  const LastErrorKeeper keeper;
  std::vector<WCHAR> upper(n);
  const int mapped = LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, Wide(out), int(n), upper.data(), int(n));
  if (mapped != int(n)) return keeper.Done(0, false);
  std::memcpy(out, upper.data(), n * sizeof(WCHAR));
  return keeper.Done(n, true);
}

size_t TempFolder(char16_t* out, size_t outChars) {
  const LastErrorKeeper keeper;
  if (!out) outChars = 0;
  if (!UseNarrowApi()) {
    const DWORD n = GetTempPathW(win32::ClampDword(outChars), Wide(out));
    return keeper.Done(size_t(n), n != 0);
  }
  char buf[288];
  const DWORD n = GetTempPathA(sizeof buf, buf);
  std::u16string folder;
  if (n == 0) return 0;
  if (n >= sizeof buf || !win32::WideFromAnsi(buf, &folder)) return Fail(ERROR_FILENAME_EXCED_RANGE);
  return keeper.Done(win32::PutSizedResult(folder, out, outChars), true);
}

uint32_t TempFileName(const char16_t* folder, const char16_t* prefix, uint32_t unique, char16_t* out,
                      size_t outChars) {
  if (!folder || !out) return Fail(ERROR_INVALID_PARAMETER);
  const LastErrorKeeper keeper;
  if (!prefix) prefix = u"";
  // GetTempFileName writes up to MAX_PATH characters and wants a folder that leaves room for the name
  // it makes; a longer folder is refused here (Wine's copy overruns the buffer).
  if (std::char_traits<char16_t>::length(folder) > MAX_PATH - 14) return Fail(ERROR_FILENAME_EXCED_RANGE);
  std::u16string name;
  UINT number = 0;
  if (!UseNarrowApi()) {
    WCHAR buf[MAX_PATH + 1] = {};
    number = GetTempFileNameW(Wide(folder), Wide(prefix), unique, buf);
    if (number == 0) return 0;
    name.assign(win32::U16(buf), Length(buf));
  } else {
    const AnsiName ansiFolder(folder);
    const AnsiName ansiPrefix(prefix);
    if (!ansiFolder.ok() || !ansiPrefix.ok()) return 0;
    char buf[MAX_PATH + 1] = {};
    number = GetTempFileNameA(ansiFolder.c_str(), ansiPrefix.c_str(), unique, buf);
    if (number == 0) return 0;
    if (!win32::WideFromAnsi(buf, &name)) {
      if (unique == 0) DeleteFileA(buf);
      return Fail(ERROR_INVALID_NAME);
    }
  }
  if (name.size() + 1 > outChars) {
    if (unique == 0) FileDelete(name.c_str());  // the file made for a name that cannot be handed out
    return Fail(ERROR_FILENAME_EXCED_RANGE);
  }
  std::memcpy(out, name.c_str(), (name.size() + 1) * sizeof(char16_t));
  return keeper.Done(uint32_t(number), true);
}

uint32_t FileAttributes(const char16_t* name) {
  if (!ValidName(name)) return kAttrInvalid;
  const LastErrorKeeper keeper;
  DWORD attributes;
  if (!UseNarrowApi()) {
    attributes = GetFileAttributesW(Wide(name));
  } else {
    const AnsiName ansi(name);
    attributes = ansi.ok() ? GetFileAttributesA(ansi.c_str()) : INVALID_FILE_ATTRIBUTES;
  }
  return keeper.Done(uint32_t(attributes), attributes != INVALID_FILE_ATTRIBUTES);
}

// ---- folder search ------------------------------------------------------------------------------

struct Search {
  HANDLE find;
  bool narrow;
};

namespace {

uint64_t Ticks(const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

template <class Data>
void FillCommon(const Data& d, FindData* data) {
  data->attributes = d.dwFileAttributes;
  data->size = (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : (uint64_t(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
  data->creationTime = Ticks(d.ftCreationTime);
  data->lastAccessTime = Ticks(d.ftLastAccessTime);
  data->lastWriteTime = Ticks(d.ftLastWriteTime);
}

bool Fill(const WIN32_FIND_DATAW& d, FindData* data) {
  const size_t len = Length(d.cFileName);
  if (len >= std::size(data->name)) return false;
  std::memset(data, 0, sizeof *data);
  FillCommon(d, data);
  std::memcpy(data->name, d.cFileName, (len + 1) * sizeof(char16_t));
  return true;
}

bool Fill(const WIN32_FIND_DATAA& d, FindData* data) {
  std::u16string name;
  if (!win32::WideFromAnsi(d.cFileName, &name) || name.size() >= std::size(data->name)) return false;
  std::memset(data, 0, sizeof *data);
  FillCommon(d, data);
  std::memcpy(data->name, name.c_str(), (name.size() + 1) * sizeof(char16_t));
  return true;
}

// The next entry that can be handed out (entries whose names do not fit are skipped).
template <class Data, class NextFn>
bool NextFilled(HANDLE find, Data* d, FindData* data, NextFn next) {
  for (;;) {
    if (!next(find, d)) return false;
    if (Fill(*d, data)) return true;
  }
}

}  // namespace

Search* SearchFirst(const char16_t* pattern, FindData* data) {
  if (!pattern || !data) {
    Fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const LastErrorKeeper keeper;
  const bool narrow = UseNarrowApi();
  HANDLE find = INVALID_HANDLE_VALUE;
  bool filled = false;
  if (!narrow) {
    WIN32_FIND_DATAW d;
    find = FindFirstFileW(Wide(pattern), &d);
    if (find != INVALID_HANDLE_VALUE) filled = Fill(d, data) || NextFilled(find, &d, data, FindNextFileW);
  } else {
    const AnsiName ansi(pattern);
    if (!ansi.ok()) return nullptr;
    WIN32_FIND_DATAA d;
    find = FindFirstFileA(ansi.c_str(), &d);
    if (find != INVALID_HANDLE_VALUE) filled = Fill(d, data) || NextFilled(find, &d, data, FindNextFileA);
  }
  if (find == INVALID_HANDLE_VALUE) return nullptr;
  if (!filled) {
    FindClose(find);
    Fail(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  Search* s = new (std::nothrow) Search{find, narrow};
  if (!s) {
    FindClose(find);
    Fail(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return keeper.Done(s, true);
}

bool SearchNext(Search* search, FindData* data) {
  if (!search || !data) return Fail(ERROR_INVALID_PARAMETER);
  const LastErrorKeeper keeper;
  if (!search->narrow) {
    WIN32_FIND_DATAW d;
    return keeper.Done(NextFilled(search->find, &d, data, FindNextFileW));
  }
  WIN32_FIND_DATAA d;
  return keeper.Done(NextFilled(search->find, &d, data, FindNextFileA));
}

void SearchClose(Search* search) {
  if (!search) return;
  const LastErrorKeeper keeper;
  FindClose(search->find);
  delete search;
  keeper.Done(true);
}

namespace {

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9, with or without an extension, in any case.
bool IsDeviceName(const char16_t* name) {
  std::u16string base;
  for (const char16_t* p = name; *p && *p != u'.'; ++p) base.push_back(*p >= u'a' && *p <= u'z' ? char16_t(*p - 32) : *p);
  while (!base.empty() && base.back() == u' ') base.pop_back();
  if (base == u"CON" || base == u"PRN" || base == u"AUX" || base == u"NUL") return true;
  return base.size() == 4 && (base.compare(0, 3, u"COM") == 0 || base.compare(0, 3, u"LPT") == 0) && base[3] >= u'1' &&
         base[3] <= u'9';
}

}  // namespace

EntryNameFault CheckEntryName(const char16_t* name, char16_t* character) {
  if (!name || !*name) return kNameUsable;
  for (const char16_t* p = name; *p; ++p) {
    if (*p >= 0x20 && !std::char_traits<char16_t>::find(u"<>:\"/\\|?*", 9, *p)) continue;
    if (character) *character = *p;
    return kNameCharacter;
  }
  if (IsDeviceName(name)) return kNameDevice;
  const size_t n = std::char_traits<char16_t>::length(name);
  const bool dots = name[0] == u'.' && (n == 1 || (n == 2 && name[1] == u'.'));  // "." and ".." name folders
  if (!dots && (name[n - 1] == u'.' || name[n - 1] == u' ')) return kNameTrailing;
  return kNameUsable;
}

// ---- copy, move, delete, folders ------------------------------------------------------------------

namespace {

// Calls the wide function, or the narrow one with the ANSI forms of the names.
template <class WideFn, class NarrowFn>
bool OnNames(const char16_t* a, const char16_t* b, WideFn wide, NarrowFn narrow) {
  if (!UseNarrowApi()) return wide(Wide(a), b ? Wide(b) : nullptr) != FALSE;
  const AnsiName ansiA(a);
  if (!ansiA.ok()) return false;
  if (!b) return narrow(ansiA.c_str(), nullptr) != FALSE;
  const AnsiName ansiB(b);
  return ansiB.ok() && narrow(ansiA.c_str(), ansiB.c_str()) != FALSE;
}

}  // namespace

bool FileCopy(const char16_t* source, const char16_t* target, bool failIfExists) {
  if (!ValidName(source) || !ValidName(target)) return false;
  const LastErrorKeeper keeper;
  // A copy onto itself (under any spelling of the name) would truncate the source before reading it
  // where the system does not refuse it on its own; it is refused as Windows does, by the sharing rules.
  if (SameFile(source, target)) return Fail(ERROR_SHARING_VIOLATION);
  const BOOL fail = failIfExists ? TRUE : FALSE;
  return keeper.Done(OnNames(
      source, target, [fail](LPCWSTR s, LPCWSTR t) { return CopyFileW(s, t, fail); },
      [fail](LPCSTR s, LPCSTR t) { return CopyFileA(s, t, fail); }));
}

bool FileMove(const char16_t* source, const char16_t* target) {
  if (!ValidName(source) || !ValidName(target)) return false;
  const LastErrorKeeper keeper;
  const DWORD how = MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING;
  return keeper.Done(OnNames(
      source, target, [how](LPCWSTR s, LPCWSTR t) { return MoveFileExW(s, t, how); },
      [how](LPCSTR s, LPCSTR t) { return MoveFileExA(s, t, how); }));
}

bool FileReplace(const char16_t* source, const char16_t* target) {
  if (!ValidName(source) || !ValidName(target)) return false;
  const LastErrorKeeper keeper;
  const uint32_t attributes = FileAttributes(source);
  if (attributes == kAttrInvalid) return false;
  if (attributes & kAttrDirectory) return Fail(ERROR_ACCESS_DENIED);
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails (ERROR_NOT_SAME_DEVICE) instead of
  // copying; with MOVEFILE_WRITE_THROUGH it returns only once the rename is on the device.
  const DWORD how = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  return keeper.Done(OnNames(
      source, target, [how](LPCWSTR s, LPCWSTR t) { return MoveFileExW(s, t, how); },
      [how](LPCSTR s, LPCSTR t) { return MoveFileExA(s, t, how); }));
}

bool FileDelete(const char16_t* name) {
  if (!ValidName(name)) return false;
  const LastErrorKeeper keeper;
  return keeper.Done(OnNames(
      name, nullptr, [](LPCWSTR n, LPCWSTR) { return DeleteFileW(n); }, [](LPCSTR n, LPCSTR) { return DeleteFileA(n); }));
}

bool DirectoryCreate(const char16_t* name) {
  if (!ValidName(name)) return false;
  const LastErrorKeeper keeper;
  return keeper.Done(OnNames(
      name, nullptr, [](LPCWSTR n, LPCWSTR) { return CreateDirectoryW(n, nullptr); },
      [](LPCSTR n, LPCSTR) { return CreateDirectoryA(n, nullptr); }));
}

bool DirectoryRemove(const char16_t* name) {
  if (!ValidName(name)) return false;
  const LastErrorKeeper keeper;
  return keeper.Done(OnNames(
      name, nullptr, [](LPCWSTR n, LPCWSTR) { return RemoveDirectoryW(n); },
      [](LPCSTR n, LPCSTR) { return RemoveDirectoryA(n); }));
}

bool IsLinkEntry(const char16_t* name) {
  if (!name || !*name) return false;
  const uint32_t attributes = FileAttributes(name);
  return attributes != kAttrInvalid && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool LinkRemove(const char16_t* name) {
  if (!IsLinkEntry(name)) return Fail(ERROR_ACCESS_DENIED);
  // A link to a folder and a junction are folder entries: removing the entry leaves its target alone.
  if (FileAttributes(name) & FILE_ATTRIBUTE_DIRECTORY) return DirectoryRemove(name);
  return FileDelete(name);
}

bool FileTakePermissions(const char16_t* target, const char16_t*) {
  // A file takes its access rights from its folder: the rebuilt file beside the archive has them.
  return ValidName(target);
}

}  // namespace ksw::plat
