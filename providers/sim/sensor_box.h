// The sensor box on each simulated port: what it puts on DSR (temperature) and CTS (anemometer).
// It follows a SENSORBOX script, or without one a slowly changing weather. Its outputs change
// only when StartGate's control word is written, so between gates they are plain square waves.
#pragma once

#include <cstdint>
#include <utility>

#include "providers/sim/sensorbox_parser.h"
#include "providers/sim/waveform.h"

namespace sim {

struct WeatherHertz {
  double dsr;  // the temperature sensor, about 15 to 25 degrees Celsius
  double cts;  // the anemometer, 2 pulses per metre of wind
};
WeatherHertz WeatherAt(uint64_t ns);

struct BoxOutputs {
  Waveform dsr;
  Waveform cts;
};

class SensorBox {
 public:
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
  BoxScript script_;
  uint64_t gates_ = 0;
};

}  // namespace sim
