// The kit's clock, in nanoseconds: the time of the software 8254 in both providers and of the
// simulated PC's serial ports and sensor boxes. The programs run on CLOCK_MONOTONIC; tests switch
// to a virtual clock that moves only when told to: by a fixed step at every port access and by hand
// (a test terminal advances it by each wait it is asked for).
#pragma once

#include <cstdint>

// The time of one port access. On the virtual clock the access first takes its step.
uint64_t PortAccessTime();
// The time now; takes no step.
uint64_t ClockTime();

// From now on the virtual clock, at start_ns, taking step_ns at every port access.
void UseVirtualClock(uint64_t start_ns, uint64_t step_ns);
void UseRealClock();
bool VirtualClockInUse();
// Moves the virtual clock on by ns; the real clock is not affected.
void AdvanceVirtualClock(uint64_t ns);
// Sleeps until the clock reads deadline_ns (an absolute time, so a late start does not push the
// end back); the virtual clock is moved there at once. Signals that interrupt the sleep resume it.
void SleepUntilClockTime(uint64_t deadline_ns);
