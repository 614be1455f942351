// What one record of sensorlog says: the counts of its last gate and the values its gates give.
// A record measured through its interval (the counters way) covers many gates one after the
// other: its values are means over them and its gust the highest mean of 3 gates in a row; a
// record of one measurement (the sampling loop) covers one gate and has no gust.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "record/record_schema.h"

struct Reading {
  int64_t time_ns;    // wall clock at the start of the record's measuring
  std::string port;   // "COM1" to "COM4"
  int16_t dsr_count;  // the counts of the record's last gate
  int16_t cts_count;
  // The means over the record's gates that measured them: degrees Celsius over the gates whose
  // DSR had a signal and was in range, none without such a gate; metres per second over the
  // gates whose CTS was in range, none without such a gate.
  std::optional<double> temperature = std::nullopt;
  std::optional<double> wind = std::nullopt;
  // The highest mean wind of GUST_GATES gates in a row within the interval (the 3-second gust);
  // none for a record of fewer gates, one measurement among them.
  std::optional<double> gust = std::nullopt;
  uint32_t gates;           // how many gates the record covers; 1 for one measurement
  RecordStatus status;      // the worse of the two below
  RecordStatus dsr_status;  // the temperature's: ok, no-signal, over-range or beyond-table
  RecordStatus cts_status;  // the wind's: ok or over-range
  CountCheck count_check;
};

// The gates of a 3-second mean: 3 gates of 0.99981 s.
constexpr uint32_t GUST_GATES = 3;

// The gates of a record as they are counted, gathered for MakeReading; O(1) however many.
struct RecordGates {
  uint32_t gates = 0;
  int16_t last_dsr = 0;
  int16_t last_cts = 0;
  uint32_t temperature_gates = 0;  // with a DSR count that gives a temperature within the table
  double temperature_sum = 0;
  uint32_t beyond_gates = 0;  // with one that gives a temperature beyond it (BeyondTable)
  double beyond_sum = 0;
  bool no_signal = false;   // a DSR count of 0 among the gates
  uint32_t wind_gates = 0;  // with a CTS count in range
  double wind_sum = 0;
  std::array<double, GUST_GATES> recent_winds{};  // of the last gates in range, newest last
  uint32_t winds_in_a_row = 0;  // gates in range up to the last, at most GUST_GATES
  std::optional<double> gust = std::nullopt;
};
// A gate's counts, converted as the screens convert them (TemperatureOfCount, WindSpeedOfCount).
// A count held at its limit gives no value, nor does a DSR count of 0: such a gate leaves the
// mean of that value, and the gusts of the 3 gates in a row it is one of.
void AddGate(RecordGates& gates, int16_t dsr_count, int16_t cts_count);

// Whether a temperature lies more than a table step outside the calibration's span (below -10 or
// above 60 degrees): extrapolated that far, it is no measurement.
bool BeyondTable(double temperature_c);

// The record of its gates (at least one). Each input's status is ok when its value was measured;
// otherwise it says why not: for DSR beyond-table when only gates beyond the table gave a
// temperature (their mean is the record's, kept with that status), no-signal when none did and
// one had a count of 0, over-range when counts held at the limit left the value out; for CTS
// over-range when every gate's count held at the limit. The record's status is the worse of the
// two.
Reading MakeReading(int64_t time_ns, std::string port, const RecordGates& gates,
                    CountCheck count_check);
// The record of one measurement, one gate.
Reading MakeReading(int64_t time_ns, std::string port, int16_t dsr_count, int16_t cts_count,
                    CountCheck count_check);
