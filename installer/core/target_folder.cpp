/*
 * Derives an earlier installation's folder from a registered open command and turns a picked
 * folder into the install target; both return false rather than a path that fails their checks.
 */
#include "target_folder.h"

#include "path_join.h"

namespace packlaunch {

bool ParsePreviousInstallFolder(std::string_view command, std::string* folder) {
  std::string_view path;
  if (!command.empty() && command[0] == '"') {
    size_t close = command.find('"', 1);
    // Without a closing quote the rest of the command is the path.
    path = command.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
  } else {
    path = command.substr(0, command.find(' '));
  }
  size_t cut = path.rfind('\\');
  // A cut within the first three characters keeps the backslash: "C:\kesgui.exe" gives "C:\".
  if (cut != std::string_view::npos) path = path.substr(0, cut < 3 ? cut + 1 : cut);
  if (path.empty() || path.size() >= 260) return false;
  folder->assign(path);
  return true;
}

bool ChooseTargetFolder(std::string_view picked, std::string_view product_folder, std::string_view previous,
                        std::string* target) {
  std::string folder = TrimTrailingBackslashes(picked);
  if (!IsAbsolutePath(folder) && !IsRootPath(folder)) return false;
  // A root is never kept, so picking "C:\" becomes "C:" plus "\Kestrowan".
  bool keep = !IsRootPath(folder) &&
              (EndsWithNoCase(folder, product_folder) ||
               (!previous.empty() && EqualNoCase(folder, TrimTrailingBackslashes(previous))));
  std::string result = folder;
  if (!keep) {
    if (!result.empty() && result.back() == '\\') result.pop_back();
    result.append(product_folder);
  }
  // The result must also stay 20 characters under kMaxPathChars, at most 239.
  if (IsRootPath(result) || !IsAbsolutePath(result) || result.size() > kMaxPathChars - 20) return false;
  *target = std::move(result);
  return true;
}

}  // namespace packlaunch
