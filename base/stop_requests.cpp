#include "base/stop_requests.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <initializer_list>

#include "base/signal_handling.h"

namespace {

volatile sig_atomic_t end_at_once = 1;
volatile sig_atomic_t status_at_once = 0;
volatile sig_atomic_t stop_requested = 0;
// The byte that the handler puts here is never taken: once stopped, every later wait ends at once.
WakeUpPipe wake_up;

void NoteStop(int /*signal*/) {
  if (end_at_once != 0) _exit(status_at_once);
  stop_requested = 1;
  WakeUp(wake_up);
}

}  // namespace

void CatchStopSignals(int status) {
  status_at_once = status;
  // Without a pipe a wait still ends on a stop, by EINTR, unless it comes just before the wait.
  OpenWakeUpPipe(wake_up);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction before {};
    sigaction(signal, nullptr, &before);
    // No SA_RESTART: a read or write that waits (a full pipe, an idle named pipe) is cut short.
    if (before.sa_handler != SIG_IGN) InstallHandler(signal, NoteStop);
  }
  // A stop that the caller left blocked (its own mask, inherited) would never end the program.
  sigset_t stops;
  sigemptyset(&stops);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, signal);
  sigprocmask(SIG_UNBLOCK, &stops, nullptr);
  InstallHandler(SIGPIPE, SIG_IGN);
  InstallHandler(SIGXFSZ, SIG_IGN);
}

void NoteStopsFromNowOn() { end_at_once = 0; }

bool StopRequested() { return stop_requested != 0; }

void RequestStop() { NoteStop(0); }

WaitEnd WaitFor(int fd, short events, int64_t timeout_ns) {
  pollfd watched[2] = {{wake_up.read_end, POLLIN, 0}, {fd, events, 0}};
  timespec limit{};
  if (timeout_ns >= 0) {
    limit.tv_sec = static_cast<time_t>(timeout_ns / 1'000'000'000);
    limit.tv_nsec = static_cast<long>(timeout_ns % 1'000'000'000);
  }
  while (!StopRequested()) {
    const int ready = ppoll(watched, fd < 0 ? 1 : 2, timeout_ns >= 0 ? &limit : nullptr, nullptr);
    if (ready == 0) return WaitEnd::kTimedOut;
    if (ready > 0 && fd >= 0 && watched[1].revents != 0) return WaitEnd::kReady;
    // Whatever else failed, the caller's read or write, or its look at the clock, finds out.
    if (ready < 0 && errno != EINTR) return WaitEnd::kReady;
    // EINTR and the wake-up byte: the loop's test sees the stop.
  }
  return WaitEnd::kStopped;
}
