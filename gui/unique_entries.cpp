/*
 * Keeps one entry per file name as Windows matches names. FileNameKey upper-cases a name with the
 * invariant locale, and OneEntryPerName hands the file names to LastOfEachName with that key.
 * Folder entries always stay, and kept entries stay in their original order.
 */
#include "unique_entries.h"

#include <windows.h>

#include "logic/file_order.h"
#include "logic/unique_names.h"

namespace kesgui {

std::u16string FileNameKey(const std::u16string& name) {
  if (name.empty()) return name;
  std::u16string upper(name.size(), u'\0');
  const int n = LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, reinterpret_cast<const wchar_t*>(name.data()),
                             int(name.size()), reinterpret_cast<wchar_t*>(upper.data()), int(upper.size()));
  // A result of any other length, including 0 when the call fails, falls back to FoldCase, so the
  // upper-cased buffer is used only when the system filled it in full.
  return n == int(name.size()) ? upper : FoldCase(name);
}

std::vector<AddEntry> OneEntryPerName(const std::vector<AddEntry>& entries) {
  std::vector<std::u16string> names;
  std::vector<std::size_t> fileEntry;  // the entry of each name
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].isFolder) continue;
    names.push_back(entries[i].name);
    fileEntry.push_back(i);
  }
  std::vector<bool> keep(entries.size(), false);
  for (std::size_t i = 0; i < entries.size(); ++i) keep[i] = entries[i].isFolder;
  // k is a position in names, which skips folders; fileEntry turns it back into an entry index.
  for (std::size_t k : LastOfEachName(names, FileNameKey)) keep[fileEntry[k]] = true;
  std::vector<AddEntry> kept;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (keep[i]) kept.push_back(entries[i]);
  return kept;
}

}  // namespace kesgui
