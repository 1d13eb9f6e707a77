/*
 * Assembles container images byte by byte. Blocks go into a data area at aligned positions, and
 * each position is counted in alignment units. AddVersion writes an intro block, one block per
 * file that has content, and then the directory block, and returns a TableRow holding their
 * positions. AddTagSet appends a deflated tag set. Build works on a copy of the data area: it adds
 * the table, the table's CRC-32 and length, a 104-byte header and a 36-byte end record, with an
 * optional prefix in front, so it can be called repeatedly after the blocks are added.
 */
#include "support/archive_builder.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace ksw::test {

namespace {

const char kSignature[] = "ZTK File\r\nhttp://kestrowan.example\r\n";
const char kOldSignature[] = "Kestrowan File (.KSW)\r\nsee https://www.kestrowan.example/\r\n";

void Add(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
void AddU32(Bytes& b, uint32_t v) { Add(b, U32Bytes(v)); }
// Returns 0 for an empty vector without calling zlib; the uInt cast means a single block must stay
// under 4 GiB.
uint32_t Crc(const Bytes& b) { return b.empty() ? 0 : uint32_t(crc32(0, b.data(), uInt(b.size()))); }

}  // namespace

Bytes RawDeflate(const Bytes& in) {
  z_stream z{};
  // A window size of -15 makes zlib write raw deflate with no zlib header or Adler-32 trailer.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // deflateBound is the worst case for one Z_FINISH call, plus a margin, so a single deflate call
  // must reach Z_STREAM_END or this throws.
  Bytes out(deflateBound(&z, uLong(in.size())) + 16);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Little-endian: 0x01020304 becomes 04 03 02 01.
Bytes U32Bytes(uint32_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// Each unit is written low byte first, and the terminator is included, so u"AB" gives 6 bytes.
Bytes U16Text(const char16_t* text) {
  Bytes b;
  for (const char16_t* p = text;; ++p) {
    b.push_back(uint8_t(*p));
    b.push_back(uint8_t(*p >> 8));
    if (!*p) break;
  }
  return b;
}

// There is no bounds check: bytes at through at + 3 must already exist in b.
void PutU32(Bytes& b, size_t at, uint32_t v) {
  const Bytes w = U32Bytes(v);
  std::memcpy(b.data() + at, w.data(), 4);
}

uint32_t GetU32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The entries are tag, value length and value, in the given order. The head is four words: 0, the
// packed and plain lengths (equal, since nothing is compressed) and the CRC of the plain list. One
// tag with a 4-byte value gives 12 plain bytes, 28 in all.
Bytes StoredTagList(const Tags& tags) {
  Bytes plain;
  for (const auto& [tag, value] : tags) {
    AddU32(plain, tag);
    AddU32(plain, uint32_t(value.size()));
    Add(plain, value);
  }
  Bytes b;
  AddU32(b, 0);
  AddU32(b, uint32_t(plain.size()));
  AddU32(b, uint32_t(plain.size()));
  AddU32(b, Crc(plain));
  Add(b, plain);
  return b;
}

// The 16 trailing zero bytes are exactly what StoredTagList produces for no tags.
Bytes IntroBlock(uint32_t type, uint32_t number) {
  Bytes b;
  for (uint32_t v : {2u, type, number, 16u}) AddU32(b, v);
  Add(b, Bytes(16, 0));
  return b;
}

// Bit 1 is always set, 2 is added with an MD5, and 0x80 when the length needs more than 32 bits.
// For 5 GiB (0x140000000) the flags are 0x81, the low word is 0x40000000, and the words 0 and 1
// follow after any MD5.
Bytes CrcRecord(uint64_t length, uint32_t crc, const uint8_t* md5) {
  Bytes b;
  const bool wide = length >> 32;
  AddU32(b, 1 | (md5 ? 2 : 0) | (wide ? 0x80 : 0));
  AddU32(b, 0);
  AddU32(b, uint32_t(length));
  AddU32(b, crc);
  if (md5) b.insert(b.end(), md5, md5 + 16);
  if (wide) AddU32(b, 0), AddU32(b, uint32_t(length >> 32));
  return b;
}

// Pads with zeros to the alignment first: with alignment 4 and 10 bytes written, two zeros are
// added and the block lands at position 3.
uint64_t ContainerImage::Append(const Bytes& block) {
  while (data_.size() % alignment_) data_.push_back(0);
  const uint64_t position = data_.size() / alignment_;
  Add(data_, block);
  return position;
}

// The payload is the own list followed by every file list, raw-deflated on request. The 36-byte
// head holds 3, type, 2 or 0 for deflate, the own and file list lengths, the payload length, the
// CRC of the plain bytes (not the payload), the file count and number.
Bytes DirectoryBlock(uint32_t type, uint32_t number, const Bytes& ownList, const std::vector<Bytes>& fileLists,
                     bool deflate) {
  Bytes plain = ownList;
  uint32_t filesLength = 0;
  for (const Bytes& l : fileLists) Add(plain, l), filesLength += uint32_t(l.size());
  const Bytes payload = deflate ? RawDeflate(plain) : plain;
  Bytes b;
  for (uint32_t v : {3u, type, deflate ? 2u : 0u, uint32_t(ownList.size()), filesLength, uint32_t(payload.size()),
                     Crc(plain), uint32_t(fileLists.size()), number})
    AddU32(b, v);
  Add(b, payload);
  return b;
}

TableRow ContainerImage::AddVersion(uint32_t type, uint32_t number, const std::vector<File>& files,
                                    const Tags& ownTags, bool deflatePayload) {
  // The intro is appended before any file block, so it always has the lowest position in the
  // version; the directory fields are filled in at the end.
  TableRow row{type, Append(IntroBlock(type, number)), 0, 0};
  std::vector<Bytes> lists;
  for (const File& f : files) {
    const Bytes record = CrcRecord(f.plainSize, f.crc);
    uint64_t position = 0, blockLength = 0, encoded = 0;
    if (f.content) {
      Bytes block;
      // The head is six words and an empty list. After the content come the low half of the plain
      // size, the CRC of the encoded content, 1, the high half of the plain size, and the checksum
      // record.
      for (uint32_t v : {1u, 24u, 0u, uint32_t(f.content->size()), uint32_t(f.plainSize), 16u}) AddU32(block, v);
      Add(block, Bytes(16, 0));
      Add(block, *f.content);
      AddU32(block, uint32_t(f.plainSize));
      AddU32(block, Crc(*f.content));
      AddU32(block, 1);
      AddU32(block, uint32_t(f.plainSize >> 32));
      Add(block, record);
      position = Append(block);
      blockLength = block.size();
      encoded = f.content->size();
    }
    Bytes location;
    // The location record holds the position's low word, the encoded size, the block length, the
    // plain size's low word, the type and the position's high word. A file without content keeps
    // position and length 0, which ReadArchiveContents treats as having no block.
    for (uint32_t v : {uint32_t(position), uint32_t(encoded), uint32_t(blockLength), uint32_t(f.plainSize), type,
                       uint32_t(position >> 32)})
      AddU32(location, v);
    // Extra tags replace the standard ones of the same number.
    Tags tags = f.extra;
    // A tag already in extra is skipped, so the extra value wins and keeps its place; the missing
    // standard tags are appended in the order 2, 3, 8, 6, 5.
    auto add = [&tags](uint32_t tag, const Bytes& value) {
      for (const auto& t : tags)
        if (t.first == tag) return;
      tags.push_back({tag, value});
    };
    add(2, U16Text(f.name));
    add(3, Bytes(8, 0));
    add(8, U32Bytes(f.kind));
    add(6, record);
    add(5, location);
    lists.push_back(StoredTagList(tags));
  }
  const Bytes block = DirectoryBlock(type, number, StoredTagList(ownTags), lists, deflatePayload);
  // The directory block goes after all the file blocks of the version.
  row.directory = Append(block);
  row.length = uint32_t(block.size());
  return row;
}

// The map orders the lists by key pair. The head holds 8, packed + 32, packed + 16 and 0, then 2,
// the packed length, the plain length and the CRC of the plain body.
uint64_t ContainerImage::AddTagSet(const std::map<std::pair<uint32_t, uint32_t>, Tags>& lists) {
  Bytes body;
  for (const auto& [key, tags] : lists) {
    AddU32(body, key.first);
    AddU32(body, key.second);
    Add(body, StoredTagList(tags));
  }
  const Bytes packed = RawDeflate(body);
  Bytes block;
  for (uint32_t v : {8u, uint32_t(packed.size() + 32), uint32_t(packed.size() + 16), 0u}) AddU32(block, v);
  for (uint32_t v : {2u, uint32_t(packed.size()), uint32_t(body.size()), Crc(body)}) AddU32(block, v);
  Add(block, packed);
  return Append(block);
}

Bytes ContainerImage::Build(uint32_t tableKind, const std::vector<TableRow>& rows, uint64_t setPosition,
                            bool firstGeneration, const Bytes& prefix) const {
  Bytes data = data_;
  while (data.size() % alignment_) data.push_back(0);
  Bytes table;
  AddU32(table, tableKind);
  AddU32(table, uint32_t(rows.size()));
  AddU32(table, 0);
  // A kind-4 table keeps only the low 32 bits of every position. Other kinds write the set
  // position high word first, and each row's positions low word first.
  if (tableKind == 4) {
    AddU32(table, uint32_t(setPosition));
    for (const TableRow& r : rows)
      for (uint32_t v : {r.type, uint32_t(r.intro), uint32_t(r.directory), r.length}) AddU32(table, v);
  } else {
    AddU32(table, uint32_t(setPosition >> 32));
    AddU32(table, uint32_t(setPosition));
    for (const TableRow& r : rows)
      for (uint32_t v : {r.type, uint32_t(r.intro), uint32_t(r.intro >> 32), uint32_t(r.directory),
                         uint32_t(r.directory >> 32), r.length})
        AddU32(table, v);
  }
  // The table is followed by its CRC and its length, so the table can be located from its end.
  Add(data, table);
  AddU32(data, Crc(table));
  AddU32(data, uint32_t(table.size()));
  // The total covers header, data and end record but not the prefix: 200 data bytes give 340.
  const uint64_t total = 104 + data.size() + 36;

  Bytes header(104, 0);
  const char* sig = firstGeneration ? kOldSignature : kSignature;
  std::memcpy(header.data(), sig, std::strlen(sig));
  // This CRC covers header bytes 0 to 59, that is, the signature and the zero padding after it.
  PutU32(header, 60, uint32_t(crc32(0, header.data(), 60)));
  PutU32(header, 64, 0x4D4B545A);
  PutU32(header, 68, 0x10000);
  // The total is stored twice, high word then low word, at 80 and at 88.
  PutU32(header, 80, uint32_t(total >> 32));
  PutU32(header, 84, uint32_t(total));
  PutU32(header, 88, uint32_t(total >> 32));
  PutU32(header, 92, uint32_t(total));
  PutU32(header, 96, alignment_);

  Bytes end(36, 0);
  PutU32(end, 0, 0x10000);
  // The end record repeats the total in both orders: high/low at 12/16 and low/high at 20/24.
  PutU32(end, 12, uint32_t(total >> 32));
  PutU32(end, 16, uint32_t(total));
  PutU32(end, 20, uint32_t(total));
  PutU32(end, 24, uint32_t(total >> 32));
  PutU32(end, 32, 0x4D4B545A);

  Bytes out = prefix;
  Add(out, header);
  Add(out, data);
  Add(out, end);
  return out;
}

}  // namespace ksw::test
