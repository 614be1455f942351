// Every road out of every program: the normal end, Ctrl-C, SIGTERM and SIGHUP at each place a
// program waits or works, a run-time error, and the terminal closing under it. Whatever the
// road, the terminal is left as the program found it, and a measuring program leaves the timer
// in its standard setting with interrupts enabled.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "kit_programs.h"
#include "pty_harness.h"

namespace e2e {
namespace {

// Where the program is when the event comes.
enum class At {
  PORT_MENU,  // waiting for the port key
  COUNT,      // inside the first count, before the first value line
  PAUSE,      // in the pause after a cycle's last value line
  PROMPT,     // calentry waiting for the first value
};

enum class Event {
  NORMAL_END,   // a key ends the measuring loop; calentry gets its six values
  CTRL_C,       // the terminal's interrupt key: Ctrl-Break
  TERM_SIGNAL,  // user interrupts from outside
  HANGUP_SIGNAL,
  TERMINAL_CLOSED,  // the terminal goes away
  MISSING_UDAJ,     // the port key, with no "udaj" to load
  MALFORMED_VALUE,  // the port key with a malformed "udaj", or a malformed value typed
};

using enum At;
using enum Event;

struct Road {
  const char* program;
  At at;
  Event event;
  ProcessEnd end;     // for a closed terminal any end will do, so long as it comes
  bool cursor_shown;  // at the end; not seen once the terminal has closed
  friend void PrintTo(const Road& road, std::ostream* os);
};

// A measuring program's last value line of a cycle: the pause follows it.
struct LastLine {
  int row;
  const char* text;
};
LastLine LastValueLine(const std::string& program) {
  if (program == "station") return {13, "KM/HODINU"};
  if (program == "thermo") return {12, "stCelsia"};
  return {10, " Hz"};
}

// The event comes this long after the screen shows the program has reached its place, so that
// it falls well inside the count or pause (each lasts about a second or more) and not on the
// write that announced it.
constexpr std::chrono::milliseconds INSIDE{300};

const std::string MALFORMED_UDAJ = "1000\t1100\t12.5\t1330\t1460\t1600\t";

bool IsMeasuring(const Road& road) { return road.at != PROMPT; }

const std::string* UdajFor(const Road& road, const std::string& sample) {
  if (road.event == MISSING_UDAJ) return nullptr;
  if (road.event == MALFORMED_VALUE && IsMeasuring(road)) return &MALFORMED_UDAJ;
  return &sample;
}

testing::AssertionResult ReachPlace(PtyHarness& h, const Road& road) {
  if (road.at == PROMPT) return h.WaitForText(1, "g =");
  testing::AssertionResult menu = h.WaitForText(7, "! <1>COM1; <2>COM2; <3>COM3; <4>COM4 !");
  if (!menu || road.at == PORT_MENU) return menu;
  h.SendKeys("1");
  testing::AssertionResult there =
      road.at == COUNT
          ? h.WaitForText(4, "! UKONCENI MERENI STISKNI MEZERNIK !")
          : h.WaitForText(LastValueLine(road.program).row, LastValueLine(road.program).text);
  std::this_thread::sleep_for(INSIDE);
  return there;
}

void Cause(PtyHarness& h, const Road& road) {
  switch (road.event) {
    case NORMAL_END: h.SendKeys(IsMeasuring(road) ? " " : "1000 1100 1210 1330 1460 1600\r"); break;
    case CTRL_C: h.SendKeys("\x03"); break;
    case TERM_SIGNAL: h.SendSignal(SIGTERM); break;
    case HANGUP_SIGNAL: h.SendSignal(SIGHUP); break;
    case TERMINAL_CLOSED: h.CloseTerminal(); break;
    case MISSING_UDAJ:
    case MALFORMED_VALUE: h.SendKeys(IsMeasuring(road) ? "1" : "12.5\r"); break;
  }
}

bool ScreenShows(const PtyHarness& h, const std::string& text) {
  for (int row = 1; row <= h.Rows(); ++row) {
    if (h.Row(row).find(text) != std::string::npos) return true;
  }
  return false;
}

class ProgramRoad : public testing::TestWithParam<Road> {};

TEST_P(ProgramRoad, LeavesTheTerminalAndTheHardwareAsFound) {
  const Road& road = GetParam();
  const std::string sample = SampleUdaj();
  KitRun run(road.program, "", UdajFor(road, sample));
  PtyHarness& h = run.Start();
  ASSERT_TRUE(ReachPlace(h, road));
  Cause(h, road);
  const ProcessEnd end = h.WaitForExit();

  if (road.event == TERMINAL_CLOSED) {
    ASSERT_NE(end.kind, ProcessEnd::TIMED_OUT) << "still running after the terminal closed";
    // Only a process that the hang-up signal itself killed could not report.
    if (IsMeasuring(road) && end != KilledBy(SIGHUP)) {
      EXPECT_TRUE(run.HardwareLeftStandard()) << end << ", report: " << run.HardwareReport();
    }
    return;
  }

  EXPECT_EQ(end, road.end) << h.Dump();
  EXPECT_EQ(h.TerminalModeChanges(), "");
  EXPECT_FALSE(h.AlternateScreen());
  const Pen pen = h.CurrentPen();
  EXPECT_TRUE(pen.foreground.is_default && pen.background.is_default)
      << "colours left set: " << pen.foreground << " on " << pen.background;
  EXPECT_EQ(h.CursorVisible(), road.cursor_shown) << h.Dump();
  if (IsMeasuring(road)) {
    EXPECT_TRUE(run.HardwareLeftStandard()) << run.HardwareReport();
  }

  // Only Ctrl-Break writes "^C"; only a run-time error writes its report.
  EXPECT_EQ(ScreenShows(h, "^C"), road.event == CTRL_C) << h.Dump();
  const bool error = road.end.value != 0 && road.end.value != 255;
  EXPECT_EQ(ScreenShows(h, "Runtime error "), error) << h.Dump();
  if (error) {
    char report[32];
    std::snprintf(report, sizeof report, "Runtime error %03d at ", road.end.value);
    EXPECT_TRUE(ScreenShows(h, report)) << h.Dump();
  }
  if (road.event == NORMAL_END) {
    for (int row = 1; row <= h.Rows(); ++row) EXPECT_EQ(h.Row(row), "") << h.Dump();
    EXPECT_EQ(h.Cursor(), (Position{1, 1}));
  }
}

// After Ctrl-C in a pause the loop takes the break as its key: the shut-down runs and shows the
// cursor, and the break is acted on at the final flush. Every other break or interrupt ends the
// program where it is, with the cursor as the program had it.
const Road ROADS[] = {
    // program   place   event                   end          cursor shown
    {"station", PAUSE, NORMAL_END, Exited(0), true},
    {"station", PORT_MENU, CTRL_C, Exited(255), false},
    {"station", COUNT, CTRL_C, Exited(255), false},
    {"station", PAUSE, CTRL_C, Exited(255), true},
    {"station", PORT_MENU, TERM_SIGNAL, Exited(255), false},
    {"station", COUNT, TERM_SIGNAL, Exited(255), false},
    {"station", PAUSE, TERM_SIGNAL, Exited(255), false},
    {"station", PORT_MENU, HANGUP_SIGNAL, Exited(255), false},
    {"station", COUNT, HANGUP_SIGNAL, Exited(255), false},
    {"station", PAUSE, HANGUP_SIGNAL, Exited(255), false},
    {"station", PORT_MENU, MISSING_UDAJ, Exited(2), false},
    {"station", PORT_MENU, MALFORMED_VALUE, Exited(106), false},
    {"station", PORT_MENU, TERMINAL_CLOSED, {}, false},
    {"station", COUNT, TERMINAL_CLOSED, {}, false},

    {"thermo", PAUSE, NORMAL_END, Exited(0), true},
    {"thermo", PORT_MENU, CTRL_C, Exited(255), false},
    {"thermo", COUNT, CTRL_C, Exited(255), false},
    {"thermo", PAUSE, CTRL_C, Exited(255), true},
    {"thermo", PORT_MENU, TERM_SIGNAL, Exited(255), false},
    {"thermo", COUNT, TERM_SIGNAL, Exited(255), false},
    {"thermo", PAUSE, TERM_SIGNAL, Exited(255), false},
    {"thermo", PORT_MENU, HANGUP_SIGNAL, Exited(255), false},
    {"thermo", COUNT, HANGUP_SIGNAL, Exited(255), false},
    {"thermo", PAUSE, HANGUP_SIGNAL, Exited(255), false},
    {"thermo", PORT_MENU, MISSING_UDAJ, Exited(2), false},
    {"thermo", PORT_MENU, MALFORMED_VALUE, Exited(106), false},
    {"thermo", PORT_MENU, TERMINAL_CLOSED, {}, false},
    {"thermo", COUNT, TERMINAL_CLOSED, {}, false},

    {"fixture", PAUSE, NORMAL_END, Exited(0), true},
    {"fixture", PORT_MENU, CTRL_C, Exited(255), false},
    {"fixture", COUNT, CTRL_C, Exited(255), false},
    {"fixture", PAUSE, CTRL_C, Exited(255), true},
    {"fixture", PORT_MENU, TERM_SIGNAL, Exited(255), false},
    {"fixture", COUNT, TERM_SIGNAL, Exited(255), false},
    {"fixture", PAUSE, TERM_SIGNAL, Exited(255), false},
    {"fixture", PORT_MENU, HANGUP_SIGNAL, Exited(255), false},
    {"fixture", COUNT, HANGUP_SIGNAL, Exited(255), false},
    {"fixture", PAUSE, HANGUP_SIGNAL, Exited(255), false},
    {"fixture", PORT_MENU, TERMINAL_CLOSED, {}, false},
    {"fixture", COUNT, TERMINAL_CLOSED, {}, false},

    {"calentry", PROMPT, NORMAL_END, Exited(0), true},
    {"calentry", PROMPT, CTRL_C, Exited(255), true},
    {"calentry", PROMPT, TERM_SIGNAL, Exited(255), true},
    {"calentry", PROMPT, HANGUP_SIGNAL, Exited(255), true},
    {"calentry", PROMPT, MALFORMED_VALUE, Exited(106), true},
    {"calentry", PROMPT, TERMINAL_CLOSED, {}, true},
};

std::string NameOf(const Road& road) {
  static const char* const PLACES[] = {"AtPortMenu", "InCount", "InPause", "AtPrompt"};
  static const char* const EVENTS[] = {"NormalEnd",    "CtrlC",       "Sigterm",       "Sighup",
                                       "TerminalGone", "MissingUdaj", "MalformedValue"};
  return std::string(road.program) + "_" + EVENTS[static_cast<int>(road.event)] +
         PLACES[static_cast<int>(road.at)];
}

void PrintTo(const Road& road, std::ostream* os) { *os << NameOf(road); }

INSTANTIATE_TEST_SUITE_P(Kit, ProgramRoad, testing::ValuesIn(ROADS),
                         [](const testing::TestParamInfo<Road>& info) {
                           return NameOf(info.param);
                         });

}  // namespace
}  // namespace e2e
