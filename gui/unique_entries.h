// One file per name in a new version: of two entries whose names the file system would take for one (letter
// case aside, compared as Windows compares file names), the later one stays, in its place.
#pragma once
#include <string>
#include <vector>

#include "version_writer.h"

namespace kesgui {

// The name with its letters upper-cased as the system does for file names (the invariant upper-casing).
std::u16string FileNameKey(const std::u16string& name);

// The entries with every earlier entry of a repeated name left out; folder entries (left out of a version
// anyway) all stay.
std::vector<AddEntry> OneEntryPerName(const std::vector<AddEntry>& entries);

}  // namespace kesgui
