#include "interfaces/cmdline/name_list.h"

#include <string>
#include <vector>

#include "core/base/memory.h"
#include "core/base/wide_string.h"
#include "core/container/directory_info.h"
#include "core/io/file_names.h"
#include "core/io/file_operations.h"
#include "core/io/file_search.h"
#include "core/platform/platform.h"
#include "core/platform/stop_request.h"
#include "interfaces/cmdline/console_text.h"

int fncCompareFileItem(const void* a, const void* b) {
  return zkUnicodeStrcmpi(static_cast<const CommandFileEntry*>(a)->name,
                          static_cast<const CommandFileEntry*>(b)->name);
}

int fncDestructorFileItem(void* element) {
  auto* e = static_cast<CommandFileEntry*>(element);
  ZtkFree(e->name);
  ZtkFree(e->diskPath);
  e->name = nullptr;
  e->diskPath = nullptr;
  return 1;
}

int CompareNamePointersSA(const void* a, const void* b) {
  return zkUnicodeStrcmpi(*static_cast<char16_t* const*>(a), *static_cast<char16_t* const*>(b));
}

StaticArray* CreateCommandNameList(void) {
  StaticArray* list = InitStaticArray_C(sizeof(CommandFileEntry), 128);
  if (!list) return nullptr;
  SetFuncCompareDataSA(list, fncCompareFileItem);
  SetFuncDestructorSA(list, fncDestructorFileItem);
  return list;
}

int KeepOnlyFilesOfVersion(const DirectoryInfo* info, StaticArray* list) {
  if (!info || !list) return 0;
  StaticArray* names = InitStaticArray_C(sizeof(char16_t*), 128);
  if (!names) return 0;
  SetFuncCompareDataSA(names, CompareNamePointersSA);
  bool complete = true;
  for (uint32_t i = 0; i < info->fileCount; ++i) {
    if (info->files[i].name && !InsertSortedSA(names, &info->files[i].name)) complete = false;
  }
  // Without every name of the version the list would lose files it should keep.
  if (complete) {
    for (uint32_t i = 0; i < GetNbElemSA(list);) {
      const char16_t* key = ksw::cli::EntryAt(list, i)->name;
      if (FindSameElemPosSA(names, &key, nullptr)) {
        ++i;
      } else {
        DeleteElemSA(list, i, 1);
      }
    }
  }
  DeleteStaticArray_C(names);
  return complete ? 1 : 0;
}

int EnsureWideBufferCapacity(WideBuffer* buffer, uint32_t n) {
  if (!buffer) return 0;
  const uint64_t wanted = 2 * uint64_t(n) + 4;
  if (buffer->text && buffer->capacity >= wanted) return 1;
  if (wanted > UINT32_MAX) return 0;
  // The recorded capacity stays below what is allocated: 4n + 32 bytes hold 2n + 16 characters.
  auto* text = static_cast<char16_t*>(ZtkRealloc(buffer->text, 4 * uint64_t(n) + 32));
  if (!text) return 0;
  buffer->text = text;
  buffer->capacity = uint32_t(wanted);
  return 1;
}

void FreeWideBuffer(WideBuffer* buffer) {
  if (!buffer) return;
  ZtkFree(buffer->text);
  buffer->text = nullptr;
  buffer->capacity = 0;
}

int GetCanonicalNameInBuffer(const char16_t* name, WideBuffer* buffer) {
  if (!name || !EnsureWideBufferCapacity(buffer, 292)) return 0;
  uint32_t needed = 290;
  if (GetCanonicalFileName(name, buffer->text, buffer->capacity, &needed)) return 1;
  if (needed == 0 || needed > (UINT32_MAX - 32) / 4) return 0;
  if (!EnsureWideBufferCapacity(buffer, needed * 4 + 32)) return 0;
  return GetCanonicalFileName(name, buffer->text, buffer->capacity, &needed);
}

namespace ksw::cli {

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

std::u16string FullPath(const char16_t* name) {
  std::u16string out(1024, u'\0');
  uint32_t r = KswGetFullPathName(name, uint32_t(out.size()), out.data(), nullptr);
  if (r >= out.size()) {  // too small: r is the size needed
    out.assign(r + 1, u'\0');
    r = KswGetFullPathName(name, uint32_t(out.size()), out.data(), nullptr);
  }
  if (r == 0 || r >= out.size()) return {};
  out.resize(r);
  return out;
}

// The name up to and including its last separator ("" when it has none).
std::u16string FolderPart(const std::u16string& path) {
  size_t cut = path.size();
  while (cut > 0 && !IsSeparator(path[cut - 1])) --cut;
  return path.substr(0, cut);
}

bool IsArchive(const std::u16string& diskPath, const char16_t* archivePath) {
  if (!archivePath) return false;
  WideBuffer canonical{};
  const bool same = GetCanonicalNameInBuffer(diskPath.c_str(), &canonical) &&
                    zkUnicodeStrcmpi(canonical.text, archivePath) == 0;
  FreeWideBuffer(&canonical);
  return same;
}

struct Expansion {
  StaticArray* list;
  bool recursion;
  const char16_t* archivePath;
  std::u16string shownFolder;  // folder of the top pattern as typed, for messages
  NameReport* report;
  bool namedExactly = false;  // the top pattern's last part has no wildcard: the user named that entry
  // Identities of the folders the walk is inside, outermost first: a folder met again among them is a
  // loop (a link or junction back to a folder that holds it) and is not entered.
  std::vector<plat::FileId> inside;
};

// Names an entry the walk does not take and counts it: "<lead><folder as typed><relative><reason>".
void PassOver(Expansion& x, const std::u16string& relative, const char* lead, const std::u16string& reason,
              uint32_t NameReport::*counter) {
  EndOpenLine();
  Print(lead);
  PrintWide(x.shownFolder + relative + reason + u"\n");
  if (x.report) ++(x.report->*counter);
}

// An entry whose name cannot be stored or given back to the system to read it: refused by name.
bool RefusedName(Expansion& x, const std::u16string& entry, const std::u16string& relative) {
  char16_t character = 0;
  std::u16string reason;
  switch (plat::CheckEntryName(entry.c_str(), &character)) {
    case plat::kNameUsable: return false;
    case plat::kNameCharacter:
      // A backslash separates folders in stored names and disk paths.
      reason = character == u'\\' ? u": its name holds a backslash"
                                  : u": its name holds the character " + std::u16string(1, character) +
                                        u", which file names here cannot hold";
      break;
    case plat::kNameDevice: reason = u": its name is that of a device here"; break;
    case plat::kNameTrailing: reason = u": its name ends with a dot or a blank, which file names here drop"; break;
  }
  PassOver(x, relative, "cannot add ", reason, &NameReport::refused);
  return true;
}

// The identity of a folder, given with its separator or without.
bool FolderIdentity(const std::u16string& folder, plat::FileId* id) {
  std::u16string name = folder.empty() ? u"." : folder;
  if (IsSeparator(name.back())) name += u'.';
  return plat::NameIdentity(name.c_str(), id);
}

bool Inside(const Expansion& x, const plat::FileId& id) {
  for (const plat::FileId& f : x.inside) {
    if (f.volume == id.volume && f.index == id.index) return true;
  }
  return false;
}

// The files of one folder level. prefix: the relative folder, "/"-separated ("" at the top).
AddOutcome ExpandLevel(Expansion& x, const std::u16string& pattern, const std::u16string& prefix) {
  FileSearching* search = InitFileSearching(pattern.c_str());
  if (!search) return AddOutcome::kNoMatch;
  std::u16string folder = FolderPart(FullPath(pattern.c_str()));
  if (folder.empty()) folder = FolderPart(pattern);
  AddOutcome outcome = AddOutcome::kDuplicate;
  // A walk through a large tree is a long step: it ends at a stop request as the others do.
  while (const ItemContent* item = !plat::StopRequested() ? GetNextItemContent(search) : nullptr) {
    const std::u16string entry = item->name;
    const std::u16string relative = prefix.empty() ? entry : prefix + u"/" + entry;
    const bool dots = entry == u"." || entry == u"..";
    if (item->isFolder && !x.recursion) {
      // A folder named without -r would silently lose its files; one a wildcard met is left out as ever.
      if (prefix.empty() && x.namedExactly)
        PassOver(x, relative, "cannot add ", u": it is a folder, and -r was not given", &NameReport::refused);
      continue;
    }
    if (item->isFolder && dots) continue;
    if (RefusedName(x, entry, relative)) continue;
    if (!item->isFolder && plat::EntryIsDevice((folder + entry).c_str(), search->data.attributes)) {
      // Reading a pipe or a device gives no file's contents, and may wait for ever.
      PassOver(x, relative, "cannot add ", u": it is not a regular file", &NameReport::refused);
      continue;
    }
    if (!item->isFolder) {
      std::u16string name = relative;
      for (char16_t& c : name) {
        if (c == u'\\') c = u'/';
      }
      const std::u16string diskPath = folder + entry;
      if (IsArchive(diskPath, x.archivePath)) continue;
      uint32_t position = 0;
      const AddOutcome added = InsertEntry(x.list, diskPath.c_str(), name.c_str(), 0, &position);
      if (added == AddOutcome::kAdded) outcome = AddOutcome::kAdded;
      if (added == AddOutcome::kDuplicate && x.report) {
        // The same file named twice is fine; two different files under one name would lose one.
        const CommandFileEntry* other = EntryAt(x.list, position);
        if (other && other->diskPath && zkUnicodeStrcmp(other->diskPath, diskPath.c_str()) != 0 &&
            !IsSameFile(other->diskPath, diskPath.c_str())) {
          PrintWide(other->diskPath);
          Print(" and ");
          PrintWide(diskPath);
          Print(" would both be stored as ");
          PrintWide(other->name);
          Print("\n");
          ++x.report->clashes;
        }
      }
      continue;
    }
    std::u16string subFolder = folder;
    if (!subFolder.empty() && !IsSeparator(subFolder.back())) subFolder += u'\\';
    subFolder += entry;
    plat::FileId id{};
    const bool known = FolderIdentity(subFolder, &id);
    if (known && Inside(x, id)) {
      // Entering it would walk the same folders again and again, without end.
      PassOver(x, relative, "passed over ", u": it leads back into a folder that holds it", &NameReport::loops);
      continue;
    }
    if (known) x.inside.push_back(id);
    const AddOutcome sub = ExpandLevel(x, subFolder + u"\\*", relative);
    if (known) x.inside.pop_back();
    if (sub == AddOutcome::kAdded) outcome = AddOutcome::kAdded;
    if (sub == AddOutcome::kNoMatch) {
      // A folder whose content cannot be listed would silently lose its files.
      PassOver(x, relative, "cannot read folder ", u"", &NameReport::unreadableFolders);
    }
  }
  CloseFileSearching(search);
  return outcome;
}

// Expands a pattern from its own folder, the first folder the walk is inside.
AddOutcome ExpandTop(Expansion& x, const std::u16string& pattern, const std::u16string& prefix) {
  plat::FileId id{};
  if (x.recursion && FolderIdentity(FolderPart(FullPath(pattern.c_str())), &id)) x.inside.push_back(id);
  size_t last = pattern.size();
  while (last > 0 && !IsSeparator(pattern[last - 1])) --last;
  x.namedExactly = pattern.find_first_of(u"*?", last) == std::u16string::npos;
  return ExpandLevel(x, pattern, prefix);
}

}  // namespace

AddOutcome InsertEntry(StaticArray* list, const char16_t* diskPath, const char16_t* name, uint32_t index,
                       uint32_t* position) {
  CommandFileEntry key{nullptr, const_cast<char16_t*>(name), 0};
  uint32_t found = 0;
  if (FindSameElemPosSA(list, &key, &found)) {
    if (position) *position = found;
    return AddOutcome::kDuplicate;
  }
  CommandFileEntry entry{diskPath ? zkUnicodeCopyAlloc(diskPath) : nullptr, zkUnicodeCopyAlloc(name), index};
  if (!entry.name || (diskPath && !entry.diskPath) || !InsertSortedSA(list, &entry)) {
    fncDestructorFileItem(&entry);  // out of memory: the entry is left out
    return AddOutcome::kDuplicate;
  }
  return AddOutcome::kAdded;
}

AddOutcome AddName(const char16_t* token, StaticArray* list, bool expand, bool recursion, const char16_t* archivePath,
                   NameReport* report) {
  if (!token || !list) return AddOutcome::kNoMatch;
  if (!expand) return InsertEntry(list, nullptr, token, 0);
  Expansion x{list, recursion, archivePath, FolderPart(token), report};
  return ExpandTop(x, token, u"");
}

void AddNamesFromText(const char16_t* text, StaticArray* list, bool expand, bool recursion,
                      const char16_t* archivePath, NameReport* report) {
  if (!text) return;
  const char16_t* p = text;
  for (;;) {
    while (*p == u'\r' || *p == u'\n' || *p == u' ' || *p == u'\t') ++p;
    if (!*p || plat::StopRequested()) return;
    const char16_t* end = p;
    while (*end && *end != u'\r' && *end != u'\n') ++end;
    const char16_t* last = end;
    while (last > p && (last[-1] == u' ' || last[-1] == u'\t')) --last;
    const std::u16string line(p, last);
    p = end;
    // A line repeated is skipped; one that matches nothing is reported, and the list goes on.
    if (AddName(line.c_str(), list, expand, recursion, archivePath, report) == AddOutcome::kNoMatch) {
      Print("no file matches ");
      PrintWide(line);
      Print("\n");
      if (report) ++report->unmatchedLines;
    }
  }
}

}  // namespace ksw::cli

int AddCommandLineFileName(const char16_t* token, StaticArray* list, uint32_t expand, uint32_t recursion,
                           const char16_t* archivePath) {
  const auto outcome = ksw::cli::AddName(token, list, expand != 0, recursion != 0, archivePath, nullptr);
  // A pattern counts when its search started, even when every file it found was listed already.
  if (expand) return outcome == ksw::cli::AddOutcome::kNoMatch ? 0 : 1;
  return outcome == ksw::cli::AddOutcome::kAdded ? 1 : 0;
}

int AddFileNamesFromText(const char16_t* text, StaticArray* list, uint32_t expand, uint32_t recursion,
                         const char16_t* archivePath) {
  ksw::cli::NameReport report;
  ksw::cli::AddNamesFromText(text, list, expand != 0, recursion != 0, archivePath, &report);
  return report.unmatchedLines == 0 && report.unreadableFolders == 0 ? 1 : 0;
}

int ExpandFileNamePattern(const char16_t* pattern, StaticArray* list, uint32_t recursion, const char16_t* prefix,
                          const char16_t* archivePath) {
  if (!pattern || !list) return 0;
  std::u16string relative = prefix ? prefix : u"";
  for (char16_t& c : relative) {
    if (c == u'\\') c = u'/';
  }
  ksw::cli::Expansion x{list, recursion != 0, archivePath, ksw::cli::FolderPart(pattern), nullptr};
  return ksw::cli::ExpandTop(x, pattern, relative) == ksw::cli::AddOutcome::kNoMatch ? 0 : 1;
}
