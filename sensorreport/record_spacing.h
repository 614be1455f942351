// How far apart the records usually are. The CSV does not say what interval the recorder was
// given, so it is taken as the median of the spacings of the last records: a few missing rows,
// a late record or a restart do not move it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>

struct RecordSpacing {
  bool started = false;
  int64_t last_time_ms = 0;
  std::array<int64_t, 15> recent{};  // the last spacings, oldest overwritten first
  int count = 0;                     // how many of recent are filled
  int next = 0;
  int64_t typical = 0;  // the median of recent, found again only when they change
};

// The median of the recent spacings; 0 while fewer than two records have come.
inline int64_t TypicalSpacing(const RecordSpacing& spacing) { return spacing.typical; }
// The median of the recent spacings found anew, as they have changed.
int64_t MedianOfRecent(const RecordSpacing& spacing);
// The median of the recent spacings but the latest record's own, so that a latest record whose
// clock was set wrong (years ahead) does not set the interval it is judged by; 0 while fewer than
// three records have come.
int64_t MedianBeforeLatest(const RecordSpacing& spacing);

// Notes a record's time; true when it comes after a gap: more than one and a half typical
// spacings after the record before (so one missing row is a gap), or back in time. Inline, as
// every record passes here.
inline bool NoteRecordTime(RecordSpacing& spacing, int64_t time_ms) {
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
    constexpr int SIZE = static_cast<int>(std::tuple_size_v<decltype(spacing.recent)>);
    int64_t& slot = spacing.recent[static_cast<size_t>(spacing.next)];
    // Records at their interval put back the spacing they take out: the median stays.
    const bool changed = spacing.count < SIZE || slot != step;
    slot = step;
    if (++spacing.next == SIZE) spacing.next = 0;
    if (spacing.count < SIZE) ++spacing.count;
    if (changed) spacing.typical = MedianOfRecent(spacing);
  }
  return gap;
}
