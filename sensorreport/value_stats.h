// The count, sum and extremes of one quantity over a span of records, with the times at which
// the extremes were first reached.
#pragma once

#include <cstdint>
#include <optional>

struct ValueStats {
  uint64_t count = 0;
  double sum = 0;
  double lowest = 0;
  double highest = 0;
  int64_t lowest_ms = 0;  // when the lowest was first reached
  int64_t highest_ms = 0;
};

// Inline: every record passes here several times.
inline void Include(ValueStats& stats, double value, int64_t time_ms) {
  if (stats.count == 0) {
    stats.lowest = stats.highest = value;
    stats.lowest_ms = stats.highest_ms = time_ms;
  } else if (value < stats.lowest) {
    // Records come in time order: a value equal to an extreme came later and keeps no time.
    stats.lowest = value;
    stats.lowest_ms = time_ms;
  } else if (value > stats.highest) {
    stats.highest = value;
    stats.highest_ms = time_ms;
  }
  stats.sum += value;
  ++stats.count;
}
// Both spans as one; an extreme reached in both keeps its earlier time.
void Merge(ValueStats& into, const ValueStats& from);
std::optional<double> Mean(const ValueStats& stats);
