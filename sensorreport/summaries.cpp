/*
 * Adds each record to an hour series and a day series, and separately gathers totals over all time
 * that can be merged.
 */
#include "sensorreport/summaries.h"

#include <optional>

#include "sensorreport/wind_chill.h"

namespace {

constexpr int64_t DAY_MS = 86'400'000;

}  // namespace

Summaries MakeSummaries() {
  return {MakePeriodSeries(Period::kHour, 31 * DAY_MS),
          MakePeriodSeries(Period::kDay, 400 * DAY_MS),
          {}};
}

void AddToAllTime(AllTime& all, const Record& record) {
  // Tested before the count grows, so the 0 in a fresh first_ms is not taken for a time.
  if (all.records == 0 || record.time_ms < all.first_ms) all.first_ms = record.time_ms;
  ++all.records;
  if (record.beyond_table) ++all.beyond_table;
  ForEachValue(record, [&all, &record](Measure m, double value) {
    Include(all.values[m], value, record.time_ms);
  });
}

void Merge(AllTime& into, const AllTime& from) {
  // An empty share has first_ms 0, which would otherwise pass for the earliest time.
  if (from.records == 0) return;
  if (into.records == 0 || from.first_ms < into.first_ms) into.first_ms = from.first_ms;
  into.records += from.records;
  into.beyond_table += from.beyond_table;
  for (size_t m = 0; m < kMeasures; ++m) Merge(into.values[m], from.values[m]);
}

void AddToSummaries(Summaries& summaries, const Record& record, int64_t covered_ms) {
  // Found once for both series, and only when temperature and wind are both there.
  const std::optional<double> chill = record.temperature_c && record.wind_m_s
                                          ? WindChill(*record.temperature_c, *record.wind_m_s)
                                          : std::nullopt;
  AddToSeries(summaries.hours, record, covered_ms, chill);
  AddToSeries(summaries.days, record, covered_ms, chill);
}
