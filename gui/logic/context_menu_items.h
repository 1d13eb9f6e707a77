// Which commands the popup menu of the version tree or the list offers: copies of the main menu's enabled
// items, in a fixed order per pane.
#pragma once
#include <functional>
#include <optional>
#include <vector>

namespace kesgui {

enum class ContextSource { kTree, kVersionList, kFileList };
// The popup's items in order; 0 stands for a separator. isEnabled tells whether a main-menu command is
// enabled (neither grey nor disabled).
std::vector<unsigned> ContextMenuItems(ContextSource source, const std::function<bool(unsigned)>& isEnabled);

// A screen point and a screen rectangle (right and bottom outside, as the system counts them).
struct MenuPoint {
  int x = 0, y = 0;
};
struct ScreenBox {
  int left = 0, top = 0, right = 0, bottom = 0;
};
// What a pane offers for a keyboard request: whether it has the focus, whether its item (the list's
// focused item or item 0, the tree's caret) has a rectangle, the pane window's top-left corner and the
// item's rectangle in the pane (the list's label, the tree's text).
struct PaneItemBox {
  bool focused = false;
  bool found = false;
  int windowLeft = 0, windowTop = 0;
  ScreenBox item;
};
// The point of a context-menu request: a mouse point as given; the keyboard's (-1, -1) becomes the left
// edge of the focused pane's item at the middle of its height (the list asked first); none when neither
// focused pane gives a point (no menu then).
std::optional<MenuPoint> ContextMenuPoint(MenuPoint given, const PaneItemBox& list, const PaneItemBox& tree);
// The pane whose menu is shown: the one under the mouse cursor (not the one of the point); none outside both.
enum class ContextPane { kNone, kTree, kList };
ContextPane ContextMenuPane(MenuPoint cursor, const ScreenBox& tree, const ScreenBox& list);

}  // namespace kesgui
