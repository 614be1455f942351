// fixture end to end on the simulated PC: the port menu, the raw count of DSR on row 10, and the
// roads out (a key, Ctrl-C during a count, SIGTERM during a count).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "tests/common/kit_programs.h"
#include "tests/common/pty_harness.h"
#include "tests/e2e/measuring_steps.h"

namespace e2e {
namespace {

using std::chrono::milliseconds;
using testing::Eq;
using testing::Not;

const MenuTitle TITLE = {22, 19, "OZIVENI PRIPRAVKU"};

std::string Reading(std::string_view count) {
  return At(30, "KMITOCET = " + std::string(count) + " Hz");
}

TEST(Fixture, ShowsTheCountOfDsrAndEndsCleanlyOnAKey) {
  KitRun run("fixture", "dsr=1000");
  PtyHarness& h = run.Start();
  ASSERT_TRUE(ShowsPortMenu(h, TITLE));
  ASSERT_TRUE(ChoosePort(h));

  // The gate is 0.99981 s, so 1000 Hz counts 999 or 1000.
  ASSERT_TRUE(WaitForRows(h, {{10, testing::AnyOf(Eq(Reading("999")), Eq(Reading("1000")))}}));
  ExpectMeasuringScreen(h);
  ExpectBlankBut(h, {4, 10});

  h.SendKeys("x");
  ExpectNormalEnd(run, "x");
}

// A second cycle would count nothing and show 0.
TEST(Fixture, KeyTypedDuringThePauseEndsTheProgramWithoutAnotherCount) {
  KitRun run("fixture", "dsr=1000,off");
  PtyHarness& h = run.Start();
  ASSERT_TRUE(ShowsPortMenu(h, TITLE));
  ASSERT_TRUE(ChoosePort(h));
  ASSERT_TRUE(h.WaitForText(10, "KMITOCET = ")) << h.Dump();

  h.SendKeys(" ");
  const auto seen = RowsSeenUntilExit(h, {10});
  EXPECT_THAT(seen.at(10), Not(testing::Contains(Reading("0")))) << h.Dump();
  ExpectNormalEnd(run, " ");
}

// The reading is renewed every cycle of about 2 s. The steps repeat, so that a pair of cycles that
// a busy machine disturbed is made up by the next.
TEST(Fixture, RenewsTheReadingEachCycleAndAShorterOneLeavesNothingOfTheLonger) {
  const std::string longer = HertzCounting(12345);
  const std::string shorter = HertzCounting(7);
  KitRun run("fixture", "dsr=" + longer + "," + shorter + "," + longer + "," + shorter);
  PtyHarness& h = run.Start();
  ASSERT_TRUE(ShowsPortMenu(h, TITLE));
  ASSERT_TRUE(ChoosePort(h));
  // The five-digit count is fast enough that a busy machine may take a few rises off it.
  ASSERT_TRUE(WaitForRows(h, {{10, testing::MatchesRegex(Reading("123[0-9]{2}"))}}));
  const auto longer_shown = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitForRows(h, {{10, Eq(Reading("7"))}}));
  const double cycle = SecondsSince(longer_shown);
  // A count and the 1 s pause; a busy machine stretches the count, so only the least is bound.
  EXPECT_GE(cycle, 1.5);
  EXPECT_TRUE(RowsHaveColours(h, 10, 10, 0, 7));
}

// A key outside "1" to "4" is no choice: the menu stays and waits for another key.
TEST(Fixture, PortMenuWaitsThroughKeysThatChooseNoPort) {
  KitRun run("fixture", "dsr=" + HertzCounting(42));
  PtyHarness& h = run.Start();
  ASSERT_TRUE(ShowsPortMenu(h, TITLE));

  h.SendKeys("a5");
  h.PressKey(Key::kRight);
  // Longer than the pause that follows a port key, so a wrong choice would show by now.
  LetTimePass(h, milliseconds(1500));
  EXPECT_TRUE(ShowsPortMenu(h, TITLE));

  ASSERT_TRUE(ChoosePort(h, "3"));
  EXPECT_TRUE(WaitForRows(h, {{10, Eq(Reading("42"))}}));
}

// The second cycle counts nothing, so its reading tells it from the first.
class FixtureInterrupted : public testing::Test {
 protected:
  FixtureInterrupted() : run_("fixture", "dsr=500,off") {}

  // Returns half way into the second cycle's count: the first reading comes at the end of the
  // first count, then a pause of 1 s, then the second count of about 1 s.
  PtyHarness& StartAndRunIntoTheSecondCount() {
    PtyHarness& h = run_.Start();
    EXPECT_TRUE(ShowsPortMenu(h, TITLE));
    EXPECT_TRUE(ChoosePort(h));
    EXPECT_TRUE(h.WaitForText(10, "KMITOCET = "));
    LetTimePass(h, milliseconds(1500));
    return h;
  }

  KitRun run_;
};

// The break waits for the count to end, then stops the program at the reading line: the screen
// stays as it is, with "^C" after the reading.
TEST_F(FixtureInterrupted, CtrlCDuringACountEndsAtTheReadingWithTheTimerRestored) {
  PtyHarness& h = StartAndRunIntoTheSecondCount();
  h.SendKeys("\x03");
  ASSERT_EQ(h.WaitForExit(), Exited(255)) << h.Dump();
  EXPECT_EQ(h.Row(10), Reading("0") + "^C") << h.Dump();
  EXPECT_EQ(h.Row(4), At(22, END_HINT));
  EXPECT_TRUE(RowsHaveColours(h, 1, h.Rows(), 0, 7));
  EXPECT_TRUE(h.CursorVisible()) << "the hidden cursor is handed back visible\n" << h.Dump();
  ExpectTerminalAndTimerRestored(run_);
}

TEST_F(FixtureInterrupted, SigtermDuringACountEndsWithoutCaretCAndWithTheTimerRestored) {
  PtyHarness& h = StartAndRunIntoTheSecondCount();
  h.SendSignal(SIGTERM);
  ASSERT_EQ(h.WaitForExit(), Exited(255)) << h.Dump();
  EXPECT_THAT(h.Output(), Not(testing::HasSubstr("^C")));
  EXPECT_EQ(h.Row(4), At(22, END_HINT));
  ExpectTerminalAndTimerRestored(run_);
}

}  // namespace
}  // namespace e2e
