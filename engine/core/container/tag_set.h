// TagBlockFloat: the container-wide set of tag lists keyed by (id, subid) -- one list per version
// (n, 0xFFFFFFFF) and the container-wide list (0xFFFFFFFF, 0xFFFFFFFF) -- and its packed form.
#pragma once

#include <cstdint>

#include "core/container/tag_list.h"
#include "core/platform/export.h"

typedef struct TagBlockFloatEntry {
  uint32_t id;
  uint32_t subid;
  TagList* list;  // null until a tag is set
} TagBlockFloatEntry;

// Entries kept sorted by id, then subid (both unsigned).
typedef struct TagBlockFloat {
  uint32_t count;
  uint32_t capacity;
  uint32_t growStep;  // 16
  TagBlockFloatEntry* entries;
} TagBlockFloat;

enum : uint32_t {
  kTagSetDirectorySubid = 0xFFFFFFFFu,  // (n, 0xFFFFFFFF): the list of version n
  kTagSetContainerId = 0xFFFFFFFFu,     // (0xFFFFFFFF, 0xFFFFFFFF): the container-wide list
};

KSW_API TagBlockFloat* CreateTagBlockFloat(void);
// The entry (id, subid), created at its sorted place when absent and `create` is set; null when absent
// or out of memory. The pointer stays valid until the next entry is created.
KSW_API TagBlockFloatEntry* FindTagBlockFloatEntry(TagBlockFloat* set, uint32_t id, uint32_t subid, int create);
KSW_API int GetTagBlockFloat(TagBlockFloat* set, uint32_t id, uint32_t subid, uint32_t tag, const void** data,
                             uint32_t* length);
KSW_API int SetDirectoryTag(TagBlockFloat* set, uint32_t directory, uint32_t tag, const void* data, uint32_t length);
KSW_API int CopyDirectoryUserTags(TagBlockFloat* source, uint32_t a, TagBlockFloat* destination, uint32_t b);
KSW_API int MarkOldCommentStorage(TagBlockFloat* set);
KSW_API int FreeTagBlockFloat(TagBlockFloat* set);
// Packs the set: a 16-byte head {2, P, plain length, CRC-32 of the plain body} and the raw-deflated
// body, which holds {u32 id, u32 subid, list packed without compression} per non-empty list.
KSW_API int SerializeTagBlockFloat(const TagBlockFloat* set, uint8_t** packed, uint32_t* packedLength);
KSW_API TagBlockFloat* ParseTagBlockFloat(const void* packed, uint32_t available);

namespace ksw {

// The list (id, subid), created with its entry when `create` is set; null when absent.
TagList* TagSetList(TagBlockFloat* set, uint32_t id, uint32_t subid, bool create);

// CopyDirectoryUserTags that also reports how many tags were copied.
int CopyDirectoryUserTagsCounted(TagBlockFloat* source, uint32_t a, TagBlockFloat* destination, uint32_t b,
                                 uint32_t* copied);

}  // namespace ksw
