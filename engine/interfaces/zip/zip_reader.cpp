#include "interfaces/zip/zip_reader.h"

#include <bzlib.h>
#include <zlib.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/bytes.h"
#include "core/base/checked.h"

using ksw::CheckedAdd;
using ksw::LoadU16;
using ksw::LoadU32;
using ksw::LoadU64;
using ksw::RangeWithin;
using namespace ksw::zip;

namespace {

constexpr uint32_t kInputBufferSize = 16 * 1024;
constexpr uint32_t kCentralCacheSize = 64 * 1024;  // central records are read through this window
constexpr size_t kMaxLocateName = 256;
constexpr uint32_t kFlagDataDescriptor = 8;

enum : uint32_t { kMethodStored = 0, kMethodDeflate = 8, kMethodBzip2 = 12 };

// One central record, read and checked against the central directory's bounds.
struct CentralRecord {
  ZipEntryInfo64 info{};
  uint64_t localOffset = 0;  // as stored (without the bytes in front)
  uint64_t length = 0;       // bytes of the whole record
  std::vector<uint8_t> name, extra, comment;
};

// The state of the entry opened for reading.
struct OpenEntry {
  ksw::HeapPtr<uint8_t> input;
  uint32_t inputAvail = 0;
  const uint8_t* inputNext = nullptr;
  z_stream zs{};
  bz_stream bz{};
  bool zsInit = false;
  bool bzInit = false;
  uint32_t method = 0;
  bool raw = false;
  uint32_t crc = 0;
  uint32_t expectedCrc = 0;
  uint64_t compressedLeft = 0;
  uint64_t uncompressedLeft = 0;
  uint64_t readPos = 0;  // file position of the next compressed byte
  uint64_t dataPos = 0;  // file position of the entry's compressed data
  uint64_t delivered = 0;
  uint64_t localExtraPos = 0;
  uint32_t localExtraLength = 0;
  bool streamEnded = false;

  ~OpenEntry() {
    if (zsInit) inflateEnd(&zs);
    if (bzInit) BZ2_bzDecompressEnd(&bz);
  }
};

}  // namespace

struct ZipReaderHandle {
  explicit ZipReaderHandle(const FileIo& io) : io(io) {}
  ~ZipReaderHandle() { DeleteOnEngineHeap(entry); }

  FileIo io;
  EndRecords end;
  uint64_t centralStart = 0;  // file positions of the central directory
  uint64_t centralEnd = 0;
  bool unlimitedWalk = false;  // a classic count of 0xFFFF: walk until the directory ends
  bool hasCurrent = false;
  uint64_t currentNumber = 0;
  uint64_t currentPos = 0;  // file position of the current central record
  CentralRecord current;
  OpenEntry* entry = nullptr;
  std::vector<uint8_t> centralCache;  // a window of the central directory
  uint64_t centralCachePos = 0;
};

namespace {

// Reads n bytes of the central directory at `pos` (bounds checked by the caller), through the window.
bool ReadCentral(ZipReaderHandle* h, uint64_t pos, void* out, uint32_t n) {
  std::vector<uint8_t>& cache = h->centralCache;
  const bool inCache = pos >= h->centralCachePos && RangeWithin(pos - h->centralCachePos, n, cache.size());
  if (!inCache) {
    if (n > kCentralCacheSize) return h->io.ReadAt(pos, out, n);
    const uint64_t left = h->centralEnd - pos;
    cache.resize(left < kCentralCacheSize ? size_t(left) : kCentralCacheSize);
    h->centralCachePos = pos;
    if (!h->io.ReadAt(pos, cache.data(), uint32_t(cache.size()))) {
      cache.clear();
      return false;
    }
  }
  if (n) std::memcpy(out, cache.data() + (pos - h->centralCachePos), n);
  return true;
}

// Reads the central record at `pos` (a file position) into `out`.
int ReadCentralRecord(ZipReaderHandle* h, uint64_t pos, CentralRecord* out) {
  if (pos < h->centralStart || !RangeWithin(pos, kCentralHeaderSize, h->centralEnd)) return kZipBadZipFile;
  uint8_t head[kCentralHeaderSize];
  if (!ReadCentral(h, pos, head, sizeof head)) return kZipErrno;
  if (LoadU32(head) != kCentralHeaderSignature) return kZipBadZipFile;

  ZipEntryInfo64& info = out->info;
  info.versionMadeBy = LoadU16(head + 4);
  info.versionNeeded = LoadU16(head + 6);
  info.flags = LoadU16(head + 8);
  info.method = LoadU16(head + 10);
  info.dosDate = LoadU32(head + 12);
  info.crc = LoadU32(head + 16);
  info.compressedSize = LoadU32(head + 20);
  info.uncompressedSize = LoadU32(head + 24);
  info.nameLength = LoadU16(head + 28);
  info.extraLength = LoadU16(head + 30);
  info.commentLength = LoadU16(head + 32);
  info.diskNumber = LoadU16(head + 34);
  info.internalAttributes = LoadU16(head + 36);
  info.externalAttributes = LoadU32(head + 38);
  info.date = SplitDosDate(info.dosDate);
  out->localOffset = LoadU32(head + 42);

  const uint32_t variable = info.nameLength + info.extraLength + info.commentLength;
  out->length = kCentralHeaderSize + uint64_t(variable);
  if (!RangeWithin(pos, out->length, h->centralEnd)) return kZipBadZipFile;
  std::vector<uint8_t> rest(variable);
  if (variable && !ReadCentral(h, pos + kCentralHeaderSize, rest.data(), variable)) return kZipErrno;
  const uint8_t* p = rest.data();
  out->name.assign(p, p + info.nameLength);
  out->extra.assign(p + info.nameLength, p + info.nameLength + info.extraLength);
  out->comment.assign(p + info.nameLength + info.extraLength, p + variable);

  // The zip64 extended information: 8-byte values for the 32-bit fields that hold 0xFFFFFFFF, in
  // the order uncompressed size, compressed size, local-header offset. Other fields are skipped;
  // a field that claims more bytes than the extra field holds ends the walk.
  ksw::ByteCursor extra(out->extra.data(), out->extra.size());
  while (extra.left() >= 4) {
    const uint16_t id = extra.U16();
    const uint16_t size = extra.U16();
    const uint8_t* body = extra.Take(size);
    if (!body) break;
    if (id != kZip64ExtraId) continue;
    ksw::ByteCursor z(body, size);
    if (info.uncompressedSize == kMaxField32 && z.left() >= 8) info.uncompressedSize = z.U64();
    if (info.compressedSize == kMaxField32 && z.left() >= 8) info.compressedSize = z.U64();
    if (out->localOffset == kMaxField32 && z.left() >= 8) out->localOffset = z.U64();
    break;
  }
  return kZipOk;
}

int SetCurrent(ZipReaderHandle* h, uint64_t pos, uint64_t number) {
  h->hasCurrent = false;
  int err = ReadCentralRecord(h, pos, &h->current);
  if (err != kZipOk) return err;
  h->hasCurrent = true;
  h->currentPos = pos;
  h->currentNumber = number;
  return kZipOk;
}

ZipReaderHandle* OpenReader(FileIo io, const void* name) {
  if (!name || !io.Open(name, kZipModeRead | kZipModeExisting)) return nullptr;
  EndRecords end;
  if (ReadEndRecords(io, &end) != kZipOk) {
    io.Close();
    return nullptr;
  }
  ZipReaderHandle* h = NewOnEngineHeap<ZipReaderHandle>(io);
  if (!h) {
    io.Close();
    return nullptr;
  }
  h->end = end;
  h->centralStart = end.centralOffset + end.bytesInFront;  // both bounded by recordPos
  h->centralEnd = h->centralStart + end.centralSize;
  h->unlimitedWalk = !end.zip64 && end.entries == kMaxField16;
  if (end.entries > 0) {
    int err = SetCurrent(h, h->centralStart, 0);
    if (err != kZipOk) {
      h->io.Close();
      DeleteOnEngineHeap(h);
      return nullptr;
    }
  }
  return h;
}

void FreeEntry(ZipReaderHandle* h) {
  DeleteOnEngineHeap(h->entry);
  h->entry = nullptr;
}

template <class Info>
int GetInfo(ZipReaderHandle* h, Info* info, char* name, uint32_t nameSize, void* extra, uint32_t extraSize,
            char* comment, uint32_t commentSize) {
  if (!h || !h->hasCurrent) return kZipParamError;
  const CentralRecord& r = h->current;
  if (info) {
    const ZipEntryInfo64& i = r.info;
    using Size = decltype(info->compressedSize);
    auto fit = [](uint64_t v) -> Size {
      if constexpr (sizeof(Size) < sizeof(uint64_t)) return v > kMaxField32 ? kMaxField32 : Size(v);
      return v;
    };
    *info = Info{i.versionMadeBy,      i.versionNeeded,      i.flags,
                 i.method,             i.dosDate,            i.crc,
                 fit(i.compressedSize), fit(i.uncompressedSize), i.nameLength,
                 i.extraLength,        i.commentLength,      i.diskNumber,
                 i.internalAttributes, i.externalAttributes, i.date};
  }
  if (name && nameSize) {
    const uint32_t n = r.info.nameLength < nameSize ? r.info.nameLength : nameSize;
    if (n) std::memcpy(name, r.name.data(), n);
    if (r.info.nameLength < nameSize) name[r.info.nameLength] = '\0';
  }
  if (extra && extraSize) {
    const uint32_t n = r.info.extraLength < extraSize ? r.info.extraLength : extraSize;
    if (n) std::memcpy(extra, r.extra.data(), n);
  }
  if (comment && commentSize) {
    const uint32_t n = r.info.commentLength < commentSize ? r.info.commentLength : commentSize;
    if (n) std::memcpy(comment, r.comment.data(), n);
    if (r.info.commentLength < commentSize) comment[r.info.commentLength] = '\0';
  }
  return kZipOk;
}

// Opens the current entry: checks its local header against the central record and sets up the decoder.
int OpenEntryData(ZipReaderHandle* h, int* method, int* level, int raw, const char* password) {
  if (!h || !h->hasCurrent || password) return kZipParamError;
  if (h->entry) unzCloseCurrentFile(h);
  const ZipEntryInfo64& c = h->current.info;

  uint64_t local;
  if (!CheckedAdd(h->current.localOffset, h->end.bytesInFront, &local) ||
      !RangeWithin(local, kLocalHeaderSize, h->end.fileSize))
    return kZipBadZipFile;
  uint8_t head[kLocalHeaderSize];
  if (!h->io.ReadAt(local, head, sizeof head)) return kZipErrno;
  if (LoadU32(head) != kLocalHeaderSignature) return kZipBadZipFile;
  const uint32_t localFlags = LoadU16(head + 6);
  const uint32_t localMethod = LoadU16(head + 8);
  if (localMethod != c.method) return kZipBadZipFile;
  if (c.method != kMethodStored && c.method != kMethodDeflate && c.method != kMethodBzip2) return kZipBadZipFile;
  if (!((localFlags | c.flags) & kFlagDataDescriptor)) {
    const uint32_t localCompressed = LoadU32(head + 18);
    const uint32_t localUncompressed = LoadU32(head + 22);
    if (LoadU32(head + 14) != c.crc) return kZipBadZipFile;
    if (localCompressed != kMaxField32 && localCompressed != c.compressedSize) return kZipBadZipFile;
    if (localUncompressed != kMaxField32 && localUncompressed != c.uncompressedSize) return kZipBadZipFile;
  }
  if (LoadU16(head + 26) != c.nameLength) return kZipBadZipFile;
  const uint32_t localExtraLength = LoadU16(head + 28);

  const uint64_t dataPos = local + kLocalHeaderSize + c.nameLength + localExtraLength;
  if (!RangeWithin(dataPos, c.compressedSize, h->end.fileSize)) return kZipBadZipFile;
  const bool plainCopy = raw || c.method == kMethodStored;
  if (!raw && c.method == kMethodStored && c.compressedSize != c.uncompressedSize) return kZipBadZipFile;

  OpenEntry* e = NewOnEngineHeap<OpenEntry>();
  if (!e) return kZipInternalError;
  e->input.reset(static_cast<uint8_t*>(ZtkMalloc(kInputBufferSize)));
  if (!e->input) {
    DeleteOnEngineHeap(e);
    return kZipInternalError;
  }
  e->method = c.method;
  e->raw = raw != 0;
  e->expectedCrc = c.crc;
  e->compressedLeft = c.compressedSize;
  e->uncompressedLeft = raw ? c.compressedSize : c.uncompressedSize;
  e->readPos = e->dataPos = dataPos;
  e->localExtraPos = local + kLocalHeaderSize + c.nameLength;
  e->localExtraLength = localExtraLength;
  if (!plainCopy && c.method == kMethodDeflate) {
    if (inflateInit2(&e->zs, -MAX_WBITS) != Z_OK) {
      DeleteOnEngineHeap(e);
      return kZipInternalError;
    }
    e->zsInit = true;
  } else if (!plainCopy && c.method == kMethodBzip2) {
    if (BZ2_bzDecompressInit(&e->bz, 0, 0) != BZ_OK) {
      DeleteOnEngineHeap(e);
      return kZipInternalError;
    }
    e->bzInit = true;
  }
  h->entry = e;

  if (method) *method = int(c.method);
  if (level) {
    switch ((c.flags >> 1) & 3) {
      case 1: *level = 9; break;
      case 2: *level = 2; break;
      case 3: *level = 1; break;
      default: *level = 6; break;
    }
  }
  return kZipOk;
}

// Refills the input buffer from the entry's compressed data. kZipOk, or kZipErrno on a short read.
int Refill(ZipReaderHandle* h, OpenEntry* e) {
  if (e->inputAvail > 0 || e->compressedLeft == 0) return kZipOk;
  const uint32_t n = e->compressedLeft < kInputBufferSize ? uint32_t(e->compressedLeft) : kInputBufferSize;
  if (!h->io.ReadAt(e->readPos, e->input.get(), n)) return kZipErrno;
  e->readPos += n;
  e->compressedLeft -= n;
  e->inputNext = e->input.get();
  e->inputAvail = n;
  return kZipOk;
}

// Decodes up to `want` bytes into `out`; *made receives the count. kZipOk or an error.
int Decode(ZipReaderHandle* h, OpenEntry* e, uint8_t* out, uint32_t want, uint32_t* made) {
  *made = 0;
  while (*made < want && !e->streamEnded) {
    int err = Refill(h, e);
    if (err != kZipOk) return err;
    const bool noMoreInput = e->inputAvail == 0 && e->compressedLeft == 0;
    const uint32_t before = *made, availBefore = e->inputAvail;
    if (e->raw || e->method == kMethodStored) {
      if (noMoreInput) return kZipBadZipFile;
      uint32_t n = want - *made < e->inputAvail ? want - *made : e->inputAvail;
      std::memcpy(out + *made, e->inputNext, n);
      e->inputNext += n;
      e->inputAvail -= n;
      *made += n;
    } else if (e->method == kMethodDeflate) {
      e->zs.next_in = const_cast<Bytef*>(e->inputNext);
      e->zs.avail_in = e->inputAvail;
      e->zs.next_out = out + *made;
      e->zs.avail_out = want - *made;
      int r = inflate(&e->zs, Z_SYNC_FLUSH);
      *made = want - e->zs.avail_out;
      e->inputNext = e->zs.next_in;
      e->inputAvail = e->zs.avail_in;
      if (r == Z_STREAM_END)
        e->streamEnded = true;
      else if (r != Z_OK && r != Z_BUF_ERROR)
        return kZipBadZipFile;
      else if (*made == before && e->inputAvail == availBefore)
        return kZipBadZipFile;  // no progress: the compressed data ends inside the stream
    } else {
      e->bz.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(e->inputNext));
      e->bz.avail_in = e->inputAvail;
      e->bz.next_out = reinterpret_cast<char*>(out + *made);
      e->bz.avail_out = want - *made;
      int r = BZ2_bzDecompress(&e->bz);
      *made = want - e->bz.avail_out;
      e->inputNext = reinterpret_cast<const uint8_t*>(e->bz.next_in);
      e->inputAvail = e->bz.avail_in;
      if (r == BZ_STREAM_END)
        e->streamEnded = true;
      else if (r != BZ_OK)
        return kZipBadZipFile;
      else if (*made == before && e->inputAvail == availBefore)
        return kZipBadZipFile;
    }
  }
  return kZipOk;
}

}  // namespace

// ---- opening and closing --------------------------------------------------------------------------

ZipReaderHandle* unzOpen(const char* name) { return OpenReader(FileIo(nullptr), name); }

ZipReaderHandle* unzOpen64(const void* name) { return OpenReader(FileIo(nullptr), name); }

ZipReaderHandle* unzOpen2(const char* name, ZipFileFuncTable* table) {
  return table ? OpenReader(FileIo(*table), name) : OpenReader(FileIo(nullptr), name);
}

ZipReaderHandle* unzOpen2_64(const void* name, ZipFileFuncTable64* table) {
  return OpenReader(FileIo(table), name);
}

int unzClose(ZipReaderHandle* h) {
  if (!h) return kZipParamError;
  if (h->entry) unzCloseCurrentFile(h);
  h->io.Close();
  DeleteOnEngineHeap(h);
  return kZipOk;
}

// ---- the whole ZIP -----------------------------------------------------------------------------

int unzGetGlobalInfo(ZipReaderHandle* h, ZipGlobalInfo* info) {
  if (!h || !info) return kZipParamError;
  info->entries = h->end.entries > kMaxField32 ? kMaxField32 : uint32_t(h->end.entries);
  info->commentLength = h->end.commentLength;
  return kZipOk;
}

int unzGetGlobalInfo64(ZipReaderHandle* h, ZipGlobalInfo64* info) {
  if (!h || !info) return kZipParamError;
  info->entries = h->end.entries;
  info->commentLength = h->end.commentLength;
  return kZipOk;
}

int unzGetGlobalComment(ZipReaderHandle* h, char* buffer, uint32_t size) {
  if (!h || (!buffer && size)) return kZipParamError;
  const uint32_t n = h->end.commentLength < size ? h->end.commentLength : size;
  if (n && !h->io.ReadAt(h->end.endPos + kEndSize, buffer, n)) return kZipErrno;
  if (n < size) buffer[n] = '\0';
  return int(n);
}

// ---- walking -------------------------------------------------------------------------------------

int unzGoToFirstFile(ZipReaderHandle* h) {
  if (!h) return kZipParamError;
  h->hasCurrent = false;
  if (h->end.entries == 0) return kZipEndOfList;
  return SetCurrent(h, h->centralStart, 0);
}

int unzGoToNextFile(ZipReaderHandle* h) {
  if (!h) return kZipParamError;
  if (!h->hasCurrent) return kZipEndOfList;
  const uint64_t next = h->currentPos + h->current.length;  // within the central directory
  const uint64_t number = h->currentNumber + 1;
  if (h->unlimitedWalk && number >= kMaxField16) {
    // A count of 0xFFFF may stand for more entries: go on while whole records remain.
    CentralRecord probe;
    if (ReadCentralRecord(h, next, &probe) != kZipOk) {
      h->hasCurrent = false;
      return kZipEndOfList;
    }
  } else if (number >= h->end.entries) {
    h->hasCurrent = false;
    return kZipEndOfList;
  }
  return SetCurrent(h, next, number);
}

int unzGetFilePos64(ZipReaderHandle* h, ZipFilePos64* pos) {
  if (!h || !pos) return kZipParamError;
  if (!h->hasCurrent) return kZipEndOfList;
  pos->centralOffset = h->currentPos;
  pos->entryNumber = h->currentNumber;
  return kZipOk;
}

int unzGetFilePos(ZipReaderHandle* h, ZipFilePos* pos) {
  if (!pos) return kZipParamError;
  ZipFilePos64 p64;
  int err = unzGetFilePos64(h, &p64);
  if (err != kZipOk) return err;
  if (p64.centralOffset > kMaxField32 || p64.entryNumber > kMaxField32) return kZipParamError;
  pos->centralOffset = uint32_t(p64.centralOffset);
  pos->entryNumber = uint32_t(p64.entryNumber);
  return kZipOk;
}

int unzGoToFilePos64(ZipReaderHandle* h, const ZipFilePos64* pos) {
  if (!h || !pos) return kZipParamError;
  if (!h->unlimitedWalk && pos->entryNumber >= h->end.entries) return kZipParamError;
  return SetCurrent(h, pos->centralOffset, pos->entryNumber);
}

int unzGoToFilePos(ZipReaderHandle* h, const ZipFilePos* pos) {
  if (!pos) return kZipParamError;
  ZipFilePos64 p64{pos->centralOffset, pos->entryNumber};
  return unzGoToFilePos64(h, &p64);
}

int unzStringFileNameCompare(const char* a, const char* b, int caseFlag) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  for (;; ++a, ++b) {
    unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    if (caseFlag != 1) {
      if (ca >= 'a' && ca <= 'z') ca = static_cast<unsigned char>(ca - 'a' + 'A');
      if (cb >= 'a' && cb <= 'z') cb = static_cast<unsigned char>(cb - 'a' + 'A');
    }
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

int unzLocateFile(ZipReaderHandle* h, const char* name, int caseFlag) {
  if (!h || !name || strnlen(name, kMaxLocateName) >= kMaxLocateName) return kZipParamError;
  const bool had = h->hasCurrent;
  const uint64_t savedPos = h->currentPos, savedNumber = h->currentNumber;

  int err = unzGoToFirstFile(h);
  while (err == kZipOk) {
    const std::vector<uint8_t>& n = h->current.name;
    std::string entryName(n.begin(), n.end());  // an embedded zero ends the name, as for the caller's
    if (unzStringFileNameCompare(entryName.c_str(), name, caseFlag) == 0) return kZipOk;
    err = unzGoToNextFile(h);
  }
  if (had)
    SetCurrent(h, savedPos, savedNumber);
  else
    h->hasCurrent = false;
  return err;
}

int unzGetCurrentFileInfo(ZipReaderHandle* h, ZipEntryInfo* info, char* name, uint32_t nameSize, void* extra,
                          uint32_t extraSize, char* comment, uint32_t commentSize) {
  return GetInfo(h, info, name, nameSize, extra, extraSize, comment, commentSize);
}

int unzGetCurrentFileInfo64(ZipReaderHandle* h, ZipEntryInfo64* info, char* name, uint32_t nameSize, void* extra,
                            uint32_t extraSize, char* comment, uint32_t commentSize) {
  return GetInfo(h, info, name, nameSize, extra, extraSize, comment, commentSize);
}

// ---- reading the current entry -----------------------------------------------------------------

int unzOpenCurrentFile(ZipReaderHandle* h) { return OpenEntryData(h, nullptr, nullptr, 0, nullptr); }

int unzOpenCurrentFilePassword(ZipReaderHandle* h, const char* password) {
  return OpenEntryData(h, nullptr, nullptr, 0, password);
}

int unzOpenCurrentFile2(ZipReaderHandle* h, int* method, int* level, int raw) {
  return OpenEntryData(h, method, level, raw, nullptr);
}

int unzOpenCurrentFile3(ZipReaderHandle* h, int* method, int* level, int raw, const char* password) {
  return OpenEntryData(h, method, level, raw, password);
}

int unzReadCurrentFile(ZipReaderHandle* h, void* buffer, uint32_t size) {
  if (!h || !h->entry || (!buffer && size)) return kZipParamError;
  OpenEntry* e = h->entry;
  uint32_t want = size > uint32_t(INT_MAX) ? uint32_t(INT_MAX) : size;
  if (want > e->uncompressedLeft) want = uint32_t(e->uncompressedLeft);
  if (want == 0) return 0;
  if (e->streamEnded) return kZipBadZipFile;  // the stream ended before the declared size

  uint32_t made = 0;
  int err = Decode(h, e, static_cast<uint8_t*>(buffer), want, &made);
  if (made) {
    e->crc = uint32_t(crc32_z(e->crc, static_cast<const Bytef*>(buffer), made));
    e->delivered += made;
    e->uncompressedLeft -= made;
  }
  if (err != kZipOk) return made ? int(made) : err;  // report the failure on the next call
  if (made == 0) return kZipBadZipFile;
  return int(made);
}

int32_t unztell(ZipReaderHandle* h) {
  if (!h || !h->entry) return kZipParamError;
  return h->entry->delivered > uint64_t(INT32_MAX) ? kZipErrno : int32_t(h->entry->delivered);
}

uint64_t unztell64(ZipReaderHandle* h) {
  if (!h || !h->entry) return UINT64_MAX;
  return h->entry->delivered;
}

int unzeof(ZipReaderHandle* h) {
  if (!h || !h->entry) return kZipParamError;
  return h->entry->uncompressedLeft == 0 ? 1 : 0;
}

int unzGetLocalExtrafield(ZipReaderHandle* h, void* buffer, uint32_t size) {
  if (!h || !h->entry) return kZipParamError;
  OpenEntry* e = h->entry;
  if (!buffer) return int(e->localExtraLength);
  const uint32_t n = e->localExtraLength < size ? e->localExtraLength : size;
  if (n && !h->io.ReadAt(e->localExtraPos, buffer, n)) return kZipErrno;
  return int(n);
}

uint64_t unzGetCurrentFileZStreamPos64(ZipReaderHandle* h) {
  if (!h || !h->entry) return 0;
  return h->entry->dataPos;
}

int unzCloseCurrentFile(ZipReaderHandle* h) {
  if (!h || !h->entry) return kZipParamError;
  OpenEntry* e = h->entry;
  int err = kZipOk;
  if (e->uncompressedLeft == 0 && !e->raw && e->crc != e->expectedCrc) err = kZipCrcError;
  FreeEntry(h);
  return err;
}
