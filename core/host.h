// What the measuring core asks of the program it runs in: how it ends on a failure and how it
// waits for input. The program hands its way to the core at its start (UseHost): the screen
// programs get the console's (StartConsole), sensorlog brings its own, and the tools without a
// screen keep the plain host that the core starts with.
#pragma once

#include <cstdint>
#include <string_view>

struct HostOps {
  // Ends the program after a failure of the core: code is the run-time error code (2 for a
  // missing "udaj", 106 for a value that is not an integer, ...), explanation one line in plain
  // words or empty. The gate clock and interrupts are the host's to give back
  // (ReleaseGateOnExit). It does not return.
  void (*end_on_failure)(uint8_t code, std::string_view explanation);
  // Returns once fd has input or has reached its end. A wait that the user ends (Ctrl-C,
  // SIGTERM, SIGHUP) ends the program here instead, so no read of the core is beyond the user's
  // reach.
  void (*await_input)(int fd);
};

// The host from now on; it must outlive the program's failures and waits.
void UseHost(const HostOps& host);

[[noreturn]] void EndOnFailure(uint8_t code, std::string_view explanation);
void AwaitInput(int fd);
