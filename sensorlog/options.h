// sensorlog's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sensorlog/mqtt/mqtt_settings.h"
#include "sensorlog/record_format.h"

struct Options {
  uint16_t com_base = 0;
  std::string port;  // "COM1" to "COM4", as the records name it
  std::string calibration = "udaj";
  int64_t interval_ns = 60'000'000'000;
  uint64_t count = 0;          // 0: for ever
  uint32_t simulate_days = 0;  // simulator builds: the records of the days up to now, at once
  RecordFormat format = RecordFormat::kCsv;
  std::string output;                // empty: standard output
  std::optional<MqttSettings> mqtt;  // none: no MQTT output
};

// Answers --help and --version with status 0; a wrong or missing option ends the program with one
// line on standard error and status 2, before anything is read or written.
Options ParseOptions(int argc, char** argv);
