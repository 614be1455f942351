// The serial build's hardware operations as the measuring core uses them, over a stand-in for the
// operating system's calls and on the virtual clock: real-time scheduling around each count and
// on a road out from inside one, the check of each count and the notes after the end, and the
// devices chosen by the environment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/count_report.h"
#include "core/count_rule.h"
#include "core/counting.h"
#include "core/host.h"
#include "core/sensor.h"
#include "pc/clock.h"
#include "pc/signal_interrupts.h"
#include "pc_facts/pc_io_map.h"
#include "providers/provider.h"
#include "providers/serial/realtime_count.h"
#include "providers/serial/serial_pc.h"
#include "tests/unit/fake_system.h"

namespace {

struct Ended {
  uint8_t code;
  std::string explanation;
};

// The host of these tests: a failure of the core comes back as an exception, after the gate
// clock and interrupts have been given back as every host does.
void EndOnFailure(uint8_t code, std::string_view explanation) {
  ReleaseGateOnExit();
  throw Ended{code, std::string(explanation)};
}

void AwaitInput(int /*fd*/) {}

constexpr HostOps TEST_HOST = {EndOnFailure, AwaitInput};

// As a program of the serial build starts: its provider, its host and the notes at the end.
const bool started = [] {
  InstallProvider();
  UseHost(TEST_HOST);
  ReportCountsAtEnd();
  return true;
}();

using testing::ElementsAre;

constexpr uint16_t COM1 = 0x3F8;
constexpr uint64_t HALF_PERIOD_NS = 500'000;  // 1000 Hz

// A 1000 Hz square wave on DSR from the virtual clock, and the driver's counters of its changes
// (with extra changes from a moment on, for pulses the samples cannot have seen).
class ProviderTest : public testing::Test {
 protected:
  ProviderTest() {
    // The sampling loop and its check; the counters' way has tests of its own below.
    UseCountingChoice(CountingChoice::kLoop);
    UseVirtualClock(0, 1000);
    system_.lines = [] { return (ClockTime() / HALF_PERIOD_NS) % 2 ? TIOCM_DSR : 0; };
    system_.counters = [this] {
      serial_icounter_struct counters{};
      counters.dsr = static_cast<int>(ClockTime() / HALF_PERIOD_NS) +
                     (ClockTime() >= extra_from_ns_ ? extra_changes_ : 0);
      return counters;
    };
    system_.attributes.c_cflag = CS7 | CREAD | HUPCL;
    UseSystemCalls(&system_);
    ComBase = COM1;
    ResetPortLines();
    system_.calls.clear();
  }
  ~ProviderTest() override {
    UseSystemCalls(nullptr);
    UseRealClock();
    UseCountingChoice(CountingChoice::kAuto);
  }

  static std::vector<std::string> SchedulingCalls(const FakeSystem& system) {
    return system.Only({"fifo", "policy", "mlockall", "munlockall"});
  }

  // A clean count, one whose samples missed two pulses, one held up for 60 ms.
  [[noreturn]] void RunCountsAndEnd() {
    StartGate();
    CountPulses(DSR_CHANNEL);
    extra_changes_ = 4;
    extra_from_ns_ = ClockTime() + 300'000'000;
    CountPulses(DSR_CHANNEL);
    const long at = system_.lines_calls + 300'000;
    system_.lines = [at, this] {
      if (system_.lines_calls == at) AdvanceVirtualClock(60'000'000);
      return (ClockTime() / HALF_PERIOD_NS) % 2 ? TIOCM_DSR : 0;
    };
    CountPulses(DSR_CHANNEL);
    StopGate();
    std::exit(0);
  }

  FakeSystem system_;
  int extra_changes_ = 0;
  uint64_t extra_from_ns_ = 0;
};

TEST_F(ProviderTest, EachCountRunsUnderRealTimeSchedulingAndGivesItBackAfterwards) {
  StartGate();
  const int16_t first = CountPulses(DSR_CHANNEL);
  EXPECT_FALSE(RealTimeHeld());
  const int16_t second = CountPulses(CTS_CHANNEL);
  StopGate();
  EXPECT_TRUE(first == 999 || first == 1000) << first;
  EXPECT_EQ(second, 0);
  EXPECT_THAT(SchedulingCalls(system_),
              ElementsAre("fifo 49", "mlockall", "munlockall", "policy 0 priority 0", "fifo 49",
                          "mlockall", "munlockall", "policy 0 priority 0"));
  EXPECT_TRUE(RealTimeGranted());
  const CountWindow& window = LastCountWindow();
  ASSERT_TRUE(window.driver);
  EXPECT_EQ(window.driver->dsr, window.seen.dsr);
  EXPECT_EQ(window.missed_reloads, 0u);
}

TEST_F(ProviderTest, ARoadOutFromInsideACountGivesTheSchedulingAndTheSignalsBack) {
  system_.lines_error = EIO;
  system_.fail_lines_at = system_.lines_calls + 5000;
  StartGate();
  try {
    CountPulses(DSR_CHANNEL);
    FAIL() << "the count went on over a failing device";
  } catch (const Ended& ended) {
    EXPECT_EQ(ended.code, 162);
    EXPECT_EQ(ended.explanation,
              "COM1: \"" + ComDevicePath(0) + "\" stopped working: Input/output error.");
  }
  EXPECT_FALSE(RealTimeHeld());
  EXPECT_TRUE(AsynchronousSignalsUnblocked());
  EXPECT_THAT(SchedulingCalls(system_),
              ElementsAre("fifo 49", "mlockall", "munlockall", "policy 0 priority 0"));
}

// The notes come after the program has ended, on standard error, once each.
TEST_F(ProviderTest, ShortCountsAMissedReloadAndRefusedSchedulingAreNotedAfterTheEnd) {
  system_.scheduling_error = EPERM;
  EXPECT_EXIT(
      RunCountsAndEnd(), testing::ExitedWithCode(0),
      "the counts ran without real-time scheduling \\(Operation not permitted\\).*sudo setcap "
      "cap_sys_nice,cap_ipc_lock=ep .*\n"
      ".*: 2 of 3 counts were short: their samples missed up to 6[0-9] rises of DSR or CTS that "
      "the serial driver counted.\n"
      ".*: 1 of 3 counts missed a reload of the gate clock: their windows ran longer than "
      "0.99981 s.\n$");
}

// What a recorder reads as the counts go, to mark its records: the findings grow with a count
// that the check finds short, and the caveat names the refused grant at once, not at the end.
TEST_F(ProviderTest, TheDoubtsGrowWithACountFoundShortAndNameARefusedGrantAsItHappens) {
  system_.scheduling_error = EPERM;
  EXPECT_EXIT(
      {
        StartGate();
        CountPulses(DSR_CHANNEL);
        const CountDoubts clean = CurrentCountDoubts();
        extra_changes_ = 4;
        extra_from_ns_ = ClockTime() + 300'000'000;
        CountPulses(DSR_CHANNEL);
        const CountDoubts short_count = CurrentCountDoubts();
        StopGate();
        std::fprintf(stderr, "%llu %llu [%s]\n", static_cast<unsigned long long>(clean.findings),
                     static_cast<unsigned long long>(short_count.findings), clean.caveat.c_str());
        std::_Exit(0);  // without the notes at the end
      },
      testing::ExitedWithCode(0),
      "^0 1 \\[the counts ran without real-time scheduling \\(Operation not permitted\\).*sudo "
      "setcap cap_sys_nice,cap_ipc_lock=ep [^]]*\\]\n$");
}

// A driver that keeps no counters: the sampling loop counts as it would with them, and each note
// is given once, after the end; under the automatic choice the notes also say which way counted.
TEST_F(ProviderTest, ADriverWithoutCountersLeavesTheCountsToTheLoopAndIsNotedOnce) {
  system_.has_counters = false;
  const std::string no_counters =
      "[^\n]*: the serial driver keeps no counters of DSR and CTS changes, so a short count "
      "cannot be seen.\n";
  struct Case {
    const char* name;
    CountingChoice choice;
    std::string notes;
  };
  const Case cases[] = {
      {"the loop chosen by name", CountingChoice::kLoop, "^" + no_counters + "$"},
      {"the automatic choice", CountingChoice::kAuto,
       "^[^\n]*: COM1 was counted by the sampling loop: its serial driver keeps no counters of "
       "DSR and CTS changes.\n" +
           no_counters + "$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          UseCountingChoice(c.choice);
          StartGate();
          const int16_t first = CountPulses(DSR_CHANNEL);
          const int16_t second = CountPulses(DSR_CHANNEL);
          StopGate();
          const bool by_loop = CountingWayOfPort() == CountingWay::kLoop;
          std::exit(by_loop && first >= 999 && second >= 999 ? 0 : 1);
        },
        testing::ExitedWithCode(0), c.notes);
  }
}

// The driver opened the port with DTR and RTS raised and had raised OUT2, the interrupt gate of a
// PC's UART, at its start; OUT1 is left low by this one. The modem control register moves DTR
// and RTS alone, by name: no TIOCMSET, OUT2 kept, loop-back never set.
TEST_F(ProviderTest, TheModemControlRegisterReachesThePortAsDtrAndRtsOnly) {
  constexpr int FOUND = TIOCM_DTR | TIOCM_RTS | TIOCM_OUT2_LINE;
  struct Case {
    uint8_t value;
    std::vector<std::string> calls;
    int outputs;
  };
  const Case cases[] = {
      {0x00, {"TIOCMBIC DTR RTS"}, TIOCM_OUT2_LINE},
      {0x01, {"TIOCMBIS DTR", "TIOCMBIC RTS"}, TIOCM_DTR | TIOCM_OUT2_LINE},
      {0x02, {"TIOCMBIS RTS", "TIOCMBIC DTR"}, TIOCM_RTS | TIOCM_OUT2_LINE},
      {0x03, {"TIOCMBIS DTR RTS"}, FOUND},
      {0x14, {"TIOCMBIC DTR RTS"}, TIOCM_OUT2_LINE},  // OUT1 and loop-back asked for
      {0xFF, {"TIOCMBIS DTR RTS"}, FOUND},
  };
  for (const Case& c : cases) {
    system_.outputs = FOUND;
    system_.calls.clear();
    WritePortByte(COM1 + MODEM_CONTROL, c.value);
    EXPECT_EQ(system_.Only({"TIOCMSET", "TIOCMBIS", "TIOCMBIC"}), c.calls)
        << "modem control 0x" << std::hex << int{c.value};
    EXPECT_EQ(system_.outputs, c.outputs) << "modem control 0x" << std::hex << int{c.value};
  }
  // The programs' own writes, after the choice of the port and at the end.
  system_.outputs = FOUND;
  ResetPortLines();
  EXPECT_EQ(system_.outputs, TIOCM_OUT2_LINE);
  // A driver that keeps OUT2 low and OUT1 high keeps them so, whatever the register says.
  system_.outputs = TIOCM_OUT1_LINE;
  WritePortByte(COM1 + MODEM_CONTROL, MCR_OUT2 | MCR_DTR);
  EXPECT_EQ(system_.outputs, TIOCM_OUT1_LINE | TIOCM_DTR);
}

TEST_F(ProviderTest, TheEndGivesThePortTheSettingsItHadBack) {
  EXPECT_EQ(system_.attributes.c_cflag & CSIZE, tcflag_t{CS5});
  system_.on_set_attributes = [](const termios& settings) {
    if ((settings.c_cflag & (CSIZE | HUPCL | CLOCAL)) == (CS7 | HUPCL)) {
      std::fputs("given back as found\n", stderr);
    }
  };
  EXPECT_EXIT(std::exit(0), testing::ExitedWithCode(0), "^given back as found\n$");
}

// The counters' way over the same stand-in: its counters follow the 1000 Hz square wave.
class DriverWayTest : public ProviderTest {
 protected:
  DriverWayTest() { UseCountingChoice(CountingChoice::kAuto); }

  long CountCalls(const char* name) const { return static_cast<long>(system_.Only({name}).size()); }
};

TEST_F(DriverWayTest, CountsExactlyAsleepUnderRealTimeSchedulingWithoutTheLoop) {
  StartGate();
  const long lines_before = system_.lines_calls;
  const int16_t count = CountPulses(DSR_CHANNEL);
  StopGate();
  EXPECT_EQ(CountingWayOfPort(), CountingWay::kDriver);
  EXPECT_TRUE(count == 999 || count == 1000) << count;
  // A reading at the start and in each part of the window, each read twice to agree.
  EXPECT_LE(system_.lines_calls - lines_before, 2 * (WINDOW_READINGS + 1) + 2);
  EXPECT_THAT(SchedulingCalls(system_), ElementsAre("fifo 49", "policy 0 priority 0"));
  EXPECT_FALSE(RealTimeHeld());
  EXPECT_TRUE(AsynchronousSignalsUnblocked());
}

TEST_F(DriverWayTest, ARoadOutFromInsideACountGivesTheSchedulingAndTheSignalsBack) {
  StartGate();
  system_.lines_error = EIO;
  system_.fail_lines_at = system_.lines_calls + 3;
  try {
    CountPulses(DSR_CHANNEL);
    FAIL() << "the count went on over a failing device";
  } catch (const Ended& ended) {
    EXPECT_EQ(ended.code, 162);
  }
  EXPECT_FALSE(RealTimeHeld());
  EXPECT_TRUE(AsynchronousSignalsUnblocked());
  EXPECT_TRUE(SchedulingCalls(system_).back().rfind("policy 0", 0) == 0);
}

TEST_F(DriverWayTest, CountersThatDoNotMoveAreCaughtInOneCountAndTheLoopTakesOver) {
  system_.counters = [] { return serial_icounter_struct{}; };
  EXPECT_EXIT(
      {
        StartGate();
        CountPulses(DSR_CHANNEL);
        const bool to_loop = CountingWayOfPort() == CountingWay::kLoop;
        const int16_t by_loop = CountPulses(DSR_CHANNEL);
        StopGate();
        std::exit(to_loop && by_loop >= 999 ? 0 : 1);
      },
      testing::ExitedWithCode(0),
      "^[^\n]*: COM1: the serial driver's counters did not follow the DSR line in count 1, "
      "which may be wrong; the counts after it used the sampling loop.\n"
      // The loop's own check finds the same counters that never move.
      "[^\n]*: the serial driver keeps no counters of DSR and CTS changes, so a short count "
      "cannot be seen.\n$");
}

TEST_F(DriverWayTest, RunningCountsFollowTheDriverAndEndWhenItsCountersAreCaught) {
  RiseCounts first{};
  ASSERT_TRUE(ReadRiseCounts(first));
  AdvanceVirtualClock(250'000'000);
  RiseCounts later{};
  ASSERT_TRUE(ReadRiseCounts(later));
  EXPECT_EQ(later.dsr - first.dsr, 250u);
  EXPECT_EQ(later.time_ns - first.time_ns, 250'000'000u);

  // From now on the counters stand still while the line goes on changing.
  const serial_icounter_struct stuck = system_.counters();
  system_.counters = [stuck] { return stuck; };
  RiseCounts none{};
  for (int reading = 0; reading < 20 && ReadRiseCounts(none); ++reading) {
    AdvanceVirtualClock(1'300'000);
  }
  EXPECT_EQ(CountingWayOfPort(), CountingWay::kLoop);
  EXPECT_FALSE(ReadRiseCounts(none));
}

// A record through its interval: gates one after the other by the driver, until its counters
// stand still while the line goes on; that gate has no counts, is said to be possibly off (so
// sensorlog marks its record), and the port goes on by the loop.
TEST_F(DriverWayTest, ChainedGatesCountExactlyUntilTheCountersAreCaught) {
  EXPECT_EXIT(
      {
        bool sound = true;
        StartGate();
        sound = sound && BeginGateChain();
        for (int gate = 0; gate < 2; ++gate) {
          PulsePair pair{};
          sound = sound && CountChainedGate(pair) && (pair.dsr == 999 || pair.dsr == 1000);
          StartGate();
        }
        const uint32_t doubtful_before = DriverCountsSoFar().doubtful;
        const serial_icounter_struct stuck = system_.counters();
        system_.counters = [stuck] { return stuck; };
        PulsePair pair{};
        sound = sound && !CountChainedGate(pair) && !CountChainedGate(pair);
        sound = sound && DriverCountsSoFar().doubtful > doubtful_before;
        sound = sound && CountingWayOfPort() == CountingWay::kLoop && !BeginGateChain();
        StopGate();
        std::exit(sound ? 0 : 1);
      },
      testing::ExitedWithCode(0),
      "^[^\n]*: COM1: the serial driver's counters did not follow the DSR line in count 3, "
      "which may be wrong; the counts after it used the sampling loop.\n$");
}

TEST_F(DriverWayTest, ChosenByNameTheCountersStayAndEachCountTheyFailIsNoted) {
  UseCountingChoice(CountingChoice::kDriver);
  system_.counters = [] { return serial_icounter_struct{}; };
  EXPECT_EXIT(
      {
        StartGate();
        CountPulses(DSR_CHANNEL);
        CountPulses(DSR_CHANNEL);
        StopGate();
        std::exit(CountingWayOfPort() == CountingWay::kDriver ? 0 : 1);
      },
      testing::ExitedWithCode(0),
      "^[^\n]*: 2 of 2 counts by the driver's counters may be off by one or more: their windows "
      "were off by up to 0 us, or their counters and lines disagreed or could not be read as "
      "one.\n$");
}

// A late end is moved back onto its deadline by the input's rate: 3 ms late is 3 rises of a
// 1000 Hz input, taken away; 3.5 ms late leaves half a rise that no count can place, and that
// count is noted after the end.
TEST_F(DriverWayTest, ALateEndIsCorrectedAndOnlyARiseItCannotPlaceIsNoted) {
  uint64_t late_at = 0;
  uint64_t late_by = 0;
  system_.counters = [&late_at, &late_by] {
    if (late_at != 0 && ClockTime() >= late_at) {
      late_at = 0;
      AdvanceVirtualClock(late_by);
    }
    serial_icounter_struct counters{};
    counters.dsr = static_cast<int>(ClockTime() / HALF_PERIOD_NS);
    return counters;
  };
  EXPECT_EXIT(
      {
        bool sound = true;
        StartGate();
        for (const uint64_t by : {3'000'000, 3'500'000}) {
          late_by = by;
          late_at = ClockTime() + PitClocksToNs(GATE_START_CLOCKS + GATE_WINDOW_CLOCKS) - 10'000;
          const int16_t count = CountPulses(DSR_CHANNEL);
          sound = sound && (count == 999 || count == 1000);
          StartGate();
        }
        StopGate();
        std::exit(sound ? 0 : 1);
      },
      testing::ExitedWithCode(0),
      "^[^\n]*: 1 of 2 counts by the driver's counters may be off by one or more: their windows "
      "were off by up to 350[0-9] us, or their counters and lines disagreed or could not be read "
      "as one.\n$");
}

TEST_F(DriverWayTest, TheLoopTakesRealTimeSchedulingOnlyWhereTheBudgetCoversACount) {
  UseCountingChoice(CountingChoice::kLoop);
  struct Case {
    const char* what;
    RealTimeBudget budget;
    bool taken;
  };
  const Case cases[] = {
      {"no limit", {-1, 1'000'000, 0}, true},
      {"the default throttle", {950'000, 1'000'000, 0}, false},
      {"no real-time time", {0, 1'000'000, 0}, false},
      {"the whole period", {1'000'000, 1'000'000, 0}, true},
      {"a budget longer than a count", {1'100'000, 2'000'000, 0}, true},
      {"a deadline server for ordinary processes", {-1, 1'000'000, 50'000'000}, false},
  };
  for (const Case& c : cases) {
    system_.rt_budget = c.budget;
    system_.calls.clear();
    StartGate();
    CountPulses(CTS_CHANNEL);
    StopGate();
    EXPECT_EQ(CountCalls("fifo"), c.taken ? 1 : 0) << c.what;
    EXPECT_EQ(RealTimeGranted(), c.taken) << c.what;
  }
}

TEST(SerialComDevices, TheEnvironmentChoosesTheDevicesOverTheBuildsDefaults) {
  const std::string built = ComDevicePath(1);
  setenv("SENSORKIT_COM2", "/dev/serial/by-id/usb-Maker_Adapter-if00-port0", 1);
  EXPECT_EQ(ComDevicePath(1), "/dev/serial/by-id/usb-Maker_Adapter-if00-port0");
  setenv("SENSORKIT_COM2", "", 1);
  EXPECT_EQ(ComDevicePath(1), built);
  unsetenv("SENSORKIT_COM2");
  EXPECT_EQ(ComDevicePath(1), built);
  setenv("SENSORKIT_COM4", "/dev/ttyS7", 1);
  EXPECT_EQ(ComDevicePath(3), "/dev/ttyS7");
  EXPECT_EQ(ComDevicePath(1), built);
  unsetenv("SENSORKIT_COM4");
}

}  // namespace
