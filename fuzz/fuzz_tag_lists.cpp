// Fuzzes the packed tag list and the packed tag-list set as the container reads them, and the file
// records kept in a file's tags (location, checksum records, date). The first input byte chooses:
//   bit 0: the rest is a packed set (else one packed list);
//   bit 1: the rest is taken as it stands; else the heads and their CRC-32s are made to fit, so that
//          the entries behind them are reached (for a set: records {u32 id, u32 subid, u16 n, n plain
//          bytes} each become a stored list);
//   bit 2: with bit 1 clear, the body is raw-deflated (method 2) rather than stored.
// Whatever parses must index its entries exactly, survive changes, and pack and parse back to the same.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/base/bytes.h"
#include "core/base/memory.h"
#include "core/container/container_format.h"
#include "core/container/file_records.h"
#include "core/container/raw_deflate.h"
#include "core/container/tag_list.h"
#include "core/container/tag_set.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Check(bool ok) {
  if (!ok) abort();
}

// The index must describe the buffer exactly: every entry once, in ascending tag order, within `used`.
void CheckIndex(const TagList* list) {
  const uint32_t n = ksw::TagCount(list);
  uint64_t covered = 0;
  uint32_t previous = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const auto* e = static_cast<const TagIndexEntry*>(GetElemPtrSA(list->index, i));
    Check(i == 0 || e->tag >= previous);
    previous = e->tag;
    Check(uint64_t(e->offset) + 8 <= list->used);
    Check(ksw::LoadU32(list->buffer + e->offset) == e->tag);
    const uint32_t length = ksw::LoadU32(list->buffer + e->offset + 4);
    Check(uint64_t(e->offset) + 8 + length <= list->used);
    covered += 8 + uint64_t(length);
    Check(GetTagAtIndex(list, i) == e->tag);
  }
  Check(covered == list->used);
  Check(GetTagAtIndex(list, n) == 0);
}

// Reads the values a file's list holds as the directory reader does.
void ReadFileRecords(const TagList* list) {
  const void* data;
  uint32_t length;
  if (GetTag(list, kTagFileLocation, &data, &length)) {
    ksw::ztk::FileLocation l;
    if (ksw::ztk::ParseFileLocation(data, length, &l)) {
      uint8_t packed[36];
      ksw::ztk::FileLocation back;
      Check(ksw::ztk::ParseFileLocation(packed, ksw::ztk::PackFileLocation(l, packed), &back));
      Check(back.blockPosition == l.blockPosition && back.plainSize == l.plainSize &&
            back.encodedSize == l.encodedSize && back.blockLength == l.blockLength);
    }
  }
  if (GetTag(list, kTagFileChecksums, &data, &length)) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    const uint32_t size = ksw::CheckedCrcInfoSize(bytes, length);
    Check(size <= length);  // an extended record may be longer than the 96 bytes written today
    for (uint32_t at = 0; size && length - at >= size; at += size) {
      ZtkCrcInfoParam p;
      if (!ksw::ParseCrcInfo(bytes + at, size, &p)) continue;
      // What was read writes a record that reads back the same range, CRC-32 and digests.
      ZtkCrcInfo record;
      ZtkCrcInfoParam again;
      const uint32_t written = BuildZtkCrcInfo(&p, &record);
      Check(written >= kZtkCrcInfoMinSize && written <= kZtkCrcInfoMaxSize);
      Check(ksw::ParseCrcInfo(record.bytes, written, &again));
      Check(again.offset == p.offset && again.length == p.length && again.crc == p.crc);
      Check(!p.hasMD5 || (again.hasMD5 && std::memcmp(again.md5, p.md5, 16) == 0));
      Check(!p.hasSHA1 || (again.hasSHA1 && std::memcmp(again.sha1, p.sha1, 20) == 0));
      Check(!p.hasSHA256 || (again.hasSHA256 && std::memcmp(again.sha256, p.sha256, 32) == 0));
    }
  }
  if (GetTag(list, kTagFileDate, &data, &length) && length >= 8) {
    ZtkInfoDate date;
    ZtkTm tm;
    std::memcpy(date.bytes, data, 8);
    ConvertZtkInfoDateToZtkTm(&date, &tm);
  }
  uint32_t value;
  ksw::GetTagU32(list, kTagStorageKind, &value);
}

bool SameBuffer(const TagList* a, const TagList* b) {
  return a->used == b->used && (a->used == 0 || std::memcmp(a->buffer, b->buffer, a->used) == 0);
}

// Packs the list both ways and parses it back: the same entries in the same order.
void RoundTrip(const TagList* list) {
  for (int compress : {0, 1}) {
    uint8_t* packed = nullptr;
    uint32_t packedLength = 0;
    Check(SerializeTagList(list, &packed, &packedLength, compress) == 1);
    uint32_t consumed = 0;
    ksw::TagListPtr back(ParseTagList(packed, &consumed, packedLength));
    Check(back && consumed == packedLength && SameBuffer(list, back.get()));
    ZtkFree(packed);
  }
}

// A copy of the list, changed: the first and last tags rewritten, one removed, user tags copied in.
void Change(const TagList* list) {
  uint8_t* packed = nullptr;
  uint32_t packedLength = 0;
  Check(SerializeTagList(list, &packed, &packedLength, 0) == 1);
  uint32_t consumed;
  ksw::TagListPtr copy(ParseTagList(packed, &consumed, packedLength));
  ZtkFree(packed);
  Check(copy != nullptr);
  const uint32_t n = ksw::TagCount(copy.get());
  if (n > 0) {
    const uint32_t first = GetTagAtIndex(copy.get(), 0);
    const uint32_t last = GetTagAtIndex(copy.get(), n - 1);
    Check(SetTag(copy.get(), first, "changed", 7) == 1);
    CheckIndex(copy.get());
    Check(DeleteTag(copy.get(), last) == 1);
    CheckIndex(copy.get());
  }
  ksw::TagListPtr users(CreateTagList());
  Check(users != nullptr);
  CopyUserTags(list, users.get());
  CheckIndex(users.get());
  for (uint32_t i = 0; i < ksw::TagCount(users.get()); ++i) {
    const uint32_t tag = GetTagAtIndex(users.get(), i);
    Check(tag >= kTagFirstUserTag && tag < kTagUserTagsEnd);
  }
}

void Inspect(const TagList* list) {
  CheckIndex(list);
  ReadFileRecords(list);
  RoundTrip(list);
  Change(list);
}

// Wraps plain bytes into a packed head with the right lengths and CRC-32: stored or raw-deflated.
Bytes PackPlain(const uint8_t* plain, uint32_t n, bool deflate) {
  Bytes out(16);
  ksw::StoreU32(out.data() + 8, n);
  ksw::StoreU32(out.data() + 12, n ? uint32_t(crc32(0, plain, n)) : 0);
  uint32_t room = 0;
  if (deflate && ksw::RawDeflateRoom(n, &room)) {
    out.resize(16 + room);
    uint32_t packed = 0;
    if (ksw::RawDeflate(plain, n, out.data() + 16, room, &packed)) {
      out.resize(16 + packed);
      ksw::StoreU32(out.data(), 2);
      ksw::StoreU32(out.data() + 4, packed);
      return out;
    }
    out.resize(16);
  }
  out.insert(out.end(), plain, plain + n);
  ksw::StoreU32(out.data(), 0);
  ksw::StoreU32(out.data() + 4, n);
  return out;
}

// A set body of stored lists from records {u32 id, u32 subid, u16 n, n plain bytes}.
Bytes BuildSetBody(const uint8_t* p, size_t n) {
  Bytes body;
  while (n >= 10) {
    const size_t length = std::min<size_t>(ksw::LoadU16(p + 8), n - 10);
    body.insert(body.end(), p, p + 8);
    const Bytes list = PackPlain(p + 10, uint32_t(length), false);
    body.insert(body.end(), list.begin(), list.end());
    p += 10 + length;
    n -= 10 + length;
  }
  body.insert(body.end(), p, p + n);  // a short tail, as a damaged set may have
  return body;
}

void FuzzList(const Bytes& packed) {
  uint32_t consumed = 0;
  ksw::TagListPtr list(ParseTagList(packed.data(), &consumed, uint32_t(packed.size())));
  if (!list) return;
  Check(consumed <= packed.size());
  Inspect(list.get());
}

void FuzzSet(const Bytes& packed) {
  TagBlockFloat* set = ParseTagBlockFloat(packed.data(), uint32_t(packed.size()));
  if (!set) return;
  for (uint32_t i = 0; i < set->count; ++i) {
    const TagBlockFloatEntry& e = set->entries[i];
    Check(e.list != nullptr);
    Check(i == 0 || set->entries[i - 1].id < e.id ||
          (set->entries[i - 1].id == e.id && set->entries[i - 1].subid < e.subid));
    Inspect(e.list);
  }
  // What the patch information reads, and user tags carried to another set.
  const void* data = nullptr;
  uint32_t length = 0;
  GetTagBlockFloat(set, kTagSetContainerId, 0, 0x1001, &data, &length);
  TagBlockFloat* other = CreateTagBlockFloat();
  Check(other != nullptr);
  if (set->count) CopyDirectoryUserTags(set, set->entries[0].id, other, 7);

  // Packed and parsed again: the same keys with the same non-empty lists.
  uint8_t* again = nullptr;
  uint32_t againLength = 0;
  Check(SerializeTagBlockFloat(set, &again, &againLength) == 1);
  TagBlockFloat* back = ParseTagBlockFloat(again, againLength);
  Check(back != nullptr);
  uint32_t j = 0;
  for (uint32_t i = 0; i < set->count; ++i) {
    const TagBlockFloatEntry& e = set->entries[i];
    if (e.list->used == 0) continue;
    Check(j < back->count && back->entries[j].id == e.id && back->entries[j].subid == e.subid &&
          SameBuffer(e.list, back->entries[j].list));
    ++j;
  }
  Check(j == back->count);
  ZtkFree(again);
  FreeTagBlockFloat(back);
  FreeTagBlockFloat(other);
  FreeTagBlockFloat(set);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const uint8_t mode = data[0];
  const uint8_t* rest = data + 1;
  const size_t n = size - 1;
  const bool asIs = mode & 2;
  const bool deflate = mode & 4;
  if (mode & 1) {
    // Exact-size heap copies, so that the address checker sees any access past either end.
    FuzzSet(asIs ? Bytes(rest, rest + n) : [&] {
      const Bytes body = BuildSetBody(rest, n);
      return PackPlain(body.data(), uint32_t(body.size()), deflate);
    }());
  } else {
    FuzzList(asIs ? Bytes(rest, rest + n) : PackPlain(rest, uint32_t(n), deflate));
  }
  return 0;
}
