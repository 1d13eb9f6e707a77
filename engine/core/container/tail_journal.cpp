#include "core/container/tail_journal.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "core/base/bytes.h"
#include "core/base/memory.h"
#include "core/base/wide_string.h"
#include "core/container/container_format.h"
#include "core/io/file_errors.h"
#include "core/io/low_level_file.h"
#include "core/io/virtual_files.h"
#include "core/platform/platform.h"

namespace plat = ksw::plat;
using ksw::ztk::kHeaderSize;

struct ZtkTailJournal {
  plat::File* side;       // open and locked until the change is committed or rolled back
  char16_t* sideName;
  uint64_t tailDataStart;  // data position of the first byte saved
};

namespace {

constexpr char kMagic[8] = {'K', 'S', 'W', 'T', 'A', 'I', 'L', 1};
constexpr uint32_t kEndMagic = 0x444E4554u;  // "TEND"
constexpr uint32_t kHeadSize = 40;
constexpr uint32_t kSavedHeaderAt = kHeadSize;
constexpr uint32_t kTailAt = kHeadSize + kHeaderSize;  // 144
constexpr uint32_t kTrailerSize = 8;
constexpr uint32_t kMaxFingerprint = 4096;
constexpr uint32_t kChunk = 1u << 20;
constexpr char16_t kSuffix[] = u".kswtail";

// The journal's fixed part.
struct JournalHead {
  uint64_t tailOffset = 0;
  uint64_t fileSize = 0;
  uint32_t prefix = 0;
  uint32_t fingerprintLength = 0;
  uint32_t fingerprintCrc = 0;
  uint8_t header[kHeaderSize] = {};
  uint64_t TailLength() const { return fileSize - tailOffset; }
};

// Closes a platform file at the end of a scope.
struct FileCloser {
  plat::File* file = nullptr;
  ~FileCloser() {
    if (file) plat::FileClose(file);
  }
  plat::File* release() {
    plat::File* f = file;
    file = nullptr;
    return f;
  }
};

int IoFailure(ErrorInfoBlock** err, const char16_t* name, const char16_t* what) {
  const uint32_t code = plat::LastErrorCode();
  if (code) SetFileErrorInfo(name, code, err);
  return ksw::ReportError(err, kKswIoError, name, what);
}

bool ReadAt(plat::File* f, uint64_t offset, void* buffer, uint32_t n) {
  uint32_t done = 0;
  if (!plat::FileSeek(f, int64_t(offset), plat::kSeekBegin, nullptr) || !plat::FileRead(f, buffer, n, &done))
    return false;
  if (done != n) plat::SetLastErrorCode(plat::kErrHandleEof);
  return done == n;
}

bool WriteAt(plat::File* f, uint64_t offset, const void* data, uint32_t n) {
  uint32_t done = 0;
  return plat::FileSeek(f, int64_t(offset), plat::kSeekBegin, nullptr) && plat::FileWrite(f, data, n, &done) &&
         done == n;
}

bool CutAt(plat::File* f, uint64_t size) {
  return plat::FileSeek(f, int64_t(size), plat::kSeekBegin, nullptr) && plat::FileSetEnd(f);
}

// CRC-32 of n bytes of f from offset.
bool CrcOf(plat::File* f, uint64_t offset, uint64_t n, uint8_t* buffer, uint32_t* crc) {
  uint32_t c = 0;
  while (n) {
    const uint32_t take = uint32_t(std::min<uint64_t>(n, kChunk));
    if (!ReadAt(f, offset, buffer, take)) return false;
    c = uint32_t(crc32(c, buffer, take));
    offset += take;
    n -= take;
  }
  *crc = c;
  return true;
}

// The fingerprint range: up to kMaxFingerprint bytes before the tail, after the header.
uint32_t FingerprintLength(uint64_t tailOffset, uint32_t prefix) {
  return uint32_t(std::min<uint64_t>(kMaxFingerprint, tailOffset - prefix - kHeaderSize));
}

void PackHead(const JournalHead& h, uint8_t* out) {
  std::memcpy(out, kMagic, sizeof kMagic);
  ksw::StoreU64(out + 8, h.tailOffset);
  ksw::StoreU64(out + 16, h.fileSize);
  ksw::StoreU32(out + 24, h.prefix);
  ksw::StoreU32(out + 28, h.fingerprintLength);
  ksw::StoreU32(out + 32, h.fingerprintCrc);
  ksw::StoreU32(out + 36, 0);
  std::memcpy(out + kSavedHeaderAt, h.header, kHeaderSize);
}

enum class Journal {
  kCutShort,   // empty, or this engine's journal ended before its last byte: the archive was not touched
  kForeign,    // no complete journal of this engine: not a journal, or a damaged one
  kComplete,
  kUnreadable  // the side file cannot be read
};

// Reads and checks a side file: complete only when every field is consistent and the CRC matches.
Journal ReadJournal(plat::File* side, JournalHead* h, uint8_t* buffer) {
  uint64_t size = 0;
  if (!plat::FileGetSize(side, &size)) return Journal::kUnreadable;
  uint8_t head[kTailAt];
  const uint32_t got = uint32_t(std::min<uint64_t>(size, kTailAt));
  if (got && !ReadAt(side, 0, head, got)) return Journal::kUnreadable;
  if (std::memcmp(head, kMagic, std::min<uint32_t>(got, sizeof kMagic)) != 0) return Journal::kForeign;
  if (size < uint64_t(kTailAt) + kTrailerSize) return Journal::kCutShort;
  h->tailOffset = ksw::LoadU64(head + 8);
  h->fileSize = ksw::LoadU64(head + 16);
  h->prefix = ksw::LoadU32(head + 24);
  h->fingerprintLength = ksw::LoadU32(head + 28);
  h->fingerprintCrc = ksw::LoadU32(head + 32);
  std::memcpy(h->header, head + kSavedHeaderAt, kHeaderSize);
  const uint64_t firstData = uint64_t(h->prefix) + kHeaderSize;
  if (h->tailOffset < firstData || h->fileSize < h->tailOffset ||
      h->fingerprintLength != FingerprintLength(h->tailOffset, h->prefix))
    return Journal::kForeign;
  if (size - kTailAt - kTrailerSize < h->TailLength()) return Journal::kCutShort;
  if (size - kTailAt - kTrailerSize != h->TailLength()) return Journal::kForeign;
  uint32_t crc = 0;
  uint8_t trailer[kTrailerSize];
  if (!CrcOf(side, 0, size - kTrailerSize, buffer, &crc) || !ReadAt(side, size - kTrailerSize, trailer, kTrailerSize))
    return Journal::kUnreadable;
  if (ksw::LoadU32(trailer) != crc || ksw::LoadU32(trailer + 4) != kEndMagic) return Journal::kForeign;
  return Journal::kComplete;
}

// Copies n bytes from one file to another, offsets given.
bool CopyRange(plat::File* from, uint64_t fromOffset, plat::File* to, uint64_t toOffset, uint64_t n, uint8_t* buffer) {
  while (n) {
    const uint32_t take = uint32_t(std::min<uint64_t>(n, kChunk));
    if (!ReadAt(from, fromOffset, buffer, take) || !WriteAt(to, toOffset, buffer, take)) return false;
    fromOffset += take;
    toOffset += take;
    n -= take;
  }
  return true;
}

// Whether the archive already holds exactly what the journal saved.
bool ArchiveMatches(plat::File* archive, plat::File* side, const JournalHead& h, uint8_t* buffer) {
  uint64_t size = 0;
  if (!plat::FileGetSize(archive, &size) || size != h.fileSize) return false;
  uint8_t header[kHeaderSize];
  if (!ReadAt(archive, h.prefix, header, kHeaderSize) || std::memcmp(header, h.header, kHeaderSize) != 0) return false;
  uint8_t* other = buffer + kChunk;
  for (uint64_t done = 0; done < h.TailLength();) {
    const uint32_t take = uint32_t(std::min<uint64_t>(h.TailLength() - done, kChunk));
    if (!ReadAt(archive, h.tailOffset + done, buffer, take) || !ReadAt(side, kTailAt + done, other, take) ||
        std::memcmp(buffer, other, take) != 0)
      return false;
    done += take;
  }
  return true;
}

// Writes the saved header and tail back, cuts the archive at its old size and flushes it.
bool ApplyJournal(plat::File* archive, plat::File* side, const JournalHead& h, uint8_t* buffer) {
  return WriteAt(archive, h.prefix, h.header, kHeaderSize) &&
         CopyRange(side, kTailAt, archive, h.tailOffset, h.TailLength(), buffer) && CutAt(archive, h.fileSize) &&
         plat::FileFlush(archive);
}

// Ends a journal whose archive is consistent again: the side file is emptied and flushed first (an
// empty side file is never applied, whatever happens to the folder afterwards), then deleted.
bool RetireSideFile(plat::File* side, const char16_t* sideName) {
  const bool emptied = CutAt(side, 0) && plat::FileFlush(side);
  const bool deleted = plat::FileDelete(sideName) && plat::FolderFlush(sideName);
  return emptied || deleted;
}

// Opens and locks the side file, making sure the name still names the locked file (another program
// may have deleted it in between). nullptr with the last error set: kErrSharingViolation when the
// lock is held elsewhere.
plat::File* OpenLockedSideFile(const char16_t* sideName, uint32_t access, uint32_t disposition) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    plat::File* side = plat::FileOpen(sideName, access, plat::kShareRead | plat::kShareWrite | plat::kShareDelete,
                                      disposition, 0);
    if (!side) return nullptr;
    plat::FileId held{}, named{};
    if (!plat::FileLockExclusive(side)) {
      const uint32_t code = plat::LastErrorCode();
      plat::FileClose(side);
      plat::SetLastErrorCode(code);
      return nullptr;
    }
    if (plat::FileIdentity(side, &held) && plat::NameIdentity(sideName, &named) && held.volume == named.volume &&
        held.index == named.index)
      return side;
    plat::FileClose(side);
    if (disposition == plat::kOpenExisting && plat::FileAttributes(sideName) == plat::kAttrInvalid) {
      plat::SetLastErrorCode(plat::kErrFileNotFound);
      return nullptr;
    }
  }
  plat::SetLastErrorCode(plat::kErrSharingViolation);
  return nullptr;
}

constexpr char16_t kBeingChanged[] = u"the archive is being changed by another program";

ksw::HeapPtr<uint8_t> CopyBuffer() { return ksw::HeapPtr<uint8_t>(static_cast<uint8_t*>(ZtkMalloc(2 * kChunk))); }

void FreeJournal(ZtkContainerFile* f) {
  ZtkTailJournal* j = f->journal;
  if (!j) return;
  if (j->side) plat::FileClose(j->side);
  ZtkFree(j->sideName);
  ZtkFree(j);
  f->journal = nullptr;
}

}  // namespace

namespace ksw {

char16_t* TailJournalName(const char16_t* archiveName) { return zkUnicodeCopyConcatAlloc(archiveName, kSuffix); }

bool TailJournalApplies(const ZtkContainerFile* f) {
  return f && !f->readOnly && f->complete && f->handle && f->handle->file && !IsVirtualFileName(f->name);
}

uint64_t TailJournalStart(const ZtkContainerFile* f) { return f && f->journal ? f->journal->tailDataStart : 0; }

int BeginTailJournal(ZtkContainerFile* f, ErrorInfoBlock** err) {
  if (!TailJournalApplies(f) || f->journal) return 0;
  plat::File* archive = f->handle->file;
  HeapPtr<char16_t> sideName(TailJournalName(f->name));
  HeapPtr<uint8_t> buffer = CopyBuffer();
  auto* journal = static_cast<ZtkTailJournal*>(ZtkMalloc(sizeof(ZtkTailJournal)));
  HeapPtr<ZtkTailJournal> owned(journal);
  if (!sideName || !buffer || !journal) return ReportError(err, kKswNoMemory);

  JournalHead h;
  uint64_t size = 0;
  if (!plat::FileGetSize(archive, &size)) return IoFailure(err, f->name, u"cannot take the archive's size");
  h.prefix = f->prefix;
  h.fileSize = size;
  h.tailOffset = std::min<uint64_t>(uint64_t(f->prefix) + kHeaderSize + f->position, size);
  h.fingerprintLength = FingerprintLength(h.tailOffset, h.prefix);
  if (!ReadAt(archive, h.prefix, h.header, kHeaderSize) ||
      !CrcOf(archive, h.tailOffset - h.fingerprintLength, h.fingerprintLength, buffer.get(), &h.fingerprintCrc))
    return IoFailure(err, f->name, u"cannot read the archive's tail");

  FileCloser side{OpenLockedSideFile(sideName.get(), plat::kAccessRead | plat::kAccessWrite, plat::kOpenAlways)};
  if (!side.file) {
    if (plat::LastErrorCode() == plat::kErrSharingViolation)
      return ReportError(err, kKswIoError, f->name, kBeingChanged);
    return IoFailure(err, sideName.get(), u"cannot create the archive's tail journal");
  }
  uint8_t head[kTailAt];
  PackHead(h, head);
  uint32_t crc = uint32_t(crc32(0, head, kTailAt));
  bool ok = CutAt(side.file, 0) && WriteAt(side.file, 0, head, kTailAt);
  for (uint64_t done = 0; ok && done < h.TailLength();) {
    const uint32_t take = uint32_t(std::min<uint64_t>(h.TailLength() - done, kChunk));
    ok = ReadAt(archive, h.tailOffset + done, buffer.get(), take) &&
         WriteAt(side.file, kTailAt + done, buffer.get(), take);
    crc = uint32_t(crc32(crc, buffer.get(), take));
    done += take;
  }
  uint8_t trailer[kTrailerSize];
  StoreU32(trailer, crc);
  StoreU32(trailer + 4, kEndMagic);
  ok = ok && WriteAt(side.file, kTailAt + h.TailLength(), trailer, kTrailerSize) && plat::FileFlush(side.file) &&
       plat::FolderFlush(sideName.get());
  // The archive's own position is where the caller is about to write.
  ok = ok && LowLevelSeek(f->handle, uint32_t(h.prefix + kHeaderSize + f->position),
                          uint32_t((h.prefix + kHeaderSize + f->position) >> 32), 0, nullptr) == 1;
  if (!ok) {
    const int r = IoFailure(err, sideName.get(), u"cannot write the archive's tail journal");
    plat::FileDelete(sideName.get());
    return r;
  }
  *journal = ZtkTailJournal{side.release(), sideName.release(), h.tailOffset - h.prefix - kHeaderSize};
  f->journal = owned.release();
  return 0;
}

int CommitTailJournal(ZtkContainerFile* f, ErrorInfoBlock** err) {
  if (!f || !f->handle || !f->handle->file) return 0;  // in-memory archives need no flushing
  if (!plat::FileFlush(f->handle->file)) return IoFailure(err, f->name, u"cannot flush the archive");
  if (!f->complete) {
    // A new archive: its folder entry must last as well.
    if (!plat::FolderFlush(f->name)) return IoFailure(err, f->name, u"cannot flush the archive's folder");
    f->complete = 1;
  }
  if (!f->journal) return 0;
  if (!RetireSideFile(f->journal->side, f->journal->sideName))
    return IoFailure(err, f->journal->sideName, u"cannot remove the archive's tail journal");
  FreeJournal(f);
  return 0;
}

int RollBackTailJournal(ZtkContainerFile* f, ErrorInfoBlock** err) {
  if (!f || !f->journal) return 0;
  ZtkTailJournal* j = f->journal;
  HeapPtr<uint8_t> buffer = CopyBuffer();
  JournalHead h;
  int r = 0;
  if (!buffer) {
    r = ReportError(err, kKswNoMemory);
  } else if (ReadJournal(j->side, &h, buffer.get()) != Journal::kComplete ||
             !ApplyJournal(f->handle->file, j->side, h, buffer.get())) {
    r = IoFailure(err, f->name, u"cannot restore the archive's tail; it is restored when the archive is opened again");
  } else if (!RetireSideFile(j->side, j->sideName)) {
    r = IoFailure(err, j->sideName, u"cannot remove the archive's tail journal");
  }
  FreeJournal(f);
  return r;
}

int LockArchiveForChange(ZtkContainerFile* f, ErrorInfoBlock** err) {
  if (!f || f->readOnly || !f->handle || !f->handle->file || IsVirtualFileName(f->name)) return 0;
  if (plat::FileLockExclusive(f->handle->file)) return 0;
  if (plat::LastErrorCode() == plat::kErrSharingViolation)
    return ReportError(err, kKswIoError, f->name, kBeingChanged, plat::kErrSharingViolation, true);
  return IoFailure(err, f->name, u"cannot lock the archive");
}

int RecoverArchiveTail(const char16_t* archiveName, ErrorInfoBlock** err) {
  if (!archiveName || IsVirtualFileName(archiveName)) return 0;
  HeapPtr<char16_t> sideName(TailJournalName(archiveName));
  if (!sideName) return ReportError(err, kKswNoMemory);
  if (plat::FileAttributes(sideName.get()) == plat::kAttrInvalid) return 0;
  FileCloser side{OpenLockedSideFile(sideName.get(), plat::kAccessRead, plat::kOpenExisting)};
  if (!side.file) {
    const uint32_t code = plat::LastErrorCode();
    if (code == plat::kErrFileNotFound || code == plat::kErrPathNotFound) return 0;
    if (code == plat::kErrSharingViolation)
      return ReportError(err, kKswIoError, archiveName, kBeingChanged);
    return IoFailure(err, sideName.get(), u"cannot read the archive's tail journal");
  }
  HeapPtr<uint8_t> buffer = CopyBuffer();
  if (!buffer) return ReportError(err, kKswNoMemory);
  JournalHead h;
  switch (ReadJournal(side.file, &h, buffer.get())) {
    case Journal::kComplete:
      break;
    case Journal::kCutShort:
      // Cut short while it was being written, before the archive was touched, or emptied at the end of
      // a change that was complete: nothing to apply, and it goes (the lock is held).
      plat::FileDelete(sideName.get());
      plat::FolderFlush(sideName.get());
      return 0;
    case Journal::kForeign:
      // Not this engine's complete journal: never applied, and left as it is (the next change of this
      // archive writes over it).
      return 0;
    default:
      return IoFailure(err, sideName.get(), u"cannot read the archive's tail journal");
  }
  // Does the journal belong to this archive? The bytes before the tail are never changed by a change.
  FileCloser reader{plat::FileOpen(archiveName, plat::kAccessRead, plat::kShareRead, plat::kOpenExisting, 0)};
  if (!reader.file) return 0;  // the open that follows reports why
  uint64_t size = 0;
  uint32_t crc = 0;
  if (!plat::FileGetSize(reader.file, &size)) return IoFailure(err, archiveName, u"cannot take the archive's size");
  if (size < h.tailOffset ||
      !CrcOf(reader.file, h.tailOffset - h.fingerprintLength, h.fingerprintLength, buffer.get(), &crc) ||
      crc != h.fingerprintCrc)
    return 0;
  if (ArchiveMatches(reader.file, side.file, h, buffer.get())) {
    plat::FileDelete(sideName.get());
    plat::FolderFlush(sideName.get());
    return 0;
  }
  plat::FileClose(reader.release());
  FileCloser writer{plat::FileOpen(archiveName, plat::kAccessRead | plat::kAccessWrite, 0, plat::kOpenExisting, 0)};
  if (!writer.file || !ApplyJournal(writer.file, side.file, h, buffer.get()))
    return IoFailure(err, archiveName,
                     u"an interrupted change left the archive incomplete, and its old tail cannot be restored here");
  plat::FileDelete(sideName.get());
  plat::FolderFlush(sideName.get());
  return 0;
}

void DiscardArchiveTail(const char16_t* archiveName) {
  if (!archiveName || IsVirtualFileName(archiveName)) return;
  HeapPtr<char16_t> sideName(TailJournalName(archiveName));
  if (sideName && plat::FileAttributes(sideName.get()) != plat::kAttrInvalid) {
    plat::FileDelete(sideName.get());
    plat::FolderFlush(sideName.get());
  }
}

}  // namespace ksw
