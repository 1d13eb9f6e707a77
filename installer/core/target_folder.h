// The installation's target folder: the folder of an earlier installation, and the rule that turns a
// folder the user picked into the target.
#pragma once
#include <string>
#include <string_view>

namespace packlaunch {

// The folder of the program in a registered open command ("\"C:\P\kesgui.exe\" \"%1\"" or
// "C:\kesgui.exe %1"); a drive root keeps its backslash. False when it is empty or 260 characters or more.
bool ParsePreviousInstallFolder(std::string_view command, std::string* folder);

// A picked folder becomes the target: kept when it already ends with the product folder (product_folder is
// "\Kestrowan") or is the earlier installation's folder, otherwise the product folder is appended, so that
// a shared folder (a drive root, Program Files) is never the target, whose files the uninstall removes.
// False when the picked folder is not absolute, the result would be a root, or it would not fit.
bool ChooseTargetFolder(std::string_view picked, std::string_view product_folder, std::string_view previous,
                        std::string* target);

}  // namespace packlaunch
