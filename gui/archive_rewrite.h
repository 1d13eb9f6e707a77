// Commands that rewrite the open archive through a temporary file beside it (inserting files into a range
// of versions, deleting files from a range of versions, deleting versions), and the pieces the version
// subset shares with them: the version choice list of a dialog, the engine's version records.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "dialog_objects.h"
#include "main_state.h"

namespace kesgui {

void InsertFilesCommand(MainWindow& main);
void DeleteFilesCommand(MainWindow& main);
void DeleteSelectedVersions(MainWindow& main);

// The version list inside a dialog: one row per version, the chosen ones selected, the focus on focusRow.
void FillVersionSelection(MainWindow& main, HWND list, const std::vector<std::int32_t>& choices, int focusRow);
void ReadVersionSelection(HWND list, std::vector<std::int32_t>& choices);

// The engine's error of a failed command in the box of stringId; without an error block the engine's
// result stands for the reason, and the file is `file` (the open archive when null). Frees the block.
void ShowEngineFailure(MainWindow& main, unsigned stringId, void* errorBlock, int result, const char* file = nullptr);

}  // namespace kesgui
