// Dragging files out of the window: which files of a version a drag takes, the paths they get inside the
// drag's own temporary folder, and which commands must wait while dragged data lives.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kesgui {

// The files a drag takes (indexes into the version's files, rising): the files selected in the file list,
// or every file of the version when none is selected or the version was picked in the version list.
// Selected indexes beyond the version are not taken.
std::vector<std::uint32_t> ChooseDraggedFiles(std::uint32_t fileCount, const std::vector<std::uint32_t>& selectedFiles,
                                              bool fromVersionList);

enum class DragNameProblem {
  None,
  Unsafe,     // a part of the stored name is empty, ".", ".." or holds ':'
  Duplicate,  // two files would get the same path (letter case aside)
  TooLong,    // the path with its terminator does not fit the limit
};

struct DragPaths {
  DragNameProblem problem = DragNameProblem::None;
  std::size_t file = 0;              // the first file with the problem
  std::vector<std::u16string> paths;  // one per stored name when there is no problem
};

// folder (ending in a separator) + the stored name with '\' between its folders, for each file; the files
// keep their stored folders, so equal base names in different folders stay apart. maxChars counts the
// terminating zero.
DragPaths BuildDragPaths(const std::u16string& folder, const std::vector<std::u16string>& storedNames,
                         std::size_t maxChars);

// Commands that open, close, rewrite or re-read the archive, or change what an extraction of it uses;
// they wait while the data of a drag lives.
bool CommandChangesArchive(unsigned id);

}  // namespace kesgui
