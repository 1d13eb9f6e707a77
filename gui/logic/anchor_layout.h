// The arithmetic of resizable dialogs: which share of the dialog's growth moves and enlarges each anchored
// control, the capacity of the anchor table, and the size grip's place and shape.
#pragma once
#include <cstdint>
#include <vector>

#include "window_geometry.h"

namespace kesgui {

// a * b / c rounded to the nearest whole number, halves away from zero (as the system's MulDiv rounds);
// 0 when c is 0, and the nearest representable value when the result does not fit.
int MulDivRounded(int a, int b, int c);

// One entry of a dialog's anchor table (factors in units of the layout's unit; a table ends with id 0).
struct AnchorSpec {
  int id, moveX, moveY, growWidth, growHeight, repaint;
};

// An anchored control: its table entry and its place and size when it was added (client coordinates).
struct AnchorItem {
  AnchorSpec spec;
  int left, top, width, height;
};

// The factor units: the record starts with 65536, the dialogs switch to 4096.
constexpr int kAnchorUnitDefault = 65536;
constexpr int kAnchorUnit4096 = 4096;

// Where a control goes when the client area differs by (dw, dh) from its size at attach time. Always
// computed from the recorded place and size, so resizing back restores the control exactly.
Box AnchoredRect(const AnchorItem& item, int dw, int dh, int unit);

// The grip's top-left corner in a client area of the given size.
Point SizeGripPosition(int clientWidth, int clientHeight, int gripWidth, int gripHeight);

// The part of the grip that stays in its window region, row by row: on row y the columns from
// gripWidth - y to gripWidth (exclusive), the lower right triangle.
struct GripRowSpan {
  int y, left, right;
};
std::vector<GripRowSpan> SizeGripRegionRows(int gripWidth, int gripHeight);

// The anchor tables of the resizable dialogs (ending with id 0).
const AnchorSpec* VersionPropertiesAnchors();  // dialog 167
const AnchorSpec* DeleteFilesAnchors();        // dialog 176
const AnchorSpec* InsertFilesAnchors();        // dialog 179

}  // namespace kesgui
