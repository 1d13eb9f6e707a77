// kesgui's entry: the start line decides between the engine prefixes and the main window.
#include <windows.h>

#include "main_window.h"
#include "win32_helpers.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandText, int showCommand) {
  return int(kesgui::GuardedCall(0, [&]() -> LRESULT { return kesgui::RunProgram(instance, commandText, showCommand); }));
}
