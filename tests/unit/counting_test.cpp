// The counting rule, and both ways of counting on the simulated PC with a virtual clock: the same
// counts, the same windows, both inputs in one window, running rise counts without a gate.
#include "core/counting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "core/count_rule.h"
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

TEST(CountingRule, RisesOverRunningCountsStayWithin32Bits) {
  EXPECT_EQ(RisesOver(5, 10), 5u);
  EXPECT_EQ(RisesOver(1'000'000'000'000, 1'000'000'032'767), 32767u);
  EXPECT_EQ(RisesOver(0, uint64_t{1} << 33), UINT32_MAX);
}

TEST(CountingRule, TheNextReloadIsTheFirstAfterNow) {
  constexpr uint64_t start = 7'000'000'000;
  constexpr uint64_t first = start + PitClocksToNs(GATE_START_CLOCKS);
  const auto reload = [](uint64_t periods) {
    return first + PitClocksToNs(periods * GATE_PERIOD_CLOCKS);
  };
  struct Case {
    const char* what;
    uint64_t now;
    uint64_t next;
  };
  const Case cases[] = {
      {"at StartGate", start, first},
      {"in the start period", first - 1, first},
      {"at the first reload", first, reload(1)},
      {"just after it", first + 1, reload(1)},
      {"at a later reload", reload(7), reload(8)},
      {"just before it", reload(7) - 1, reload(7)},
      {"a window on", reload(GATE_PERIODS) + 10, reload(GATE_PERIODS + 1)},
  };
  for (const Case& c : cases) EXPECT_EQ(NextReloadAfter(start, c.now), c.next) << c.what;
}

TEST(CountingRule, TheReadingsOfAWindowLieOneInEachTenthAndTheLastAtItsEnd) {
  const uint64_t tenth = PitClocksToNs(GATE_WINDOW_CLOCKS / WINDOW_READINGS);
  uint64_t previous = 0;
  for (uint32_t reading = 1; reading < WINDOW_READINGS; ++reading) {
    const uint64_t at = CheckpointNs(reading);
    EXPECT_GE(at + 1, reading * tenth) << reading;
    EXPECT_LT(at, reading * tenth + tenth / 2 + 1) << reading;
    EXPECT_GT(at, previous) << reading;
    previous = at;
  }
  EXPECT_EQ(CheckpointNs(WINDOW_READINGS), PitClocksToNs(GATE_WINDOW_CLOCKS));
}

TEST(CountingRule, AWindowsErrorIsTheFarthestItsEndsAllow) {
  constexpr uint64_t WINDOW = 999'810'000;
  struct Case {
    const char* what;
    ReadingTime start, end;
    double error_ns;
  };
  const Case cases[] = {
      {"both ends exact", {1000, 1000}, {1000 + WINDOW, 1000 + WINDOW}, 0},
      {"the end 3 ms late", {1000, 1000}, {3'001'000 + WINDOW, 3'001'000 + WINDOW}, 3'000'000},
      {"the start 20 us late", {21'000, 21'000}, {1000 + WINDOW, 1000 + WINDOW}, 20'000},
      {"readings that took 5 us each", {0, 5000}, {WINDOW, WINDOW + 5000}, 5000},
      {"both ends late alike", {50'000, 50'000}, {50'000 + WINDOW, 50'000 + WINDOW}, 0},
      // Readings that hold throughout their times: the window may be any length between them.
      {"held throughout, the window's length among them",
       {1000, 3000, true},
       {1000 + WINDOW, 2000 + WINDOW, true},
       0},
      {"held throughout, the end 3 ms late",
       {0, 1000, true},
       {3'000'000 + WINDOW, 3'001'000 + WINDOW, true},
       2'999'000},
      {"held throughout, the end 3 ms early",
       {0, 1000, true},
       {WINDOW - 3'000'000, WINDOW - 2'999'500, true},
       2'999'500},
      {"only one held throughout", {0, 1000, true}, {WINDOW, WINDOW + 1000, false}, 1000},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(WindowErrorNs(c.start, c.end, WINDOW), c.error_ns) << c.what;
}

TEST(CountingRule, AWindowsErrorChangesACountFromAQuarterOfARiseOnUnlessFarBeyondTheLimit) {
  struct Case {
    const char* what;
    uint32_t rises;
    double error_ns;
    bool may_change;
  };
  const Case cases[] = {
      {"no rises", 0, 1e9, false},
      {"1 kHz, 200 us off: a fifth of a rise", 1000, 200'000, false},
      {"1 kHz, 250 us off: a quarter", 1000, 250'000, true},
      {"10 kHz, 19 us off", 10'000, 19'000, false},
      {"10 kHz, 30 us off", 10'000, 30'000, true},
      {"just over the limit, 1 ms off", 32'780, 1'000'000, true},
      {"far beyond the limit, 1 ms off", 40'000, 1'000'000, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WindowMayChangeCount(c.rises, c.error_ns), c.may_change) << c.what;
  }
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
    ComBase = COM1;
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
    ComBase = COM1;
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
