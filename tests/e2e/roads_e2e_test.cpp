// Every road out of every program: the normal end, Ctrl-C, SIGTERM and SIGHUP at each place a
// program waits or works, a run-time error, and the terminal closing under it. Whatever the
// road, the terminal is left as the program found it, and a measuring program leaves the timer
// in its standard setting with interrupts enabled.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <string>

#include "tests/common/kit_programs.h"
#include "tests/common/process_state.h"
#include "tests/common/pty_harness.h"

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
  ProcessEnd end;  // for a closed terminal any end will do, so long as it comes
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

const std::string MALFORMED_UDAJ = "1000\t1100\t12.5\t1330\t1460\t1600\t";

bool IsMeasuring(const Road& road) { return road.at != PROMPT; }

const std::string* UdajFor(const Road& road, const std::string& sample) {
  if (road.event == MISSING_UDAJ) return nullptr;
  if (road.event == MALFORMED_VALUE && IsMeasuring(road)) return &MALFORMED_UDAJ;
  return &sample;
}

testing::AssertionResult ReachPlace(PtyHarness& h, const Road& road) {
  if (road.at == PROMPT) return h.WaitForText(1, "g =");
  testing::AssertionResult there = h.WaitForText(7, "! <1>COM1; <2>COM2; <3>COM3; <4>COM4 !");
  if (there && road.at != PORT_MENU) {
    h.SendKeys("1");
    const LastLine line = LastValueLine(road.program);
    there = road.at == COUNT ? h.WaitForText(4, "! UKONCENI MERENI STISKNI MEZERNIK !")
                             : h.WaitForText(line.row, line.text);
  }
  if (!there) return there;
  // The event falls inside the count (signals are blocked only there) or the wait, not on the
  // write that announced it.
  if (road.at == COUNT) {
    return h.WaitUntil([&] { return BlocksSignal(h.pid(), SIGINT); }, "inside the count");
  }
  return h.WaitUntilAsleep();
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

// A text that the screen shows at the road's place. thermo clears its menu before it loads
// "udaj", so its report stands alone.
std::string Landmark(const Road& road) {
  const bool udaj_failure = road.event == MISSING_UDAJ || road.event == MALFORMED_VALUE;
  if (std::string(road.program) == "thermo" && udaj_failure) return "Runtime error ";
  switch (road.at) {
    case PORT_MENU: return "! <1>COM1; <2>COM2; <3>COM3; <4>COM4 !";
    case COUNT: return "! UKONCENI MERENI STISKNI MEZERNIK !";
    case PAUSE: return LastValueLine(road.program).text;
    case PROMPT: break;
  }
  return "g =";
}

testing::AssertionResult AllBlackOnLightGrey(const PtyHarness& h) {
  for (int row = 1; row <= h.Rows(); ++row) {
    for (int col = 1; col <= h.Columns(); ++col) {
      testing::AssertionResult cell = HasColours(h.CellAt(col, row), 0, 7);
      if (!cell) return cell << " at " << Position{col, row} << "\n" << h.Dump();
    }
  }
  return testing::AssertionSuccess();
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
  // The hidden cursor was the program's: the shell gets it back visible on every road.
  EXPECT_TRUE(h.CursorVisible()) << h.Dump();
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
  } else if (!(road.event == CTRL_C && road.at == PAUSE)) {
    // The screen stays as the program left it, black on light grey, the report included.
    EXPECT_TRUE(ScreenShows(h, Landmark(road))) << h.Dump();
    EXPECT_TRUE(AllBlackOnLightGrey(h));
  }
}

// After Ctrl-C in a pause the loop takes the break as its key: the shut-down runs, and the
// break is acted on at the final flush. Every other break, interrupt or error ends the program
// where it is, with the screen as it was.
const Road ROADS[] = {
    // program   place   event          end
    {"station", PAUSE, NORMAL_END, Exited(0)},
    {"station", PORT_MENU, CTRL_C, Exited(255)},
    {"station", COUNT, CTRL_C, Exited(255)},
    {"station", PAUSE, CTRL_C, Exited(255)},
    {"station", PORT_MENU, TERM_SIGNAL, Exited(255)},
    {"station", COUNT, TERM_SIGNAL, Exited(255)},
    {"station", PAUSE, TERM_SIGNAL, Exited(255)},
    {"station", PORT_MENU, HANGUP_SIGNAL, Exited(255)},
    {"station", COUNT, HANGUP_SIGNAL, Exited(255)},
    {"station", PAUSE, HANGUP_SIGNAL, Exited(255)},
    {"station", PORT_MENU, MISSING_UDAJ, Exited(2)},
    {"station", PORT_MENU, MALFORMED_VALUE, Exited(106)},
    {"station", PORT_MENU, TERMINAL_CLOSED, {}},
    {"station", COUNT, TERMINAL_CLOSED, {}},

    {"thermo", PAUSE, NORMAL_END, Exited(0)},
    {"thermo", PORT_MENU, CTRL_C, Exited(255)},
    {"thermo", COUNT, CTRL_C, Exited(255)},
    {"thermo", PAUSE, CTRL_C, Exited(255)},
    {"thermo", PORT_MENU, TERM_SIGNAL, Exited(255)},
    {"thermo", COUNT, TERM_SIGNAL, Exited(255)},
    {"thermo", PAUSE, TERM_SIGNAL, Exited(255)},
    {"thermo", PORT_MENU, HANGUP_SIGNAL, Exited(255)},
    {"thermo", COUNT, HANGUP_SIGNAL, Exited(255)},
    {"thermo", PAUSE, HANGUP_SIGNAL, Exited(255)},
    {"thermo", PORT_MENU, MISSING_UDAJ, Exited(2)},
    {"thermo", PORT_MENU, MALFORMED_VALUE, Exited(106)},
    {"thermo", PORT_MENU, TERMINAL_CLOSED, {}},
    {"thermo", COUNT, TERMINAL_CLOSED, {}},

    {"fixture", PAUSE, NORMAL_END, Exited(0)},
    {"fixture", PORT_MENU, CTRL_C, Exited(255)},
    {"fixture", COUNT, CTRL_C, Exited(255)},
    {"fixture", PAUSE, CTRL_C, Exited(255)},
    {"fixture", PORT_MENU, TERM_SIGNAL, Exited(255)},
    {"fixture", COUNT, TERM_SIGNAL, Exited(255)},
    {"fixture", PAUSE, TERM_SIGNAL, Exited(255)},
    {"fixture", PORT_MENU, HANGUP_SIGNAL, Exited(255)},
    {"fixture", COUNT, HANGUP_SIGNAL, Exited(255)},
    {"fixture", PAUSE, HANGUP_SIGNAL, Exited(255)},
    {"fixture", PORT_MENU, TERMINAL_CLOSED, {}},
    {"fixture", COUNT, TERMINAL_CLOSED, {}},

    {"calentry", PROMPT, NORMAL_END, Exited(0)},
    {"calentry", PROMPT, CTRL_C, Exited(255)},
    {"calentry", PROMPT, TERM_SIGNAL, Exited(255)},
    {"calentry", PROMPT, HANGUP_SIGNAL, Exited(255)},
    {"calentry", PROMPT, MALFORMED_VALUE, Exited(106)},
    {"calentry", PROMPT, TERMINAL_CLOSED, {}},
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
