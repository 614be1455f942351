// The kit's signal plumbing, in one place for every part that handles signals: the terminal,
// sensorlog, sensorreport, portcheck and the providers.
#pragma once

#include <signal.h>

#include <array>

// The signals that the program's own code raises on the instruction that failed (SIGTRAP on a
// breakpoint, SIGSYS on a system call that a filter traps), or by abort(). They are never
// blocked: the kernel kills a process whose fault signal is blocked at once, past every handler.
constexpr std::array<int, 7> FAULT_SIGNALS = {SIGSEGV, SIGBUS, SIGFPE, SIGILL,
                                              SIGTRAP, SIGSYS, SIGABRT};
// The faults after which the program gives back what it holds of the machine (the terminal's
// modes, a serial port's settings) in a handler, since they end it without its exit handlers.
// SIGTRAP and SIGSYS are not caught: a breakpoint belongs to the debugger that set it, a trapped
// system call to the filter that traps it.
constexpr std::array<int, 5> FATAL_SIGNALS = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Installs handler (or SIG_IGN, SIG_DFL) for sig with nothing else blocked while it runs; the
// action found before goes to *before when given. Without SA_RESTART in flags a system call
// that the signal interrupts ends with EINTR, so a wait sees the signal.
void InstallHandler(int sig, void (*handler)(int), int flags = 0,
                    struct sigaction* before = nullptr);

// A pipe that signal handlers put a byte into and that waits watch beside their own
// descriptors, so that a signal that comes just before a wait begins still ends it.
struct WakeUpPipe {
  int read_end = -1;
  int write_end = -1;
};
// Both ends non-blocking and closed on exec; false when the system gives no pipe.
bool OpenWakeUpPipe(WakeUpPipe& pipe);
// For a signal handler: puts a byte into the pipe, errno left as it was.
void WakeUp(const WakeUpPipe& pipe);
// Takes every byte out of the pipe.
void TakeWakeUps(const WakeUpPipe& pipe);
