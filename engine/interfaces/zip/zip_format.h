// What the ZIP reader and writer share: their result codes, the broken-down date with its DOS
// packing, the record layouts and the search for the end records of a ZIP file.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "core/base/memory.h"
#include "core/platform/export.h"

// Results of the unz* and zip* functions.
enum : int {
  kZipOk = 0,
  kZipEndOfList = -100,    // no current entry / end of the list
  kZipErrno = -1,          // input/output error
  kZipParamError = -102,   // bad parameter, password, unsupported method or name
  kZipBadZipFile = -103,   // bad ZIP data
  kZipInternalError = -104,  // out of memory
  kZipCrcError = -105,     // CRC-32 mismatch at the end of an entry
};

// A date broken down: month 0-11, full year (the writer also takes years since 1900 from 80 on).
typedef struct ZipDate {
  uint32_t seconds;
  uint32_t minutes;
  uint32_t hours;
  uint32_t day;
  uint32_t month;
  uint32_t year;
} ZipDate;

namespace ksw::zip {

class FileIo;

constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;

constexpr uint32_t kLocalHeaderSize = 30;
constexpr uint32_t kCentralHeaderSize = 46;
constexpr uint32_t kEndSize = 22;
constexpr uint32_t kZip64EndSize = 56;
constexpr uint32_t kZip64LocatorSize = 20;
constexpr uint16_t kZip64ExtraId = 1;
// General-purpose flag bit 11: the entry's name (and comment) are UTF-8, not in a code page.
constexpr uint16_t kUtf8NameFlag = 0x0800;

constexpr uint32_t kMaxField16 = 0xFFFF;  // names, extra fields, comments, 16-bit counts
constexpr uint32_t kMaxField32 = 0xFFFFFFFF;
// The end record is searched for this far back from the end of the file: the record itself and
// the longest comment it can carry.
constexpr uint64_t kEndSearchSpan = kMaxField16 + kEndSize;

// What the end records say about a ZIP file. Offsets are as stored; add bytesInFront to reach them.
struct EndRecords {
  uint64_t fileSize = 0;
  uint64_t recordPos = 0;  // the record that described the central directory (zip64 end record if any)
  uint64_t endPos = 0;     // the classic end record, followed by the comment
  uint64_t entries = 0;
  uint64_t centralSize = 0;
  uint64_t centralOffset = 0;
  uint64_t bytesInFront = 0;  // a stub in front of the ZIP data
  uint32_t commentLength = 0;  // never more than the bytes present after the end record
  bool zip64 = false;
};

// Finds and checks the end records: the classic end record within kEndSearchSpan of the end, the
// zip64 locator just before it and the zip64 end record it names. kZipOk, kZipErrno when the file
// cannot be read, kZipBadZipFile when no sound end record is found, the disks are not 0, the
// counts disagree or the central directory does not lie before the end records.
int ReadEndRecords(FileIo& io, EndRecords* out);

uint32_t MakeDosDate(const ZipDate& date);
ZipDate SplitDosDate(uint32_t dosDate);

// Handles live in the engine heap: null when out of memory.
template <class T, class... Args>
T* NewOnEngineHeap(Args&&... args) {
  void* p = ZtkMalloc(sizeof(T));
  return p ? new (p) T(std::forward<Args>(args)...) : nullptr;
}
template <class T>
void DeleteOnEngineHeap(T* p) {
  if (!p) return;
  p->~T();
  ZtkFree(p);
}

}  // namespace ksw::zip
