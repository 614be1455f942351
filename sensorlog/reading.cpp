/*
 * Turns the raw counts of a record's gates into its means, gust and statuses. AddGate runs once a
 * gate, in the order of measuring, and adds to the sums and tallies in RecordGates; MakeReading
 * then divides the sums and judges each input by its tallies. Start each record with a fresh
 * RecordGates, as nothing here resets one.
 */
#include "sensorlog/reading.h"

#include <algorithm>
#include <utility>

#include "core/calibration.h"

namespace {

// The order is the rule: one gate within the table makes the input ok, however many others were
// beyond it or had no signal.
RecordStatus DsrStatusOf(const RecordGates& gates) {
  if (gates.temperature_gates > 0) return RecordStatus::kOk;
  if (gates.beyond_gates > 0) return RecordStatus::kBeyondTable;
  return gates.no_signal ? RecordStatus::kNoSignal : RecordStatus::kOverRange;
}

RecordStatus CtsStatusOf(const RecordGates& gates) {
  return gates.wind_gates > 0 ? RecordStatus::kOk : RecordStatus::kOverRange;
}

}  // namespace

bool BeyondTable(double temperature_c) {
  return temperature_c < -TABLE_STEP_C || temperature_c > TABLE_LAST_C + TABLE_STEP_C;
}

void AddGate(RecordGates& gates, int16_t dsr_count, int16_t cts_count) {
  ++gates.gates;
  gates.last_dsr = dsr_count;
  gates.last_cts = cts_count;
  if (dsr_count == 0) gates.no_signal = true;
  if (dsr_count != 0 && !CountBeyondMeasure(dsr_count)) {
    const double temperature = TemperatureOfCount(dsr_count);
    if (BeyondTable(temperature)) {
      // Kept apart from temperature_sum, so that an extrapolated value never shifts the mean of
      // the measured ones.
      ++gates.beyond_gates;
      gates.beyond_sum += temperature;
    } else {
      ++gates.temperature_gates;
      gates.temperature_sum += temperature;
    }
  }
  if (CountBeyondMeasure(cts_count)) {
    // Older winds stay in recent_winds, but no gust counts until three new ones have pushed them
    // out.
    gates.winds_in_a_row = 0;
    return;
  }
  const double wind = WindSpeedOfCount(cts_count);
  ++gates.wind_gates;
  gates.wind_sum += wind;
  std::shift_left(gates.recent_winds.begin(), gates.recent_winds.end(), 1);
  gates.recent_winds.back() = wind;
  gates.winds_in_a_row = std::min(gates.winds_in_a_row + 1, GUST_GATES);
  // Winds of 2, 4, 6 and 8 m/s give means of 4 and 6, so the gust is 6.
  if (gates.winds_in_a_row == GUST_GATES) {
    double sum = 0;
    for (const double each : gates.recent_winds) sum += each;
    const double mean = sum / GUST_GATES;
    gates.gust = std::max(gates.gust.value_or(mean), mean);
  }
}

Reading MakeReading(int64_t time_ns, std::string port, const RecordGates& gates,
                    CountCheck count_check) {
  Reading reading{.time_ns = time_ns,
                  .port = std::move(port),
                  .dsr_count = gates.last_dsr,
                  .cts_count = gates.last_cts,
                  .gust = gates.gust,
                  .gates = gates.gates,
                  .status = WorstStatus(DsrStatusOf(gates), CtsStatusOf(gates)),
                  .dsr_status = DsrStatusOf(gates),
                  .cts_status = CtsStatusOf(gates),
                  .count_check = count_check};
  // Each division waits for a gate in its tally: 0 / 0 would put a NaN in the record in place of
  // no value.
  if (gates.temperature_gates > 0) {
    reading.temperature = gates.temperature_sum / gates.temperature_gates;
  } else if (gates.beyond_gates > 0) {
    reading.temperature = gates.beyond_sum / gates.beyond_gates;
  }
  if (gates.wind_gates > 0) reading.wind = gates.wind_sum / gates.wind_gates;
  return reading;
}

Reading MakeReading(int64_t time_ns, std::string port, int16_t dsr_count, int16_t cts_count,
                    CountCheck count_check) {
  RecordGates gates;
  AddGate(gates, dsr_count, cts_count);
  return MakeReading(time_ns, std::move(port), gates, count_check);
}
