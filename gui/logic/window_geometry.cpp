/*
 * Pixel arithmetic for the main window with no window calls: centring, the split of the client
 * height, splitter limits and the status bar's part edges.
 */
#include "window_geometry.h"

#include <algorithm>

namespace kesgui {

Point ComputeCenteredPosition(const Box& window, const Box* parent, int screenWidth, int screenHeight) {
  const int width = window.Width();
  const int height = window.Height();
  if (!parent) return {(screenWidth - width) / 2, (screenHeight - height) / 2};
  int x = parent->left + (parent->Width() - width) / 2;
  int y = parent->top + (parent->Height() - height) / 2;
  // The window is pushed right to 0 first and then pulled back from the right edge, so a window
  // wider than the screen ends with a negative x.
  x = std::max(x, 0);
  if (x + width > screenWidth) x = screenWidth - width;
  y = std::max(y, 0);
  if (y + height > screenHeight) y = screenHeight - height;
  return {x, y};
}

PaneHeights ComputePaneHeights(int clientHeight, int toolbarHeight, int statusHeight) {
  if (clientHeight < toolbarHeight) return {0, 0};
  const int below = clientHeight - toolbarHeight;
  if (statusHeight < below) return {below - statusHeight, statusHeight};
  return {0, below};
}

int ClampTreeWidth(int width, int clientWidth) {
  return std::max(std::min(width, clientWidth - kMinimumPaneWidth), kMinimumPaneWidth);
}

int SplitterBarX(int mouseX, int splitterWidth, int right) {
  int x = mouseX - splitterWidth / 2;
  x = std::max(x, kMinimumPaneWidth);
  x = std::min(x, right - kMinimumPaneWidth);
  // With the mouse at 200 and a splitter width of 2, x is 199. It is kept within [50, right - 50]
  // and returned as 200.
  return x + 1;
}

// Half the splitter width is subtracted, without going below 0: bar 200 with width 2 gives 199.
int TreeWidthFromSplitterBar(int barX, int splitterWidth) { return barX - std::min(barX, splitterWidth / 2); }

StatusPartEdges ComputeStatusPartEdges(int clientWidth, int cursorLabelWidth, int numberWidth) {
  StatusPartEdges edges{0, 0, clientWidth};
  if (numberWidth >= 0) edges.part1 = clientWidth - numberWidth - 8;
  // part0 moves only when both widths were measured; otherwise it stays 0. Each gap adds 8 pixels.
  if (cursorLabelWidth >= 0 && numberWidth >= 0) edges.part0 = edges.part1 - cursorLabelWidth - 8;
  return edges;
}

}  // namespace kesgui
