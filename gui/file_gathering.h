// Gathering files to add: the file list of the add dialogs (control 1135: add files, add folder, remove,
// clear all, sorting by a column) and the walk of files and folders dropped on the main window. Neither
// ever gathers the open archive itself; folder walks skip links and junctions to folders and stop at a
// fixed depth.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "logic/add_version_rules.h"
#include "version_writer.h"

namespace kesgui {

// The same file under two spellings of its path (full and short forms compared without regard to case).
bool IsSameFileW(const std::u16string& a, const std::u16string& b);

class FileGatherList {
 public:
  // The list control, the first folder of the file dialogs, and the file never to add (may be empty).
  void Init(HWND dialog, HWND list, const std::string& lastFolder, const std::u16string& excluded);
  // Display requests and column clicks of the list; true when the notification was the list's.
  bool OnNotify(NMHDR* header);
  // 1136 add files, 1002 add folder, 1006 remove, 1137 clear all; true when the command was one of them.
  bool OnCommand(UINT id);

  // A file under a name (empty: its file name). false when nothing was added (the excluded file, a file
  // whose size and date cannot be read).
  bool AddFile(const std::u16string& path, const std::u16string& name);
  // Every file below a folder, named relative to it behind the prefix. false when the folder cannot be read.
  bool AddFolder(const std::u16string& folder, const std::u16string& prefix);

  const GatherList& List() const { return list_; }
  const std::string& LastFolder() const { return lastFolder_; }

 private:
  bool Walk(const std::u16string& folder, const std::u16string& prefix, unsigned depth,
            std::vector<std::u16string>& ancestors);
  void AddFilesCommand();
  void AddFolderCommand();
  void Refresh();
  HWND dialog_ = nullptr;
  HWND listWindow_ = nullptr;
  GatherList list_;
  std::string lastFolder_;
  std::u16string excluded_;
};

// The files dropped on the main window as entries: a file under its file name, a folder with every file
// below it under the folder's own name, '/' and the path below it. The excluded file (the open archive)
// is left out.
std::vector<AddEntry> GatherDroppedPaths(const std::vector<std::u16string>& paths, const std::u16string& excluded);

}  // namespace kesgui
