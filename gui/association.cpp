#include "association.h"

#include <windows.h>

namespace kesgui {

bool IsFileAssociationRegistered() {
  char value[260];
  LONG size = sizeof value;
  return RegQueryValueA(HKEY_CLASSES_ROOT, "Kestrowan", value, &size) == ERROR_SUCCESS;
}

// The association and the uninstall entry are written by the settings work that follows; until then
// registration and uninstall leave the registry as it is.
void RegisterFileAssociation() {}
void UninstallProgram() {}

}  // namespace kesgui
