// The record of a measurement as its writer and its readers know it: the columns in their order,
// the words of its statuses and count checks, and the count at which a value stops being a
// measurement. sensorlog writes by it; sensorreport and the MQTT discovery read by it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pc_facts/pc_io_map.h"

// Why a record has or lacks its values.
enum class RecordStatus {
  kOk,
  kNoSignal,   // a DSR count of 0: the box is off or its wire broken
  kOverRange,  // a count held at its limit: the value made from it is not a measurement
  // A temperature more than a table step outside the calibration's span: kept in the files, but
  // extrapolated too far to be handed on as a measurement.
  kBeyondTable,
};
inline constexpr std::array<RecordStatus, 4> RECORD_STATUSES = {
    RecordStatus::kOk, RecordStatus::kNoSignal, RecordStatus::kOverRange,
    RecordStatus::kBeyondTable};
const char* StatusText(RecordStatus status);
// Nothing for a word that is no status.
std::optional<RecordStatus> StatusOfText(std::string_view text);
// The record's status from its inputs' (DSR for the temperature, CTS for the wind): the worse of
// the two, no-signal before over-range before beyond-table before ok.
RecordStatus WorstStatus(RecordStatus a, RecordStatus b);

// Whether a count of the record may be wrong (a loop held up, a late wake-up, driver counters
// that disagree with the lines): the measuring said so as it counted.
enum class CountCheck { kOk, kDoubtful };
const char* CountCheckText(CountCheck check);
std::optional<CountCheck> CountCheckOfText(std::string_view text);

// The columns of a CSV row, in their order, and the keys of a JSON line. Files of every age
// stay readable because columns are only ever added at the end.
enum class Column {
  kTime,          // ISO 8601 in UTC with milliseconds: 2026-12-23T15:40:00.123Z
  kPort,          // COM1 to COM4
  kDsrCount,      // the counts of the record's last gate
  kTemperatureC,  // empty (null) when not measured, as every value below
  kCtsCount,
  kWindMS,
  kWindKmH,
  kStatus,
  kWindGustMS,
  kGates,
  kCountCheck,
  kDsrStatus,  // each input's own status; status is the worse of the two
  kCtsStatus,
};
enum class ColumnKind { kText, kNumber };  // a text is quoted in JSON, a number is not
struct ColumnInfo {
  Column column;
  std::string_view name;
  ColumnKind kind;
};
inline constexpr std::array<ColumnInfo, 13> COLUMNS = {{
    {Column::kTime, "time", ColumnKind::kText},
    {Column::kPort, "port", ColumnKind::kText},
    {Column::kDsrCount, "dsr_count", ColumnKind::kNumber},
    {Column::kTemperatureC, "temperature_c", ColumnKind::kNumber},
    {Column::kCtsCount, "cts_count", ColumnKind::kNumber},
    {Column::kWindMS, "wind_m_s", ColumnKind::kNumber},
    {Column::kWindKmH, "wind_km_h", ColumnKind::kNumber},
    {Column::kStatus, "status", ColumnKind::kText},
    {Column::kWindGustMS, "wind_gust_m_s", ColumnKind::kNumber},
    {Column::kGates, "gates", ColumnKind::kNumber},
    {Column::kCountCheck, "count_check", ColumnKind::kText},
    {Column::kDsrStatus, "dsr_status", ColumnKind::kText},
    {Column::kCtsStatus, "cts_status", ColumnKind::kText},
}};
constexpr std::string_view ColumnName(Column column) {
  return COLUMNS[static_cast<std::size_t>(column)].name;
}
// Nothing for a name that is no column's.
std::optional<Column> ColumnOfName(std::string_view name);

// How many of the columns each header the kit has written names, oldest first: the first files
// ended at status, the next at count_check, today's name them all.
inline constexpr std::array<std::size_t, 3> CSV_LAYOUTS = {8, 11, COLUMNS.size()};

// The first line of a CSV file, its line end included.
const std::string& CsvHeader();
// The first line of a file of one of CSV_LAYOUTS, without its line end, as the columns that it
// names; nothing for any other line.
std::optional<std::size_t> CsvLayoutColumns(std::string_view line);

// A count at the limit was cut off there, one beyond it cannot be a count at all: either way
// no value made from it is a measurement.
constexpr bool CountBeyondMeasure(int64_t count) { return count >= COUNT_LIMIT; }
