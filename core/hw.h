// The hardware operations the measuring core uses. Every register access of the kit goes through
// the first four; which provider implements them is chosen when the kit is configured.
#pragma once

#include <cstdint>

uint8_t ReadPortByte(uint16_t port);
void WritePortByte(uint16_t port, uint8_t value);
// Around the sampling loop.
void DisableInterrupts();
void EnableInterrupts();

// What the serial driver offers beside the registers: its interrupt handler counts every change
// of the modem status inputs (either way; the counters wrap), and a count can be timed by two
// wake-ups on the monotonic clock instead of a loop.
struct DriverCounters {
  uint32_t dsr_changes = 0;
  uint32_t cts_changes = 0;
  uint8_t modem_status = 0;  // the lines read with them: MSR_DSR, MSR_CTS, ... (pc_io_map.h)
  bool operator==(const DriverCounters&) const = default;
};
// The counters and the lines of the port at com_base, one reading of each; false when its driver
// keeps no counters.
bool ReadDriverCounters(uint16_t com_base, DriverCounters& counters);
// The machine's monotonic clock in nanoseconds, and a sleep to an absolute time on it.
uint64_t MonotonicNs();
void SleepUntilNs(uint64_t deadline_ns);
// Around a count by the counters: the program's signals wait as in the loop, and the wake-ups
// run under real-time scheduling where it is granted.
void BeginTimedCount();
void EndTimedCount();
