/*
 * Gives the time in nanoseconds from CLOCK_MONOTONIC or from a counter kept here, as one flag
 * shared by the functions decides. The counter moves by its step in PortAccessTime, by hand in
 * AdvanceVirtualClock and by a jump in SleepUntilClockTime.
 */
#include "pc/clock.h"

#include <time.h>

#include <cerrno>

namespace {

bool virtual_clock = false;
uint64_t virtual_now = 0;
uint64_t virtual_step = 0;

uint64_t MonotonicTime() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace

// Read twice per pass of the counting loop: the real clock costs one predictable branch.
uint64_t PortAccessTime() {
  // The step comes first: started at 100 with step 10, the first access gets 110.
  if (__builtin_expect(virtual_clock, false)) return virtual_now += virtual_step;
  return MonotonicTime();
}

uint64_t ClockTime() { return virtual_clock ? virtual_now : MonotonicTime(); }

void UseVirtualClock(uint64_t start_ns, uint64_t step_ns) {
  virtual_clock = true;
  virtual_now = start_ns;
  virtual_step = step_ns;
}

void UseRealClock() { virtual_clock = false; }

bool VirtualClockInUse() { return virtual_clock; }

void AdvanceVirtualClock(uint64_t ns) {
  if (virtual_clock) virtual_now += ns;
}

void SleepUntilClockTime(uint64_t deadline_ns) {
  if (virtual_clock) {
    if (virtual_now < deadline_ns) virtual_now = deadline_ns;
    return;
  }
  const timespec deadline{static_cast<time_t>(deadline_ns / 1'000'000'000),
                          static_cast<long>(deadline_ns % 1'000'000'000)};
  // clock_nanosleep returns the error number itself, so errno is not consulted.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}
