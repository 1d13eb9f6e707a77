// Type names of files: the text of an extension neither the registry nor the shell describes, and the
// view's per-extension cache of type names and icons.
#pragma once
#include <functional>
#include <map>
#include <string>

namespace kesgui {

// The extension (after the last '.', when that dot follows the last '/', '\' or ':') in capitals followed
// by " File", as the system names unregistered types; empty for a name without extension.
std::string FallbackTypeName(const char* name);

// The key of a file name in the type cache: the text after its last '.', '/', ':' or '\\' (the whole name
// when it has none); afterDot tells whether a '.' ended the search (the text is then the extension).
struct FileTypeKey {
  std::string text;
  bool afterDot = false;
};
FileTypeKey FileTypeKeyOf(const char* name);

// Type names and icons by extension, each looked up once per key (case ignored) until Clear.
class FileTypeCache {
 public:
  using TypeNameLookup = std::function<std::string(const FileTypeKey& key)>;
  using IconLookup = std::function<int(const FileTypeKey& key)>;
  const std::string& TypeName(const char* name, const TypeNameLookup& lookup);
  int Icon(const char* name, const IconLookup& lookup);
  void Clear() { entries_.clear(); }

 private:
  struct Entry {
    bool nameKnown = false, iconKnown = false;
    std::string typeName;
    int icon = 0;
  };
  struct Less {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  Entry& EntryOf(const FileTypeKey& key);
  std::map<std::string, Entry, Less> entries_;
};

}  // namespace kesgui
