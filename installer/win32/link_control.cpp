/*
 * Implements a static text control drawn like a link. Each window owns a SetupLinkControl,
 * allocated on WM_CREATE and stored in window extra bytes 0, holding the caption, the address the
 * shell opens on a click, three colours and two fonts. Hovering is tracked by a 100 ms timer whose
 * id is the control id, and it ends when the cursor leaves the client area. Owners change colours,
 * caption and address through five WM_USER messages, and the class is registered during static
 * initialisation.
 */
#include "link_control.h"

#include <shellapi.h>
#include <string.h>

#include <new>

namespace {

// The colour messages take a COLORREF in wParam, and the caption and address messages take a
// string in lParam that is copied; none of them repaints.
constexpr UINT kSetNormalColour = WM_USER + 1, kSetHoverColour = WM_USER + 2, kSetVisitedColour = WM_USER + 3,
               kSetCaption = WM_USER + 4, kSetAddress = WM_USER + 5;

// A null text becomes an empty copy, so the fields are null only when _strdup fails; Paint
// tolerates a null caption.
char* CopyText(const char* text) { return text ? _strdup(text) : _strdup(""); }

struct SetupLinkControl {
  // Only the underlined font is deleted, because the normal font is a stock object.
  virtual ~SetupLinkControl() {
    if (hover_font) DeleteObject(hover_font);
    free(caption);
    free(address);
  }
  char* caption = nullptr;
  char* address = nullptr;
  COLORREF normal = RGB(0, 0, 255), hover = RGB(0, 0, 255), visited_colour = RGB(128, 0, 128);
  HFONT normal_font = nullptr, hover_font = nullptr;
  bool hovering = false, visited = false;
};

HCURSOR HandCursor() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // The low byte of GetVersion is the major Windows version; below 5 the cursor comes from the
  // executable's own resource named IDC_HAND.
  bool old = (GetVersion() & 0xFF) < 5;
#pragma GCC diagnostic pop
  return old ? LoadCursorA(GetModuleHandleA(nullptr), "IDC_HAND") : LoadCursorA(nullptr, MAKEINTRESOURCEA(32649));
}

// Creation and WM_SETTEXT give the link one text that serves as both caption and address.
void SetBoth(SetupLinkControl* link, const char* text) {
  free(link->caption);
  free(link->address);
  link->caption = CopyText(text);
  link->address = CopyText(text);
}

void RepaintNow(HWND window) {
  // UpdateWindow makes the new state paint at once instead of waiting for the next paint.
  InvalidateRect(window, nullptr, TRUE);
  UpdateWindow(window);
}

void Paint(SetupLinkControl* link, HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  SetBkMode(dc, TRANSPARENT);
  // Colour priority is hovering, then visited, then normal; the underline appears only while
  // hovering and only if the underlined font could be created.
  HFONT font = link->hovering && link->hover_font ? link->hover_font : link->normal_font;
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  SetTextColor(dc, link->hovering ? link->hover : link->visited ? link->visited_colour : link->normal);
  RECT rc;
  GetClientRect(window, &rc);
  DrawTextA(dc, link->caption ? link->caption : "", -1, &rc, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
  if (old) SelectObject(dc, old);
  EndPaint(window, &ps);
}

LRESULT CALLBACK SetupLinkWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The pointer is null before WM_CREATE stores it and after WM_DESTROY clears it; messages in
  // those stretches fall through to DefWindowProcA.
  auto* link = reinterpret_cast<SetupLinkControl*>(GetWindowLongPtrA(window, 0));
  switch (message) {
    case WM_CREATE: {
      link = new (std::nothrow) SetupLinkControl;
      // Returning -1 from WM_CREATE makes the window creation fail.
      if (!link) return -1;
      // The cursor is set on the class, so it applies to every link window, not only this one.
      SetClassLongPtrA(window, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(HandCursor()));
      link->normal_font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
      LOGFONTA lf;
      if (link->normal_font && GetObjectA(link->normal_font, sizeof lf, &lf)) {
        lf.lfUnderline = TRUE;
        link->hover_font = CreateFontIndirectA(&lf);
      }
      SetBoth(link, reinterpret_cast<CREATESTRUCTA*>(lparam)->lpszName);
      SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(link));
      return 1;
    }
  }
  if (!link) return DefWindowProcA(window, message, wparam, lparam);
  switch (message) {
    case WM_DESTROY:
      // The pointer is cleared before the delete, so messages arriving after WM_DESTROY see no
      // control.
      SetWindowLongPtrA(window, 0, 0);
      delete link;
      return 0;
    case WM_SETTEXT:
      SetBoth(link, reinterpret_cast<const char*>(lparam));
      RepaintNow(window);
      return 0;
    case WM_PAINT:
      Paint(link, window);
      return 0;
    case WM_MOUSEMOVE:
      if (!link->hovering) {
        link->hovering = true;
        RepaintNow(window);
        SetTimer(window, GetDlgCtrlID(window), 100, nullptr);
      }
      return 0;
    case WM_TIMER: {
      DWORD pos = GetMessagePos();
      // GetMessagePos gives screen coordinates; the short casts keep negative positions on
      // monitors left of or above the primary one.
      POINT pt = {short(LOWORD(pos)), short(HIWORD(pos))};
      ScreenToClient(window, &pt);
      RECT rc;
      GetClientRect(window, &rc);
      // The timer keeps running until the cursor is outside the client rectangle, and every tick
      // repaints.
      if (!PtInRect(&rc, pt)) {
        link->hovering = false;
        KillTimer(window, GetDlgCtrlID(window));
      }
      RepaintNow(window);
      return 0;
    }
    case WM_LBUTTONDOWN:
      link->hovering = false;
      link->visited = true;
      RepaintNow(window);
      // A click also ends hovering, so the visited colour shows at once.
      ShellExecuteA(nullptr, "open", link->address, nullptr, nullptr, SW_SHOWNORMAL);
      return 0;
    case kSetNormalColour: link->normal = COLORREF(wparam); return 0;
    case kSetHoverColour: link->hover = COLORREF(wparam); return 0;
    case kSetVisitedColour: link->visited_colour = COLORREF(wparam); return 0;
    case kSetCaption:
      free(link->caption);
      link->caption = CopyText(reinterpret_cast<const char*>(lparam));
      return 0;
    case kSetAddress:
      free(link->address);
      link->address = CopyText(reinterpret_cast<const char*>(lparam));
      return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// Registered before the program's entry runs, so that dialog templates can name the class.
[[maybe_unused]] const ATOM kRegistered = RegisterSetupLinkClass();

}  // namespace

ATOM RegisterSetupLinkClass() {
  WNDCLASSA wc = {};
  // CS_GLOBALCLASS lets windows of any module in the process, such as dialogs, use the class.
  wc.style = CS_GLOBALCLASS | CS_BYTEALIGNCLIENT | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = SetupLinkWndProc;
  // Eight extra bytes hold the SetupLinkControl pointer.
  wc.cbWndExtra = 8;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = HandCursor();
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = "kHyperlink";
  return RegisterClassA(&wc);
}
