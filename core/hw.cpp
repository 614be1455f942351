#include "core/hw.h"

#include <cstdio>
#include <cstdlib>

namespace {

const HardwareOps* hardware = nullptr;
PortReadObserver port_read_observer = nullptr;

// A program that measures hands its provider's table to the core before anything else; one that
// touches the hardware without is a mistake of the program, not of the user.
const HardwareOps& Hardware() {
  if (hardware == nullptr) {
    std::fputs("the hardware was used before the program installed its provider\n", stderr);
    std::abort();
  }
  return *hardware;
}

}  // namespace

void UseHardware(const HardwareOps& ops) { hardware = &ops; }

uint8_t ReadPortByte(uint16_t port) {
  const uint8_t value = Hardware().read_port_byte(port);
  if (port_read_observer != nullptr) port_read_observer(port, value);
  return value;
}

void WritePortByte(uint16_t port, uint8_t value) { Hardware().write_port_byte(port, value); }
void DisableInterrupts() { Hardware().disable_interrupts(); }
void EnableInterrupts() { Hardware().enable_interrupts(); }

bool ReadDriverCounters(uint16_t com_base, DriverCounters& counters) {
  return Hardware().read_driver_counters(com_base, counters);
}

uint64_t MonotonicNs() { return Hardware().monotonic_ns(); }
void SleepUntilNs(uint64_t deadline_ns) { Hardware().sleep_until_ns(deadline_ns); }
void SleepBeforeNs(uint64_t deadline_ns) { Hardware().sleep_before_ns(deadline_ns); }
void BeginTimedCount() { Hardware().begin_timed_count(); }
void EndTimedCount() { Hardware().end_timed_count(); }

// A program that never measured has no hardware to ask.
CountDoubts CurrentHardwareDoubts() { return hardware ? hardware->doubts() : CountDoubts{}; }

CountCeiling PortCountCeiling(uint16_t com_base) { return Hardware().count_ceiling(com_base); }

std::vector<std::string> HardwareNotesAtEnd() {
  return hardware ? hardware->notes_at_end() : std::vector<std::string>{};
}

void ObservePortReads(PortReadObserver observer) { port_read_observer = observer; }
