/*
 * Lays out resizable dialogs. At WM_INITDIALOG, AnchorLayoutWindow records the dialog's client and
 * window sizes and the place of each anchored control, and it adds a size grip. On WM_SIZE it
 * places each control from its recorded start by the change in client size. WM_GETMINMAXINFO keeps
 * the window at least as large as it started. ShowAnchoredDialog runs a plain dialog procedure
 * whose state stays on the caller's stack for the whole modal run.
 */
#include "anchored_dialog.h"

#include "dialog_objects.h"
#include "language_modules.h"
#include "win32_helpers.h"

namespace kesgui {

AnchorLayoutWindow::~AnchorLayoutWindow() = default;  // the grip is a child: it goes with the dialog

bool AnchorLayoutWindow::Start(HWND dialog, const AnchorSpec* table) {
  // The scale is set before any control is recorded, so the table's shares are read in 1/4096.
  SetScale4096();
  // Start returns Attach's result, but AddItems runs even when the grip could not be made, so the
  // controls still follow the size.
  const bool attached = Attach(dialog);
  AddItems(table);
  return attached;
}

bool AnchorLayoutWindow::Attach(HWND dialog) {
  dialog_ = dialog;
  // Attaching again drops the controls recorded before.
  items_.clear();
  RECT client{}, window{};
  GetClientRect(dialog, &client);
  GetWindowRect(dialog, &window);
  clientWidth_ = client.right;
  clientHeight_ = client.bottom;
  // The whole window's size is kept as the smallest track size for WM_GETMINMAXINFO.
  windowWidth_ = window.right - window.left;
  windowHeight_ = window.bottom - window.top;
  gripWidth_ = GetSystemMetrics(SM_CXVSCROLL);
  gripHeight_ = GetSystemMetrics(SM_CYHSCROLL);
  grip_ = CreateWindowExA(0, "SCROLLBAR", nullptr, WS_CHILD | WS_CLIPSIBLINGS | SBS_SIZEGRIP, 0, 0, gripWidth_,
                          gripHeight_, dialog, nullptr, GetProgramInstance(), nullptr);
  if (!grip_) return false;
  // Only the lower right triangle answers the mouse.
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  for (const GripRowSpan& row : SizeGripRegionRows(gripWidth_, gripHeight_)) {
    HRGN span = CreateRectRgn(row.left, row.y, row.right, row.y + 1);
    CombineRgn(region, region, span, RGN_OR);
    DeleteObject(span);
  }
  // After a successful SetWindowRgn the system owns the region; only when the call fails is it
  // deleted here.
  if (!SetWindowRgn(grip_, region, FALSE)) DeleteObject(region);
  PositionGrip();
  ShowWindow(grip_, SW_SHOW);
  return true;
}

bool AnchorLayoutWindow::AddItems(const AnchorSpec* table) {
  for (const AnchorSpec* spec = table; spec && spec->id != 0; ++spec) {
    HWND control = GetDlgItem(dialog_, spec->id);
    if (!control) continue;
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&r), 2);
    items_.push_back({*spec, int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top)});
  }
  return true;
}

void AnchorLayoutWindow::PositionGrip() {
  if (!grip_) return;
  RECT client{};
  GetClientRect(dialog_, &client);
  const Point at = SizeGripPosition(client.right, client.bottom, gripWidth_, gripHeight_);
  // HWND_BOTTOM keeps the grip under the other controls.
  SetWindowPos(grip_, HWND_BOTTOM, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
  const bool maximised = IsZoomed(dialog_) != FALSE;
  // A maximised dialog cannot be resized, so the grip is disabled and hidden.
  EnableWindow(grip_, !maximised);
  ShowWindow(grip_, maximised ? SW_HIDE : SW_SHOW);
}

void AnchorLayoutWindow::OnSize() {
  if (!dialog_) return;
  if (grip_) {
    PositionGrip();
    ShowWindow(grip_, SW_SHOW);
  }
  RECT client{};
  GetClientRect(dialog_, &client);
  const int dw = client.right - clientWidth_, dh = client.bottom - clientHeight_;
  for (const AnchorItem& item : items_) {
    HWND control = GetDlgItem(dialog_, item.spec.id);
    if (!control) continue;
    // Controls marked for repaint are invalidated before they move.
    if (item.spec.repaint) InvalidateRect(control, nullptr, FALSE);
    const Box box = AnchoredRect(item, dw, dh, unit_);
    // A control is moved only when it has a move share and sized only when it has a grow share,
    // each in its own call.
    if (item.spec.moveX || item.spec.moveY)
      SetWindowPos(control, nullptr, box.left, box.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (item.spec.growWidth || item.spec.growHeight)
      SetWindowPos(control, nullptr, 0, 0, box.Width(), box.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The dialog has no WS_CLIPCHILDREN: its background is erased over the moved controls, which then draw anew.
  RedrawWindow(dialog_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// Only the minimum is set; the maximum stays as the system gives it.
void AnchorLayoutWindow::OnGetMinMaxInfo(MINMAXINFO* info) const {
  if (!dialog_ || !info) return;
  info->ptMinTrackSize.x = windowWidth_;
  info->ptMinTrackSize.y = windowHeight_;
}

bool AnchorLayoutWindow::OnMessage(UINT message, LPARAM lParam) {
  if (message == WM_SIZE) OnSize();
  else if (message == WM_GETMINMAXINFO) OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
  else return false;
  return true;
}

namespace {
struct AnchoredDialogState {
  const AnchorSpec* table;
  AnchorLayoutWindow layout;
};

// GuardedCall returns FALSE for the message if the body fails.
INT_PTR CALLBACK AnchoredDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return GuardedCall(FALSE, [&]() -> LRESULT {
    if (message == WM_INITDIALOG) {
      auto* state = reinterpret_cast<AnchoredDialogState*>(lParam);
      // The state pointer is stored before Start, and messages that arrive before WM_INITDIALOG
      // find no state and return FALSE.
      SetWindowLongPtrA(window, DWLP_USER, lParam);
      state->layout.Start(window, state->table);
      CenterWindow(window);
      return TRUE;
    }
    auto* state = reinterpret_cast<AnchoredDialogState*>(GetWindowLongPtrA(window, DWLP_USER));
    if (!state) return FALSE;
    switch (message) {
      case WM_SIZE:
      case WM_GETMINMAXINFO: state->layout.OnMessage(message, lParam); return TRUE;
      case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
          // OK ends with 1 and Cancel with 0.
          EndDialog(window, LOWORD(wParam) == IDOK ? 1 : 0);
          return TRUE;
        }
        return FALSE;
      default: return FALSE;
    }
  });
}
}  // namespace

INT_PTR ShowAnchoredDialog(HWND owner, UINT templateId, const AnchorSpec* table) {
  // The state is on the stack; the dialog is modal, so the state lives until the call returns.
  AnchoredDialogState state{table, {}};
  return ShowDialogAnyModule(owner, templateId, AnchoredDialogProc, reinterpret_cast<LPARAM>(&state));
}

}  // namespace kesgui
