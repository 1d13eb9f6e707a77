/*
 * Keeps the container's tag lists in one array of {id, subid, list} entries sorted by id, then
 * subid. FindTagBlockFloatEntry searches it by binary search and inserts missing keys at their
 * sorted place. The wrapper functions find or create a list through TagSetList and pass the tag
 * operation on to the tag-list functions. Packing writes each non-empty list behind its 8-byte key
 * into a Body buffer and deflates the whole body; parsing inflates it and rebuilds the entries key
 * by key with ParseTagList.
 */
#include "core/container/tag_set.h"

#include <zlib.h>

#include <cstring>

#include "core/base/bytes.h"
#include "core/base/checked.h"
#include "core/base/memory.h"
#include "core/container/raw_deflate.h"

namespace {

constexpr uint32_t kSetGrowStep = 16;
constexpr uint32_t kPackedHead = 16;

bool KeyLess(uint32_t id1, uint32_t sub1, uint32_t id2, uint32_t sub2) {
  return id1 < id2 || (id1 == id2 && sub1 < sub2);
}

// Growable byte buffer for the set's plain body.
struct Body {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  uint32_t capacity = 0;
  // Frees the bytes at scope end, so each early return of SerializeTagBlockFloat releases the
  // body.
  ~Body() { ZtkFree(data); }
  bool Append(const void* p, uint32_t n) {
    uint32_t needed;
    if (!ksw::CheckedAdd(size, n, &needed)) return false;
    void* b = data;
    if (!EnsureBufferCapacity(&b, &capacity, needed, 4096)) return false;
    data = static_cast<uint8_t*>(b);
    if (n) std::memcpy(data + size, p, n);
    size = needed;
    return true;
  }
};

}  // namespace

TagBlockFloat* CreateTagBlockFloat(void) {
  auto* set = static_cast<TagBlockFloat*>(ZtkMalloc(sizeof(TagBlockFloat)));
  if (set) *set = TagBlockFloat{0, 0, kSetGrowStep, nullptr};
  return set;
}

TagBlockFloatEntry* FindTagBlockFloatEntry(TagBlockFloat* set, uint32_t id, uint32_t subid, int create) {
  if (!set) return nullptr;
  // First entry whose key is greater than (id, subid); an equal one stands just before it.
  uint32_t low = 0, high = set->count;
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    const TagBlockFloatEntry& e = set->entries[mid];
    if (KeyLess(id, subid, e.id, e.subid)) high = mid;
    else low = mid + 1;
  }
  // With keys (1,0) and (3,0), a search for (2,0) ends at low 1. entries[0] is not equal, so (2,0)
  // goes in at position 1 and (3,0) moves up.
  if (low > 0 && set->entries[low - 1].id == id && set->entries[low - 1].subid == subid) return &set->entries[low - 1];
  if (!create) return nullptr;
  if (set->count == set->capacity) {
    uint32_t capacity;
    uint64_t bytes;
    // Grows by the set's step, or by 16 when that step is 0; the byte count is taken in 64 bits so
    // the multiplication cannot wrap.
    if (!ksw::CheckedAdd(set->capacity, set->growStep ? set->growStep : kSetGrowStep, &capacity) ||
        !ksw::CheckedMul<uint64_t>(capacity, sizeof(TagBlockFloatEntry), &bytes))
      return nullptr;
    void* grown = ZtkRealloc(set->entries, bytes);
    if (!grown) return nullptr;
    set->entries = static_cast<TagBlockFloatEntry*>(grown);
    set->capacity = capacity;
  }
  std::memmove(&set->entries[low + 1], &set->entries[low], (set->count - low) * sizeof(TagBlockFloatEntry));
  set->entries[low] = TagBlockFloatEntry{id, subid, nullptr};
  ++set->count;
  return &set->entries[low];
}

namespace ksw {

TagList* TagSetList(TagBlockFloat* set, uint32_t id, uint32_t subid, bool create) {
  TagBlockFloatEntry* e = FindTagBlockFloatEntry(set, id, subid, create ? 1 : 0);
  if (!e) return nullptr;
  // When CreateTagList fails, the entry stays with a null list and null is returned.
  if (!e->list && create) e->list = CreateTagList();
  return e->list;
}

int CopyDirectoryUserTagsCounted(TagBlockFloat* source, uint32_t a, TagBlockFloat* destination, uint32_t b,
                                 uint32_t* copied) {
  *copied = 0;
  TagList* from = TagSetList(source, a, kTagSetDirectorySubid, false);
  // A source without that version's list has nothing to copy: the result is success with *copied
  // 0.
  if (!from) return 1;
  TagList* to = TagSetList(destination, b, kTagSetDirectorySubid, true);
  if (!to) return 0;
  return CopyUserTagsCounted(from, to, copied);
}

}  // namespace ksw

int GetTagBlockFloat(TagBlockFloat* set, uint32_t id, uint32_t subid, uint32_t tag, const void** data,
                     uint32_t* length) {
  TagList* list = ksw::TagSetList(set, id, subid, false);
  return list ? GetTag(list, tag, data, length) : 0;
}

int SetDirectoryTag(TagBlockFloat* set, uint32_t directory, uint32_t tag, const void* data, uint32_t length) {
  TagList* list = ksw::TagSetList(set, directory, kTagSetDirectorySubid, true);
  return list ? SetTag(list, tag, data, length) : 0;
}

int CopyDirectoryUserTags(TagBlockFloat* source, uint32_t a, TagBlockFloat* destination, uint32_t b) {
  uint32_t copied;
  return ksw::CopyDirectoryUserTagsCounted(source, a, destination, b, &copied);
}

int MarkOldCommentStorage(TagBlockFloat* set) {
  TagList* list = ksw::TagSetList(set, kTagSetContainerId, kTagSetContainerId, true);
  uint8_t one[4];
  ksw::StoreU32(one, 1);
  return list ? SetTag(list, kTagOldCommentStorage, one, 4) : 0;
}

int FreeTagBlockFloat(TagBlockFloat* set) {
  if (!set) return 0;
  int ok = 1;
  // CloseTagList returns 1 even for null lists, so ok stays 1 for any non-null set; a null set
  // gives 0.
  for (uint32_t i = 0; i < set->count; ++i) ok &= CloseTagList(set->entries[i].list);
  ZtkFree(set->entries);
  ZtkFree(set);
  return ok;
}

int SerializeTagBlockFloat(const TagBlockFloat* set, uint8_t** packed, uint32_t* packedLength) {
  if (!packed || !packedLength) return 0;
  *packed = nullptr;
  *packedLength = 0;
  Body body;
  for (uint32_t i = 0; set && i < set->count; ++i) {
    const TagBlockFloatEntry& e = set->entries[i];
    // Null and empty lists are left out, so they do not come back when the set is parsed.
    if (!e.list || e.list->used == 0) continue;
    uint8_t key[8];
    ksw::StoreU32(key, e.id);
    ksw::StoreU32(key + 4, e.subid);
    uint8_t* list = nullptr;
    uint32_t listLength = 0;
    // Each list is packed stored, because the whole body is deflated below.
    if (!SerializeTagList(e.list, &list, &listLength, 0)) return 0;
    const bool ok = body.Append(key, 8) && body.Append(list, listLength);
    ZtkFree(list);
    if (!ok) return 0;
  }
  uint32_t room, total;
  if (!ksw::RawDeflateRoom(body.size, &room) || !ksw::CheckedAdd(room, kPackedHead, &total)) return 0;
  ksw::HeapPtr<uint8_t> out(static_cast<uint8_t*>(ZtkMalloc(total)));
  if (!out) return 0;
  uint32_t p;
  static const uint8_t kNothing[1] = {0};
  // The body is deflated even when empty; kNothing gives zlib a real pointer for zero input bytes.
  if (!ksw::RawDeflate(body.size ? body.data : kNothing, body.size, out.get() + kPackedHead, room, &p)) return 0;
  // The head always says method 2, and the caller receives P + 16 bytes of a buffer allocated with
  // the full room.
  ksw::StoreU32(out.get(), 2);
  ksw::StoreU32(out.get() + 4, p);
  ksw::StoreU32(out.get() + 8, body.size);
  ksw::StoreU32(out.get() + 12, body.size ? uint32_t(crc32(0, body.data, body.size)) : 0);
  *packed = out.release();
  *packedLength = p + kPackedHead;
  return 1;
}

TagBlockFloat* ParseTagBlockFloat(const void* packed, uint32_t available) {
  if (!packed || available < kPackedHead) return nullptr;
  const auto* head = static_cast<const uint8_t*>(packed);
  const uint32_t method = ksw::LoadU32(head);
  const uint32_t p = ksw::LoadU32(head + 4);
  const uint32_t plain = ksw::LoadU32(head + 8);
  // available is at least 16 here, so the subtraction cannot wrap, and P must fit in the bytes
  // after the head.
  if (p > available - kPackedHead) return nullptr;
  const uint8_t* body = head + kPackedHead;
  ksw::HeapPtr<uint8_t> inflated;
  uint32_t bodyLength;
  if (method == 2) {
    if (!ksw::PlausibleInflatedLength(p, plain)) return nullptr;
    if (plain) {
      inflated.reset(static_cast<uint8_t*>(ZtkMalloc(plain)));
      if (!inflated) return nullptr;
    }
    if (!ksw::RawInflateExact(body, p, inflated.get(), plain)) return nullptr;
    body = inflated.get();
    bodyLength = plain;
  } else if (method == 0) {
    // A stored set is read in place from the packed bytes; its plain length may not be below P,
    // and P bytes are parsed.
    if (plain < p) return nullptr;
    bodyLength = p;
  } else {
    return nullptr;
  }

  TagBlockFloat* set = CreateTagBlockFloat();
  if (!set) return nullptr;
  uint32_t at = 0;
  // A remainder of 8 bytes or fewer is ignored. at never passes bodyLength, because each step
  // advances only by what is left.
  while (bodyLength - at > 8) {
    const uint32_t id = ksw::LoadU32(body + at);
    const uint32_t subid = ksw::LoadU32(body + at + 4);
    at += 8;
    uint32_t consumed;
    // Each list is bounded by the bytes left in the body and copies or inflates into its own
    // buffer, so freeing the inflated body on return leaves the lists intact.
    TagList* list = ParseTagList(body + at, &consumed, bodyLength - at);
    TagBlockFloatEntry* e = list ? FindTagBlockFloatEntry(set, id, subid, 1) : nullptr;
    // A list that fails to parse, or an entry that cannot be made, discards the whole set.
    if (!e) {
      CloseTagList(list);
      FreeTagBlockFloat(set);
      return nullptr;
    }
    CloseTagList(e->list);  // a key repeated in a damaged set: the later list wins
    e->list = list;
    if (bodyLength - at < consumed) break;
    at += consumed;
  }
  return set;
}
