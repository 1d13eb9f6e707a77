// The Settings dialog: compression, checksums, overwrite question, temporary files and the UI language.
#pragma once
#include "main_state.h"

namespace kesgui {

int ShowSettingsDialog(MainWindow& main);

}  // namespace kesgui
