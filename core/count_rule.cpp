/*
 * Turns raw readings into counts without touching a device or keeping state. RisesBetween gives
 * the rises between two readings; OffsetFromDeadline says how far a reading lies from its gate
 * deadline, and CountOnDeadlines uses those offsets to correct the count and judge its error.
 * NextReloadAfter and CheckpointNs place the gate and its readings in time.
 */
#include "core/count_rule.h"

#include <algorithm>
#include <cmath>

#include "pc_facts/pc_io_map.h"

RisesFound RisesBetween(InputReading start, InputReading end) {
  const uint32_t changes = end.changes - start.changes;  // modulo 2^32, as the counters wrap
  // From on to off with 5 changes the sum is 5 + 0 - 1 = 4, so 2 rises. With no change but the
  // level gone from on to off it is -1, which is held at 0 and reported as not agreeing.
  const int64_t sum = int64_t{changes} + (end.on ? 1 : 0) - (start.on ? 1 : 0);
  return {static_cast<uint32_t>(std::max<int64_t>(sum, 0) / 2),
          (changes % 2 == 1) == (start.on != end.on)};
}

int16_t CappedCount(uint32_t rises) {
  return static_cast<int16_t>(std::min<uint32_t>(rises, COUNT_LIMIT));
}

// from must not be greater than to: the unsigned difference would wrap to a huge value.
uint32_t RisesOver(uint64_t from, uint64_t to) {
  return static_cast<uint32_t>(std::min<uint64_t>(to - from, UINT32_MAX));
}

uint64_t NextReloadAfter(uint64_t gate_start_ns, uint64_t now_ns) {
  const uint64_t first = gate_start_ns + PitClocksToNs(GATE_START_CLOCKS);
  if (now_ns < first) return first;
  const uint64_t periods_ns = PitClocksToNs(GATE_PERIOD_CLOCKS);
  uint64_t periods = (now_ns - first) / periods_ns;
  // Each reload is converted from its whole number of clocks, so rounding does not add up over the
  // periods. The division only gives a starting point; the loop then steps to the first reload
  // strictly after now.
  uint64_t reload = first + PitClocksToNs(periods * GATE_PERIOD_CLOCKS);
  while (reload <= now_ns) reload = first + PitClocksToNs(++periods * GATE_PERIOD_CLOCKS);
  return reload;
}

namespace {
constexpr uint64_t PART_CLOCKS = GATE_WINDOW_CLOCKS / WINDOW_READINGS;
static_assert(GATE_WINDOW_CLOCKS % WINDOW_READINGS == 0);
}  // namespace

// The readings lie at uneven places of their parts (steps of the golden ratio over the first
// half), so that an input whose period divides a part's still shows both its levels to them.
uint64_t CheckpointNs(uint32_t reading) {
  uint64_t clocks = reading * PART_CLOCKS;
  // The last reading is not shifted, so it stays exactly on the window's end.
  if (reading < WINDOW_READINGS) {
    const double place = std::fmod(reading * 0.6180339887498949, 1.0);
    clocks += static_cast<uint64_t>(place * PART_CLOCKS / 2);
  }
  return PitClocksToNs(clocks);
}

// For times 100 and 140 and a deadline of 110, a reading not held throughout gives 10 late with a
// spread of 20; one held throughout gives 0 and 0.
EndOffset OffsetFromDeadline(ReadingTime time, uint64_t deadline_ns) {
  const auto deadline = static_cast<double>(deadline_ns);
  const auto earliest = static_cast<double>(time.earliest_ns);
  const auto latest = static_cast<double>(time.latest_ns);
  if (!time.throughout) return {(earliest + latest) / 2 - deadline, (latest - earliest) / 2};
  if (deadline < earliest) return {earliest - deadline, 0};
  if (deadline > latest) return {latest - deadline, 0};
  return {0, 0};
}

namespace {

double RisesPerNs(RateBeside rate) {
  return rate.over_ns == 0 ? 0 : rate.rises / static_cast<double>(rate.over_ns);
}

// One rise more or less over the stretch.
double GrainPerNs(RateBeside rate) {
  return rate.over_ns == 0 ? 0 : 1 / static_cast<double>(rate.over_ns);
}

}  // namespace

DeadlineCount CountOnDeadlines(uint32_t rises, EndOffset start, RateBeside start_rate,
                               EndOffset end, RateBeside end_rate) {
  const double start_rate_ns = RisesPerNs(start_rate);
  const double end_rate_ns = RisesPerNs(end_rate);
  const double correction = start_rate_ns * start.late_ns - end_rate_ns * end.late_ns;
  const double whole = std::round(correction);
  // Only a difference in rates larger than both grains together counts as a real change of rate.
  const double step = std::max(
      0.0, std::abs(start_rate_ns - end_rate_ns) - GrainPerNs(start_rate) - GrainPerNs(end_rate));
  // With 100 rises read, both rates 10 rises in 10 ms, the start 2 ms late and the end 1 ms late,
  // the correction is 2 - 1 = 1 and the count 101. The error is 0.1 * 2 + 0.1 * 1 = 0.3 rises,
  // from the grain alone.
  const double error = std::abs(correction - whole) +
                       (GrainPerNs(start_rate) + step) * std::abs(start.late_ns) +
                       (GrainPerNs(end_rate) + step) * std::abs(end.late_ns) +
                       start_rate_ns * start.spread_ns + end_rate_ns * end.spread_ns;
  const auto corrected = static_cast<uint32_t>(std::clamp(rises + whole, 0.0, double{UINT32_MAX}));
  // A count far beyond the limit stays there whatever its error.
  const bool beyond_limit = corrected - error - 1 > COUNT_LIMIT;
  return {corrected, error, error >= DOUBT_RISES && !beyond_limit};
}
