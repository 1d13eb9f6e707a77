// A new archive from the versions selected in the list (a version subset), and appending the versions of
// another archive that continues the open one.
#pragma once
#include "main_state.h"

namespace kesgui {

bool GenerateVersionSubset(MainWindow& main);
bool AppendVersionFromArchive(MainWindow& main);

}  // namespace kesgui
