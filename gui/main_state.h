// The state of kesgui's main window that every feature reads and changes: MainWindow (the open archive and
// its versions, the main view, the recent files) and MainView (child windows, splitter, settings).
#pragma once
#include <windows.h>

#include <string>

#include "engine_bridge.h"
#include "logic/base_folder_rules.h"
#include "logic/recent_file_list.h"

namespace kesgui {

// The view inside the main window: child windows, splitter state, the settings the commands use.
struct MainView {
  HWND tree = nullptr;
  HWND list = nullptr;
  HWND toolbar = nullptr;
  HWND statusBar = nullptr;
  HWND progressBar = nullptr;
  HWND mainWindow = nullptr;
  int splitterWidth = 2;
  RECT drag{};
  SIZE toolbarContainerSize{-1, -1};
  HDC dragDc = nullptr;
  bool listHadFocus = false;
  // Settings (loaded from and saved to the registry).
  int compression[16] = {64, 6, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 16, -1};
  unsigned featureWords[4] = {0, 1, 0, 0};  // current-format flag, MD5, SHA-1, SHA-256
  unsigned overwriteExtracting = 0;
  unsigned selectTempMemSize = 0;
  unsigned tempMemSize = 0;
  unsigned selectTempPath = 0;
  char tempPath[260] = "";
  int languageIndex = -1;
  unsigned listViewMode = 1;
  unsigned sortColumn = 0;
  unsigned sortDescending = 0;
  unsigned fileColumnWidths[9] = {0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff};
  unsigned versionColumnWidths[8] = {0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff};
  char defaultDirExtract[260] = "";
  char defaultDirAddVersion[260] = "";
  char defaultDirPreviousVersion[260] = "";
  std::string displayName;
  bool hasArchive = false;
};

struct MainWindow {
  void* archive = nullptr;  // the open archive (none when no archive is open)
  bool readOnly = false;    // opened for reading only (writing was refused): nothing is written into it
  std::string archivePath;
  std::vector<ArchiveVersionRow> versions;
  int currentVersion = -1;  // the version whose files the list shows; -1: the list shows the versions
  unsigned archiveGeneration = 0;  // counts closings: data taken from an archive knows whether it is still open
  BaseFolderState baseFolder;  // the folder holding the files of a checksum-only first version
  bool listShowsVersions = false;
  MainView view;
  RecentFileList recent;
  bool uninstalling = false;
};

}  // namespace kesgui
