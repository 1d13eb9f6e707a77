// A timing report: comma-separated lines written into a dated file in the current folder, each with the
// milliseconds of the interval started before it.
#pragma once

#include <cstdint>
#include <string>

// Creates "ReportFile_DD_MM_YY___HHhMMmSSs.txt" (local date and time) when no report is open. 1 when a
// report is open afterwards.
int OpenReportFile();
// Starts an interval at the current tick count.
void StartReportTimer();
// "name,a,b,c,d,e,diff,ms": diff is b - a when b is not 0, else d - a; ms the milliseconds since the
// interval start (4294967295 when none runs), the interval then cleared. Written only while a report
// is open; the line is returned either way.
std::string WriteReportLine(const char* name, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);
void CloseReportFile();
// The name the report opened now would get, and the one open (empty when none).
std::string ReportFileName();
