// Size and checksums carried from a file's record (DirectoryInfoFile) or another entry into a
// FileToAdd whose values the writer records as they are.
#pragma once

#include <cstring>

#include "core/version/insert_version.h"

namespace ksw {

// From: any record with size, crc and the has/value pairs of MD5, SHA-1 and SHA-256.
template <typename From>
void CopyFileSums(const From& from, FileToAdd* to) {
  to->size = from.size;
  to->crc = from.crc;
  to->hasMD5 = from.hasMD5;
  std::memcpy(to->md5, from.md5, sizeof to->md5);
  to->hasSHA1 = from.hasSHA1;
  std::memcpy(to->sha1, from.sha1, sizeof to->sha1);
  to->hasSHA256 = from.hasSHA256;
  std::memcpy(to->sha256, from.sha256, sizeof to->sha256);
}

}  // namespace ksw
