/*
 * Makes and recognises work-folder names: a prefix chosen by kind, then the process and a counter
 * in lowercase hexadecimal, joined by a dash. IsWorkFolderName accepts only that exact shape, and
 * IsLeftoverWorkFolder calls takeOver only for names that pass it.
 */
#include "work_folders.h"

#include <cstdio>

namespace kesgui {
namespace {
const char* PrefixOf(WorkFolderKind kind) { return kind == WorkFolderKind::Add ? "kesgui" : "kesdrag"; }

// 1 to 8 hexadecimal digits from `at` up to `stop`; the value into *value.
bool HexNumber(const std::string& text, std::size_t at, std::size_t stop, std::uint32_t* value) {
  // An empty digit run is refused, and so is a run over 8 digits, which keeps the value within 32
  // bits. Upper-case digits fail as well, matching the lowercase that %lx writes.
  if (stop <= at || stop - at > 8) return false;
  std::uint32_t v = 0;
  for (std::size_t i = at; i < stop; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    v = v * 16 + std::uint32_t(digit);
  }
  *value = v;
  return true;
}
}  // namespace

std::string WorkFolderName(WorkFolderKind kind, std::uint32_t process, std::uint32_t n) {
  char name[40];
  std::snprintf(name, sizeof name, "%s%lx-%lx", PrefixOf(kind), static_cast<unsigned long>(process),
                static_cast<unsigned long>(n));
  return name;
}

bool IsWorkFolderName(const std::string& name) {
  for (WorkFolderKind kind : {WorkFolderKind::Add, WorkFolderKind::Drag}) {
    const std::string prefix = PrefixOf(kind);
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    // Everything after the first dash must be hexadecimal, so "kesgui1-2-3" fails. "kesdrag" does
    // not start with "kesgui", so at most one prefix can match.
    const std::size_t dash = name.find('-', prefix.size());
    std::uint32_t process = 0, n = 0;
    return dash != std::string::npos && HexNumber(name, prefix.size(), dash, &process) &&
           HexNumber(name, dash + 1, name.size(), &n);
  }
  return false;
}

bool IsLeftoverWorkFolder(const std::string& name, const std::function<bool()>& takeOver) {
  // The && means takeOver runs only for names that passed the check, so folders of other programs
  // are not tried.
  return IsWorkFolderName(name) && takeOver();
}

}  // namespace kesgui
