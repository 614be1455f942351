/*
 * Turns nanoseconds since the epoch into the fixed-width UTC text, and such text back into
 * milliseconds. Reading goes from ParseUtcTime through the header's UtcTimeAt, which calls
 * ReadHour only for an hour unlike the last it kept. ReadHour checks the date and has
 * DaysFromCivil count its days by integer arithmetic.
 */
#include "record/record_time.h"

#include <time.h>

#include <cstdio>

namespace {

// The number of the count digits from at; -1 when one of them is not a digit.
int FixedDigits(const char* at, size_t count) {
  int value = 0;
  for (size_t i = 0; i < count; ++i) {
    const unsigned digit = DigitOf(at[i]);
    if (digit > 9) return -1;
    value = value * 10 + static_cast<int>(digit);
  }
  return value;
}

// month must be 1 to 12, as it indexes DAYS.
int DaysInMonth(int year, int month) {
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : DAYS[month - 1];
}

}  // namespace

std::string UtcTimeText(int64_t time_ns) {
  const int64_t ms = TimeMilliseconds(time_ns);
  const time_t seconds = static_cast<time_t>(ms / 1000);
  tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(ms % 1000));
  return text;
}

std::optional<int64_t> ParseUtcTime(std::string_view text) {
  int64_t time_ms = 0;
  // The length comes first, since UtcTimeAt reads 24 bytes without checking it.
  if (text.size() != UTC_TIME_BYTES || !UtcTimeAt(text.data(), time_ms)) return std::nullopt;
  return time_ms;
}

int64_t DaysFromCivil(int64_t year, int month, int day) {
  // Years begin in March here, so a leap day ends its year: February 2026 is month 11 of 2025.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  // The division gives the days before the month: 0 for March, 31 for April, 61 for May.
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

bool utc_time::ReadHour(const char* at, int64_t& hour_ms) {
  if (at[4] != '-' || at[7] != '-' || at[10] != 'T') return false;
  const int year = FixedDigits(at, 4);
  const int month = FixedDigits(at + 5, 2);
  const int day = FixedDigits(at + 8, 2);
  const int hour = FixedDigits(at + 11, 2);
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
      hour < 0 || hour > 23) {
    // hour_ms stays untouched, so UtcTimeAt's kept hour still matches its kept text.
    return false;
  }
  hour_ms = (DaysFromCivil(year, month, day) * 24 + hour) * int64_t{3'600'000};
  return true;
}
