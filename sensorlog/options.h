// sensorlog's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sensorlog/mqtt/mqtt_settings.h"
#include "sensorlog/record_format.h"

struct OutputChoice {
  RecordFormat format;
  std::string pattern;  // empty: standard output
};

struct Options {
  uint16_t com_base = 0;
  std::string port;  // "COM1" to "COM4", as the records name it
  std::string calibration = "udaj";
  int64_t interval_ns = 60'000'000'000;
  uint64_t count = 0;          // 0: for ever
  uint32_t simulate_days = 0;  // simulator builds: the records of the days up to now, at once
  // The record outputs of the run, each format at most once; a pattern may hold strftime fields.
  std::vector<OutputChoice> outputs;
  std::optional<MqttSettings> mqtt;  // none: no MQTT output
};

// The outputs: --format F --output FILE as one, and each of --csv, --jsonl and --prometheus FILE
// as another; without any of them the records go to standard output as CSV. Answers --help and
// --version with status 0; a wrong or missing option ends the program with one
// line on standard error and status 2, before anything is read or written.
Options ParseOptions(int argc, char** argv);
