/*
 * Rounds wall-clock times up to multiples of the interval; the gate count and the sleep both build
 * on that rounding.
 */
#include "sensorlog/schedule.h"

#include <time.h>

#include <algorithm>

#include "base/stop_requests.h"
#include "pc_facts/pc_io_map.h"

int64_t NextSlot(int64_t now_ns, int64_t interval_ns) {
  if (interval_ns <= 0) return now_ns;
  const int64_t into_slot = now_ns % interval_ns;
  return into_slot == 0 ? now_ns : now_ns - into_slot + interval_ns;
}

uint32_t GatesOfRecord(int64_t start_ns, int64_t interval_ns) {
  if (interval_ns <= 0) return 1;
  // The 1 ns added makes a start exactly on a slot measure to the following slot, not to itself.
  const int64_t left = NextSlot(start_ns + 1, interval_ns) - start_ns - DELIVERY_MARGIN_NS;
  const auto gate_ns = static_cast<int64_t>(PitClocksToNs(GATE_WINDOW_CLOCKS));
  return static_cast<uint32_t>(std::max<int64_t>(left / gate_ns, 1));
}

bool SleepUntilNextSlot(int64_t interval_ns, const ScheduleClock& clock) {
  int64_t now = clock.now_ns();
  int64_t slot = NextSlot(now, interval_ns);
  while (now < slot) {
    if (!clock.sleep_ns(slot - now)) return false;
    now = clock.now_ns();
    // The minimum keeps a slot already passed, so the loop ends; a clock set back gives an earlier
    // slot, which wins.
    slot = std::min(slot, NextSlot(now, interval_ns));
  }
  return true;
}

ScheduleClock WallClock() {
  return {[] {
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
          },
          [](int64_t ns) { return WaitFor(-1, 0, ns) != WaitEnd::kStopped; }};
}
