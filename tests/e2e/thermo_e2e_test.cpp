// thermo end to end on the simulated PC: the temperature on row 12, the normal end, and the
// calibration files it refuses before its first count.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/common/kit_programs.h"
#include "tests/common/pty_harness.h"
#include "tests/e2e/measuring_steps.h"

namespace e2e {
namespace {

using testing::Eq;
using testing::HasSubstr;
using testing::MatchesRegex;

const MenuTitle TITLE = {18, 18, "MERENI TEPLOTY S KTY10-6"};

TEST(Thermo, ShowsTheTemperatureOnRow12AndEndsCleanlyOnAKey) {
  const std::string udaj = LinearUdaj(-4900, 10000);  // count 100 is 5.00 degrees
  KitRun run("thermo", "dsr=" + HertzCounting(100), &udaj);
  PtyHarness& h = run.Start();
  ASSERT_TRUE(ShowsPortMenu(h, TITLE));
  ASSERT_TRUE(ChoosePort(h));

  ASSERT_TRUE(WaitForRows(h, {{12, Eq(TemperatureLine("5.00"))}}));
  ExpectMeasuringScreen(h);
  ExpectBlankBut(h, {4, 12});

  h.SendKeys("q");
  ExpectNormalEnd(run, "q");
}

struct Reading {
  const char* name;
  int count_at_zero;  // of a table with 10,000 counts per 10 degrees, read at count 100
  const char* shown;
};
void PrintTo(const Reading& c, std::ostream* os) { *os << c.name; }

class ThermoReading : public testing::TestWithParam<Reading> {};

// A thousandth of a degree per count: count 100 is exactly the temperature of each case.
TEST_P(ThermoReading, ShowsTheTemperatureWithTwoDecimals) {
  const Reading& c = GetParam();
  const std::string udaj = LinearUdaj(c.count_at_zero, 10000);
  KitRun run("thermo", "dsr=" + HertzCounting(100), &udaj);
  PtyHarness& h = run.Start();
  ASSERT_TRUE(ShowsPortMenu(h, TITLE));
  ASSERT_TRUE(ChoosePort(h));
  EXPECT_TRUE(WaitForRows(h, {{12, Eq(TemperatureLine(c.shown))}}));
}

INSTANTIATE_TEST_SUITE_P(Temperatures, ThermoReading,
                         testing::Values(Reading{"Plus23_456", 100 - 23456, "23.46"},
                                         Reading{"Minus1_5", 100 + 1500, "-1.50"},
                                         Reading{"Plus0_004", 100 - 4, "0.00"}),
                         [](const testing::TestParamInfo<Reading>& info) {
                           return info.param.name;
                         });

class ThermoCalibrationFailure : public testing::TestWithParam<CalibrationFailure> {};

// The menu is cleared before "udaj" is read, so the report stands alone at the top-left; the
// row-4 line, written before the first count, never comes.
TEST_P(ThermoCalibrationFailure, EndsBeforeTheFirstCountWithTheReportAlone) {
  const CalibrationFailure& c = GetParam();
  const std::string udaj = c.udaj ? c.udaj : "";
  KitRun run("thermo", "dsr=100", c.udaj ? &udaj : nullptr);
  const std::string stderr_file = StderrToFile(run);
  PtyHarness& h = run.Start();
  ASSERT_TRUE(ShowsPortMenu(h, TITLE));

  ExpectReportAfterThePauses(h, c.code);
  if (HasFatalFailure()) return;
  EXPECT_THAT(h.Row(1), MatchesRegex(ReportPattern(c.code))) << h.Dump();
  const std::string explanation = ReadWholeFile(stderr_file);
  EXPECT_THAT(explanation, HasSubstr(c.explanation));
  EXPECT_EQ(std::count(explanation.begin(), explanation.end(), '\n'), 1) << explanation;
  ExpectBlankBut(h, {1});
  // The report is in the screen's colours; the hidden cursor is handed back visible.
  EXPECT_TRUE(RowsHaveColours(h, 1, h.Rows(), 0, 7));
  EXPECT_TRUE(h.CursorVisible()) << h.Dump();
  ExpectTerminalAndTimerRestored(run);
}

INSTANTIATE_TEST_SUITE_P(
    Udaj, ThermoCalibrationFailure,
    testing::Values(
        CalibrationFailure{"Missing", nullptr, 2,
                           "no calibration file \"udaj\" in this directory; run calentry here, "
                           "or copy the sample: cp /"},
        CalibrationFailure{"MalformedValue", "1000\t1100\t1210\t$\t1460\t1600\t", 106,
                           "value 4 (the count at 30 degrees) is \"$\", which is not an integer"},
        // A zero divisor in the first segment, which every count uses.
        CalibrationFailure{"EqualNeighbours", "1000\t1000\t1210\t1330\t1460\t1600\t", 106,
                           "value 1 (the count at 0 degrees) and value 2 (the count at 10 "
                           "degrees) are both 1000"},
        // Refused although count 100 never reaches that segment.
        CalibrationFailure{"EqualNeighboursHigherUp", "1000\t1100\t1210\t1210\t1460\t1600\t", 106,
                           "value 3 (the count at 20 degrees) and value 4"},
        CalibrationFailure{"Empty", "", 106, "The file holds only 0 of the 6 values"}),
    [](const testing::TestParamInfo<CalibrationFailure>& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
