// POSIX platform layer: calendar conversion of file times, the current time-zone bias, the clock.
#include <time.h>

#include "core/platform/platform.h"
#include "core/platform/posix/posix_common.h"

namespace ksw::plat {

namespace {

// 24 × 3600 × 10,000,000 ticks of 100 ns.
constexpr uint64_t kTicksPerDay = 864000000000ull;
// Days from 0000-03-01 (proleptic Gregorian) to 1601-01-01.
constexpr int64_t kDaysTo1601 = 584694;

// Days since 0000-03-01 of a civil date (Howard Hinnant's algorithm, years from March).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years run from March, so January and February count in the year before and a leap day is the
  // year's last day.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe);
}

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = int64_t(yoe) + era * 400 + (*m <= 2);
}

bool LeapYear(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(unsigned y, unsigned m) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && LeapYear(y) ? 29 : kDays[m - 1];
}

}  // namespace

bool FileTimeToCivil(uint64_t fileTime, CivilTime* civil) {
  // Values with the top bit set are refused. For example, fileTime 0 gives 1601-01-01 00:00:00.000
  // with dayOfWeek (0 + 1) % 7 = 1.
  if (!civil || fileTime >= 0x8000000000000000ull) {
    posix::Fail(kErrInvalidParameter);
    return false;
  }
  const uint64_t days = fileTime / kTicksPerDay;
  uint64_t rest = fileTime % kTicksPerDay;
  int64_t y;
  unsigned m, d;
  CivilFromDays(int64_t(days) + kDaysTo1601, &y, &m, &d);
  civil->year = uint16_t(y);
  civil->month = uint16_t(m);
  civil->day = uint16_t(d);
  civil->dayOfWeek = uint16_t((days + 1) % 7);  // 1601-01-01 was a Monday
  // Ticks per hour are 36e9, per minute 6e8, per second 1e7 and per millisecond 1e4. Ticks below a
  // millisecond are dropped.
  civil->hour = uint16_t(rest / 36000000000ull);
  rest %= 36000000000ull;
  civil->minute = uint16_t(rest / 600000000ull);
  rest %= 600000000ull;
  civil->second = uint16_t(rest / 10000000ull);
  rest %= 10000000ull;
  civil->milliseconds = uint16_t(rest / 10000ull);
  return true;
}

bool CivilToFileTime(const CivilTime& c, uint64_t* fileTime) {
  // Years must lie between 1601 and 30827, and 29 February is accepted only in leap years, so 1900
  // is refused and 2000 passes.
  if (!fileTime || c.year < 1601 || c.year > 30827 || c.month < 1 || c.month > 12 || c.day < 1 ||
      c.day > DaysInMonth(c.year, c.month) || c.hour > 23 || c.minute > 59 || c.second > 59 ||
      c.milliseconds > 999) {
    posix::Fail(kErrInvalidParameter);
    return false;
  }
  const int64_t days = DaysFromCivil(c.year, c.month, c.day) - kDaysTo1601;
  *fileTime = uint64_t(days) * kTicksPerDay + uint64_t(c.hour) * 36000000000ull + uint64_t(c.minute) * 600000000ull +
              uint64_t(c.second) * 10000000ull + uint64_t(c.milliseconds) * 10000ull;
  return true;
}

int32_t CurrentTimeZoneBias() {
  const time_t now = time(nullptr);
  struct tm local;
  if (!localtime_r(&now, &local)) return 0;
  // Minutes to add to local time to reach UTC: at UTC+2 tm_gmtoff is 7200, which gives -120. The
  // result is 0 when local time cannot be found.
  return int32_t(-local.tm_gmtoff / 60);
}

uint64_t CurrentFileTime() {
  timespec ts;
  // The realtime clock gives UTC, converted to 100-ns ticks since 1601.
  clock_gettime(CLOCK_REALTIME, &ts);
  return posix::FileTimeFromTimespec(ts);
}

}  // namespace ksw::plat
