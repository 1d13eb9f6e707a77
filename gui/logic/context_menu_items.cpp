/*
 * Builds the popup's items from the main menu's enabled states and finds where and for which pane
 * the popup appears. ContextMenuPoint turns a keyboard request into a point on the focused item,
 * while ContextMenuPane picks the pane from the mouse cursor.
 */
#include "context_menu_items.h"

#include "lang/resource_ids.h"

namespace kesgui {

std::vector<unsigned> ContextMenuItems(ContextSource source, const std::function<bool(unsigned)>& isEnabled) {
  std::vector<unsigned> items;
  auto add = [&](unsigned id) {
    if (isEnabled(id)) items.push_back(id);
  };
  add(IDM_EXTRACT);
  add(IDM_EXTRACT_ZIP);
  switch (source) {
    case ContextSource::kFileList:
      add(IDM_FILE_PROPERTIES);
      // The separator and the two editing items are added only when at least one of them is
      // enabled, so the menu never ends in a bare separator.
      if (isEnabled(IDM_DELETE_FILES) || isEnabled(IDM_INSERT_FILES)) {
        items.push_back(0);
        add(IDM_DELETE_FILES);
        add(IDM_INSERT_FILES);
      }
      break;
    case ContextSource::kTree:
      add(IDM_DELETE_VERSIONS);
      add(IDM_VERSION_PROPERTIES);
      add(IDM_ADD_VERSION);
      break;
    case ContextSource::kVersionList:
      add(IDM_DELETE_VERSIONS);
      add(IDM_VERSION_PROPERTIES);
      add(IDM_VERSION_SUBSET);
      break;
  }
  return items;
}

std::optional<MenuPoint> ContextMenuPoint(MenuPoint given, const PaneItemBox& list, const PaneItemBox& tree) {
  const auto keyboard = [](MenuPoint p) { return p.x == -1 && p.y == -1; };
  if (!keyboard(given)) return given;
  // The list is tried first, and the first focused pane decides: a focused list without a
  // rectangle ends the search.
  for (const PaneItemBox* pane : {&list, &tree}) {
    if (!pane->focused) continue;
    if (!pane->found) return std::nullopt;
    // Example: window at (100, 200) and item left 4, top 10, bottom 26 give the point (104, 218).
    const MenuPoint point{pane->windowLeft + pane->item.left, pane->windowTop + (pane->item.top + pane->item.bottom) / 2};
    // A computed point of (-1, -1) would read as a keyboard request again, so no menu is shown.
    if (keyboard(point)) return std::nullopt;
    return point;
  }
  return std::nullopt;
}

ContextPane ContextMenuPane(MenuPoint cursor, const ScreenBox& tree, const ScreenBox& list) {
  const auto inside = [&](const ScreenBox& box) {
    return cursor.x >= box.left && cursor.x < box.right && cursor.y >= box.top && cursor.y < box.bottom;
  };
  // Edges are half-open, and the tree is tested first, so it wins where the two boxes overlap.
  if (inside(tree)) return ContextPane::kTree;
  if (inside(list)) return ContextPane::kList;
  return ContextPane::kNone;
}

}  // namespace kesgui
