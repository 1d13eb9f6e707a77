/*
 * Both checks refuse a length of zero and require the length to leave room for the terminator.
 */
#include "archive_path.h"

namespace kesgui {

bool ArchivePathFits(std::size_t length) { return length > 0 && length < kArchivePathCapacity; }

bool FullPathComplete(std::size_t reportedLength, std::size_t bufferSize) {
  return reportedLength > 0 && reportedLength < bufferSize;
}

}  // namespace kesgui
