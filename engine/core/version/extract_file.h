// The work on one file of an extracted version: from its location and checksum records and its
// target entry to the rebuilt file (written, kept in memory or rewritten in place), checked.
#pragma once

#include <cstdint>

#include "core/base/error_info.h"
#include "core/container/directory_info.h"
#include "core/container/progress.h"
#include "core/container/ztk_file.h"
#include "core/version/extract_version.h"

namespace ksw {

// What one call of ExtractDirectory shares with the work on each of its files.
struct ExtractCall {
  ZtkFile* archive = nullptr;
  uint32_t version = 0;
  const DirectoryInfo* info = nullptr;
  ProgressCallback progress = nullptr;
  ProgressRecord record{};
  ExtractEventCallback events = nullptr;
  void* eventUser = nullptr;
  bool flush = false;
  // Every file is copied from its reference file and checked, whatever the archive holds for it
  // (the caller's copy of a version stands for the version).
  bool copyReferences = false;
  ErrorInfoBlock** err = nullptr;
  uint8_t* input = nullptr;   // kExtractPiece bytes of encoded input
  uint8_t* output = nullptr;  // kExtractPiece bytes: the window of rebuilt bytes
};

// Encoded bytes are read, and rebuilt bytes leave, in pieces of this size.
constexpr uint32_t kExtractPiece = 128 * 1024;

// The size of output expected of a kind (kind 2: the encoded size; 1, 4, 6, 7: the plain size); false
// for the kinds whose output is not a file of known size.
bool ExpectedOutputSize(uint32_t kind, uint64_t plainSize, uint64_t encodedSize, uint64_t* size);

// Rebuilds file `index` into `entry` after progress event 3 let it through: events 0x2000 and 0x3000
// around the work. 0, or the file's error.
int ExtractFile(ExtractCall& call, uint32_t index, FileToExtract& entry);

}  // namespace ksw
