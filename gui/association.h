// The file association of .ksw archives, the uninstall entry, and removing an installation.
#pragma once

namespace kesgui {

// Whether the association's class key "Kestrowan" exists.
bool IsFileAssociationRegistered();
void RegisterFileAssociation();
void UninstallProgram();

}  // namespace kesgui
