// The main window of kesgui: the window procedure and message table, command dispatch, start switches and
// the message-filter hook. Its MainWindow object is in main_state.h, the refresh calls in window_refresh.h.
#pragma once
#include <windows.h>

#include "main_state.h"

namespace kesgui {

int RunProgram(HINSTANCE instance, const char* commandText, int showCommand);
HWND CreateMainWindow(HINSTANCE instance, int showCommand);
LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
MainWindow* GetMainWindowObject(HWND window);

}  // namespace kesgui
