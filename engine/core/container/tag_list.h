// Tag lists: lists of tagged values {tag, length, bytes} with a sorted index, their packed form on
// disk (stored or raw-deflated), and the tag numbers the archive uses at file and version level.
#pragma once

#include <cstdint>
#include <memory>

#include "core/base/static_array.h"
#include "core/platform/export.h"

// One element of a list's index: the tag and the offset of its entry in the buffer.
typedef struct TagIndexEntry {
  uint32_t tag;
  uint32_t offset;
} TagIndexEntry;

// Entries {u32 tag, u32 length, length bytes} one after another in the order they were set; the
// index is kept sorted by tag (unsigned).
typedef struct TagList {
  uint8_t* buffer;
  StaticArray* index;  // of TagIndexEntry, grow step 16
  uint32_t capacity;
  uint32_t used;
  uint32_t growStep;  // 256
} TagList;

// Tag numbers of a file's list (kept in the directory block).
enum : uint32_t {
  kTagFileName = 2,           // UTF-16 with terminator
  kTagFileDate = 3,           // ZtkInfoDate, 8 bytes
  kTagFileLocation = 5,       // file location record, 20, 24 or 36 bytes
  kTagFileChecksums = 6,      // the file's ZtkCrcInfo records
  kTagPreviousIndex = 7,      // {u32 1, u32 index of the same file in the previous version}
  kTagStorageKind = 8,        // u32, kStorage*
  kTagPatchStatistics = 9,    // {u64 copied at the same position, u64 copied from elsewhere}
  // A version's list in the tag-list set; tags 2050 up to 2559 are the version's user tags.
  kTagOldDirectoryText = 2049,  // in the directory block's own list: the first generation's text
  kTagVersionName = 2050,
  kTagVersionComment = 2051,
  kTagFirstUserTag = 2050,
  kTagUserTagsEnd = 2560,
  // In the container-wide list: version texts are still kept in the old place (u32 1).
  kTagOldCommentStorage = 0x80000001u,
};

// Storage kinds (the value of tag 8).
enum : uint32_t {
  kStorageReferenceOnly = 1,
  kStorageIdentical = 2,
  kStoragePatch = 3,
  kStorageCompressed = 4,
  kStorageStored = 5,
};

KSW_API TagList* CreateTagList(void);
// 1 on success, 0 when memory runs out (the list is then unchanged). An existing entry of the tag is
// replaced: the new value goes to the end of the buffer.
KSW_API int SetTag(TagList* list, uint32_t tag, const void* data, uint32_t length);
KSW_API int DeleteTag(TagList* list, uint32_t tag);
KSW_API int FindTag(const TagList* list, uint32_t tag, uint32_t* offset, uint32_t* indexPosition);
// *data points into the list's buffer and stays valid until the list changes.
KSW_API int GetTag(const TagList* list, uint32_t tag, const void** data, uint32_t* length);
KSW_API uint32_t GetTagAtIndex(const TagList* list, uint32_t i);
KSW_API int CopyUserTags(const TagList* source, TagList* destination);
KSW_API int CloseTagList(TagList* list);
// Packs the list: a 16-byte head {method 0 or 2, packed length P, plain length, CRC-32 of the plain
// bytes} and P bytes. *packed is an engine block the caller frees; *packedLength = P + 16.
KSW_API int SerializeTagList(const TagList* list, uint8_t** packed, uint32_t* packedLength, int compress);
// Parses one packed list of at most `available` bytes (0xFFFFFFFF: unknown). *consumed = P + 16.
KSW_API TagList* ParseTagList(const void* packed, uint32_t* consumed, uint32_t available);

namespace ksw {

struct TagListCloser {
  void operator()(TagList* l) const { CloseTagList(l); }
};
using TagListPtr = std::unique_ptr<TagList, TagListCloser>;

// Number of entries of a list (0 for null).
inline uint32_t TagCount(const TagList* list) { return list ? GetNbElemSA(list->index) : 0; }

// The tag's value when it is exactly 4 bytes long.
bool GetTagU32(const TagList* list, uint32_t tag, uint32_t* value);

// CopyUserTags that also reports how many tags were copied.
int CopyUserTagsCounted(const TagList* source, TagList* destination, uint32_t* copied);

}  // namespace ksw
