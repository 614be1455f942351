// The summaries of the last local calendar days: lowest, highest and mean temperature, mean
// wind, highest gust, and how many records a day had and how many of them lacked a value.
#pragma once

#include <cstdint>
#include <deque>

#include "sensorreport/local_time.h"
#include "sensorreport/record.h"

struct DaySummary {
  int64_t day = 0;  // as LocalDay::day
  uint64_t records = 0;
  uint64_t not_ok = 0;  // records whose status is not ok: a value is missing
  uint64_t temperatures = 0;
  double temperature_sum = 0;
  double lowest_c = 0;
  double highest_c = 0;
  uint64_t winds = 0;
  double wind_sum = 0;
  uint64_t gusts = 0;
  double highest_gust = 0;
};

struct DaySummaries {
  int64_t days = 31;            // how many days are kept, up to the latest record's
  std::deque<DaySummary> kept;  // in the order of their day
  LocalDay current{0, 0, 0};    // the day of the last record, so most records need no look-up
};

void AddRecord(DaySummaries& summaries, const Record& record);
