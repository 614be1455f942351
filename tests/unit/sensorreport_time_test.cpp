// Local time in the report: the local days of the summaries and the ticks of the axes, in a zone
// with summer time (given as a POSIX TZ rule, so no zone database is needed), across its
// changes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "record/record_time.h"
#include "sensorreport/axis_ticks.h"
#include "sensorreport/local_time.h"
#include "sensorreport/period_summary.h"
#include "tests/common/test_files.h"
#include "tests/unit/in_zone.h"

namespace {

// Checks how a report turns UTC milliseconds into local days, period summaries and axis ticks, and
// how it picks a value axis and accepts a TZ value. The tests write their instants as UTC text and
// compare with literal local text, so a result depends on the zone in force when the call is made.
// The fixtures built on InZone supply that zone, and the tick table sets its own for each row. The
// zone-name test instead points TZDIR at a scratch folder and needs no fixture.
constexpr int64_t HOUR = 3'600'000;
constexpr int64_t DAY = 24 * HOUR;

// The parse result is dereferenced unchecked, so pass only literals that ParseUtcTime accepts.
int64_t Utc(const char* text) { return *ParseUtcTime(text); }

using SensorreportLocalTime = InZone;

TEST_F(SensorreportLocalTime, DaysAreLocalAndLastAsLongAsTheClockSays) {
  struct Case {
    const char* time;
    const char* day;
    int hours;
  };
  for (const Case& c : {
           // One hour ahead of UTC in winter, 22:59:59.999Z is the last millisecond of the 23rd,
           // and the next row, a millisecond later, already belongs to the 24th.
           Case{"2026-12-23T22:59:59.999Z", "Wed 2026-12-23", 24},
           Case{"2026-12-23T23:00:00.000Z", "Thu 2026-12-24", 24},  // local midnight
           Case{"2026-03-29T12:00:00.000Z", "Sun 2026-03-29", 23},  // the clocks go forward
           Case{"2026-10-25T12:00:00.000Z", "Sun 2026-10-25", 25},  // and back
           Case{"2026-10-24T22:00:00.000Z", "Sun 2026-10-25", 25},  // its first instant
       }) {
    const LocalDay day = LocalDayOf(Utc(c.time));
    EXPECT_EQ(LocalDayText(day.day), c.day) << c.time;
    // The length comes from the two local midnights, not from adding 24 hours. On 2026-10-25 the
    // day runs from 22:00Z to 23:00Z the next day, which is 25 hours.
    EXPECT_EQ((day.end_ms - day.start_ms) / HOUR, c.hours) << c.time;
    // A day is half open: its start belongs to it and its end to the next day. The last row sits
    // exactly on a start, hence LE here and GT below.
    EXPECT_LE(day.start_ms, Utc(c.time));
    EXPECT_GT(day.end_ms, Utc(c.time));
  }
  EXPECT_EQ(LocalTimeText(Utc("2026-07-01T10:00:00.000Z"), "%H:%M %Z"), "12:00 CEST");
  // Both names appear only when the range spans a change; the December week below stays at one.
  EXPECT_EQ(ZoneNames(Utc("2026-03-28T12:00:00.000Z"), Utc("2026-03-29T12:00:00.000Z")),
            "CET/CEST");
  EXPECT_EQ(ZoneNames(Utc("2026-12-01T00:00:00.000Z"), Utc("2026-12-08T00:00:00.000Z")), "CET");
}

TEST_F(SensorreportLocalTime, SummariesSplitAtLocalMidnightAndAcrossAClockChange) {
  PeriodSeries days = MakePeriodSeries(Period::kDay, 31 * DAY);
  // Hourly records from local midnight of 2026-03-28 for two days: 24 on the Saturday, 23 on
  // the Sunday the clocks go forward.
  const int64_t start = Utc("2026-03-27T23:00:00.000Z");
  // The extra record, i = 47, falls at 22:00Z on the 29th, which is midnight in summer time, and
  // so opens a third day.
  for (int i = 0; i < 24 + 23 + 1; ++i) {
    Record record;
    record.time_ms = start + i * HOUR;
    // i = 30 lies on the Sunday and has no temperature. On the Saturday i % 24 - 10 runs from -10
    // to 13, so the mean is 1.5.
    record.temperature_c = i == 30 ? std::nullopt : std::optional<double>(i % 24 - 10.0);
    record.status = i == 30 ? RecordStatus::kNoSignal : RecordStatus::kOk;
    record.wind_m_s = 2.0;
    // Gusts come only with even i, so the Saturday's highest is at i = 22: 3 + 22 = 25.
    if (i % 2 == 0) record.gust_m_s = 3.0 + i;
    AddToSeries(days, record, HOUR, std::nullopt);
  }
  // An ASSERT, because the lines below index the kept days up to 2.
  ASSERT_EQ(days.kept.size(), 3u);
  const PeriodSummary& saturday = days.kept[0];
  EXPECT_EQ(LocalTimeText(saturday.start_ms, "%a %Y-%m-%d %H:%M"), "Sat 2026-03-28 00:00");
  EXPECT_EQ(saturday.records, 24u);
  EXPECT_EQ(saturday.values[kTemperature].lowest, -10.0);
  EXPECT_EQ(saturday.values[kTemperature].highest, 13.0);
  EXPECT_DOUBLE_EQ(*Mean(saturday.values[kTemperature]), 1.5);
  EXPECT_EQ(saturday.values[kGust].highest, 25.0);
  const PeriodSummary& sunday = days.kept[1];
  EXPECT_EQ(LocalTimeText(sunday.start_ms, "%a %Y-%m-%d"), "Sun 2026-03-29");
  EXPECT_EQ(sunday.end_ms - sunday.start_ms, 23 * HOUR);
  EXPECT_EQ(sunday.records, 23u);
  EXPECT_EQ(sunday.not_ok, 1u);
  // The record without a signal still counts among the 23 records, but adds no temperature value.
  EXPECT_EQ(sunday.values[kTemperature].count, 22u);
  // Each record stands for the hour passed to AddToSeries: 2 m/s over 23 hours is 165,600 m, the
  // record without a signal included.
  EXPECT_DOUBLE_EQ(sunday.wind_run_m, 2.0 * 23 * 3600);
  EXPECT_EQ(days.kept[2].records, 1u);
}

TEST_F(SensorreportLocalTime, OnlyTheDaysKeptAreKept) {
  PeriodSeries days = MakePeriodSeries(Period::kDay, 31 * DAY);
  const int64_t start = Utc("2026-01-01T12:00:00.000Z");
  for (int day = 0; day < 40; ++day) {
    Record record;
    // Noon UTC is 13:00 local, and no clock change falls in these weeks, so steps of 24 hours give
    // exactly one record per local day.
    record.time_ms = start + day * DAY;
    AddToSeries(days, record, HOUR, std::nullopt);
  }
  ASSERT_EQ(days.kept.size(), 31u);
  // The 40 records run from 1 January to 9 February. Keeping the newest 31 days drops the first
  // nine, which leaves 10 January in front.
  EXPECT_EQ(LocalTimeText(days.kept.front().start_ms, "%a %Y-%m-%d"), "Sat 2026-01-10");
  EXPECT_EQ(LocalTimeText(days.kept.back().start_ms, "%a %Y-%m-%d"), "Mon 2026-02-09");
  // A record from before the kept days is left out.
  Record old;
  old.time_ms = start;
  AddToSeries(days, old, HOUR, std::nullopt);
  EXPECT_EQ(LocalTimeText(days.kept.front().start_ms, "%a %Y-%m-%d"), "Sat 2026-01-10");
}

struct TickCase {
  const char* name;
  const char* zone;
  const char* start;
  const char* end;
  TickStep step;
  std::vector<std::string> labels;
};
// GoogleTest finds this by its name and prints the row's name in messages instead of the raw bytes
// of the struct.
void PrintTo(const TickCase& c, std::ostream* os) { *os << c.name; }

// InZone is already a test fixture, so only the parameter interface is added; TestWithParam would
// bring in a second testing::Test base.
class SensorreportTimeTicks : public InZone, public testing::WithParamInterface<TickCase> {};

TEST_P(SensorreportTimeTicks, FallOnLocalHoursAndDays) {
  const TickCase& c = GetParam();
  // Must come before the ticks are made and their times formatted, as both read the zone in force.
  Use(c.zone);
  std::vector<std::string> labels;
  for (const TimeTick& tick : MakeTimeTicks(Utc(c.start), Utc(c.end), c.step)) {
    labels.push_back(tick.label);
    // Hour steps and longer must fall on a full local hour, so their minute must be 0; a 15-minute
    // step allows 0, 15, 30 and 45.
    const int every = c.step.kind == TickStep::kMinutes ? c.step.minutes : 60;
    EXPECT_EQ(std::stoi(LocalTimeText(tick.time_ms, "%M")) % every, 0) << tick.label;
  }
  // Comparing the whole list also catches a missing, doubled or misplaced tick.
  EXPECT_EQ(labels, c.labels);
}

// POSIX offsets count westwards, so CET-1 is one hour ahead of UTC. A tick exactly at the end is
// included: in "minutes" 10:02Z gives 11:02. In "month_of_mondays" the start is already 01:00 on
// Monday 30 November, past that day's midnight, so the first label is 07 Dec. In "year_of_months"
// January shows the year.
INSTANTIATE_TEST_SUITE_P(
    Table, SensorreportTimeTicks,
    testing::Values(
        TickCase{"utc_day",
                 "UTC0",
                 "2026-12-23T01:10:00.000Z",
                 "2026-12-24T01:10:00.000Z",
                 {TickStep::kHours, 3},
                 {"03:00", "06:00", "09:00", "12:00", "15:00", "18:00", "21:00", "00:00"}},
        TickCase{"half_hour_zone",
                 "IST-5:30",
                 "2026-12-23T00:00:00.000Z",
                 "2026-12-23T12:00:00.000Z",
                 {TickStep::kHours, 3},
                 {"06:00", "09:00", "12:00", "15:00"}},
        // 02:00 does not exist on the day the clocks go forward.
        TickCase{"spring_forward",
                 "CET-1CEST,M3.5.0,M10.5.0/3",
                 "2026-03-28T23:30:00.000Z",
                 "2026-03-29T05:00:00.000Z",
                 {TickStep::kHours, 1},
                 {"01:00", "03:00", "04:00", "05:00", "06:00", "07:00"}},
        // 02:00 to 03:00 comes twice on the day they go back; a slot is ticked once.
        TickCase{"fall_back",
                 "CET-1CEST,M3.5.0,M10.5.0/3",
                 "2026-10-24T22:30:00.000Z",
                 "2026-10-25T05:00:00.000Z",
                 {TickStep::kHours, 3},
                 {"03:00", "06:00"}},
        // A zone 5:45 ahead: its quarter hours are those of UTC.
        TickCase{"quarter_hours",
                 "<+0545>-5:45",
                 "2026-12-23T00:05:00.000Z",
                 "2026-12-23T01:00:00.000Z",
                 {TickStep::kMinutes, 0, 15},
                 {"06:00", "06:15", "06:30", "06:45"}},
        TickCase{"minutes",
                 "CET-1CEST,M3.5.0,M10.5.0/3",
                 "2026-12-23T09:58:30.000Z",
                 "2026-12-23T10:02:00.000Z",
                 {TickStep::kMinutes, 0, 1},
                 {"10:59", "11:00", "11:01", "11:02"}},
        TickCase{"week_of_days",
                 "CET-1CEST,M3.5.0,M10.5.0/3",
                 "2026-03-25T12:00:00.000Z",
                 "2026-04-01T12:00:00.000Z",
                 {TickStep::kDays},
                 {"Thu 26", "Fri 27", "Sat 28", "Sun 29", "Mon 30", "Tue 31", "Wed 01"}},
        TickCase{"month_of_mondays",
                 "CET-1CEST,M3.5.0,M10.5.0/3",
                 "2026-11-30T00:00:00.000Z",
                 "2026-12-30T00:00:00.000Z",
                 {TickStep::kWeeks},
                 {"07 Dec", "14 Dec", "21 Dec", "28 Dec"}},
        TickCase{"year_of_months",
                 "CET-1CEST,M3.5.0,M10.5.0/3",
                 "2026-03-15T00:00:00.000Z",
                 "2027-03-15T00:00:00.000Z",
                 {TickStep::kMonths},
                 {"Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec", "2027", "Feb",
                  "Mar"}}));

// The values of TZ that the C library can use, and those it would silently take as UTC under a
// name of its making ("Europe" at UTC for a misspelt zone) or under none. The zone data is a
// folder of the test's own (TZDIR), so the machine's need not be installed.
TEST(SensorreportZone, UsableOrNot) {
  ScratchDir zones;
  // The folders must exist first, since an ofstream creates no directories and would fail without
  // a word.
  std::filesystem::create_directories(zones.File("Europe"));
  std::filesystem::create_directories(zones.File("America"));
  for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York"}) {
    // The temporary stream closes at the end of the statement, so the text is on disk before any
    // check. Only the leading TZif mark is genuine, so a usable verdict cannot depend on valid
    // tables behind it.
    std::ofstream(zones.File(zone)) << "TZif2 and the zone's data";
  }
  std::ofstream(zones.File("passwd")) << "root:x:0:0:root:/root:/bin/bash\n";
  // Opening a pipe for reading blocks while nobody writes, so a check that simply opened it would
  // hang. The ASSERT keeps the row from passing merely because the pipe is absent.
  ASSERT_EQ(mkfifo(zones.File("Europe/Pipe").c_str(), 0600), 0);
  setenv("TZDIR", zones.path().c_str(), 1);
  struct Case {
    std::string tz;
    bool usable;
  };
  // The accepted rules include less common forms: M3.4.4/26 means 26 hours after midnight starting
  // the fourth Thursday of March, so 02:00 on the Friday, and a negative time falls on the day
  // before. A start rule without an end rule, month 13, a trailing space and an unclosed bracket
  // are refused.
  for (const Case& c : {
           Case{"", true},
           Case{":", true},
           Case{"UTC", true},
           Case{"Europe/Berlin", true},
           Case{":Europe/Berlin", true},
           Case{zones.File("America/New_York"), true},
           Case{"CET-1CEST,M3.5.0,M10.5.0/3", true},
           Case{"EST5EDT", true},
           Case{"<+03>-3", true},
           Case{"NZST-12:00:00NZDT-13:00:00,M9.5.0,M4.1.0/3", true},
           Case{"IST-2IDT,M3.4.4/26,M10.5.0", true},
           Case{"XYZ+1ABC,J60,300/-1:30", true},
           Case{"Europe/Berln", false},
           Case{":Foo/Bar", false},
           Case{zones.File("passwd"), false},  // a file that holds no zone data
           Case{"Europe/Pipe", false},         // not waited on
           Case{"garbage123", false},          // an offset of 123 hours
           Case{"A", false},                   // a name shorter than three letters
           Case{"XYZ", false},                 // no offset
           Case{"CET-1CEST,M13.5.0,M10.5.0", false},
           Case{"CET-1CEST,M3.5.0", false},
           Case{"CET-1CEST,M3.5.0,M10.5.0/3 ", false},
           Case{"<+03-3", false},
       }) {
    EXPECT_EQ(ZoneUsable(c.tz), c.usable) << c.tz;
  }
  // The environment is shared by the whole process, so later tests would otherwise look for zones
  // in this folder.
  unsetenv("TZDIR");
}

// The first two fields are the range of the data; the rest is the axis expected for it.
struct AxisCase {
  double lowest;
  double highest;
  double axis_lowest;
  double axis_highest;
  double step;
  int decimals;
};

TEST(SensorreportValueAxis, StepsOfOneTwoOrFive) {
  for (const AxisCase& c : {
           AxisCase{0, 10, 0, 10, 2, 0},
           AxisCase{-3.2, 7.9, -5, 10, 5, 0},
           AxisCase{0, 16383.5, 0, 20000, 5000, 0},
           AxisCase{20.01, 20.23, 20, 20.25, 0.05, 2},
           AxisCase{0.0, 0.3, 0, 0.3, 0.1, 1},
           AxisCase{5, 5, 4, 6, 0.5, 1},  // a flat line
           AxisCase{-12.5, -12.5, -13.5, -11.5, 0.5, 1},
       }) {
    // With 6 asked for, the rows fit a step of a fifth of the range, rounded up to 1, 2 or 5 times
    // a power of ten: -3.2 to 7.9 spans 11.1, a fifth is 2.22, so 5. The ends then move out to
    // multiples of 5. A flat line is first widened by 1 each way.
    const ValueAxis axis = MakeValueAxis(c.lowest, c.highest, 6);
    EXPECT_DOUBLE_EQ(axis.step, c.step) << c.lowest << " to " << c.highest;
    // Multiples of a step such as 0.05 are not exact in binary, hence a tolerance.
    EXPECT_NEAR(axis.lowest, c.axis_lowest, 1e-9) << c.lowest << " to " << c.highest;
    EXPECT_NEAR(axis.highest, c.axis_highest, 1e-9) << c.lowest << " to " << c.highest;
    EXPECT_EQ(axis.decimals, c.decimals) << c.lowest << " to " << c.highest;
    EXPECT_LE(axis.ticks.size(), 9u);
    // The outermost ticks must sit on the ends of the axis, so that no part of the scale is left
    // unlabelled.
    EXPECT_NEAR(axis.ticks.front(), axis.lowest, 1e-9);
    EXPECT_NEAR(axis.ticks.back(), axis.highest, 1e-9);
  }
}

}  // namespace
