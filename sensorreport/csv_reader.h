// sensorlog's CSV, read by the names in its header line, so files from before and after columns
// were appended read alike. A row that is not a record (a repeated header, a torn line, text, an
// unknown status) is told apart from a record, never guessed at.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record/record_schema.h"
#include "sensorreport/record.h"

constexpr size_t MAX_FIELDS = 32;

// A header line's columns by the record's Column: where each stands in a row, and what each of
// a row's fields is read as.
struct CsvColumns {
  // The report has no use for the gates: a field that it passes over, whatever its column's
  // name, is read as theirs. One plain value a field, not an optional, as every field of every
  // row is read by it.
  static constexpr Column PASSED_OVER = Column::kGates;

  int count = 0;  // the fields of a row
  // By Column, where each stands in a row; nothing for a column the file does not have, and for
  // the gates.
  std::array<std::optional<int>, COLUMNS.size()> places{};
  // Of each of the count fields, its column, or PASSED_OVER.
  std::array<Column, MAX_FIELDS> fields = [] {
    std::array<Column, MAX_FIELDS> all{};
    all.fill(PASSED_OVER);
    return all;
  }();

  std::optional<int> Place(Column column) const { return places[static_cast<size_t>(column)]; }
};

// The columns of a header line; nothing when the line lacks one of time, port, temperature_c,
// wind_m_s, wind_km_h and status, or names a column twice.
std::optional<CsvColumns> ParseHeader(std::string_view line);

// The record of a row (without its line end, so with no '\n'); nothing when the row is not a
// record.
std::optional<Record> ParseRow(std::string_view line, const CsvColumns& columns);

// Why a row is not a record.
enum class SkipReason : uint8_t {
  kFieldCount,  // more or fewer fields than the header: a torn line, text
  kHeader,      // a repeated header
  kTime,
  kPort,
  kValue,
  kStatus,
  kCountCheck,
  kTooLong,  // longer than any record
  kUnended,  // the last line, without its line end: a record still being written
};
constexpr size_t SKIP_REASONS = 9;

struct SkippedLine {
  uint64_t line = 0;
  SkipReason reason = SkipReason::kFieldCount;
};

// The skipped rows said with their lines, of each file.
constexpr size_t SKIPPED_LINES_SAID = 3;

// Why the row (without its line end) is not a record, for a row that ParseRow does not take:
// its fields read one by one, as a record's are.
SkipReason WhyNotARecord(std::string_view line, const CsvColumns& columns);

// The rows of a file as they come in blocks of bytes: the first line is the header, each later
// line is appended to records or counted as skipped. A line longer than any record is skipped
// without being kept, so memory stays bounded whatever the bytes (as long as the reader takes
// the records of each block).
struct CsvStream {
  std::vector<Record> records;  // of the lines ended, for the reader to take
  std::optional<CsvColumns> columns;
  bool header_seen = false;  // the first line has ended (whether or not it was a header)
  uint64_t line = 0;         // lines ended so far
  uint64_t skipped = 0;
  std::array<uint64_t, SKIP_REASONS> skipped_for{};  // of each SkipReason
  std::vector<SkippedLine> first_skipped;            // the first SKIPPED_LINES_SAID
  std::string partial;                               // the line not yet ended
  bool partial_too_long = false;
};

// False once the first line has turned out not to be a header: the file is not sensorlog's CSV.
bool FeedCsv(CsvStream& stream, std::string_view bytes);
// The end of the file: a last line without its line end is a torn record, skipped. False when
// the file is not sensorlog's CSV.
bool EndCsv(CsvStream& stream);

constexpr size_t MAX_LINE_BYTES = 4096;
