/*
 * Checks values read for an uninstall before they are used as paths, and writes the batch that
 * deletes the program. The path checks refuse relative paths, device prefixes, ".." parts, '/' and
 * any ':' past the drive. EscapeBatchText doubles '%' in every path placed in the batch.
 */
#include "uninstall_rules.h"

#include <cstring>

namespace kesgui {
namespace {
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsAbsolute(const char* path) {
  if (IsLetter(path[0]) && path[1] == ':' && path[2] == '\\') return true;
  // A UNC path's third character may not be '\', '.' or '?', which turns away "\\\", "\\.\" and
  // "\\?\".
  return path[0] == '\\' && path[1] == '\\' && path[2] && path[2] != '\\' && path[2] != '.' && path[2] != '?';
}

// A ".." between separators (or at an end) anywhere in the path.
bool HasParentPart(const char* path) {
  const char* part = path;
  for (const char* p = path;; ++p) {
    if (*p == '\\' || *p == '/' || *p == '\0') {
      // Only a whole part of exactly two dots counts: "a\..\b" and "a/.." match, while "a..b" and
      // "..." do not.
      if (p - part == 2 && part[0] == '.' && part[1] == '.') return true;
      if (!*p) return false;
      part = p + 1;
    }
  }
}

bool EndsWithNoCase(const char* text, const char* tail) {
  const std::size_t n = std::strlen(text), m = std::strlen(tail);
  if (n < m) return false;
  for (std::size_t i = 0; i < m; ++i) {
    char c = text[n - m + i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    // Only the text is folded, so tail is compared as given and must be lower case.
    if (c != tail[i]) return false;
  }
  return true;
}
}  // namespace

bool IsBareFileName(const char* name) {
  if (!name || !*name) return false;
  if (std::strpbrk(name, "\\/:")) return false;
  // Any "..", even inside a name such as "a..b", is refused.
  return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 && !std::strstr(name, "..");
}

bool IsDeletableShortcut(const char* path) {
  if (!path || !IsAbsolute(path) || HasParentPart(path) || std::strchr(path, '/')) return false;
  // A ':' is allowed only as a drive's own second character, so a UNC path may hold none.
  if (std::strchr(path + 2, ':')) return false;
  return EndsWithNoCase(path, ".lnk") || EndsWithNoCase(path, ".url");
}

bool IsRemovableFolder(const char* path) {
  return path && IsAbsolute(path) && !HasParentPart(path) && !std::strchr(path + 2, ':') && !std::strchr(path, '/');
}

unsigned ParseDeleteCount(const char* text) {
  unsigned value = 0;
  if (!text) return 0;
  while (*text == ' ') ++text;
  for (; *text >= '0' && *text <= '9'; ++text) {
    // Digits are read after leading blanks up to the first non-digit. Once the value passes
    // 100000, another digit gives 0, so the result never exceeds 1000009.
    if (value > 100000) return 0;
    value = value * 10 + unsigned(*text - '0');
  }
  return value;
}

std::string EscapeBatchText(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    // "100%" becomes "100%%", which cmd reads back as "100%".
    if (c == '%') out += '%';
  }
  return out;
}

std::string BuildUninstallBatch(const std::string& program, const std::string& folder, const std::string& pause,
                                unsigned tries) {
  const std::string p = EscapeBatchText(program), f = EscapeBatchText(folder), w = EscapeBatchText(pause);
  std::string text;
  text += "@echo off\r\n";
  text += "set tries=0\r\n";
  text += ":repeat\r\n";
  // Example with tries 3: three deletes are tried, with a pause after each of the first two
  // failures. The batch then goes on to the folder even if the program remains. A tries of 0 still
  // makes one attempt.
  text += "del /f \"" + p + "\" >nul 2>&1\r\n";
  text += "if not exist \"" + p + "\" goto removed\r\n";
  text += "set /a tries=%tries%+1\r\n";
  text += "if %tries% geq " + std::to_string(tries) + " goto removed\r\n";
  text += "\"" + w + "\" -n 2 127.0.0.1 >nul 2>&1\r\n";
  text += "goto repeat\r\n";
  text += ":removed\r\n";
  // rd without /s removes the folder only when it is empty.
  text += "rd \"" + f + "\" >nul 2>&1\r\n";
  // "%~f0" is the batch's own full path. exit stands on the same line, which cmd has already read
  // before the file is gone.
  text += "del \"%~f0\" >nul 2>&1 & exit\r\n";
  return text;
}

}  // namespace kesgui
