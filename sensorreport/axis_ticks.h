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

// Where the ticks of a time axis fall: at each local minute divisible by minutes (1, 5 or 15,
// which every zone's offset keeps), at each local full hour divisible by hours (a clock change
// moves them with the clock; labels "15:00"), or at the start of each local day ("Wed 23"), week
// (Mondays, "14 Dec") or month ("Dec", the year at January: "2027").
struct TickStep {
  enum Kind { kMinutes, kHours, kDays, kWeeks, kMonths } kind = kDays;
  int hours = 0;    // kHours
  int minutes = 0;  // kMinutes
};

std::vector<TimeTick> MakeTimeTicks(int64_t start_ms, int64_t end_ms, TickStep step);
