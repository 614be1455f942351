#include "sensorreport/record_spacing.h"

#include <algorithm>

namespace {

int64_t Median(const RecordSpacing& spacing) {
  std::array<int64_t, 15> sorted = spacing.recent;
  const auto end = sorted.begin() + spacing.count;
  const auto middle = sorted.begin() + spacing.count / 2;
  std::nth_element(sorted.begin(), middle, end);
  return *middle;
}

}  // namespace

int64_t TypicalSpacing(const RecordSpacing& spacing) { return spacing.typical; }

bool NoteRecordTime(RecordSpacing& spacing, int64_t time_ms) {
  if (!spacing.started) {
    spacing.started = true;
    spacing.last_time_ms = time_ms;
    return false;
  }
  const int64_t step = time_ms - spacing.last_time_ms;
  const int64_t typical = spacing.typical;
  const bool gap = step <= 0 || (typical > 0 && step * 2 > typical * 3);
  spacing.last_time_ms = time_ms;
  if (step > 0) {
    int64_t& slot = spacing.recent[static_cast<size_t>(spacing.next)];
    const bool full = spacing.count == static_cast<int>(spacing.recent.size());
    // Records at their interval put back the spacing they take out: the median stays.
    const bool changed = !full || slot != step;
    slot = step;
    if (++spacing.next == static_cast<int>(spacing.recent.size())) spacing.next = 0;
    spacing.count = std::min(spacing.count + 1, static_cast<int>(spacing.recent.size()));
    if (changed) spacing.typical = Median(spacing);
  }
  return gap;
}
