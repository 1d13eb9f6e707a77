// Small number utilities of the engine: byte order, 64-bit halves, scaling, decimal text,
// physical memory, and the constant callbacks other components use as defaults.
#pragma once

#include <cstdint>

#include "core/platform/export.h"

KSW_API uint32_t ConvertuLongIntelToLong(uint32_t value);
KSW_API uint64_t ConvertuLongIntelToLong64(uint64_t value);
KSW_EXTERN_C uint32_t ReadUIntLittleEndian(const uint8_t* bytes, uint32_t n);
KSW_EXTERN_C uint32_t SplitUInt64(uint64_t value, uint32_t* low, uint32_t* high);
// a * c / b; 0 when a or b is 0; computed exactly in 128 bits and saturated at 2^64 - 1.
KSW_EXTERN_C uint64_t ScaleUInt64(uint64_t a, uint64_t b, uint64_t c);
KSW_EXTERN_C uint32_t CountSignificantBits(uint64_t value);
KSW_API int ConvertNum64ToUnformattedStrAnsi(uint64_t value, char* buffer, uint32_t bufferSize, uint32_t width);
KSW_API uint32_t GetPhysicalMemoryKb(void);
KSW_API int CheckEmptyAlloc(void);
KSW_API void SetConst(void);

KSW_EXTERN_C intptr_t CallbackReturnMinusOne(void*, intptr_t);
KSW_EXTERN_C intptr_t CallbackReturnZero(void*, intptr_t);
KSW_EXTERN_C intptr_t CallbackReturnSecondArgument(void*, intptr_t second);
