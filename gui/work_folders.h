// kesgui's own folders in the temporary folder (names in logic/work_folders.h): removing a folder tree,
// a folder this process holds while it uses it, the leftovers of killed processes, and the folder that
// holds an add's temporary files.
#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "logic/work_folders.h"
#include "main_state.h"

namespace kesgui {

// Empties and removes the folder. Links inside it are removed, never followed.
void RemoveFolderTree(const std::wstring& folder);

// A new folder of kesgui's in `base` (a folder, with or without a separator at its end), held open by this
// process while the object lives, so that no one deletes it: how other kesgui processes tell it from a
// leftover. The folder and what it holds go with the object.
class HeldWorkFolder {
 public:
  HeldWorkFolder(WorkFolderKind kind, std::wstring base);
  ~HeldWorkFolder();
  HeldWorkFolder(const HeldWorkFolder&) = delete;
  HeldWorkFolder& operator=(const HeldWorkFolder&) = delete;
  // The folder's full path; empty when none could be made.
  const std::wstring& Path() const { return path_; }

 private:
  std::wstring path_;
  HANDLE hold_ = INVALID_HANDLE_VALUE;
};

// Removes the folders of kesgui's that no process holds any more (left by killed processes) from the
// system's temporary folder and from the one the settings choose. Files still held open by a process stay.
void RemoveLeftoverWorkFolders(const MainView& view);

// While it lives, the engine's temporary files (the rebuilt latest version of an add among them) go into a
// new folder of this process in the temporary folder; the folder goes with the object, and the engine's
// temporary folder is the settings' again.
class EngineWorkFolder {
 public:
  explicit EngineWorkFolder(const MainView& view);
  ~EngineWorkFolder();
  EngineWorkFolder(const EngineWorkFolder&) = delete;
  EngineWorkFolder& operator=(const EngineWorkFolder&) = delete;

 private:
  const MainView& view_;
  std::unique_ptr<HeldWorkFolder> folder_;  // none when none could be made (the engine keeps the settings' folder)
};

}  // namespace kesgui
