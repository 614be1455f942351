#include "providers/sim/sensor_box.h"

#include <algorithm>
#include <array>

namespace sim {

namespace {

// The sensor's counts at 0, 10, ..., 50 degrees Celsius: the sample calibration.
constexpr std::array<double, 6> SENSOR_HERTZ = {1000, 1100, 1210, 1330, 1460, 1600};
constexpr double PULSES_PER_METRE = 2;

double SensorHertz(double celsius) {
  const double place = std::clamp(celsius / 10, 0.0, 4.999);
  const auto i = static_cast<size_t>(place);
  return SENSOR_HERTZ[i] +
         (SENSOR_HERTZ[i + 1] - SENSOR_HERTZ[i]) * (place - static_cast<double>(i));
}

// A calm air all but stops the anemometer: a square wave too slow for the input's clock is none.
Waveform AnemometerPulses(double metres_per_second) {
  const double hertz = PULSES_PER_METRE * metres_per_second;
  if (hertz < MIN_BOX_HERTZ) return Level{false};
  return SquareWave{hertz};
}

Waveform StepAt(const std::vector<Waveform>& steps, uint64_t gates) {
  if (steps.empty()) return Level{false};
  const uint64_t step = gates == 0 ? 0 : gates - 1;
  return steps[std::min<uint64_t>(step, steps.size() - 1)];
}

}  // namespace

BoxOutputs SensorBox::Outputs(uint64_t now) const {
  if (weather_) {
    const Weather weather = WeatherAt(static_cast<int64_t>(now) + wall_minus_machine_ns_, seed_);
    return {SquareWave{SensorHertz(weather.celsius)}, AnemometerPulses(weather.metres_per_second)};
  }
  return {StepAt(script_.dsr, gates_), StepAt(script_.cts, gates_)};
}

}  // namespace sim
