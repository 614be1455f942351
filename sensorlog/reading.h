// What one record of sensorlog says: the counts of its last gate and the values its gates give.
// Today a record is one measurement (one gate of each input); a record measured through its
// whole interval fills the same fields with means over many gates and a gust.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

enum class ReadingStatus {
  kOk,
  kNoSignal,   // a DSR count of 0: the box is off or its wire broken
  kOverRange,  // a count held at its limit of 32,767
};

// Whether a count of the record may be wrong (a loop held up, a late wake-up, driver counters
// that disagree with the lines): the measuring said so as it counted.
enum class CountCheck { kOk, kDoubtful };

struct Reading {
  int64_t time_ns;    // wall clock at the start of the record's measuring
  std::string port;   // "COM1" to "COM4"
  int16_t dsr_count;  // the counts of the record's last gate
  int16_t cts_count;
  // The means over the record's gates: degrees Celsius, none when DSR had no signal or was over
  // range; metres per second, none when CTS was over range.
  std::optional<double> temperature = std::nullopt;
  std::optional<double> wind = std::nullopt;
  // The highest 3-second mean wind within the interval; none for one measurement.
  std::optional<double> gust = std::nullopt;
  uint32_t gates;  // how many gates the values cover; 1 for one measurement
  ReadingStatus status;
  CountCheck count_check;
};

// One measurement: the counts converted as the screens convert them (TemperatureOfCount,
// WindSpeedOfCount). A count held at its limit gives no value, nor does a DSR count of 0; the
// status says why, no-signal winning over over-range.
Reading MakeReading(int64_t time_ns, std::string port, int16_t dsr_count, int16_t cts_count,
                    CountCheck count_check);
