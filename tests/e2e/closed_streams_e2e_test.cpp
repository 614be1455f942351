// Standard streams that the caller closed (<&-, >&-, 2>&-, in every combination), with and
// without the file the program reads: every program of the kit ends with a status of its manual
// page. Its own descriptors (the terminal, the wake-up pipe, its output) never take the closed
// numbers, so a report or a record meant for a closed standard output is never written into the
// program's own pipe, where a wait for room would never end or the record would be lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/common/kit_programs.h"
#include "tests/common/pseudo_terminal.h"
#include "tests/common/pty_harness.h"
#include "tests/common/test_files.h"

namespace e2e {
namespace {

const char* const STREAM_NAMES[] = {"Stdin", "Stdout", "Stderr"};

struct ClosedCase {
  const char* program;
  // "udaj" in the directory; for portcheck, a device that exists; for sensorreport, its CSV
  bool with_input;
  std::vector<int> closed;
};

std::string NameOf(const ClosedCase& c) {
  std::string name = std::string(c.program) + (c.with_input ? "_WithInput" : "_WithoutInput");
  for (const int fd : c.closed) name += std::string("_No") + STREAM_NAMES[fd];
  return name;
}
void PrintTo(const ClosedCase& c, std::ostream* os) { *os << NameOf(c); }

// The status its manual page gives for the case: the normal end, a missing "udaj" or device,
// a record that cannot be written to standard output, a device that is no serial port, a CSV
// file that does not exist.
int ExpectedStatus(const ClosedCase& c) {
  const std::string program = c.program;
  const bool no_stdout = std::find(c.closed.begin(), c.closed.end(), 1) != c.closed.end();
  if (program == "station" || program == "thermo") return c.with_input ? 0 : 2;
  if (program == "sensorlog") return !c.with_input ? 2 : no_stdout ? 6 : 0;
  if (program == "portcheck") return c.with_input ? 25 : 2;
  if (program == "sensorreport") return c.with_input ? 0 : 3;
  return 0;  // fixture and calentry read nothing that could be missing
}

// The screen programs on a terminal, led from the port menu (or calentry's first prompt) to
// their end.
ProcessEnd RunOnTerminal(KitRun& run, const ClosedCase& c) {
  run.launch().closed_streams = c.closed;
  PtyHarness& h = run.Start();
  if (std::string(c.program) == "calentry") {
    EXPECT_TRUE(h.WaitForText(1, "g =")) << h.Dump();
    h.SendKeys("1000 1100 1210 1330 1460 1600\r");
    return h.WaitForExit();
  }
  EXPECT_TRUE(h.WaitForText(7, "! <1>COM1; <2>COM2; <3>COM3; <4>COM4 !")) << h.Dump();
  h.SendKeys("1");
  if (std::string(c.program) != "fixture" && !c.with_input) return h.WaitForExit();
  EXPECT_TRUE(h.WaitForText(4, "! UKONCENI MERENI STISKNI MEZERNIK !")) << h.Dump();
  h.SendKeys(" ");
  return h.WaitForExit();
}

// sensorreport on a CSV file with a row that is not a record, so that it has a line to say on
// standard error: the page is written whole, and nothing of that line is in it; without the file
// no page is written. Nothing is left beside the page.
void RunSensorreport(const ClosedCase& c) {
  const ScratchDir dir;
  if (c.with_input) {
    std::ofstream(dir.File("COM1.csv")) << "time,port,temperature_c,wind_m_s,wind_km_h,status\n"
                                           "2026-12-23T15:40:00.123Z,COM1,20.5,3.0,10.8,ok\n"
                                           "not a record\n"
                                           "2026-12-23T15:41:00.123Z,COM1,21.5,4.0,14.4,ok\n";
  }
  Launch launch(KIT_SENSORREPORT, {"--output", "weather.html", "COM1.csv"});
  launch.working_dir = dir.path();
  launch.closed_streams = c.closed;
  EXPECT_EQ(RunWithoutTerminal(launch).end, Exited(ExpectedStatus(c)));
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.insert(entry.path().filename().string());
  }
  if (!c.with_input) {
    EXPECT_EQ(names, std::set<std::string>{});
    return;
  }
  // The page and the climate summaries of the records' month and year beside it.
  EXPECT_EQ(names, (std::set<std::string>{"COM1.csv", "weather-2026-12.txt", "weather-2026.txt",
                                          "weather.html"}));
  const std::string page = ReadWholeFile(dir.File("weather.html"));
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_TRUE(page.ends_with("</html>\n"));
  EXPECT_NE(page.find("21.50"), std::string::npos) << "the latest record";
  EXPECT_EQ(page.find("sensorreport:"), std::string::npos) << "standard error's line";
}

class ClosedStreams : public testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedStreams, EndWithAStatusOfTheManualPage) {
  const ClosedCase& c = GetParam();
  const std::string sample = SampleUdaj();
  const std::string program = c.program;
  if (program == "sensorreport") {
    RunSensorreport(c);
    return;
  }
  if (program == "sensorlog" || program == "portcheck") {
    KitRun run("sensorlog", "", c.with_input ? &sample : nullptr);
    Launch& launch = run.launch();
    launch.closed_streams = c.closed;
    if (program == "portcheck") {
      const PseudoTerminal port;
      launch.program = KIT_PORTCHECK_SERIAL_TEST;
      launch.args = {c.with_input ? port.path() : run.dir().File("no-such-device")};
      EXPECT_EQ(RunWithoutTerminal(launch).end, Exited(ExpectedStatus(c)));
    } else {
      launch.args = {"--port", "1", "--interval", "0", "--count", "1"};
      EXPECT_EQ(RunWithoutTerminal(launch).end, Exited(ExpectedStatus(c)));
    }
    return;
  }
  KitRun run(program, "", c.with_input ? &sample : nullptr);
  EXPECT_EQ(RunOnTerminal(run, c), Exited(ExpectedStatus(c))) << run.harness().Dump();
  EXPECT_EQ(run.harness().TerminalModeChanges(), "");
}

std::vector<ClosedCase> EveryProgramAndClosure() {
  std::vector<ClosedCase> cases;
  for (const char* program :
       {"station", "thermo", "fixture", "calentry", "sensorlog", "portcheck", "sensorreport"}) {
    for (const bool with_input : {true, false}) {
      for (int set = 1; set < 8; ++set) {
        std::vector<int> closed;
        for (int fd = 0; fd < 3; ++fd) {
          if ((set & (1 << fd)) != 0) closed.push_back(fd);
        }
        cases.push_back({program, with_input, closed});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Kit, ClosedStreams, testing::ValuesIn(EveryProgramAndClosure()),
                         [](const testing::TestParamInfo<ClosedCase>& info) {
                           return NameOf(info.param);
                         });

}  // namespace
}  // namespace e2e
