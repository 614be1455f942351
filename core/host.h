// What the measuring core asks of the program it runs in. The screen programs get both from the
// console (console/console.cpp); sensorlog, which has no terminal, provides its own.
#pragma once

#include <cstdint>
#include <string_view>

// Ends the program after a failure of the core: code is the run-time error code (2 for a missing
// "udaj", 106 for a value that is not an integer, ...), explanation one line in plain words or
// empty. The gate clock and interrupts are the host's to give back (ReleaseGateOnExit).
[[noreturn]] void EndOnFailure(uint8_t code, std::string_view explanation);

// Returns once fd has input or has reached its end. A wait that the user ends (Ctrl-C, SIGTERM,
// SIGHUP) ends the program here instead, so no read of the core is beyond the user's reach.
void AwaitInput(int fd);
