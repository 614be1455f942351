// Test controls of the simulated PC (the provider of core/hw.h in simulator builds).
//
// The programs never call these. The PC is made when the provider is switched on
// (InstallProvider, providers/provider.h), as a PC is switched on: the real clock, timer channel 0
// in its standard setting, interrupts enabled, and on each of the four serial ports a sensor box
// that follows SENSORBOX or, without it, the weather. A malformed SENSORBOX is found by
// CheckHardwareSettings, which ends the program with "sensorbox: ..." on standard error and
// status 2.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/pit8254.h"
#include "providers/sim/uart8250.h"
#include "providers/sim/waveform.h"

namespace sim {

// A fresh PC on the virtual clock, starting at 0 ns and advancing by ns_per_access at every port
// access: timer at power-on, every port as after reset, every box input off, interrupts enabled,
// the record of port writes empty and on.
void ResetPc(uint64_t ns_per_access);

// The boxes as SENSORBOX = sensorbox would set them at program start. A malformed text changes
// nothing and gives the message (without "sensorbox: ").
bool ConfigureBoxes(std::string_view sensorbox, std::string* error = nullptr);

// From now on the input of the port at com_base follows waveform; a box on it no longer drives it.
void DriveInput(uint16_t com_base, Input input, const Waveform& waveform);

struct PortWrite {
  uint16_t port;
  uint8_t value;
  bool operator==(const PortWrite&) const = default;
};
// Every port write since ResetPc, in order, decoded or not.
const std::vector<PortWrite>& PortWrites();
void ClearPortWrites();

PitSetting TimerSetting();
// The simulated PC's time: the kit's clock less any hold-up of the process while its interrupts
// were off (which a real PC never has). Times given to DriveInput's Toggles are on this clock.
uint64_t MachineNow();
bool InterruptsEnabled();
// The PC's final state in one line, without its line end: the timer's setting and the
// interrupts, as tests/common/hardware_report_at_exit.h shows it.
std::string HardwareReport();

}  // namespace sim
