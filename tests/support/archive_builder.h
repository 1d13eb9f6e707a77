// Builds container images byte by byte, independently of the engine's writer: for archives in the
// first generation's form (kind-4 table, texts in the directory blocks) and for damaged archives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace ksw::test {

using Bytes = std::vector<uint8_t>;
using Tags = std::vector<std::pair<uint32_t, Bytes>>;  // in the order they are stored

Bytes U32Bytes(uint32_t v);
Bytes U16Text(const char16_t* text);  // UTF-16LE with terminator
void PutU32(Bytes& b, size_t at, uint32_t v);
uint32_t GetU32(const Bytes& b, size_t at);
// Raw deflate (no zlib header) at zlib's default level.
Bytes RawDeflate(const Bytes& in);

// A tag list packed without compression (16-byte head with CRC-32).
Bytes StoredTagList(const Tags& tags);
// The intro block of a version (with an empty tag list).
Bytes IntroBlock(uint32_t type, uint32_t number);
// A checksum record {flags 1 or 3, offset 0, length, crc[, md5]}.
Bytes CrcRecord(uint64_t length, uint32_t crc, const uint8_t* md5 = nullptr);

struct TableRow {
  uint32_t type;
  uint64_t intro;      // block position
  uint64_t directory;  // block position
  uint32_t length;     // directory block length
};

// One container being assembled: blocks go into the data area at aligned positions.
class ContainerImage {
 public:
  explicit ContainerImage(uint32_t alignment = 4) : alignment_(alignment) {}

  // Pads the data area and appends a block; returns its block position.
  uint64_t Append(const Bytes& block);
  uint64_t DataSize() const { return data_.size(); }
  uint32_t alignment() const { return alignment_; }

  // A version: intro, file blocks for the files given with contents (nullptr: no block, an identical
  // file), then the directory block. Every file gets `extra`, then tags 2, 3, 8, 6, 5 unless `extra`
  // already holds them.
  struct File {
    const char16_t* name;
    const Bytes* content;  // stored as the encoded bytes; nullptr for a file without block
    uint32_t kind;         // tag 8
    uint32_t crc;          // CRC-32 of the plain file
    uint64_t plainSize;
    Tags extra;
  };
  TableRow AddVersion(uint32_t type, uint32_t number, const std::vector<File>& files, const Tags& ownTags = {},
                      bool deflatePayload = true);
  uint64_t AddTagSet(const std::map<std::pair<uint32_t, uint32_t>, Tags>& lists);

  // Finishes: padding, table (kind 5 or 4), trailer, end record; the header with the written or the
  // first generation's signature; `prefix` bytes in front.
  Bytes Build(uint32_t tableKind, const std::vector<TableRow>& rows, uint64_t setPosition, bool firstGeneration = false,
              const Bytes& prefix = {}) const;

 private:
  uint32_t alignment_;
  Bytes data_;
};

// The directory block of a version (36-byte head and payload).
Bytes DirectoryBlock(uint32_t type, uint32_t number, const Bytes& ownList, const std::vector<Bytes>& fileLists,
                     bool deflate);

}  // namespace ksw::test
