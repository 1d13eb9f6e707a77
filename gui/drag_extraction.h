// The engine side of dragging files out of the window: a version's stored names in UTF-16, and the
// extraction of chosen files of a version into the drag's own folder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kesgui {

// The stored names of version `version` of an open archive, in file order; false when they cannot be read.
bool ReadVersionFileNames(void* archive, std::uint32_t version, std::vector<std::u16string>* names);

// Rebuilds the files `chosen` (indexes) of `version` under `folder`, each under its stored name. Refused
// (false, nothing written) when the version's names are no longer `expectedNames`. progress(0..100).
// false with the engine's message in *error.
bool ExtractChosenFiles(void* archive, std::uint32_t version, const std::vector<std::uint32_t>& chosen,
                        const std::vector<std::u16string>& expectedNames, const std::u16string& folder,
                        void (*progress)(std::uint32_t percent, void* user), void* progressUser, std::u16string* error,
                        const std::u16string* baseFolder = nullptr, std::uint32_t baseVersion = 0);
// (baseFolder: the folder holding the files of a checksum-only first version, proved for baseVersion.)

}  // namespace kesgui
