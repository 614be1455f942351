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

#include "sensorreport/record.h"

constexpr size_t MAX_FIELDS = 32;

// What a row's field is read as: the reading goes through the fields in the order of the row.
enum class FieldUse : uint8_t {
  kUnused,
  kTime,
  kPort,
  kStatus,
  kCountCheck,
  kTemperatureC,
  kWindMS,
  kWindKmH,
  kWindGustMS,
  kDsrCount,
  kCtsCount,
  kDsrStatus,
  kCtsStatus,
};

// Where each column stands in a row; -1 for a column the file does not have.
struct CsvColumns {
  int count = 0;
  int time = -1;
  int port = -1;
  int dsr_count = -1;
  int temperature_c = -1;
  int cts_count = -1;
  int wind_m_s = -1;
  int wind_km_h = -1;
  int status = -1;
  int wind_gust_m_s = -1;
  int count_check = -1;
  int dsr_status = -1;
  int cts_status = -1;
  std::array<FieldUse, MAX_FIELDS> uses{};  // of each of the count fields
};

// The columns of a header line; nothing when the line lacks one of time, port, temperature_c,
// wind_m_s, wind_km_h and status, or names a column twice.
std::optional<CsvColumns> ParseHeader(std::string_view line);

// The record of a row (without its line end, so with no '\n'); nothing when the row is not a
// record.
std::optional<Record> ParseRow(std::string_view line, const CsvColumns& columns);

// "2026-12-23T15:40:00.123Z" as milliseconds since the epoch; nothing for any other text.
std::optional<int64_t> ParseUtcTime(std::string_view text);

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
