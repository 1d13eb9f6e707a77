/*
 * Writes ZIP archives: an archive can be created new, placed after existing file content, or have
 * entries added to an existing ZIP whose central directory is loaded into memory. Each entry is
 * handled in three steps. Opening it writes its local header at endPos and builds its central
 * record in a PendingEntry. Each write updates the CRC-32 and pushes the bytes through Compress
 * into a 64 KiB buffer that is flushed to the file. Closing it seeks back to patch the CRC and
 * sizes into the local header and appends the finished central record to the handle's directory.
 * Only one entry is open at a time, and opening another closes the current one first. zipClose
 * writes the directory at endPos, then the zip64 end record and locator when needed, then the end
 * record and comment.
 */
#include "interfaces/zip/zip_writer.h"

#include <bzlib.h>
#include <zlib.h>

#include <cstring>

#include "core/base/bytes.h"
#include "core/base/checked.h"

using ksw::LoadU16;
using ksw::LoadU32;
using ksw::StoreU16;
using ksw::StoreU32;
using ksw::StoreU64;
using namespace ksw::zip;

namespace {

// The size of each entry's output buffer; Compress flushes it to the file whenever it is full.
constexpr uint32_t kOutputBufferSize = 64 * 1024;
constexpr uint32_t kVersionNeeded = 20;
constexpr uint32_t kVersionZip64 = 45;
// The local zip64 field holds uncompressed then compressed size, both zero until CloseEntry
// patches them.
constexpr uint32_t kLocalZip64ExtraSize = 20;    // id, size, two 8-byte sizes
// The largest central zip64 field: 4 header bytes plus uncompressed size, compressed size and
// offset, 8 bytes each.
constexpr uint32_t kCentralZip64ExtraMax = 28;  // id, size, up to three 8-byte values
constexpr int kBzip2WorkFactor = 35;

enum : int { kMethodStored = 0, kMethodDeflate = 8, kMethodBzip2 = 12 };

// A growable byte buffer in the engine heap.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer() { ZtkFree(data_); }

  uint8_t* data() { return data_; }
  uint64_t size() const { return size_; }

  // Capacity starts at 256 and doubles until it covers the request, so capacity 0 and wanted 1000
  // give 256, 512, then 1024. The doubling stops with false before it could overflow.
  bool Reserve(uint64_t wanted) {
    if (wanted <= capacity_) return true;
    uint64_t grown = capacity_ < 256 ? 256 : capacity_;
    while (grown < wanted) {
      if (grown > UINT64_MAX / 2) return false;
      grown *= 2;
    }
    void* p = ZtkRealloc(data_, grown);
    if (!p) return false;
    data_ = static_cast<uint8_t*>(p);
    capacity_ = grown;
    return true;
  }
  bool Append(const void* bytes, uint64_t n) {
    uint64_t wanted;
    // CheckedAdd rejects a size that would wrap before any memory is touched.
    if (!ksw::CheckedAdd(size_, n, &wanted) || !Reserve(wanted)) return false;
    if (n) std::memcpy(data_ + size_, bytes, n);
    size_ = wanted;
    return true;
  }
  // Adds n bytes at the end and returns them (uninitialised); null when out of memory.
  uint8_t* Grow(uint64_t n) {
    uint64_t wanted;
    // Reserves at least 1 byte so that Grow(0) on an empty buffer still returns a non-null
    // pointer, keeping null for failure only.
    if (!ksw::CheckedAdd(size_, n, &wanted) || !Reserve(wanted ? wanted : 1)) return nullptr;
    uint8_t* at = data_ + size_;
    size_ = wanted;
    return at;
  }
  // Opens a gap of n bytes at `at` (<= size) and returns it.
  uint8_t* Insert(uint64_t at, uint64_t n) {
    if (at > size_ || !Reserve(size_ + n)) return nullptr;
    // Shifts the tail [at, size) up by n bytes; the gap's old contents are left for the caller to
    // overwrite.
    std::memmove(data_ + at + n, data_ + at, size_ - at);
    size_ += n;
    return data_ + at;
  }

 private:
  uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
  uint64_t capacity_ = 0;
};

// The entry being written.
struct PendingEntry {
  ByteBuffer central;  // its central record: fixed part, name, extra field, comment
  // File position of the entry's local header; the central record stores it minus bytesInFront.
  uint64_t localPos = 0;
  // File position of the first data byte, right after the name, the caller's local extra and any
  // zip64 field.
  uint64_t dataPos = 0;
  uint64_t zip64ExtraPos = 0;  // file position of the local zip64 field (zip64 entries)
  int method = 0;
  bool raw = false;
  bool zip64 = false;
  // Set by Fail. Once set, writes return firstError and CloseEntry skips finishing the compressor
  // and drops the entry.
  bool failed = false;
  int firstError = kZipOk;
  z_stream zs{};
  bz_stream bz{};
  // These record which stream was initialised, so that the destructor ends only those.
  bool zsInit = false;
  bool bzInit = false;
  ksw::HeapPtr<uint8_t> out;
  // Bytes in out that are not yet written to the file.
  uint32_t pending = 0;
  // CRC-32 of the uncompressed input. compressed counts only bytes actually written to the file,
  // and uncompressed counts bytes handed to zipWriteInFileInZip.
  uint32_t crc = 0;
  uint64_t compressed = 0;
  uint64_t uncompressed = 0;

  ~PendingEntry() {
    if (zsInit) deflateEnd(&zs);
    if (bzInit) BZ2_bzCompressEnd(&bz);
  }
};

}  // namespace

struct ZipWriterHandle {
  explicit ZipWriterHandle(const FileIo& io) : io(io) {}
  // Frees any entry still open. The file is closed separately, by zipClose or by OpenWriter on
  // failure.
  ~ZipWriterHandle() { DeleteOnEngineHeap(entry); }

  FileIo io;
  ByteBuffer central;  // the central records of the completed entries
  uint64_t entries = 0;
  uint64_t bytesInFront = 0;  // of an existing ZIP with a stub: stored offsets leave it out
  uint64_t endPos = 0;        // where the next local header (or the central directory) goes
  ByteBuffer keptComment;     // of an existing ZIP, with a terminating zero
  bool hasKeptComment = false;
  PendingEntry* entry = nullptr;
};

namespace {

// Values above 0xFFFFFFFF become 0xFFFFFFFF, the marker that sends readers to the zip64 field.
uint32_t Cap32(uint64_t v) { return v > kMaxField32 ? kMaxField32 : uint32_t(v); }

// Counts the central records of a loaded central directory; false when they do not fill it exactly.
bool CountCentralRecords(const uint8_t* p, uint64_t size, uint64_t* count) {
  uint64_t at = 0, n = 0;
  while (at < size) {
    // Each record is its fixed part followed by name, extra and comment, whose 16-bit lengths sit
    // at offsets 28, 30 and 32. A signature mismatch, a truncated header, or a record running past
    // the end makes the directory invalid.
    if (size - at < kCentralHeaderSize || LoadU32(p + at) != kCentralHeaderSignature) return false;
    const uint64_t length =
        kCentralHeaderSize + uint64_t(LoadU16(p + at + 28)) + LoadU16(p + at + 30) + LoadU16(p + at + 32);
    if (length > size - at) return false;
    at += length;
    ++n;
  }
  *count = n;
  return true;
}

// Loads an existing ZIP for adding: its central directory, entry count, stub and comment.
bool LoadExisting(ZipWriterHandle* h) {
  EndRecords end;
  if (ReadEndRecords(h->io, &end) != kZipOk) return false;
  const uint64_t centralStart = end.centralOffset + end.bytesInFront;  // bounded by the end records
  uint8_t* central = h->central.Grow(end.centralSize);
  if (!central) return false;
  for (uint64_t done = 0; done < end.centralSize;) {
    const uint64_t left = end.centralSize - done;
    // Reads in chunks of at most 1 MiB so that each length fits ReadAt's 32-bit count.
    const uint32_t chunk = left > (1u << 20) ? (1u << 20) : uint32_t(left);
    if (!h->io.ReadAt(centralStart + done, central + done, chunk)) return false;
    done += chunk;
  }
  uint64_t count = 0;
  if (!CountCentralRecords(central, end.centralSize, &count)) return false;
  // A plain end record saturates its 16-bit count at 0xFFFF. For example, 70000 real records
  // against a stored 0xFFFF are accepted, and the counted 70000 is kept.
  const bool countCapped = !end.zip64 && end.entries == kMaxField16 && count >= kMaxField16;
  if (count != end.entries && !countCapped) return false;
  h->entries = count;
  h->bytesInFront = end.bytesInFront;
  // The old directory is kept only in memory. New local headers overwrite it, and zipClose writes
  // the whole directory again after them.
  h->endPos = centralStart;  // new entries replace the old central directory
  if (end.commentLength) {
    // The extra byte holds a terminating zero, so the comment can be handed out as a C string and
    // reused by zipClose.
    uint8_t* comment = h->keptComment.Grow(end.commentLength + 1);
    if (!comment || !h->io.ReadAt(end.endPos + kEndSize, comment, end.commentLength)) return false;
    comment[end.commentLength] = '\0';
    h->hasKeptComment = true;
  }
  return true;
}

ZipWriterHandle* OpenWriter(FileIo io, const void* name, int appendMode, const char** globalComment) {
  // The append mode must lie between create and add-in-zip. Creating uses a create mode, and the
  // other modes require an existing file.
  if (!name || appendMode < kZipAppendCreate || appendMode > kZipAppendAddInZip) return nullptr;
  const int mode = appendMode == kZipAppendCreate ? (kZipModeRead | kZipModeWrite | kZipModeCreate)
                                                  : (kZipModeRead | kZipModeWrite | kZipModeExisting);
  if (!io.Open(name, mode)) return nullptr;
  ZipWriterHandle* h = NewOnEngineHeap<ZipWriterHandle>(io);
  if (!h) {
    io.Close();
    return nullptr;
  }
  bool ok = true;
  if (appendMode == kZipAppendCreateAfter) {
    // The archive starts at the current end of the file. bytesInFront stays 0, so stored offsets
    // count from the file's start.
    ok = h->io.Seek(0, kZipSeekEnd) && (h->endPos = h->io.Tell()) != UINT64_MAX;
  } else if (appendMode == kZipAppendAddInZip) {
    ok = LoadExisting(h);
  }
  if (!ok) {
    h->io.Close();
    DeleteOnEngineHeap(h);
    return nullptr;
  }
  if (appendMode == kZipAppendAddInZip && globalComment)
    *globalComment = h->hasKeptComment ? reinterpret_cast<const char*>(h->keptComment.data()) : nullptr;
  return h;
}

// Writes the entry's output buffer to the file.
int FlushOutput(ZipWriterHandle* h, PendingEntry* e) {
  if (e->pending == 0) return kZipOk;
  const uint32_t n = e->pending;
  // pending is cleared before the write, so a short write loses those bytes. compressed grows only
  // on success, and it later places endPos.
  e->pending = 0;
  if (h->io.Write(e->out.get(), n) != n) return kZipErrno;
  e->compressed += n;
  return kZipOk;
}

// Keeps only the first error; later failures return their own code but do not replace it.
int Fail(PendingEntry* e, int err) {
  if (!e->failed) {
    e->failed = true;
    e->firstError = err;
  }
  return err;
}

// Runs the compressor over `data` (or finishes it when `finish`), emptying the output buffer as it fills.
int Compress(ZipWriterHandle* h, PendingEntry* e, const uint8_t* data, uint32_t size, bool finish) {
  // Raw and stored entries copy input into the buffer unchanged, flushing each time it fills.
  if (e->raw || e->method == kMethodStored) {
    while (size > 0) {
      uint32_t room = kOutputBufferSize - e->pending;
      uint32_t n = size < room ? size : room;
      std::memcpy(e->out.get() + e->pending, data, n);
      e->pending += n;
      data += n;
      size -= n;
      if (e->pending == kOutputBufferSize) {
        int err = FlushOutput(h, e);
        if (err != kZipOk) return err;
      }
    }
    return finish ? FlushOutput(h, e) : kZipOk;
  }
  if (e->method == kMethodDeflate) {
    e->zs.next_in = const_cast<Bytef*>(data);
    e->zs.avail_in = size;
    for (;;) {
      if (e->pending == kOutputBufferSize) {
        int err = FlushOutput(h, e);
        if (err != kZipOk) return err;
      }
      e->zs.next_out = e->out.get() + e->pending;
      e->zs.avail_out = kOutputBufferSize - e->pending;
      const uint32_t room = e->zs.avail_out;
      // The bytes produced are room minus the avail_out left. Z_BUF_ERROR only means that no
      // progress was possible, for example when the input is used up, so the loop goes on. Without
      // finish it returns once the input is consumed; with finish it repeats until Z_STREAM_END.
      int r = deflate(&e->zs, finish ? Z_FINISH : Z_NO_FLUSH);
      e->pending += room - e->zs.avail_out;
      if (r == Z_STREAM_END) return FlushOutput(h, e);
      // Any other zlib code is returned as it is.
      if (r != Z_OK && r != Z_BUF_ERROR) return r;
      if (!finish && e->zs.avail_in == 0) return kZipOk;
    }
  }
  e->bz.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(data));
  e->bz.avail_in = size;
  for (;;) {
    if (e->pending == kOutputBufferSize) {
      int err = FlushOutput(h, e);
      if (err != kZipOk) return err;
    }
    e->bz.next_out = reinterpret_cast<char*>(e->out.get() + e->pending);
    e->bz.avail_out = kOutputBufferSize - e->pending;
    const uint32_t room = e->bz.avail_out;
    // With BZ_FINISH, the call returns BZ_FINISH_OK until all output has been produced, so the
    // loop flushes the buffer between rounds until BZ_STREAM_END. With BZ_RUN, it stops once the
    // input is used up.
    int r = BZ2_bzCompress(&e->bz, finish ? BZ_FINISH : BZ_RUN);
    e->pending += room - e->bz.avail_out;
    if (finish) {
      if (r == BZ_STREAM_END) return FlushOutput(h, e);
      if (r != BZ_FINISH_OK) return r;
    } else {
      if (r != BZ_RUN_OK) return r;
      if (e->bz.avail_in == 0) return kZipOk;
    }
  }
}

int OpenEntry(ZipWriterHandle* h, const char* name, const ZipEntryInput* info, const void* localExtra,
              uint32_t localExtraLength, const void* globalExtra, uint32_t globalExtraLength, const char* comment,
              int method, int level, int raw, int windowBits, int memLevel, int strategy, const char* password,
              uint32_t versionMadeBy, uint32_t flagBase, int zip64) {
  if (!h || password) return kZipParamError;
  if (method != kMethodStored && method != kMethodDeflate && method != kMethodBzip2) return kZipParamError;
  if ((!localExtra && localExtraLength) || (!globalExtra && globalExtraLength)) return kZipParamError;
  // An open entry is closed first; if that close fails, the new entry is not started.
  if (h->entry) {
    int err = zipCloseFileInZip(h);
    if (err != kZipOk) return err;
  }
  if (!name) name = "-";
  const size_t nameLength = std::strlen(name);
  const uint32_t localExtraTotal = localExtraLength + (zip64 ? kLocalZip64ExtraSize : 0);
  if (nameLength > kMaxField16 || globalExtraLength > kMaxField16 || localExtraLength > kMaxField16 ||
      localExtraTotal > kMaxField16)
    return kZipParamError;
  // Comments longer than 65535 bytes are cut to that length rather than refused.
  const size_t commentLength = comment ? strnlen(comment, kMaxField16) : 0;

  // An explicit DOS date takes precedence over the broken-down date, and with no info the date is
  // 0.
  const uint32_t dosDate = info ? (info->dosDate ? info->dosDate : MakeDosDate(info->date)) : 0;
  uint32_t flags = flagBase;
  // Sets the general-purpose deflate option bits: level 8 or 9 marks maximum, 2 marks fast, and 1
  // sets both bits for super fast. This happens whatever the method is.
  if (level == 8 || level == 9) flags |= 2;
  if (level == 2) flags |= 4;
  if (level == 1) flags |= 6;

  PendingEntry* e = NewOnEngineHeap<PendingEntry>();
  if (!e) return kZipInternalError;
  e->out.reset(static_cast<uint8_t*>(ZtkMalloc(kOutputBufferSize)));
  const uint64_t centralLength = kCentralHeaderSize + nameLength + globalExtraLength + commentLength;
  // Reserving the whole record plus the largest zip64 field up front lets the appends below and
  // CloseEntry's Insert fit within the capacity already held.
  if (!e->out || !e->central.Reserve(centralLength + kCentralZip64ExtraMax)) {
    DeleteOnEngineHeap(e);
    return kZipInternalError;
  }
  e->method = method;
  e->raw = raw != 0;
  e->zip64 = zip64 != 0;
  e->localPos = h->endPos;

  // The compressor first, so that a refused setting leaves nothing written.
  if (!e->raw && method == kMethodDeflate) {
    // A negative windowBits makes zlib write raw deflate without its own header, as ZIP entries
    // need, so a positive value is negated.
    const int bits = windowBits > 0 ? -windowBits : windowBits;
    int r = deflateInit2(&e->zs, level, Z_DEFLATED, bits, memLevel, strategy);
    if (r != Z_OK) {
      DeleteOnEngineHeap(e);
      return r == Z_MEM_ERROR ? kZipInternalError : r;
    }
    e->zsInit = true;
  } else if (!e->raw && method == kMethodBzip2) {
    // Levels 1 to 9 select the bzip2 block size; any other level, such as -1, uses 9.
    const int blockSize = level >= 1 && level <= 9 ? level : 9;
    int r = BZ2_bzCompressInit(&e->bz, blockSize, 0, kBzip2WorkFactor);
    if (r != BZ_OK) {
      DeleteOnEngineHeap(e);
      return r == BZ_MEM_ERROR ? kZipInternalError : r;
    }
    e->bzInit = true;
  }

  // The central record, completed when the entry is closed.
  uint8_t c[kCentralHeaderSize] = {};
  const uint64_t offset = e->localPos - h->bytesInFront;
  StoreU32(c, kCentralHeaderSignature);
  StoreU16(c + 4, uint16_t(versionMadeBy));
  StoreU16(c + 6, kVersionNeeded);
  StoreU16(c + 8, uint16_t(flags));
  StoreU16(c + 10, uint16_t(method));
  StoreU32(c + 12, dosDate);
  StoreU16(c + 28, uint16_t(nameLength));
  StoreU16(c + 30, uint16_t(globalExtraLength));
  StoreU16(c + 32, uint16_t(commentLength));
  StoreU16(c + 36, uint16_t(info ? info->internalAttributes : 0));
  StoreU32(c + 38, info ? info->externalAttributes : 0);
  // An offset of 0xFFFFFFFF or more is stored as the marker here, and CloseEntry adds the real
  // value to a zip64 field.
  StoreU32(c + 42, Cap32(offset));
  e->central.Append(c, sizeof c);
  e->central.Append(name, nameLength);
  e->central.Append(globalExtra, globalExtraLength);
  e->central.Append(comment, commentLength);

  // The local header, with sizes and CRC-32 patched in at the close.
  uint8_t l[kLocalHeaderSize] = {};
  StoreU32(l, kLocalHeaderSignature);
  StoreU16(l + 4, uint16_t(e->zip64 ? kVersionZip64 : kVersionNeeded));
  StoreU16(l + 6, uint16_t(flags));
  StoreU16(l + 8, uint16_t(method));
  StoreU32(l + 10, dosDate);
  if (e->zip64) {
    // Zip64 entries put the marker in both 32-bit size fields. The real sizes go into the zip64
    // field that follows the caller's local extra.
    StoreU32(l + 18, kMaxField32);
    StoreU32(l + 22, kMaxField32);
  }
  StoreU16(l + 26, uint16_t(nameLength));
  StoreU16(l + 28, uint16_t(localExtraTotal));
  uint8_t z[kLocalZip64ExtraSize] = {};
  StoreU16(z, kZip64ExtraId);
  StoreU16(z + 2, 16);
  bool ok = h->io.Seek(e->localPos, kZipSeekSet) && h->io.WriteAll(l, sizeof l) && h->io.WriteAll(name, nameLength) &&
            h->io.WriteAll(localExtra, localExtraLength);
  // This is computed even without zip64 and is then equal to dataPos.
  e->zip64ExtraPos = e->localPos + kLocalHeaderSize + nameLength + localExtraLength;
  if (ok && e->zip64) ok = h->io.WriteAll(z, sizeof z);
  e->dataPos = e->zip64ExtraPos + (e->zip64 ? kLocalZip64ExtraSize : 0);
  if (!ok) {
    DeleteOnEngineHeap(e);
    return kZipErrno;
  }
  h->entry = e;
  return kZipOk;
}

// Finishes the entry and records it; on any failure the entry is dropped from the central directory.
int CloseEntry(ZipWriterHandle* h, uint64_t rawUncompressed, uint32_t rawCrc) {
  if (!h || !h->entry) return kZipParamError;
  PendingEntry* e = h->entry;
  // A failed entry reports its first error instead of flushing further data.
  int err = e->failed ? e->firstError : Compress(h, e, nullptr, 0, true);
  if (!e->raw) {
    // For non-raw entries the counted size and CRC replace the values the caller passed. Raw
    // entries keep the caller's values.
    rawUncompressed = e->uncompressed;
    rawCrc = e->crc;
  }
  // zlib's guess that the data was text sets bit 0 of the internal attributes below; only deflate
  // entries can set it.
  const bool text = e->zsInit && e->zs.data_type == Z_TEXT;
  const uint64_t offset = e->localPos - h->bytesInFront;
  // A value equal to 0xFFFFFFFF also needs zip64, because that value is the marker itself.
  const bool bigSizes = e->compressed >= kMaxField32 || rawUncompressed >= kMaxField32;
  const bool bigOffset = offset > kMaxField32 - 1;
  // An entry opened without zip64 has no room in its local header for large sizes, so it is
  // dropped.
  if (err == kZipOk && bigSizes && !e->zip64) err = kZipBadZipFile;

  ByteBuffer& c = e->central;
  if (err == kZipOk && (bigSizes || bigOffset)) {
    uint8_t field[kCentralZip64ExtraMax];
    uint32_t n = 4;
    // Values appear in the order uncompressed, compressed, offset, each only when it overflows. An
    // uncompressed size of 0x100000000 alone gives n = 12 and a stored data size of 8.
    if (rawUncompressed >= kMaxField32) StoreU64(field + n, rawUncompressed), n += 8;
    if (e->compressed >= kMaxField32) StoreU64(field + n, e->compressed), n += 8;
    if (bigOffset) StoreU64(field + n, offset), n += 8;
    StoreU16(field, kZip64ExtraId);
    StoreU16(field + 2, uint16_t(n - 4));
    const uint32_t nameLength = LoadU16(c.data() + 28), extraLength = LoadU16(c.data() + 30);
    // The extra field length is 16-bit, so a field that would push it past 65535 drops the entry.
    if (extraLength + n > kMaxField16) {
      err = kZipBadZipFile;
    } else {
      // The zip64 field goes after the caller's global extra data and before the comment.
      uint8_t* gap = c.Insert(kCentralHeaderSize + nameLength + extraLength, n);
      if (!gap) {
        err = kZipInternalError;
      } else {
        std::memcpy(gap, field, n);
        StoreU16(c.data() + 30, uint16_t(extraLength + n));
        // Keeps the high byte of version made by and sets both version fields to 45.
        StoreU16(c.data() + 4, uint16_t((LoadU16(c.data() + 4) & 0xFF00) | kVersionZip64));
        StoreU16(c.data() + 6, kVersionZip64);
      }
    }
  }
  if (err == kZipOk) {
    StoreU32(c.data() + 16, rawCrc);
    StoreU32(c.data() + 20, Cap32(e->compressed));
    StoreU32(c.data() + 24, Cap32(rawUncompressed));
    if (text) StoreU16(c.data() + 36, uint16_t(LoadU16(c.data() + 36) | 1));

    // Patch the local header: CRC-32, and the sizes in the 32-bit fields or in the zip64 field.
    uint8_t crc[4], sizes[8], big[16];
    StoreU32(crc, rawCrc);
    StoreU32(sizes, uint32_t(e->compressed));
    StoreU32(sizes + 4, uint32_t(rawUncompressed));
    StoreU64(big, rawUncompressed);
    StoreU64(big + 8, e->compressed);
    // Offset 14 of the local header is the CRC, followed by the 32-bit compressed and uncompressed
    // sizes.
    bool ok = h->io.Seek(e->localPos + 14, kZipSeekSet) && h->io.WriteAll(crc, 4);
    // With big sizes, the 32-bit fields keep the markers written at open. A zip64 entry with small
    // sizes gets both the 32-bit fields and its zip64 field filled.
    if (ok && !bigSizes) ok = h->io.WriteAll(sizes, 8);
    // Skips the 4-byte id and size of the local zip64 field to reach its two 8-byte sizes.
    if (ok && e->zip64) ok = h->io.Seek(e->zip64ExtraPos + 4, kZipSeekSet) && h->io.WriteAll(big, 16);
    if (!ok) err = kZipErrno;
  }
  if (err == kZipOk && !h->central.Append(c.data(), c.size())) err = kZipInternalError;

  if (err == kZipOk) {
    h->entries += 1;
    // The next local header goes right after this entry's data.
    h->endPos = e->dataPos + e->compressed;
  } else {
    // The entry's bytes stay in the file, unreferenced; later data goes after all of them.
    uint64_t fileEnd = UINT64_MAX;
    // Using whichever is further, the file end or the entry's last written byte, keeps later
    // entries from overwriting any bytes already in the file.
    if (h->io.Seek(0, kZipSeekEnd)) fileEnd = h->io.Tell();
    const uint64_t written = e->dataPos + e->compressed;
    h->endPos = fileEnd != UINT64_MAX && fileEnd > written ? fileEnd : written;
  }
  DeleteOnEngineHeap(e);
  h->entry = nullptr;
  // A failed seek changes the result only when the entry otherwise succeeded.
  if (!h->io.Seek(h->endPos, kZipSeekSet) && err == kZipOk) err = kZipErrno;
  return err;
}

}  // namespace

// ---- opening ---------------------------------------------------------------------------------------

ZipWriterHandle* zipOpen(const char* name, int appendMode) {
  return OpenWriter(FileIo(nullptr), name, appendMode, nullptr);
}

ZipWriterHandle* zipOpen64(const void* name, int appendMode) {
  return OpenWriter(FileIo(nullptr), name, appendMode, nullptr);
}

ZipWriterHandle* zipOpen2(const char* name, int appendMode, const char** globalComment, ZipFileFuncTable* table) {
  // A null table selects stdio.
  return table ? OpenWriter(FileIo(*table), name, appendMode, globalComment)
               : OpenWriter(FileIo(nullptr), name, appendMode, globalComment);
}

ZipWriterHandle* zipOpen2_64(const void* name, int appendMode, const char** globalComment,
                             ZipFileFuncTable64* table) {
  return OpenWriter(FileIo(table), name, appendMode, globalComment);
}

// ---- entries ---------------------------------------------------------------------------------------

int zipOpenNewFileInZip4_64(ZipWriterHandle* h, const char* name, const ZipEntryInput* info, const void* localExtra,
                            uint32_t localExtraLength, const void* globalExtra, uint32_t globalExtraLength,
                            const char* comment, int method, int level, int raw, int windowBits, int memLevel,
                            int strategy, const char* password, uint32_t crcForCrypting, uint32_t versionMadeBy,
                            uint32_t flagBase, int zip64) {
  (void)crcForCrypting;  // there is no encryption
  return OpenEntry(h, name, info, localExtra, localExtraLength, globalExtra, globalExtraLength, comment, method,
                   level, raw, windowBits, memLevel, strategy, password, versionMadeBy, flagBase, zip64);
}

int zipOpenNewFileInZip4(ZipWriterHandle* h, const char* name, const ZipEntryInput* info, const void* localExtra,
                         uint32_t localExtraLength, const void* globalExtra, uint32_t globalExtraLength,
                         const char* comment, int method, int level, int raw, int windowBits, int memLevel,
                         int strategy, const char* password, uint32_t crcForCrypting, uint32_t versionMadeBy,
                         uint32_t flagBase) {
  // The remaining wrappers fill in defaults and pass zip64 as 0 unless their name ends in _64.
  return zipOpenNewFileInZip4_64(h, name, info, localExtra, localExtraLength, globalExtra, globalExtraLength,
                                 comment, method, level, raw, windowBits, memLevel, strategy, password,
                                 crcForCrypting, versionMadeBy, flagBase, 0);
}

int zipOpenNewFileInZip3_64(ZipWriterHandle* h, const char* name, const ZipEntryInput* info, const void* localExtra,
                            uint32_t localExtraLength, const void* globalExtra, uint32_t globalExtraLength,
                            const char* comment, int method, int level, int raw, int windowBits, int memLevel,
                            int strategy, const char* password, uint32_t crcForCrypting, int zip64) {
  return zipOpenNewFileInZip4_64(h, name, info, localExtra, localExtraLength, globalExtra, globalExtraLength,
                                 comment, method, level, raw, windowBits, memLevel, strategy, password,
                                 crcForCrypting, 0, 0, zip64);
}

int zipOpenNewFileInZip3(ZipWriterHandle* h, const char* name, const ZipEntryInput* info, const void* localExtra,
                         uint32_t localExtraLength, const void* globalExtra, uint32_t globalExtraLength,
                         const char* comment, int method, int level, int raw, int windowBits, int memLevel,
                         int strategy, const char* password, uint32_t crcForCrypting) {
  return zipOpenNewFileInZip4_64(h, name, info, localExtra, localExtraLength, globalExtra, globalExtraLength,
                                 comment, method, level, raw, windowBits, memLevel, strategy, password,
                                 crcForCrypting, 0, 0, 0);
}

int zipOpenNewFileInZip2_64(ZipWriterHandle* h, const char* name, const ZipEntryInput* info, const void* localExtra,
                            uint32_t localExtraLength, const void* globalExtra, uint32_t globalExtraLength,
                            const char* comment, int method, int level, int raw, int zip64) {
  // Supplies raw deflate with the full window, memLevel 8, the default strategy, no password,
  // version made by 0 and flag base 0.
  return zipOpenNewFileInZip4_64(h, name, info, localExtra, localExtraLength, globalExtra, globalExtraLength,
                                 comment, method, level, raw, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0, 0,
                                 zip64);
}

int zipOpenNewFileInZip2(ZipWriterHandle* h, const char* name, const ZipEntryInput* info, const void* localExtra,
                         uint32_t localExtraLength, const void* globalExtra, uint32_t globalExtraLength,
                         const char* comment, int method, int level, int raw) {
  return zipOpenNewFileInZip2_64(h, name, info, localExtra, localExtraLength, globalExtra, globalExtraLength,
                                 comment, method, level, raw, 0);
}

int zipOpenNewFileInZip64(ZipWriterHandle* h, const char* name, const ZipEntryInput* info, const void* localExtra,
                          uint32_t localExtraLength, const void* globalExtra, uint32_t globalExtraLength,
                          const char* comment, int method, int level, int zip64) {
  return zipOpenNewFileInZip2_64(h, name, info, localExtra, localExtraLength, globalExtra, globalExtraLength,
                                 comment, method, level, 0, zip64);
}

int zipOpenNewFileInZip(ZipWriterHandle* h, const char* name, const ZipEntryInput* info, const void* localExtra,
                        uint32_t localExtraLength, const void* globalExtra, uint32_t globalExtraLength,
                        const char* comment, int method, int level) {
  return zipOpenNewFileInZip2_64(h, name, info, localExtra, localExtraLength, globalExtra, globalExtraLength,
                                 comment, method, level, 0, 0);
}

int zipWriteInFileInZip(ZipWriterHandle* h, const void* data, uint32_t size) {
  // Null data is allowed only with a zero size.
  if (!h || !h->entry || (!data && size)) return kZipParamError;
  PendingEntry* e = h->entry;
  if (e->failed) return e->firstError;
  if (size == 0) return kZipOk;
  // The CRC and size are counted even for raw entries, where CloseEntry ignores them in favour of
  // the caller's values.
  e->crc = uint32_t(crc32_z(e->crc, static_cast<const Bytef*>(data), size));
  e->uncompressed += size;
  int err = Compress(h, e, static_cast<const uint8_t*>(data), size, false);
  return err == kZipOk ? kZipOk : Fail(e, err);
}

// For a raw entry this records CRC 0 and size 0; the raw variants pass the real values.
int zipCloseFileInZip(ZipWriterHandle* h) { return CloseEntry(h, 0, 0); }

int zipCloseFileInZipRaw(ZipWriterHandle* h, uint32_t uncompressedSize, uint32_t crc) {
  return CloseEntry(h, uncompressedSize, crc);
}

int zipCloseFileInZipRaw64(ZipWriterHandle* h, uint64_t uncompressedSize, uint32_t crc) {
  return CloseEntry(h, uncompressedSize, crc);
}

// ---- closing ---------------------------------------------------------------------------------------

int zipClose(ZipWriterHandle* h, const char* globalComment) {
  if (!h) return kZipParamError;
  int err = kZipOk;
  // An open entry is closed first. Its error is returned, but the directory of the other entries
  // is still written.
  if (h->entry) err = zipCloseFileInZip(h);

  const char* comment = globalComment;
  // An explicit comment replaces the kept one; strnlen caps either at 65535 bytes.
  if (!comment && h->hasKeptComment) comment = reinterpret_cast<const char*>(h->keptComment.data());
  const uint32_t commentLength = comment ? uint32_t(strnlen(comment, kMaxField16)) : 0;

  const uint64_t centralPos = h->endPos;
  const uint64_t centralSize = h->central.size();
  const uint64_t centralOffset = centralPos - h->bytesInFront;
  bool ok = h->io.Seek(centralPos, kZipSeekSet) && h->io.WriteAll(h->central.data(), centralSize);

  // A zip64 end record and locator are needed when the directory offset is 0xFFFFFFFF or more,
  // there are more than 65535 entries, or the directory size is 0xFFFFFFFF or more.
  if (ok && (centralOffset > kMaxField32 - 1 || h->entries > kMaxField16 || centralSize >= kMaxField32)) {
    const uint64_t zip64EndPos = centralPos + centralSize;
    uint8_t rec[kZip64EndSize + kZip64LocatorSize] = {};
    StoreU32(rec, kZip64EndSignature);
    // The record's size field excludes its first 12 bytes, the signature and the size itself.
    StoreU64(rec + 4, kZip64EndSize - 12);
    StoreU16(rec + 12, kVersionZip64);
    StoreU16(rec + 14, kVersionZip64);
    StoreU64(rec + 24, h->entries);
    StoreU64(rec + 32, h->entries);
    StoreU64(rec + 40, centralSize);
    StoreU64(rec + 48, centralOffset);
    uint8_t* loc = rec + kZip64EndSize;
    StoreU32(loc, kZip64LocatorSignature);
    // The locator points to the zip64 end record relative to bytesInFront, on disk 0 of 1 disk in
    // total.
    StoreU64(loc + 8, zip64EndPos - h->bytesInFront);
    StoreU32(loc + 16, 1);
    ok = h->io.WriteAll(rec, sizeof rec);
  }
  if (ok) {
    uint8_t end[kEndSize] = {};
    // Counts above 65535 are stored as 0xFFFF; the zip64 record holds the full count.
    const uint16_t count = uint16_t(h->entries > kMaxField16 ? kMaxField16 : h->entries);
    StoreU32(end, kEndSignature);
    StoreU16(end + 8, count);
    StoreU16(end + 10, count);
    StoreU32(end + 12, Cap32(centralSize));
    StoreU32(end + 16, Cap32(centralOffset));
    StoreU16(end + 20, uint16_t(commentLength));
    ok = h->io.WriteAll(end, sizeof end) && h->io.WriteAll(comment, commentLength);
  }
  if (!ok && err == kZipOk) err = kZipErrno;
  if (!h->io.Close() && err == kZipOk) err = kZipErrno;
  // The handle is freed even when writing or closing fails, so it must not be used after this
  // call.
  DeleteOnEngineHeap(h);
  return err;
}
