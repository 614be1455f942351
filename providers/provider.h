// What a provider of core/hw.h gives the programs besides the hardware operations. Each provider
// folder (sim/, serial/) implements it once, in provider.cpp.
#pragma once

#include <cstdint>
#include <string>

// The settings the provider takes from the environment: SENSORBOX in simulator builds, none in
// serial builds. A measuring program checks them once its command line is answered (so --help
// works whatever they say) and before it touches the terminal. Returns when the settings are
// sound; otherwise ends the program with one line on standard error and status 2.
void CheckHardwareSettings();

// What --port takes besides the menu's 1 to 4, for the usage text.
extern const char PORT_VALUES[];

// Simulator builds: from now on the simulated PC runs on a clock of its own that skips every wait
// and moves a microsecond at each port access (the time a PC's port access takes), so a program
// measures days in seconds of processor time. A serial build, which has only real time, returns
// false.
bool RunFasterThanRealTime();

// The serial build: the device at path stands in for COM1 (nothing is opened yet). A simulator
// build has no devices and returns false.
bool UseDeviceForCom1(const std::string& path);

// What the provider has found so far that may make counts wrong, for a program without a screen
// that marks its records as they are measured.
struct CountDoubts {
  // Grows with every count found to be possibly wrong (a loop held up, a late wake-up, driver
  // counters that disagree with the lines): compared before and after a measurement, it says
  // whether one of the measurement's counts may be wrong.
  uint64_t findings = 0;
  // In plain words, what may let a count come out wrong unseen (counts without real-time
  // scheduling, a driver without counters to check them); empty when nothing does.
  std::string caveat;
};
CountDoubts CurrentCountDoubts();

// For the benchmarks, which count and time the counting loop's reads: observer is called after
// every ReadPortByte with the port and the byte read; nullptr stops it. The programs set none.
using PortReadObserver = void (*)(uint16_t port, uint8_t value);
void ObservePortReads(PortReadObserver observer);
