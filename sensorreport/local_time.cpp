#include "sensorreport/local_time.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <utility>
#include <vector>

#include "record/record_time.h"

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

// A zone file: a plain file that begins as the zone data's format does (a named pipe is not
// waited on).
bool ZoneFile(std::string_view name) {
  const char* const folder = std::getenv("TZDIR");
  const std::string path =
      name.starts_with('/')
          ? std::string(name)
          : std::string(folder != nullptr && *folder != '\0' ? folder : "/usr/share/zoneinfo") +
                "/" + std::string(name);
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat facts {};
  char magic[4] = {};
  const bool zone = fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode) &&
                    read(fd, magic, sizeof magic) == sizeof magic &&
                    std::string_view(magic, sizeof magic) == "TZif";
  close(fd);
  return zone;
}

// A reader of a POSIX TZ rule, each step taking what it reads from the front of text.
struct RuleText {
  std::string_view text;

  bool Take(char c) {
    if (!text.starts_with(c)) return false;
    text.remove_prefix(1);
    return true;
  }
  // Up to max_digits digits, their value no more than highest.
  bool Number(int max_digits, int highest) {
    int value = 0;
    int digits = 0;
    while (digits < max_digits && !text.empty() && text.front() >= '0' && text.front() <= '9') {
      value = value * 10 + (text.front() - '0');
      text.remove_prefix(1);
      ++digits;
    }
    return digits > 0 && value <= highest;
  }
  // "CET", or "<+03>" quoted; three characters at least.
  bool Name() {
    const bool quoted = Take('<');
    size_t length = 0;
    while (length < text.size() &&
           (std::isalpha(static_cast<unsigned char>(text[length])) != 0 ||
            (quoted && (std::isdigit(static_cast<unsigned char>(text[length])) != 0 ||
                        text[length] == '+' || text[length] == '-')))) {
      ++length;
    }
    text.remove_prefix(length);
    return length >= 3 && (!quoted || Take('>'));
  }
  // [+-]hh[:mm[:ss]]
  bool Time(int max_hour_digits, int highest_hour) {
    if (!Take('+')) Take('-');
    if (!Number(max_hour_digits, highest_hour)) return false;
    for (int part = 0; part < 2 && Take(':'); ++part) {
      if (!Number(2, 59)) return false;
    }
    return true;
  }
  // Jn, n or Mm.w.d, then an optional /time.
  bool Change() {
    if (Take('J')) {
      if (!Number(3, 365)) return false;
    } else if (Take('M')) {
      if (!Number(2, 12) || !Take('.') || !Number(1, 5) || !Take('.') || !Number(1, 6)) {
        return false;
      }
    } else if (!Number(3, 365)) {
      return false;
    }
    return !Take('/') || Time(3, 167);
  }
};

bool PosixRule(std::string_view tz) {
  RuleText rule{tz};
  if (!rule.Name() || !rule.Time(2, 24)) return false;
  if (rule.text.empty()) return true;
  if (!rule.Name()) return false;
  if (!rule.text.empty() && !rule.text.starts_with(',') && !rule.Time(2, 24)) return false;
  if (rule.text.empty()) return true;
  return rule.Take(',') && rule.Change() && rule.Take(',') && rule.Change() && rule.text.empty();
}

}  // namespace

bool ZoneUsable(std::string_view tz) {
  if (tz.starts_with(':')) tz.remove_prefix(1);
  return tz.empty() || ZoneFile(tz) || PosixRule(tz);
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
    // The name as strftime's %Z gives it, without a text made for each of a year's steps.
    const tm fields = LocalTm(at);
    const std::string_view name = fields.tm_zone != nullptr ? fields.tm_zone : "";
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
    if (at == end_ms) break;
  }
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : "/") + name;
  return text;
}
