/*
 * Integer layout arithmetic for resizable dialogs. MulDivRounded scales the dialog's growth by a
 * factor over a unit, and AnchoredRect adds the scaled amounts to a control's recorded rectangle
 * with saturating sums. The grip helpers place the size grip at the bottom right and describe its
 * triangle row by row. Three anchor tables give each control's factors in 4096ths and end with an
 * all-zero entry.
 */
#include "anchor_layout.h"

#include <limits>

#include "lang/resource_ids.h"

namespace kesgui {

int MulDivRounded(int a, int b, int c) {
  if (c == 0) return 0;
  // The 64-bit product cannot overflow for int inputs. A negative divisor is moved into the
  // product so rounding depends only on the product's sign: (3,1,2) gives (3+1)/2 = 2 and (-3,1,2)
  // gives (-3-1)/2 = -2, since division truncates toward zero.
  std::int64_t product = std::int64_t(a) * b;
  std::int64_t divisor = c;
  if (divisor < 0) {
    product = -product;
    divisor = -divisor;
  }
  const std::int64_t half = divisor / 2;
  const std::int64_t result = product >= 0 ? (product + half) / divisor : (product - half) / divisor;
  if (result > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (result < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return int(result);
}

namespace {
// Saturating sum, so extreme sizes clamp instead of wrapping.
int Add(int a, int b) {
  const std::int64_t sum = std::int64_t(a) + b;
  if (sum > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (sum < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return int(sum);
}
}  // namespace

Box AnchoredRect(const AnchorItem& item, int dw, int dh, int unit) {
  const AnchorSpec& s = item.spec;
  int left = item.left, top = item.top, width = item.width, height = item.height;
  if (s.moveX || s.moveY) {
    // E.g. moveX 4096 with unit 4096 and dw 30 moves a control at left 10 to 40; growWidth 2048
    // would widen it by MulDivRounded(30, 2048, 4096) = 15.
    left = Add(left, MulDivRounded(dw, s.moveX, unit));
    top = Add(top, MulDivRounded(dh, s.moveY, unit));
  }
  if (s.growWidth || s.growHeight) {
    width = Add(width, MulDivRounded(dw, s.growWidth, unit));
    height = Add(height, MulDivRounded(dh, s.growHeight, unit));
  }
  // The box is left, top, right and bottom, with right and bottom taken from the moved origin plus
  // the grown size.
  return {left, top, Add(left, width), Add(top, height)};
}

Point SizeGripPosition(int clientWidth, int clientHeight, int gripWidth, int gripHeight) {
  return {clientWidth - gripWidth, clientHeight - gripHeight};
}

std::vector<GripRowSpan> SizeGripRegionRows(int gripWidth, int gripHeight) {
  std::vector<GripRowSpan> rows;
  for (int y = 0; y < gripHeight; ++y) {
    // E.g. width 3 and height 5: row 0 has left 3 and is skipped as empty, rows 1 to 3 start at 2,
    // 1 and 0, and row 4 is clamped to start at 0.
    const int left = gripWidth - y;
    if (left < gripWidth && left >= 0) rows.push_back({y, left, gripWidth});
    else if (left < 0) rows.push_back({y, 0, gripWidth});
  }
  return rows;
}

namespace {
// Ids of the dialogs' controls.
enum : int {
  kOk = 1, kCancel = 2, kHelp = IDC_HELP_BUTTON, kName = 1015, kComment = 1029, kVersions = 1130, kAlsoRenamed = 1131,
  kSelectAll = 1198, kUnselectAll = 1199, kGathered = 1135, kGatherAdd = 1136, kGatherFolder = 1002,
  kGatherRemove = 1006, kGatherClear = 1137, kInsertText = 1143, kVersionsLabel = 1144, kVersionsText = 1142
};
// A factor of kFull passes on the whole growth, and 2048 passes half.
constexpr int kFull = kAnchorUnit4096;

const AnchorSpec kVersionProperties[] = {
    {kComment, 0, 0, kFull, kFull, 0}, {kName, 0, 0, kFull, 0, 0}, {kOk, kFull, kFull, 0, 0, 0},
    {kCancel, kFull, kFull, 0, 0, 0},  {kHelp, kFull, kFull, 0, 0, 0}, {0, 0, 0, 0, 0, 0}};

// The select, unselect and help buttons move by 682, 2048 and 3413 of 4096ths of the width growth,
// so they stay spread along the bottom edge.
const AnchorSpec kDeleteFiles[] = {
    {kVersions, 0, 0, kFull, kFull, 0},   {kAlsoRenamed, 0, kFull, 0, 0, 0}, {kOk, kFull, 0, 0, 0, 0},
    {kCancel, kFull, 0, 0, 0, 0},         {kSelectAll, 682, kFull, 0, 0, 0}, {kUnselectAll, 2048, kFull, 0, 0, 0},
    {kHelp, 3413, kFull, 0, 0, 0},        {0, 0, 0, 0, 0, 0}};

// The gathered list grows by 2560 of 4096 of the height growth, and the controls below it move by
// that same share; the versions list takes the remaining 1536, so the two use the whole growth.
const AnchorSpec kInsertFiles[] = {
    {kOk, kFull, 0, 0, 0, 0},           {kCancel, kFull, 0, 0, 0, 0},
    {kInsertText, 0, 0, kFull, 0, 0},   {kGathered, 0, 0, kFull, 2560, 0},
    {kGatherAdd, 2048, 2560, 0, 0, 0},  {kGatherFolder, 2048, 2560, 0, 0, 0},
    {kGatherRemove, 2048, 2560, 0, 0, 0}, {kGatherClear, 2048, 2560, 0, 0, 0},
    {kVersionsLabel, 0, 2560, kFull, 0, 0}, {kVersionsText, 0, 2560, kFull, 0, 0},
    {kVersions, 0, 2560, kFull, 1536, 0}, {kSelectAll, 2048, kFull, 0, 0, 0},
    {kUnselectAll, 2048, kFull, 0, 0, 0}, {kHelp, 2048, kFull, 0, 0, 0},
    {0, 0, 0, 0, 0, 0}};
}  // namespace

const AnchorSpec* VersionPropertiesAnchors() { return kVersionProperties; }
const AnchorSpec* DeleteFilesAnchors() { return kDeleteFiles; }
const AnchorSpec* InsertFilesAnchors() { return kInsertFiles; }

}  // namespace kesgui
