#include "sensorreport/local_time.h"

#include <time.h>

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace {

tm LocalTm(int64_t time_ms) {
  const time_t seconds = static_cast<time_t>(FloorDiv(time_ms, 1000));
  tm fields{};
  localtime_r(&seconds, &fields);
  return fields;
}

int64_t DayNumber(const tm& fields) {
  return DaysFromCivil(int64_t{fields.tm_year} + 1900, fields.tm_mon + 1, fields.tm_mday);
}

// The first instant of a local date: midnight, or the first time after it that exists.
int64_t StartOfLocalDate(tm date) {
  date.tm_hour = 0;
  date.tm_min = 0;
  date.tm_sec = 0;
  date.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&date)) * 1000;
}

std::string Formatted(const tm& fields, const char* format) {
  char text[128];
  const size_t length = strftime(text, sizeof text, format, &fields);
  return std::string(text, length);
}

}  // namespace

int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

int64_t FloorDiv(int64_t value, int64_t divisor) {
  const int64_t quotient = value / divisor;
  return quotient - ((value % divisor != 0) && ((value < 0) != (divisor < 0)) ? 1 : 0);
}

LocalFields LocalFieldsOf(int64_t time_ms) {
  const tm fields = LocalTm(time_ms);
  return {DayNumber(fields), fields.tm_hour, fields.tm_min};
}

LocalDay LocalDayOf(int64_t time_ms) {
  tm date = LocalTm(time_ms);
  LocalDay day;
  day.day = DayNumber(date);
  day.start_ms = StartOfLocalDate(date);
  date.tm_mday += 1;
  day.end_ms = StartOfLocalDate(date);
  return day;
}

std::string LocalTimeText(int64_t time_ms, const char* format) {
  return Formatted(LocalTm(time_ms), format);
}

std::string LocalDayText(int64_t day) {
  // Noon UTC of the day lies within the same local date in every zone of up to 12 hours.
  tm fields{};
  const time_t noon = static_cast<time_t>(day * 86400 + 43200);
  gmtime_r(&noon, &fields);
  return Formatted(fields, "%a %Y-%m-%d");
}

std::string ZoneNames(int64_t start_ms, int64_t end_ms) {
  std::vector<std::string> names;
  for (int64_t t = start_ms;; t += ZONE_STEP_MS) {
    const int64_t at = t < end_ms ? t : end_ms;
    std::string name = LocalTimeText(at, "%Z");
    if (std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(std::move(name));
    if (at == end_ms) break;
  }
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : "/") + name;
  return text;
}
