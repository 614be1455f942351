#include "sensorlog/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <initializer_list>

#include "core/sensor.h"

namespace {

volatile sig_atomic_t stop_requested = 0;
// The handler also writes a byte here, so a signal that comes just before a wait still ends it.
// The byte is never read: once stopped, every later wait ends at once.
int wake_read = -1;
int wake_write = -1;

void NoteStop(int /*signal*/) {
  const int saved = errno;
  stop_requested = 1;
  const char byte = 1;
  (void)!write(wake_write, &byte, 1);
  errno = saved;
}

void Ignore(int signal) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(signal, &ignore, nullptr);
}

}  // namespace

void CatchStopSignals() {
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_read = pipe_ends[0];
    wake_write = pipe_ends[1];
  }
  // No SA_RESTART: a write that waits on a full pipe or terminal is cut short by the stop.
  struct sigaction stop {};
  stop.sa_handler = NoteStop;
  sigemptyset(&stop.sa_mask);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction before {};
    sigaction(signal, nullptr, &before);
    if (before.sa_handler != SIG_IGN) sigaction(signal, &stop, nullptr);
  }
  Ignore(SIGPIPE);
  Ignore(SIGXFSZ);
}

bool StopRequested() { return stop_requested != 0; }

void RequestStop() { NoteStop(0); }

void EndOnStop() {
  ReleaseGateOnExit();
  std::exit(0);
}

WaitEnd WaitFor(int fd, short events, int64_t timeout_ns) {
  pollfd watched[2] = {{wake_read, POLLIN, 0}, {fd, events, 0}};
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
