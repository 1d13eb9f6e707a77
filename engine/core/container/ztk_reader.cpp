/*
 * Reads a container one block at a time, using ZtkFile::state as a state machine. A seek leaves
 * the reader at rest. ZtkRGetNextBlockType then consumes a block's type word and moves to that
 * type's state, and the matching reader consumes the rest of the block and returns to rest. A file
 * block takes three calls: its head opens the file, ZtkRReadFileEncoded streams the encoded bytes
 * while keeping a CRC-32 in readCrc, and ZtkRReadGetPostFile reads the trailing records and checks
 * that CRC. Lengths read from the archive are checked against the bytes left in the data area
 * before anything is allocated or read.
 */
#include "core/container/ztk_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "core/base/bytes.h"
#include "core/base/checked.h"
#include "core/base/memory.h"
#include "core/base/stored_checksums.h"
#include "core/container/raw_deflate.h"

namespace {

using namespace ksw::ztk;

// Damaged bytes and failed reads share one code. Damage texts begin with "damaged archive: ", the
// prefix DamageDetail strips, while "cannot ..." texts mark a file that could not be read.
int Damaged(ZtkFile* h, ErrorInfoBlock** err, const char16_t* what) {
  return ksw::ReportError(err, kKswIoError, h->file->name, what);
}

int WrongState(ErrorInfoBlock** err) { return ksw::ReportError(err, kKswBadParameter); }

// States 18 to 21 belong to a version being written, and moving the file position then would break
// it.
bool WriterBusy(const ZtkFile* h) { return h->state >= kZtkStateDirectoryBegun && h->state <= kZtkStateFileData; }

// Reads a packed tag list of `length` bytes at the current position; parses it when `out` is given,
// else skips it. 0, -2 or -3.
int ReadPackedList(ZtkFile* h, uint32_t length, TagList** out, ErrorInfoBlock** err) {
  ZtkContainerFile* f = h->file;
  // Checked before allocating, so a damaged length cannot ask for more memory than the archive
  // holds.
  if (length > ksw::ZtkDataRemaining(f)) return Damaged(h, err, u"damaged archive: a tag list runs past the data");
  // With no output asked for, the list is skipped by seeking past it, so its bytes are neither
  // read nor parsed.
  if (!out) return SeekZtkData(f, f->position + length, err) == 0 ? 0 : Damaged(h, err, u"cannot read the archive");
  // A zero-length list still gets a one-byte block, so a null pointer here means only a lack of
  // memory.
  ksw::HeapPtr<uint8_t> packed(static_cast<uint8_t*>(ZtkMalloc(length ? length : 1)));
  if (!packed) return ksw::ReportError(err, kKswNoMemory);
  if (ksw::ReadZtkExact(f, packed.get(), length, err) != 0) return kKswIoError;
  uint32_t consumed;
  *out = ParseTagList(packed.get(), &consumed, length);
  return *out ? 0 : Damaged(h, err, u"damaged archive: bad tag list");
}

}  // namespace

int ZtkSeekDirectory(ZtkFile* h, uint32_t n, ErrorInfoBlock** err) {
  // Allowed from any reader state, including inside a file, which is simply abandoned. Checking n
  // against directoryCount keeps ZtkTableEntry in range.
  if (!h || WriterBusy(h) || n >= h->directoryCount) return WrongState(err);
  if (SeekZtkBlock(h->file, ksw::ZtkTableEntry(h, n).directoryPosition, err) != 0)
    return Damaged(h, err, u"damaged archive: directory position outside the data");
  // Set only after a successful seek, so a failed seek leaves the state as it was.
  h->state = kZtkStateRest;
  return 0;
}

int ZtkRGetNextBlockType(ZtkFile* h, uint32_t* type, ErrorInfoBlock** err) {
  if (!h || !type || h->state != kZtkStateRest) return WrongState(err);
  int e = 0;
  // Passes 0 where the writer's WriteBlock passes 1, moving past the padding written before each
  // block so the type word is read where the block starts.
  PadZtkToAlignment(h->file, 0, &e, err);
  uint8_t word[4];
  if (e != 0 || ksw::ReadZtkExact(h->file, word, 4, err) != 0) return Damaged(h, err, u"cannot read a block type");
  const uint32_t t = ksw::LoadU32(word);
  uint32_t next;
  switch (t) {
    case kBlockFile: next = kZtkStateFileType; break;
    case kBlockDirectoryIntro: next = kZtkStateIntroType; break;
    case kBlockDirectory: next = kZtkStateDirectoryType; break;
    case kBlockReserved: next = kZtkStateReservedType; break;
    default: return Damaged(h, err, u"damaged archive: unknown block type");
  }
  *type = t;
  h->lastBlockType = t;
  h->state = next;
  return 0;
}

int ZtkRGetNextDirIntro(ZtkFile* h, uint32_t* directoryType, TagList** tagList, ErrorInfoBlock** err) {
  if (tagList) *tagList = nullptr;
  if (!h || h->state != kZtkStateIntroType) return WrongState(err);
  // The type word is already consumed, so offsets here are 4 less than in ZtkWriteDirectoryIntro's
  // head: the directory type sits at 0 and the list length at 8. The directory count at 4 is not
  // used.
  uint8_t head[kIntroHeadSize - 4];
  if (ksw::ReadZtkExact(h->file, head, sizeof head, err) != 0) return Damaged(h, err, u"cannot read an intro block");
  // The list is consumed even when tagList is null, so the reader ends past the block either way.
  const int r = ReadPackedList(h, ksw::LoadU32(head + 8), tagList, err);
  if (r != 0) return r;
  if (directoryType) *directoryType = ksw::LoadU32(head);
  h->state = kZtkStateRest;
  return 0;
}

int ZtkRGetNextDir(ZtkFile* h, uint32_t* directoryType, TagList** directoryTagList, uint32_t* fileCount,
                   TagList*** fileTagLists, ErrorInfoBlock** err) {
  if (directoryTagList) *directoryTagList = nullptr;
  if (fileTagLists) *fileTagLists = nullptr;
  if (!h || h->state != kZtkStateDirectoryType) return WrongState(err);
  ZtkContainerFile* f = h->file;
  // The same 4-byte shift applies: the writer's offsets 4 to 28 are read here at 0 to 24.
  uint8_t head[kDirectoryHeadSize - 4];
  if (ksw::ReadZtkExact(f, head, sizeof head, err) != 0) return Damaged(h, err, u"cannot read a directory block");
  const uint32_t type = ksw::LoadU32(head);
  const uint32_t method = ksw::LoadU32(head + 4);
  const uint32_t ownLength = ksw::LoadU32(head + 8);
  const uint32_t filesLength = ksw::LoadU32(head + 12);
  const uint32_t stored = ksw::LoadU32(head + 16);
  const uint32_t crc = ksw::LoadU32(head + 20);
  const uint32_t count = ksw::LoadU32(head + 24);
  uint32_t plain;
  // plain is the own list plus the file lists, with overflow refused. A stored payload must have
  // exactly that length. Capping count at one file per 16 bytes of file lists bounds the array
  // allocated below: for example, filesLength 100 allows at most 6 files.
  if (!ksw::CheckedAdd(ownLength, filesLength, &plain) || stored > ksw::ZtkDataRemaining(f) ||
      (method == kPayloadStored && stored != plain) ||
      (method == kPayloadDeflated && !ksw::PlausibleInflatedLength(stored, plain)) ||
      (method != kPayloadStored && method != kPayloadDeflated) || count > filesLength / 16)
    return Damaged(h, err, u"damaged archive: bad directory block");

  ksw::HeapPtr<uint8_t> payload(static_cast<uint8_t*>(ZtkMalloc(stored ? stored : 1)));
  if (!payload) return ksw::ReportError(err, kKswNoMemory);
  if (ksw::ReadZtkExact(f, payload.get(), stored, err) != 0) return kKswIoError;
  if (method == kPayloadDeflated) {
    ksw::HeapPtr<uint8_t> inflated(static_cast<uint8_t*>(ZtkMalloc(plain ? plain : 1)));
    if (!inflated) return ksw::ReportError(err, kKswNoMemory);
    // The inflated data must fill exactly plain bytes.
    if (!ksw::RawInflateExact(payload.get(), stored, inflated.get(), plain))
      return Damaged(h, err, u"damaged archive: bad directory payload");
    payload = std::move(inflated);
  }
  // ZtkEndDirectory computes the CRC over the plain payload, before any deflation, so it is
  // compared only after inflating.
  if (ksw::kCompareStoredChecksums && uint32_t(crc32(0, payload.get(), plain)) != crc)
    return Damaged(h, err, u"damaged archive: directory CRC mismatch");

  uint32_t consumed;
  // TagListPtr frees this list on every return until it is released below.
  ksw::TagListPtr own(ParseTagList(payload.get(), &consumed, ownLength));
  if (!own) return Damaged(h, err, u"damaged archive: bad directory tag list");
  if (fileTagLists) {
    // There are count + 1 zeroed entries, so the array is null-terminated. ZtkRFreeAllDirTag stops
    // at the first null, which also lets it free a partly filled array on failure.
    auto** lists = static_cast<TagList**>(ZtkMalloc((uint64_t(count) + 1) * sizeof(TagList*)));
    if (!lists) return ksw::ReportError(err, kKswNoMemory);
    std::memset(lists, 0, (size_t(count) + 1) * sizeof(TagList*));
    // File lists follow the own list back to back. Each parse is bounded by the bytes left and
    // advances by what it consumed: with ownLength 20, a first list of 30 bytes puts the second at
    // 50.
    uint32_t at = ownLength;
    for (uint32_t i = 0; i < count; ++i) {
      lists[i] = ParseTagList(payload.get() + at, &consumed, plain - at);
      if (!lists[i]) {
        ZtkRFreeAllDirTag(nullptr, lists, nullptr);
        return Damaged(h, err, u"damaged archive: bad file tag list");
      }
      at += consumed;
    }
    *fileTagLists = lists;
  }
  // Released only after every check has passed, so a failed read hands out nothing to free.
  if (directoryTagList) *directoryTagList = own.release();
  if (directoryType) *directoryType = type;
  if (fileCount) *fileCount = count;
  h->state = kZtkStateRest;
  return 0;
}

int ZtkRFreeAllDirTag(TagList* directoryTagList, TagList** fileTagLists, ErrorInfoBlock** err) {
  CloseTagList(directoryTagList);
  if (fileTagLists) {
    // Relies on the null terminator. ZtkRGetNextDir's failure path calls this with a null
    // directory list.
    for (TagList** p = fileTagLists; *p; ++p) CloseTagList(*p);
    ZtkFree(fileTagLists);
  }
  return 0;
}

int ZtkROpenNextFileAndTagBeforeFile(ZtkFile* h, uint32_t* reserved, uint64_t* encodedSize, uint64_t* plainSize,
                                     TagList** tagList, ErrorInfoBlock** err) {
  if (tagList) *tagList = nullptr;
  if (!h || h->state != kZtkStateFileType) return WrongState(err);
  ZtkContainerFile* f = h->file;
  // The buffer is sized for the larger head and zeroed. The type word is already consumed, so only
  // bytes 4 onwards are read: first the head size, then the rest.
  uint8_t head[kFileHeadLarge] = {};
  if (ksw::ReadZtkExact(f, head + 4, 4, err) != 0) return Damaged(h, err, u"cannot read a file block");
  const uint32_t headSize = ksw::LoadU32(head + 4);
  // The range check keeps the second read inside the buffer. For a 24- or 32-byte head it reads 16
  // or 24 more bytes.
  if (headSize < kFileHeadSmall || headSize > kFileHeadLarge) return Damaged(h, err, u"damaged archive: bad file head");
  if (ksw::ReadZtkExact(f, head + 8, headSize - 8, err) != 0) return Damaged(h, err, u"cannot read a file block");
  uint64_t encoded = ksw::LoadU32(head + 12);
  uint64_t plain = ksw::LoadU32(head + 16);
  // A 24-byte head carries only 32-bit sizes, a 28-byte head adds the encoded size's high word,
  // and a 32-byte head adds both high words.
  if (headSize >= 28) encoded |= uint64_t(ksw::LoadU32(head + 24)) << 32;
  if (headSize >= 32) plain |= uint64_t(ksw::LoadU32(head + 28)) << 32;
  const int r = ReadPackedList(h, ksw::LoadU32(head + 20), tagList, err);
  if (r != 0) return r;
  // Checked after the list, once the position is at the data's start. On failure the list just
  // handed out is freed again.
  if (encoded > ksw::ZtkDataRemaining(f)) {
    if (tagList) CloseTagList(*tagList), *tagList = nullptr;
    return Damaged(h, err, u"damaged archive: file data runs past the data");
  }
  // These counters let ZtkRReadFileEncoded stop at the end of the data and let ZtkRReadGetPostFile
  // check its CRC.
  h->readEncodedTotal = encoded;
  h->readEncoded = 0;
  h->readCrc = 0;
  // Offset 8 is the word that FillFileHead in the writer leaves zero.
  if (reserved) *reserved = ksw::LoadU32(head + 8);
  if (encodedSize) *encodedSize = encoded;
  if (plainSize) *plainSize = plain;
  h->state = kZtkStateFileOpen;
  return 0;
}

int ZtkRReadFileEncoded(ZtkFile* h, void* buffer, uint32_t n, uint32_t* read, ErrorInfoBlock** err) {
  if (read) *read = 0;
  if (!h || (!buffer && n) || h->state != kZtkStateFileOpen) return WrongState(err);
  // Clamped to the bytes left: with 100 in total and 90 read, n 4096 gives k 10. At the end k is 0
  // and the call succeeds with *read 0.
  const uint32_t k = uint32_t(std::min<uint64_t>(n, h->readEncodedTotal - h->readEncoded));
  if (k && ksw::ReadZtkExact(h->file, buffer, k, err) != 0) return Damaged(h, err, u"cannot read file data");
  // Accumulated over the encoded bytes in stored order, the same order in which the writer's
  // encodedCrc is computed.
  if (k) h->readCrc = uint32_t(crc32(h->readCrc, static_cast<const Bytef*>(buffer), k));
  h->readEncoded += k;
  if (read) *read = k;
  return 0;
}

int ZtkRReadGetPostFile(ZtkFile* h, uint64_t* plainSize, uint32_t* count, ZtkCrcInfoParam** crcParams,
                        ErrorInfoBlock** err) {
  if (crcParams) *crcParams = nullptr;
  if (!h || h->state != kZtkStateFileOpen) return WrongState(err);
  ZtkContainerFile* f = h->file;
  // Encoded bytes the caller did not read are read here, so that their CRC is still checked.
  if (h->readEncoded < h->readEncodedTotal) {
    // Each call reads at least one byte while any remain, so the loop ends, or it returns on the
    // first failure.
    ksw::HeapPtr<uint8_t> scratch(static_cast<uint8_t*>(ZtkMalloc(1 << 16)));
    if (!scratch) return ksw::ReportError(err, kKswNoMemory);
    while (h->readEncoded < h->readEncodedTotal) {
      uint32_t got = 0;
      const int r = ZtkRReadFileEncoded(h, scratch.get(), 1 << 16, &got, err);
      if (r != 0) return r;
    }
  }
  uint8_t post[kPostFileSize];
  if (ksw::ReadZtkExact(f, post, sizeof post, err) != 0) return Damaged(h, err, u"cannot read a post-file record");
  // The post record holds the plain size's low word at 0, the CRC at 4, the record count at 8 and
  // the plain size's high word at 12, as ZtkEndFile writes them.
  const uint32_t records = ksw::LoadU32(post + 8);
  // The first record's flags (and an extended record's own size) give the size of every record.
  uint32_t size = 0;
  const uint64_t start = f->position;
  if (records) {
    uint8_t first[44] = {};
    // Peeks up to 44 bytes of the first record, fewer near the end of the data with the rest left
    // zero. It then seeks back to start so each record is read whole below.
    const uint32_t peek = uint32_t(std::min<uint64_t>(sizeof first, ksw::ZtkDataRemaining(f)));
    if (ksw::ReadZtkExact(f, first, peek, err) != 0 || SeekZtkData(f, start, err) != 0)
      return Damaged(h, err, u"cannot read a checksum record");
    size = ksw::CheckedCrcInfoSize(first, std::min<uint64_t>(ksw::ZtkDataRemaining(f), UINT32_MAX));
    // A size of 0 means the first record is unusable. The division caps records so the loop cannot
    // run past the data: with 100 bytes left and size 40, at most 2 records.
    if (size == 0 || records > ksw::ZtkDataRemaining(f) / size)
      return Damaged(h, err, u"damaged archive: bad checksum records");
  }
  // records + 1 zeroed entries, so one empty entry always follows the parsed ones.
  auto* params = static_cast<ZtkCrcInfoParam*>(ZtkMalloc((uint64_t(records) + 1) * sizeof(ZtkCrcInfoParam)));
  ksw::HeapPtr<uint8_t> record(static_cast<uint8_t*>(ZtkMalloc(size ? size : 1)));
  if (!params || !record) {
    ZtkFree(params);
    return ksw::ReportError(err, kKswNoMemory);
  }
  std::memset(params, 0, (size_t(records) + 1) * sizeof(ZtkCrcInfoParam));
  for (uint32_t i = 0; i < records; ++i) {
    // Every record must report the same size as the first.
    if (ksw::ReadZtkExact(f, record.get(), size, err) != 0 || ksw::CheckedCrcInfoSize(record.get(), size) != size ||
        !ksw::ParseCrcInfo(record.get(), size, &params[i])) {
      ZtkFree(params);
      return Damaged(h, err, u"damaged archive: bad checksum record");
    }
  }
  // Compared only after the records are read, so a mismatch is reported with the position already
  // past the block.
  if (ksw::kCompareStoredChecksums && ksw::LoadU32(post + 4) != h->readCrc) {
    ZtkFree(params);
    return Damaged(h, err, u"damaged archive: CRC mismatch of stored file data");
  }
  // Joins the low and high words of the plain size written at offsets 0 and 12.
  if (plainSize) *plainSize = ksw::LoadU32(post) | (uint64_t(ksw::LoadU32(post + 12)) << 32);
  if (count) *count = records;
  if (crcParams) *crcParams = params;
  else ZtkFree(params);
  h->state = kZtkStateRest;
  return 0;
}
