// The counting rule, and both ways of counting on the simulated PC with a virtual clock: the same
// counts, the same windows, both inputs in one window, running rise counts without a gate.
#include "core/counting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "core/count_report.h"
#include "core/count_rule.h"
#include "core/sensor.h"
#include "pc/clock.h"
#include "pc_facts/pc_io_map.h"
#include "providers/sim/sim_control.h"

namespace {

using sim::Input;

// Tests the arithmetic of a count on plain values first, then the counting calls on the simulated
// PC. In the arithmetic, two readings of an input become a number of rises, the times of a reading
// become its offset from a deadline, and offset and nearby rate together move the rises onto the
// window's deadlines. The port tests share global state: ComBase, the counting choice and the
// simulated PC with its clock, which the fixtures set up before each test. The counts of a window
// are taken between StartGate and StopGate, while running rise counts are read without them.
constexpr uint16_t COM1 = 0x3F8;

TEST(CountingRule, RisesFromChangesAndLevelsAtBothEnds) {
  struct Case {
    const char* what;
    // A reading pairs the number of level changes so far with the level at that moment, true for
    // on. Rises alternate with falls, so the two levels settle which way an odd number of changes
    // is halved: 11 changes from off to on hold 6 rises, from on to off only 5.
    InputReading start, end;
    uint32_t rises;
    // False when the parity of the changes contradicts the levels: an odd number must swap the
    // level, an even number must leave it as it was.
    bool agree;
  };
  // The wrap rows need the difference taken modulo 2^32: from 0xFFFFFFFF to 4 is 5 changes, and
  // from on to off these hold 2 rises. Rows that disagree still expect a number, the changes
  // halved and rounded down, so 3 changes between two off levels give 1.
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

// The limit is the largest int16_t, the type in which CountPulses hands out its result. 32767
// itself passes unchanged, and from there on the count stays put instead of turning negative.
TEST(CountingRule, TheCountStopsAtTheLimit) {
  EXPECT_EQ(CappedCount(0), 0);
  EXPECT_EQ(CappedCount(32766), 32766);
  EXPECT_EQ(CappedCount(32767), 32767);
  EXPECT_EQ(CappedCount(40000), 32767);
  EXPECT_EQ(CappedCount(0xFFFFFFFF), 32767);
}

// The arguments are 64-bit totals, the earlier one first. A difference of 2^33 would come out as 0
// if it were merely cut to 32 bits, so it has to stop at UINT32_MAX.
TEST(CountingRule, RisesOverRunningCountsStayWithin32Bits) {
  EXPECT_EQ(RisesOver(5, 10), 5u);
  EXPECT_EQ(RisesOver(1'000'000'000'000, 1'000'000'032'767), 32767u);
  EXPECT_EQ(RisesOver(0, uint64_t{1} << 33), UINT32_MAX);
}

TEST(CountingRule, TheNextReloadIsTheFirstAfterNow) {
  constexpr uint64_t start = 7'000'000'000;
  constexpr uint64_t first = start + PitClocksToNs(GATE_START_CLOCKS);
  // Multiplies in PIT clocks and converts to nanoseconds once, so the rounding of a single period
  // does not add up over many periods.
  const auto reload = [](uint64_t periods) {
    return first + PitClocksToNs(periods * GATE_PERIOD_CLOCKS);
  };
  struct Case {
    const char* what;
    uint64_t now;
    uint64_t next;
  };
  // The result lies strictly after now: exactly at a reload the answer is the following one, while
  // a nanosecond earlier it is still that reload. A count that begins right at a reload therefore
  // waits a whole period.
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

TEST(CountingRule, TheReadingsOfAWindowLieOneInEachPartAndTheLastAtItsEnd) {
  // Each reading but the last must fall within the first half of the part that starts at reading *
  // part. The extra nanosecond in both bounds allows for the rounding of the conversion, and the
  // comparison with the previous reading keeps them in strictly rising order.
  const uint64_t part = PitClocksToNs(GATE_WINDOW_CLOCKS / WINDOW_READINGS);
  uint64_t previous = 0;
  for (uint32_t reading = 1; reading < WINDOW_READINGS; ++reading) {
    const uint64_t at = CheckpointNs(reading);
    EXPECT_GE(at + 1, reading * part) << reading;
    EXPECT_LT(at, reading * part + part / 2 + 1) << reading;
    EXPECT_GT(at, previous) << reading;
    previous = at;
  }
  EXPECT_EQ(CheckpointNs(WINDOW_READINGS), PitClocksToNs(GATE_WINDOW_CLOCKS));
}

TEST(CountingRule, AReadingStandsForTheMomentNearestItsDeadline) {
  constexpr uint64_t DEADLINE = 5'000'000;
  struct Case {
    const char* what;
    // The earliest and latest time of the reading, and whether its value held for that whole
    // stretch.
    ReadingTime time;
    double late_ns, spread_ns;
  };
  // When the value held, any moment of the stretch will do, so the one nearest the deadline counts
  // and the spread is 0: from 1,999,000 to 2,000,000 against 5,000,000 gives -3,000,000, negative
  // for early. When it did not, 5,010,000 to 5,030,000 stands for its middle, 20,000 late, give or
  // take 10,000.
  const Case cases[] = {
      {"held throughout, the deadline among its times", {4'999'000, 5'001'000, true}, 0, 0},
      {"held throughout, 20 us late", {5'020'000, 5'021'000, true}, 20'000, 0},
      {"held throughout, 3 ms early", {1'999'000, 2'000'000, true}, -3'000'000, 0},
      {"not read as one: its middle, give or take half its time",
       {5'010'000, 5'030'000, false},
       20'000,
       10'000},
  };
  for (const Case& c : cases) {
    const EndOffset offset = OffsetFromDeadline(c.time, DEADLINE);
    EXPECT_DOUBLE_EQ(offset.late_ns, c.late_ns) << c.what;
    EXPECT_DOUBLE_EQ(offset.spread_ns, c.spread_ns) << c.what;
  }
}

TEST(CountingRule, ACountIsMovedOntoItsDeadlinesAndDoubtfulOnlyWhereThatCannotPlaceARise) {
  // Rates beside an end, over a tenth of the window: 1 kHz, 10 kHz, 30 kHz, 2 kHz for a step, 40
  // kHz; and 32,774 Hz over a whole window.
  constexpr uint64_t TENTH = 100'000'000;
  // Each rate is a number of rises and the nanoseconds they were counted over. One rise more or
  // less in a tenth of a second is 10 Hz, which is why a correction over 3 ms carries an error of
  // 0.03 rises in the table below.
  constexpr RateBeside K1{100, TENTH}, K2{200, TENTH}, K10{1000, TENTH}, K30{3000, TENTH};
  constexpr RateBeside K33{32'768, 999'810'000}, K40{4000, TENTH};
  constexpr EndOffset ON{0, 0};
  const auto late = [](double us) { return EndOffset{us * 1000, 0}; };
  struct Case {
    const char* what;
    uint32_t rises;
    EndOffset start;
    RateBeside start_rate;
    EndOffset end;
    RateBeside end_rate;
    uint32_t on_deadlines;
    // How far the moved count may be off, in rises: what rounding to a whole rise leaves over,
    // plus the uncertainty of the rates and the spread of the readings.
    double error;
    bool doubtful;
  };
  // A late end has counted too much and a late start too little. With starts 130 us and ends 150
  // us late at 30 kHz, 3.9 rises are added and 4.5 taken away; the net -0.6 rounds to -1, so
  // 29,995 becomes 29,994 with about 0.4 left over. Far beyond the limit an error of 0.2 is not
  // doubtful, because one rise either way still gives the capped count.
  const Case cases[] = {
      {"both ends on their deadlines", 29'994, ON, K30, ON, K30, 29'994, 0, false},
      {"both ends 150 us late", 29'994, late(150), K30, late(150), K30, 29'994, 0.003, false},
      {"the end 3 ms late", 1003, ON, K1, late(3000), K1, 1000, 0.03, false},
      {"the start 2 ms late", 998, late(2000), K1, ON, K1, 1000, 0.02, false},
      {"the end 2 ms early", 998, ON, K1, late(-2000), K1, 1000, 0.02, false},
      {"the start 9 ms late at 30 kHz", 29'724, late(9000), K30, ON, K30, 29'994, 0.09, false},
      // What a correction cannot place: a rise before or after a deadline.
      {"the end 50 us late at 1 kHz", 1000, ON, K1, late(50), K1, 1000, 0.0505, false},
      {"the end 150 us late at 1 kHz", 1000, ON, K1, late(150), K1, 1000, 0.1515, true},
      {"the end 70 us late at 10 kHz", 10'001, ON, K10, late(70), K10, 10'000, 0.3007, true},
      {"the ends 20 us apart at 30 kHz", 29'995, late(130), K30, late(150), K30, 29'994, 0.4028,
       true},
      // A rate that changed across the window: either end's rate may be the other's.
      {"a rate step, the ends on their deadlines", 1500, ON, K1, ON, K2, 1500, 0, false},
      {"a rate step, the end 3 ms late", 1506, ON, K1, late(3000), K2, 1500, 2.97, true},
      {"a rate step, both ends 150 us late", 1500, late(150), K1, late(150), K2, 1500, 0.447, true},
      {"readings not read as one, 10 us either way",
       29'994,
       {0, 10'000},
       K30,
       {0, 10'000},
       K30,
       29'994,
       0.6,
       true},
      {"no rise to take away", 0, ON, {0, TENTH}, late(3000), {0, TENTH}, 0, 0.03, false},
      {"just over the limit, a third of a rise off", 32'768, ON, K33, late(50), K33, 32'766, 0.361,
       true},
      {"far beyond the limit, a fifth of a rise off", 40'000, ON, K40, late(20), K40, 39'999,
       0.2002, false},
  };
  for (const Case& c : cases) {
    const DeadlineCount found = CountOnDeadlines(c.rises, c.start, c.start_rate, c.end, c.end_rate);
    EXPECT_EQ(found.rises, c.on_deadlines) << c.what;
    EXPECT_NEAR(found.error_rises, c.error, 0.001) << c.what;
    EXPECT_EQ(found.doubtful, c.doubtful) << c.what;
  }
}

TEST(CountingRule, ACountOverWrappedCountersIsMovedOntoItsDeadlinesAsAnyOther) {
  // DSR changes at 2 kHz (1 kHz of rises) through the counter's wrap; the end read 3 ms late.
  const InputReading start{0xFFFFFF00, false};
  const InputReading after_start{start.changes + 200, false};
  const InputReading before_end{start.changes + 1806, false};
  const InputReading end{start.changes + 2006, false};
  const auto rate = [](InputReading from, InputReading to, uint64_t over_ns) {
    return RateBeside{RisesBetween(from, to).rises, over_ns};
  };
  const DeadlineCount found = CountOnDeadlines(RisesBetween(start, end).rises, {0, 0},
                                               rate(start, after_start, 100'000'000),
                                               {3'000'000, 0}, rate(before_end, end, 100'000'000));
  EXPECT_EQ(found.rises, 1000u);
  EXPECT_FALSE(found.doubtful);
}

TEST(CountingChoiceText, OnlyTheThreeWaysAndEmptyAreTaken) {
  struct Case {
    const char* text;
    bool taken;
    CountingChoice choice;
  };
  // The text must match exactly, including case and trailing blanks. A null pointer, the unset
  // variable, means the same as an empty text: auto.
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
  // Set before EXPECT_EXIT because the check runs in a child process, which takes over the
  // environment. It is removed afterwards so that later tests do not meet the malformed value.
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
    // These settings are global and would outlast the test.
    ComBase = 0;
    UseRealClock();
    UseCountingChoice(CountingChoice::kAuto);
  }
};

TEST_P(BothWays, CountsAreWithinOneOfTheFrequencyOverTheWindow) {
  // Auto is expected to settle on the driver way on the simulated PC.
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
    // The window is not aligned with the wave, so it may catch either whole number beside the
    // exact product.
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
  // A window lasts 20 periods. The first count ends at a reload, and the next starts only at the
  // reload after that, so the second ends after 20 + 1 + 20 = 41 periods. The tolerance of 10 us
  // leaves room for the port accesses.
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
  // The loop way must report that its two counts do not come from one window.
  EXPECT_EQ(pair.same_window, GetParam() != CountingChoice::kLoop);
}

INSTANTIATE_TEST_SUITE_P(Ways, BothWays,
                         testing::Values(CountingChoice::kLoop, CountingChoice::kDriver,
                                         CountingChoice::kAuto));

class RunningCounts : public testing::Test {
 protected:
  RunningCounts() {
    // Chosen anew for each test, since some tests here switch to the loop way, which has neither
    // running counts nor gate chains.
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
  // The steps add up to 2,000 ms, so about 2,000 rises on DSR and 14 on CTS. Comparing only the
  // first and last readings shows that rises near the readings in between are neither lost nor
  // counted twice.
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
  // The frequency that fits count and 0.0005 periods into one window. The small excess keeps the
  // count from hanging on a rise exactly at the window's edge, and it is far larger than what the
  // six decimals of to_string round away.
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
  // The boxes have three CTS values for four gates; the last one stays in force, hence 30 twice.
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
  // Each chained gate adds one to the tally, although it counts two inputs.
  EXPECT_EQ(DriverCountsSoFar().counts - before.counts, 4u);
  EXPECT_EQ(DriverCountsSoFar().doubtful, before.doubtful);
}

TEST_F(RunningCounts, TheLoopWayHasNoGateChain) {
  UseCountingChoice(CountingChoice::kLoop);
  EXPECT_FALSE(BeginGateChain());
  PulsePair pair{};
  EXPECT_FALSE(CountChainedGate(pair));
}

// Each port keeps its own counter: a change of ComBase loses neither the old port's tally nor its
// running counts, and the report after the end makes no counter of its own.
TEST_F(RunningCounts, EachPortKeepsItsCounterAcrossAChangeOfPort) {
  constexpr uint16_t COM2 = 0x2F8;
  // Must come before the first count: asking for the notes may not itself make a counter, which
  // the next line checks.
  EXPECT_TRUE(CountNotesAtEnd().empty());
  EXPECT_TRUE(CountersMade().empty());
  sim::DriveInput(COM1, Input::kDsr, sim::SquareWave{1000});
  StartGate();
  CountPulses(DSR_CHANNEL);
  RiseCounts before_change{};
  ASSERT_TRUE(ReadRiseCounts(before_change));
  ComBase = COM2;
  CountPulses(DSR_CHANNEL);
  EXPECT_EQ(DriverCountsSoFar().counts, 2u);
  ComBase = COM1;
  CountPulses(DSR_CHANNEL);
  StopGate();
  EXPECT_EQ(DriverCountsSoFar().counts, 3u);
  // Two, not three: the return to COM1 goes on with the counter it already had.
  ASSERT_EQ(CountersMade().size(), 2u);
  RiseCounts after_change{};
  ASSERT_TRUE(ReadRiseCounts(after_change));
  // Two windows have passed since the first reading, one of them spent on COM2. A single window
  // holds at most 1,000 rises at 1 kHz, so a larger difference shows that COM1 was counted on
  // meanwhile.
  EXPECT_GT(after_change.dsr, before_change.dsr + 1000);
}

}  // namespace
