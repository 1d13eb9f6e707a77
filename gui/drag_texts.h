// The texts of dragging files out of the window, from the user-interface language (the built-in English
// where the language module lacks one), as UTF-16 for the drag's messages.
#pragma once
#include <windows.h>

#include <string>

namespace kesgui {

// The string `id`; its "%s", when it has one, replaced by `value`.
std::u16string DragText(UINT id, const std::u16string& value = {});

}  // namespace kesgui
