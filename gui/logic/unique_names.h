// One version never holds two files of one name: of the files gathered into one request, the later of two
// whose names are equal (compared without regard to case, as the file system compares them) replaces the
// earlier one.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kesgui {

// The key two names compare equal by; the window passes the system's own upper-casing.
using NameKey = std::function<std::u16string(const std::u16string& name)>;

// The indexes of the names to keep, rising: each name's last occurrence, so the surviving entry stands where
// the later one stood. An empty name is always kept.
std::vector<std::size_t> LastOfEachName(const std::vector<std::u16string>& names, const NameKey& key);

}  // namespace kesgui
