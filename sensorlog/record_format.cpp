/*
 * Turns one reading into the text that an output writes, with no state kept between calls. CSV and
 * JSON lines share one array of finished field texts, in which a value not measured is absent,
 * while the Prometheus text is put together straight from the reading and the tally. The same
 * rounding helpers serve the three formats, so their digits agree. The text for a stopped recorder
 * reuses the opening block of the Prometheus one.
 */
#include "sensorlog/record_format.h"

#include <array>
#include <cstdio>
#include <optional>
#include <utility>

#include "core/calibration.h"
#include "core/number_text.h"
#include "record/record_time.h"

namespace {

// The values as the screens round them: degrees with 2 decimals, speeds with 1; none is empty.
std::optional<std::string> TemperatureText(const std::optional<double>& t) {
  if (!t) return std::nullopt;
  return FormatFixed(*t, 0, 2);
}
std::optional<std::string> SpeedText(const std::optional<double>& v) {
  if (!v) return std::nullopt;
  return FormatFixed(*v, 0, 1);
}
std::optional<double> KilometresPerHour(const std::optional<double>& v) {
  if (!v) return std::nullopt;
  return KmPerHour(*v);
}

// A record's fields, one for each column of the schema; none: not measured.
using Fields = std::array<std::optional<std::string>, COLUMNS.size()>;

// Each text is stored at its column's enumerator value, which must be below COLUMNS.size(), as the
// index is not checked. A new column needs a set call here too: without one its entry stays absent
// and comes out empty in CSV and null in JSON, with no error.
Fields FieldsOf(const Reading& r) {
  Fields fields;
  const auto set = [&fields](Column column, std::optional<std::string> value) {
    fields[static_cast<size_t>(column)] = std::move(value);
  };
  set(Column::kTime, UtcTimeText(r.time_ns));
  set(Column::kPort, r.port);
  set(Column::kDsrCount, std::to_string(r.dsr_count));
  set(Column::kTemperatureC, TemperatureText(r.temperature));
  set(Column::kCtsCount, std::to_string(r.cts_count));
  set(Column::kWindMS, SpeedText(r.wind));
  set(Column::kWindKmH, SpeedText(KilometresPerHour(r.wind)));
  set(Column::kStatus, StatusText(r.status));
  set(Column::kWindGustMS, SpeedText(r.gust));
  set(Column::kGates, std::to_string(r.gates));
  set(Column::kCountCheck, CountCheckText(r.count_check));
  set(Column::kDsrStatus, StatusText(r.dsr_status));
  set(Column::kCtsStatus, StatusText(r.cts_status));
  return fields;
}

std::string Csv(const Reading& r) {
  std::string row;
  for (const std::optional<std::string>& field : FieldsOf(r)) {
    // The test looks at the row, not at a position, so the first column must have text: an empty
    // one would lose its comma and move the later values one column left.
    if (!row.empty()) row += ',';
    // A value not measured keeps its place between two commas, as in 1,,3; LeadingColumns counts
    // these commas to cut a row to an earlier header.
    row += field.value_or("");
  }
  return row + "\n";
}

// The port is "COM1" to "COM4" and the time and the statuses are fixed texts: nothing to escape.
std::string Jsonl(const Reading& r) {
  const Fields fields = FieldsOf(r);
  std::string line;
  for (const ColumnInfo& column : COLUMNS) {
    // Looked up by enumerator, so the keys follow the order of COLUMNS, while Csv follows the
    // array's: the two agree only as long as COLUMNS lists its columns in enumerator order.
    const std::optional<std::string>& value = fields[static_cast<size_t>(column.column)];
    line += line.empty() ? "{\"" : ",\"";
    line += std::string(column.name) + "\":";
    // Tested before the kind, so that a missing text becomes null as well, not an empty string.
    if (!value) {
      line += "null";
    } else if (column.kind == ColumnKind::kText) {
      line += "\"" + *value + "\"";
    } else {
      line += *value;
    }
  }
  return line + "}\n";
}

// The help text goes in unescaped, so it must hold no line break or backslash. The samples of a
// family have to follow these two lines before the next family begins.
std::string Family(std::string_view name, std::string_view type, std::string_view help) {
  return "# HELP " + std::string(name) + " " + std::string(help) + "\n# TYPE " + std::string(name) +
         " " + std::string(type) + "\n";
}

std::string Sample(std::string_view name, const std::string& labels, const std::string& value) {
  return std::string(name) + "{" + labels + "} " + value + "\n";
}

std::string PortLabel(std::string_view port) { return "port=\"" + std::string(port) + "\""; }

// Whether the recorder runs: 1 in each record's file, 0 in the one that a clean stop leaves.
std::string Up(std::string_view port, bool up) {
  return Family("sensorkit_up", "gauge",
                "1 while sensorlog records the port, 0 once it has stopped (its readings are "
                "gone from the file then).") +
         Sample("sensorkit_up", PortLabel(port), up ? "1" : "0");
}

std::string Prometheus(const Reading& r, const RecordTally& tally) {
  const std::string port = PortLabel(r.port);
  const int64_t ms = TimeMilliseconds(r.time_ns);
  char timestamp[32];
  // The padding keeps the fraction's place: 1700000000005 ms gives 1700000000.005, where an
  // unpadded remainder would give 1700000000.5.
  std::snprintf(timestamp, sizeof timestamp, "%lld.%03lld", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000));

  std::string text = Up(r.port, true);
  text += Family("sensorkit_reading_status", "gauge",
                 "Status of the last record: 1 for its status (ok, no-signal, over-range or "
                 "beyond-table), 0 for the others.");
  // The statuses that do not hold are written as 0, so that after a change the old status's series
  // drops to 0 instead of vanishing.
  for (const RecordStatus status : RECORD_STATUSES) {
    text += Sample("sensorkit_reading_status", port + ",status=\"" + StatusText(status) + "\"",
                   status == r.status ? "1" : "0");
  }
  text += Family("sensorkit_input_status", "gauge",
                 "Status of each input of the last record (dsr the temperature, cts the wind): 1 "
                 "for its status, 0 for the others.");
  for (const auto& [input, input_status] :
       {std::pair{"dsr", r.dsr_status}, {"cts", r.cts_status}}) {
    for (const RecordStatus status : RECORD_STATUSES) {
      text += Sample("sensorkit_input_status",
                     port + ",input=\"" + input + "\",status=\"" + StatusText(status) + "\"",
                     status == input_status ? "1" : "0");
    }
  }
  // A value that was not measured has no sample: its family stays, empty.
  const auto measured = [&](std::string_view name, std::string_view help,
                            const std::optional<std::string>& value) {
    text += Family(name, "gauge", help);
    if (value) text += Sample(name, port, *value);
  };
  // One beyond the table stays in the files, but a scraper would take it for a measurement.
  measured(
      "sensorkit_temperature_celsius",
      "Temperature measured by the sensor box, in degrees Celsius.",
      r.dsr_status == RecordStatus::kBeyondTable ? std::nullopt : TemperatureText(r.temperature));
  measured("sensorkit_wind_speed_meters_per_second",
           "Wind speed measured by the sensor box, in metres per second.", SpeedText(r.wind));
  measured("sensorkit_wind_gust_meters_per_second",
           "Highest 3-second mean wind speed within the record's interval, in metres per second.",
           SpeedText(r.gust));
  text += Family("sensorkit_gate_pulses", "gauge",
                 "Off-to-on changes of an input of the port counted in the record's last gate of " +
                     GateWindowText() + ".");
  text += Sample("sensorkit_gate_pulses", port + ",input=\"dsr\"", std::to_string(r.dsr_count));
  text += Sample("sensorkit_gate_pulses", port + ",input=\"cts\"", std::to_string(r.cts_count));
  text += Family("sensorkit_record_gates", "gauge", "Gates of about 1 s that the record covers.");
  text += Sample("sensorkit_record_gates", port, std::to_string(r.gates));
  text += Family("sensorkit_interval_seconds", "gauge",
                 "The recorder's interval between records (--interval), in seconds; 0 for "
                 "records one after another.");
  // The division drops a part of a second: 1'500'000'000 ns gives 1.
  text +=
      Sample("sensorkit_interval_seconds", port, std::to_string(tally.interval_ns / 1'000'000'000));
  text += Family("sensorkit_doubtful_records_total", "counter",
                 "Records since the program started whose counts may be wrong (count_check "
                 "doubtful).");
  text += Sample("sensorkit_doubtful_records_total", port, std::to_string(tally.doubtful_records));
  text += Family("sensorkit_output_failures_total", "counter",
                 "Records since the program started that an output of the run failed to take (a "
                 "full disk, a folder gone); the others took them.");
  // A format without an entry in the map gets no sample, not a 0. FileSink::Take formats a record
  // before it counts its own failure to write it, so that failure shows up with a later record.
  for (const auto& [format, failures] : tally.output_failures) {
    text += Sample("sensorkit_output_failures_total",
                   port + ",output=\"" + FormatName(format) + "\"", std::to_string(failures));
  }
  text += Family("sensorkit_measurement_timestamp_seconds", "gauge",
                 "When the record's measuring started, in seconds since the epoch.");
  // The time is the sample's value, not the format's optional timestamp after it, so the scraper
  // stamps the sample with its own time and the record's age can be worked out from the value.
  text += Sample("sensorkit_measurement_timestamp_seconds", port, timestamp);
  return text;
}

}  // namespace

const char* FormatName(RecordFormat format) {
  switch (format) {
    case RecordFormat::kCsv: return "csv";
    case RecordFormat::kJsonl: return "jsonl";
    case RecordFormat::kPrometheus: return "prometheus";
  }
  return "?";
}

std::string FormatRecord(RecordFormat format, const Reading& reading, const RecordTally& tally) {
  switch (format) {
    case RecordFormat::kCsv: return Csv(reading);
    case RecordFormat::kJsonl: return Jsonl(reading);
    case RecordFormat::kPrometheus: return Prometheus(reading, tally);
  }
  // Reached only by a value outside the enumerators, which gives an empty record.
  return {};
}

std::string StoppedExposition(std::string_view port) { return Up(port, false); }
