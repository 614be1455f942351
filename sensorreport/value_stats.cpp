/*
 * Joins the statistics of two spans and derives a mean from sum and count; Merge leaves the
 * extremes to Lower and Raise, which change a value and its time together.
 */
#include "sensorreport/value_stats.h"

namespace {

// Spans may come in any order: an extreme reached in both keeps the earlier time.
void Lower(ValueStats& stats, double value, int64_t time_ms) {
  if (value < stats.lowest || (value == stats.lowest && time_ms < stats.lowest_ms)) {
    stats.lowest = value;
    stats.lowest_ms = time_ms;
  }
}

void Raise(ValueStats& stats, double value, int64_t time_ms) {
  if (value > stats.highest || (value == stats.highest && time_ms < stats.highest_ms)) {
    stats.highest = value;
    stats.highest_ms = time_ms;
  }
}

}  // namespace

void Merge(ValueStats& into, const ValueStats& from) {
  // Empty spans are handled apart because their zero extremes are no readings: merged with a
  // lowest of 5, they would turn it into 0.
  if (from.count == 0) return;
  if (into.count == 0) {
    into = from;
    return;
  }
  Lower(into, from.lowest, from.lowest_ms);
  Raise(into, from.highest, from.highest_ms);
  into.sum += from.sum;
  into.count += from.count;
}

std::optional<double> Mean(const ValueStats& stats) {
  if (stats.count == 0) return std::nullopt;
  return stats.sum / static_cast<double>(stats.count);
}
