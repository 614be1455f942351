// The texts of sensorlog's records: a CSV row, a JSON line, or a Prometheus text exposition.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "sensorlog/reading.h"

enum class RecordFormat { kCsv, kJsonl, kPrometheus };
inline constexpr std::array<RecordFormat, 3> RECORD_FORMATS = {
    RecordFormat::kCsv, RecordFormat::kJsonl, RecordFormat::kPrometheus};
// "csv", "jsonl" or "prometheus", as the options name them.
const char* FormatName(RecordFormat format);

// What the run has recorded so far, for the Prometheus counters, and its interval.
struct RecordTally {
  uint64_t doubtful_records = 0;  // records whose count_check is doubtful, this one included
  // Of each file output of the run, the records that it failed to take.
  std::map<RecordFormat, uint64_t> output_failures = {};
  // --interval, for sensorkit_interval_seconds: a rule tells stale records by it.
  int64_t interval_ns = 0;
};

// One whole record with its line ends: in CSV and JSON lines one line, in Prometheus's format the
// whole file that stands for the record. A value that was not measured is empty in CSV, null in
// JSON and has no sample in Prometheus.
std::string FormatRecord(RecordFormat format, const Reading& reading, const RecordTally& tally);

// The Prometheus file that a clean stop leaves: sensorkit_up 0 and no reading, so that nothing in
// it looks current once the recorder is gone.
std::string StoppedExposition(std::string_view port);
