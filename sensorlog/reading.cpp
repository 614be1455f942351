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

Reading MakeReading(int64_t time_ns, std::string port, int16_t dsr_count, int16_t cts_count,
                    CountCheck count_check) {
  Reading reading{.time_ns = time_ns,
                  .port = std::move(port),
                  .dsr_count = dsr_count,
                  .cts_count = cts_count,
                  .gates = 1,
                  .status = StatusOf(dsr_count, cts_count),
                  .count_check = count_check};
  if (dsr_count != 0 && dsr_count != COUNT_LIMIT) {
    reading.temperature = TemperatureOfCount(dsr_count);
  }
  if (cts_count != COUNT_LIMIT) reading.wind = WindSpeedOfCount(cts_count);
  return reading;
}
