/*
 * Keeps one process-wide report state (open file, its name, and an interval start) in a
 * function-local static shared by every function here. A caller opens the report, starts the timer
 * before a measured step, then writes a line, which reads and clears the interval. Lines are built
 * and returned even while no report is open.
 */
#include "selftest/timing_report.h"

#include <cstdio>

#include "core/platform/platform.h"
#include "selftest/self_test_support.h"

namespace {

struct Report {
  ksw::plat::File* file = nullptr;
  std::string name;
  bool timing = false;
  uint32_t start = 0;
};

// Created on first use and shared by every call.
Report& State() {
  static Report report;
  return report;
}

std::string DatedName() {
  // Local time: UTC minus the zone's bias.
  const uint64_t utc = ksw::plat::CurrentFileTime();
  // The bias in minutes is converted to the 100-nanosecond units of file time (60 seconds times
  // 10^7) before it is subtracted from UTC.
  const int64_t bias = int64_t(ksw::plat::CurrentTimeZoneBias()) * 60 * 10000000;
  ksw::plat::CivilTime t{};
  // A time that cannot be converted falls back to a fixed name.
  if (!ksw::plat::FileTimeToCivil(uint64_t(int64_t(utc) - bias), &t)) return "ReportFile.txt";
  char name[64];
  std::snprintf(name, sizeof name, "ReportFile_%02u_%02u_%02u___%02uh%02um%02us.txt", unsigned(t.day),
                unsigned(t.month), unsigned(t.year % 100), unsigned(t.hour), unsigned(t.minute), unsigned(t.second));
  return name;
}

}  // namespace

int OpenReportFile() {
  Report& r = State();
  // An open report is kept, so a second call neither creates a new file nor renames the report.
  if (r.file) return 1;
  const std::string name = DatedName();
  r.file = ksw::plat::FileOpen(ksw::selftest::WidenName(name.c_str()).c_str(),
                               ksw::plat::kAccessRead | ksw::plat::kAccessWrite, 0, ksw::plat::kCreateAlways, 0);
  if (!r.file) return 0;
  r.name = name;
  return 1;
}

void StartReportTimer() {
  Report& r = State();
  r.start = ksw::plat::TickCount();
  r.timing = true;
}

std::string WriteReportLine(const char* name, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
  Report& r = State();
  // Each interval is read once: timing is cleared, so a second line without a new StartReportTimer
  // shows 4294967295.
  const uint32_t ms = r.timing ? ksw::plat::TickCount() - r.start : 0xFFFFFFFFu;
  r.timing = false;
  const uint32_t diff = b != 0 ? b - a : d - a;
  char line[512];
  const int n = std::snprintf(line, sizeof line, "%s,%u,%u,%u,%u,%u,%u,%u\n", name ? name : "", a, b, c, d, e, diff, ms);
  // Clamped to the buffer, because snprintf returns the untruncated length when the name is long.
  std::string text(line, n < 0 ? 0 : std::min<size_t>(size_t(n), sizeof line - 1));
  if (r.file) {
    uint32_t done = 0;
    // The write result is not checked; the returned text is the same either way.
    ksw::plat::FileWrite(r.file, text.data(), uint32_t(text.size()), &done);
  }
  return text;
}

void CloseReportFile() {
  Report& r = State();
  if (r.file) ksw::plat::FileClose(r.file);
  r.file = nullptr;
  r.name.clear();
}

// With no report open, the name is computed from the current time again, so two calls can differ.
std::string ReportFileName() { return State().file ? State().name : DatedName(); }
