// The programs at a real terminal's edges: keys that a terminal sends as several bytes, the
// terminal that stops reading, signals that keep coming while a program ends, an early Ctrl-C
// and a standard output that nobody reads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/kit_programs.h"
#include "tests/common/pty_harness.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using testing::AnyOf;
using testing::HasSubstr;
using testing::Not;

constexpr const char* MENU = "! <1>COM1; <2>COM2; <3>COM3; <4>COM4 !";
constexpr const char* END_HINT = "! UKONCENI MERENI STISKNI MEZERNIK !";

void ExpectTerminalAsFound(const PtyHarness& h) {
  EXPECT_EQ(h.TerminalModeChanges(), "");
  EXPECT_TRUE(h.CurrentPen().foreground.is_default && h.CurrentPen().background.is_default)
      << "colours left set: " << h.CurrentPen().foreground << " on " << h.CurrentPen().background;
  EXPECT_TRUE(h.CursorVisible());
}

// Alt-2 is an extended key, which the menu does not take: with it read as Esc and 2, COM2
// would be chosen and the 1 after it would end the measuring loop after its first cycle.
TEST(TerminalKeys, AltKeyAtThePortMenuIsNoPortKey) {
  KitRun run("fixture", "dsr=1000,off");
  PtyHarness& h = run.Start();
  ASSERT_TRUE(h.WaitForText(7, MENU));
  h.SendKeys(
      "\x1b"
      "2"
      "1");
  // The second cycle counts nothing.
  ASSERT_TRUE(h.WaitForText(10, "KMITOCET = 0 Hz"));
  h.SendKeys(" ");
  EXPECT_EQ(h.WaitForExit(), Exited(0)) << h.Dump();
  EXPECT_EQ(h.PendingInput(), " ");
  ExpectTerminalAsFound(h);
}

// In calentry's line editor Alt+key changes nothing and a typed character of the PC character
// set is one character that one Backspace removes.
TEST(TerminalKeys, CalentryTakesAltKeysAndTypedCharactersAsSingleKeys) {
  struct Case {
    const char* name;
    std::string first_line;
    std::string first_value;
  };
  const Case cases[] = {
      {"Alt-5 after 123",
       "123\x1b"
       "5\r",
       "123"},
      {"e acute and Backspace",
       "\xc3\xa9\x7f"
       "1000\r",
       "1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KitRun run("calentry");
    run.launch().env.emplace_back("LC_ALL", "C.UTF-8");
    PtyHarness& h = run.Start();
    ASSERT_TRUE(h.WaitForText(1, "g ="));
    h.SendKeys(c.first_line);
    ASSERT_TRUE(h.WaitForText(2, "h ="));
    EXPECT_EQ(h.Row(1), "g = " + c.first_value);
    h.SendKeys("1100 1210 1330 1460 1600\r");
    EXPECT_EQ(h.WaitForExit(), Exited(0)) << h.Dump();
    EXPECT_EQ(ReadWholeFile(run.dir().File("udaj")),
              c.first_value + "\t1100\t1210\t1330\t1460\t1600\t");
    ExpectTerminalAsFound(h);
  }
}

// calentry never hides the cursor, so it leaves the cursor as it finds it.
TEST(TerminalCursor, CalentrySendsNothingForTheCursor) {
  KitRun run("calentry");
  PtyHarness& h = run.Start();
  ASSERT_TRUE(h.WaitForText(1, "g ="));
  h.SendKeys("1000 1100 1210 1330 1460 1600\r");
  EXPECT_EQ(h.WaitForExit(), Exited(0)) << h.Dump();
  EXPECT_THAT(h.Output(), Not(HasSubstr("\x1b[?25")));
}

// While the terminal takes no output, resizes keep coming (one a millisecond): the program
// waits for the terminal without redrawing inside the write, holds no more than a screen of
// output, redraws once the terminal reads again and then ends as usual.
TEST(StalledTerminal, ResizesWhileTheTerminalReadsNothingLeaveTheProgramRunningAndSmall) {
  const std::string sample = SampleUdaj();
  KitRun run("station", "", &sample);
  PtyHarness& h = run.Start();
  ASSERT_TRUE(h.WaitForText(7, MENU));
  h.SendKeys("1");
  ASSERT_TRUE(h.WaitForText(13, "KM/HODINU"));
  const long before = h.ResidentKilobytes();

  h.StopReading();
  bool wide = false;
  for (const auto until = std::chrono::steady_clock::now() + 3s;
       std::chrono::steady_clock::now() < until;) {
    wide = !wide;
    h.Resize(wide ? 81 : 80, 25);
    std::this_thread::sleep_for(1ms);
  }
  h.Resize(80, 25);
  const long stalled = h.ResidentKilobytes();
  ASSERT_GT(stalled, 0) << "the program has ended";
  // A few screens of output are some tens of kilobytes.
  EXPECT_LT(stalled - before, 1024) << before << " kB before the stall, " << stalled << " kB in it";

  h.ResumeReading();
  ASSERT_TRUE(h.WaitUntil(
      [&] {
        return h.Row(4).find(END_HINT) != std::string::npos &&
               h.Row(13).find("KM/HODINU") != std::string::npos && h.Row(1).empty();
      },
      "the measuring screen drawn again"));
  EXPECT_LT(h.ResidentKilobytes() - before, 1024);
  h.SendKeys(" ");
  EXPECT_EQ(h.WaitForExit(), Exited(0)) << h.Dump();
  for (int row = 1; row <= h.Rows(); ++row) EXPECT_EQ(h.Row(row), "") << h.Dump();
  ExpectTerminalAsFound(h);
}

// The first signal decides the road out; the ones that keep coming while the program ends
// change nothing: never a death by the signal, never another status.
TEST(ProgramExit, SignalsThatKeepComingWhileAProgramEndsChangeNothing) {
  const std::string sample = SampleUdaj();
  for (const char* program : {"station", "thermo", "fixture", "calentry"}) {
    SCOPED_TRACE(program);
    const bool measuring = std::string(program) != "calentry";
    KitRun run(program, "", &sample);
    PtyHarness& h = run.Start();
    if (measuring) {
      ASSERT_TRUE(h.WaitForText(7, MENU));
      h.SendKeys("1");
      ASSERT_TRUE(h.WaitForText(4, END_HINT));
      h.SendKeys(" ");
    } else {
      ASSERT_TRUE(h.WaitForText(1, "g ="));
      h.SendKeys("1000 1100 1210 1330 1460 1600\r");
    }
    const ProcessEnd end = h.SignalUntilExit({SIGINT, SIGINT, SIGTERM, SIGHUP}, 100us);
    EXPECT_THAT(end, AnyOf(Exited(0), Exited(255))) << h.Dump();
    ExpectTerminalAsFound(h);
  }
}

// Before the console has taken the terminal a Ctrl-C ends the program with status 255 and the
// terminal untouched; after it, it is a Ctrl-Break like any other. Only in the moments before
// the program's own code runs (the loading of the program) can the signal itself end it.
TEST(ProgramExit, CtrlCAtTheStartLeavesTheTerminalAsItWas) {
  for (const auto delay : {0us, 200us, 500us, 1000us, 2000us, 5000us, 10000us, 20000us}) {
    SCOPED_TRACE(std::to_string(delay.count()) + " us after the start");
    KitRun run("station");
    PtyHarness& h = run.Start();
    std::this_thread::sleep_for(delay);
    h.SendSignal(SIGINT);
    EXPECT_THAT(h.WaitForExit(), AnyOf(Exited(255), KilledBy(SIGINT))) << h.Dump();
    ExpectTerminalAsFound(h);
    if (h.Output().empty()) continue;
    bool caret_c = false;
    for (int row = 1; row <= h.Rows(); ++row) caret_c |= h.Row(row).find("^C") != std::string::npos;
    EXPECT_TRUE(caret_c) << h.Dump();
  }
}

// The run-time error's status is its code, also when its report cannot be written.
TEST(ProgramExit, RuntimeErrorStatusSurvivesAClosedStandardOutput) {
  KitRun run("station");
  run.launch().stdout_closed_pipe = true;
  PtyHarness& h = run.Start();
  ASSERT_TRUE(h.WaitForText(7, MENU));
  h.SendKeys("1");
  EXPECT_EQ(h.WaitForExit(), Exited(2)) << h.Dump();
  EXPECT_TRUE(h.WaitForText(7, MENU));
  ExpectTerminalAsFound(h);
}

}  // namespace
}  // namespace e2e
