// Resizable dialogs: the controls of an anchor table follow the dialog's size (moved and enlarged by their
// shares of the change, always from their places at the start).
#pragma once
#include <windows.h>

#include <vector>

#include "logic/anchor_layout.h"

namespace kesgui {

// The controls of an anchor table (ending with id 0) with their present place and size in the dialog's
// client area; ids that the dialog has not are skipped.
std::vector<AnchorItem> RecordAnchoredControls(HWND dialog, const AnchorSpec* table);

class AnchoredControls {
 public:
  // Records the controls of the table (ending with id 0) where they stand now; unit: the factors' unit.
  void Attach(HWND dialog, const AnchorSpec* table, int unit);
  // WM_SIZE: places every recorded control for the present client size.
  void Resize();

 private:
  HWND dialog_ = nullptr;
  int unit_ = kAnchorUnit4096;
  int width_ = 0, height_ = 0;
  std::vector<AnchorItem> items_;
};

}  // namespace kesgui
