// The plots' lines: decimation per pixel column that keeps every peak, the breaks at gaps in the
// records, the window kept, the typical spacing of the records that tells a gap, and the lines of
// hourly summaries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sensorreport/decimation.h"
#include "sensorreport/period_summary.h"
#include "sensorreport/record_spacing.h"
#include "sensorreport/svg_plot.h"
#include "sensorreport/units.h"
#include "tests/unit/in_zone.h"

namespace {

constexpr int64_t MINUTE = 60'000;
constexpr int64_t DAY = 24 * 60 * MINUTE;

TEST(SensorreportDecimation, EachColumnKeepsItsFirstLowestHighestAndLast) {
  DecimatedLine line = MakeDecimatedLine(DAY, PLOT_COLUMNS);  // 2 minutes a column
  ASSERT_EQ(line.column_ms, 2 * MINUTE);
  // A second-by-second record for 10 minutes with one spike and one dip among them.
  for (int s = 0; s < 600; ++s) {
    const double value = s == 137 ? 40.0 : s == 421 ? -30.0 : 20.0 + (s % 120) / 1000.0;
    AddValue(line, s * 1000, value);
  }
  ASSERT_EQ(line.kept.size(), 5u);
  EXPECT_EQ(line.kept[1].highest, 40.0);
  EXPECT_EQ(line.kept[3].lowest, -30.0);
  for (const PixelColumn& column : line.kept) {
    EXPECT_EQ(column.first, 20.0);
    EXPECT_EQ(column.last, 20.119);
  }
  EXPECT_TRUE(line.kept[0].starts_piece);
  EXPECT_FALSE(line.kept[1].starts_piece);
  EXPECT_EQ(CountPieces(line, line.kept.back().index), 1);
}

TEST(SensorreportDecimation, GapsBreakTheLine) {
  struct Case {
    const char* name;
    std::vector<int64_t> gaps_before_minute;  // a gap is added before these minutes' values
    int pieces;
  };
  for (const Case& c :
       {Case{"none", {}, 1}, Case{"between_columns", {10}, 2},  // minute 10 starts column 5
        Case{"inside_a_column", {11}, 2},                       // minute 11 is column 5's second
        Case{"two", {4, 30}, 3}}) {
    DecimatedLine line = MakeDecimatedLine(DAY, PLOT_COLUMNS);
    for (int64_t minute = 0; minute < 60; ++minute) {
      for (const int64_t gap : c.gaps_before_minute) {
        if (gap == minute) AddGap(line);
      }
      AddValue(line, minute * MINUTE, static_cast<double>(minute));
    }
    EXPECT_EQ(CountPieces(line, line.kept.back().index), c.pieces) << c.name;
  }
}

TEST(SensorreportDecimation, OnlyTheWindowIsKept) {
  DecimatedLine line = MakeDecimatedLine(DAY, PLOT_COLUMNS);
  for (int64_t minute = 0; minute < 3 * 24 * 60; ++minute) {
    AddValue(line, minute * MINUTE, minute == 60 ? 99.0 : 1.0);
  }
  EXPECT_EQ(line.kept.size(), static_cast<size_t>(PLOT_COLUMNS));
  const std::optional<ValueRange> range = WindowRange(line, line.kept.back().index);
  ASSERT_TRUE(range);
  EXPECT_EQ(range->highest, 1.0);  // the peak of the first day is out of the window
  // A record back in time joins its column and breaks the line; one before the window is
  // dropped.
  AddValue(line, (3 * 24 * 60 - 30) * MINUTE, 5.0);
  AddValue(line, 0, 7.0);
  EXPECT_EQ(WindowRange(line, line.kept.back().index)->highest, 5.0);
  EXPECT_EQ(CountPieces(line, line.kept.back().index), 2);
}

TEST(SensorreportSpacing, MedianOfTheLastSpacingsTellsAGap) {
  RecordSpacing spacing;
  EXPECT_EQ(TypicalSpacing(spacing), 0);
  int64_t t = 0;
  EXPECT_FALSE(NoteRecordTime(spacing, t));
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(NoteRecordTime(spacing, t += MINUTE + i % 3));
  EXPECT_NEAR(static_cast<double>(TypicalSpacing(spacing)), MINUTE, 3);
  EXPECT_TRUE(NoteRecordTime(spacing, t += 2 * MINUTE));  // one missing row
  EXPECT_FALSE(NoteRecordTime(spacing, t += MINUTE));
  EXPECT_TRUE(NoteRecordTime(spacing, t += 3 * DAY));  // the recorder was off
  EXPECT_NEAR(static_cast<double>(TypicalSpacing(spacing)), MINUTE, 3);
  EXPECT_FALSE(NoteRecordTime(spacing, t += MINUTE + MINUTE / 4));  // late, not missing
  EXPECT_TRUE(NoteRecordTime(spacing, t - 5 * MINUTE));             // back in time
}

// Lines of hourly summaries: the mean, the highest and the band of the extremes, each with its
// values in the plot's unit and broken where an hour without values lies between.
using SensorreportPeriodLines = InZone;

TEST_F(SensorreportPeriodLines, DrawMeansHighestsAndBandsInThePlotsUnit) {
  constexpr int64_t HOUR = 60 * MINUTE;
  PeriodSeries hours = MakePeriodSeries(Period::kHour, 31 * DAY);
  // Two hours of records every 10 minutes (0 and 10 °C, then 20 and 30 °C), an hour without
  // any, then one more hour at -5 °C; gusts of half the number, in m/s.
  const auto add = [&](int64_t t, double temperature) {
    Record record;
    record.time_ms = t;
    record.temperature_c = temperature;
    record.gust_m_s = temperature / 2;
    AddToSeries(hours, record, 10 * MINUTE, std::nullopt);
  };
  for (int64_t i = 0; i < 6; ++i) add(i * 10 * MINUTE, i % 2 == 0 ? 0 : 10);
  for (int64_t i = 0; i < 6; ++i) add(HOUR + i * 10 * MINUTE, i % 2 == 0 ? 20 : 30);
  for (int64_t i = 0; i < 6; ++i) add(3 * HOUR + i * 10 * MINUTE, -5);
  PlotContent plot;
  const Units units = *UnitsPreset("us");
  plot.start_ms = 0;
  plot.end_ms = 4 * HOUR;
  struct Case {
    Measure measure;
    LineDraw draw;
    double lowest;  // in °F or mph
    double highest;
    int pieces;
  };
  for (const Case& c :
       {Case{kTemperature, LineDraw::kMean, 23, 77, 2},   // -5 and 25 °C
        Case{kTemperature, LineDraw::kRange, 23, 86, 2},  // -5 and 30 °C
        Case{kGust, LineDraw::kHighest, -2.5 * 3600 / 1609.344, 15 * 3600 / 1609.344, 2}}) {
    plot.unit = c.measure == kGust ? units.wind : units.temperature;
    PlotLine line;
    line.periods = &hours;
    line.measure = c.measure;
    line.draw = c.draw;
    const std::optional<ValueRange> range = LineRange(plot, line);
    ASSERT_TRUE(range);
    EXPECT_NEAR(range->lowest, c.lowest, 1e-9);
    EXPECT_NEAR(range->highest, c.highest, 1e-9);
    EXPECT_EQ(CountPieces(plot, line), c.pieces);
  }
  // A window that leaves out the first hour.
  plot.unit = units.temperature;
  plot.start_ms = HOUR;
  PlotLine mean;
  mean.periods = &hours;
  EXPECT_NEAR(LineRange(plot, mean)->highest, 77, 1e-9);
  EXPECT_NEAR(LineRange(plot, mean)->lowest, 23, 1e-9);
  EXPECT_EQ(CountPieces(plot, mean), 2);
}

}  // namespace
