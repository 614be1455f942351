// How far apart the records usually are. The CSV does not say what interval the recorder was
// given, so it is taken as the median of the spacings of the last records: a few missing rows,
// a late record or a restart do not move it.
#pragma once

#include <array>
#include <cstdint>

struct RecordSpacing {
  bool started = false;
  int64_t last_time_ms = 0;
  std::array<int64_t, 15> recent{};  // the last spacings, oldest overwritten first
  int count = 0;                     // how many of recent are filled
  int next = 0;
  int64_t typical = 0;  // the median of recent, found again only when they change
};

// The median of the recent spacings; 0 while fewer than two records have come.
int64_t TypicalSpacing(const RecordSpacing& spacing);
// Notes a record's time; true when it comes after a gap: more than one and a half typical
// spacings after the record before (so one missing row is a gap), or back in time.
bool NoteRecordTime(RecordSpacing& spacing, int64_t time_ms);
