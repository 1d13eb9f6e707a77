// A switch for the window tests only: when the environment variable KESGUI_TEST_PROBE names a file, the
// registered message "KesguiTestProbe" makes the program write its menu (texts, ids, grey and check states)
// and a few window facts to that file, since another process cannot read the menus under Wine; with
// wParam 1 the window procedure throws, to show that no exception leaves it; with wParam 2 the window runs,
// from its message loop, the base-folder test that extraction makes before it starts; with wParam 46001 it
// shows dialog 176 for its layout alone (after answering); with 46003 it closes and opens the open archive
// 50 times (46010 + n: n times) and writes the handle counts before and after.
#pragma once
#include <windows.h>

#include "main_state.h"

namespace kesgui {

void InstallTestProbe(HWND window);
bool IsTestProbeMessage(UINT message);
LRESULT HandleTestProbe(MainWindow& main, HWND window, WPARAM wParam, LPARAM lParam = 0);

}  // namespace kesgui
