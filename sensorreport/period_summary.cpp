#include "sensorreport/period_summary.h"

#include <algorithm>

#include "sensorreport/local_time.h"

namespace {

constexpr int64_t MINUTE_MS = 60'000;
constexpr int64_t HOUR_MS = 60 * MINUTE_MS;

// The local hour or day around a time. Every zone's offset is a whole number of minutes, and
// the clocks change at full hours, so a local hour is the hour of UTC from its first minute.
PeriodSummary PeriodAround(Period period, int64_t time_ms) {
  PeriodSummary summary;
  if (period == Period::kDay) {
    const LocalDay day = LocalDayOf(time_ms);
    summary.start_ms = day.start_ms;
    summary.end_ms = day.end_ms;
  } else {
    summary.start_ms =
        FloorDiv(time_ms, MINUTE_MS) * MINUTE_MS - LocalFieldsOf(time_ms).minute * MINUTE_MS;
    summary.end_ms = summary.start_ms + HOUR_MS;
  }
  return summary;
}

// The kept period of a time, a new one at the end for a time after them all; nothing for a
// time before those kept or in a hole between them.
PeriodSummary* PeriodOf(PeriodSeries& series, int64_t time_ms) {
  std::deque<PeriodSummary>& kept = series.kept;
  if (!kept.empty() && time_ms >= kept.back().start_ms) {
    if (time_ms < kept.back().end_ms) return &kept.back();
  } else if (!kept.empty()) {
    const auto at = std::find_if(kept.rbegin(), kept.rend(), [time_ms](const PeriodSummary& p) {
      return p.start_ms <= time_ms;
    });
    return at != kept.rend() && time_ms < at->end_ms ? &*at : nullptr;
  }
  kept.push_back(PeriodAround(series.period, time_ms));
  while (kept.front().start_ms <= kept.back().start_ms - series.keep_ms) kept.pop_front();
  return &kept.back();
}

}  // namespace

PeriodSeries MakePeriodSeries(Period period, int64_t keep_ms) {
  PeriodSeries series;
  series.period = period;
  series.keep_ms = keep_ms;
  return series;
}

void AddToSeries(PeriodSeries& series, const Record& record, int64_t covered_ms,
                 const std::optional<double>& wind_chill) {
  PeriodSummary* summary = PeriodOf(series, record.time_ms);
  if (summary == nullptr) return;
  const int64_t t = record.time_ms;
  ++summary->records;
  if (record.status != RecordStatus::kOk) ++summary->not_ok;
  ForEachValue(record, [&series, summary, t](Measure m, double value) {
    std::optional<int64_t>& last = series.last_value_ms[m];
    if (summary->values[m].count == 0) {
      summary->starts_piece[m] = !last || t - *last > summary->end_ms - summary->start_ms;
    }
    if (!last || t > *last) last = t;
    Include(summary->values[m], value, t);
  });
  if (record.wind_m_s)
    summary->wind_run_m += *record.wind_m_s * static_cast<double>(covered_ms) / 1000;
  if (wind_chill) Include(summary->wind_chill, *wind_chill, t);
}
