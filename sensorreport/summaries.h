// Everything the page summarises of one CSV file, gathered in the one pass that reads it: the
// local hours of the last 31 days, the local days of the last 400 (enough for 12 months and
// the year's plot), and the records over everything read.
#pragma once

#include <array>
#include <cstdint>

#include "sensorreport/period_summary.h"
#include "sensorreport/record.h"
#include "sensorreport/value_stats.h"

struct Summaries {
  PeriodSeries hours;
  PeriodSeries days;
  std::array<ValueStats, kMeasures> all_time;
  uint64_t records = 0;
  int64_t first_ms = 0;  // the earliest record's time
};

Summaries MakeSummaries();
// covered_ms as AddToSeries.
void AddToSummaries(Summaries& summaries, const Record& record, int64_t covered_ms);
