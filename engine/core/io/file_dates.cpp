// Dates are local times by the current time-zone bias, so that a date with its zone code gives back
// the exact UTC time (UTC = local + bias) and reading then setting a date is exact.
#include "core/io/file_dates.h"

#include "core/io/file_errors.h"
#include "core/io/low_level_file.h"
#include "core/io/virtual_files.h"

namespace plat = ksw::plat;

namespace {

// One minute of file time: 60 seconds at ten million ticks per second.
constexpr int64_t kTicksPerMinute = 600000000;

}  // namespace

namespace ksw {

// The bias in minutes, counted in quarter hours and offset by 128: a bias of -60 gives -4 + 128 =
// 124, a bias of 0 gives 128; the division truncates toward zero.
uint32_t CurrentZoneCode() { return uint32_t(plat::CurrentTimeZoneBias() / 15 + 128); }

bool FileTimeToZtkTm(uint64_t fileTime, ZtkTm* date) {
  // The bias in ticks; subtracting it gives local time, since UTC = local + bias.
  const int64_t shift = int64_t(plat::CurrentTimeZoneBias()) * kTicksPerMinute;
  int64_t local = 0;
  // A file time above INT64_MAX, an overflowing subtraction or a negative local time gives false
  // and leaves *date untouched.
  if (fileTime > uint64_t(INT64_MAX) || __builtin_sub_overflow(int64_t(fileTime), shift, &local) || local < 0)
    return false;
  plat::CivilTime c{};
  if (!plat::FileTimeToCivil(uint64_t(local), &c)) return false;
  *date = ZtkTm{c.milliseconds, c.second, c.minute, c.hour, c.day, c.month, c.year, CurrentZoneCode()};
  return true;
}

}  // namespace ksw

uint64_t GetFileSizeAndDate(const char16_t* name, ZtkTm* date, ErrorInfoBlock** error) {
  if (IsVirtualFileName(name)) {
    VirtualFile* f = ksw::LookupVirtualFile(name);
    if (!f) {
      SetFileErrorInfo(name, plat::kErrFileNotFound, error);
      return UINT64_MAX;
    }
    // A virtual file without a date of its own is as new as now.
    if (date && !ksw::GetVirtualFileDate(name, date)) ksw::FileTimeToZtkTm(plat::CurrentFileTime(), date);
    return f->size;
  }
  // Opened read-only, with other readers allowed.
  plat::File* file =
      OpenFileWithFallback(name, plat::kAccessRead, plat::kShareRead, 0, plat::kOpenExisting, plat::kOpenRandomAccess);
  if (!file) {
    SetFileErrorInfo(name, plat::LastErrorCode(), error);
    return UINT64_MAX;
  }
  uint64_t size = 0;
  if (plat::FileIsDevice(file)) {
    // A pipe or a device has no size, and its bytes are no file's contents.
    ksw::ReportError(error, kKswIoError, name, u"it is not a regular file (a device, pipe or socket)");
    plat::FileClose(file);
    return UINT64_MAX;
  }
  // A size that cannot be read still lets the date be filled; the result is then UINT64_MAX with
  // the slot set.
  if (!plat::FileGetSize(file, &size)) {
    SetFileErrorInfo(name, plat::LastErrorCode(), error);
    size = UINT64_MAX;
  }
  if (date) {
    uint64_t written = 0;
    // Write times that cannot be read or converted fall back to 1601-01-01 00:00:00.000 with the
    // current zone code.
    if (!plat::FileGetTimes(file, nullptr, nullptr, &written) || !ksw::FileTimeToZtkTm(written, date)) {
      *date = ZtkTm{0, 0, 0, 0, 1, 1, 1601, ksw::CurrentZoneCode()};
    }
  }
  plat::FileClose(file);
  return size;
}

int SetFileDateByHandle(ksw::plat::File* file, const ZtkTm* date) {
  // Null arguments, or a handle whose times cannot be read, give 0 before anything is changed.
  if (!file || !date) return 0;
  uint64_t creation = 0, access = 0, written = 0;
  if (!plat::FileGetTimes(file, &creation, &access, &written)) return 0;
  plat::CivilTime c{};
  // CivilTime fields are 16 bits wide, so any larger ZtkTm field gives 0 rather than being cut.
  if (date->year > 0xFFFF || date->month > 0xFFFF || date->day > 0xFFFF || date->hours > 0xFFFF ||
      date->minutes > 0xFFFF || date->seconds > 0xFFFF || date->milliseconds > 0xFFFF) {
    return 0;
  }
  c.year = uint16_t(date->year);
  c.month = uint16_t(date->month);
  c.dayOfWeek = 0;
  c.day = uint16_t(date->day);
  c.hour = uint16_t(date->hours);
  c.minute = uint16_t(date->minutes);
  c.second = uint16_t(date->seconds);
  c.milliseconds = uint16_t(date->milliseconds);
  uint64_t local = 0;
  if (!plat::CivilToFileTime(c, &local)) return 0;
  int64_t utc = 0;
  // Local time plus the bias gives UTC: with a bias of -60, local 10:00 becomes 09:00 UTC; an
  // overflow or a negative result gives 0.
  if (local > uint64_t(INT64_MAX) ||
      __builtin_add_overflow(int64_t(local), int64_t(plat::CurrentTimeZoneBias()) * kTicksPerMinute, &utc) || utc < 0)
    return 0;
  const uint64_t t = uint64_t(utc);
  // The same time goes to creation and last write; the access-time argument is null.
  return plat::FileSetTimes(file, &t, nullptr, &t) ? 1 : 0;
}

int SetFileDate(const char16_t* name, const ZtkTm* date) {
  if (IsVirtualFileName(name)) return 1;
  // Opened for read and write without sharing; a file that cannot be opened gives 0.
  plat::File* file = OpenFileWithFallback(name, plat::kAccessRead | plat::kAccessWrite, 0, 0, plat::kOpenExisting, 0);
  if (!file) return 0;
  const int ok = SetFileDateByHandle(file, date);
  plat::FileClose(file);
  return ok;
}
