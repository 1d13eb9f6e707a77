// The work on one file of an extracted version: from its location and checksum records and its
// target entry to the rebuilt file (written, kept in memory or rewritten in place), checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/error_info.h"
#include "core/container/directory_info.h"
#include "core/container/progress.h"
#include "core/container/ztk_file.h"
#include "core/version/extract_version.h"

namespace ksw {

class ExtractAhead;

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
  // Refusals per entry (ExtractOptions::refusals), or null.
  const std::vector<std::u16string>* refusals = nullptr;
  ErrorInfoBlock** err = nullptr;
  uint8_t* input = nullptr;   // kExtractPiece bytes of encoded input
  uint8_t* output = nullptr;  // kExtractPiece bytes: the window of rebuilt bytes
  // Files decoded ahead on workers (null: every file is decoded in its turn).
  ExtractAhead* ahead = nullptr;

  // Why entry i is refused, or null.
  const char16_t* RefusalOf(uint32_t i) const {
    return refusals && i < refusals->size() && !(*refusals)[i].empty() ? (*refusals)[i].c_str() : nullptr;
  }
};

// Encoded bytes are read, and rebuilt bytes leave, in pieces of this size.
constexpr uint32_t kExtractPiece = 128 * 1024;

// The size of output expected of a kind (kind 2: the encoded size; 1, 4, 6, 7: the plain size); false
// for the kinds whose output is not a file of known size.
bool ExpectedOutputSize(uint32_t kind, uint64_t plainSize, uint64_t encodedSize, uint64_t* size);

// Positions the archive's reader at the encoded bytes of the file block at `location` (its encoded
// size checked) and takes the block's own date when it has one. 0, or the error; *message is the
// fault to report for the file when the reader did not report it itself.
int OpenFileBlock(ZtkFile* archive, const ztk::FileLocation& location, ZtkTm* date, bool* hasDate,
                  const char16_t** message, ErrorInfoBlock** err);
// Reads the file's encoded bytes (location.encodedSize of room at `into`) in the pieces its own work
// reads them in (their sizes in *reads), then its post-file record. 0, or the error.
int ReadStoredData(ZtkFile* archive, const ztk::FileLocation& location, uint8_t* into, std::vector<uint32_t>* reads,
                   uint64_t* postPlain, ZtkTm* date, bool* hasDate, ErrorInfoBlock** err);

// Rebuilds file `index` into `entry` after progress event 3 let it through: events 0x2000 and 0x3000
// around the work. 0, or the file's error.
int ExtractFile(ExtractCall& call, uint32_t index, FileToExtract& entry);
// File `index` refused in its turn without being tried: events 0x2000 and 0x3000 with -2, and the
// error block (when still empty) naming the file with `why`. Returns -2.
int RefuseFile(ExtractCall& call, uint32_t index, FileToExtract& entry, const char16_t* why);

}  // namespace ksw
