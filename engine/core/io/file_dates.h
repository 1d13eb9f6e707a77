// File sizes and dates: a file's last-write time as local time (ZtkTm with the current zone code),
// and setting a file's creation and last-write times from a ZtkTm.
#pragma once

#include <cstdint>

#include "core/base/dates.h"
#include "core/base/error_info.h"
#include "core/platform/export.h"
#include "core/platform/platform.h"

// Size of the file, (u64)-1 on failure (the slot says why); with a date pointer, its last-write time.
KSW_EXTERN_C uint64_t GetFileSizeAndDate(const char16_t* name, ZtkTm* date, ErrorInfoBlock** error);
// Gives an open disk file the date (as local time) as creation and last-write time. 1/0.
KSW_EXTERN_C int SetFileDateByHandle(ksw::plat::File* file, const ZtkTm* date);
// By name; a virtual name succeeds without effect. 1/0.
KSW_EXTERN_C int SetFileDate(const char16_t* name, const ZtkTm* date);

namespace ksw {
// The zone code of ZtkTm for the current time-zone bias.
uint32_t CurrentZoneCode();
// A file time (UTC) as local time by the current bias, with the current zone code; false when out of range.
bool FileTimeToZtkTm(uint64_t fileTime, ZtkTm* date);
}  // namespace ksw
