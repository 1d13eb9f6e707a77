#include "interfaces/zip/zip_format.h"

#include <vector>

#include "core/base/bytes.h"
#include "core/base/checked.h"
#include "interfaces/zip/zip_file_func.h"

namespace ksw::zip {

namespace {

// Reads and checks the zip64 end record named by the locator at `locatorPos`. A ZIP with a stub in
// front stores the record's offset without the stub; the record then sits right before the locator.
bool ReadZip64End(FileIo& io, uint64_t locatorPos, EndRecords* out) {
  uint8_t loc[kZip64LocatorSize];
  if (!io.ReadAt(locatorPos, loc, sizeof loc)) return false;
  if (LoadU32(loc) != kZip64LocatorSignature) return false;
  if (LoadU32(loc + 4) != 0 || LoadU32(loc + 16) > 1) return false;  // disk 0, one disk in all
  const uint64_t candidates[2] = {LoadU64(loc + 8), locatorPos >= kZip64EndSize ? locatorPos - kZip64EndSize : UINT64_MAX};
  for (uint64_t at : candidates) {
    if (!RangeWithin(at, kZip64EndSize, locatorPos)) continue;
    uint8_t rec[kZip64EndSize];
    if (!io.ReadAt(at, rec, sizeof rec) || LoadU32(rec) != kZip64EndSignature) continue;
    if (LoadU32(rec + 16) != 0 || LoadU32(rec + 20) != 0) return false;  // disk numbers
    if (LoadU64(rec + 24) != LoadU64(rec + 32)) return false;            // entries here == total
    out->recordPos = at;
    out->entries = LoadU64(rec + 32);
    out->centralSize = LoadU64(rec + 40);
    out->centralOffset = LoadU64(rec + 48);
    out->zip64 = true;
    return true;
  }
  return false;
}

}  // namespace

int ReadEndRecords(FileIo& io, EndRecords* out) {
  *out = EndRecords{};
  if (!io.Seek(0, kZipSeekEnd)) return kZipErrno;
  const uint64_t size = io.Tell();
  if (size == UINT64_MAX) return kZipErrno;
  out->fileSize = size;
  if (size < kEndSize) return kZipBadZipFile;

  // The tail that can hold the end record and its comment, read at once.
  const uint64_t span = size < kEndSearchSpan ? size : kEndSearchSpan;
  const uint64_t tailStart = size - span;
  std::vector<uint8_t> tail(span);
  if (!io.ReadAt(tailStart, tail.data(), uint32_t(span))) return kZipErrno;

  // Prefer the record whose comment reaches exactly the end of the file (a comment may itself hold
  // the signature); else take the last one, which tolerates a little trailing garbage.
  int64_t exact = -1, last = -1;
  for (int64_t i = int64_t(span) - kEndSize; i >= 0; --i) {
    const uint8_t* p = tail.data() + i;
    if (LoadU32(p) != kEndSignature) continue;
    if (last < 0) last = i;
    if (uint64_t(i) + kEndSize + LoadU16(p + 20) == span) {
      exact = i;
      break;
    }
  }
  const int64_t found = exact >= 0 ? exact : last;
  if (found < 0) return kZipBadZipFile;
  const uint8_t* end = tail.data() + found;
  out->endPos = tailStart + uint64_t(found);
  const uint64_t commentRoom = span - uint64_t(found) - kEndSize;
  out->commentLength = LoadU16(end + 20) < commentRoom ? LoadU16(end + 20) : uint32_t(commentRoom);

  if (out->endPos >= kZip64LocatorSize && ReadZip64End(io, out->endPos - kZip64LocatorSize, out)) {
    // zip64: the end record counts were filled from the zip64 end record
  } else {
    if (LoadU16(end + 4) != 0 || LoadU16(end + 6) != 0) return kZipBadZipFile;
    if (LoadU16(end + 8) != LoadU16(end + 10)) return kZipBadZipFile;
    out->recordPos = out->endPos;
    out->entries = LoadU16(end + 10);
    out->centralSize = LoadU32(end + 12);
    out->centralOffset = LoadU32(end + 16);
    out->zip64 = false;
  }

  uint64_t centralEnd;
  if (!CheckedAdd(out->centralOffset, out->centralSize, &centralEnd) || centralEnd > out->recordPos)
    return kZipBadZipFile;
  out->bytesInFront = out->recordPos - centralEnd;
  // Every central record takes at least 46 bytes: a count the directory cannot hold is a lie.
  if (out->entries > out->centralSize / kCentralHeaderSize) return kZipBadZipFile;
  return kZipOk;
}

uint32_t MakeDosDate(const ZipDate& d) {
  uint32_t year = d.year;
  if (year >= 1980)
    year -= 1980;
  else if (year >= 80)
    year -= 80;
  const uint32_t date = d.day + (d.month + 1) * 32 + year * 512;
  const uint32_t time = (d.hours * 64 + d.minutes) * 32 + d.seconds / 2;
  return date * 65536u + time;
}

ZipDate SplitDosDate(uint32_t dosDate) {
  const uint32_t date = dosDate >> 16;
  const uint32_t time = dosDate & 0xFFFF;
  ZipDate d;
  d.seconds = (time & 0x1F) * 2;
  d.minutes = (time >> 5) & 0x3F;
  d.hours = time >> 11;
  d.day = date & 0x1F;
  d.month = ((date >> 5) & 0x0F) - 1;
  d.year = (date >> 9) + 1980;
  return d;
}

}  // namespace ksw::zip
