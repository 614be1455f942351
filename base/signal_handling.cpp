/*
 * Sets signal actions and keeps a pipe whose pending bytes end a handler-interrupted program's
 * waits.
 */
#include "base/signal_handling.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

void InstallHandler(int sig, void (*handler)(int), int flags, struct sigaction* before) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(sig, &action, before);
}

bool OpenWakeUpPipe(WakeUpPipe& pipe) {
  int ends[2];
  if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  pipe.read_end = ends[0];
  pipe.write_end = ends[1];
  return true;
}

void WakeUp(const WakeUpPipe& pipe) {
  const int saved = errno;
  // When the pipe is full this fails without blocking, and the bytes already there still wake the
  // reader.
  [[maybe_unused]] const ssize_t n = write(pipe.write_end, "", 1);
  errno = saved;
}

void TakeWakeUps(const WakeUpPipe& pipe) {
  char bytes[64];
  // The non-blocking read end makes an empty pipe end the loop with EAGAIN rather than hang.
  while (read(pipe.read_end, bytes, sizeof bytes) > 0) {
  }
}
