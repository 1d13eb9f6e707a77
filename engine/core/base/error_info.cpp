// Layout of a block (all u32, little-endian, offsets from the block start; A = 4n rounded up to 8):
//   0 total size, 4 error number, 8 value, 12 item count n, 16 offset of the item-offset table (32),
//   20 offset of the item-size table (32 + A), 24 offset of the item-tag table (32 + 2A), 28 zero,
//   32 the three tables, then the item data, each item in a slot of (size + 11) & ~7 bytes.
#include "core/base/error_info.h"

#include <cstring>

#include "core/base/bytes.h"
#include "core/base/checked.h"
#include "core/base/memory.h"
#include "core/base/wide_string.h"

namespace {
// Views the opaque block as raw bytes for the little-endian field reads.
const uint8_t* Bytes(const ErrorInfoBlock* b) { return reinterpret_cast<const uint8_t*>(b); }
}  // namespace

ErrorInfoBlock* BuildErrorInfoBlock(int32_t number, uint32_t value, uint32_t n, const ErrorInfoItem* items) {
  // A non-zero count with no item array yields no block.
  if (n && !items) return nullptr;
  // Each table takes 4n bytes rounded up to 8: n = 3 gives 12, rounded to 16, so item data starts
  // at 32 + 48 = 80.
  const uint64_t tableBytes = ((uint64_t(n) * 4 + 7) / 8) * 8;
  const uint64_t dataStart = 32 + 3 * tableBytes;
  uint64_t total = dataStart;
  // A slot is (size + 11) & ~7 bytes, always at least four bytes beyond the data: size 5 gives 16,
  // size 0 gives 8.
  for (uint32_t i = 0; i < n; ++i) total += (uint64_t(items[i].size) + 11) & ~uint64_t(7);
  // Offsets and the total are stored as u32, so a larger block is refused.
  if (total > UINT32_MAX) return nullptr;
  auto* block = static_cast<uint8_t*>(ZtkMalloc(total));
  if (!block) return nullptr;
  // Zeroing fills the reserved field at 28 and every slot's padding, so the bytes after each
  // item's data read as zero.
  std::memset(block, 0, total);
  ksw::StoreU32(block + 0, static_cast<uint32_t>(total));
  ksw::StoreU32(block + 4, static_cast<uint32_t>(number));
  ksw::StoreU32(block + 8, value);
  ksw::StoreU32(block + 12, n);
  ksw::StoreU32(block + 16, 32);
  ksw::StoreU32(block + 20, static_cast<uint32_t>(32 + tableBytes));
  ksw::StoreU32(block + 24, static_cast<uint32_t>(32 + 2 * tableBytes));
  uint64_t at = dataStart;
  for (uint32_t i = 0; i < n; ++i) {
    // An item with a null pointer or zero size keeps a zeroed slot, but its recorded size is still
    // the one given.
    if (items[i].size && items[i].data) std::memcpy(block + at, items[i].data, items[i].size);
    ksw::StoreU32(block + 32 + 4 * i, static_cast<uint32_t>(at));
    ksw::StoreU32(block + 32 + tableBytes + 4 * i, items[i].size);
    ksw::StoreU32(block + 32 + 2 * tableBytes + 4 * i, items[i].tag);
    at += (uint64_t(items[i].size) + 11) & ~uint64_t(7);
  }
  return reinterpret_cast<ErrorInfoBlock*>(block);
}

int32_t GetErrorNumber(const ErrorInfoBlock* block) {
  return block ? static_cast<int32_t>(ksw::LoadU32(Bytes(block) + 4)) : 0;
}

// Searches the tag table linearly, and the first item with the tag wins; data and size are filled
// only when given; returns 1 when found, else 0.
int GetErrorInfoItemByTag(const ErrorInfoBlock* block, uint32_t tag, const void** data, uint32_t* size) {
  if (!block) return 0;
  const uint8_t* b = Bytes(block);
  const uint32_t n = ksw::LoadU32(b + 12);
  const uint32_t offsets = ksw::LoadU32(b + 16);
  const uint32_t sizes = ksw::LoadU32(b + 20);
  const uint32_t tags = ksw::LoadU32(b + 24);
  for (uint32_t i = 0; i < n; ++i) {
    if (ksw::LoadU32(b + tags + 4 * i) != tag) continue;
    if (data) *data = b + ksw::LoadU32(b + offsets + 4 * i);
    if (size) *size = ksw::LoadU32(b + sizes + 4 * i);
    return 1;
  }
  return 0;
}

int FreeErrorInfoBlock(ErrorInfoBlock* block) {
  ZtkFree(block);
  return 1;
}

namespace ksw {

int ReportError(ErrorInfoBlock** slot, int number, const char16_t* fileName, const char16_t* message,
                uint32_t value, bool withValueItem) {
  // The first failure wins: a filled slot is left alone, yet the number is still returned.
  if (!slot || *slot) return number;
  ErrorInfoItem items[3];
  uint32_t n = 0;
  // Sizes are bytes including the terminator: "ab" gives (2 + 1) * 2 = 6.
  if (message) items[n++] = {(zkUnicodeStrlen(message) + 1) * 2, kErrorItemMessage, message};
  if (fileName) items[n++] = {(zkUnicodeStrlen(fileName) + 1) * 2, kErrorItemFileName, fileName};
  if (withValueItem) items[n++] = {4, kErrorItemValue, &value};
  *slot = BuildErrorInfoBlock(number, value, n, items);
  return number;
}

const char16_t* ErrorFileName(const ErrorInfoBlock* block) {
  const void* p = nullptr;
  return GetErrorInfoItemByTag(block, kErrorItemFileName, &p, nullptr) ? static_cast<const char16_t*>(p) : nullptr;
}

uint32_t ErrorValue(const ErrorInfoBlock* block) {
  return block ? ksw::LoadU32(Bytes(block) + 8) : 0;
}

const char16_t* ErrorMessage(const ErrorInfoBlock* block) {
  const void* p = nullptr;
  return GetErrorInfoItemByTag(block, kErrorItemMessage, &p, nullptr) ? static_cast<const char16_t*>(p) : nullptr;
}

}  // namespace ksw
