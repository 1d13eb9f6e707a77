// kesgui's own folders in the temporary folder (names in logic/work_folders.h): removing a folder tree,
// the leftovers of killed processes, and the folder that holds an add's temporary files.
#pragma once
#include <windows.h>

#include <string>

#include "main_state.h"

namespace kesgui {

// Empties and removes the folder. Links inside it are removed, never followed.
void RemoveFolderTree(const std::wstring& folder);

// Removes the folders that kesgui processes no longer running left in the system's temporary folder and
// in the one the settings choose. Files still held open by a process stay.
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
  std::string folder_;  // empty when none could be made (the engine then keeps the settings' folder)
};

}  // namespace kesgui
