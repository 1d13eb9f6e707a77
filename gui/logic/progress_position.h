// Where the progress bar stands while the engine reads one file of a new version: the part of the file read
// so far, placed between the two positions the command gives this step.
#pragma once
#include <cstdint>

namespace kesgui {

// The bar's position for `done` of `size` bytes of the current file, between start and end. false (the bar
// stays) when there is nothing to place: an end of 0, an empty file or start equal to end. The product is
// formed in 64 bits; where it would overflow, the size is divided by the span first. Never beyond end.
bool InFilePosition(std::uint32_t start, std::uint32_t end, std::uint64_t done, std::uint64_t size,
                    std::uint32_t* position);

// The bar's position while an insertion writes its files: the bytes read of all files so far over their
// total (known once the files are measured), so that the bar moves steadily through a large file and never
// runs back between two files; the current file's share alone while the total is not known.
bool InsertionPosition(std::uint32_t start, std::uint32_t end, std::uint64_t allDone, std::uint64_t allTotal,
                       std::uint64_t fileDone, std::uint64_t fileSize, std::uint32_t* position);

}  // namespace kesgui
