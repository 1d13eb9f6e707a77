/*
 * Swaps the status bar for a progress bar along the bottom edge while an operation runs, and sets
 * the wait cursor; HideProgressBar restores both. The last position sent is remembered, so
 * repeated equal positions send no message. GetSingleSelection picks the one row that single-row
 * commands act on from each row's focus and selection state.
 */
#include "progress_bar.h"

#include <commctrl.h>

#include <vector>

#include "logic/list_selection.h"

namespace kesgui {
namespace {
// Reset to 0 on show and on hide. A first position of 0 is therefore skipped, which is harmless
// because ShowProgressBar has already set the bar to 0.
std::uint32_t g_lastPosition = 0;  // one main window per process
unsigned g_barsShown = 0;
}  // namespace

unsigned ProgressBarsShown() { return g_barsShown; }

void ShowProgressBar(MainView& view, unsigned range) {
  RECT client{}, status{};
  GetClientRect(view.mainWindow, &client);
  // Matches the status bar's height so the progress bar covers the same strip; 16 is used when
  // there is no status bar.
  int height = 16;
  if (view.statusBar && GetWindowRect(view.statusBar, &status)) height = int(status.bottom - status.top);
  if (view.statusBar) ShowWindow(view.statusBar, SW_HIDE);
  if (!view.progressBar)
    view.progressBar = CreateWindowExA(0, PROGRESS_CLASSA, nullptr, WS_CHILD | WS_VISIBLE, 0, client.bottom - height,
                                       client.right, height, view.mainWindow, nullptr, nullptr, nullptr);
  if (view.progressBar) {
    // PBM_SETRANGE takes 16-bit bounds, so any range above 0xFFFF is capped there.
    SendMessageA(view.progressBar, PBM_SETRANGE, 0, MAKELPARAM(0, range > 0xFFFF ? 0xFFFF : range));
    SendMessageA(view.progressBar, PBM_SETSTEP, 1, 0);
    SendMessageA(view.progressBar, PBM_SETPOS, 0, 0);
  }
  g_lastPosition = 0;
  ++g_barsShown;
  SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32514)));  // IDC_WAIT
}

void SetProgressPosition(MainView& view, std::uint32_t position) {
  if (!view.progressBar || position == g_lastPosition) return;
  g_lastPosition = position;
  SendMessageA(view.progressBar, PBM_SETPOS, position, 0);
}

void HideProgressBar(MainView& view) {
  if (view.progressBar) DestroyWindow(view.progressBar);
  view.progressBar = nullptr;
  g_lastPosition = 0;
  SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)));  // IDC_ARROW
  if (view.statusBar) ShowWindow(view.statusBar, SW_SHOW);
}

// Keeps only the focused and selected bits of each row and lets PickSingleSelection decide. A null
// handle or an empty list gives an empty vector.
unsigned GetSingleSelection(HWND list, int* row) {
  std::vector<std::uint32_t> states;
  const int count = list ? int(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)) : 0;
  for (int i = 0; i < count; ++i)
    states.push_back(std::uint32_t(SendMessageA(list, LVM_GETITEMSTATE, WPARAM(i), LVIS_FOCUSED | LVIS_SELECTED)) &
                     (kRowFocused | kRowSelected));
  const SingleSelection choice = PickSingleSelection(states);
  if (row) *row = choice.row;
  return choice.selectedCount;
}

}  // namespace kesgui
