#include "sensorreport/stop_request.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace {

volatile sig_atomic_t stop_requested = 0;
// The byte written here is never read: once stopped, every later wait ends at once.
int wake_read = -1;
int wake_write = -1;

void NoteStop(int /*signal*/) {
  const int saved = errno;
  stop_requested = 1;
  const char byte = 1;
  (void)!write(wake_write, &byte, 1);
  errno = saved;
}

}  // namespace

void CatchStopRequests() {
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_read = pipe_ends[0];
    wake_write = pipe_ends[1];
  }
  struct sigaction stop {};
  stop.sa_handler = NoteStop;
  sigemptyset(&stop.sa_mask);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction before {};
    sigaction(signal, nullptr, &before);
    if (before.sa_handler != SIG_IGN) sigaction(signal, &stop, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

bool StopRequested() { return stop_requested != 0; }

bool WaitUntilReadable(int fd) {
  pollfd watched[2] = {{wake_read, POLLIN, 0}, {fd, POLLIN, 0}};
  while (!StopRequested()) {
    const int ready = poll(watched, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    // Whatever else poll says (an error, a hang-up), the read that follows finds out.
    if (ready < 0 || watched[1].revents != 0) return true;
    // The wake-up byte: the loop's test sees the stop.
  }
  return false;
}
