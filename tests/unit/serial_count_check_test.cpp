// Whether a count can be trusted: the samples against the serial driver's counters of line
// changes, the reloads of the gate clock against what the timer reads showed, and the real-time
// scheduling taken for a count.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "pc/pit8254.h"
#include "pc_facts/pc_io_map.h"
#include "providers/serial/count_audit.h"
#include "providers/serial/realtime_count.h"
#include "tests/unit/fake_system.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

constexpr uint8_t DSR = 0x20;
constexpr uint8_t CTS = 0x10;

// One count as the audit sees it: the synchronising reads of the timer, then passes of one status
// read and one timer read each; the timer's phase bit rises once every few passes.
struct CountScript {
  std::vector<uint8_t> samples;  // the status register at each sample, the reference first
  LineChanges driver;            // the driver's changes over the window
  uint64_t hidden_reloads = 0;   // reloads that went by between two timer reads unseen
};

// The start of a count: the synchronising reads of the timer up to the reload the window starts
// at, in cycle 2, and the driver's counters then.
void StartCount(CountAudit& audit, std::optional<LineChanges> counters) {
  audit.Begin();
  audit.TimerRead(0x00, 1);
  audit.TimerRead(0x80, 2);
  audit.StartCounters(counters);
}

CountFindings Judge(const std::vector<CountScript>& counts) {
  CountAudit audit;
  for (const CountScript& count : counts) {
    const LineChanges start{1000, 2000};
    StartCount(audit, start);
    uint64_t cycles = 2;
    for (size_t i = 0; i < count.samples.size(); ++i) {
      audit.StatusRead(count.samples[i]);
      if (i == count.samples.size() / 2) cycles += count.hidden_reloads;
      const bool rise = i % 4 == 3;
      if (rise) ++cycles;
      audit.TimerRead(rise ? 0x80 : (i % 4 == 2 ? 0x00 : 0x80), cycles);
    }
    audit.End(LineChanges{start.dsr + count.driver.dsr, start.cts + count.driver.cts});
  }
  return audit.findings();
}

// A square wave on DSR seen at every phase: off, on, off, on ...
std::vector<uint8_t> Wave(int samples, uint8_t bits) {
  std::vector<uint8_t> levels;
  for (int i = 0; i < samples; ++i) levels.push_back(i % 2 ? bits : 0);
  return levels;
}

TEST(CountCheck, ACleanCountIsSilentAlsoWithAChangeAtAnEdgeOfTheWindow) {
  // 40 samples of a wave: 39 changes seen.
  const CountFindings found = Judge({{Wave(40, DSR), {39, 0}},
                                     {Wave(40, DSR | CTS), {40, 39}},
                                     {std::vector<uint8_t>(40, 0), {0, 0}},
                                     {std::vector<uint8_t>(40, DSR), {1, 0}}});
  EXPECT_EQ(found.counts, 4u);
  EXPECT_EQ(found.short_counts, 0u);
  EXPECT_EQ(found.overlong_counts, 0u);
  EXPECT_FALSE(found.uncounted);
}

TEST(CountCheck, RisesTheSamplesMissedMakeAShortCount) {
  const CountFindings found = Judge({
      {Wave(40, DSR), {41, 0}},               // one pulse between two samples
      {Wave(40, DSR), {39, 0}},               // clean
      {Wave(40, CTS), {0, 39 + 2 * 5 + 1}},   // five pulses of the other input
      {std::vector<uint8_t>(40, 0), {6, 0}},  // a stretch with no sample: three pulses
  });
  EXPECT_EQ(found.counts, 4u);
  EXPECT_EQ(found.short_counts, 3u);
  EXPECT_EQ(found.largest_shortfall, 5u);
  EXPECT_EQ(found.overlong_counts, 0u);
}

// 40 kHz: the samples saw more rises than a count holds and missed some; the count stops at the
// limit all the same, so it is not short.
TEST(CountCheck, ACountCappedAtTheLimitIsNotShortWhateverTheSamplesMissed) {
  const CountFindings found = Judge({{Wave(2 * COUNT_LIMIT + 1, DSR), {80'000, 0}},
                                     {Wave(2 * COUNT_LIMIT - 1, DSR), {80'000, 0}}});
  EXPECT_EQ(found.short_counts, 1u);
  EXPECT_EQ(found.largest_shortfall, (80'000u - (2 * COUNT_LIMIT - 2)) / 2);
}

// The samples saw every change they counted; a driver that counted fewer lost some, and cannot
// vouch for the count. One fewer is a change at an edge of the window.
TEST(CountCheck, ADriverThatCountedFewerChangesThanTheSamplesSawLeavesTheCountUnchecked) {
  const CountFindings found = Judge({{Wave(40, DSR), {38, 0}},
                                     {Wave(40, DSR), {30, 0}},
                                     {Wave(40, DSR | CTS), {39, 20}},
                                     {Wave(40, DSR), {39, 0}}});
  EXPECT_EQ(found.unchecked_counts, 2u);
  EXPECT_EQ(found.short_counts, 0u);
}

TEST(CountCheck, AReloadOfTheGateClockThatWentByUnseenIsFound) {
  const CountFindings found = Judge({{std::vector<uint8_t>(40, 0), {0, 0}, 1},
                                     {std::vector<uint8_t>(40, 0), {0, 0}, 0},
                                     {std::vector<uint8_t>(40, 0), {0, 0}, 2}});
  EXPECT_EQ(found.overlong_counts, 2u);
  EXPECT_EQ(found.short_counts, 0u);
}

TEST(CountCheck, ADriverWithoutCountersOrThatDoesNotCountAnInputGivesNoVerdict) {
  CountAudit audit;
  StartCount(audit, std::nullopt);
  for (const uint8_t status : Wave(10, DSR)) audit.StatusRead(status);
  audit.End(std::nullopt);
  EXPECT_TRUE(audit.findings().uncounted);
  EXPECT_EQ(audit.findings().short_counts, 0u);

  // Samples saw CTS change while the driver counted none of its changes.
  const CountFindings found = Judge({{Wave(40, CTS), {0, 0}}});
  EXPECT_TRUE(found.uncounted);
  EXPECT_EQ(found.short_counts, 0u);
}

TEST(CountCheck, ACountLeftOnARoadOutIsNotJudged) {
  CountAudit audit;
  StartCount(audit, LineChanges{});
  audit.StatusRead(0);
  audit.Abandon();
  audit.End(LineChanges{50, 0});
  EXPECT_EQ(audit.findings().counts, 0u);
}

TEST(GateClockCycles, EveryReloadBeginsACycleFromTheStartPeriodOn) {
  Pit8254 pit;
  const auto ns_of = [](uint64_t clock) { return PitClockStart(clock); };
  pit.Write(PIT_CONTROL_PORT, 0x24, ns_of(1000));
  pit.Write(PIT_CHANNEL0_PORT, 0x0B, ns_of(1000));
  pit.Write(PIT_CHANNEL0_PORT, 0xE9, ns_of(1001));
  const uint64_t start = pit.CyclesBegun(ns_of(1001));
  // The start period of 0x0B00 clocks, then periods of 0xE900.
  EXPECT_EQ(pit.CyclesBegun(ns_of(1001 + 0x0B00 - 1)), start);
  EXPECT_EQ(pit.CyclesBegun(ns_of(1001 + 0x0B00)), start + 1);
  EXPECT_EQ(pit.CyclesBegun(ns_of(1001 + 0x0B00 + 0xE900 - 1)), start + 1);
  EXPECT_EQ(pit.CyclesBegun(ns_of(1001 + 0x0B00 + 20 * 0xE900)), start + 21);
  // Reading far later still counts every reload.
  EXPECT_EQ(pit.CyclesBegun(ns_of(1001 + 0x0B00 + 100 * 0xE900 + 5)), start + 101);
}

class RealTime : public testing::Test {
 protected:
  RealTime() {
    ForgetRealTimeRefusals();
    UseSystemCalls(&system_);
  }
  ~RealTime() override {
    GiveBackRealTime();
    UseSystemCalls(nullptr);
    ForgetRealTimeRefusals();
  }
  FakeSystem system_;
};

TEST_F(RealTime, IsTakenForACountAndGivenBackAsItWas) {
  system_.policy = SCHED_BATCH;
  TakeRealTime();
  TakeRealTime();  // held already
  EXPECT_TRUE(RealTimeHeld());
  GiveBackRealTime();
  GiveBackRealTime();
  EXPECT_FALSE(RealTimeHeld());
  EXPECT_THAT(system_.calls, ElementsAre("fifo 49", "mlockall", "munlockall",
                                         "policy " + std::to_string(SCHED_BATCH) + " priority 0"));
  EXPECT_TRUE(RealTimeGranted());
  EXPECT_EQ(RealTimeNote("/usr/bin/fixture"), "");
}

TEST_F(RealTime, ARefusalLeavesTheSchedulingAloneAndGivesOneNote) {
  system_.scheduling_error = EPERM;
  for (int count = 0; count < 3; ++count) {
    TakeRealTime();
    GiveBackRealTime();
  }
  EXPECT_THAT(system_.calls, ElementsAre("fifo 49", "fifo 49", "fifo 49"));
  EXPECT_FALSE(RealTimeGranted());
  EXPECT_EQ(RealTimeNote("/usr/bin/fixture"),
            "the counts ran without real-time scheduling (Operation not permitted), so other "
            "programs could hold them up and a count could come out short. To grant it: sudo "
            "setcap cap_sys_nice,cap_ipc_lock=ep /usr/bin/fixture");
}

// A count by the counters that may not run as a real-time process asks for prompt wake-ups of the
// ordinary scheduler instead, and gives them back as they were.
TEST_F(RealTime, ARefusedCountByTheCountersWakesPromptlyAndGivesThatBack) {
  for (const int refusal : {EPERM, 0}) {
    system_.calls.clear();
    system_.scheduling_error = refusal;
    TakeRealTime(MemoryLock::kNone);
    TakePromptWakeUps();
    TakePromptWakeUps();  // held already
    GiveBackRealTime();
    GiveBackRealTime();
    if (refusal != 0) {
      EXPECT_THAT(system_.calls, ElementsAre("fifo 49", "wake-ups slice 100000 slack 1",
                                             "wake-ups slice 0 slack 50000"));
    } else {
      EXPECT_THAT(system_.calls, ElementsAre("fifo 49", "policy 0 priority 0"));
    }
  }
}

TEST_F(RealTime, AMemoryLockRefusedIsNotedToo) {
  system_.lock_error = ENOMEM;
  TakeRealTime();
  GiveBackRealTime();
  EXPECT_THAT(system_.calls, ElementsAre("fifo 49", "mlockall", "policy 0 priority 0"));
  EXPECT_FALSE(RealTimeGranted());
  EXPECT_THAT(RealTimeNote("/usr/bin/thermo"),
              HasSubstr("with real-time scheduling but without locked memory (Cannot allocate "
                        "memory)"));
}

}  // namespace
