// Keys and waits: a byte at a time from the terminal, a wait that a signal's byte in the wake-up
// pipe cuts short.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "terminal/tty_terminal.h"

namespace {

// How long the rest of an escape sequence or character may take before what came counts alone
// (a lone ESC as the Esc key).
constexpr int ESCAPE_WAIT_MS = 50;

int64_t MonotonicNanoseconds() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

void TtyTerminal::AfterSignal() {
  if (tty::resized != 0) Show(last_);
}

bool TtyTerminal::KeystrokeWaiting() {
  if (decoder_.HasKey() || decoder_.Partial()) return true;
  int waiting = 0;
  return ioctl(tty::fd, FIONREAD, &waiting) == 0 && waiting > 0;
}

std::optional<Keystroke> TtyTerminal::ReadKeystroke() {
  while (!decoder_.HasKey()) {
    struct pollfd waits[2] = {{tty::fd, POLLIN, 0}, {tty::wake_up.read_end, POLLIN, 0}};
    const int ready = poll(waits, 2, decoder_.Partial() ? ESCAPE_WAIT_MS : -1);
    if (ready < 0) continue;  // a signal: its byte in the pipe ends the wait next time round
    if (waits[1].revents != 0) {
      // A signal came: the console looks at what it was before it waits again.
      TakeWakeUps(tty::wake_up);
      AfterSignal();
      return std::nullopt;
    }
    if (ready == 0) {
      decoder_.Flush();
      continue;
    }
    // One byte at a time, so bytes of later keys stay in the terminal's queue.
    uint8_t byte = 0;
    const ssize_t n = read(tty::fd, &byte, 1);
    if (n == 1) {
      decoder_.Feed(byte);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      NoteHangUp();
      return std::nullopt;
    }
  }
  return decoder_.Take();
}

void TtyTerminal::DropKeystrokes() {
  tcflush(tty::fd, TCIFLUSH);
  decoder_.Clear();
}

void TtyTerminal::Sleep(uint16_t ms) {
  const int64_t deadline = MonotonicNanoseconds() + int64_t{ms} * 1'000'000;
  for (int64_t left = deadline - MonotonicNanoseconds(); left > 0;
       left = deadline - MonotonicNanoseconds()) {
    const struct timespec wait { left / 1'000'000'000, left % 1'000'000'000 };
    struct pollfd wake {
      tty::wake_up.read_end, POLLIN, 0
    };
    if (ppoll(&wake, 1, &wait, nullptr) > 0) {
      TakeWakeUps(tty::wake_up);
      AfterSignal();
      if (UserInterrupted()) return;
    }
  }
}
