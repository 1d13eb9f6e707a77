// Which commands the popup menu of the version tree or the list offers: copies of the main menu's enabled
// items, in a fixed order per pane.
#pragma once
#include <functional>
#include <vector>

namespace kesgui {

enum class ContextSource { kTree, kVersionList, kFileList };
// The popup's items in order; 0 stands for a separator. isEnabled tells whether a main-menu command is
// enabled (neither grey nor disabled).
std::vector<unsigned> ContextMenuItems(ContextSource source, const std::function<bool(unsigned)>& isEnabled);

}  // namespace kesgui
