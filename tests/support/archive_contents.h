// Rebuilds the files of every version of an archive straight from its blocks -- the container's block
// reader, the codec decoders and the patch reader -- so that tests of writers can check what an
// archive holds without an extraction engine. Every file's rebuilt bytes are checked against its
// recorded CRC-32 and hashes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/container/file_records.h"
#include "core/container/container_format.h"

namespace ksw::test {

using Bytes = std::vector<uint8_t>;

struct StoredFile {
  std::u16string name;
  std::map<uint32_t, Bytes> tags;  // every tag of the file's list in the directory block
  uint32_t kind = 0;               // tag 8
  ksw::ztk::FileLocation location;  // tag 5
  ZtkCrcInfoParam checksums{};      // the first record of tag 6
  Bytes encoded;                    // the file block's encoded bytes (none without a block)
  bool hasBlock = false;
  bool rebuilt = false;             // false for a reference-only file whose bytes were not given
  Bytes content;
};

struct StoredVersion {
  uint32_t type = 0;
  std::u16string name, comment;  // tags 2050 and 2051 of the version's list in the tag-list set
  std::vector<StoredFile> files;
};

// Reads and rebuilds every version. `references` gives the bytes of reference-only files by name (a
// patch against such a file needs them). False with a message when anything cannot be read, decoded
// or does not match its checksums.
bool ReadArchiveContents(const std::filesystem::path& archive, std::vector<StoredVersion>* versions,
                         std::string* error, const std::map<std::u16string, Bytes>& references = {});

}  // namespace ksw::test
