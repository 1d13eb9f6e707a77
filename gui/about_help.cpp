/*
 * Shows the About dialog and paints its logo with red pixels turned to the button-face colour,
 * opens a topic of the help file that sits beside the program in the HTML Help viewer, and opens
 * web pages named by UI strings. The dialog procedure calls PaintAboutLogo on each paint.
 * ShowHelpTopic checks that the help file exists before loading the viewer, and reports a missing
 * file in a message box.
 */
#include "about_help.h"

#include <shellapi.h>

#include <cstring>
#include <string>

#include "dialog_objects.h"
#include "lang/resource_ids.h"
#include "language_modules.h"
#include "logic/format_fill.h"
#include "logic/path_parts.h"
#include "logic/ui_text.h"
#include "win32_helpers.h"

namespace kesgui {
namespace {
constexpr UINT kHelpDisplayTopic = 0;  // HH_DISPLAY_TOPIC
using HtmlHelpFunction = HWND(WINAPI*)(HWND, const char*, UINT, DWORD_PTR);

// The handle and function live in statics. After a successful load, the export is looked up by
// ordinal only once, so a failed lookup keeps returning null. A failed load is retried on the next
// call.
HtmlHelpFunction HtmlHelp() {
  static HMODULE library = nullptr;
  static HtmlHelpFunction function = nullptr;
  if (!library) {
    library = LoadSystemLibrary("hhctrl.ocx");
    if (library)
      function = reinterpret_cast<HtmlHelpFunction>(reinterpret_cast<void*>(GetProcAddress(library, MAKEINTRESOURCEA(14))));
  }
  return function;
}

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  return GuardedCall(FALSE, [&]() -> LRESULT {
    switch (message) {
      case WM_INITDIALOG: return TRUE;
      case WM_PAINT: PaintAboutLogo(dialog, GetProgramInstance()); return TRUE;
      case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
          // The dialog's result is 1 for OK and 0 for Cancel.
          EndDialog(dialog, LOWORD(wParam) == IDOK);
          return TRUE;
        }
        return FALSE;
      default: return FALSE;
    }
  });
}
}  // namespace

int ShowAboutDialog(HWND owner) {
  ShowDialogAnyModule(owner, IDD_ABOUT, AboutDialogProc, 0);
  return 1;
}

int PaintAboutLogo(HWND window, HINSTANCE module) {
  HBITMAP bitmap = static_cast<HBITMAP>(LoadImageA(module, MAKEINTRESOURCEA(IDB_ABOUT_LOGO), IMAGE_BITMAP, 0, 0, 0));
  if (!bitmap) return 0;
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const COLORREF oldBack = SetBkColor(dc, face);
  BITMAP info;
  GetObjectA(bitmap, sizeof info, &info);
  const int w = info.bmWidth, h = info.bmHeight;
  auto memoryDc = [&]() {
    HDC made = CreateCompatibleDC(dc);
    // Falls back to a memory DC compatible with the screen when one compatible with the paint DC
    // cannot be made.
    return made ? made : CreateCompatibleDC(nullptr);
  };
  HDC source = memoryDc(), maskDc = memoryDc(), work = memoryDc();
  HGDIOBJ oldSource = SelectObject(source, bitmap);
  // maskDc still holds its default monochrome bitmap, so this mask is monochrome too.
  HBITMAP mask = CreateCompatibleBitmap(maskDc, w, h);
  HGDIOBJ oldMask = SelectObject(maskDc, mask);
  // With red as the source background, copying into the monochrome mask makes red pixels white and
  // every other pixel black.
  const COLORREF sourceBack = SetBkColor(source, RGB(255, 0, 0));
  BitBlt(maskDc, 0, 0, w, h, source, 0, 0, SRCCOPY);
  SetBkColor(source, sourceBack);
  HBITMAP workBitmap = CreateCompatibleBitmap(dc, w, h);
  HGDIOBJ oldWork = SelectObject(work, workBitmap);
  BitBlt(work, 0, 0, w, h, source, 0, 0, SRCCOPY);
  HBRUSH brush = CreateSolidBrush(face);
  HGDIOBJ oldBrush = SelectObject(work, brush);
  // Black text and white background set how the monochrome mask maps to colours in the next blit.
  const COLORREF oldText = SetTextColor(work, RGB(0, 0, 0));
  const COLORREF oldWorkBack = SetBkColor(work, RGB(255, 255, 255));
  BitBlt(work, 0, 0, w, h, maskDc, 0, 0, 0xE20746);
  // The logo is drawn at a fixed offset of 10,10 in the window.
  BitBlt(dc, 10, 10, w, h, work, 0, 0, SRCCOPY);
  SetTextColor(work, oldText);
  SetBkColor(work, oldWorkBack);
  // Each object is selected out before its DC is deleted, so that the bitmaps and brush can then
  // be deleted.
  SelectObject(work, oldBrush);
  SelectObject(work, oldWork);
  SelectObject(maskDc, oldMask);
  SelectObject(source, oldSource);
  DeleteDC(work);
  DeleteDC(maskDc);
  DeleteDC(source);
  DeleteObject(brush);
  DeleteObject(workBitmap);
  DeleteObject(mask);
  DeleteObject(bitmap);
  SetBkColor(dc, oldBack);
  EndPaint(window, &paint);
  return 1;
}

// Returns 1 in every case, including every failure.
int ShowHelpTopic(HWND owner, const char* topic) {
  char program[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
  // A length of MAX_PATH or more means the name was cut short.
  if (length == 0 || length >= MAX_PATH) return 1;
  program[length] = '\0';
  char full[MAX_PATH + 1];
  const DWORD fullLength = GetFullPathNameA(program, MAX_PATH, full, nullptr);
  if (fullLength == 0 || fullLength >= MAX_PATH) return 1;
  char* name = const_cast<char*>(FindFileNamePart(full));
  // Cutting at the file-name part leaves the folder with its trailing separator, so the help file
  // name can be appended directly.
  if (!*name) return 1;
  *name = '\0';
  char helpFile[261];
  LoadUiString(IDS_LANG_HELP_FILE, helpFile, sizeof helpFile);
  // The help file is a bare name beside the program.
  if (!*helpFile || std::strpbrk(helpFile, "\\/:")) return 1;
  std::string path = std::string(full) + helpFile;
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    // The viewer would open an empty window or nothing at all: say what is missing.
    char format[300];
    if (LoadUiString(IDS_HELP_FILE_MISSING, format, sizeof format) <= 0)
      LoadBuiltInString(IDS_HELP_FILE_MISSING, format, sizeof format);
    const std::string text = FillFormat(format, {{"s", {ShortenPathInMiddle(path, kShownPathLimit)}}});
    ShowMessageBox(owner, text.c_str(), nullptr, MB_OK | MB_ICONINFORMATION);
    return 1;
  }
  // The topic is appended as given, with no separator added.
  if (topic) path += topic;
  if (HtmlHelpFunction display = HtmlHelp()) display(owner, path.c_str(), kHelpDisplayTopic, 0);
  return 1;
}

int OpenWebPage(UINT stringId) {
  char url[261];
  LoadUiString(stringId, url, sizeof url);
  if (!IsOpenableLinkAddress(url)) return 0;
  // ShellExecuteA returns a value above 32 on success. A string that fails the link check returns
  // 0 without being opened.
  return reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", url, nullptr, nullptr, SW_SHOWNORMAL)) > 32;
}

}  // namespace kesgui
