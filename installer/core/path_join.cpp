/*
 * Plain string helpers for ANSI Windows paths that look only at backslashes, colons and ASCII
 * letters; none touches the file system. The join refuses an overlong result rather than cutting
 * it, and the root and absolute tests let callers walk up a path or reject one.
 */
#include "path_join.h"

namespace packlaunch {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool JoinPathBounded(std::string* out, size_t max_chars, std::string_view folder, std::string_view name) {
  std::string result;
  // A name with a drive or a UNC prefix replaces the folder: folder "C:\A" and name "D:\x" give
  // "D:\x".
  bool alone = name.empty() || (name.size() >= 2 && name[1] == ':') ||
               (name.size() >= 2 && name[0] == '\\' && name[1] == '\\');
  if (!alone) {
    result.assign(folder);
    // No separator after a drive colon, so "C:" and "x" give "C:x".
    if (!folder.empty() && folder.back() != ':' && folder.back() != '\\') result.push_back('\\');
  }
  result.append(name);
  if (result.size() > max_chars) {
    out->clear();
    return false;
  }
  *out = std::move(result);
  return true;
}

std::string_view FileNamePart(std::string_view path) {
  // A ':' counts as well, so "C:file" gives "file".
  size_t cut = path.find_last_of(":\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string_view FolderPart(std::string_view path) {
  size_t cut = path.rfind('\\');
  return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
}

bool IsAbsolutePath(std::string_view path) {
  if (path.size() >= 3 && IsLetter(path[0]) && path[1] == ':' && path[2] == '\\') return true;
  // \\server\share: both parts present and not empty.
  if (path.size() >= 5 && path[0] == '\\' && path[1] == '\\' && path[2] != '\\') {
    size_t sep = path.find('\\', 2);
    // The share needs at least one character after its separator, so "\\srv\" is not absolute.
    return sep != std::string_view::npos && sep + 1 < path.size() && path[sep + 1] != '\\';
  }
  return false;
}

bool IsRootPath(std::string_view path) {
  if (path.size() >= 2 && IsLetter(path[0]) && path[1] == ':')
    return path.size() == 2 || (path.size() == 3 && path[2] == '\\');
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
    std::string_view rest = path.substr(2);
    while (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);
    // server\share has exactly one separator; the server alone counts as a root as well.
    size_t sep = rest.find('\\');
    // "\\srv\share\" trims to "srv\share", one separator, a root; "\\srv\share\dir" has two and is
    // not.
    return sep == std::string_view::npos || rest.find('\\', sep + 1) == std::string_view::npos;
  }
  return path == "\\";
}

std::string TrimTrailingBackslashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '\\' && !(path.size() == 3 && path[1] == ':')) path.remove_suffix(1);
  return std::string(path);
}

// Lower folds only A-Z, so bytes above 127 must match exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && EqualNoCase(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace packlaunch
