// The console's terminal: /dev/tty, drawn through the terminfo layer, keys decoded from the bytes
// the terminal sends, Ctrl-C as Ctrl-Break, SIGTERM and SIGHUP as the user interrupt.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "core/quoted_text.h"
#include "console/terminal_port.h"
#include "terminal/cp437.h"
#include "pc/fatal_signals.h"
#include "terminal/key_decoder.h"
#include "terminal/terminfo.h"

namespace {

// How long the rest of an escape sequence or character may take before what came counts alone
// (a lone ESC as the Esc key).
constexpr int ESCAPE_WAIT_MS = 50;

std::atomic<unsigned> break_count{0};
volatile sig_atomic_t user_interrupt = 0;
volatile sig_atomic_t resized = 0;
// A signal that came once the program had started to end: it changes nothing but a wait.
volatile sig_atomic_t late_signal = 0;

// What the fatal-signal handler needs, set up before the handler is installed.
int tty_fd = -1;
struct termios saved_modes;
std::string reset_text;  // colours and cursor back to the terminal's defaults
// The fatal-signal handler runs here, so that even a stack overflow gives the terminal back.
alignas(16) char fatal_signal_stack[64 * 1024];

// Every handled signal also puts a byte into this pipe, which the waits watch beside the
// terminal: a signal that comes just before a wait begins still ends it.
int wake_pipe[2] = {-1, -1};

void WakeTheWait() {
  const int saved = errno;
  [[maybe_unused]] const ssize_t n = write(wake_pipe[1], "", 1);
  errno = saved;
}

void TakeWakeUps() {
  char bytes[64];
  while (read(wake_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

void OnBreak(int) {
  break_count.fetch_add(1, std::memory_order_relaxed);
  WakeTheWait();
}
void OnUserInterrupt(int) {
  user_interrupt = 1;
  WakeTheWait();
}
void OnResize(int) {
  resized = 1;
  WakeTheWait();
}
void OnLateSignal(int) {
  late_signal = 1;
  WakeTheWait();
}

// Before the console has taken the terminal there is nothing to give back: the user's interrupt
// ends the program at once, as a Ctrl-Break does, and the terminal stays as it was.
void OnEarlyInterrupt(int) { _exit(255); }

void OnFatalSignal(int sig) {
  // Only async-signal-safe calls here: the terminal back as found, then the default action.
  if (!reset_text.empty()) {
    [[maybe_unused]] ssize_t n = write(tty_fd, reset_text.data(), reset_text.size());
  }
  tcsetattr(tty_fd, TCSANOW, &saved_modes);
  signal(sig, SIG_DFL);
  raise(sig);
}

constexpr std::array<int, 4> INTERRUPT_SIGNALS = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void Handle(int sig, void (*handler)(int), int flags = 0) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;  // no restart: a wait must see the signal
  sigaction(sig, &action, nullptr);
}

// Runs before main: a Ctrl-C in the program's first moments must not kill it by the signal.
[[gnu::constructor]] void HandleEarlyInterrupts() {
  for (const int sig : INTERRUPT_SIGNALS) Handle(sig, OnEarlyInterrupt);
}

// PC colour numbers to the terminal's: blue and red, cyan and yellow swap places.
constexpr std::array<int, 8> ANSI_OF_PC = {0, 4, 2, 6, 1, 5, 3, 7};

[[noreturn]] void NoTerminal(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
  std::exit(1);
}

class TtyTerminal final : public TerminalPort {
 public:
  TtyTerminal();

  void Show(const ScreenModel& screen) override;
  void Bell() override;
  bool KeystrokeWaiting() override;
  std::optional<Keystroke> ReadKeystroke() override;
  void DropKeystrokes() override;
  void Sleep(uint16_t ms) override;
  unsigned BreakCount() override { return break_count.load(std::memory_order_relaxed); }
  bool UserInterrupted() override { return user_interrupt != 0; }
  void Release() override;
  bool WaitForRoom(int fd) override;
  [[noreturn]] void Exit(int status) override;

 private:
  void Put(const std::string& text) { out_ += text; }
  void PutAttribute(uint8_t attribute);
  void PutCell(const Cell& cell);
  void Draw(const ScreenModel& screen);
  // Writes the output waiting; false when not all of it reached the terminal.
  bool Flush();
  // A signal cut a wait short: redraws after a resize.
  void AfterSignal();
  void ReadSize();

  ScreenModel last_{};   // the model as last shown, for a redraw after a resize
  ScreenModel shown_{};  // what the terminal's cells hold
  bool drawn_once_ = false;
  // The terminal's cursor is taken to show at the start, so a program that never hides it
  // sends nothing; nothing is known of it once output was lost.
  std::optional<bool> cursor_shown_ = true;
  std::optional<uint8_t> attribute_;  // the terminal's current colours
  int rows_ = SCREEN_ROWS;
  int columns_ = SCREEN_COLUMNS;
  int colours_ = 8;
  bool utf8_ = false;
  bool skip_last_cell_ = false;  // writing there would scroll the terminal
  bool hung_up_ = false;
  std::string out_;
  KeyDecoder decoder_{false};
};

TtyTerminal::TtyTerminal() {
  const std::string program = program_invocation_short_name;
  tty_fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (tty_fd < 0) {
    NoTerminal("there is no terminal to show the screen on: run " + program +
               " in a terminal window");
  }
  const char* type = std::getenv("TERM");
  if (type == nullptr || *type == '\0') {
    NoTerminal("TERM is not set: set it to the terminal's type, for example TERM=xterm");
  }
  const std::string quoted = QuotedText(type, '"');
  switch (LoadTerminalDescription(tty_fd)) {
    case TerminalDescription::kLoaded: break;
    case TerminalDescription::kUnknownType:
      NoTerminal("the terminal type " + quoted +
                 " in TERM is not known here: set TERM to the terminal's type");
    case TerminalDescription::kNoDescriptions:
      NoTerminal("no terminal descriptions are installed, not even for " + quoted +
                 " in TERM: install them (ncurses-base) and start " + program + " again");
  }
  if (!HasCapability("cup")) {
    NoTerminal("the terminal type " + quoted +
               " in TERM cannot show the 80 x 25 screen: it cannot place its cursor; run " +
               program + " in a terminal window and set TERM to its type");
  }
  if (tcgetattr(tty_fd, &saved_modes) != 0) {
    NoTerminal(std::string("the terminal cannot be used: ") + std::strerror(errno));
  }
  if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    NoTerminal(std::string("the terminal cannot be watched: ") + std::strerror(errno));
  }

  std::setlocale(LC_CTYPE, "");
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  decoder_ = KeyDecoder(utf8_);
  colours_ = NumericCapability("colors");
  skip_last_cell_ = FlagCapability("am") && !FlagCapability("xenl");
  ReadSize();
  reset_text = Capability("sgr0") + Capability("cnorm");

  struct termios modes = saved_modes;
  // Keys one by one, no echo; Ctrl-C stays the interrupt key (Ctrl-Break); Ctrl-Z, Ctrl-\,
  // Ctrl-S and Ctrl-Q arrive as characters; Enter as 13.
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  modes.c_lflag |= ISIG;
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
  modes.c_cc[VINTR] = 3;
  modes.c_cc[VQUIT] = _POSIX_VDISABLE;
  modes.c_cc[VSUSP] = _POSIX_VDISABLE;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;

  stack_t alternate{};
  alternate.ss_sp = fatal_signal_stack;
  alternate.ss_size = sizeof fatal_signal_stack;
  sigaltstack(&alternate, nullptr);
  for (const int sig : FATAL_SIGNALS) Handle(sig, OnFatalSignal, SA_ONSTACK);
  // The console's own handlers replace the early ones before the terminal is touched.
  Handle(SIGINT, OnBreak);
  Handle(SIGTERM, OnUserInterrupt);
  Handle(SIGHUP, OnUserInterrupt);
  Handle(SIGQUIT, OnUserInterrupt);
  Handle(SIGWINCH, OnResize);
  // A process in the background changing the terminal's modes must not be stopped for it.
  signal(SIGTTOU, SIG_IGN);
  tcsetattr(tty_fd, TCSANOW, &modes);
}

void TtyTerminal::ReadSize() {
  struct winsize size {};
  if (ioctl(tty_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows_ = size.ws_row;
    columns_ = size.ws_col;
  }
}

void TtyTerminal::PutAttribute(uint8_t attribute) {
  if (attribute_ == attribute) return;
  attribute_ = attribute;
  Put(Capability("sgr0"));
  if (attribute == NORMAL_ATTRIBUTE) return;
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  if (colours_ < 8) {
    if (background > foreground) Put(Capability("rev"));
  } else {
    int ansi = ANSI_OF_PC[foreground & 7];
    if (foreground >= 8) {
      if (colours_ >= 16) {
        ansi += 8;
      } else {
        Put(Capability("bold"));
      }
    }
    Put(Capability("setaf", ansi));
    Put(Capability("setab", ANSI_OF_PC[background]));
  }
  if ((attribute & 0x80) != 0) Put(Capability("blink"));
}

void TtyTerminal::PutCell(const Cell& cell) {
  PutAttribute(cell.attribute);
  if (cell.ch >= 32 && cell.ch < 127) {
    out_.push_back(static_cast<char>(cell.ch));
  } else if (utf8_) {
    out_.append(Cp437Glyph(cell.ch));
  } else {
    out_.push_back('?');
  }
}

void TtyTerminal::Show(const ScreenModel& screen) {
  last_ = screen;
  // A resize while the output goes out is redrawn once it is out, never from inside the write,
  // and only once here: one that comes meanwhile is left to the next wait, so that resizes
  // that keep coming cannot hold the program in its drawing.
  for (int pass = 0; pass < 2; ++pass) {
    if (resized != 0) {
      resized = 0;
      ReadSize();
      drawn_once_ = false;
    }
    Draw(last_);
    if (!Flush() || resized == 0) return;
  }
  WakeTheWait();
}

void TtyTerminal::Draw(const ScreenModel& screen) {
  if (!drawn_once_) {
    // Start from a known terminal: cleared in its default colours.
    attribute_.reset();
    PutAttribute(NORMAL_ATTRIBUTE);
    Put(Capability("clear"));
    shown_ = ScreenModel{};
    drawn_once_ = true;
  }
  const int rows = std::min(rows_, SCREEN_ROWS);
  const int columns = std::min(columns_, SCREEN_COLUMNS);
  for (int row = 1; row <= rows; ++row) {
    int next_column = 0;  // where the terminal's cursor stands after the last cell written
    for (int col = 1; col <= columns; ++col) {
      const Cell& cell = screen.At(col, row);
      if (cell == shown_.At(col, row)) continue;
      if (skip_last_cell_ && row == rows_ && col == columns_) continue;
      if (col != next_column) Put(Capability("cup", row - 1, col - 1));
      PutCell(cell);
      shown_.At(col, row) = cell;
      next_column = col + 1;
    }
  }
  const int cursor_row = std::min(screen.row, rows_);
  const int cursor_column = std::min(screen.column, columns_);
  Put(Capability("cup", cursor_row - 1, cursor_column - 1));
  if (cursor_shown_ != screen.cursor_shown) {
    cursor_shown_ = screen.cursor_shown;
    Put(Capability(screen.cursor_shown ? "cnorm" : "civis"));
  }
}

bool TtyTerminal::Flush() {
  size_t done = 0;
  while (done < out_.size() && !hung_up_) {
    const ssize_t n = write(tty_fd, out_.data() + done, out_.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      if (!WaitForRoom(tty_fd)) break;
    } else if (n == 0 || errno != EINTR) {
      hung_up_ = true;  // the terminal is gone: the program ends as on a hang-up
      user_interrupt = 1;
    }
  }
  const bool complete = done == out_.size();
  out_.clear();
  if (!complete && !hung_up_) {
    // What the terminal shows is no longer known: the next picture is drawn whole.
    drawn_once_ = false;
    cursor_shown_.reset();
  }
  return complete;
}

// Waits until the terminal takes output again. A terminal that stops reading must not hold the
// program: once the user wants out (Ctrl-Break, the user interrupt, or any signal after the
// program has started to end), the wait gives up and no later output waits either.
bool TtyTerminal::WaitForRoom(int fd) {
  while (BreakCount() == 0 && user_interrupt == 0 && late_signal == 0) {
    struct pollfd waits[2] = {{fd, POLLOUT, 0}, {wake_pipe[0], POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) continue;  // a signal: its byte in the pipe tells
    if (waits[1].revents != 0) TakeWakeUps();
    if (waits[0].revents != 0) return true;  // room, or a hang-up that the write reports
  }
  return false;
}

void TtyTerminal::Bell() {
  Put(HasCapability("bel") ? Capability("bel") : "\a");
  Flush();
}

void TtyTerminal::AfterSignal() {
  if (resized != 0) Show(last_);
}

bool TtyTerminal::KeystrokeWaiting() {
  if (decoder_.HasKey() || decoder_.Partial()) return true;
  int waiting = 0;
  return ioctl(tty_fd, FIONREAD, &waiting) == 0 && waiting > 0;
}

std::optional<Keystroke> TtyTerminal::ReadKeystroke() {
  while (!decoder_.HasKey()) {
    struct pollfd waits[2] = {{tty_fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    const int ready = poll(waits, 2, decoder_.Partial() ? ESCAPE_WAIT_MS : -1);
    if (ready < 0) continue;  // a signal: its byte in the pipe ends the wait next time round
    if (waits[1].revents != 0) {
      // A signal came: the console looks at what it was before it waits again.
      TakeWakeUps();
      AfterSignal();
      return std::nullopt;
    }
    if (ready == 0) {
      decoder_.Flush();
      continue;
    }
    // One byte at a time, so bytes of later keys stay in the terminal's queue.
    uint8_t byte = 0;
    const ssize_t n = read(tty_fd, &byte, 1);
    if (n == 1) {
      decoder_.Feed(byte);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      hung_up_ = true;
      user_interrupt = 1;
      return std::nullopt;
    }
  }
  return decoder_.Take();
}

void TtyTerminal::DropKeystrokes() {
  tcflush(tty_fd, TCIFLUSH);
  decoder_.Clear();
}

namespace {

int64_t MonotonicNanoseconds() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

void TtyTerminal::Sleep(uint16_t ms) {
  const int64_t deadline = MonotonicNanoseconds() + int64_t{ms} * 1'000'000;
  for (int64_t left = deadline - MonotonicNanoseconds(); left > 0;
       left = deadline - MonotonicNanoseconds()) {
    const struct timespec wait { left / 1'000'000'000, left % 1'000'000'000 };
    struct pollfd wake {
      wake_pipe[0], POLLIN, 0
    };
    if (ppoll(&wake, 1, &wait, nullptr) > 0) {
      TakeWakeUps();
      AfterSignal();
      if (UserInterrupted()) return;
    }
  }
}

void TtyTerminal::Release() {
  // The program has started to end: from now on a signal only cuts short a wait for output,
  // and the status stays the one this road chose.
  for (const int sig : INTERRUPT_SIGNALS) Handle(sig, OnLateSignal);
  signal(SIGWINCH, SIG_IGN);
  // A report that follows stands in the current attribute, as the screen's own text does.
  PutAttribute(last_.attribute);
  Flush();
  tcsetattr(tty_fd, TCSANOW, &saved_modes);
}

void TtyTerminal::Exit(int status) {
  // After the program's last byte: the terminal's own colours and a visible cursor again, the
  // cells as they are.
  attribute_.reset();
  PutAttribute(NORMAL_ATTRIBUTE);
  if (cursor_shown_ != true) Put(Capability("cnorm"));
  Flush();
  std::exit(status);
}

TerminalPort* open_terminal = nullptr;

}  // namespace

TerminalPort& OpenTerminal() {
  if (open_terminal == nullptr) open_terminal = new TtyTerminal();
  return *open_terminal;
}
