// Both ways of counting end to end on the simulated PC, with busy processes beside the program:
// sensorlog's records and fixture's screen count 1 Hz to 40 kHz within one rise of f x 0.99981
// (at most the limit) by the sampling loop and by the simulated driver's counters alike.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "pc_facts/pc_io_map.h"
#include "tests/common/kit_programs.h"
#include "tests/common/pty_harness.h"
#include "tests/e2e/measuring_steps.h"

namespace e2e {
namespace {

using testing::AnyOf;
using testing::Eq;
using testing::HasSubstr;

// Launches sensorlog and fixture with a simulated square wave on their inputs and compares the
// counts they report with the two whole numbers the gate can give. Steps writes the input rates
// for sensorlog, Allowed turns each rate into its accepted counts, and BusyProcesses loads the
// machine while the program runs. The parameterised tests repeat this for each value of
// SENSORKIT_COUNTING, which has to be in the launch environment before the program starts. The
// last test checks the help text and the refusal of an unknown value.
constexpr Timeout RUN_TIMEOUT{120000};

// Processes that keep processors busy while they exist; each also ends itself after 5 minutes.
class BusyProcesses {
 public:
  explicit BusyProcesses(int how_many) {
    for (int i = 0; i < how_many; ++i) {
      // The child never leaves the endless loop below, so only the parent goes on to fork the next
      // one.
      const pid_t pid = fork();
      if (pid == 0) {
        // The default action of SIGALRM ends the child even if the test dies before the destructor
        // can run.
        alarm(300);
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
      }
      // A failed fork returns -1 and must stay out of the list: kill(-1, SIGKILL) would signal
      // every process the test may signal.
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyProcesses() {
    // All are killed before the first wait, so none keeps running while another is reaped; waitpid
    // then leaves no zombies.
    for (const pid_t pid : pids_) kill(pid, SIGKILL);
    for (const pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  // A copy would kill and reap the same process ids a second time, when they may already belong to
  // other processes.
  BusyProcesses(const BusyProcesses&) = delete;
  BusyProcesses& operator=(const BusyProcesses&) = delete;

 private:
  std::vector<pid_t> pids_;
};

// The counts a square wave of hertz may give: f x 0.99981 rounded either way, at most the limit.
std::vector<int> Allowed(double hertz) {
  // For 12345 Hz this is about 12342.65, so 12342 and 12343 pass; for 1 Hz it is 0.99981, so 0 and
  // 1 pass.
  const double rises = hertz * GATE_WINDOW_S;
  return {std::min<int>(static_cast<int>(std::floor(rises)), COUNT_LIMIT),
          std::min<int>(static_cast<int>(std::ceil(rises)), COUNT_LIMIT)};
}

bool IsAllowed(int count, double hertz) {
  const std::vector<int> allowed = Allowed(hertz);
  return count == allowed[0] || count == allowed[1];
}

const std::vector<double> DSR_STEPS = {1, 50, 1000, 12345, 32000, 40000};
// Entry i runs together with entry i of DSR_STEPS, so the list must be as long; the pairs set slow
// against fast, such as 1 Hz on DSR with 40000 Hz on CTS.
const std::vector<double> CTS_STEPS = {40000, 7, 20000, 1, 999.5, 3};

std::string Steps(const char* input, const std::vector<double>& steps) {
  std::ostringstream text;
  text << input << "=";
  // The stream prints six significant digits: 999.5 and 40000 come out unchanged, but a rate with
  // more digits would be rounded and no longer match its expected count.
  for (size_t i = 0; i < steps.size(); ++i) text << (i ? "," : "") << steps[i];
  return text.str();
}

class CountingWays : public testing::TestWithParam<const char*> {};

TEST_P(CountingWays, SensorlogCountsEveryStepWithinOneRiseUnderLoad) {
  KitRun run("sensorlog", Steps("dsr", DSR_STEPS) + " " + Steps("cts", CTS_STEPS), nullptr);
  Launch& launch = run.launch();
  launch.env.emplace_back("SENSORKIT_COUNTING", GetParam());
  launch.args = {"--port",     "1", "--count",       std::to_string(DSR_STEPS.size()),
                 "--interval", "0", "--calibration", KIT_EXAMPLES_DIR "/udaj"};
  // Declared after run, so it is destroyed first, also when an ASSERT returns early.
  const BusyProcesses busy(4);
  const DetachedRun result = RunWithoutTerminal(launch, RUN_TIMEOUT);
  ASSERT_EQ(result.end, Exited(0)) << result.err;
  EXPECT_EQ(result.err, "");

  std::istringstream records(result.out);
  std::string line;
  std::getline(records, line);  // the header
  for (size_t step = 0; step < DSR_STEPS.size(); ++step) {
    ASSERT_TRUE(std::getline(records, line)) << result.out;
    std::vector<std::string> fields;
    std::istringstream columns(line);
    for (std::string field; std::getline(columns, field, ',');) fields.push_back(field);
    // Index 4 is read below, so a shorter line has to stop the test here.
    ASSERT_GE(fields.size(), 5u) << line;
    EXPECT_TRUE(IsAllowed(std::stoi(fields[2]), DSR_STEPS[step]))
        << "DSR " << DSR_STEPS[step] << " Hz: " << line;
    EXPECT_TRUE(IsAllowed(std::stoi(fields[4]), CTS_STEPS[step]))
        << "CTS " << CTS_STEPS[step] << " Hz: " << line;
  }
  EXPECT_TRUE(run.HardwareLeftStandard()) << run.HardwareReport();
}

std::string Reading(int count) { return At(30, "KMITOCET = " + std::to_string(count) + " Hz"); }

TEST_P(CountingWays, FixtureShowsTheSameCountsUnderLoad) {
  KitRun run("fixture", "dsr=1000,12345");
  run.launch().env.emplace_back("SENSORKIT_COUNTING", GetParam());
  const BusyProcesses busy(4);
  PtyHarness& h = run.Start();
  ASSERT_TRUE(ShowsPortMenu(h, {22, 19, "OZIVENI PRIPRAVKU"}));
  ASSERT_TRUE(ChoosePort(h));
  for (const double hertz : {1000.0, 12345.0}) {
    const std::vector<int> allowed = Allowed(hertz);
    // Waits for either neighbouring count, 999 or 1000 for the first rate. The rates must be in
    // the order of the dsr steps above, since a reading is replaced by the next.
    ASSERT_TRUE(WaitForRows(h, {{10, AnyOf(Eq(Reading(allowed[0])), Eq(Reading(allowed[1])))}}));
  }
  h.SendKeys("x");
  ExpectNormalEnd(run, "x");
}

INSTANTIATE_TEST_SUITE_P(Ways, CountingWays, testing::Values("loop", "driver", "auto"));

TEST(CountingChoiceE2e, HelpSaysTheWayAndAMalformedChoiceIsRefusedBeforeTheScreen) {
  Launch help(ProgramPath("fixture"), {"--help"});
  help.env.emplace_back("SENSORKIT_COUNTING", "loop");
  const DetachedRun answered = RunWithoutTerminal(help);
  ASSERT_EQ(answered.end, Exited(0));
  EXPECT_THAT(answered.out,
              HasSubstr("\nCounting: by the sampling loop (SENSORKIT_COUNTING=loop).\n"));

  Launch refused(ProgramPath("fixture"));
  refused.env.emplace_back("SENSORKIT_COUNTING", "fast");
  const DetachedRun ended = RunWithoutTerminal(refused);
  EXPECT_EQ(ended.end, Exited(2));
  EXPECT_EQ(ended.err, "SENSORKIT_COUNTING: 'fast' is not loop, driver or auto\n");
  EXPECT_EQ(ended.out, "");
}

}  // namespace
}  // namespace e2e
