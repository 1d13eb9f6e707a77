// Resizable dialogs: the anchored controls of a table follow the dialog's size (moved and enlarged by their
// shares of the change, always from their places at the start), a size grip in the lower right corner, and
// the size the dialog may not go below.
#pragma once
#include <windows.h>

#include <vector>

#include "logic/anchor_layout.h"

namespace kesgui {

class AnchorLayoutWindow {
 public:
  AnchorLayoutWindow() = default;
  ~AnchorLayoutWindow();
  AnchorLayoutWindow(const AnchorLayoutWindow&) = delete;
  AnchorLayoutWindow& operator=(const AnchorLayoutWindow&) = delete;

  // What a resizable dialog does at WM_INITDIALOG: factors in 1/4096, Attach, then the table's controls.
  bool Start(HWND dialog, const AnchorSpec* table);

  void SetScale4096() { unit_ = kAnchorUnit4096; }
  // Records the dialog's client and window size and creates the grip.
  bool Attach(HWND dialog);
  // Adds a table's controls (ending with id 0) with their present place and size; ids that the dialog
  // has not are skipped.
  bool AddItems(const AnchorSpec* table);
  // The dialog's WM_SIZE: grip placed and shown, controls relaid.
  void OnSize();
  // The dialog's WM_GETMINMAXINFO: never smaller than when attached.
  void OnGetMinMaxInfo(MINMAXINFO* info) const;
  // WM_SIZE or WM_GETMINMAXINFO, whichever it is; false for any other message.
  bool OnMessage(UINT message, LPARAM lParam);
  HWND Grip() const { return grip_; }

 private:
  void PositionGrip();
  HWND dialog_ = nullptr;
  HWND grip_ = nullptr;
  int unit_ = kAnchorUnitDefault;
  int clientWidth_ = 0, clientHeight_ = 0;
  int gripWidth_ = 0, gripHeight_ = 0;
  int windowWidth_ = 0, windowHeight_ = 0;
  std::vector<AnchorItem> items_;
};

// A resizable dialog of the current language module that only lays itself out (OK and Cancel end it):
// a dialog shown for its layout alone.
INT_PTR ShowAnchoredDialog(HWND owner, UINT templateId, const AnchorSpec* table);

}  // namespace kesgui
