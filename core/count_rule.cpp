#include "core/count_rule.h"

#include <algorithm>
#include <cmath>

#include "pc_facts/pc_io_map.h"

RisesFound RisesBetween(InputReading start, InputReading end) {
  const uint32_t changes = end.changes - start.changes;  // modulo 2^32, as the counters wrap
  const int64_t sum = int64_t{changes} + (end.on ? 1 : 0) - (start.on ? 1 : 0);
  return {static_cast<uint32_t>(std::max<int64_t>(sum, 0) / 2),
          (changes % 2 == 1) == (start.on != end.on)};
}

int16_t CappedCount(uint32_t rises) {
  return static_cast<int16_t>(std::min<uint32_t>(rises, COUNT_LIMIT));
}

uint32_t RisesOver(uint64_t from, uint64_t to) {
  return static_cast<uint32_t>(std::min<uint64_t>(to - from, UINT32_MAX));
}

uint64_t NextReloadAfter(uint64_t gate_start_ns, uint64_t now_ns) {
  const uint64_t first = gate_start_ns + PitClocksToNs(GATE_START_CLOCKS);
  if (now_ns < first) return first;
  const uint64_t periods_ns = PitClocksToNs(GATE_PERIOD_CLOCKS);
  uint64_t periods = (now_ns - first) / periods_ns;
  uint64_t reload = first + PitClocksToNs(periods * GATE_PERIOD_CLOCKS);
  while (reload <= now_ns) reload = first + PitClocksToNs(++periods * GATE_PERIOD_CLOCKS);
  return reload;
}

namespace {
constexpr uint64_t TENTH_CLOCKS = GATE_WINDOW_CLOCKS / WINDOW_READINGS;
static_assert(GATE_WINDOW_CLOCKS % WINDOW_READINGS == 0);
}  // namespace

// The readings lie at uneven places of their tenths (steps of the golden ratio over the first
// half), so that an input whose period divides a tenth's still shows both its levels to them.
uint64_t CheckpointNs(uint32_t reading) {
  uint64_t clocks = reading * TENTH_CLOCKS;
  if (reading < WINDOW_READINGS) {
    const double place = std::fmod(reading * 0.6180339887498949, 1.0);
    clocks += static_cast<uint64_t>(place * TENTH_CLOCKS / 2);
  }
  return PitClocksToNs(clocks);
}

double WindowErrorNs(ReadingTime start, ReadingTime end, uint64_t window_ns) {
  const auto shortest = static_cast<double>(end.earliest_ns - start.latest_ns);
  const auto longest = static_cast<double>(end.latest_ns - start.earliest_ns);
  const auto window = static_cast<double>(window_ns);
  if (start.throughout && end.throughout) {
    return std::max({0.0, shortest - window, window - longest});
  }
  return std::max(std::abs(shortest - window), std::abs(longest - window));
}

bool WindowMayChangeCount(uint32_t rises, double error_ns) {
  const double rises_in_error = rises * error_ns / 1e9 / GATE_WINDOW_S;
  return rises_in_error >= 0.25 && rises - rises_in_error - 1 <= COUNT_LIMIT;
}
