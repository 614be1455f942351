// station end to end on the simulated PC: temperature on row 7 and wind on rows 10 and 13, when
// a key ends the loop, Ctrl-C in the pause, and a missing or malformed "udaj".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/common/kit_programs.h"
#include "tests/common/pty_harness.h"
#include "tests/e2e/measuring_steps.h"

namespace e2e {
namespace {

using std::chrono::steady_clock;
using testing::Contains;
using testing::Eq;
using testing::Not;

const MenuTitle TITLE = {15, 18, "MERENI TEPLOTY A RYCHLOSTI VETRU "};

std::string WindLine(std::string_view value) {
  return At(24, "RYCHLOST VETRU JE " + std::string(value) + " M/VTERINU");
}
std::string KmPerHourLine(std::string_view value) {
  return At(27, "TO SE ROVNA " + std::string(value) + " KM/HODINU");
}

// Count 100 is 5.00 degrees.
const std::string FIVE_DEGREES_UDAJ = LinearUdaj(-4900, 10000);
const std::string FIVE_DEGREES = "dsr=" + HertzCounting(100);
const std::string ELEVEN_PULSES = "cts=" + HertzCounting(11);

PtyHarness& StartAndChoosePort(KitRun& run) {
  PtyHarness& h = run.Start();
  EXPECT_TRUE(ShowsPortMenu(h, TITLE));
  EXPECT_TRUE(ChoosePort(h));
  return h;
}

TEST(Station, ShowsTemperatureAndWindOnTheirRowsAndEndsCleanlyOnAKey) {
  KitRun run("station", FIVE_DEGREES + " " + ELEVEN_PULSES, &FIVE_DEGREES_UDAJ);
  PtyHarness& h = StartAndChoosePort(run);

  ASSERT_TRUE(WaitForRows(h, {{7, Eq(TemperatureLine("5.00"))},
                              {10, Eq(WindLine("5.5"))},
                              {13, Eq(KmPerHourLine("19.8"))}}));
  ExpectMeasuringScreen(h);
  ExpectBlankBut(h, {4, 7, 10, 13});

  h.SendKeys(" ");
  ExpectNormalEnd(run, " ");
}

struct WindCase {
  const char* name;
  std::string cts;
  const char* metres_per_second;
  const char* kilometres_per_hour;
};
void PrintTo(const WindCase& c, std::ostream* os) { *os << c.name; }

class StationWind : public testing::TestWithParam<WindCase> {};

TEST_P(StationWind, KilometresPerHourAreTheShownSpeedConverted) {
  const WindCase& c = GetParam();
  KitRun run("station", FIVE_DEGREES + " cts=" + c.cts, &FIVE_DEGREES_UDAJ);
  PtyHarness& h = StartAndChoosePort(run);
  EXPECT_TRUE(WaitForRows(h, {{10, Eq(WindLine(c.metres_per_second))},
                              {13, Eq(KmPerHourLine(c.kilometres_per_hour))}}));
}

INSTANTIATE_TEST_SUITE_P(
    Counts, StationWind,
    testing::Values(WindCase{"InputOff", "off", "0.0", "0.0"},
                    WindCase{"InputStaysOn", "on", "0.0", "0.0"},
                    // Past the 1,092 that a 16-bit product of the count by 30 would hold.
                    WindCase{"Pulses1093", HertzCounting(1093), "546.5", "1967.4"}),
    [](const testing::TestParamInfo<WindCase>& info) { return info.param.name; });

// Each line is renewed every cycle of about 4 s and gets shorter from one cycle to the next; the
// row-4 line stands throughout. The steps repeat, so that a pair of cycles that a busy machine
// disturbed is made up by the next.
TEST(Station, RenewsTheLinesEachCycleAndShorterValuesLeaveNothingOfLongerOnes) {
  // Count 125 is 10.25 degrees, count 75 is 9.75.
  const std::string udaj = LinearUdaj(-900, 1000);
  const std::string dsr = HertzCounting(125) + "," + HertzCounting(75);
  const std::string cts = HertzCounting(21) + "," + HertzCounting(3);
  KitRun run("station", "dsr=" + dsr + "," + dsr + " cts=" + cts + "," + cts, &udaj);
  PtyHarness& h = StartAndChoosePort(run);
  ASSERT_TRUE(WaitForRows(h, {{7, Eq(TemperatureLine("10.25"))},
                              {10, Eq(WindLine("10.5"))},
                              {13, Eq(KmPerHourLine("37.8"))}}));
  const steady_clock::time_point longer_shown = steady_clock::now();
  ASSERT_TRUE(WaitForRows(h, {{7, Eq(TemperatureLine("9.75"))},
                              {10, Eq(WindLine("1.5"))},
                              {13, Eq(KmPerHourLine("5.4"))}}));
  const double cycle = SecondsSince(longer_shown);
  // Two counts and the 2 s pause; a busy machine stretches the counts, so only the least is bound.
  EXPECT_GE(cycle, 3.5);
  ExpectMeasuringScreen(h);
}

// A second cycle would count nothing on DSR and show 4.90 degrees.
class StationKey : public testing::Test {
 protected:
  StationKey() : run_("station", FIVE_DEGREES + ",off " + ELEVEN_PULSES, &FIVE_DEGREES_UDAJ) {}

  KitRun run_;
};

const std::string FIRST_CYCLE = TemperatureLine("5.00");
const std::string SECOND_CYCLE = TemperatureLine("4.90");

TEST_F(StationKey, KeyDuringThePreparationEndsTheProgramAfterOneFullCycle) {
  PtyHarness& h = run_.Start();
  ASSERT_TRUE(ShowsPortMenu(h, TITLE));
  h.SendKeys("1");
  h.SendKeys("k");
  const auto seen = RowsSeenUntilExit(h, {7, 13});
  EXPECT_THAT(seen.at(7), Contains(FIRST_CYCLE));
  EXPECT_THAT(seen.at(13), Contains(KmPerHourLine("19.8")));
  EXPECT_THAT(seen.at(7), Not(Contains(SECOND_CYCLE)));
  ExpectNormalEnd(run_, "k");
}

// Row 7 is written when the temperature count ends; the key then comes during the wind count.
TEST_F(StationKey, KeyDuringACountEndsTheLoopOnlyAfterThatCyclesPause) {
  PtyHarness& h = run_.Start();
  ASSERT_TRUE(ShowsPortMenu(h, TITLE));
  ASSERT_TRUE(ChoosePort(h));
  ASSERT_TRUE(WaitForRows(h, {{7, Eq(FIRST_CYCLE)}}));
  const steady_clock::time_point key_typed = steady_clock::now();
  h.SendKeys("k");
  ASSERT_TRUE(h.WaitForText(13, "TO SE ROVNA ")) << h.Dump();
  // Loose bounds on a count of about 1 s and a pause of 2 s: the key did not cut either short.
  EXPECT_GE(SecondsSince(key_typed), 0.5);
  const steady_clock::time_point wind_shown = steady_clock::now();
  const auto seen = RowsSeenUntilExit(h, {7});
  EXPECT_GE(SecondsSince(wind_shown), 1.5);
  EXPECT_THAT(seen.at(7), Not(Contains(SECOND_CYCLE)));
  ExpectNormalEnd(run_, "k");
}

// Ctrl-C in the pause ends the loop as a key does; the break is acted on at the final flush,
// after the shut-down, so "^C" stands at the top-left of the cleared screen.
TEST(Station, CtrlCDuringThePauseEndsTheLoopAndTheShutDownRuns) {
  KitRun run("station", FIVE_DEGREES + " " + ELEVEN_PULSES, &FIVE_DEGREES_UDAJ);
  PtyHarness& h = StartAndChoosePort(run);
  ASSERT_TRUE(h.WaitForText(13, "TO SE ROVNA ")) << h.Dump();
  // Well inside the 2 s pause, not on the write that announced it.
  LetTimePass(h, std::chrono::milliseconds(300));
  h.SendKeys("\x03");
  ASSERT_EQ(h.WaitForExit(), Exited(255)) << h.Dump();
  EXPECT_EQ(h.Row(1), "^C") << h.Dump();
  ExpectBlankBut(h, {1});
  EXPECT_TRUE(RowsHaveColours(h, 1, h.Rows(), DEFAULT_COLOUR, DEFAULT_COLOUR));
  EXPECT_TRUE(h.CursorVisible()) << h.Dump();
  EXPECT_EQ(h.Cursor(), (Position{1, 2}));
  EXPECT_EQ(h.PendingInput(), "");
  ExpectTerminalAndTimerRestored(run);
}

class StationCalibrationFailure : public testing::TestWithParam<CalibrationFailure> {};

// The report follows the menu's last line, about 1 s of pauses after the port key; the counts
// never started, so the timer was never touched.
TEST_P(StationCalibrationFailure, EndsAfterThePausesWithTheReportBehindTheMenu) {
  const CalibrationFailure& c = GetParam();
  const std::string udaj = c.udaj ? c.udaj : "";
  KitRun run("station", FIVE_DEGREES, c.udaj ? &udaj : nullptr);
  const std::string stderr_file = StderrToFile(run);
  PtyHarness& h = run.Start();
  ASSERT_TRUE(ShowsPortMenu(h, TITLE));
  const std::string title = h.Row(3);

  ExpectReportAfterThePauses(h, c.code);
  if (HasFatalFailure()) return;
  EXPECT_EQ(h.Row(3), title);
  EXPECT_EQ(h.Row(5), At(26, PORT_HEADING));
  // The report starts at the cursor behind the menu line and wraps at column 80.
  EXPECT_THAT(h.Row(7) + h.Row(8), testing::MatchesRegex(At(20, PORT_LIST) + ReportPattern(c.code)))
      << h.Dump();
  // The report is in the screen's colours; the hidden cursor is handed back visible.
  EXPECT_TRUE(RowsHaveColours(h, 1, h.Rows(), 0, 7));
  EXPECT_TRUE(h.CursorVisible()) << h.Dump();
  EXPECT_THAT(ReadWholeFile(stderr_file), testing::HasSubstr(c.explanation));
  ExpectTerminalAndTimerRestored(run);
}

INSTANTIATE_TEST_SUITE_P(
    Udaj, StationCalibrationFailure,
    testing::Values(CalibrationFailure{"Missing", nullptr, 2, "no calibration file \"udaj\""},
                    CalibrationFailure{"MalformedValue", "1000\t1100\t12.5\t1330\t1460\t1600\t",
                                       106, "value 3 (the count at 20 degrees) is \"12.5\""}),
    [](const testing::TestParamInfo<CalibrationFailure>& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
