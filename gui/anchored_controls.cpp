/*
 * Records the anchored controls of a dialog where they stand at attach time. On each resize, every
 * control is placed again by the client area's change, always counted from that record and never
 * from the last layout. The moves are batched with DeferWindowPos; when a batch cannot be started
 * or continued, each control is moved at once with SetWindowPos.
 */
#include "anchored_controls.h"

namespace kesgui {

std::vector<AnchorItem> RecordAnchoredControls(HWND dialog, const AnchorSpec* table) {
  std::vector<AnchorItem> items;
  for (const AnchorSpec* spec = table; spec && spec->id != 0; ++spec) {
    HWND control = GetDlgItem(dialog, spec->id);
    if (!control) continue;
    RECT r{};
    GetWindowRect(control, &r);
    // The screen rectangle becomes dialog client coordinates, both corners in one call.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    items.push_back({*spec, int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top)});
  }
  return items;
}

void AnchoredControls::Attach(HWND dialog, const AnchorSpec* table, int unit) {
  dialog_ = dialog;
  unit_ = unit;
  RECT client{};
  GetClientRect(dialog, &client);
  width_ = client.right;
  height_ = client.bottom;
  items_ = RecordAnchoredControls(dialog, table);
}

void AnchoredControls::Resize() {
  if (!dialog_) return;
  RECT client{};
  GetClientRect(dialog_, &client);
  // The change in size is counted from the size recorded at attach time, so dw and dh are zero
  // until the dialog is resized.
  const int dw = client.right - width_, dh = client.bottom - height_;
  HDWP batch = BeginDeferWindowPos(int(items_.size()));
  for (const AnchorItem& item : items_) {
    HWND control = GetDlgItem(dialog_, item.spec.id);
    if (!control) continue;
    const Box box = AnchoredRect(item, dw, dh, unit_);
    if (batch)
      batch = DeferWindowPos(batch, control, nullptr, box.left, box.top, box.Width(), box.Height(),
                             SWP_NOZORDER | SWP_NOACTIVATE);
    else
      SetWindowPos(control, nullptr, box.left, box.top, box.Width(), box.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // EndDeferWindowPos moves every control at once; the whole dialog is then marked for repainting.
  if (batch) EndDeferWindowPos(batch);
  InvalidateRect(dialog_, nullptr, TRUE);
}

}  // namespace kesgui
