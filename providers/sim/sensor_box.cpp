#include "providers/sim/sensor_box.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace sim {

namespace {

// The sensor's counts at 0, 10, ..., 50 degrees Celsius: the sample calibration.
constexpr std::array<double, 6> SENSOR_HERTZ = {1000, 1100, 1210, 1330, 1460, 1600};
constexpr double PULSES_PER_METRE = 2;

double Wave(double seconds, double period) {
  return std::sin(2 * std::numbers::pi * seconds / period);
}

double SensorHertz(double celsius) {
  const double place = std::clamp(celsius / 10, 0.0, 4.999);
  const auto i = static_cast<size_t>(place);
  return SENSOR_HERTZ[i] +
         (SENSOR_HERTZ[i + 1] - SENSOR_HERTZ[i]) * (place - static_cast<double>(i));
}

Waveform StepAt(const std::vector<Waveform>& steps, uint64_t gates) {
  if (steps.empty()) return Level{false};
  const uint64_t step = gates == 0 ? 0 : gates - 1;
  return steps[std::min<uint64_t>(step, steps.size() - 1)];
}

}  // namespace

// The temperature drifts over minutes, at most about a degree a minute; the wind gusts over tens
// of seconds.
WeatherHertz WeatherAt(uint64_t ns) {
  const double s = static_cast<double>(ns) * 1e-9;
  const double celsius = 20 + 4 * Wave(s, 1800) + Wave(s, 300);
  const double gust = std::pow(std::max(0.0, Wave(s, 41)), 3) * (0.6 + 0.4 * Wave(s, 173));
  const double metres_per_second = 4.5 + 2 * Wave(s, 600) + 3.5 * gust;
  return {SensorHertz(celsius), PULSES_PER_METRE * metres_per_second};
}

BoxOutputs SensorBox::Outputs(uint64_t now) const {
  if (weather_) {
    const WeatherHertz weather = WeatherAt(now);
    return {SquareWave{weather.dsr}, SquareWave{weather.cts}};
  }
  return {StepAt(script_.dsr, gates_), StepAt(script_.cts, gates_)};
}

}  // namespace sim
