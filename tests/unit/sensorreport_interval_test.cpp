// The interval that the page judges the latest record by is told by the records before it: a
// latest record whose clock was set wrong, or that came after a pause, does not set it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "record/record_time.h"
#include "sensorreport/port_report.h"

namespace {

constexpr int64_t MINUTE = 60'000;

struct IntervalCase {
  const char* name;
  std::vector<int64_t> minutes;  // each record's time, in minutes from the start
  int64_t latest_minutes;        // the latest record's
  int64_t now_minutes;           // when the page is made
  int64_t interval_minutes;
  bool future;
  bool stopped;
};

TEST(SensorreportInterval, LeavesTheLatestRecordOut) {
  constexpr int64_t YEARS_73 = 73LL * 365 * 24 * 60;
  for (const IntervalCase& c : {
           // One record before a latest one 73 years ahead: the interval is no 73 years.
           IntervalCase{"one_before_far_future", {0}, YEARS_73, 1, 1, true, false},
           IntervalCase{"two_before_far_future", {0, 5}, YEARS_73, 6, 5, true, false},
           IntervalCase{
               "many_before_far_future", {0, 5, 10, 15, 20, 25}, YEARS_73, 26, 5, true, false},
           // A pause of three days before the latest: five-minute records, 16 minutes late.
           IntervalCase{
               "two_before_a_pause", {0, 5}, 3 * 24 * 60, 3 * 24 * 60 + 16, 5, false, true},
           IntervalCase{"in_time", {0, 5, 10}, 15, 20, 5, false, false},
           IntervalCase{
               "a_minute_ahead_of_a_five_minute_interval", {0, 5, 10}, 15, 11, 5, false, false},
           // Too few records to tell: the recorder's default of a minute.
           IntervalCase{"only_the_latest", {}, 0, 3, 1, false, false},
           IntervalCase{"one_before", {0}, 10, 14, 1, false, true},
       }) {
    PortReport report = MakePortReport("COM1.csv");
    const int64_t start = *ParseUtcTime("2027-01-04T00:00:00.000Z");
    std::vector<int64_t> minutes = c.minutes;
    minutes.push_back(c.latest_minutes);
    for (const int64_t minute : minutes) {
      Record record;
      record.time_ms = start + minute * MINUTE;
      record.port = PortName("COM1");
      record.temperature_c = 3.25;
      AddToReport(report, record, true);
    }
    EndReport(report);
    const int64_t now_ms = start + c.now_minutes * MINUTE;
    EXPECT_EQ(RecordInterval(report), c.interval_minutes * MINUTE) << c.name;
    EXPECT_EQ(RecordInFuture(report, now_ms), c.future) << c.name;
    EXPECT_EQ(RecorderStopped(report, now_ms), c.stopped) << c.name;
  }
}

}  // namespace
