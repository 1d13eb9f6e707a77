// The About box, the help file's topics (through the HTML Help library of the system folder) and the web
// pages of the Help menu.
#pragma once
#include <windows.h>

namespace kesgui {

int ShowAboutDialog(HWND owner);
int PaintAboutLogo(HWND window, HINSTANCE module);
int ShowHelpTopic(HWND owner, const char* topic);
int OpenWebPage(UINT stringId);

}  // namespace kesgui
