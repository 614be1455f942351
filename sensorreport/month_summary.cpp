/*
 * Gives the degree-days of a day and folds a series of days into months: LastMonths walks the days
 * from the last to the first and merges each into the month opened last, so the days must be in
 * order of time.
 */
#include "sensorreport/month_summary.h"

#include <algorithm>

#include "sensorreport/local_time.h"

// A mean of 5 °C gives 18 - 5 = 13, one of 21 °C gives 0 and not -3.
double HeatingDegreeDays(const PeriodSummary& day) {
  const auto mean = Mean(day.values[kTemperature]);
  return mean ? std::max(0.0, DEGREE_DAY_BASE_C - *mean) : 0;
}

double CoolingDegreeDays(const PeriodSummary& day) {
  const auto mean = Mean(day.values[kTemperature]);
  return mean ? std::max(0.0, *mean - DEGREE_DAY_BASE_C) : 0;
}

std::vector<MonthSummary> LastMonths(const PeriodSeries& days, size_t months) {
  std::vector<MonthSummary> newest_first;
  for (auto day = days.kept.rbegin(); day != days.kept.rend(); ++day) {
    std::string month = LocalTimeText(day->start_ms, "%Y-%m");
    if (newest_first.empty() || newest_first.back().month != month) {
      if (newest_first.size() == months) break;
      newest_first.push_back({});
      newest_first.back().month = std::move(month);
    }
    MonthSummary& summary = newest_first.back();
    // Overwritten at each step back, so the start of the month's earliest day stays.
    summary.first_ms = day->start_ms;
    for (size_t m = 0; m < kMeasures; ++m) Merge(summary.values[m], day->values[m]);
    Merge(summary.wind_chill, day->wind_chill);
    summary.wind_run_m += day->wind_run_m;
    summary.heating_degree_days += HeatingDegreeDays(*day);
    summary.cooling_degree_days += CoolingDegreeDays(*day);
    summary.records += day->records;
    summary.not_ok += day->not_ok;
  }
  return newest_first;
}
