// The signals of a program's own faults, which end it without its exit handlers: whatever it
// holds of the machine (the terminal's modes, a serial port's settings) is given back in their
// handlers.
#pragma once

#include <signal.h>

#include <array>

constexpr std::array<int, 5> FATAL_SIGNALS = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
