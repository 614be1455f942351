// The terminal's signals: Ctrl-C as Ctrl-Break, SIGTERM, SIGHUP and SIGQUIT as the user
// interrupt, SIGWINCH as a resize, and the fatal signals, after which the terminal is given back
// as found. The handlers only note what came and wake the waits (wake_up).
#pragma once

#include <signal.h>
#include <termios.h>

#include <atomic>
#include <string>

#include "base/signal_handling.h"

namespace tty {

inline std::atomic<unsigned> break_count{0};
inline volatile sig_atomic_t user_interrupt = 0;
inline volatile sig_atomic_t resized = 0;
// A signal that came once the program had started to end: it changes nothing but a wait.
inline volatile sig_atomic_t late_signal = 0;
inline WakeUpPipe wake_up;

// What the fatal-signal handler gives back: the terminal's modes as found, and the text that
// puts its colours and cursor back to its defaults. Set before the handlers are installed.
inline int fd = -1;
inline struct termios saved_modes;
inline std::string reset_text;

// The console's handlers in place of the early ones (which end the program with 255 before the
// terminal is taken), the fatal ones on a stack of their own.
void HandleTerminalSignals();
// The program has started to end: from now on a signal only cuts short a wait for output.
void HandleLateSignals();

}  // namespace tty
