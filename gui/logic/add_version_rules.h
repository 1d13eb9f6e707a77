// The plain rules of adding a version and creating an archive: names given to gathered and dropped files,
// the list of gathered files with its sort, linking renamed files by name and by hand, and which entries a
// new version keeps or leaves out.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "file_order.h"

namespace kesgui {

// Folder walks go no deeper than this many levels below the folder given (a deeper tree is cut there, so
// that a loop the walk cannot see still ends).
constexpr unsigned kMaxGatherDepth = 64;

// The name a file gets in the archive when it is added on its own: the text after its path's last '/', ':'
// or '\'.
std::u16string GatheredNameOf(const std::u16string& path);

// The name of an entry found in a folder walk: the prefix, a '/' unless the prefix is empty or ends with '/'
// or '\', and the entry's name; every '\' then becomes '/'.
std::u16string JoinGatherName(const std::u16string& prefix, const std::u16string& name);

// The folder of a chosen file as the next file dialog's start: the path up to its last '\' or '/', without
// that separator unless the character before it is ':', '/' or '\' (a root keeps it). Empty without one.
std::string FolderOfPath(const std::string& path);

// The folder a set of files was gathered from: the part of each source path before its name in the archive
// ('/' matching '\\', case ignored in ASCII), without the separator between them unless it follows ':' (a
// root keeps it). Empty when the sources disagree, a source does not end with its name, or there are none.
struct SourceAndName {
  const std::u16string* source;
  const std::u16string* name;
};
std::u16string SourceFolderOf(const std::vector<SourceAndName>& files);

// One gathered file: where it lies, its name in the archive, size and date for the list.
struct GatheredFile {
  std::u16string path;
  std::u16string name;
  std::uint64_t size = 0;
  FileDate date{};
};

// The files gathered in an add dialog, in insertion order, each name once (case ignored), and the rows of
// the list sorted by a column (ascending; ties by the other texts, then by insertion order).
class GatherList {
 public:
  enum Column : unsigned { kName, kType, kSize, kModified, kLocation, kColumnCount };

  // Appends a file; an entry of the same name (case ignored) is removed first, so the new one replaces it.
  void Add(GatheredFile file);
  void Remove(std::size_t index);
  void Clear();
  // Removes the files the given rows show (rows as the list shows them now).
  void RemoveRows(std::vector<std::size_t> rows);
  void SortBy(unsigned column);

  const std::vector<GatheredFile>& Files() const { return files_; }
  std::size_t RowCount() const { return rows_.size(); }
  // The file a row shows (rows follow the sort column).
  const GatheredFile& FileOfRow(std::size_t row) const { return files_[rows_[row]]; }
  unsigned SortColumn() const { return column_; }
  // The type name of a name's extension (folded) for the Type column; unset: every type is empty.
  void SetTypeNamer(std::u16string (*namer)(const std::u16string& name)) { typeNamer_ = namer; }

 private:
  bool Before(std::size_t a, std::size_t b) const;
  void Resort();
  std::vector<GatheredFile> files_;
  std::vector<std::size_t> rows_;
  unsigned column_ = kName;
  std::u16string (*typeNamer_)(const std::u16string&) = nullptr;
};

// Links new files to old ones of the same name (case ignored): for each new file the index of the first old
// file of that name, or -1. *matches (may be null) receives how many new files were linked.
std::vector<std::int32_t> LinkFilesByName(const std::vector<std::u16string>& oldNames,
                                          const std::vector<std::u16string>& newNames, std::uint32_t* matches);

// The link dialog is needed when files stay unmatched on both sides.
bool NeedsLinkDialog(std::uint32_t matches, std::size_t oldCount, std::size_t newCount);

// The state of the link dialog: files linked by name (automatic, fixed) and by the user.
class RenameLinks {
 public:
  RenameLinks(const std::vector<std::u16string>& oldNames, const std::vector<std::u16string>& newNames);
  // Links two free files; false (nothing changed) when either is already linked or out of range.
  bool Link(std::size_t oldIndex, std::size_t newIndex);
  // Removes a link the user made from an old file; false for a free or automatic one.
  bool Unlink(std::size_t oldIndex);
  std::int32_t PartnerOfOld(std::size_t oldIndex) const { return old_[oldIndex].partner; }
  std::int32_t PartnerOfNew(std::size_t newIndex) const { return new_[newIndex].partner; }
  bool IsAutomaticOld(std::size_t oldIndex) const { return old_[oldIndex].automatic; }
  // For each new file, its old file or -1 (what OK hands back).
  std::vector<std::int32_t> Result() const;
  std::size_t OldCount() const { return old_.size(); }
  std::size_t NewCount() const { return new_.size(); }

 private:
  struct Side {
    std::int32_t partner = -1;
    bool automatic = false;
  };
  std::vector<Side> old_, new_;
};

// The row text of a user link in the dialog: old name, two blanks, "-->", two blanks, new name, one blank.
std::u16string LinkRowText(const std::u16string& oldName, const std::u16string& newName);

// The old files a new version keeps when "keep previous files" is set: those whose name (case ignored) is
// not among the new files' names, in their order.
std::vector<std::size_t> KeptPreviousFiles(const std::vector<std::u16string>& oldNames,
                                           const std::vector<std::u16string>& newNames);

}  // namespace kesgui
