#include "sensorreport/stop_request.h"

#include <signal.h>

#include <initializer_list>

namespace {

volatile sig_atomic_t stop_requested = 0;

void NoteStop(int /*signal*/) { stop_requested = 1; }

}  // namespace

void CatchStopRequests() {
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
