// The progress bar that takes the status bar's place while an engine operation runs, and the one-row
// choice of the list that single-row commands act on.
#pragma once
#include <windows.h>

#include <cstdint>

#include "main_state.h"

namespace kesgui {

void ShowProgressBar(MainView& view, unsigned range);
void SetProgressPosition(MainView& view, std::uint32_t position);
void HideProgressBar(MainView& view);
// How many times the bar was shown (the test probe reports it).
unsigned ProgressBarsShown();

// Number of selected rows of a list view; *row: the focused row when it is selected, else the first
// selected one, -1 when none.
unsigned GetSingleSelection(HWND list, int* row);

}  // namespace kesgui
