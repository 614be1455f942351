// Everything the page summarises of one CSV file, gathered in the one pass that reads it: the
// local hours of the last 31 days, the local days of the last 400 (enough for 12 months and
// the year's plot), and the records over everything read.
#pragma once

#include <array>
#include <cstdint>

#include "sensorreport/period_summary.h"
#include "sensorreport/record.h"
#include "sensorreport/value_stats.h"

// The figures over every record read: each measure's, how many records, the earliest's time.
struct AllTime {
  std::array<ValueStats, kMeasures> values{};
  uint64_t records = 0;
  int64_t first_ms = 0;
};
void AddToAllTime(AllTime& all, const Record& record);
// Both as one.
void Merge(AllTime& into, const AllTime& from);

struct Summaries {
  PeriodSeries hours;
  PeriodSeries days;
  AllTime all;  // not added to record by record: the sum of each file's share (archive.h)
};

Summaries MakeSummaries();
// To the hours and the days; covered_ms as AddToSeries.
void AddToSummaries(Summaries& summaries, const Record& record, int64_t covered_ms);
