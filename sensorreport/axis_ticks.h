// The ticks of the plots' axes: values at steps of 1, 2 or 5 times a power of ten, times at
// full local hours or at the starts of local days.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ValueAxis {
  double lowest = 0;  // the axis' range, on ticks
  double highest = 0;
  double step = 0;
  int decimals = 0;  // enough for the step
  std::vector<double> ticks;
};

// An axis over lowest to highest (lowest <= highest) with about target_ticks ticks, at least 2.
ValueAxis MakeValueAxis(double lowest, double highest, int target_ticks);

struct TimeTick {
  int64_t time_ms = 0;
  std::string label;
};

// Ticks from start_ms to end_ms: every_hours > 0 at each local full hour divisible by it (a
// clock change moves them with the clock; labels "15:00"), every_hours = 0 at the start of each
// local day (labels "Wed 23").
std::vector<TimeTick> MakeTimeTicks(int64_t start_ms, int64_t end_ms, int every_hours);
