/*
 * Adds records one at a time to per-day summaries held in a deque sorted by day. The local day
 * comes from the bounds cached in current, or from LocalDayOf once a record falls outside them;
 * that day's summary is then found or inserted, and the record's values are folded in.
 */
#include "sensorreport/day_summary.h"

#include <algorithm>

namespace {

// The minimum and maximum test the counts before these are raised: the first value replaces the
// initial 0, which would otherwise pass for a reading.
void Include(DaySummary& summary, const Record& record) {
  ++summary.records;
  if (record.status != RecordStatus::kOk) ++summary.not_ok;
  if (const auto& t = record.temperature_c) {
    summary.lowest_c = summary.temperatures == 0 ? *t : std::min(summary.lowest_c, *t);
    summary.highest_c = summary.temperatures == 0 ? *t : std::max(summary.highest_c, *t);
    summary.temperature_sum += *t;
    ++summary.temperatures;
  }
  if (record.wind_m_s) {
    summary.wind_sum += *record.wind_m_s;
    ++summary.winds;
  }
  if (const auto& g = record.gust_m_s) {
    summary.highest_gust = summary.gusts == 0 ? *g : std::max(summary.highest_gust, *g);
    ++summary.gusts;
  }
}

}  // namespace

void AddRecord(DaySummaries& summaries, const Record& record) {
  LocalDay& current = summaries.current;
  // The initial bounds 0 and 0 span no time, so the first record gets a look-up.
  if (record.time_ms < current.start_ms || record.time_ms >= current.end_ms) {
    current = LocalDayOf(record.time_ms);
  }
  std::deque<DaySummary>& kept = summaries.kept;
  const int64_t day = current.day;
  // In time order a record falls into the last day or starts the next: no search.
  auto at =
      !kept.empty() && kept.back().day <= day
          ? kept.end() - (kept.back().day == day ? 1 : 0)
          : std::lower_bound(kept.begin(), kept.end(), day,
                             [](const DaySummary& summary, int64_t d) { return summary.day < d; });
  // With days at 31 and a last day of 100, day 69 is refused and day 70 is inserted in its place.
  if (at == kept.end() || at->day != day) {
    // A day before those kept (a record back in time) is left out.
    if (!kept.empty() && day <= kept.back().day - summaries.days) return;
    DaySummary summary;
    summary.day = day;
    at = kept.insert(at, summary);
  }
  Include(*at, record);
  while (kept.front().day <= kept.back().day - summaries.days) kept.pop_front();
}
