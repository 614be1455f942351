// The time of a record as its files hold it: ISO 8601 in UTC with milliseconds,
// "2026-12-23T15:40:00.123Z", 24 bytes with each field at a fixed place. sensorlog writes it;
// sensorreport reads it once for each of millions of rows, so the reading is inline here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

// The bytes of a time text.
inline constexpr size_t UTC_TIME_BYTES = 24;

// Milliseconds since the epoch of a time in nanoseconds, cut off: the time of every record, in
// each of its formats, derives from this one cut.
constexpr int64_t TimeMilliseconds(int64_t time_ns) { return time_ns / 1'000'000; }

// ISO 8601 in UTC with milliseconds, cut off, not rounded: 2026-12-23T15:40:00.123Z.
std::string UtcTimeText(int64_t time_ns);

// "2026-12-23T15:40:00.123Z" as milliseconds since the epoch; nothing for any other text.
std::optional<int64_t> ParseUtcTime(std::string_view text);

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int month, int day);

// The value of a decimal digit; 10 or more for any other byte.
inline unsigned DigitOf(char c) { return static_cast<unsigned char>(c) - unsigned{'0'}; }

namespace utc_time {

// The 13 bytes of an hour "2026-12-23T15" as two words that overlap, compared without a call.
struct HourText {
  uint64_t head = 0;  // its bytes 0 to 7
  uint64_t tail = 0;  // its bytes 5 to 12
};

inline HourText HourTextAt(const char* at) {
  HourText text;
  std::memcpy(&text.head, at, sizeof text.head);
  std::memcpy(&text.tail, at + 5, sizeof text.tail);
  return text;
}

// The milliseconds since the epoch at the start of the hour "2026-12-23T15" at at; false for
// text that is no such hour.
bool ReadHour(const char* at, int64_t& hour_ms);

}  // namespace utc_time

// The time text in the UTC_TIME_BYTES bytes at at as milliseconds since the epoch; false for any
// other text. The records of an hour come together, so the hour of the text before is known
// again by one comparison, without being read. Inline, as every row of a file passes here.
[[gnu::always_inline]] inline bool UtcTimeAt(const char* at, int64_t& time_ms) {
  thread_local utc_time::HourText last_text;
  thread_local int64_t last_hour_ms = 0;
  thread_local bool last_known = false;
  if (at[13] != ':' || at[16] != ':' || at[19] != '.' || at[23] != 'Z') return false;
  const utc_time::HourText text = utc_time::HourTextAt(at);
  if (!last_known || text.head != last_text.head || text.tail != last_text.tail) {
    if (!utc_time::ReadHour(at, last_hour_ms)) return false;
    last_text = text;
    last_known = true;
  }
  // A minute's and a second's first digit is at most 5.
  const unsigned digits[] = {DigitOf(at[14]), DigitOf(at[15]), DigitOf(at[17]), DigitOf(at[18]),
                             DigitOf(at[20]), DigitOf(at[21]), DigitOf(at[22])};
  if (digits[0] > 5 || digits[1] > 9 || digits[2] > 5 || digits[3] > 9 || digits[4] > 9 ||
      digits[5] > 9 || digits[6] > 9) {
    return false;
  }
  const unsigned minute = digits[0] * 10 + digits[1];
  const unsigned second = digits[2] * 10 + digits[3];
  const unsigned millisecond = digits[4] * 100 + digits[5] * 10 + digits[6];
  time_ms = last_hour_ms + int64_t{(minute * 60 + second) * 1000 + millisecond};
  return true;
}
