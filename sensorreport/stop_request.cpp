#include "sensorreport/stop_request.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "pc/signal_handling.h"
#include "sensorreport/options.h"

namespace {

volatile sig_atomic_t end_at_once = 1;
volatile sig_atomic_t stop_requested = 0;
// The byte written here is never read: once stopped, every later wait ends at once.
WakeUpPipe wake_up;

void NoteStop(int /*signal*/) {
  if (end_at_once != 0) _exit(EXIT_STOPPED);
  stop_requested = 1;
  WakeUp(wake_up);
}

}  // namespace

void CatchStopRequests() {
  // Without a pipe a wait still ends on a stop, by EINTR, unless it comes just before the wait.
  OpenWakeUpPipe(wake_up);
  sigset_t stops;
  sigemptyset(&stops);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction before {};
    sigaction(signal, nullptr, &before);
    // No SA_RESTART: a read or write that waits is cut short by the stop.
    if (before.sa_handler != SIG_IGN) InstallHandler(signal, NoteStop);
    sigaddset(&stops, signal);
  }
  // A stop that the caller left blocked (its own mask, inherited) would never end the program.
  sigprocmask(SIG_UNBLOCK, &stops, nullptr);
  InstallHandler(SIGPIPE, SIG_IGN);
  InstallHandler(SIGXFSZ, SIG_IGN);
}

void NoteStopsFromNowOn() { end_at_once = 0; }

bool StopRequested() { return stop_requested != 0; }

bool WaitUntilReadable(int fd) {
  pollfd watched[2] = {{wake_up.read_end, POLLIN, 0}, {fd, POLLIN, 0}};
  while (!StopRequested()) {
    const int ready = poll(watched, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    // Whatever else poll says (an error, a hang-up), the read that follows finds out.
    if (ready < 0 || watched[1].revents != 0) return true;
    // The wake-up byte: the loop's test sees the stop.
  }
  return false;
}
