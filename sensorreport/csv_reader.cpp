#include "sensorreport/csv_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <system_error>
#include <utility>

#include "record/record_schema.h"
#include "sensorreport/local_time.h"

namespace {

constexpr size_t MAX_FIELDS = 32;

// The bytes of eight, in the order of the line, that are commas: the high bit of each such byte
// set. Exact, as no sum carries from one byte into the next.
uint64_t CommaBytes(const char* bytes) {
  uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  constexpr uint64_t LOW_SEVEN = 0x7f7f7f7f7f7f7f7f;
  const uint64_t zero_at_comma = word ^ 0x2c2c2c2c2c2c2c2c;
  return ~(((zero_at_comma & LOW_SEVEN) + LOW_SEVEN) | zero_at_comma | LOW_SEVEN);
}

// The fields of a row as they were found. Only the first of them are set, so the rest cost no
// writes: a row is split several million times.
class Fields {
 public:
  void Set(size_t i, const char* data, size_t size) { spans_[i] = {data, size}; }
  std::string_view operator[](size_t i) const { return {spans_[i].data, spans_[i].size}; }

 private:
  struct Span {
    const char* data;
    size_t size;
  };
  std::array<Span, MAX_FIELDS> spans_;
};

// The fields of a row; false when it has more than MAX_FIELDS.
bool SplitFields(std::string_view line, Fields& fields, int& count) {
  size_t found = 0;
  size_t start = 0;
  const auto field_ends = [&](size_t comma) {
    if (found + 1 == MAX_FIELDS) return false;
    fields.Set(found++, line.data() + start, comma - start);
    start = comma + 1;
    return true;
  };
  // Eight bytes at a time, then the rest one by one: a row is some 60 bytes of short fields.
  size_t at = 0;
  for (; at + 8 <= line.size(); at += 8) {
    for (uint64_t commas = CommaBytes(line.data() + at); commas != 0; commas &= commas - 1) {
      if (!field_ends(at + static_cast<size_t>(std::countr_zero(commas)) / 8)) return false;
    }
  }
  for (; at < line.size(); ++at) {
    if (line[at] == ',' && !field_ends(at)) return false;
  }
  fields.Set(found++, line.data() + start, line.size() - start);
  count = static_cast<int>(found);
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view WithoutCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit);
}

// False also for a number beyond what an int holds.
bool ParseDigits(std::string_view text, int& value) {
  if (!AllDigits(text)) return false;
  int64_t number = 0;
  for (const char c : text) {
    number = number * 10 + (c - '0');
    if (number > std::numeric_limits<int>::max()) return false;
  }
  value = static_cast<int>(number);
  return true;
}

// The number of the count digits of text from at; -1 when one of them is not a digit. A time's
// fields stand at fixed places, so they are read without a search.
int FixedDigits(std::string_view text, size_t at, size_t count) {
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (!IsDigit(text[i])) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

int DaysInMonth(int year, int month) {
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : DAYS[month - 1];
}

// Beyond any value a count of 32,767 gives; a number past it is not a measurement.
constexpr double VALUE_LIMIT = 1e6;

// Digits with an optional fraction of at most 8, in 15 characters at most, as nearly every number
// is: the integer of its digits and the power of ten of its fraction are both exact in a double,
// so their one division rounds as from_chars does. False for any other text.
bool ParseShortDecimal(std::string_view digits, double& value) {
  static constexpr double POWERS[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
  if (digits.size() > 15) return false;
  const char* at = digits.data();
  const char* const end = at + digits.size();
  uint64_t whole = 0;
  for (; at != end && IsDigit(*at); ++at) whole = whole * 10 + static_cast<uint64_t>(*at - '0');
  size_t fraction = 0;
  if (at != end && *at == '.') {
    const char* const first = ++at;
    for (; at != end && IsDigit(*at); ++at) whole = whole * 10 + static_cast<uint64_t>(*at - '0');
    fraction = static_cast<size_t>(at - first);
    if (fraction == 0 || fraction >= std::size(POWERS)) return false;
  }
  if (at != end) return false;
  value = static_cast<double>(whole) / POWERS[fraction];
  return true;
}

// An empty field is a value not measured; anything else must be a decimal number as sensorlog
// writes them: an optional minus, digits, an optional fraction.
bool ParseOptionalDecimal(std::string_view text, std::optional<double>& value) {
  if (text.empty()) return true;
  const bool minus = text.front() == '-';
  const std::string_view digits = text.substr(minus ? 1 : 0);
  if (digits.empty() || !IsDigit(digits.front())) return false;
  double number = 0;
  if (ParseShortDecimal(digits, number)) {
    if (minus) number = -number;
  } else {
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number, std::chars_format::fixed);
    if (error != std::errc{} || stop != end) return false;
  }
  if (std::fabs(number) > VALUE_LIMIT) return false;
  value = number;
  return true;
}

// COM1 to COM4 as the recorder writes them; any short printable name serves.
bool IsPortName(std::string_view text) {
  if (text.empty() || text.size() > 16) return false;
  for (const char c : text) {
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

// Whether the count in that column stood at its limit; a file without the column cannot tell,
// so an over-range record's value is then taken as cut off too.
bool CountAtLimit(const Fields& fields, int column) {
  if (column < 0) return true;
  const std::string_view text = fields[static_cast<size_t>(column)];
  // Digits too many for an int are a count beyond the limit too.
  int count = 0;
  return AllDigits(text) && (!ParseDigits(text, count) || CountBeyondMeasure(count));
}

// Short texts compared in place, with no call: a status word, a port, a date.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// A status word; nearly every one is ok, found without a search of the words.
std::optional<RecordStatus> StatusOf(std::string_view text) {
  static const std::string_view OK = StatusText(RecordStatus::kOk);
  return SameText(text, OK) ? RecordStatus::kOk : StatusOfText(text);
}

std::optional<CountCheck> CountCheckOf(std::string_view text) {
  static const std::string_view OK = CountCheckText(CountCheck::kOk);
  return SameText(text, OK) ? CountCheck::kOk : CountCheckOfText(text);
}

// An input's status from its column; ok for a file without it; nothing for a word that is none.
std::optional<RecordStatus> InputStatus(const Fields& fields, int column) {
  if (column < 0) return RecordStatus::kOk;
  return StatusOf(fields[static_cast<size_t>(column)]);
}

// The days since 1970-01-01 of a date "2026-12-23"; false for text that is no date. The records
// of a day come together, so the date of the row before is known again without being read.
bool DaysOfDate(std::string_view date, int64_t& days) {
  thread_local std::array<char, 10> last_date{};
  thread_local std::optional<int64_t> last_days;
  if (last_days && SameText(date, std::string_view(last_date.data(), last_date.size()))) {
    days = *last_days;
    return true;
  }
  const int year = FixedDigits(date, 0, 4);
  const int month = FixedDigits(date, 5, 2);
  const int day = FixedDigits(date, 8, 2);
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
    return false;
  }
  std::memcpy(last_date.data(), date.data(), last_date.size());
  last_days = days = DaysFromCivil(year, month, day);
  return true;
}

}  // namespace

std::optional<int64_t> ParseUtcTime(std::string_view text) {
  // 2026-12-23T15:40:00.123Z
  if (text.size() != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != '.' || text[23] != 'Z') {
    return std::nullopt;
  }
  int64_t days = 0;
  const bool date = DaysOfDate(text.substr(0, 10), days);
  const int hour = FixedDigits(text, 11, 2);
  const int minute = FixedDigits(text, 14, 2);
  const int second = FixedDigits(text, 17, 2);
  const int millisecond = FixedDigits(text, 20, 3);
  if (!date || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0) {
    return std::nullopt;
  }
  const int64_t seconds = days * 86400 + int64_t{hour} * 3600 + int64_t{minute} * 60 + second;
  return seconds * 1000 + millisecond;
}

std::optional<CsvColumns> ParseHeader(std::string_view line) {
  Fields fields;
  CsvColumns columns;
  if (!SplitFields(WithoutCarriageReturn(line), fields, columns.count)) return std::nullopt;
  const std::pair<std::string_view, int CsvColumns::*> NAMES[] = {
      {ColumnName(Column::kTime), &CsvColumns::time},
      {ColumnName(Column::kPort), &CsvColumns::port},
      {ColumnName(Column::kDsrCount), &CsvColumns::dsr_count},
      {ColumnName(Column::kTemperatureC), &CsvColumns::temperature_c},
      {ColumnName(Column::kCtsCount), &CsvColumns::cts_count},
      {ColumnName(Column::kWindMS), &CsvColumns::wind_m_s},
      {ColumnName(Column::kWindKmH), &CsvColumns::wind_km_h},
      {ColumnName(Column::kStatus), &CsvColumns::status},
      {ColumnName(Column::kWindGustMS), &CsvColumns::wind_gust_m_s},
      {ColumnName(Column::kCountCheck), &CsvColumns::count_check},
      {ColumnName(Column::kDsrStatus), &CsvColumns::dsr_status},
      {ColumnName(Column::kCtsStatus), &CsvColumns::cts_status},
  };
  for (int i = 0; i < columns.count; ++i) {
    for (const auto& [name, member] : NAMES) {
      if (fields[static_cast<size_t>(i)] != name) continue;
      if (columns.*member != -1) return std::nullopt;
      columns.*member = i;
    }
  }
  for (const int required : {columns.time, columns.port, columns.temperature_c, columns.wind_m_s,
                             columns.wind_km_h, columns.status}) {
    if (required < 0) return std::nullopt;
  }
  return columns;
}

namespace {

// The record of a row into record, as it was made (all values empty); false when the row is not
// a record.
bool ReadRow(std::string_view line, const CsvColumns& columns, Record& record) {
  Fields fields;
  int count = 0;
  if (!SplitFields(WithoutCarriageReturn(line), fields, count) || count != columns.count) {
    return false;
  }
  const auto field = [&fields](int column) { return fields[static_cast<size_t>(column)]; };
  const std::optional<int64_t> time = ParseUtcTime(field(columns.time));
  const std::optional<RecordStatus> status = StatusOf(field(columns.status));
  if (!time || !status || !IsPortName(field(columns.port))) return false;
  record.time_ms = *time;
  record.status = *status;
  record.port = field(columns.port);
  if (columns.count_check >= 0) {
    const std::optional<CountCheck> check = CountCheckOf(field(columns.count_check));
    if (!check) return false;
    record.count_doubtful = *check == CountCheck::kDoubtful;
  }
  if (!ParseOptionalDecimal(field(columns.temperature_c), record.temperature_c) ||
      !ParseOptionalDecimal(field(columns.wind_m_s), record.wind_m_s) ||
      !ParseOptionalDecimal(field(columns.wind_km_h), record.wind_km_h) ||
      (columns.wind_gust_m_s >= 0 &&
       !ParseOptionalDecimal(field(columns.wind_gust_m_s), record.gust_m_s))) {
    return false;
  }
  std::optional<RecordStatus> dsr = InputStatus(fields, columns.dsr_status);
  std::optional<RecordStatus> cts = InputStatus(fields, columns.cts_status);
  if (!dsr || !cts) return false;
  // Files without the inputs' statuses tell them by the record's and the counts: a file that an
  // upgraded recorder goes on with may say beyond-table, which only the temperature can be.
  const bool over = record.status == RecordStatus::kOverRange;
  if (columns.dsr_status < 0) {
    if (record.status == RecordStatus::kNoSignal || record.status == RecordStatus::kBeyondTable ||
        (over && CountAtLimit(fields, columns.dsr_count))) {
      dsr = record.status;
    }
  }
  if (columns.cts_status < 0 && over && CountAtLimit(fields, columns.cts_count)) {
    cts = record.status;
  }
  // Older files write the numbers made from a count of no signal or one cut off at its limit, and
  // a temperature beyond the table is extrapolated too far: none is a measurement, and one of
  // 2,000 degrees would flatten every plot.
  record.beyond_table = *dsr == RecordStatus::kBeyondTable;
  if (*dsr != RecordStatus::kOk) record.temperature_c.reset();
  if (*cts != RecordStatus::kOk) {
    record.wind_m_s.reset();
    record.wind_km_h.reset();
    record.gust_m_s.reset();
  }
  return true;
}

}  // namespace

std::optional<Record> ParseRow(std::string_view line, const CsvColumns& columns) {
  Record record;
  if (!ReadRow(line, columns, record)) return std::nullopt;
  return record;
}

namespace {

// One ended line: the header, a record or a skipped row.
bool TakeLine(CsvStream& stream, std::string_view line, bool too_long) {
  ++stream.line;
  if (!stream.header_seen) {
    stream.header_seen = true;
    if (!too_long) stream.columns = ParseHeader(line);
    return stream.columns.has_value();
  }
  // Parsed where the reader takes it from.
  if (too_long || !ReadRow(line, *stream.columns, stream.records.emplace_back())) {
    if (!too_long) stream.records.pop_back();
    if (stream.skipped++ == 0) stream.first_skipped_line = stream.line;
  }
  return true;
}

}  // namespace

bool FeedCsv(CsvStream& stream, std::string_view bytes) {
  while (!bytes.empty()) {
    if (stream.header_seen && !stream.columns) return false;
    const size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    if (!stream.partial_too_long) {
      if (stream.partial.size() + piece.size() > MAX_LINE_BYTES) {
        stream.partial_too_long = true;
        stream.partial.clear();
      } else if (end != std::string_view::npos && stream.partial.empty()) {
        // The common case: the whole line lies in this block; no copy.
        if (!TakeLine(stream, piece, false)) return false;
        bytes.remove_prefix(end + 1);
        continue;
      } else {
        stream.partial.append(piece);
      }
    }
    if (end == std::string_view::npos) break;
    const bool too_long = stream.partial_too_long;
    const std::string line = std::move(stream.partial);
    stream.partial.clear();
    stream.partial_too_long = false;
    if (!TakeLine(stream, line, too_long)) return false;
    bytes.remove_prefix(end + 1);
  }
  return !(stream.header_seen && !stream.columns);
}

bool EndCsv(CsvStream& stream) {
  if (stream.partial.empty() && !stream.partial_too_long) {
    return !(stream.header_seen && !stream.columns);
  }
  const std::string line = std::move(stream.partial);
  const bool too_long = stream.partial_too_long;
  stream.partial.clear();
  stream.partial_too_long = false;
  // A header with no line end is still the header; a record with none is being written.
  if (!stream.header_seen) return TakeLine(stream, line, too_long);
  return TakeLine(stream, "", true);
}
