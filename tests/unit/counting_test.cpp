// The counting rule, and both ways of counting on the simulated PC with a virtual clock: the same
// counts, the same windows, both inputs in one window, running rise counts without a gate.
#include "core/counting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "core/sensor.h"
#include "pc/clock.h"
#include "pc_facts/pc_io_map.h"
#include "providers/sim/sim_control.h"

namespace {

using sim::Input;

constexpr uint16_t COM1 = 0x3F8;

TEST(CountingRule, RisesFromChangesAndLevelsAtBothEnds) {
  struct Case {
    const char* what;
    InputReading start, end;
    uint32_t rises;
    bool agree;
  };
  const Case cases[] = {
      {"no change, off", {10, false}, {10, false}, 0, true},
      {"no change, on", {10, true}, {10, true}, 0, true},
      {"off to off, even", {10, false}, {20, false}, 5, true},
      {"on to on, even", {10, true}, {20, true}, 5, true},
      {"off to on, odd", {10, false}, {21, true}, 6, true},
      {"on to off, odd", {10, true}, {21, false}, 5, true},
      {"one rise", {0, false}, {1, true}, 1, true},
      {"one fall", {0, true}, {1, false}, 0, true},
      {"counter wraps", {0xFFFFFFFE, false}, {2, false}, 2, true},
      {"counter wraps, odd", {0xFFFFFFFF, true}, {4, false}, 2, true},
      // The counter did not move while the level did: it does not follow the line.
      {"stuck counter, rise", {7, false}, {7, true}, 0, false},
      {"stuck counter, fall", {7, true}, {7, false}, 0, false},
      {"odd changes, same level", {0, false}, {3, false}, 1, false},
      {"even changes, other level", {0, false}, {4, true}, 2, false},
  };
  for (const Case& c : cases) {
    const RisesFound found = RisesBetween(c.start, c.end);
    EXPECT_EQ(found.rises, c.rises) << c.what;
    EXPECT_EQ(found.agree, c.agree) << c.what;
  }
}

TEST(CountingRule, TheCountStopsAtTheLimit) {
  EXPECT_EQ(CappedCount(0), 0);
  EXPECT_EQ(CappedCount(32766), 32766);
  EXPECT_EQ(CappedCount(32767), 32767);
  EXPECT_EQ(CappedCount(40000), 32767);
  EXPECT_EQ(CappedCount(0xFFFFFFFF), 32767);
}

TEST(CountingChoiceText, OnlyTheThreeWaysAndEmptyAreTaken) {
  struct Case {
    const char* text;
    bool taken;
    CountingChoice choice;
  };
  const Case cases[] = {
      {nullptr, true, CountingChoice::kAuto},    {"", true, CountingChoice::kAuto},
      {"auto", true, CountingChoice::kAuto},     {"loop", true, CountingChoice::kLoop},
      {"driver", true, CountingChoice::kDriver}, {"Loop", false, CountingChoice::kAuto},
      {"driver ", false, CountingChoice::kAuto}, {"counters", false, CountingChoice::kAuto}};
  for (const Case& c : cases) {
    CountingChoice choice = CountingChoice::kAuto;
    EXPECT_EQ(ParseCountingChoice(c.text, choice), c.taken) << (c.text ? c.text : "unset");
    EXPECT_EQ(choice, c.choice) << (c.text ? c.text : "unset");
  }
}

TEST(CountingChoiceText, AMalformedChoiceEndsTheProgramBeforeAnything) {
  setenv("SENSORKIT_COUNTING", "fast", 1);
  EXPECT_EXIT(CheckCountingChoice(), testing::ExitedWithCode(2),
              "^SENSORKIT_COUNTING: 'fast' is not loop, driver or auto\n$");
  unsetenv("SENSORKIT_COUNTING");
}

// Both ways on the simulated PC; each port access takes 1 us, a sleep moves the clock at once.
class BothWays : public testing::TestWithParam<CountingChoice> {
 protected:
  BothWays() {
    UseCountingChoice(GetParam());
    sim::ResetPc(1000);
    ComBase = static_cast<int16_t>(COM1);
  }
  ~BothWays() override {
    ComBase = 0;
    UseRealClock();
    UseCountingChoice(CountingChoice::kAuto);
  }
};

TEST_P(BothWays, CountsAreWithinOneOfTheFrequencyOverTheWindow) {
  const CountingWay way =
      GetParam() == CountingChoice::kLoop ? CountingWay::kLoop : CountingWay::kDriver;
  EXPECT_EQ(CountingWayOfPort(), way);
  for (const double hertz : {1.0, 50.0, 1000.0, 12345.0, 32000.0}) {
    // The loop needs samples well inside each phase.
    sim::ResetPc(hertz > 10000 ? 100 : 1000);
    sim::DriveInput(COM1, Input::kDsr, sim::SquareWave{hertz});
    StartGate();
    const int16_t count = CountPulses(DSR_CHANNEL);
    StopGate();
    const double expected = hertz * GATE_WINDOW_S;
    EXPECT_GE(count, std::floor(expected)) << hertz << " Hz";
    EXPECT_LE(count, std::ceil(expected)) << hertz << " Hz";
  }
}

TEST_P(BothWays, AFastInputStopsAtTheLimit) {
  sim::ResetPc(100);
  sim::DriveInput(COM1, Input::kDsr, sim::SquareWave{40000});
  StartGate();
  EXPECT_EQ(CountPulses(DSR_CHANNEL), COUNT_LIMIT);
  StopGate();
}

TEST_P(BothWays, WindowsStartAtAReloadAndTwoCountsDoNotOverlap) {
  const double period_s = static_cast<double>(GATE_PERIOD_CLOCKS) / PIT_INPUT_HZ;
  const double start_s = static_cast<double>(GATE_START_CLOCKS) / PIT_INPUT_HZ;
  StartGate();
  const uint64_t start = ClockTime();
  CountPulses(DSR_CHANNEL);
  EXPECT_NEAR((ClockTime() - start) * 1e-9, start_s + 20 * period_s, 1e-5);
  CountPulses(CTS_CHANNEL);
  EXPECT_NEAR((ClockTime() - start) * 1e-9, start_s + 41 * period_s, 1e-5);
  StopGate();
}

TEST_P(BothWays, ThePairCountsBothInputs) {
  sim::DriveInput(COM1, Input::kDsr, sim::SquareWave{1000});
  sim::DriveInput(COM1, Input::kCts, sim::SquareWave{300});
  StartGate();
  const PulsePair pair = CountPulsePair();
  StopGate();
  EXPECT_GE(pair.dsr, 999);
  EXPECT_LE(pair.dsr, 1000);
  EXPECT_GE(pair.cts, 299);
  EXPECT_LE(pair.cts, 300);
  EXPECT_EQ(pair.same_window, GetParam() != CountingChoice::kLoop);
}

INSTANTIATE_TEST_SUITE_P(Ways, BothWays,
                         testing::Values(CountingChoice::kLoop, CountingChoice::kDriver,
                                         CountingChoice::kAuto));

class RunningCounts : public testing::Test {
 protected:
  RunningCounts() {
    UseCountingChoice(CountingChoice::kAuto);
    sim::ResetPc(1000);
    ComBase = static_cast<int16_t>(COM1);
  }
  ~RunningCounts() override {
    ComBase = 0;
    UseRealClock();
  }
};

TEST_F(RunningCounts, DifferencesOfTwoReadingsAreTheRisesBetweenThem) {
  sim::DriveInput(COM1, Input::kDsr, sim::SquareWave{1000});
  sim::DriveInput(COM1, Input::kCts, sim::SquareWave{7});
  RiseCounts first{};
  ASSERT_TRUE(ReadRiseCounts(first));
  EXPECT_EQ(first.dsr, 0u);
  RiseCounts last = first;
  // Readings at uneven moments over 3 s: every one adds to the same running counts.
  for (const uint64_t ms : {1, 333, 250, 999, 417}) {
    AdvanceVirtualClock(ms * 1'000'000);
    RiseCounts now{};
    ASSERT_TRUE(ReadRiseCounts(now));
    EXPECT_GE(now.dsr, last.dsr);
    EXPECT_EQ(now.time_ns - last.time_ns, ms * 1'000'000);
    last = now;
  }
  const double seconds = (last.time_ns - first.time_ns) * 1e-9;
  EXPECT_NEAR(static_cast<double>(last.dsr - first.dsr), 1000 * seconds, 1);
  EXPECT_NEAR(static_cast<double>(last.cts - first.cts), 7 * seconds, 1);
  EXPECT_EQ(last.doubtful, first.doubtful);
}

TEST_F(RunningCounts, TheLoopWayHasNone) {
  UseCountingChoice(CountingChoice::kLoop);
  RiseCounts counts{};
  EXPECT_FALSE(ReadRiseCounts(counts));
}

// Gates one after the other: each ends a window after the one before, with no gap between them,
// and the sensor boxes move on at the StartGate that each gate has.
TEST_F(RunningCounts, ChainedGatesFollowOneAnotherWithoutAGap) {
  const auto hertz = [](int count) { return (count + 0.0005) / GATE_WINDOW_S; };
  ASSERT_TRUE(sim::ConfigureBoxes("dsr=" + std::to_string(hertz(1000)) +
                                  " cts=" + std::to_string(hertz(10)) + "," +
                                  std::to_string(hertz(20)) + "," + std::to_string(hertz(30))));
  const DriverCountTally before = DriverCountsSoFar();
  StartGate();
  const uint64_t gate_start = ClockTime();
  ASSERT_TRUE(BeginGateChain());
  const uint64_t first_window = ClockTime();
  // At the reload that ends the start period (a port access of 1 us after StartGate's time).
  EXPECT_NEAR(static_cast<double>(first_window - gate_start),
              static_cast<double>(PitClocksToNs(GATE_START_CLOCKS)), 1000.0);
  uint64_t gates = 0;
  for (const int cts : {10, 20, 30, 30}) {
    PulsePair pair{};
    ASSERT_TRUE(CountChainedGate(pair));
    // Each gate ends a window after the one before, whatever StartGate took in between.
    EXPECT_EQ(ClockTime() - first_window, ++gates * PitClocksToNs(GATE_WINDOW_CLOCKS));
    EXPECT_EQ(pair.dsr, 1000);
    EXPECT_EQ(pair.cts, cts);
    EXPECT_TRUE(pair.same_window);
    StartGate();
  }
  StopGate();
  EXPECT_EQ(DriverCountsSoFar().counts - before.counts, 4u);
  EXPECT_EQ(DriverCountsSoFar().doubtful, before.doubtful);
}

TEST_F(RunningCounts, TheLoopWayHasNoGateChain) {
  UseCountingChoice(CountingChoice::kLoop);
  EXPECT_FALSE(BeginGateChain());
  PulsePair pair{};
  EXPECT_FALSE(CountChainedGate(pair));
}

}  // namespace
