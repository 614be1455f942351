// What a provider gives the programs, as one value: the table of the hardware operations of
// core/hw.h, and what the program asks of it besides. Each provider folder (sim/, serial/)
// defines TheProvider once; the program links one of them.
#pragma once

#include <cstdint>
#include <string>

#include "core/hw.h"

// The clock of simulated days: from start on, the machine runs on a clock of its own that skips
// every wait and moves a microsecond at each port access (the time a PC's port access takes), so
// a program measures days in seconds of processor time.
struct FastClock {
  // The clock now stands for wall_clock_ns (nanoseconds since the epoch) on the program's wall
  // clock, so the simulated boxes' weather is that of the days being made.
  void (*start)(int64_t wall_clock_ns);
  // Its time in nanoseconds, and a wait on it, which moves it on at once.
  uint64_t (*now_ns)();
  void (*advance_ns)(uint64_t ns);
};

struct Provider {
  const HardwareOps* hardware;
  // Makes the provider's machine, from the environment, once: the simulated PC with its sensor
  // boxes (SENSORBOX, SENSORBOX_SEED); nothing for serial ports, whose devices are opened when a
  // port is first used.
  void (*switch_on)();
  // The settings the provider takes from the environment: SENSORBOX in simulator builds, none in
  // serial builds, and the way of counting (SENSORKIT_COUNTING) in both. Returns when they are
  // sound; otherwise ends the program with one line on standard error and status EXIT_USAGE.
  void (*check_settings)();
  // What --port takes besides the menu's 1 to 4, for the usage text.
  const char* port_values;
  // The serial build: the device at path stands in for COM1 (nothing is opened yet). A
  // simulator build has no devices and returns false.
  bool (*use_device_for_com1)(const std::string& path);
  // nullptr in a serial build, which has only real time.
  const FastClock* fast_clock;
};

const Provider& TheProvider();

// The provider's settings checked (Provider::check_settings). A measuring program checks them
// once its command line is answered (so --help works whatever they say) and before it touches
// the terminal.
void CheckHardwareSettings();
// The provider switched on and its hardware operations handed to the core (UseHardware); the
// program's first step after its command line (and the settings' check), before anything
// touches the hardware.
inline void InstallProvider(const Provider& provider = TheProvider()) {
  provider.switch_on();
  UseHardware(*provider.hardware);
}
