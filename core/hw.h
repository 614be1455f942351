// The hardware operations the measuring core uses. Every register access of the kit goes through
// them. The core links no hardware: a provider (providers/) fills in a table of the operations,
// and the program hands it to the core at its start (InstallProvider, providers/provider.h),
// before the first access.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the serial driver offers beside the registers: its interrupt handler counts every change
// of the modem status inputs (either way; the counters wrap), and a count can be timed by two
// wake-ups on the monotonic clock instead of a loop.
struct DriverCounters {
  uint32_t dsr_changes = 0;
  uint32_t cts_changes = 0;
  uint8_t modem_status =
      0;  // the lines read with them: UART_MSR_DSR, UART_MSR_CTS, ... (pc_io_map.h)
  bool operator==(const DriverCounters&) const = default;
};

// The counts that may be wrong, as the hardware finds them (doubts, below) and as the whole report
// of core/count_report.h adds them up (CurrentCountDoubts).
struct CountDoubts {
  // Grows with every count found to be possibly wrong (a loop held up, a late wake-up, a missed
  // reload, driver counters that disagree with the lines): compared before and after a
  // measurement, it says whether one of the measurement's counts may be wrong.
  uint64_t findings = 0;
  // In plain words, what may let a count come out wrong unseen (counts without real-time
  // scheduling, a driver without counters to check them); empty when nothing does.
  std::string caveat;
};

// The highest input rate the port can count, where its driver reports the lines only at a pace
// of its own (measured when its device was opened): hertz 0 where no such limit was seen. why
// says it in plain words for a note: "COM1 reports its lines only every 1000 us, so it counts at
// most 500 Hz".
struct CountCeiling {
  double hertz = 0;
  std::string why;
};

struct HardwareOps {
  uint8_t (*read_port_byte)(uint16_t port);
  void (*write_port_byte)(uint16_t port, uint8_t value);
  void (*disable_interrupts)();
  void (*enable_interrupts)();
  bool (*read_driver_counters)(uint16_t com_base, DriverCounters& counters);
  uint64_t (*monotonic_ns)();
  void (*sleep_until_ns)(uint64_t deadline_ns);
  void (*sleep_before_ns)(uint64_t deadline_ns);
  void (*begin_timed_count)();
  void (*end_timed_count)();
  CountDoubts (*doubts)();
  CountCeiling (*count_ceiling)(uint16_t com_base);
  // What the hardware has to say after the end, one line each (core/count_report.h).
  std::vector<std::string> (*notes_at_end)();
};

// The table of the operations from now on; it must outlive every access.
void UseHardware(const HardwareOps& ops);

uint8_t ReadPortByte(uint16_t port);
void WritePortByte(uint16_t port, uint8_t value);
// Around the sampling loop.
void DisableInterrupts();
void EnableInterrupts();

// The counters and the lines of the port at com_base, one reading of each; false when its driver
// keeps no counters.
bool ReadDriverCounters(uint16_t com_base, DriverCounters& counters);
// The machine's monotonic clock in nanoseconds, and a sleep to an absolute time on it.
uint64_t MonotonicNs();
void SleepUntilNs(uint64_t deadline_ns);
// A sleep to where the last stretch before a deadline begins, which the caller spins through so
// as to be at the deadline within a microsecond: as long before it as the machine's wake-ups may
// come late, a few hundred microseconds; the deadline itself where a sleep costs no time.
void SleepBeforeNs(uint64_t deadline_ns);
// Around a count by the counters: the program's signals wait as in the loop, and the wake-ups
// run under real-time scheduling where it is granted.
void BeginTimedCount();
void EndTimedCount();
CountDoubts CurrentHardwareDoubts();
// The ceiling of the port at com_base, opening its device if need be.
CountCeiling PortCountCeiling(uint16_t com_base);
std::vector<std::string> HardwareNotesAtEnd();

// For the benchmarks, which count and time the counting loop's reads: observer is called after
// every ReadPortByte with the port and the byte read; nullptr stops it. The programs set none.
using PortReadObserver = void (*)(uint16_t port, uint8_t value);
void ObservePortReads(PortReadObserver observer);
