// Path joining with a hard length limit, file-name parts and absolute/root tests for ANSI Windows paths.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace packlaunch {

// Longest path (without terminator) the installer hands to the narrow file functions.
constexpr size_t kMaxPathChars = 259;

// folder, a backslash unless the folder is empty or ends with ':' or a backslash, then name; a name that
// is empty, has a drive or begins with two backslashes stands alone. False (and out empty) when the
// result would be longer than max_chars: a cut path is never used.
bool JoinPathBounded(std::string* out, size_t max_chars, std::string_view folder, std::string_view name);

// The part behind the last ':' or backslash (the whole path when there is none).
std::string_view FileNamePart(std::string_view path);

// The folder part of a path: everything before its last backslash (empty when there is none).
std::string_view FolderPart(std::string_view path);

// "X:\..." or "\\server\share..." (a path the shell and the file functions take without a current folder).
bool IsAbsolutePath(std::string_view path);

// A drive root ("C:", "C:\") or the root of a share ("\\server\share", with or without a trailing backslash).
bool IsRootPath(std::string_view path);

// The path without trailing backslashes, except the one of a drive root.
std::string TrimTrailingBackslashes(std::string_view path);

// ASCII case-insensitive comparisons (file names of the installer's own texts).
bool EqualNoCase(std::string_view a, std::string_view b);
bool EndsWithNoCase(std::string_view text, std::string_view suffix);

}  // namespace packlaunch
