#include "terminal/tty_signals.h"

#include <unistd.h>

#include <array>

#include "base/exit_status.h"

namespace tty {
namespace {

constexpr std::array<int, 4> INTERRUPT_SIGNALS = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The fatal-signal handler runs here, so that even a stack overflow gives the terminal back.
alignas(16) char fatal_signal_stack[64 * 1024];

void OnBreak(int) {
  break_count.fetch_add(1, std::memory_order_relaxed);
  WakeUp(wake_up);
}
void OnUserInterrupt(int) {
  user_interrupt = 1;
  WakeUp(wake_up);
}
void OnResize(int) {
  resized = 1;
  WakeUp(wake_up);
}
void OnLateSignal(int) {
  late_signal = 1;
  WakeUp(wake_up);
}

// Before the console has taken the terminal there is nothing to give back: the user's interrupt
// ends the program at once, as a Ctrl-Break does, and the terminal stays as it was.
void OnEarlyInterrupt(int) { _exit(EXIT_STOPPED); }

void OnFatalSignal(int sig) {
  // Only async-signal-safe calls here: the terminal back as found, then the default action.
  if (!reset_text.empty()) {
    [[maybe_unused]] ssize_t n = write(fd, reset_text.data(), reset_text.size());
  }
  tcsetattr(fd, TCSANOW, &saved_modes);
  signal(sig, SIG_DFL);
  raise(sig);
}

// Runs before main: a Ctrl-C in the program's first moments must not kill it by the signal.
[[gnu::constructor]] void HandleEarlyInterrupts() {
  for (const int sig : INTERRUPT_SIGNALS) InstallHandler(sig, OnEarlyInterrupt);
}

}  // namespace

void HandleTerminalSignals() {
  stack_t alternate{};
  alternate.ss_sp = fatal_signal_stack;
  alternate.ss_size = sizeof fatal_signal_stack;
  sigaltstack(&alternate, nullptr);
  for (const int sig : FATAL_SIGNALS) InstallHandler(sig, OnFatalSignal, SA_ONSTACK);
  // No restart: a wait must see the signal.
  InstallHandler(SIGINT, OnBreak);
  InstallHandler(SIGTERM, OnUserInterrupt);
  InstallHandler(SIGHUP, OnUserInterrupt);
  InstallHandler(SIGQUIT, OnUserInterrupt);
  InstallHandler(SIGWINCH, OnResize);
  // A process in the background changing the terminal's modes must not be stopped for it.
  signal(SIGTTOU, SIG_IGN);
}

void HandleLateSignals() {
  for (const int sig : INTERRUPT_SIGNALS) InstallHandler(sig, OnLateSignal);
  signal(SIGWINCH, SIG_IGN);
}

}  // namespace tty
