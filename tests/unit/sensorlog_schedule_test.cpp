// When sensorlog's records start, on a fake wall clock that moves only when the schedule sleeps.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <utility>
#include <vector>

#include "sensorlog/schedule.h"

namespace {

constexpr int64_t SECOND = 1'000'000'000;
constexpr int64_t MS = 1'000'000;
// 2026-12-23T15:40:00Z.
constexpr int64_t MINUTE_START = 1798040400 * SECOND;

// The wall clock of a test. Each sleep moves it on by what the schedule asked for, unless the
// test has the sleep end early or the clock set meanwhile.
struct FakeClock {
  explicit FakeClock(int64_t start) : now(start) {}

  int64_t now;
  std::vector<int64_t> sleeps;
  // Called with the requested ns; returns how far the clock moves (may be negative: set back).
  std::function<int64_t(int64_t)> moves = [](int64_t ns) { return ns; };
  bool stop_in_sleep = false;

  ScheduleClock Seam() {
    return {[this] { return now; },
            [this](int64_t ns) {
              sleeps.push_back(ns);
              now += moves(ns);
              return !stop_in_sleep;
            }};
  }
};

struct SlotCase {
  const char* name;
  int64_t now;
  int64_t interval;
  int64_t slot;
};
void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.name; }

class SensorlogNextSlot : public testing::TestWithParam<SlotCase> {};

TEST_P(SensorlogNextSlot, IsTheFirstMultipleOfTheIntervalAtOrAfterNow) {
  const SlotCase& c = GetParam();
  EXPECT_EQ(NextSlot(c.now, c.interval), c.slot);
}

INSTANTIATE_TEST_SUITE_P(
    Slots, SensorlogNextSlot,
    testing::Values(
        SlotCase{"MinuteRecordsStartAtTheFullMinute", MINUTE_START + 23 * SECOND + 456 * MS,
                 60 * SECOND, MINUTE_START + 60 * SECOND},
        SlotCase{"OnTheMultipleItself", MINUTE_START, 60 * SECOND, MINUTE_START},
        SlotCase{"OneNanosecondPast", MINUTE_START + 1, 60 * SECOND, MINUTE_START + 60 * SECOND},
        // A measurement of 2 s with an interval of 1 s: the slot passed meanwhile is skipped.
        SlotCase{"MissedSlotsAreSkipped", MINUTE_START + 2050 * MS, 1 * SECOND,
                 MINUTE_START + 3 * SECOND},
        SlotCase{"IntervalOfAnHour", MINUTE_START + 5 * SECOND, 3600 * SECOND,
                 MINUTE_START + 20 * 60 * SECOND},
        SlotCase{"ZeroIsBackToBack", MINUTE_START + 7, 0, MINUTE_START + 7}),
    [](const testing::TestParamInfo<SlotCase>& info) { return info.param.name; });

TEST(SensorlogSleep, WakesExactlyAtTheNextFullMinute) {
  FakeClock clock{MINUTE_START + 23 * SECOND + 456 * MS};
  EXPECT_TRUE(SleepUntilNextSlot(60 * SECOND, clock.Seam()));
  EXPECT_EQ(clock.now, MINUTE_START + 60 * SECOND);
  EXPECT_EQ(clock.sleeps, (std::vector<int64_t>{36 * SECOND + 544 * MS}));
}

TEST(SensorlogSleep, DoesNotSleepOnAMultipleNorWithAZeroInterval) {
  FakeClock on_multiple{MINUTE_START};
  EXPECT_TRUE(SleepUntilNextSlot(60 * SECOND, on_multiple.Seam()));
  FakeClock back_to_back{MINUTE_START + 123};
  EXPECT_TRUE(SleepUntilNextSlot(0, back_to_back.Seam()));
  EXPECT_TRUE(on_multiple.sleeps.empty());
  EXPECT_TRUE(back_to_back.sleeps.empty());
}

TEST(SensorlogSleep, ASleepThatEndsEarlySleepsOnForTheRest) {
  // The first sleep ends halfway, as a sleep whose clock runs apart from the wall clock may.
  FakeClock clock{MINUTE_START + 10 * SECOND};
  bool first = true;
  clock.moves = [&first](int64_t ns) { return std::exchange(first, false) ? ns / 2 : ns; };
  EXPECT_TRUE(SleepUntilNextSlot(60 * SECOND, clock.Seam()));
  EXPECT_EQ(clock.now, MINUTE_START + 60 * SECOND);
  EXPECT_EQ(clock.sleeps, (std::vector<int64_t>{50 * SECOND, 25 * SECOND}));
}

TEST(SensorlogSleep, AClockSetBackMovesTheSlotToTheFirstOneAfterTheNewTime) {
  // At 15:40:10, waiting for 15:41:00, the clock is set back by an hour during the sleep.
  FakeClock clock{MINUTE_START + 10 * SECOND};
  bool set_back = false;
  clock.moves = [&set_back](int64_t ns) {
    if (set_back) return ns;
    set_back = true;
    return 5 * SECOND - 3600 * SECOND;
  };
  EXPECT_TRUE(SleepUntilNextSlot(60 * SECOND, clock.Seam()));
  EXPECT_EQ(clock.now, MINUTE_START - 3600 * SECOND + 60 * SECOND);
  EXPECT_EQ(clock.sleeps, (std::vector<int64_t>{50 * SECOND, 45 * SECOND}));
}

TEST(SensorlogSleep, AClockSetForwardPastTheSlotEndsTheSleep) {
  FakeClock clock{MINUTE_START + 10 * SECOND};
  clock.moves = [](int64_t) { return 3600 * SECOND; };
  EXPECT_TRUE(SleepUntilNextSlot(60 * SECOND, clock.Seam()));
  EXPECT_EQ(clock.sleeps.size(), 1u);
}

TEST(SensorlogSleep, AStopDuringTheSleepEndsItWithoutARecord) {
  FakeClock clock{MINUTE_START + 10 * SECOND};
  clock.moves = [](int64_t) { return 3 * SECOND; };
  clock.stop_in_sleep = true;
  EXPECT_FALSE(SleepUntilNextSlot(60 * SECOND, clock.Seam()));
  EXPECT_EQ(clock.sleeps.size(), 1u);
}

// A gate is 0.99981 s; a record leaves half a second before the next slot for its delivery.
TEST(SensorlogGates, ARecordTakesTheGatesThatEndHalfASecondBeforeTheNextSlot) {
  struct Case {
    int64_t start;
    int64_t interval;
    uint32_t gates;
  };
  const Case cases[] = {
      {MINUTE_START, 0, 1},
      {MINUTE_START, 60 * SECOND, 59},
      {MINUTE_START + 3 * MS, 60 * SECOND, 59},                  // a late wake-up at the slot
      {MINUTE_START + 2 * SECOND, 60 * SECOND, 57},              // started late: the slot stays
      {MINUTE_START - 40 * (60 * SECOND), 3600 * SECOND, 3600},  // 15:00; 3,599.3 s of gates
      {MINUTE_START, 3600 * SECOND, 1199},  // 15:40: the hour's last 20 minutes
      {MINUTE_START, 6 * SECOND, 5},
      {MINUTE_START, 2 * SECOND, 1},
      {MINUTE_START, 1 * SECOND, 1},  // too short for one: still one
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GatesOfRecord(c.start, c.interval), c.gates)
        << c.interval / SECOND << " s from " << (c.start - MINUTE_START) / MS << " ms";
  }
}

}  // namespace
