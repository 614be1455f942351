/*
 * Folds the kept daily summaries into local months or years, newest first. LastMonths and
 * LastYears differ only in the strftime format they hand to LastPeriods, which walks the days
 * backwards and starts a new entry whenever the formatted text changes. That relies on the days
 * being in the order of time.
 */
#include "sensorreport/month_summary.h"

#include <algorithm>
#include <optional>

#include "sensorreport/local_time.h"

namespace {

constexpr char MONTH_FORMAT[] = "%Y-%m";
constexpr char YEAR_FORMAT[] = "%Y";

// A day's figure into the record of the period; on a tie the earlier day keeps it (the days
// come newest first).
void Include(DayExtreme& extreme, double value, int64_t day_ms, bool highest) {
  // Without the found test the initial 0 would beat a coldest day of 3 °C.
  if (!extreme.found || (highest ? value >= extreme.value : value <= extreme.value)) {
    extreme = {true, value, day_ms};
  }
}

std::vector<CalendarSummary> LastPeriods(const PeriodSeries& days, size_t count, const char* format,
                                         double base_c) {
  std::vector<CalendarSummary> newest_first;
  for (auto day = days.kept.rbegin(); day != days.kept.rend(); ++day) {
    std::string period = LocalTimeText(day->start_ms, format);
    if (newest_first.empty() || newest_first.back().period != period) {
      // The limit is tested only when an older period begins, so the last one wanted still gets
      // its remaining days; a count of 0 gives an empty list.
      if (newest_first.size() == count) break;
      newest_first.push_back({});
      newest_first.back().period = std::move(period);
    }
    CalendarSummary& summary = newest_first.back();
    // Overwritten by each older day, so it ends as the start of the oldest.
    summary.first_ms = day->start_ms;
    for (size_t m = 0; m < kMeasures; ++m) Merge(summary.values[m], day->values[m]);
    Merge(summary.wind_chill, day->wind_chill);
    summary.wind_run_m += day->wind_run_m;
    summary.heating_degree_days += HeatingDegreeDays(*day, base_c);
    summary.cooling_degree_days += CoolingDegreeDays(*day, base_c);
    summary.records += day->records;
    summary.not_ok += day->not_ok;
    // A day that measured no wind must not be named for the greatest run.
    if (day->values[kWind].count > 0) {
      Include(summary.greatest_wind_run, day->wind_run_m, day->start_ms, true);
    }
    if (const std::optional<double> mean = Mean(day->values[kTemperature])) {
      Include(summary.warmest_day, *mean, day->start_ms, true);
      Include(summary.coldest_day, *mean, day->start_ms, false);
    }
  }
  return newest_first;
}

}  // namespace

// Base 18 and a mean of 5.5 give 12.5; a mean of 20 gives max(0, -2), so 0.
double HeatingDegreeDays(const PeriodSummary& day, double base_c) {
  const auto mean = Mean(day.values[kTemperature]);
  return mean ? std::max(0.0, base_c - *mean) : 0;
}

double CoolingDegreeDays(const PeriodSummary& day, double base_c) {
  const auto mean = Mean(day.values[kTemperature]);
  return mean ? std::max(0.0, *mean - base_c) : 0;
}

std::vector<CalendarSummary> LastMonths(const PeriodSeries& days, size_t months, double base_c) {
  return LastPeriods(days, months, MONTH_FORMAT, base_c);
}

std::vector<CalendarSummary> LastYears(const PeriodSeries& days, size_t years, double base_c) {
  return LastPeriods(days, years, YEAR_FORMAT, base_c);
}

bool PeriodIsCut(const PeriodSeries& days, int64_t first_record_ms, const CalendarSummary& period) {
  if (days.kept.empty() || first_record_ms >= days.kept.front().start_ms) return false;
  // The series drops a day that starts this early or earlier.
  const int64_t dropped_ms = days.kept.back().start_ms - days.keep_ms;
  // "2026" has 4 characters, "2026-12" has 7.
  const bool year = period.period.size() == 4;
  return LocalTimeText(dropped_ms, year ? YEAR_FORMAT : MONTH_FORMAT) == period.period;
}
