#include "sensorreport/record_spacing.h"

#include <algorithm>

int64_t TypicalSpacing(const RecordSpacing& spacing) {
  if (spacing.count == 0) return 0;
  std::array<int64_t, 15> sorted = spacing.recent;
  const auto end = sorted.begin() + spacing.count;
  const auto middle = sorted.begin() + spacing.count / 2;
  std::nth_element(sorted.begin(), middle, end);
  return *middle;
}

bool NoteRecordTime(RecordSpacing& spacing, int64_t time_ms) {
  if (!spacing.started) {
    spacing.started = true;
    spacing.last_time_ms = time_ms;
    return false;
  }
  const int64_t step = time_ms - spacing.last_time_ms;
  const int64_t typical = TypicalSpacing(spacing);
  const bool gap = step <= 0 || (typical > 0 && step * 2 > typical * 3);
  spacing.last_time_ms = time_ms;
  if (step > 0) {
    spacing.recent[static_cast<size_t>(spacing.next)] = step;
    spacing.next = (spacing.next + 1) % static_cast<int>(spacing.recent.size());
    spacing.count = std::min(spacing.count + 1, static_cast<int>(spacing.recent.size()));
  }
  return gap;
}
