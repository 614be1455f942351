// Times as the page shows them: in the local time of TZ (the C library's rules), with the zone
// named, and the local calendar days that the daily summaries go by.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A local calendar day: its number (days since 1970-01-01 in the local calendar) and the span
// of UTC it covers, 23 or 25 hours on a day when the clocks change.
struct LocalDay {
  int64_t day = 0;
  int64_t start_ms = 0;
  int64_t end_ms = 0;
};
LocalDay LocalDayOf(int64_t time_ms);

// Whether the C library can use tz, the value of TZ: empty (UTC), the name or path of a zone
// file that holds zone data (":Europe/Berlin", "Europe/Berlin", "/etc/localtime"), or a POSIX
// rule ("CET-1CEST,M3.5.0,M10.5.0/3"). Any other value the C library takes as UTC under a name
// of its own making, or under none.
bool ZoneUsable(std::string_view tz);

// strftime's text of the local time, e.g. "%Y-%m-%d %H:%M %Z".
std::string LocalTimeText(int64_t time_ms, const char* format);
// A day's text, e.g. "Wed 2026-12-23".
std::string LocalDayText(int64_t day);
// The zone names that local time takes from start_ms to end_ms, e.g. "CET" or "CET/CEST".
std::string ZoneNames(int64_t start_ms, int64_t end_ms);

// The local time fields of a time (localtime_r), shared by the texts and the ticks.
struct LocalFields {
  int64_t day = 0;
  int hour = 0;
  int minute = 0;
};
LocalFields LocalFieldsOf(int64_t time_ms);

int64_t FloorDiv(int64_t value, int64_t divisor);

// Every zone offset in use is a multiple of 15 minutes: a grid of this step meets every change
// of the local clock and every local full hour.
constexpr int64_t ZONE_STEP_MS = int64_t{15} * 60 * 1000;
