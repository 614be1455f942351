// One record of sensorlog's CSV as the report uses it: only the values that were measured.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "record/record_schema.h"

struct Record {
  int64_t time_ms = 0;  // milliseconds since the epoch (UTC)
  std::string port;
  // Empty when not measured: an empty field, a value of a count at its limit or of no signal, or a
  // temperature beyond the calibration table.
  std::optional<double> temperature_c;
  std::optional<double> wind_m_s;
  std::optional<double> wind_km_h;
  std::optional<double> gust_m_s;
  RecordStatus status = RecordStatus::kOk;
  bool count_doubtful = false;  // count_check said a count may be wrong
  // The temperature lay beyond the calibration table: the file keeps it, temperature_c does not.
  bool beyond_table = false;
};
