/*
 * Implements the hyperlink window class: one HyperlinkControl per window lives in the window's
 * extra bytes from WM_CREATE to WM_DESTROY. A mouse move starts a hover with an underlined font
 * and a timer, and each timer tick ends the hover once the cursor has left. A click marks the link
 * visited and passes the address to the shell only if the address check accepts it.
 */
#include "hyperlink.h"

#include <shellapi.h>

#include "logic/ui_text.h"
#include "win32_helpers.h"

namespace kesgui {
namespace {
// The hover check interval, so the underline goes away at most this long after the cursor leaves.
constexpr UINT kHoverTimerMs = 100;

HCURSOR LoadHandCursor() { return LoadCursor(nullptr, IDC_HAND); }

// UpdateWindow paints at once, so a hover or visited change shows before the next message is
// handled.
void RepaintNow(HWND window) {
  InvalidateRect(window, nullptr, TRUE);
  UpdateWindow(window);
}

// The control pointer is at offset 0 of the window's extra bytes (cbWndExtra is one pointer), and
// it is null before WM_CREATE and after WM_DESTROY.
HyperlinkControl* ControlOf(HWND window) {
  return reinterpret_cast<HyperlinkControl*>(GetWindowLongPtrA(window, 0));
}

// Registered while the program starts, before any dialog can hold the control.
const ATOM g_hyperlinkClass = RegisterHyperlinkClass();
}  // namespace

HyperlinkControl::HyperlinkControl(HWND window) {
  // This sets the cursor on the class, so it applies to every window of the class, not just this
  // one.
  SetClassLongPtrA(window, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(LoadHandCursor()));
  // The stock font is never deleted. Only the underlined copy made from its LOGFONT belongs to the
  // control, and the destructor frees it.
  normalFont_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  if (normalFont_) {
    LOGFONTA font;
    if (GetObjectA(normalFont_, sizeof font, &font)) {
      font.lfUnderline = TRUE;
      hoverFont_ = CreateFontIndirectA(&font);
    }
  }
}

HyperlinkControl::~HyperlinkControl() {
  if (hoverFont_) DeleteObject(hoverFont_);
}

void HyperlinkControl::SetText(const char* text) {
  HyperlinkParts parts = SplitHyperlinkText(text);
  caption_ = std::move(parts.caption);
  url_ = std::move(parts.url);
}

void HyperlinkControl::Paint(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (!dc) return;
  SetBkMode(dc, TRANSPARENT);
  // Hover takes precedence over visited, and visited over normal. The underlined font is used only
  // while hovering, and only if it was created.
  HFONT font = hovering_ && hoverFont_ ? hoverFont_ : normalFont_;
  SetTextColor(dc, hovering_ ? hover_ : visitedFlag_ ? visited_ : normal_);
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  RECT client;
  GetClientRect(window, &client);
  DrawTextA(dc, caption_.c_str(), int(caption_.size()), &client, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  if (old) SelectObject(dc, old);
  EndPaint(window, &paint);
}

void HyperlinkControl::BeginHover(HWND window) {
  // Mouse moves during a hover return here, so the timer is set only once per hover.
  if (hovering_) return;
  hovering_ = true;
  RepaintNow(window);
  // The timer ID is the control's own ID, which EndHover and Open use to kill it.
  SetTimer(window, UINT_PTR(GetDlgCtrlID(window)), kHoverTimerMs, nullptr);
}

void HyperlinkControl::EndHover(HWND window) {
  // This uses the cursor position of the WM_TIMER message itself. Inside the client area the timer
  // keeps ticking; outside it the hover and the timer end.
  const DWORD position = GetMessagePos();
  POINT point{static_cast<short>(LOWORD(position)), static_cast<short>(HIWORD(position))};
  ScreenToClient(window, &point);
  RECT client;
  GetClientRect(window, &client);
  if (!PtInRect(&client, point)) {
    hovering_ = false;
    KillTimer(window, UINT_PTR(GetDlgCtrlID(window)));
  }
  RepaintNow(window);
}

void HyperlinkControl::Open(HWND window) {
  hovering_ = false;
  KillTimer(window, UINT_PTR(GetDlgCtrlID(window)));
  visitedFlag_ = true;
  RepaintNow(window);
  // Only web and mail addresses: a text that names a program or a file is never started.
  if (IsOpenableLinkAddress(url_.c_str())) ShellExecuteA(nullptr, "open", url_.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

LRESULT CALLBACK HyperlinkWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // For WM_CREATE the fallback value given to GuardedCall is -1, which is the return that makes
  // window creation fail.
  return GuardedCall(message == WM_CREATE ? -1 : 0, [&]() -> LRESULT {
    HyperlinkControl* control = ControlOf(window);
    switch (message) {
      case WM_CREATE: {
        auto* created = new HyperlinkControl(window);
        SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(created));
        created->SetText(reinterpret_cast<const CREATESTRUCTA*>(lParam)->lpszName);
        return 0;
      }
      case WM_DESTROY:
        // The slot is cleared before delete, so later messages find no control and go to
        // DefWindowProcA.
        SetWindowLongPtrA(window, 0, 0);
        delete control;
        return 0;
      default:
        break;
    }
    if (!control) return DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
      case WM_SETTEXT: control->SetText(reinterpret_cast<const char*>(lParam)); RepaintNow(window); return 0;
      case WM_PAINT: control->Paint(window); return 0;
      case WM_MOUSEMOVE: control->BeginHover(window); return 0;
      case WM_TIMER: control->EndHover(window); return 0;
      case WM_LBUTTONDOWN: control->Open(window); return 0;
      case kHyperlinkSetNormalColour: control->normal_ = COLORREF(wParam); return 0;
      case kHyperlinkSetHoverColour: control->hover_ = COLORREF(wParam); return 0;
      case kHyperlinkSetVisitedColour: control->visited_ = COLORREF(wParam); return 0;
      case kHyperlinkSetCaption: control->SetCaption(reinterpret_cast<const char*>(lParam)); return 0;
      case kHyperlinkSetUrl: control->SetUrl(reinterpret_cast<const char*>(lParam)); return 0;
      default: return DefWindowProcA(window, message, wParam, lParam);
    }
  });
}

ATOM RegisterHyperlinkClass() {
  WNDCLASSA windowClass{};
  // A global class: the dialogs of language modules (another module instance) use it too.
  windowClass.style = CS_GLOBALCLASS | CS_BYTEALIGNCLIENT | CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = HyperlinkWndProc;
  windowClass.cbWndExtra = sizeof(void*);
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hCursor = LoadHandCursor();
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kHyperlinkClass;
  return RegisterClassA(&windowClass);
}

}  // namespace kesgui
