#include "sensorreport/summaries.h"

namespace {

constexpr int64_t DAY_MS = 86'400'000;

}  // namespace

Summaries MakeSummaries() {
  return {MakePeriodSeries(Period::kHour, 31 * DAY_MS),
          MakePeriodSeries(Period::kDay, 400 * DAY_MS),
          {},
          0,
          0};
}

void AddToSummaries(Summaries& summaries, const Record& record, int64_t covered_ms) {
  if (summaries.records == 0 || record.time_ms < summaries.first_ms) {
    summaries.first_ms = record.time_ms;
  }
  ++summaries.records;
  AddToSeries(summaries.hours, record, covered_ms);
  AddToSeries(summaries.days, record, covered_ms);
  for (size_t m = 0; m < kMeasures; ++m) {
    if (const auto& value = ValueOf(record, static_cast<Measure>(m))) {
      Include(summaries.all_time[m], *value, record.time_ms);
    }
  }
}
