// The months of the day summaries, and the heating and cooling degree-days of a day: how far
// its mean temperature lies below or above the base.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sensorreport/period_summary.h"
#include "sensorreport/value_stats.h"

constexpr double DEGREE_DAY_BASE_C = 18;

// 0 for a day without a temperature.
double HeatingDegreeDays(const PeriodSummary& day);
double CoolingDegreeDays(const PeriodSummary& day);

struct MonthSummary {
  std::string month;     // local, "2026-12"
  int64_t first_ms = 0;  // the start of its first day with records
  std::array<ValueStats, kMeasures> values;
  ValueStats wind_chill;
  double wind_run_m = 0;
  double heating_degree_days = 0;
  double cooling_degree_days = 0;
  uint64_t records = 0;
  uint64_t not_ok = 0;
};

// The last months of a series of days, newest first.
std::vector<MonthSummary> LastMonths(const PeriodSeries& days, size_t months);
