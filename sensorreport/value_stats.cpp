#include "sensorreport/value_stats.h"

namespace {

// Records come in time order, so a value equal to the extreme came later and keeps no time;
// only a merge of spans in any order has to compare the times.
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

void Include(ValueStats& stats, double value, int64_t time_ms) {
  if (stats.count == 0) {
    stats.lowest = stats.highest = value;
    stats.lowest_ms = stats.highest_ms = time_ms;
  } else {
    Lower(stats, value, time_ms);
    Raise(stats, value, time_ms);
  }
  stats.sum += value;
  ++stats.count;
}

void Merge(ValueStats& into, const ValueStats& from) {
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
