// The progress protocol every long engine operation shares: the caller's callback receives a
// ProgressRecord at each event and may stop the operation (return 0) or skip the current file.
#pragma once

#include <cstdint>

#include "core/platform/stop_request.h"

typedef struct ZtkFile ZtkFile;

typedef struct ProgressRecord {
  void* reserved0;          // 0
  ZtkFile* archive;         // the handle being worked on
  uint32_t event;           // kProgress* of this call
  uint64_t reply;           // cleared before every call
  uintptr_t user;           // the caller's value given to the operation
  uint8_t reserved1[8];     // 0
  uint32_t directoryType;   // the version's type
  uint32_t skip;            // cleared before a per-file call; set by the callback to skip the file
  const char16_t* sourcePath;     // the file about to be read; read back after the call
  const char16_t* referencePath;  // 0 during insertion; extraction's current reference path
  const char16_t* name;           // the file's name in the version
  uint32_t targetTemporary;  // extraction: the target's temporary flag
  uint64_t plainDone;        // plain bytes so far, all files
  uint64_t encodedDone;      // encoded bytes so far, all files
  uint64_t plainTotal;
  uint64_t encodedTotal;
  uint32_t fileIndex;
  uint64_t filePlainDone;
  uint64_t fileEncodedDone;
  uint64_t fileSize;
  uint64_t fileEncodedSize;
} ProgressRecord;

// Nonzero to go on, 0 to stop (the operation then ends with -16). A missing callback means go on.
typedef int (*ProgressCallback)(ProgressRecord* record);

// Event codes, in the order an insertion sends them.
enum : uint32_t {
  kProgressAllSizesKnown = 1,
  kProgressReferenceOpening = 2,
  kProgressFileStarting = 3,
  kProgressPiece = 4,
  kProgressSizing = 5,
  kProgressVersionStarted = 17,
  kProgressFileWritten = 21,
  kProgressReferenceReleased = 22,
  kProgressVersionComplete = 23,
};

namespace ksw {

// Sends `event`: clears the reply, writes the event, calls back. True to go on. A stop the user asked
// for (Ctrl-C, see stop_request.h) stops the operation here as a callback returning 0 would, with or
// without a callback: every event is a point where the operation can undo what it began.
inline bool SendProgress(ProgressCallback callback, ProgressRecord* record, uint32_t event) {
  if (plat::StopRequested()) return false;
  if (!callback) return true;
  record->reply = 0;
  record->event = event;
  return callback(record) != 0;
}

}  // namespace ksw
