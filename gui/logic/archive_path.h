// Checks on an archive's path before it is opened: whether its full form fits where the engine takes it.
#pragma once
#include <cstddef>
#include <string>

namespace kesgui {

// Characters of the engine's archive name, terminator included.
constexpr std::size_t kArchivePathCapacity = 260;
// Bytes of the ANSI buffer that receives a full path, terminator included.
constexpr std::size_t kFullPathBufferSize = 520;

// A full path of `length` UTF-16 units fits the engine's name whole; a path that does not fit is refused
// rather than cut, since a cut path can name another file.
bool ArchivePathFits(std::size_t length);

// The result of asking the system for a full path (GetFullPathName): its length, or 0 when it failed. The
// full path is usable only when it came back whole in a buffer of the given size.
bool FullPathComplete(std::size_t reportedLength, std::size_t bufferSize);

}  // namespace kesgui
