// Win32 platform layer: calendar conversion of file times (FileTimeToSystemTime, SystemTimeToFileTime),
// the current time-zone bias (GetTimeZoneInformation) and the clock (GetSystemTimeAsFileTime).
#include <windows.h>

#include <cstring>

#include "core/platform/platform.h"
#include "core/platform/win32/win32_text.h"

namespace ksw::plat {

static_assert(sizeof(CivilTime) == sizeof(SYSTEMTIME), "CivilTime has the SYSTEMTIME layout");

bool FileTimeToCivil(uint64_t fileTime, CivilTime* civil) {
  if (!civil) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const win32::LastErrorKeeper keeper;
  FILETIME ft;
  ft.dwLowDateTime = DWORD(fileTime);
  ft.dwHighDateTime = DWORD(fileTime >> 32);
  SYSTEMTIME st;
  if (!FileTimeToSystemTime(&ft, &st)) return false;
  std::memcpy(civil, &st, sizeof st);
  return keeper.Done(true);
}

namespace {

// The calendar checks of SystemTimeToFileTime, made here so that every system refuses the same dates
// (a damaged stored date must not turn into some other day).
bool ValidCivil(const CivilTime& c) {
  static const uint16_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (c.year < 1601 || c.year > 30827 || c.month < 1 || c.month > 12 || c.day < 1 || c.hour > 23 || c.minute > 59 ||
      c.second > 59 || c.milliseconds > 999) {
    return false;
  }
  const bool leap = (c.year % 4 == 0 && c.year % 100 != 0) || c.year % 400 == 0;
  return c.day <= kDays[c.month - 1] + ((c.month == 2 && leap) ? 1 : 0);
}

}  // namespace

bool CivilToFileTime(const CivilTime& civil, uint64_t* fileTime) {
  if (!fileTime || !ValidCivil(civil)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const win32::LastErrorKeeper keeper;
  SYSTEMTIME st;
  std::memcpy(&st, &civil, sizeof st);
  FILETIME ft;
  if (!SystemTimeToFileTime(&st, &ft)) return false;
  *fileTime = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return keeper.Done(true);
}

int32_t CurrentTimeZoneBias() {
  const win32::LastErrorKeeper keeper;
  TIME_ZONE_INFORMATION zone;
  const DWORD which = GetTimeZoneInformation(&zone);
  int32_t bias = zone.Bias;
  if (which == TIME_ZONE_ID_STANDARD) bias += zone.StandardBias;
  if (which == TIME_ZONE_ID_DAYLIGHT) bias += zone.DaylightBias;
  if (which == TIME_ZONE_ID_INVALID) bias = 0;
  return keeper.Done(bias, true);
}

uint64_t CurrentFileTime() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

}  // namespace ksw::plat
