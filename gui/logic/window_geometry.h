// Geometry of the main window and its dialogs: centring, pane heights, tree width, splitter bar.
#pragma once

namespace kesgui {

struct Box {
  int left, top, right, bottom;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};
struct Point {
  int x, y;
};

// Where a window goes to be centred on its parent (kept on the screen), or on the screen without a parent.
Point ComputeCenteredPosition(const Box& window, const Box* parent, int screenWidth, int screenHeight);

// Pane and status-bar heights of the main window's client area below the toolbar.
struct PaneHeights {
  int pane;
  int status;
};
PaneHeights ComputePaneHeights(int clientHeight, int toolbarHeight, int statusHeight);

// The smallest width of either pane at the splitter, in pixels.
constexpr int kMinimumPaneWidth = 50;

// The tree's width in a client area of the given width: at most width - 50, at least 50.
int ClampTreeWidth(int width, int clientWidth);
// The x of the splitter bar while dragging, from the mouse x (right: the client width).
int SplitterBarX(int mouseX, int splitterWidth, int right);
// The tree's width once the bar is dropped at x.
int TreeWidthFromSplitterBar(int barX, int splitterWidth);

// Right edges of the status bar's three parts, from the client width and the widths of "Cursor Pos:"
// and "123,123" (a width below 0 means it could not be measured).
struct StatusPartEdges {
  int part0, part1, part2;
};
StatusPartEdges ComputeStatusPartEdges(int clientWidth, int cursorLabelWidth, int numberWidth);

}  // namespace kesgui
