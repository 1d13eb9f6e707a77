/*
 * Derives a type name from a file name's extension and caches type names and icons per key.
 * FileTypeKeyOf reduces a name to its extension or bare name, and EntryOf maps that key to one map
 * entry. TypeName and Icon call their lookup only the first time that entry is asked for.
 */
#include "type_names.h"

#include <algorithm>
#include <cstring>

namespace kesgui {

std::string FallbackTypeName(const char* name) {
  if (!name) return {};
  const char* extension = nullptr;
  for (const char* p = name; *p; ++p) {
    // A separator after a dot cancels the dot, so "dir.d\name" has no extension while "a.tar.gz"
    // gives "GZ File". A name ending in '.' yields the empty text.
    if (*p == '.') extension = p + 1;
    else if (*p == '/' || *p == '\\' || *p == ':') extension = nullptr;
  }
  if (!extension || !*extension) return {};
  std::string text;
  for (const char* p = extension; *p; ++p) text += (*p >= 'a' && *p <= 'z') ? char(*p - 'a' + 'A') : *p;
  return text + " File";
}

FileTypeKey FileTypeKeyOf(const char* name) {
  FileTypeKey key;
  if (!name) return key;
  const char* start = name;
  for (const char* p = name; *p; ++p) {
    if (*p == '.' || *p == '/' || *p == '\\' || *p == ':') {
      start = p + 1;
      // "C:\x\Read.TXT" gives text "TXT" with afterDot set; "C:\x\README" gives "README" without
      // it.
      key.afterDot = *p == '.';
    }
  }
  key.text = start;
  return key;
}

bool FileTypeCache::Less::operator()(const std::string& a, const std::string& b) const {
  // Only ASCII letters are folded, so "TXT" and "txt" share one entry.
  const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : int(c); };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return lower(x) < lower(y); });
}

FileTypeCache::Entry& FileTypeCache::EntryOf(const FileTypeKey& key) {
  // An extension and a whole name of the same text are different keys.
  return entries_[(key.afterDot ? "." : "/") + key.text];
}

const std::string& FileTypeCache::TypeName(const char* name, const TypeNameLookup& lookup) {
  const FileTypeKey key = FileTypeKeyOf(name);
  Entry& entry = EntryOf(key);
  // Name and icon have separate flags, so each lookup runs once per entry on its own. The returned
  // reference stays valid until Clear, because map nodes do not move.
  if (!entry.nameKnown) {
    entry.typeName = lookup(key);
    entry.nameKnown = true;
  }
  return entry.typeName;
}

int FileTypeCache::Icon(const char* name, const IconLookup& lookup) {
  const FileTypeKey key = FileTypeKeyOf(name);
  Entry& entry = EntryOf(key);
  if (!entry.iconKnown) {
    entry.icon = lookup(key);
    entry.iconKnown = true;
  }
  return entry.icon;
}

}  // namespace kesgui
