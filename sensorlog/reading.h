// One measurement of sensorlog: its two counts and what they mean.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

enum class ReadingStatus {
  kOk,
  kNoSignal,   // a DSR count of 0: the box is off or its wire broken
  kOverRange,  // a count held at its limit of 32,767
};

struct Reading {
  int64_t time_ns;   // wall clock at the start of the temperature count
  std::string port;  // "COM1" to "COM4"
  int16_t dsr_count;
  std::optional<double> temperature;  // none without a signal
  int16_t cts_count;
  double wind;  // metres per second
  double kilometres_per_hour;
  ReadingStatus status;
};

// The counts converted as the screens convert them (TemperatureOfCount, WindSpeedOfCount,
// KmPerHour). Without a signal on DSR both counts are kept, but the temperature the table would
// give for 0 pulses is no temperature; that status wins over a count held at its limit.
Reading MakeReading(int64_t time_ns, std::string port, int16_t dsr_count, int16_t cts_count);
