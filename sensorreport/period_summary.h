// Summaries of local hours or local days as the records stream past in time order: each
// measure's mean and extremes with their times, the wind run, the lowest wind chill, and how
// many records there were and how many were not ok. The plots of the longer spans draw them
// instead of the raw records; the tables show the days.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "sensorreport/record.h"
#include "sensorreport/value_stats.h"

enum Measure : size_t { kTemperature, kWind, kGust, kMeasures };

// add(measure, value) for each measure the record has a value of. Inline, each measure by name:
// every record passes here for each of its summaries.
template <typename Add>
void ForEachValue(const Record& record, Add add) {
  static_assert(kMeasures == 3);
  if (record.temperature_c) add(kTemperature, *record.temperature_c);
  if (record.wind_m_s) add(kWind, *record.wind_m_s);
  if (record.gust_m_s) add(kGust, *record.gust_m_s);
}

struct PeriodSummary {
  int64_t start_ms = 0;  // the local hour or day, as the span of UTC it covers
  int64_t end_ms = 0;
  std::array<ValueStats, kMeasures> values;
  // A line of the measure starts anew here: no value of it came for longer than a period.
  std::array<bool, kMeasures> starts_piece{};
  ValueStats wind_chill;
  uint64_t records = 0;
  uint64_t not_ok = 0;    // records whose status is not ok: a value is missing
  double wind_run_m = 0;  // the distance the wind travelled in the time the records cover
};

enum class Period { kHour, kDay };

struct PeriodSeries {
  Period period = Period::kHour;
  int64_t keep_ms = 0;  // periods that start this long before the latest one's start are dropped
  std::deque<PeriodSummary> kept;  // in time order
  std::array<std::optional<int64_t>, kMeasures> last_value_ms;
};

PeriodSeries MakePeriodSeries(Period period, int64_t keep_ms);
// covered_ms: the time the record stands for, so its wind counts for that long in the wind run;
// wind_chill: the record's, where it is defined. A record back in time joins its period if that
// is still kept; otherwise it is left out.
void AddToSeries(PeriodSeries& series, const Record& record, int64_t covered_ms,
                 const std::optional<double>& wind_chill);
