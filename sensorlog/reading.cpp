#include "sensorlog/reading.h"

#include <utility>

#include "core/calibration.h"

namespace {

constexpr int16_t COUNT_LIMIT = 32767;

ReadingStatus StatusOf(int16_t dsr_count, int16_t cts_count) {
  if (dsr_count == 0) return ReadingStatus::kNoSignal;
  if (dsr_count == COUNT_LIMIT || cts_count == COUNT_LIMIT) return ReadingStatus::kOverRange;
  return ReadingStatus::kOk;
}

}  // namespace

Reading MakeReading(int64_t time_ns, std::string port, int16_t dsr_count, int16_t cts_count) {
  const ReadingStatus status = StatusOf(dsr_count, cts_count);
  const double wind = WindSpeedOfCount(cts_count);
  std::optional<double> temperature;
  if (status != ReadingStatus::kNoSignal) temperature = TemperatureOfCount(dsr_count);
  return {time_ns, std::move(port), dsr_count, temperature, cts_count,
          wind,    KmPerHour(wind), status};
}
