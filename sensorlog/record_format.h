// The texts of sensorlog's records: a CSV row, a JSON line, or a Prometheus text exposition.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sensorlog/reading.h"

enum class RecordFormat { kCsv, kJsonl, kPrometheus };

// The first line of a CSV file, its line end included.
inline constexpr std::string_view CSV_HEADER =
    "time,port,dsr_count,temperature_c,cts_count,wind_m_s,wind_km_h,status\n";

// One whole record with its line ends: in CSV and JSON lines one line, in Prometheus's format the
// whole file that stands for the reading.
std::string FormatRecord(RecordFormat format, const Reading& reading);

// ISO 8601 in UTC with milliseconds, cut off, not rounded: 2026-12-23T15:40:00.123Z.
std::string UtcTimeText(int64_t time_ns);
