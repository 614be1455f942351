#include "sensorreport/csv_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "record/record_schema.h"
#include "record/record_time.h"

namespace {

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

// Beyond any value a count of 32,767 gives; a number past it is not a measurement.
constexpr double VALUE_LIMIT = 1e6;

// COM1 to COM4 as the recorder writes them; any short printable name serves. One that begins
// with a quote is in quotes, as a spreadsheet writes it: its row is read unquoted
// (ReadQuotedRow).
bool IsPortName(std::string_view text) {
  if (text.empty() || text.size() > PortName::MAX_SIZE || text.front() == '"') return false;
  for (const char c : text) {
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

// Whether a count's field stood at its limit; a file without the column cannot tell, so an
// over-range record's value is then taken as cut off too.
bool CountAtLimit(const std::optional<std::string_view>& field) {
  if (!field) return true;
  std::string_view text = *field;
  // A count may stand in quotes, as a spreadsheet writes it.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  }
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

// A row is read in one pass over its bytes, field by field in the order of the row, each
// reader leaving `at` where its field ends. Every scan stops at the line's '\n', which the
// caller guarantees to be there, so no scan needs to know where the bytes end.

// Whether a field ends at at: at its comma or at the line's end, of which a last carriage
// return is part ("\r\n").
bool AtFieldEnd(const char* at) {
  return *at == ',' || *at == '\n' || (*at == '\r' && at[1] == '\n');
}

// The text of the field from at, at left at its end. Inline, as most fields of a row pass here.
[[gnu::always_inline]] inline std::string_view FieldFrom(const char*& at) {
  const char* const start = at;
  // Letters and digits lie above the comma and the line's end: one comparison a byte for them.
  while (static_cast<unsigned char>(*at) > ',' || (*at != ',' && *at != '\n')) ++at;
  if (*at == '\n' && at > start && at[-1] == '\r') --at;
  return {start, static_cast<size_t>(at - start)};
}

// A field that is not empty as a decimal number as sensorlog writes it (an optional minus,
// digits, an optional fraction), in whatever form: read as the library reads it.
bool ParseDecimalText(std::string_view text, std::optional<double>& value) {
  const bool minus = text.front() == '-';
  if (text.size() == size_t{minus} || !IsDigit(text[minus ? 1 : 0])) return false;
  double number = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, number, std::chars_format::fixed);
  if (error != std::errc{} || stop != end || std::fabs(number) > VALUE_LIMIT) return false;
  value = number;
  return true;
}

// An empty field is a value not measured; anything else must be a decimal number. Nearly every
// one is digits with a fraction of at most 8, in 15 characters at most after its sign, read in
// one pass: the integer of its digits and the power of ten of its fraction are both exact in a
// double, so their one division rounds as the library does. Any other number is read by the
// library. Inline, as four fields of a row pass here.
[[gnu::always_inline]] inline bool ReadDecimal(const char*& at, std::optional<double>& value) {
  static constexpr double POWERS[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
  const char* const digits = at + (*at == '-' ? 1 : 0);
  const char* end = digits;
  uint64_t whole = 0;
  for (unsigned digit; (digit = DigitOf(*end)) < 10; ++end) whole = whole * 10 + digit;
  bool short_form = end > digits;
  size_t fraction = 0;
  if (*end == '.') {
    const char* const point = end++;
    for (unsigned digit; (digit = DigitOf(*end)) < 10; ++end) whole = whole * 10 + digit;
    fraction = static_cast<size_t>(end - point - 1);
    short_form = short_form && fraction > 0 && fraction < std::size(POWERS);
  }
  if (!short_form || end - digits > 15 || !AtFieldEnd(end)) {
    return AtFieldEnd(at) || ParseDecimalText(FieldFrom(at), value);
  }
  const double number = static_cast<double>(whole) / POWERS[fraction];
  if (number > VALUE_LIMIT) return false;
  value = digits != at ? -number : number;
  at = end;
  return true;
}

bool ReadTime(const char*& at, const char* last, int64_t& time_ms) {
  // The time's bytes and the byte after them lie before the last line's end.
  if (last - at < static_cast<ptrdiff_t>(UTC_TIME_BYTES)) return false;
  if (!UtcTimeAt(at, time_ms) || !AtFieldEnd(at + UTC_TIME_BYTES)) return false;
  at += UTC_TIME_BYTES;
  return true;
}

// What the fields of a row give beyond the record, to be looked at once all are read.
struct RowInputs {
  std::optional<std::string_view> dsr_count;  // nothing for a file without the column
  std::optional<std::string_view> cts_count;
  std::optional<RecordStatus> dsr_status;  // nothing for a file without the column
  std::optional<RecordStatus> cts_status;
};

bool ReadField(Column column, const char*& at, const char* last, Record& record,
               RowInputs& inputs) {
  switch (column) {
    case Column::kTime: return ReadTime(at, last, record.time_ms);
    case Column::kTemperatureC: return ReadDecimal(at, record.temperature_c);
    case Column::kWindMS: return ReadDecimal(at, record.wind_m_s);
    case Column::kWindKmH: return ReadDecimal(at, record.wind_km_h);
    case Column::kWindGustMS: return ReadDecimal(at, record.gust_m_s);
    case Column::kPort: {
      const std::string_view port = FieldFrom(at);
      if (!IsPortName(port)) return false;
      record.port = PortName(port);
      return true;
    }
    case Column::kStatus: {
      const std::optional<RecordStatus> status = StatusOf(FieldFrom(at));
      if (!status) return false;
      record.status = *status;
      return true;
    }
    case Column::kCountCheck: {
      const std::optional<CountCheck> check = CountCheckOf(FieldFrom(at));
      if (!check) return false;
      record.count_doubtful = *check == CountCheck::kDoubtful;
      return true;
    }
    case Column::kDsrCount: inputs.dsr_count = FieldFrom(at); return true;
    case Column::kCtsCount: inputs.cts_count = FieldFrom(at); return true;
    case Column::kDsrStatus:
      inputs.dsr_status = StatusOf(FieldFrom(at));
      return inputs.dsr_status.has_value();
    case Column::kCtsStatus:
      inputs.cts_status = StatusOf(FieldFrom(at));
      return inputs.cts_status.has_value();
    case CsvColumns::PASSED_OVER: FieldFrom(at); return true;
  }
  return false;
}

// Every field of the row, at left at the line's end; false when one is not what its column
// holds, or the row has more or fewer fields than the header.
bool ReadFields(const char*& at, const char* last, const CsvColumns& columns, Record& record,
                RowInputs& inputs) {
  const Column* const end = columns.fields.data() + columns.count;
  for (const Column* use = columns.fields.data();; ++at) {
    if (!ReadField(*use, at, last, record, inputs)) return false;
    // Each field but the last ends at a comma, the last at the line's end.
    if (++use == end) return *at != ',';
    if (*at != ',') return false;
  }
}

// The statuses of the inputs as the record's values take them: files without the inputs'
// statuses tell them by the record's and the counts, and a value whose input is not ok is no
// measurement.
void ApplyInputStatuses(const RowInputs& inputs, Record& record) {
  RecordStatus dsr = inputs.dsr_status.value_or(RecordStatus::kOk);
  RecordStatus cts = inputs.cts_status.value_or(RecordStatus::kOk);
  // A file that an upgraded recorder goes on with may say beyond-table, which only the
  // temperature can be.
  const bool over = record.status == RecordStatus::kOverRange;
  if (!inputs.dsr_status) {
    if (record.status == RecordStatus::kNoSignal || record.status == RecordStatus::kBeyondTable ||
        (over && CountAtLimit(inputs.dsr_count))) {
      dsr = record.status;
    }
  }
  if (!inputs.cts_status && over && CountAtLimit(inputs.cts_count)) cts = record.status;
  // Older files write the numbers made from a count of no signal or one cut off at its limit, and
  // a temperature beyond the table is extrapolated too far: none is a measurement, and one of
  // 2,000 degrees would flatten every plot.
  record.beyond_table = dsr == RecordStatus::kBeyondTable;
  if (dsr != RecordStatus::kOk) record.temperature_c.reset();
  if (cts != RecordStatus::kOk) {
    record.wind_m_s.reset();
    record.wind_km_h.reset();
    record.gust_m_s.reset();
  }
}

struct RowEnd {
  const char* line_end;  // the row's '\n'
  bool record;
};

// The record of the row at row into record, as it was made (all values empty); last is a '\n'
// at or after the row's own.
RowEnd ReadRowAt(const char* row, const char* last, const CsvColumns& columns, Record& record) {
  const char* at = row;
  RowInputs inputs;
  if (!ReadFields(at, last, columns, record, inputs)) {
    return {static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(last - at) + 1)),
            false};
  }
  ApplyInputStatuses(inputs, record);
  return {*at == '\n' ? at : at + 1, true};
}

// The fields of a line as a spreadsheet writes them: any field may stand in double quotes, and
// then holds commas and quotes (a doubled quote stands for one); a quote inside a field without
// them is its text. False for a quote left open, text after a closing one, or more than
// MAX_FIELDS fields.
bool SplitQuoted(std::string_view line, std::vector<std::string>& fields) {
  fields.clear();
  size_t at = 0;
  for (;;) {
    if (fields.size() == MAX_FIELDS) return false;
    std::string& field = fields.emplace_back();
    if (at < line.size() && line[at] == '"') {
      for (++at;; ++at) {
        if (at == line.size()) return false;
        if (line[at] != '"') {
          field += line[at];
        } else if (at + 1 < line.size() && line[at + 1] == '"') {
          field += line[++at];
        } else {
          break;
        }
      }
      if (++at == line.size()) return true;
      if (line[at++] != ',') return false;
      continue;
    }
    const size_t comma = line.find(',', at);
    field = line.substr(at, comma == std::string_view::npos ? comma : comma - at);
    if (comma == std::string_view::npos) return true;
    at = comma + 1;
  }
}

// A row with a double quote, as a spreadsheet exports one, read as the same row written without
// them; row is without its line end. The fields that the report reads can hold no comma or quote
// of their own; those it does not read are passed over whatever they hold.
[[gnu::noinline]] bool ReadQuotedRow(std::string_view row, const CsvColumns& columns,
                                     Record& record) {
  std::vector<std::string> fields;
  if (row.find('"') == std::string_view::npos || !SplitQuoted(WithoutCarriageReturn(row), fields) ||
      fields.size() != static_cast<size_t>(columns.count)) {
    return false;
  }
  std::string plain;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) plain += ',';
    if (columns.fields[i] == CsvColumns::PASSED_OVER) continue;
    if (fields[i].find_first_of(",\"\r\n") != std::string::npos) return false;
    plain += fields[i];
  }
  plain += '\n';
  record = Record{};
  return ReadRowAt(plain.data(), plain.data() + plain.size() - 1, columns, record).record;
}

// A row not taken for a record, the line just ended.
void NoteSkipped(CsvStream& stream, SkipReason reason) {
  ++stream.skipped;
  ++stream.skipped_for[static_cast<size_t>(reason)];
  if (stream.first_skipped.size() < SKIPPED_LINES_SAID) {
    stream.first_skipped.push_back({stream.line, reason});
  }
}

// A row that ReadRowAt did not take: read unquoted where it has quotes, else skipped. Apart, as
// the recorder's rows do not come here.
[[gnu::noinline]] void KeepQuotedOrSkip(CsvStream& stream, const char* row, const RowEnd& end) {
  const size_t size = static_cast<size_t>(end.line_end - row);
  if (size > MAX_LINE_BYTES) {
    stream.records.pop_back();
    NoteSkipped(stream, SkipReason::kTooLong);
  } else if (!ReadQuotedRow({row, size}, *stream.columns, stream.records.back())) {
    stream.records.pop_back();
    NoteSkipped(stream, WhyNotARecord({row, size}, *stream.columns));
  }
}

// The rows of whole lines from row on, up to and including last, a line's '\n': read where they
// lie, into the records where they are kept.
void TakeRows(CsvStream& stream, const char* row, const char* last) {
  const CsvColumns& columns = *stream.columns;
  while (row <= last) {
    ++stream.line;
    const RowEnd end = ReadRowAt(row, last, columns, stream.records.emplace_back());
    if (!end.record || end.line_end - row > static_cast<ptrdiff_t>(MAX_LINE_BYTES)) {
      KeepQuotedOrSkip(stream, row, end);
    }
    row = end.line_end + 1;
  }
}

}  // namespace

std::optional<CsvColumns> ParseHeader(std::string_view line) {
  // A spreadsheet that exports UTF-8 may put its byte order mark before the header.
  static constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
  if (line.substr(0, BYTE_ORDER_MARK.size()) == BYTE_ORDER_MARK) {
    line.remove_prefix(BYTE_ORDER_MARK.size());
  }
  std::vector<std::string> fields;
  if (!SplitQuoted(WithoutCarriageReturn(line), fields)) return std::nullopt;
  CsvColumns columns;
  columns.count = static_cast<int>(fields.size());
  for (int i = 0; i < columns.count; ++i) {
    const std::optional<Column> column = ColumnOfName(fields[static_cast<size_t>(i)]);
    // The report has no use for the gates: their field is passed over as one of any other name.
    if (!column || *column == Column::kGates) continue;
    std::optional<int>& place = columns.places[static_cast<size_t>(*column)];
    if (place) return std::nullopt;
    place = i;
    columns.fields[static_cast<size_t>(i)] = *column;
  }
  for (const Column required : {Column::kTime, Column::kPort, Column::kTemperatureC,
                                Column::kWindMS, Column::kWindKmH, Column::kStatus}) {
    if (!columns.Place(required)) return std::nullopt;
  }
  return columns;
}

std::optional<Record> ParseRow(std::string_view line, const CsvColumns& columns) {
  if (line.find('\n') != std::string_view::npos) return std::nullopt;
  const std::string row = std::string(line) + '\n';
  Record record;
  if (!ReadRowAt(row.data(), row.data() + line.size(), columns, record).record &&
      !ReadQuotedRow(line, columns, record)) {
    return std::nullopt;
  }
  return record;
}

SkipReason WhyNotARecord(std::string_view line, const CsvColumns& columns) {
  if (ParseHeader(line)) return SkipReason::kHeader;
  std::vector<std::string_view> fields;
  for (size_t comma = 0; comma != std::string_view::npos;) {
    comma = line.find(',');
    fields.push_back(line.substr(0, comma));
    line.remove_prefix(comma == std::string_view::npos ? line.size() : comma + 1);
  }
  if (fields.size() != static_cast<size_t>(columns.count)) return SkipReason::kFieldCount;
  for (size_t i = 0; i < fields.size(); ++i) {
    // The field as it ends in the row: at its comma, or at the line's end.
    const std::string field = std::string(fields[i]) + (i + 1 < fields.size() ? ",\n" : "\n");
    const char* at = field.data();
    Record record;
    RowInputs inputs;
    const Column column = columns.fields[i];
    if (ReadField(column, at, field.data() + field.size() - 1, record, inputs) && AtFieldEnd(at)) {
      continue;
    }
    switch (column) {
      case Column::kTime: return SkipReason::kTime;
      case Column::kPort: return SkipReason::kPort;
      case Column::kCountCheck: return SkipReason::kCountCheck;
      case Column::kStatus:
      case Column::kDsrStatus:
      case Column::kCtsStatus: return SkipReason::kStatus;
      case Column::kTemperatureC:
      case Column::kWindMS:
      case Column::kWindKmH:
      case Column::kWindGustMS:
      case Column::kGates:
      case Column::kDsrCount:
      case Column::kCtsCount: return SkipReason::kValue;
    }
  }
  // Not reached for a row that ParseRow does not take: one of its fields fails as above.
  return SkipReason::kFieldCount;
}

namespace {

// One ended line that did not lie whole in one block: the header, a record or a skipped row.
bool TakeLine(CsvStream& stream, std::string_view line, bool too_long) {
  if (!stream.header_seen) {
    ++stream.line;
    stream.header_seen = true;
    if (!too_long) stream.columns = ParseHeader(line);
    return stream.columns.has_value();
  }
  if (too_long) {
    ++stream.line;
    NoteSkipped(stream, SkipReason::kTooLong);
    return true;
  }
  const std::string row = std::string(line) + '\n';
  TakeRows(stream, row.data(), row.data() + line.size());
  return true;
}

}  // namespace

bool FeedCsv(CsvStream& stream, std::string_view bytes) {
  while (!bytes.empty()) {
    if (stream.header_seen && !stream.columns) return false;
    const size_t end = bytes.find('\n');
    if (end != std::string_view::npos && stream.header_seen && stream.partial.empty() &&
        !stream.partial_too_long) {
      // The common case: the whole lines of this block, read where they lie, with no copy.
      const size_t last = bytes.rfind('\n');
      TakeRows(stream, bytes.data(), bytes.data() + last);
      bytes.remove_prefix(last + 1);
      continue;
    }
    const std::string_view piece = bytes.substr(0, end);
    if (!stream.partial_too_long) {
      if (stream.partial.size() + piece.size() > MAX_LINE_BYTES) {
        stream.partial_too_long = true;
        stream.partial.clear();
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
  ++stream.line;
  NoteSkipped(stream, SkipReason::kUnended);
  return true;
}
