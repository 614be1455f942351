// Every road out of every program: the normal end, Ctrl-C, SIGTERM and SIGHUP at each place a
// program waits or works, a run-time error, and the terminal closing under it. Whatever the
// road, the terminal is left as the program found it, and a measuring program leaves the timer
// in its standard setting with interrupts enabled.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tests/common/kit_programs.h"
#include "tests/common/process_state.h"
#include "tests/common/pty_harness.h"

namespace e2e {
namespace {

// Where the program is when the event comes.
enum class At {
  kPortMenu,  // waiting for the port key
  kCount,     // inside the first count, before the first value line
  kPause,     // in the pause after a cycle's last value line
  kPrompt,    // calentry waiting for the first value
};

enum class Event {
  kNormalEnd,   // a key ends the measuring loop; calentry gets its six values
  kCtrlC,       // the terminal's interrupt key: Ctrl-Break
  kTermSignal,  // user interrupts from outside
  kHangupSignal,
  kTerminalClosed,  // the terminal goes away
  kMissingUdaj,     // the port key, with no "udaj" to load
  kMalformedValue,  // the port key with a malformed "udaj", or a malformed value typed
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

bool IsMeasuring(const Road& road) { return road.at != kPrompt; }

const std::string* UdajFor(const Road& road, const std::string& sample) {
  if (road.event == kMissingUdaj) return nullptr;
  if (road.event == kMalformedValue && IsMeasuring(road)) return &MALFORMED_UDAJ;
  return &sample;
}

testing::AssertionResult ReachPlace(PtyHarness& h, const Road& road) {
  if (road.at == kPrompt) return h.WaitForText(1, "g =");
  testing::AssertionResult there = h.WaitForText(7, "! <1>COM1; <2>COM2; <3>COM3; <4>COM4 !");
  if (there && road.at != kPortMenu) {
    h.SendKeys("1");
    const LastLine line = LastValueLine(road.program);
    there = road.at == kCount ? h.WaitForText(4, "! UKONCENI MERENI STISKNI MEZERNIK !")
                              : h.WaitForText(line.row, line.text);
  }
  if (!there) return there;
  // The event falls inside the count (signals are blocked only there) or the wait, not on the
  // write that announced it.
  if (road.at == kCount) {
    return h.WaitUntil([&] { return BlocksSignal(h.pid(), SIGINT); }, "inside the count");
  }
  return h.WaitUntilAsleep();
}

void Cause(PtyHarness& h, const Road& road) {
  switch (road.event) {
    case kNormalEnd: h.SendKeys(IsMeasuring(road) ? " " : "1000 1100 1210 1330 1460 1600\r"); break;
    case kCtrlC: h.SendKeys("\x03"); break;
    case kTermSignal: h.SendSignal(SIGTERM); break;
    case kHangupSignal: h.SendSignal(SIGHUP); break;
    case kTerminalClosed: h.CloseTerminal(); break;
    case kMissingUdaj:
    case kMalformedValue: h.SendKeys(IsMeasuring(road) ? "1" : "12.5\r"); break;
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
  const bool udaj_failure = road.event == kMissingUdaj || road.event == kMalformedValue;
  if (std::string(road.program) == "thermo" && udaj_failure) return "Runtime error ";
  switch (road.at) {
    case kPortMenu: return "! <1>COM1; <2>COM2; <3>COM3; <4>COM4 !";
    case kCount: return "! UKONCENI MERENI STISKNI MEZERNIK !";
    case kPause: return LastValueLine(road.program).text;
    case kPrompt: break;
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

  if (road.event == kTerminalClosed) {
    ASSERT_NE(end.kind, ProcessEnd::kTimedOut) << "still running after the terminal closed";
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
  EXPECT_EQ(ScreenShows(h, "^C"), road.event == kCtrlC) << h.Dump();
  const bool error = road.end.value != 0 && road.end.value != 255;
  EXPECT_EQ(ScreenShows(h, "Runtime error "), error) << h.Dump();
  if (error) {
    char report[32];
    std::snprintf(report, sizeof report, "Runtime error %03d at ", road.end.value);
    EXPECT_TRUE(ScreenShows(h, report)) << h.Dump();
  }
  if (road.event == kNormalEnd) {
    for (int row = 1; row <= h.Rows(); ++row) EXPECT_EQ(h.Row(row), "") << h.Dump();
    EXPECT_EQ(h.Cursor(), (Position{1, 1}));
  } else if (!(road.event == kCtrlC && road.at == kPause)) {
    // The screen stays as the program left it, black on light grey, the report included.
    EXPECT_TRUE(ScreenShows(h, Landmark(road))) << h.Dump();
    EXPECT_TRUE(AllBlackOnLightGrey(h));
  }
}

// After Ctrl-C in a pause the loop takes the break as its key: the shut-down runs, and the
// break is acted on at the final flush. Every other break, interrupt or error ends the program
// where it is, with the screen as it was.
std::vector<Road> RoadsOf(const char* program) {
  const std::string_view name = program;
  const bool measuring = name != "calentry";
  // Where the program waits or works: the user may interrupt it at each of these.
  const std::vector<At> places =
      measuring ? std::vector<At>{kPortMenu, kCount, kPause} : std::vector<At>{kPrompt};
  std::vector<Road> roads = {{program, places.back(), kNormalEnd, Exited(0)}};
  for (const Event interrupt : {kCtrlC, kTermSignal, kHangupSignal}) {
    for (const At at : places) roads.push_back({program, at, interrupt, Exited(255)});
  }
  // fixture reads no "udaj"; calentry only writes it, from the values typed.
  if (measuring && name != "fixture") {
    roads.push_back({program, kPortMenu, kMissingUdaj, Exited(2)});
  }
  if (name != "fixture") roads.push_back({program, places.front(), kMalformedValue, Exited(106)});
  for (const At at : measuring ? std::vector<At>{kPortMenu, kCount} : places) {
    roads.push_back({program, at, kTerminalClosed, {}});
  }
  return roads;
}

std::vector<Road> EveryRoad() {
  std::vector<Road> roads;
  for (const char* program : {"station", "thermo", "fixture", "calentry"}) {
    const std::vector<Road> own = RoadsOf(program);
    roads.insert(roads.end(), own.begin(), own.end());
  }
  return roads;
}

std::string NameOf(const Road& road) {
  static const char* const PLACES[] = {"AtPortMenu", "InCount", "InPause", "AtPrompt"};
  static const char* const EVENTS[] = {"NormalEnd",    "CtrlC",       "Sigterm",       "Sighup",
                                       "TerminalGone", "MissingUdaj", "MalformedValue"};
  return std::string(road.program) + "_" + EVENTS[static_cast<int>(road.event)] +
         PLACES[static_cast<int>(road.at)];
}

void PrintTo(const Road& road, std::ostream* os) { *os << NameOf(road); }

INSTANTIATE_TEST_SUITE_P(Kit, ProgramRoad, testing::ValuesIn(EveryRoad()),
                         [](const testing::TestParamInfo<Road>& info) {
                           return NameOf(info.param);
                         });

}  // namespace
}  // namespace e2e
