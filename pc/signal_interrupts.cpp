#include "pc/signal_interrupts.h"

#include <signal.h>

#include "base/signal_handling.h"

namespace {

// Read by the roads out of the program, signal handlers among them.
volatile sig_atomic_t unblocked = 1;
// Only those that were not blocked already are unblocked again.
sigset_t blocked_here;

sigset_t AsynchronousSignals() {
  sigset_t set;
  sigfillset(&set);
  for (const int fault : FAULT_SIGNALS) sigdelset(&set, fault);
  return set;
}

}  // namespace

void BlockAsynchronousSignals() {
  if (!unblocked) return;
  const sigset_t asynchronous = AsynchronousSignals();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &asynchronous, &before);
  sigemptyset(&blocked_here);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&asynchronous, sig) == 1 && sigismember(&before, sig) == 0) {
      sigaddset(&blocked_here, sig);
    }
  }
  unblocked = 0;
}

void UnblockAsynchronousSignals() {
  if (unblocked) return;
  unblocked = 1;
  sigprocmask(SIG_UNBLOCK, &blocked_here, nullptr);
}

bool AsynchronousSignalsUnblocked() { return unblocked; }
