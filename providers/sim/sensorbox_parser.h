// The SENSORBOX text: which steps the box puts on DSR and CTS.
//
//   SENSORBOX = item { " " item }
//   item      = ( "dsr" | "cts" ) "=" step { "," step }
//   step      = "on" | "off" | frequency      frequency: decimal hertz, e.g. 1000 or 1050.2
//
// A frequency of 0 is "off"; any other lies between MIN_BOX_HERTZ and MAX_BOX_HERTZ. An input
// may be named once. The whole text is checked: a message quotes the bad part on one line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/sim/waveform.h"

namespace sim {

// Far above anything the counting loop can follow, low enough to keep the square wave's
// arithmetic exact to the nanosecond.
constexpr double MAX_BOX_HERTZ = 1e6;
// Half a period of about six days, far beyond any count window, and still well inside the
// square wave's nanosecond clock (a period of centuries would run off its end).
constexpr double MIN_BOX_HERTZ = 1e-6;

struct BoxScript {
  std::vector<Waveform> dsr;  // empty: the input stays off
  std::vector<Waveform> cts;
};

// The script, or nothing with error naming the bad item.
std::optional<BoxScript> ParseSensorBox(std::string_view text, std::string& error);

// SENSORBOX_SEED, the seed of the weather: digits of a whole number from 0 to
// 18446744073709551615. Nothing with error quoting the text otherwise.
std::optional<uint64_t> ParseWeatherSeed(std::string_view text, std::string& error);

}  // namespace sim
