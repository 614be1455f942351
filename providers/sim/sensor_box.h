// The sensor box on each simulated port: what it puts on DSR (temperature) and CTS (anemometer).
// It follows a SENSORBOX script, or without one the weather of providers/sim/weather.h on the
// wall clock. Its outputs change only when StartGate's control word is written, so between gates
// they are plain square waves.
#pragma once

#include <cstdint>
#include <utility>

#include "providers/sim/sensorbox_parser.h"
#include "providers/sim/waveform.h"
#include "providers/sim/weather.h"

namespace sim {

struct BoxOutputs {
  Waveform dsr;
  Waveform cts;
};

class SensorBox {
 public:
  // The weather of that seed.
  explicit SensorBox(uint64_t seed = DEFAULT_WEATHER_SEED) : seed_(seed) {}
  // From now on the machine's time machine_ns stands for wall_ns on the wall clock, whose time the
  // weather follows.
  void SetWallClock(uint64_t machine_ns, int64_t wall_ns) {
    wall_minus_machine_ns_ = wall_ns - static_cast<int64_t>(machine_ns);
  }
  // The script starts again at its first step.
  void UseScript(BoxScript script) {
    weather_ = false;
    script_ = std::move(script);
    gates_ = 0;
  }
  // Every StartGate after the first moves the script on by one step.
  void CountStartGate() { ++gates_; }
  BoxOutputs Outputs(uint64_t now) const;

 private:
  bool weather_ = true;
  uint64_t seed_;
  int64_t wall_minus_machine_ns_ = 0;
  BoxScript script_;
  uint64_t gates_ = 0;
};

}  // namespace sim
