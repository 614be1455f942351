/*
 * Computes the positions of ticks and the labels of those on time axes. A value axis gets its
 * round step first, then its ends move outwards to multiples of it. Time ticks come from one of
 * three walks, chosen by the step's kind: over multiples of some minutes, over a fine grid
 * compared by local hour, or over local days, of which weeks and months keep some.
 */
#include "sensorreport/axis_ticks.h"

#include <cmath>

#include "sensorreport/local_time.h"

ValueAxis MakeValueAxis(double lowest, double highest, int target_ticks) {
  if (highest - lowest < 1e-9) {
    // A flat line still gets an axis around it.
    lowest -= 1;
    highest += 1;
  }
  const double rough = (highest - lowest) / (target_ticks > 2 ? target_ticks - 1 : 1);
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  // Stays when even 5 * power is too small. For 0 to 100 and 6 ticks, rough is 20 and power 10, so
  // factor 2 gives a step of 20.
  double step = 10 * power;
  for (const double factor : {1.0, 2.0, 5.0}) {
    if (factor * power >= rough * 0.999) {
      step = factor * power;
      break;
    }
  }
  ValueAxis axis;
  axis.step = step;
  // The 1e-9 keeps an end that rounding left a hair off a tick from moving a whole step further.
  axis.lowest = std::floor(lowest / step + 1e-9) * step;
  axis.highest = std::ceil(highest / step - 1e-9) * step;
  // A step of 0.05 gives 1.3, rounded up to 2 decimals.
  axis.decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  const auto count = static_cast<int>(std::lround((axis.highest - axis.lowest) / step));
  for (int i = 0; i <= count; ++i) axis.ticks.push_back(axis.lowest + i * step);
  return axis;
}

namespace {

std::vector<TimeTick> HourTicks(int64_t start_ms, int64_t end_ms, int every_hours) {
  std::vector<TimeTick> ticks;
  // The grid's points from the first at or after start_ms; a tick where the local hour slot
  // differs from the grid point before.
  int64_t t = FloorDiv(start_ms + ZONE_STEP_MS - 1, ZONE_STEP_MS) * ZONE_STEP_MS;
  const auto slot = [every_hours](const LocalFields& f) {
    // With every_hours 6, hours 0 to 5 share a slot and hour 6 opens the next; the factor 24 keeps
    // the slots of different days apart.
    return f.day * 24 + f.hour / every_hours;
  };
  // Starting one grid point early lets the first point itself become a tick.
  LocalFields before = LocalFieldsOf(t - ZONE_STEP_MS);
  for (; t <= end_ms; t += ZONE_STEP_MS) {
    const LocalFields now = LocalFieldsOf(t);
    if (slot(now) != slot(before)) ticks.push_back({t, LocalTimeText(t, "%H:%M")});
    before = now;
  }
  return ticks;
}

std::vector<TimeTick> MinuteTicks(int64_t start_ms, int64_t end_ms, int every_minutes) {
  const int64_t step_ms = int64_t{every_minutes} * 60'000;
  std::vector<TimeTick> ticks;
  for (int64_t t = FloorDiv(start_ms + step_ms - 1, step_ms) * step_ms; t <= end_ms; t += step_ms) {
    ticks.push_back({t, LocalTimeText(t, "%H:%M")});
  }
  return ticks;
}

}  // namespace

std::vector<TimeTick> MakeTimeTicks(int64_t start_ms, int64_t end_ms, TickStep step) {
  if (step.kind == TickStep::kMinutes) return MinuteTicks(start_ms, end_ms, step.minutes);
  if (step.kind == TickStep::kHours) return HourTicks(start_ms, end_ms, step.hours);
  std::vector<TimeTick> ticks;
  for (LocalDay day = LocalDayOf(start_ms); day.start_ms <= end_ms; day = LocalDayOf(day.end_ms)) {
    // The first day usually begins before the axis does.
    if (day.start_ms < start_ms) continue;
    const int64_t t = day.start_ms;
    if (step.kind == TickStep::kDays) {
      ticks.push_back({t, LocalTimeText(t, "%a %d")});
    } else if (step.kind == TickStep::kWeeks) {
      // Day 4, 1970-01-05, gives 7 and passes.
      if (FloorDiv(day.day + 3, 7) * 7 == day.day + 3) {  // a Monday: 1970-01-01 was a Thursday
        ticks.push_back({t, LocalTimeText(t, "%d %b")});
      }
    } else if (LocalTimeText(t, "%d") == "01") {
      ticks.push_back({t, LocalTimeText(t, LocalTimeText(t, "%m") == "01" ? "%Y" : "%b")});
    }
  }
  return ticks;
}
