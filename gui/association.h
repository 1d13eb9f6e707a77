// The file association of .ksw archives, the uninstall entry, and removing an installation.
#pragma once
#include <windows.h>

namespace kesgui {

// Whether the association's class key "Kestrowan" exists (its default value readable).
bool IsFileAssociationRegistered();
// Writes the class key, its open command and icon, ".ksw" and the uninstall entry.
LONG RegisterFileAssociation();
HKEY GetUninstallRootKey();
// Removes ".ksw" unless it belongs to another program; true when it was removed.
bool RemoveExtensionAssociation();
// Removes the installation: registry entries, recorded shortcuts and folder, program files, language
// modules, and at last the program and its folder through a batch that runs after the program has ended.
int UninstallProgram();
bool StartSelfDeleteBatch();

}  // namespace kesgui
