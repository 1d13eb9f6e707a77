// Shortcuts, the uninstall bookkeeping in the settings key, the earlier installation's folder, and the
// whole installation run by the installation page.
#pragma once
#include <windows.h>

#include <string>

struct SetupData;

// A small holder of one open registry key.
class RegKey {
 public:
  virtual ~RegKey() { Close(); }
  BOOL Create(HKEY hive, const char* subkey);
  BOOL Open(HKEY hive, const char* subkey);
  void Close();
  BOOL SetNumber(const char* name, DWORD value);
  BOOL SetText(const char* name, const char* text);
  BOOL QueryText(const char* name, char* out, DWORD size, const char* fallback);
  HKEY key() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

HRESULT CreateShellLink(const char* target, const char* link, const char* description, const char* arguments,
                        BOOL run_as_admin);
DWORD MakeDirectoryTree(const char* path);
BOOL InstallShortcutsAndRegistry(SetupData* setup);
BOOL FindPreviousInstallFolder(std::string* folder);
BOOL RunInstallation(SetupData* setup, HWND page);
