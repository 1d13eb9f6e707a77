// Dialog procedures of the six wizard pages.
#pragma once
#include <windows.h>

// Each follows the Win32 dialog procedure signature of window, message and two message parameters;
// a nonzero result tells the dialog manager the message was handled.
INT_PTR CALLBACK WelcomePageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK LicensePageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK TargetPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK ShortcutsPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK ReadyPageProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK InstallPageProc(HWND, UINT, WPARAM, LPARAM);
