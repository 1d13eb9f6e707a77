/*
 * Prepares a drag of files out of the window. ChooseDraggedFiles picks the version's file indexes,
 * and BuildDragPaths turns their stored names into paths under the drag folder, stopping at the
 * first name it cannot use. CommandChangesArchive lists the commands held back while dragged data
 * lives.
 */
#include "drag_files.h"

#include <set>

#include "lang/resource_ids.h"
#include "logic/file_order.h"

namespace kesgui {

std::vector<std::uint32_t> ChooseDraggedFiles(std::uint32_t fileCount, const std::vector<std::uint32_t>& selectedFiles,
                                              bool fromVersionList) {
  std::vector<bool> chosen(fileCount, false);
  bool any = false;
  if (!fromVersionList) {
    for (std::uint32_t file : selectedFiles) {
      // The any flag is set only by an index within the version, so a selection made only of
      // out-of-range indexes drags the whole version.
      if (file < fileCount) chosen[file] = any = true;
    }
  }
  std::vector<std::uint32_t> files;
  for (std::uint32_t i = 0; i < fileCount; ++i) {
    // Walking the flags yields rising indexes and collapses duplicate selections.
    if (!any || chosen[i]) files.push_back(i);
  }
  return files;
}

namespace {
// Both separators split the name, so a leading, trailing or doubled separator ("/a", "a/", "a//b")
// leaves an empty part and is refused.
bool SafeStoredName(const std::u16string& name) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find_first_of(u"/\\", start);
    const std::u16string part = name.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
    if (part.empty() || part == u"." || part == u".." || part.find(u':') != std::u16string::npos ||
        part.find(u'\0') != std::u16string::npos)
      return false;
    if (end == std::u16string::npos) return true;
    start = end + 1;
  }
}
}  // namespace

DragPaths BuildDragPaths(const std::u16string& folder, const std::vector<std::u16string>& storedNames,
                         std::size_t maxChars) {
  DragPaths result;
  std::set<std::u16string> seen;
  std::vector<std::u16string> paths;
  paths.reserve(storedNames.size());
  for (std::size_t i = 0; i < storedNames.size(); ++i) {
    // The index is recorded before the checks so an early return reports the failing file; it is
    // reset to 0 on success.
    result.file = i;
    if (!SafeStoredName(storedNames[i])) {
      result.problem = DragNameProblem::Unsafe;
      return result;
    }
    std::u16string path = folder + storedNames[i];
    // Only the stored-name part is converted; the folder is kept as given.
    for (std::size_t k = folder.size(); k < path.size(); ++k) {
      if (path[k] == u'/') path[k] = u'\\';
    }
    // The limit counts the terminator: a 259-character path fits a maxChars of 260.
    if (path.size() + 1 > maxChars) {
      result.problem = DragNameProblem::TooLong;
      return result;
    }
    // Keys use FoldCase, so "A.txt" and "a.TXT" collide; the checks run unsafe, too long,
    // duplicate, so a file reports the first one it fails.
    if (!seen.insert(FoldCase(path)).second) {
      result.problem = DragNameProblem::Duplicate;
      return result;
    }
    paths.push_back(std::move(path));
  }
  result.file = 0;
  result.paths = std::move(paths);
  return result;
}

bool CommandChangesArchive(unsigned id) {
  // The whole range of recent-file ids counts, since each one opens an archive.
  if (id >= IDM_RECENT_FIRST && id <= IDM_RECENT_LAST) return true;
  switch (id) {
    case IDM_OPEN:
    case IDM_NEW:
    case IDM_CLOSE:
    case IDM_ADD_VERSION:
    case IDM_ADD_VERSION_ZIP:
    case IDM_NEW_FROM_ZIP:
    case IDM_APPEND_VERSION:
    case IDM_VERSION_SUBSET:
    case IDM_VERSION_PROPERTIES:
    case IDM_FILE_PROPERTIES:
    case IDM_INSERT_FILES:
    case IDM_DELETE_FILES:
    case IDM_DELETE_VERSIONS:
    case IDM_DELETE_KEY:
    case IDM_BASE_FOLDER:
      return true;
    default:
      return false;
  }
}

}  // namespace kesgui
