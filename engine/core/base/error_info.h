// Error-information blocks: one self-contained heap block per failure (number, system code, tagged
// items), and the error-slot convention: the first failure of an operation fills the caller's slot.
#pragma once

#include <cstdint>

#include "core/platform/export.h"

// Opaque: a byte block laid out as described in error_info.cpp.
typedef struct ErrorInfoBlock ErrorInfoBlock;

typedef struct ErrorInfoItem {
  uint32_t size;  // bytes of data
  uint32_t tag;   // kErrorItem*
  const void* data;
} ErrorInfoItem;

enum : uint32_t {
  kErrorItemFileName = 1,  // UTF-16 with terminator
  kErrorItemMessage = 2,   // UTF-16 with terminator
  kErrorItemValue = 3,     // four bytes
};

// Engine results.
enum : int {
  kKswOk = 0,
  kKswBadParameter = -1,
  kKswIoError = -2,
  kKswNoMemory = -3,
  kKswChecksumMismatch = -4,
  kKswFileNotFound = -5,
  kKswStopped = -16,
};

KSW_EXTERN_C ErrorInfoBlock* BuildErrorInfoBlock(int32_t number, uint32_t value, uint32_t n, const ErrorInfoItem* items);
KSW_API int32_t GetErrorNumber(const ErrorInfoBlock* block);
KSW_API int GetErrorInfoItemByTag(const ErrorInfoBlock* block, uint32_t tag, const void** data, uint32_t* size);
KSW_API int FreeErrorInfoBlock(ErrorInfoBlock* block);

namespace ksw {

// Fills an empty error slot with a block {number, value, [message], [file name], [value item when
// withValueItem]}; does nothing when the slot is NULL or already filled. Returns `number`, so a
// failing path can write `return ReportError(slot, -2, ...)`.
int ReportError(ErrorInfoBlock** slot, int number, const char16_t* fileName = nullptr,
                const char16_t* message = nullptr, uint32_t value = 0, bool withValueItem = false);

// The block's file name or message item, or nullptr.
const char16_t* ErrorFileName(const ErrorInfoBlock* block);
// The block's value (the system's error code of a file error); 0 for a null block.
uint32_t ErrorValue(const ErrorInfoBlock* block);
const char16_t* ErrorMessage(const ErrorInfoBlock* block);

}  // namespace ksw
