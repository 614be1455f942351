// The model on the terminal: only the cells that changed, in the terminal's colours, redrawn
// whole after a resize or lost output.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "terminal/cp437.h"
#include "terminal/terminfo.h"
#include "terminal/tty_terminal.h"

namespace {

// PC colour numbers to the terminal's: blue and red, cyan and yellow swap places.
constexpr std::array<int, 8> ANSI_OF_PC = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

void TtyTerminal::ReadSize() {
  struct winsize size {};
  if (ioctl(tty::fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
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
    if (tty::resized != 0) {
      tty::resized = 0;
      ReadSize();
      drawn_once_ = false;
    }
    Draw(last_);
    if (!Flush() || tty::resized == 0) return;
  }
  WakeUp(tty::wake_up);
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
    const ssize_t n = write(tty::fd, out_.data() + done, out_.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      if (!WaitForRoom(tty::fd)) break;
    } else if (n == 0 || errno != EINTR) {
      NoteHangUp();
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
  while (BreakCount() == 0 && tty::user_interrupt == 0 && tty::late_signal == 0) {
    struct pollfd waits[2] = {{fd, POLLOUT, 0}, {tty::wake_up.read_end, POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) continue;  // a signal: its byte in the pipe tells
    if (waits[1].revents != 0) TakeWakeUps(tty::wake_up);
    if (waits[0].revents != 0) return true;  // room, or a hang-up that the write reports
  }
  return false;
}

void TtyTerminal::Bell() {
  Put(HasCapability("bel") ? Capability("bel") : "\a");
  Flush();
}

void TtyTerminal::NoteHangUp() {
  hung_up_ = true;
  tty::user_interrupt = 1;
}
