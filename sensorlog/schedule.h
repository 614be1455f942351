// When the records start: at the multiples of the interval on the wall clock, so minute records
// start at :00 whenever the program was started.
#pragma once

#include <cstdint>
#include <functional>

struct ScheduleClock {
  std::function<int64_t()> now_ns;  // the wall clock, nanoseconds since the epoch
  // Sleeps for at most ns; false when a stop request cut the sleep short.
  std::function<bool(int64_t ns)> sleep_ns;
};

// The first multiple of interval_ns at or after now_ns; now_ns itself for an interval of 0.
int64_t NextSlot(int64_t now_ns, int64_t interval_ns);

// Time that a record measured through its interval leaves before the next slot: the record's
// delivery (its file, the broker's queue) and the wake-up at the slot.
constexpr int64_t DELIVERY_MARGIN_NS = 500'000'000;

// How many gates a record measured through its interval takes, from its start at start_ns: as
// many as end DELIVERY_MARGIN_NS before the next slot, at least one (so one for an interval of 0,
// and for an interval too short for two).
uint32_t GatesOfRecord(int64_t start_ns, int64_t interval_ns);

// Sleeps until the wall clock reaches the next slot; false when a stop request came first. A wall
// clock set back during the sleep moves the slot to the first one after the new time; one set
// forward past the slot ends the sleep.
bool SleepUntilNextSlot(int64_t interval_ns, const ScheduleClock& clock);

// CLOCK_REALTIME, and sleeps that a stop signal cuts short.
ScheduleClock WallClock();
