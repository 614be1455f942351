// The page's summaries against records of known answers: the days' extremes with their local
// times, mean wind, wind run, wind chill and degree-days; the hours and where their lines
// break; the months; the records over everything read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "record/record_time.h"
#include "sensorreport/local_time.h"
#include "sensorreport/month_summary.h"
#include "sensorreport/summaries.h"
#include "sensorreport/wind_chill.h"
#include "tests/unit/in_zone.h"

namespace {

constexpr int64_t MINUTE = 60'000;
constexpr int64_t TEN_MINUTES = 10 * MINUTE;
constexpr int64_t HOUR = 60 * MINUTE;
constexpr int64_t DAY = 24 * HOUR;

int64_t Utc(const char* text) { return *ParseUtcTime(text); }

std::string Local(int64_t time_ms) { return LocalTimeText(time_ms, "%Y-%m-%d %H:%M"); }

Record At(int64_t time_ms, std::optional<double> temperature, std::optional<double> wind,
          std::optional<double> gust = std::nullopt) {
  Record record;
  record.time_ms = time_ms;
  record.temperature_c = temperature;
  record.wind_m_s = wind;
  record.gust_m_s = gust;
  record.status = temperature ? RecordStatus::kOk : RecordStatus::kNoSignal;
  return record;
}

TEST(SensorreportWindChill, MatchesTheChartWhereItIsDefined) {
  struct Case {
    double temperature_c;
    double wind_km_h;
    std::optional<int> chart;  // the published chart's whole degrees
  };
  for (const Case& c : {Case{-10, 20, -18}, Case{-20, 30, -33}, Case{0, 10, -3}, Case{5, 5, 4},
                        Case{-30, 60, -50}, Case{10, 4.81, 10}, Case{10.01, 30, std::nullopt},
                        Case{-5, 4.8, std::nullopt}, Case{-5, 0, std::nullopt}}) {
    const std::optional<double> chill = WindChill(c.temperature_c, c.wind_km_h / 3.6);
    ASSERT_EQ(chill.has_value(), c.chart.has_value()) << c.temperature_c << " " << c.wind_km_h;
    if (chill) {
      EXPECT_EQ(std::lround(*chill), *c.chart) << c.temperature_c << " " << c.wind_km_h;
    }
  }
}

using SensorreportSummaries = InZone;

// Records every 10 minutes through Wednesday 2026-12-23, local time (UTC+1): 5 °C and 4 m/s
// with a gust of 6, but a low of -2.5 at 06:20, a high of 9.75 at 14:40 and again at 15:00, a
// peak gust of 12.5 at 13:10, and no signal at 18:00.
std::vector<Record> KnownDay() {
  std::vector<Record> records;
  const int64_t midnight = Utc("2026-12-22T23:00:00.000Z");
  for (int64_t t = midnight; t < midnight + 144 * TEN_MINUTES; t += TEN_MINUTES) {
    const std::string local = LocalTimeText(t, "%H:%M");
    Record record = At(t, 5.0, 4.0, 6.0);
    if (local == "06:20") record.temperature_c = -2.5;
    if (local == "14:40" || local == "15:00") record.temperature_c = 9.75;
    if (local == "13:10") record.gust_m_s = 12.5;
    if (local == "18:00") record = At(t, std::nullopt, 4.0, 6.0);
    records.push_back(record);
  }
  return records;
}

TEST_F(SensorreportSummaries, ADayKeepsItsExtremesWithTheirLocalTimes) {
  Summaries summaries = MakeSummaries();
  for (const Record& record : KnownDay()) {
    AddToSummaries(summaries, record, TEN_MINUTES);
    AddToAllTime(summaries.all, record);
  }
  ASSERT_EQ(summaries.days.kept.size(), 1u);
  const PeriodSummary& day = summaries.days.kept[0];
  EXPECT_EQ(Local(day.start_ms), "2026-12-23 00:00");
  EXPECT_EQ(Local(day.end_ms), "2026-12-24 00:00");
  EXPECT_EQ(day.records, 144u);
  EXPECT_EQ(day.not_ok, 1u);
  const ValueStats& temperature = day.values[kTemperature];
  EXPECT_EQ(temperature.lowest, -2.5);
  EXPECT_EQ(Local(temperature.lowest_ms), "2026-12-23 06:20");
  EXPECT_EQ(temperature.highest, 9.75);
  EXPECT_EQ(Local(temperature.highest_ms), "2026-12-23 14:40");  // the first of the two
  EXPECT_EQ(temperature.count, 143u);
  EXPECT_DOUBLE_EQ(*Mean(temperature), (140 * 5.0 - 2.5 + 2 * 9.75) / 143);
  EXPECT_EQ(day.values[kGust].highest, 12.5);
  EXPECT_EQ(Local(day.values[kGust].highest_ms), "2026-12-23 13:10");
  EXPECT_DOUBLE_EQ(*Mean(day.values[kWind]), 4.0);
  // 4 m/s for the whole day: 345.6 km.
  EXPECT_DOUBLE_EQ(day.wind_run_m, 4.0 * 86'400);
  // 4 m/s is 14.4 km/h, so the wind chill is defined at every temperature of the day; its
  // lowest is at the lowest temperature.
  EXPECT_NEAR(day.wind_chill.lowest, -7.375, 0.001);
  EXPECT_EQ(Local(day.wind_chill.lowest_ms), "2026-12-23 06:20");
  EXPECT_DOUBLE_EQ(HeatingDegreeDays(day, 18), 18 - *Mean(temperature));
  EXPECT_EQ(CoolingDegreeDays(day, 18), 0);
  EXPECT_DOUBLE_EQ(CoolingDegreeDays(day, 2), *Mean(temperature) - 2);
  // The same extremes over everything read.
  EXPECT_EQ(Local(summaries.all.values[kTemperature].lowest_ms), "2026-12-23 06:20");
  EXPECT_EQ(Local(summaries.all.values[kGust].highest_ms), "2026-12-23 13:10");
}

TEST_F(SensorreportSummaries, HoursAreLocalAndBreakWhereNoValueCameForLongerThanAnHour) {
  PeriodSeries hours = MakePeriodSeries(Period::kHour, 31 * DAY);
  // Every 10 minutes from 10:00 to 13:50 local, but none after 11:00 until 12:10 (a gap of
  // 70 minutes) and no wind from 13:00 to 13:30 (a gap of 40 minutes, shorter than an hour).
  const int64_t start = Utc("2026-12-23T09:00:00.000Z");
  for (int i = 0; i < 24; ++i) {
    const int64_t t = start + i * TEN_MINUTES;
    if (i >= 7 && i < 13) continue;
    const bool calm = i >= 19 && i < 22;
    AddToSeries(hours, At(t, 1.0 * i, calm ? std::nullopt : std::optional<double>(i)), TEN_MINUTES,
                std::nullopt);
  }
  struct Expected {
    const char* start;
    uint64_t temperatures;
    double mean;
    double lowest;
    double highest;
    bool starts_piece;
  };
  const std::vector<Expected> expected = {
      {"2026-12-23 10:00", 6, 2.5, 0, 5, true},
      {"2026-12-23 11:00", 1, 6, 6, 6, false},
      {"2026-12-23 12:00", 5, 15, 13, 17, true},
      {"2026-12-23 13:00", 6, 20.5, 18, 23, false},
  };
  ASSERT_EQ(hours.kept.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const PeriodSummary& hour = hours.kept[i];
    const ValueStats& t = hour.values[kTemperature];
    EXPECT_EQ(Local(hour.start_ms), expected[i].start);
    EXPECT_EQ(hour.end_ms - hour.start_ms, HOUR);
    EXPECT_EQ(t.count, expected[i].temperatures) << expected[i].start;
    EXPECT_DOUBLE_EQ(*Mean(t), expected[i].mean) << expected[i].start;
    EXPECT_EQ(t.lowest, expected[i].lowest) << expected[i].start;
    EXPECT_EQ(t.highest, expected[i].highest) << expected[i].start;
    EXPECT_EQ(hour.starts_piece[kTemperature], expected[i].starts_piece) << expected[i].start;
    EXPECT_EQ(hour.starts_piece[kWind], expected[i].starts_piece) << expected[i].start;
  }
  EXPECT_EQ(hours.kept[3].values[kWind].count, 3u);
}

TEST_F(SensorreportSummaries, TheDayTheClocksGoBackHas25LocalHours) {
  Summaries summaries = MakeSummaries();
  const int64_t midnight = Utc("2026-10-24T22:00:00.000Z");
  for (int64_t t = midnight; t < midnight + 25 * HOUR; t += TEN_MINUTES) {
    AddToSummaries(summaries, At(t, 5.0, 2.0), TEN_MINUTES);
  }
  ASSERT_EQ(summaries.days.kept.size(), 1u);
  EXPECT_EQ(summaries.days.kept[0].records, 150u);
  EXPECT_DOUBLE_EQ(summaries.days.kept[0].wind_run_m, 2.0 * 25 * 3600);
  ASSERT_EQ(summaries.hours.kept.size(), 25u);
  // 02:00 comes twice: once in summer time, once in winter time.
  EXPECT_EQ(LocalTimeText(summaries.hours.kept[2].start_ms, "%H:%M %Z"), "02:00 CEST");
  EXPECT_EQ(LocalTimeText(summaries.hours.kept[3].start_ms, "%H:%M %Z"), "02:00 CET");
  for (const PeriodSummary& hour : summaries.hours.kept) EXPECT_EQ(hour.records, 6u);
}

TEST_F(SensorreportSummaries, MonthsSumTheirDaysAndOnlyTheLastAreShown) {
  PeriodSeries days = MakePeriodSeries(Period::kDay, 400 * DAY);
  // One record at local noon of each day from 2026-09-15 to 2026-12-31: 30 °C in September
  // (12 cooling degree-days a day), -2 °C later (20 heating degree-days), 3 m/s for an hour.
  for (int64_t t = Utc("2026-09-15T10:00:00.000Z"); t < Utc("2027-01-01T00:00:00.000Z"); t += DAY) {
    const bool september = LocalTimeText(t, "%m") == "09";
    AddToSeries(days, At(t, september ? 30.0 : -2.0, 3.0, 5.0), HOUR, std::nullopt);
  }
  AddToSeries(days, At(Utc("2026-11-07T13:15:00.000Z"), -9.5, 3.0, 17.0), 0, std::nullopt);
  const std::vector<CalendarSummary> months = LastMonths(days, 3, 18);
  ASSERT_EQ(months.size(), 3u);
  EXPECT_EQ(months[0].period, "2026-12");
  EXPECT_EQ(months[1].period, "2026-11");
  EXPECT_EQ(months[2].period, "2026-10");
  EXPECT_DOUBLE_EQ(months[0].heating_degree_days, 31 * 20.0);
  EXPECT_EQ(months[0].cooling_degree_days, 0);
  EXPECT_DOUBLE_EQ(months[0].wind_run_m, 31 * 3.0 * 3600);
  EXPECT_EQ(months[1].records, 31u);
  EXPECT_EQ(months[1].values[kTemperature].lowest, -9.5);
  EXPECT_EQ(Local(months[1].values[kTemperature].lowest_ms), "2026-11-07 14:15");
  EXPECT_EQ(Local(months[1].values[kGust].highest_ms), "2026-11-07 14:15");
  // The 7th's mean is -5.75: 23.75 heating degree-days instead of 20.
  EXPECT_DOUBLE_EQ(months[1].heating_degree_days, 29 * 20.0 + 23.75);
  const std::vector<CalendarSummary> all = LastMonths(days, 12, 18);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[3].period, "2026-09");
  EXPECT_DOUBLE_EQ(all[3].cooling_degree_days, 16 * 12.0);
  EXPECT_EQ(Local(all[3].first_ms), "2026-09-15 00:00");
}

TEST_F(SensorreportSummaries, ARecordBackInTimeJoinsItsPeriodOnlyWhileItIsKept) {
  PeriodSeries days = MakePeriodSeries(Period::kDay, 3 * DAY);
  const int64_t noon = Utc("2026-12-01T11:00:00.000Z");
  for (int day = 0; day < 5; ++day) AddToSeries(days, At(noon + day * DAY, 1, 1), 0, std::nullopt);
  ASSERT_EQ(days.kept.size(), 3u);
  EXPECT_EQ(Local(days.kept.front().start_ms), "2026-12-03 00:00");
  AddToSeries(days, At(noon + 2 * DAY + MINUTE, -4, 1), 0, std::nullopt);  // the 3rd, kept
  AddToSeries(days, At(noon, -8, 1), 0, std::nullopt);                     // the 1st, gone
  EXPECT_EQ(days.kept.front().values[kTemperature].lowest, -4);
  EXPECT_EQ(days.kept.front().records, 2u);
  EXPECT_EQ(days.kept.size(), 3u);
  EXPECT_EQ(Local(days.kept.back().start_ms), "2026-12-05 00:00");
}

}  // namespace

namespace {

// Two records a day, at 06:00 and 14:00 local, each standing for an hour.
void AddDay(PeriodSeries& days, const char* date, std::optional<double> low,
            std::optional<double> high, double wind, double gust) {
  const int64_t morning = Utc((std::string(date) + "T05:00:00.000Z").c_str());
  AddToSeries(days, At(morning, low, wind, gust), HOUR, std::nullopt);
  AddToSeries(days, At(morning + 8 * HOUR, high, wind, gust), HOUR, std::nullopt);
}

}  // namespace

// Each month and year keeps its records and when they were reached: the extremes of its
// records, and the days of the greatest wind run and of the warmest and coldest mean; a tie
// keeps the earlier day, a day without a temperature is no warmest or coldest.
TEST_F(SensorreportSummaries, MonthsAndYearsKeepTheirRecordsWithTheirDays) {
  PeriodSeries days = MakePeriodSeries(Period::kDay, 400 * DAY);
  AddDay(days, "2026-12-29", 4, 10, 1, 3);   // mean 7: December's warmest
  AddDay(days, "2026-12-30", 1, 5, 8, 20);   // the most wind of all
  AddDay(days, "2026-12-31", -6, -2, 2, 4);  // mean -4: the coldest of all
  AddDay(days, "2027-01-02", 8, 12, 3, 6);   // mean 10: the warmest of all
  AddDay(days, "2027-01-03", 0, 2, 5, 9);    // mean 1
  AddDay(days, "2027-01-04", 1, 1, 4, 7);    // mean 1 again, later
  AddDay(days, "2027-01-05", std::nullopt, std::nullopt, 0.5, 1);
  const auto day = [](const DayExtreme& e) { return LocalTimeText(e.day_ms, "%Y-%m-%d"); };
  struct Expected {
    const char* period;
    const char* warmest;
    double warmest_mean;
    const char* coldest;
    double coldest_mean;
    const char* windiest;
    double wind_run_m;
    double highest_wind;
    const char* highest_wind_at;
  };
  const auto check = [&](const CalendarSummary& s, const Expected& e) {
    EXPECT_EQ(s.period, e.period);
    EXPECT_EQ(day(s.warmest_day), e.warmest) << e.period;
    EXPECT_DOUBLE_EQ(s.warmest_day.value, e.warmest_mean) << e.period;
    EXPECT_EQ(day(s.coldest_day), e.coldest) << e.period;
    EXPECT_DOUBLE_EQ(s.coldest_day.value, e.coldest_mean) << e.period;
    EXPECT_EQ(day(s.greatest_wind_run), e.windiest) << e.period;
    EXPECT_DOUBLE_EQ(s.greatest_wind_run.value, e.wind_run_m) << e.period;
    EXPECT_EQ(s.values[kWind].highest, e.highest_wind) << e.period;
    EXPECT_EQ(Local(s.values[kWind].highest_ms), e.highest_wind_at) << e.period;
  };
  const std::vector<CalendarSummary> months = LastMonths(days, 12, 18);
  ASSERT_EQ(months.size(), 2u);
  check(months[0], {"2027-01", "2027-01-02", 10, "2027-01-03", 1, "2027-01-03", 5 * 2 * 3600.0, 5,
                    "2027-01-03 06:00"});
  check(months[1], {"2026-12", "2026-12-29", 7, "2026-12-31", -4, "2026-12-30", 8 * 2 * 3600.0, 8,
                    "2026-12-30 06:00"});
  const std::vector<CalendarSummary> years = LastYears(days, 5, 18);
  ASSERT_EQ(years.size(), 2u);
  check(years[0], {"2027", "2027-01-02", 10, "2027-01-03", 1, "2027-01-03", 5 * 2 * 3600.0, 5,
                   "2027-01-03 06:00"});
  check(years[1], {"2026", "2026-12-29", 7, "2026-12-31", -4, "2026-12-30", 8 * 2 * 3600.0, 8,
                   "2026-12-30 06:00"});
  // December's means of 7, 3 and -4 against the base of 18 °C, and against 0 °C.
  EXPECT_DOUBLE_EQ(years[1].heating_degree_days, 11 + 15 + 22);
  EXPECT_EQ(years[1].cooling_degree_days, 0);
  EXPECT_DOUBLE_EQ(LastYears(days, 5, 0)[1].heating_degree_days, 4);
  EXPECT_DOUBLE_EQ(LastYears(days, 5, 0)[1].cooling_degree_days, 7 + 3);
}
