// What a provider gives the programs: the table of the hardware operations of core/hw.h, and
// what the program asks of it besides. Each provider folder (sim/, serial/) implements it once.
#pragma once

#include <cstdint>
#include <string>

// Hands the provider's hardware operations to the core (UseHardware); the program's first step
// after its command line, before anything touches the hardware.
void InstallProvider();

// The settings the provider takes from the environment: SENSORBOX in simulator builds, none in
// serial builds, and the way of counting (SENSORKIT_COUNTING) in both. A measuring program checks
// them once its command line is answered (so --help works whatever they say) and before it
// touches the terminal. Returns when the settings are sound; otherwise ends the program with one
// line on standard error and status EXIT_USAGE.
void CheckHardwareSettings();

// What --port takes besides the menu's 1 to 4, for the usage text.
extern const char PORT_VALUES[];

// Simulator builds: from now on the simulated PC runs on a clock of its own that skips every wait
// and moves a microsecond at each port access (the time a PC's port access takes), so a program
// measures days in seconds of processor time. Its clock now stands for wall_clock_ns (nanoseconds
// since the epoch) on the program's wall clock, so the simulated boxes' weather is that of the
// days being made. A serial build, which has only real time, returns false.
bool RunFasterThanRealTime(int64_t wall_clock_ns);

// The serial build: the device at path stands in for COM1 (nothing is opened yet). A simulator
// build has no devices and returns false.
bool UseDeviceForCom1(const std::string& path);
