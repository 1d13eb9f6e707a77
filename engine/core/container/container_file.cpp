#include "core/container/container_file.h"

#include <algorithm>
#include <cstring>

#include "core/base/bytes.h"
#include "core/base/memory.h"
#include "core/base/wide_string.h"
#include "core/container/container_format.h"
#include "core/container/tail_journal.h"
#include "core/io/full_content_buffer.h"
#include "core/io/low_level_file.h"
#include "core/io/virtual_files.h"

namespace {

using namespace ksw::ztk;

uint64_t FileOffset(const ZtkContainerFile* f, uint64_t dataPosition) { return f->prefix + kHeaderSize + dataPosition; }

bool SeekFile(ZtkContainerFile* f, uint64_t offset, ErrorInfoBlock** err) {
  return LowLevelSeek(f->handle, uint32_t(offset), uint32_t(offset >> 32), 0, err) == 1;
}

int Damaged(ErrorInfoBlock** err, const char16_t* name, const char16_t* what) {
  return ksw::ReportError(err, kKswIoError, name, what);
}

// Cuts the file at `size`: a disk file through its handle, an in-memory file by resizing it.
bool CutFile(ZtkContainerFile* f, uint64_t size, ErrorInfoBlock** err) {
  if (!IsVirtualFileName(f->name)) return LowLevelTruncate(f->handle, uint32_t(size), uint32_t(size >> 32), err) == 1;
  FileFullContentBuffer* buffer = nullptr;
  FileFullContentView view;
  if (!GetFileFullContentBuffer(f->name, kContentSetSize, size, &buffer, &view, err)) return false;
  CloseFileFullContentBuffer(buffer);
  return true;
}

// Whether the file at f begins as a container does: then a container that cannot be located is a
// damaged one (cut short, or its end record damaged), not some other file.
bool BeginsLikeContainer(ZtkContainerFile* f, uint64_t size) {
  uint8_t start[kHeaderSize];
  const uint32_t n = uint32_t(size < kHeaderSize ? size : kHeaderSize);
  return SeekFile(f, 0, nullptr) && LowLevelRead(f->handle, start, n, nullptr) == n && StartsLikeContainer(start, n);
}

// Reads the end record and the header of an existing container; sets prefix, alignment and length.
// Reports of bytes that are not what a container holds begin with "damaged archive" (a file that
// begins as a container) or "not an archive" (any other file).
bool LocateContainer(ZtkContainerFile* f, ErrorInfoBlock** err) {
  uint64_t size = 0;
  if (!LowLevelGetSize64(f->handle, &size)) return Damaged(err, f->name, u"cannot take the archive's size"), false;
  if (size == 0) return Damaged(err, f->name, u"damaged archive: the file is empty"), false;
  if (size < kFrameSize) {
    if (BeginsLikeContainer(f, size)) return Damaged(err, f->name, u"damaged archive: the file is cut short"), false;
    return Damaged(err, f->name, u"not an archive: file too short"), false;
  }
  uint8_t end[kEndRecordSize];
  if (!SeekFile(f, size - kEndRecordSize, err) || LowLevelRead(f->handle, end, kEndRecordSize, err) != kEndRecordSize)
    return Damaged(err, f->name, u"cannot read the archive's end record"), false;
  uint32_t prefix;
  if (!ContainerPrefix(size, EndRecordTotal(end), &prefix)) {
    if (BeginsLikeContainer(f, size))
      return Damaged(err, f->name, u"damaged archive: no end record (the file is cut short or its end is damaged)"), false;
    return Damaged(err, f->name, u"not an archive: bad total length in the end record"), false;
  }
  uint8_t header[kHeaderSize];
  if (!SeekFile(f, prefix, err) || LowLevelRead(f->handle, header, kHeaderSize, err) != kHeaderSize)
    return Damaged(err, f->name, u"cannot read the archive's header"), false;
  if (!CheckHeader(header, &f->alignment, &f->alignmentShift)) {
    // An end record that names this length belongs to a container.
    const bool ours = ksw::LoadU32(end + 32) == kMagic;
    return Damaged(err, f->name, ours ? u"damaged archive: bad header" : u"not an archive: bad header"), false;
  }
  f->prefix = prefix;
  f->dataLength = size - prefix - kFrameSize;
  f->position = 0;
  return SeekFile(f, FileOffset(f, 0), err) || (Damaged(err, f->name, u"cannot position in the archive"), false);
}

}  // namespace

ZtkContainerFile* OpenZtkContainerFile(const ZtkContainerFileParam* param, ErrorInfoBlock** err) {
  if (!param || !param->name) {
    ksw::ReportError(err, kKswBadParameter);
    return nullptr;
  }
  const bool create = (param->flags & kZtkOpenCreate) != 0;
  const bool write = create || (param->flags & kZtkOpenReadWrite) != 0;
  auto* f = static_cast<ZtkContainerFile*>(ZtkMalloc(sizeof(ZtkContainerFile)));
  char16_t* name = zkUnicodeCopyAlloc(param->name);
  if (!f || !name) {
    ZtkFree(f);
    ZtkFree(name);
    ksw::ReportError(err, kKswNoMemory);
    return nullptr;
  }
  *f = ZtkContainerFile{sizeof(ZtkContainerFile), param->flags, name, nullptr, kCreateAlignment, 2, write ? 0u : 1u,
                        0, 0, 0, 0, nullptr, create ? 0u : 1u};
  // A change cut short leaves the archive's old tail in a side file: it is put back first.
  bool ok = create || ksw::RecoverArchiveTail(name, err) == 0;
  if (ok) {
    f->handle = OpenLowLevel(name, create ? kLowLevelCreate : write ? kLowLevelReadWrite : kLowLevelRead, 0, 0, 0, err);
    ok = f->handle != nullptr && ksw::LockArchiveForChange(f, err) == 0;
  }
  if (ok && create) {
    uint8_t header[kHeaderSize];
    BuildHeader(header, 0, kCreateAlignment);
    ok = LowLevelWrite(f->handle, header, kHeaderSize, err) == kHeaderSize;
    if (!ok) Damaged(err, name, u"cannot write the archive's header");
    f->written = 1;  // the end record is due
    // A journal left beside an older file of this name belongs to what was just replaced.
    if (ok) ksw::DiscardArchiveTail(name);
  } else if (ok) {
    ok = LocateContainer(f, err);
  }
  if (!ok) {
    if (f->handle) LowLevelClose(f->handle, nullptr);
    ZtkFree(name);
    ZtkFree(f);
    return nullptr;
  }
  return f;
}

int CloseZtkContainerFile(ZtkContainerFile* file, ErrorInfoBlock** err) {
  if (!file) return ksw::ReportError(err, kKswBadParameter);
  int result = WriteZtkEndRecord(file, err);
  // Still journalled: the change was not finished, and the archive goes back to what it was.
  if (file->journal && ksw::RollBackTailJournal(file, err) != 0 && result == 0) result = kKswIoError;
  if (!LowLevelClose(file->handle, err) && result == 0) result = kKswIoError;
  ZtkFree(file->name);
  ZtkFree(file);
  return result;
}

uint32_t ReadZtkData(ZtkContainerFile* file, void* buffer, uint32_t n, int* error, ErrorInfoBlock** err) {
  if (error) *error = 0;
  if (!file || (!buffer && n)) {
    if (error) *error = ksw::ReportError(err, kKswBadParameter);
    return 0;
  }
  const uint32_t wanted = uint32_t(std::min<uint64_t>(n, ksw::ZtkDataRemaining(file)));
  if (wanted == 0) return 0;
  const uint32_t got = LowLevelRead(file->handle, buffer, wanted, err);
  file->position += got;
  if (got < wanted) {
    if (error) *error = kKswIoError;
    Damaged(err, file->name, u"cannot read the archive");
  }
  return got;
}

uint32_t WriteZtkData(ZtkContainerFile* file, const void* data, uint32_t n, int* error, ErrorInfoBlock** err) {
  if (error) *error = 0;
  if (!file || (!data && n) || file->readOnly) {
    if (error) *error = ksw::ReportError(err, kKswBadParameter);
    return 0;
  }
  if (n == 0) return 0;
  // The first write of a change into a complete archive saves the tail it is about to overwrite; no
  // write may then reach below what was saved.
  const int journal = file->journal ? 0 : ksw::BeginTailJournal(file, err);
  if (journal != 0 || (file->journal && file->position < ksw::TailJournalStart(file))) {
    if (error) *error = kKswIoError;
    if (journal == 0) Damaged(err, file->name, u"a write below the archive's saved tail was refused");
    return 0;
  }
  file->written = 1;
  const uint32_t put = LowLevelWrite(file->handle, data, n, err);
  file->position += put;
  file->dataLength = std::max(file->dataLength, file->position);
  if (put < n) {
    if (error) *error = kKswIoError;
    Damaged(err, file->name, u"cannot write the archive");
  }
  return put;
}

int SeekZtkData(ZtkContainerFile* file, uint64_t position, ErrorInfoBlock** err) {
  if (!file) return ksw::ReportError(err, kKswBadParameter);
  // A position outside the data area: the caller says what it was looking for.
  if (position > file->dataLength) return kKswBadParameter;
  if (!SeekFile(file, FileOffset(file, position), err)) return kKswBadParameter;
  file->position = position;
  return 0;
}

int SeekZtkBlock(ZtkContainerFile* file, uint64_t blockPosition, ErrorInfoBlock** err) {
  if (!file || blockPosition > (UINT64_MAX >> file->alignmentShift)) return kKswBadParameter;
  return SeekZtkData(file, blockPosition << file->alignmentShift, err);
}

int GetZtkDataPosition(ZtkContainerFile* file, uint64_t* position) {
  if (!file || !position) return kKswBadParameter;
  *position = file->position;
  return 0;
}

int GetZtkBlockPosition(ZtkContainerFile* file, uint64_t* blockPosition, int* error) {
  if (error) *error = 0;
  if (!file || !blockPosition || (file->position & (file->alignment - 1))) {
    if (error) *error = kKswBadParameter;
    return kKswBadParameter;
  }
  *blockPosition = file->position >> file->alignmentShift;
  return 0;
}

uint32_t PadZtkToAlignment(ZtkContainerFile* file, int write, int* error, ErrorInfoBlock** err) {
  if (error) *error = 0;
  if (!file) {
    if (error) *error = ksw::ReportError(err, kKswBadParameter);
    return 0;
  }
  const uint32_t pad = uint32_t((0 - file->position) & (file->alignment - 1));
  if (pad == 0) return 0;
  if (!write) {
    // Padding is skipped, not read: it must still lie within the data area.
    if (pad > ksw::ZtkDataRemaining(file) || SeekZtkData(file, file->position + pad, err) != 0) {
      if (error) *error = kKswIoError;
      Damaged(err, file->name, u"damaged archive: padding runs past the data");
      return 0;
    }
    return pad;
  }
  static const uint8_t kZeros[4096] = {};
  uint32_t left = pad;
  while (left) {
    const uint32_t n = std::min<uint32_t>(left, sizeof kZeros);
    int e = 0;
    WriteZtkData(file, kZeros, n, &e, err);
    if (e) {
      if (error) *error = e;
      return pad - left;
    }
    left -= n;
  }
  return pad;
}

int GetZtkDataLength(ZtkContainerFile* file, uint32_t* low, uint32_t* high) {
  if (!file) return kKswBadParameter;
  if (low) *low = uint32_t(file->dataLength);
  if (high) *high = uint32_t(file->dataLength >> 32);
  return 0;
}

int WriteZtkEndRecord(ZtkContainerFile* file, ErrorInfoBlock** err) {
  if (!file) return ksw::ReportError(err, kKswBadParameter);
  if (file->readOnly || !file->written) return 0;
  const uint64_t total = kFrameSize + file->dataLength;
  uint8_t header[kHeaderSize];
  uint8_t end[kEndRecordSize];
  BuildHeader(header, total, file->alignment);
  BuildEndRecord(end, total);
  const uint64_t cut = file->prefix + total;
  uint64_t size = 0;
  const bool ok = SeekFile(file, file->prefix, err) && LowLevelWrite(file->handle, header, kHeaderSize, err) == kHeaderSize &&
                  SeekFile(file, FileOffset(file, file->dataLength), err) &&
                  LowLevelWrite(file->handle, end, kEndRecordSize, err) == kEndRecordSize &&
                  LowLevelGetSize64(file->handle, &size) &&
                  (size <= cut || CutFile(file, cut, err)) &&
                  SeekFile(file, FileOffset(file, file->position), err);
  if (!ok) return Damaged(err, file->name, u"cannot finish the archive's header and end record");
  // Flushed to the device and the journal ended: only now is the change complete.
  if (ksw::CommitTailJournal(file, err) != 0) return kKswIoError;
  file->written = 0;
  return 0;
}

namespace ksw {

void SetZtkDataLength(ZtkContainerFile* file, uint64_t length) { file->dataLength = length; }

uint64_t ZtkDataRemaining(const ZtkContainerFile* file) {
  return file->position < file->dataLength ? file->dataLength - file->position : 0;
}

int ReadZtkExact(ZtkContainerFile* file, void* buffer, uint64_t n, ErrorInfoBlock** err) {
  if (n > ZtkDataRemaining(file)) return Damaged(err, file->name, u"damaged archive: a block runs past the data");
  auto* p = static_cast<uint8_t*>(buffer);
  while (n) {
    const uint32_t chunk = uint32_t(std::min<uint64_t>(n, 1u << 30));
    int e = 0;
    if (ReadZtkData(file, p, chunk, &e, err) != chunk || e) return kKswIoError;
    p += chunk;
    n -= chunk;
  }
  return 0;
}

int WriteZtkExact(ZtkContainerFile* file, const void* data, uint64_t n, ErrorInfoBlock** err) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n) {
    const uint32_t chunk = uint32_t(std::min<uint64_t>(n, 1u << 30));
    int e = 0;
    if (WriteZtkData(file, p, chunk, &e, err) != chunk || e) return e ? e : kKswIoError;
    p += chunk;
    n -= chunk;
  }
  return 0;
}

}  // namespace ksw
