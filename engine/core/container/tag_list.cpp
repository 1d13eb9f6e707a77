/*
 * Keeps a list of tagged values as one byte buffer of {u32 tag, u32 length, bytes} entries, plus a
 * StaticArray index of {tag, offset} sorted by tag that every lookup searches. SetTag appends each
 * new value at the buffer's end and then removes any older entry of that tag through RemoveEntry,
 * which shifts the buffer and the index offsets together. SerializeTagList and ParseTagList
 * convert between a list and its packed form. Parsing hands the plain bytes to AdoptBuffer, which
 * rebuilds the index and rejects a buffer whose entries do not fill it exactly.
 */
#include "core/container/tag_list.h"

#include <zlib.h>

#include <cstring>
#include <vector>

#include "core/base/bytes.h"
#include "core/base/checked.h"
#include "core/base/memory.h"
#include "core/base/stored_checksums.h"
#include "core/container/raw_deflate.h"

namespace {

constexpr uint32_t kTagListGrowStep = 256;
constexpr uint32_t kTagIndexGrowStep = 16;
constexpr uint32_t kEntryHead = 8;
constexpr uint32_t kPackedHead = 16;
constexpr uint32_t kMethodStored = 0;
constexpr uint32_t kMethodDeflate = 2;

// Orders by tag alone, using comparisons rather than a subtraction whose result could not fit an
// int for tags far apart. The offset never takes part, so a key with offset 0 finds any entry of
// its tag.
int CompareIndexEntries(const void* key, const void* element) {
  const uint32_t a = static_cast<const TagIndexEntry*>(key)->tag;
  const uint32_t b = static_cast<const TagIndexEntry*>(element)->tag;
  return a < b ? -1 : (a > b ? 1 : 0);
}

TagIndexEntry* IndexAt(const TagList* list, uint32_t i) {
  return static_cast<TagIndexEntry*>(GetElemPtrSA(list->index, i));
}

// Removes the entry at `offset` (index position `pos`): closes the gap in the buffer and moves the
// offsets of the entries behind it down.
void RemoveEntry(TagList* list, uint32_t pos, uint32_t offset) {
  const uint32_t size = kEntryHead + ksw::LoadU32(list->buffer + offset + 4);
  std::memmove(list->buffer + offset, list->buffer + offset + size, list->used - offset - size);
  list->used -= size;
  DeleteElemSA(list->index, pos, 1);
  const uint32_t n = GetNbElemSA(list->index);
  // The removed entry is already out of the index, so only entries behind the gap match. With
  // entries at 0, 12 and 22, removing the 10-byte entry at 12 moves the one at 22 down to 12.
  for (uint32_t i = 0; i < n; ++i) {
    TagIndexEntry* e = IndexAt(list, i);
    if (e->offset >= offset) e->offset -= size;
  }
}

// A list around a buffer of `used` bytes whose entries are checked and indexed; null when an entry
// overruns the buffer or memory runs out. Takes ownership of the buffer in every case.
TagList* AdoptBuffer(uint8_t* buffer, uint32_t used) {
  TagList* list = CreateTagList();
  if (!list) {
    ZtkFree(buffer);
    return nullptr;
  }
  list->buffer = buffer;
  // Capacity equals used, so the list's first SetTag needs a larger buffer.
  list->capacity = used;
  list->used = used;
  uint32_t at = 0;
  while (at < used) {
    if (used - at < kEntryHead) break;
    const uint32_t tag = ksw::LoadU32(buffer + at);
    const uint32_t length = ksw::LoadU32(buffer + at + 4);
    // Compared against the room left rather than computed as at + 8 + length, which could wrap
    // past 32 bits for a length near 4G.
    if (length > used - at - kEntryHead) break;
    const TagIndexEntry e{tag, at};
    // A failed index insertion also ends the walk early, and so fails the whole adoption below.
    if (!InsertSortedSA(list->index, &e)) break;
    at += kEntryHead + length;
  }
  if (at != used) {
    CloseTagList(list);
    return nullptr;
  }
  return list;
}

}  // namespace

TagList* CreateTagList(void) {
  auto* list = static_cast<TagList*>(ZtkMalloc(sizeof(TagList)));
  if (!list) return nullptr;
  *list = TagList{nullptr, InitStaticArray_C(sizeof(TagIndexEntry), kTagIndexGrowStep), 0, 0, kTagListGrowStep};
  if (!list->index || !SetFuncCompareDataSA(list->index, CompareIndexEntries)) {
    DeleteStaticArray_C(list->index);
    ZtkFree(list);
    return nullptr;
  }
  return list;
}

int CloseTagList(TagList* list) {
  // Returns 1 in every case, a null list included.
  if (!list) return 1;
  DeleteStaticArray_C(list->index);
  ZtkFree(list->buffer);
  ZtkFree(list);
  return 1;
}

int FindTag(const TagList* list, uint32_t tag, uint32_t* offset, uint32_t* indexPosition) {
  if (!list) return 0;
  const TagIndexEntry key{tag, 0};
  uint32_t pos;
  if (!FindSameElemPosSA(list->index, &key, &pos)) return 0;
  if (offset) *offset = IndexAt(list, pos)->offset;
  if (indexPosition) *indexPosition = pos;
  return 1;
}

int GetTag(const TagList* list, uint32_t tag, const void** data, uint32_t* length) {
  uint32_t offset;
  if (!FindTag(list, tag, &offset, nullptr)) return 0;
  if (data) *data = list->buffer + offset + kEntryHead;
  if (length) *length = ksw::LoadU32(list->buffer + offset + 4);
  return 1;
}

uint32_t GetTagAtIndex(const TagList* list, uint32_t i) {
  if (!list) return 0;
  const TagIndexEntry* e = IndexAt(list, i);
  return e ? e->tag : 0;
}

int DeleteTag(TagList* list, uint32_t tag) {
  uint32_t offset, pos;
  if (!FindTag(list, tag, &offset, &pos)) return 0;
  RemoveEntry(list, pos, offset);
  return 1;
}

int SetTag(TagList* list, uint32_t tag, const void* data, uint32_t length) {
  if (!list || (!data && length)) return 0;
  uint32_t needed;
  // needed = used + 8 + length is refused when it passes 32 bits; on success it becomes the new
  // used size.
  if (!ksw::CheckedAdd<uint32_t>(list->used, kEntryHead, &needed) || !ksw::CheckedAdd(needed, length, &needed)) return 0;
  // The value may lie inside this list's own buffer (a tag copied within the list); keep track of it
  // across the reallocation.
  const auto* src = static_cast<const uint8_t*>(data);
  const bool aliased = src && list->buffer && src >= list->buffer && src < list->buffer + list->capacity;
  const size_t aliasOffset = aliased ? size_t(src - list->buffer) : 0;
  void* buffer = list->buffer;
  if (!EnsureBufferCapacity(&buffer, &list->capacity, needed, list->growStep)) return 0;
  list->buffer = static_cast<uint8_t*>(buffer);
  if (aliased) src = list->buffer + aliasOffset;

  // Append the new entry and index it first; only then drop the old one, so that a failure leaves the
  // list as it was.
  uint32_t oldOffset = 0;
  // Looked up before the new entry is indexed, so the offset found is the old entry's.
  const bool hadOld = FindTag(list, tag, &oldOffset, nullptr);
  uint8_t* at = list->buffer + list->used;
  ksw::StoreU32(at, tag);
  ksw::StoreU32(at + 4, length);
  if (length) std::memmove(at + kEntryHead, src, length);
  const TagIndexEntry e{tag, list->used};
  // On failure used is not advanced, so the bytes just written lie past the list's end and the old
  // entry is untouched; only the capacity may have grown.
  if (!InsertSortedSA(list->index, &e)) return 0;
  list->used = needed;
  if (hadOld) {
    // The old entry sits before the new one in the index (equal tags are inserted behind).
    uint32_t pos;
    // FindTag may land on either of the two equal entries, so the walks go back to the tag's first
    // entry and then forward to the one at the old offset.
    FindTag(list, tag, nullptr, &pos);
    while (pos > 0 && IndexAt(list, pos - 1)->tag == tag) --pos;
    while (IndexAt(list, pos)->offset != oldOffset) ++pos;
    // RemoveEntry also moves the new entry's offset down by the old entry's size: an old 12-byte
    // entry at 0 and a new entry at 30 leave the new one at 18.
    RemoveEntry(list, pos, oldOffset);
  }
  return 1;
}

namespace ksw {

bool GetTagU32(const TagList* list, uint32_t tag, uint32_t* value) {
  const void* data;
  uint32_t length;
  if (!GetTag(list, tag, &data, &length) || length != 4) return false;
  *value = LoadU32(data);
  return true;
}

int CopyUserTagsCounted(const TagList* source, TagList* destination, uint32_t* copied) {
  *copied = 0;
  const uint32_t n = TagCount(source);
  if (n == 0) return 0;
  // Snapshot the tag numbers: source and destination may be one list.
  std::vector<uint32_t> tags;
  for (uint32_t i = 0; i < n; ++i) tags.push_back(GetTagAtIndex(source, i));
  bool failed = false;
  for (uint32_t tag : tags) {
    // The snapshot is sorted by tag, so the first tag at or past kTagUserTagsEnd ends the walk;
    // the result there is 1 unless a copy failed.
    if (tag >= kTagUserTagsEnd) return failed ? 0 : 1;
    if (tag < kTagFirstUserTag) continue;
    const void* data;
    uint32_t length;
    if (!GetTag(source, tag, &data, &length) || !SetTag(destination, tag, data, length)) {
      failed = true;
      continue;
    }
    ++*copied;
  }
  // Reached when every tag is below kTagUserTagsEnd: the result is 1 only when at least one tag
  // was copied and none failed.
  return (*copied > 0 && !failed) ? 1 : 0;
}

}  // namespace ksw

int CopyUserTags(const TagList* source, TagList* destination) {
  uint32_t copied;
  return ksw::CopyUserTagsCounted(source, destination, &copied);
}

int SerializeTagList(const TagList* list, uint8_t** packed, uint32_t* packedLength, int compress) {
  if (!packed || !packedLength) return 0;
  *packed = nullptr;
  *packedLength = 0;
  // A null list packs like an empty one: a stored 16-byte head with plain length 0 and CRC 0.
  const uint32_t used = list ? list->used : 0;
  const uint8_t* plain = list ? list->buffer : nullptr;
  const uint32_t crc = used ? uint32_t(crc32(0, plain, used)) : 0;

  uint32_t method = kMethodStored;
  uint32_t p = used;
  ksw::HeapPtr<uint8_t> out;
  // Deflating is tried only from 8 bytes on, and its output is kept only when strictly shorter.
  // For example, 100 bytes deflating to 60 give method 2, P 60 and 76 bytes in all, while 100
  // bytes deflating to 100 fall back to stored.
  if (compress && used >= 8) {
    uint32_t room, total;
    if (!ksw::RawDeflateRoom(used, &room) || !ksw::CheckedAdd(room, kPackedHead, &total)) return 0;
    out.reset(static_cast<uint8_t*>(ZtkMalloc(total)));
    if (!out) return 0;
    uint32_t deflated;
    if (ksw::RawDeflate(plain, used, out.get() + kPackedHead, room, &deflated) && deflated < used) {
      method = kMethodDeflate;
      p = deflated;
    }
  }
  uint32_t total;
  if (!ksw::CheckedAdd(p, kPackedHead, &total)) return 0;
  if (method == kMethodStored) {
    out.reset(static_cast<uint8_t*>(ZtkMalloc(total)));
    if (!out) return 0;
    if (used) std::memcpy(out.get() + kPackedHead, plain, used);
  }
  ksw::StoreU32(out.get(), method);
  ksw::StoreU32(out.get() + 4, p);
  ksw::StoreU32(out.get() + 8, used);
  ksw::StoreU32(out.get() + 12, crc);
  *packed = out.release();
  *packedLength = total;
  return 1;
}

TagList* ParseTagList(const void* packed, uint32_t* consumed, uint32_t available) {
  // 0xFFFFFFFF means the caller gives no bound, and then only the head's own lengths limit the
  // bytes read.
  const bool known = available != 0xFFFFFFFFu;
  if (consumed) *consumed = kPackedHead;
  if (!packed || (known && available < kPackedHead)) return nullptr;
  const auto* head = static_cast<const uint8_t*>(packed);
  const uint32_t method = ksw::LoadU32(head);
  const uint32_t p = ksw::LoadU32(head + 4);
  const uint32_t plain = ksw::LoadU32(head + 8);
  const uint32_t crc = ksw::LoadU32(head + 12);
  // Summed in 64 bits so that a P near 4G cannot wrap; *consumed is clamped to 0xFFFFFFFF.
  const uint64_t whole = uint64_t(p) + kPackedHead;
  if (consumed) *consumed = whole > UINT32_MAX ? UINT32_MAX : uint32_t(whole);
  if (known && whole > available) return nullptr;
  const uint8_t* body = head + kPackedHead;

  uint8_t* buffer = nullptr;
  if (method == kMethodStored) {
    // A stored body may be longer than the plain length; only the first plain bytes are taken, and
    // the rest still counts as consumed.
    if (plain > p) return nullptr;
    if (plain) {
      buffer = static_cast<uint8_t*>(ZtkMalloc(plain));
      if (!buffer) return nullptr;
      std::memcpy(buffer, body, plain);
    }
  } else if (method == kMethodDeflate) {
    // Refused before allocating: with P 10, any plain length above 11424 is rejected.
    if (!ksw::PlausibleInflatedLength(p, plain)) return nullptr;
    if (plain) {
      buffer = static_cast<uint8_t*>(ZtkMalloc(plain));
      if (!buffer) return nullptr;
    }
    if (!ksw::RawInflateExact(body, p, buffer, plain)) {
      ZtkFree(buffer);
      return nullptr;
    }
  } else {
    return nullptr;
  }
  const uint32_t actual = plain ? uint32_t(crc32(0, buffer, plain)) : 0;
  if (ksw::kCompareStoredChecksums && actual != crc) {
    ZtkFree(buffer);
    return nullptr;
  }
  // AdoptBuffer owns the bytes from here and frees them itself when an entry overruns.
  return AdoptBuffer(buffer, plain);
}
