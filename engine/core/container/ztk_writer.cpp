/*
 * Writes one version at a time as blocks starting at newBlocksPosition. The blocks are an intro
 * block, a file block for each file not ended without data, and a directory block that packs the
 * directory's own tag list followed by every file's tag list; then a table entry is appended. The
 * intro is written lazily, on the first ZtkBeginFile or at ZtkEndDirectory, and so is a file
 * block, on the first encoded write or at ZtkEndFile. A file block's head is written first with
 * provisional sizes and patched in place by ZtkEndFile. ZtkEndFile also writes the post-file and
 * checksum records and appends the file's list, holding its location and checksums, to fileLists.
 * The state goes from 18 to 19, then through 20 and 21 back to 19 for each file, and to 1 when the
 * directory ends.
 */
#include "core/container/ztk_writer.h"

#include <zlib.h>

#include <cstring>

#include "core/base/bytes.h"
#include "core/base/checked.h"
#include "core/base/memory.h"
#include "core/container/raw_deflate.h"

namespace {

using namespace ksw::ztk;

// An announced size meaning unknown. ZtkEndFile then accepts any final size.
constexpr uint64_t kNotAnnounced = 0xFFFFFFFFu;

// Failures carry the archive's name and a text in the error slot.
int Failed(ZtkFile* h, ErrorInfoBlock** err, const char16_t* what) {
  return ksw::ReportError(err, kKswIoError, h->file->name, what);
}

int WrongState(ErrorInfoBlock** err) { return ksw::ReportError(err, kKswBadParameter); }

// Packs a tag list into an engine block.
struct Packed {
  uint8_t* data = nullptr;
  uint32_t length = 0;
  ~Packed() { ZtkFree(data); }
  bool From(const TagList* list, int compress) { return SerializeTagList(list, &data, &length, compress) == 1; }
};

// Pads and writes a whole block; *blockPosition receives where it starts.
int WriteBlock(ZtkFile* h, const void* head, uint32_t headLength, const void* body, uint32_t bodyLength,
               uint64_t* blockPosition, ErrorInfoBlock** err) {
  int e = 0;
  // Padding comes first and the position is taken after it. Table entries and location records
  // store these positions, and the reader seeks to them.
  PadZtkToAlignment(h->file, 1, &e, err);
  if (e == 0) GetZtkBlockPosition(h->file, blockPosition, &e);
  if (e == 0) e = ksw::WriteZtkExact(h->file, head, headLength, err);
  if (e == 0 && bodyLength) e = ksw::WriteZtkExact(h->file, body, bodyLength, err);
  return e == 0 ? 0 : Failed(h, err, u"cannot write the archive");
}

void FillFileHead(ZtkFile* h, uint64_t encoded, uint64_t plain, uint32_t listLength) {
  uint8_t* b = h->fileHead;
  // Zeroed on every fill, so the word at 8 stays 0 and a 24-byte head carries no stale high words.
  std::memset(b, 0, sizeof h->fileHead);
  ksw::StoreU32(b, kBlockFile);
  ksw::StoreU32(b + 4, h->fileHeadSize);
  ksw::StoreU32(b + 12, uint32_t(encoded));
  ksw::StoreU32(b + 16, uint32_t(plain));
  ksw::StoreU32(b + 20, listLength);
  // High words go only into a 32-byte head, which the reader decodes in full.
  if (h->fileHeadSize == kFileHeadLarge) {
    ksw::StoreU32(b + 24, uint32_t(encoded >> 32));
    ksw::StoreU32(b + 28, uint32_t(plain >> 32));
  }
}

// Writes the file block's head (encoded size unset) and its own tag list.
int StartFileBlock(ZtkFile* h, ErrorInfoBlock** err) {
  Packed list;
  if (!list.From(h->fileBlockTagList, 1)) return ksw::ReportError(err, kKswNoMemory);
  // An encoded size of 0 and the announced plain size are provisional. ZtkEndFile rewrites the
  // whole head once the real sizes are known.
  FillFileHead(h, 0, h->announcedPlainSize, list.length);
  const int r = WriteBlock(h, h->fileHead, h->fileHeadSize, list.data, list.length, &h->fileBlockPosition, err);
  if (r != 0) return r;
  // Counts head and list now; data, post record and checksum record are added later, and the total
  // becomes the location's blockLength.
  h->blockBytesWritten = uint64_t(h->fileHeadSize) + list.length;
  h->encodedWritten = 0;
  h->encodedCrc = 0;
  h->state = kZtkStateFileData;
  return 0;
}

bool AppendFileList(ZtkFile* h, const Packed& list) {
  uint32_t needed;
  if (!ksw::CheckedAdd(h->fileListsLength, list.length, &needed)) return false;
  void* b = h->fileLists;
  // EnsureBufferCapacity may move the buffer, so the pointer goes through b and is stored back.
  if (!EnsureBufferCapacity(&b, &h->fileListsCapacity, needed, 4096)) return false;
  h->fileLists = static_cast<uint8_t*>(b);
  std::memcpy(h->fileLists + h->fileListsLength, list.data, list.length);
  h->fileListsLength = needed;
  return true;
}

}  // namespace

int ZtkBeginDirectory(ZtkFile* h, uint32_t directoryType, ErrorInfoBlock** err) {
  // Only writable modes are accepted, and only directory types from TYPEDIR_FILECRCONLY to
  // TYPEDIR_PATCHFROMPREVIOUS.
  if (!h || !ksw::ZtkWritable(h) || directoryType < TYPEDIR_FILECRCONLY || directoryType > TYPEDIR_PATCHFROMPREVIOUS)
    return WrongState(err);
  // A file in progress is refused, not ended, because ending it needs the caller's size and
  // checksums.
  if (h->state == kZtkStateFileBegun || h->state == kZtkStateFileData) return WrongState(err);
  if (const int refused = ksw::ZtkRefuseWriteIfDamaged(h, err)) return refused;
  // A directory left open with no file in progress is ended here, so its block and table entry are
  // kept before the next version begins.
  if (h->state == kZtkStateDirectoryBegun || h->state == kZtkStateBetweenFiles) {
    const int r = ZtkEndDirectory(h, err);
    if (r != 0) return r;
  }
  // Every version starts at newBlocksPosition and overwrites what lies there, such as the previous
  // set and table.
  if (SeekZtkBlock(h->file, h->newBlocksPosition, err) != 0) return Failed(h, err, u"cannot position in the archive");
  TagList* own = CreateTagList();
  TagList* intro = CreateTagList();
  // If allocation fails, the lists of the directory being written stay as they were.
  if (!own || !intro) {
    CloseTagList(own);
    CloseTagList(intro);
    return ksw::ReportError(err, kKswNoMemory);
  }
  // Reset comes before the new lists are assigned, because ZtkResetWriter frees the writer's
  // lists.
  ksw::ZtkResetWriter(h);
  h->directoryTagList = own;
  h->introTagList = intro;
  h->directoryType = directoryType;
  h->appendPosition = h->newBlocksPosition;
  // Marked before any block is written, so finalisation rewrites the set and the table even if
  // this version is abandoned.
  h->setChanged = h->tableChanged = 1;
  h->state = kZtkStateDirectoryBegun;
  return 0;
}

int ZtkWriteDirectoryIntro(ZtkFile* h, ErrorInfoBlock** err) {
  if (!h || h->state != kZtkStateDirectoryBegun) return WrongState(err);
  Packed list;
  if (!list.From(h->introTagList, 0)) return ksw::ReportError(err, kKswNoMemory);
  uint8_t head[kIntroHeadSize];
  ksw::StoreU32(head, kBlockDirectoryIntro);
  ksw::StoreU32(head + 4, h->directoryType);
  // directoryCount does not yet include this version, so it equals this version's index.
  ksw::StoreU32(head + 8, h->directoryCount);
  ksw::StoreU32(head + 12, list.length);
  const int r = WriteBlock(h, head, sizeof head, list.data, list.length, &h->introPosition, err);
  if (r != 0) return r;
  h->state = kZtkStateBetweenFiles;
  return 0;
}

int ZtkBeginFile(ZtkFile* h, uint32_t directoryType, uint64_t plainSize, ErrorInfoBlock** err) {
  if (!h || (h->state != kZtkStateDirectoryBegun && h->state != kZtkStateBetweenFiles)) return WrongState(err);
  // The first file of a directory writes the pending intro block.
  if (h->state == kZtkStateDirectoryBegun) {
    const int r = ZtkWriteDirectoryIntro(h, err);
    if (r != 0) return r;
  }
  TagList* list = CreateTagList();
  TagList* blockList = CreateTagList();
  if (!list || !blockList) {
    CloseTagList(list);
    CloseTagList(blockList);
    return ksw::ReportError(err, kKswNoMemory);
  }
  // These are normally already null after ZtkEndFile.
  CloseTagList(h->fileTagList);
  CloseTagList(h->fileBlockTagList);
  h->fileTagList = list;
  h->fileBlockTagList = blockList;
  // The head size follows the announced size and cannot change afterwards. ZtkEndFile refuses
  // sizes that a 24-byte head cannot hold.
  h->fileHeadSize = plainSize >= kLargeHeadThreshold ? kFileHeadLarge : kFileHeadSmall;
  h->announcedPlainSize = plainSize;
  h->fileLocation = FileLocation{};
  // This per-file type goes into the location record, separate from the version's directoryType.
  h->fileLocation.directoryType = directoryType;
  h->fileBlockPosition = 0;
  h->blockBytesWritten = h->encodedWritten = 0;
  h->encodedCrc = 0;
  // Nothing is written yet, so a file ended without data leaves no bytes behind.
  h->state = kZtkStateFileBegun;
  return 0;
}

int ZtkSetFileTag(ZtkFile* h, uint32_t tag, const void* data, uint32_t length) {
  // Returns bare codes with no error slot. Tags go into the file's list inside the directory
  // block, not into the file block's own list.
  if (!h || (h->state != kZtkStateFileBegun && h->state != kZtkStateFileData)) return kKswBadParameter;
  return SetTag(h->fileTagList, tag, data, length) ? 0 : kKswNoMemory;
}

int ZtkWriteFileEncoded(ZtkFile* h, const void* data, uint32_t n, ErrorInfoBlock** err) {
  if (!h || (!data && n) || (h->state != kZtkStateFileBegun && h->state != kZtkStateFileData)) return WrongState(err);
  // The first call, even with n 0, writes the file block's head and own list.
  if (h->state == kZtkStateFileBegun) {
    const int r = StartFileBlock(h, err);
    if (r != 0) return r;
  }
  if (n == 0) return 0;
  if (ksw::WriteZtkExact(h->file, data, n, err) != 0) return Failed(h, err, u"cannot write the archive");
  h->encodedWritten += n;
  h->blockBytesWritten += n;
  // ZtkEndFile writes this CRC into the post record, and the reader compares it there.
  h->encodedCrc = uint32_t(crc32(h->encodedCrc, static_cast<const Bytef*>(data), n));
  return 0;
}

int ZtkEndFile(ZtkFile* h, uint64_t plainSize, const ZtkCrcInfoParam* crcParam, int withoutData, ErrorInfoBlock** err) {
  if (!h || !crcParam || (h->state != kZtkStateFileBegun && h->state != kZtkStateFileData)) return WrongState(err);
  // Only an announced size is checked. A file announced as unknown may end with any size.
  if (h->announcedPlainSize != kNotAnnounced && plainSize != h->announcedPlainSize)
    return ksw::ReportError(err, kKswBadParameter, h->file->name, u"file size differs from the size announced");
  // A 24-byte head has no room for the high words: sizes that need them cannot be recorded there.
  if (!withoutData && h->fileHeadSize == kFileHeadSmall && ((h->encodedWritten >> 32) || (plainSize >> 32)))
    return Failed(h, err, u"file too large for its block head");
  ZtkContainerFile* f = h->file;
  ZtkCrcInfo record;
  // One record serves twice: after the post record, and as the file's checksum tag.
  const uint32_t recordSize = BuildZtkCrcInfo(crcParam, &record);

  if (withoutData) {
    // The file keeps no block: data written so far is forgotten and will be overwritten.
    if (h->state == kZtkStateFileData && SeekZtkBlock(f, h->fileBlockPosition, err) != 0)
      return Failed(h, err, u"cannot position in the archive");
    h->fileLocation.blockPosition = h->fileLocation.encodedSize = h->fileLocation.blockLength = 0;
  } else {
    // A file with data but no encoded bytes still gets a block.
    if (h->state == kZtkStateFileBegun) {
      const int r = StartFileBlock(h, err);
      if (r != 0) return r;
    }
    // The list length is taken back from the head so that refilling it keeps the length.
    const uint32_t listLength = ksw::LoadU32(h->fileHead + 20);
    FillFileHead(h, h->encodedWritten, plainSize, listLength);
    // The data's end is remembered so writing can resume there after the head is patched.
    const uint64_t end = f->position;
    uint8_t post[kPostFileSize];
    ksw::StoreU32(post, uint32_t(plainSize));
    ksw::StoreU32(post + 4, h->encodedCrc);
    // Exactly one checksum record is written.
    ksw::StoreU32(post + 8, 1);
    ksw::StoreU32(post + 12, uint32_t(plainSize >> 32));
    if (SeekZtkBlock(f, h->fileBlockPosition, err) != 0 || ksw::WriteZtkExact(f, h->fileHead, h->fileHeadSize, err) != 0 ||
        SeekZtkData(f, end, err) != 0 || ksw::WriteZtkExact(f, post, sizeof post, err) != 0 ||
        ksw::WriteZtkExact(f, record.bytes, recordSize, err) != 0)
      return Failed(h, err, u"cannot write the archive");
    // A 24-byte head, a 10-byte list and 100 encoded bytes give 134 bytes, to which the post
    // record and the checksum record are added here.
    h->blockBytesWritten += kPostFileSize + recordSize;
    h->fileLocation.blockPosition = h->fileBlockPosition;
    h->fileLocation.encodedSize = h->encodedWritten;
    h->fileLocation.blockLength = h->blockBytesWritten;
  }
  h->fileLocation.plainSize = plainSize;
  uint8_t location[36];
  const uint32_t locationLength = PackFileLocation(h->fileLocation, location);
  Packed list;
  // The checksums and location join the file's list, which is serialized uncompressed and appended
  // for the directory block.
  if (!SetTag(h->fileTagList, kTagFileChecksums, record.bytes, recordSize) ||
      !SetTag(h->fileTagList, kTagFileLocation, location, locationLength) || !list.From(h->fileTagList, 0) ||
      !AppendFileList(h, list))
    return ksw::ReportError(err, kKswNoMemory);
  CloseTagList(h->fileTagList);
  CloseTagList(h->fileBlockTagList);
  // Nulled so that later closes find nothing to free again.
  h->fileTagList = h->fileBlockTagList = nullptr;
  ++h->fileCount;
  h->state = kZtkStateBetweenFiles;
  return 0;
}

int ZtkEndDirectory(ZtkFile* h, ErrorInfoBlock** err) {
  if (!h || (h->state != kZtkStateDirectoryBegun && h->state != kZtkStateBetweenFiles)) return WrongState(err);
  // A directory with no files still gets its intro block.
  if (h->state == kZtkStateDirectoryBegun) {
    const int r = ZtkWriteDirectoryIntro(h, err);
    if (r != 0) return r;
  }
  Packed own;
  if (!own.From(h->directoryTagList, 0)) return ksw::ReportError(err, kKswNoMemory);
  uint32_t plainLength, room;
  // Refuses a payload length that overflows; room is the buffer size the deflater needs.
  if (!ksw::CheckedAdd(own.length, h->fileListsLength, &plainLength) || !ksw::RawDeflateRoom(plainLength, &room))
    return ksw::ReportError(err, kKswNoMemory);
  ksw::HeapPtr<uint8_t> plain(static_cast<uint8_t*>(ZtkMalloc(plainLength)));
  ksw::HeapPtr<uint8_t> deflated(static_cast<uint8_t*>(ZtkMalloc(room)));
  if (!plain || !deflated) return ksw::ReportError(err, kKswNoMemory);
  std::memcpy(plain.get(), own.data, own.length);
  if (h->fileListsLength) std::memcpy(plain.get() + own.length, h->fileLists, h->fileListsLength);
  // The deflated payload is kept unless it is longer than the plain one.
  uint32_t deflatedLength = 0;
  // A deflated payload of equal length is kept as deflated.
  const bool deflate = ksw::RawDeflate(plain.get(), plainLength, deflated.get(), room, &deflatedLength) &&
                       deflatedLength <= plainLength;
  const uint8_t* payload = deflate ? deflated.get() : plain.get();
  const uint32_t payloadLength = deflate ? deflatedLength : plainLength;

  uint8_t head[kDirectoryHeadSize];
  ksw::StoreU32(head, kBlockDirectory);
  ksw::StoreU32(head + 4, h->directoryType);
  ksw::StoreU32(head + 8, deflate ? kPayloadDeflated : kPayloadStored);
  ksw::StoreU32(head + 12, own.length);
  ksw::StoreU32(head + 16, h->fileListsLength);
  ksw::StoreU32(head + 20, payloadLength);
  // The CRC covers the plain payload, which the reader checks after inflating.
  ksw::StoreU32(head + 24, uint32_t(crc32(0, plain.get(), plainLength)));
  ksw::StoreU32(head + 28, h->fileCount);
  // The reader's ZtkRGetNextDir does not read this word.
  ksw::StoreU32(head + 32, h->directoryCount);
  uint64_t position = 0;
  int r = WriteBlock(h, head, sizeof head, payload, payloadLength, &position, err);
  if (r != 0) return r;
  // The entry records the type, the intro position, the directory block's position and its length
  // as head plus payload.
  const TableEntry entry{h->directoryType, h->introPosition, position, kDirectoryHeadSize + payloadLength};
  if (!ksw::ZtkAppendTableEntry(h, entry)) return ksw::ReportError(err, kKswNoMemory);
  ksw::ZtkResetWriter(h);
  int e = 0;
  // Padding after the directory block and recording the position there places the next version, or
  // the set written at finalisation, after this one.
  PadZtkToAlignment(h->file, 1, &e, err);
  if (e == 0) GetZtkBlockPosition(h->file, &h->newBlocksPosition, &e);
  h->state = kZtkStateWriting;
  return e == 0 ? 0 : Failed(h, err, u"cannot write the archive");
}
