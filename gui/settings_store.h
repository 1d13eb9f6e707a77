// kesgui's settings under "Software\Kestrowan" (the machine's hive when it holds "KestrowanUseRegistry",
// else the user's): loaded at start into the main view, saved when the window is destroyed.
#pragma once
#include <windows.h>

#include "main_state.h"

namespace kesgui {

inline constexpr const char* kSettingsKey = "Software\\Kestrowan";

bool IsMachineWideSettings();
HKEY GetSettingsRootKey();
int LoadSettings(MainWindow& main);
int SaveSettings(MainWindow& main);

// A registry key that closes itself.
struct RegistryKey {
  HKEY key = nullptr;
  ~RegistryKey() { Close(); }
  void Close() {
    if (key) RegCloseKey(key);
    key = nullptr;
  }
};
bool OpenSettingsKey(RegistryKey& holder, HKEY hive, bool write);
// A number value: REG_DWORD, or REG_SZ read as atol does; anything else gives the default.
unsigned ReadRegistryNumber(HKEY key, const char* name, unsigned defaultValue);
// A text value of at most capacity - 1 characters (REG_SZ only, terminated inside the buffer); a missing
// value, another type or a text that fills the buffer gives the default.
void ReadRegistryText(HKEY key, const char* name, char* buffer, DWORD capacity, const char* defaultValue);
void WriteRegistryNumber(HKEY key, const char* name, unsigned value);
void WriteRegistryText(HKEY key, const char* name, const char* text);

}  // namespace kesgui
