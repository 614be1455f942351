// The local calendar months and years of the day summaries, with their records (the extremes
// with their times, and the days of the greatest wind run and of the highest and lowest mean
// temperature), and the heating and cooling degree-days of a day: how far its mean temperature
// lies below or above the base.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sensorreport/period_summary.h"
#include "sensorreport/value_stats.h"

// 0 for a day without a temperature.
double HeatingDegreeDays(const PeriodSummary& day, double base_c);
double CoolingDegreeDays(const PeriodSummary& day, double base_c);

// The day of a month or year that holds a record of a day's figure; none while no day had it.
struct DayExtreme {
  bool found = false;
  double value = 0;
  int64_t day_ms = 0;  // the start of the day
};

struct CalendarSummary {
  std::string period;    // local, "2026-12" or "2026"
  int64_t first_ms = 0;  // the start of its first day with records
  std::array<ValueStats, kMeasures> values;
  ValueStats wind_chill;
  double wind_run_m = 0;
  double heating_degree_days = 0;
  double cooling_degree_days = 0;
  uint64_t records = 0;
  uint64_t not_ok = 0;
  DayExtreme greatest_wind_run;
  DayExtreme warmest_day;  // by the day's mean temperature
  DayExtreme coldest_day;
};

// Whether records of the period may be missing from it: records older than the days kept were
// read (the first at first_record_ms), and the period began before the first day the series
// can keep, so its first days may have been dropped.
bool PeriodIsCut(const PeriodSeries& days, int64_t first_record_ms, const CalendarSummary& period);

// The last months or years of a series of days, newest first.
std::vector<CalendarSummary> LastMonths(const PeriodSeries& days, size_t months, double base_c);
std::vector<CalendarSummary> LastYears(const PeriodSeries& days, size_t years, double base_c);
