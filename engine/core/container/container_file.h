// The positioned container file beneath an archive handle: maps data positions and block positions
// onto the file behind its prefix, pads to the alignment, and writes header lengths and the end
// record when the container is finalised.
#pragma once

#include <cstdint>

#include "core/base/error_info.h"
#include "core/platform/export.h"

typedef struct LowLevelHandle LowLevelHandle;
typedef struct ZtkTailJournal ZtkTailJournal;

// Open flags: 2 read, 4 read and write, 8 (with 4) create.
enum : uint32_t {
  kZtkOpenRead = 2,
  kZtkOpenReadWrite = 4,
  kZtkOpenCreate = 8,
};

typedef struct ZtkContainerFileParam {
  uint32_t size;  // sizeof(ZtkContainerFileParam)
  uint32_t flags;
  const char16_t* name;
} ZtkContainerFileParam;

typedef struct ZtkContainerFile {
  uint32_t size;
  uint32_t flags;
  char16_t* name;
  LowLevelHandle* handle;
  uint32_t alignment;
  uint32_t alignmentShift;
  uint32_t readOnly;
  uint64_t dataLength;  // bytes of the data area
  uint64_t position;    // current data position
  uint32_t prefix;      // bytes in front of the container
  uint32_t written;     // set by any write; cleared when the end record has been written
  // Crash safety (tail_journal.h): the journal of the change being written into a complete archive,
  // and whether the file on disk is a complete container (opened, or finalised since its creation).
  ZtkTailJournal* journal;
  uint32_t complete;
} ZtkContainerFile;

// Opens (or with flags 4 | 8 creates) a container file; null on failure (the slot says why). A created
// container gets its header with alignment 4 at once; an existing one is found through its end record
// and its header is checked, after the tail of a change that was cut short has been restored.
KSW_EXTERN_C ZtkContainerFile* OpenZtkContainerFile(const ZtkContainerFileParam* param, ErrorInfoBlock** err);
// Writes the end record when due, closes and frees. 0, -1 for null, -2 when writing or closing failed.
// A change that could not be finished is rolled back to the archive as it was before it.
KSW_EXTERN_C int CloseZtkContainerFile(ZtkContainerFile* file, ErrorInfoBlock** err);

// Reads at most n bytes at the current data position, never beyond the data area; a short count is no
// error. *error: 0, -1 null file, -2 read failure.
KSW_EXTERN_C uint32_t ReadZtkData(ZtkContainerFile* file, void* buffer, uint32_t n, int* error, ErrorInfoBlock** err);
// Writes n bytes at the current data position; the data area grows when the position passes its end.
// *error -2 when fewer than n bytes were written.
KSW_EXTERN_C uint32_t WriteZtkData(ZtkContainerFile* file, const void* data, uint32_t n, int* error,
                                   ErrorInfoBlock** err);
// 0, or -1 when the position lies beyond the data area or the file cannot be positioned.
KSW_EXTERN_C int SeekZtkData(ZtkContainerFile* file, uint64_t position, ErrorInfoBlock** err);
KSW_EXTERN_C int SeekZtkBlock(ZtkContainerFile* file, uint64_t blockPosition, ErrorInfoBlock** err);
KSW_EXTERN_C int GetZtkDataPosition(ZtkContainerFile* file, uint64_t* position);
// -1 when the current position is not on an alignment boundary.
KSW_EXTERN_C int GetZtkBlockPosition(ZtkContainerFile* file, uint64_t* blockPosition, int* error);
// Bytes up to the next alignment boundary: written as zeros, or (write 0) read and dropped.
KSW_EXTERN_C uint32_t PadZtkToAlignment(ZtkContainerFile* file, int write, int* error, ErrorInfoBlock** err);
KSW_EXTERN_C int GetZtkDataLength(ZtkContainerFile* file, uint32_t* low, uint32_t* high);
// Rebuilds the header with the total length, writes the end record after the data area, cuts the
// file there and flushes it to the device; the change is then complete. Only for a writable file that
// was written to; 0 or -2.
KSW_EXTERN_C int WriteZtkEndRecord(ZtkContainerFile* file, ErrorInfoBlock** err);

namespace ksw {

// Sets the end of the data area (after the trailer the finaliser has just written).
void SetZtkDataLength(ZtkContainerFile* file, uint64_t length);

// Reads exactly n bytes or fails: 0, or -2 when fewer bytes are there (damaged data) or the read failed.
int ReadZtkExact(ZtkContainerFile* file, void* buffer, uint64_t n, ErrorInfoBlock** err);
// Writes exactly n bytes: 0 or -2.
int WriteZtkExact(ZtkContainerFile* file, const void* data, uint64_t n, ErrorInfoBlock** err);
// Data bytes from the current position to the end of the data area.
uint64_t ZtkDataRemaining(const ZtkContainerFile* file);

}  // namespace ksw
