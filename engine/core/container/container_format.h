// The bytes of a .ksw container: header, end record, block heads, the file location record and the
// directory table (kind 5 written, kind 4 read), with the product's fixed signature texts.
//
// File layout: [prefix, any length < 4 GiB] [header 104] [data area] [end record 36].
// The data area holds blocks, each starting at a multiple of the alignment (zero padding between);
// after the last version come the tag-list-set block, the table and its 8-byte trailer
// {CRC-32 of the table, table length}. "Total length" = 104 + data area + 36 (prefix excluded).
// Data positions count from the data area's first byte; block position = data position / alignment.
#pragma once

#include <cstddef>
#include <cstdint>

// Version (directory) types.
enum : uint32_t {
  TYPEDIR_FILECRCONLY = 1,            // reference only: names, sizes, dates, checksums
  TYPEDIR_FILEINSERTING_STORE = 2,    // contents stored
  TYPEDIR_FILEINSERTING_DEFLATE = 3,  // contents compressed
  TYPEDIR_PATCHFROMPREVIOUS = 4,      // contents as patches against the previous version
};

namespace ksw::ztk {

constexpr uint32_t kMagic = 0x4D4B545Au;  // "ZTKM"
constexpr uint32_t kFormatVersion = 0x10000;
constexpr uint32_t kHeaderSize = 104;
constexpr uint32_t kEndRecordSize = 36;
constexpr uint32_t kFrameSize = kHeaderSize + kEndRecordSize;  // 140
constexpr uint32_t kCreateAlignment = 4;

// Product settings, fixed for ever: readers compare the signature bytes exactly.
// Written signature: "ZTK File\r\n" + 24-character address + "\r\n" (36 bytes).
constexpr char kSignatureAddress[] = "http://kestrowan.example";
// First generation: "Kestrowan File (.KSW)\r\nsee " + 30-character address + "\r\n" (59 bytes).
constexpr char kFirstGenerationAddress[] = "https://www.kestrowan.example/";
static_assert(sizeof kSignatureAddress - 1 == 24 && sizeof kFirstGenerationAddress - 1 == 30);
constexpr uint32_t kSignatureLength = 36;
constexpr uint32_t kFirstGenerationSignatureLength = 59;

// Block types.
enum : uint32_t {
  kBlockFile = 1,
  kBlockDirectoryIntro = 2,
  kBlockDirectory = 3,
  kBlockReserved = 4,  // recognised, never written, nothing after its type is read
  kBlockTagSet = 8,
};

constexpr uint32_t kFileHeadSmall = 24;  // head of a file block when the plain size < 0xFF000000
constexpr uint32_t kFileHeadLarge = 32;
constexpr uint64_t kLargeHeadThreshold = 0xFF000000u;
constexpr uint32_t kPostFileSize = 16;   // {plain low, CRC-32 of encoded bytes, record count, plain high}
constexpr uint32_t kIntroHeadSize = 16;  // {2, type, number, tag list length}
constexpr uint32_t kDirectoryHeadSize = 36;
constexpr uint32_t kTagSetHeadSize = 16;  // {8, L + 16, L, 0}
// The directory table: a head, then one entry per version. Kind 5 is written; kind 4, of the first
// generation, is read and converted to kind 5.
constexpr uint32_t kTableKind = 5;
constexpr uint32_t kOldTableKind = 4;
constexpr uint32_t kTableHeadSize = 20;   // kind 5: {5, count, 0, set position high, set position low}
constexpr uint32_t kTableEntrySize = 24;  // {type, intro low, intro high, dir low, dir high, dir length}
constexpr uint32_t kOldTableHeadSize = 16;  // kind 4: {4, count, unused, set position}
constexpr uint32_t kOldTableEntrySize = 16;
// Offsets of the head's words (both kinds share kind and count).
constexpr uint32_t kTableKindOffset = 0;
constexpr uint32_t kTableCountOffset = 4;
constexpr uint32_t kTableReservedOffset = 8;
constexpr uint32_t kTableSetHighOffset = 12;
constexpr uint32_t kTableSetLowOffset = 16;
constexpr uint32_t kOldTableSetOffset = 12;
constexpr uint32_t kTrailerSize = 8;
constexpr uint32_t kPayloadStored = 0;
constexpr uint32_t kPayloadDeflated = 2;

// Header of a container of `total` bytes (0 while the container is being written).
void BuildHeader(uint8_t out[kHeaderSize], uint64_t total, uint32_t alignment);
// Checks signature, magic, version and alignment; *shift = log2(alignment).
bool CheckHeader(const uint8_t header[kHeaderSize], uint32_t* alignment, uint32_t* shift);

// Whether a file that begins with these n bytes begins as a container of this engine does (its
// signature's first line, or as much of it as n holds; n 0 is no start).
bool StartsLikeContainer(const uint8_t* bytes, uint32_t n);

void BuildEndRecord(uint8_t out[kEndRecordSize], uint64_t total);
// The copy readers use: bytes 20-27 (low word, then high word).
uint64_t EndRecordTotal(const uint8_t end[kEndRecordSize]);

// Prefix rule: from the file size and the end record's total, the prefix length. False when the
// container cannot be there: total outside 140..size (0 means "equal to the size"), or a prefix of
// 4 GiB or more.
bool ContainerPrefix(uint64_t fileSize, uint64_t total, uint32_t* prefix);

// File location record (the value of a file's tag 5): 20, 24 or 36 bytes.
struct FileLocation {
  uint64_t blockPosition = 0;
  uint64_t encodedSize = 0;
  uint64_t blockLength = 0;
  uint64_t plainSize = 0;
  uint32_t directoryType = 0;
};
// Writes the 24-byte form, or the 36-byte form when a size passes 32 bits; returns the length.
uint32_t PackFileLocation(const FileLocation& location, uint8_t out[36]);
bool ParseFileLocation(const void* data, uint32_t length, FileLocation* location);

// One entry of the directory table.
struct TableEntry {
  uint32_t directoryType = 0;
  uint64_t introPosition = 0;      // block position
  uint64_t directoryPosition = 0;  // block position
  uint32_t directoryLength = 0;    // 36 + payload length
};
void StoreTableEntry(uint8_t* at, const TableEntry& e);
TableEntry LoadTableEntry(const uint8_t* at);

}  // namespace ksw::ztk
