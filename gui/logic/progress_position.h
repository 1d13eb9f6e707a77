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

}  // namespace kesgui
