#include "archive_path.h"

#include "ansi_text.h"

namespace kesgui {

bool ArchivePathFits(std::size_t length) { return length > 0 && length < kArchivePathCapacity; }

bool FullPathComplete(std::size_t reportedLength, std::size_t bufferSize) {
  return reportedLength > 0 && reportedLength < bufferSize;
}

bool IsSameArchivePath(const std::string& fullA, const std::string& fullB) {
  if (fullA.empty() || fullB.empty()) return false;
  if (fullA.size() != fullB.size()) return false;
  return EqualsIgnoringAsciiCase(fullA.c_str(), fullB.c_str());
}

}  // namespace kesgui
