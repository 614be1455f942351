// End-to-end harness: runs a program on a pseudo-terminal of its own and watches the screen
// through a terminal emulator, so tests see what a user at a real terminal would see.
//
//   e2e::PtyHarness h(e2e::Launch("/bin/sh", {"-c", "printf hi; read x"}));
//   ASSERT_TRUE(h.WaitForText(1, "hi"));
//   h.SendKeys("\r");
//   EXPECT_EQ(h.WaitForExit(), e2e::Exited(0)) << h.Dump();
//   EXPECT_EQ(h.TerminalModeChanges(), "");
//
// Positions are (column, row), both counted from 1, as on the kit's console.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/common/test_files.h"

struct VTerm;
struct VTermScreen;

namespace e2e {

using Timeout = std::chrono::milliseconds;
// Generous on purpose: a loaded or sanitised build may be slow; a passing test never waits it out.
inline constexpr Timeout DEFAULT_TIMEOUT{15000};

// How to start the program. An empty path for a standard stream means the terminal (in
// PtyHarness) or, in RunWithoutTerminal, /dev/null for input and a captured pipe for output.
struct Launch {
  explicit Launch(std::string program_path, std::vector<std::string> arguments = {})
      : program(std::move(program_path)), args(std::move(arguments)) {}
  std::string program;  // absolute path; no PATH search
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;  // added to (or replacing) ours
  std::vector<std::string> unset_env;                    // taken out of ours (TERM too)
  std::string working_dir;                               // empty: the test's own
  int columns = 80;
  int rows = 25;
  std::string stdin_path;
  std::string stdout_path;  // created or truncated
  std::string stderr_path;  // created or truncated
  // Standard output a pipe whose reading end is already closed (a write fails with EPIPE).
  bool stdout_closed_pipe = false;
  // Standard streams that the program starts with closed, as after <&-, >&- or 2>&-.
  std::vector<int> closed_streams;
  // Signals that the program finds blocked and pending at its start, as if they had come in
  // its first instant and it had taken them over blocked.
  std::vector<int> pending_signals;
};

// How a program ended, or that it had not ended when the wait gave up.
struct ProcessEnd {
  enum Kind { kExited, kSignalled, kTimedOut };
  Kind kind = kTimedOut;
  int value = 0;  // exit status or signal number
  friend bool operator==(const ProcessEnd&, const ProcessEnd&) = default;
};
inline ProcessEnd Exited(int status) { return {ProcessEnd::kExited, status}; }
inline ProcessEnd KilledBy(int signal) { return {ProcessEnd::kSignalled, signal}; }
std::ostream& operator<<(std::ostream& os, const ProcessEnd& end);

struct Position {
  int column = 0;
  int row = 0;
  friend bool operator==(const Position&, const Position&) = default;
};
std::ostream& operator<<(std::ostream& os, const Position& pos);

struct Colour {
  bool is_default = false;  // the terminal's default foreground or background
  int palette = -1;         // index into the 256-colour palette; -1 for a direct RGB colour
  uint8_t red = 0;          // the RGB the terminal shows, also for palette and default colours
  uint8_t green = 0;
  uint8_t blue = 0;
};
std::ostream& operator<<(std::ostream& os, const Colour& colour);

struct Pen {
  Colour foreground;
  Colour background;
  bool blink = false;
};

struct Cell {
  char32_t character = U' ';  // an erased cell reads as a space
  Pen pen;
};

// For HasColours: the terminal's default colour instead of a palette index.
inline constexpr int DEFAULT_COLOUR = -1;
// Whether a cell shows the given palette colours (or DEFAULT_COLOUR). The PC colours the kit
// uses, 0 black, 7 light grey and 15 white, carry the same numbers in the terminal's palette.
testing::AssertionResult HasColours(const Cell& cell, int foreground, int background);

// Keys as the terminal sends them, in whatever keypad mode the program has set.
enum class Key {
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kEnter,
  kBackspace,
  kEscape,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
};

// The program on a new pseudo-terminal that is its controlling terminal, with TERM set to
// xterm-256color and LINES and COLUMNS removed from its environment. The harness keeps a slave
// descriptor of its own, so the terminal's settings and input queue outlive the program.
// Throws std::system_error when the program cannot be started.
class PtyHarness {
 public:
  explicit PtyHarness(const Launch& launch);
  ~PtyHarness();
  PtyHarness(const PtyHarness&) = delete;
  PtyHarness& operator=(const PtyHarness&) = delete;

  // The screen as far as the harness has read the program's output; the waits below read on.
  int Columns() const;
  int Rows() const;
  std::string Row(int row) const;  // without trailing blanks
  Cell CellAt(int column, int row) const;
  Position Cursor() const;
  bool CursorVisible() const;
  bool AlternateScreen() const;
  int BellCount() const;
  Pen CurrentPen() const;             // what the next character would be written with
  const std::string& Output() const;  // every byte the program has written, escapes included
  std::string Dump() const;           // the screen and cursor, for failure messages

  void SendKeys(std::string_view bytes);  // raw bytes, as typed: "\x03" is Ctrl-C
  void PressKey(Key key);
  void SendSignal(int signal);
  // Sends the signals in turn, one every interval, until the program has ended; returns how it
  // ended (kTimedOut if it is still running when the time-out runs out).
  ProcessEnd SignalUntilExit(const std::vector<int>& signals, std::chrono::microseconds interval,
                             Timeout timeout = DEFAULT_TIMEOUT);
  // The terminal stops taking the program's output (its writes block once the terminal's
  // buffers are full), until ResumeReading. Keys still go in.
  void StopReading();
  void ResumeReading();
  // The program's process, for what /proc tells about it (tests/common/process_state.h).
  pid_t pid() const { return pid_; }
  // The program's resident memory now, from /proc.
  long ResidentKilobytes() const;
  // Waits until the program sleeps in a wait (a key, a pause), so that what it did before, the
  // write that showed the awaited text among it, is over.
  testing::AssertionResult WaitUntilAsleep(Timeout timeout = DEFAULT_TIMEOUT);
  // The kernel sends SIGWINCH to the terminal's foreground process group.
  void Resize(int columns, int rows);
  // The terminal goes away under the program: its line hangs up.
  void CloseTerminal();

  testing::AssertionResult WaitForText(int row, std::string_view text,
                                       Timeout timeout = DEFAULT_TIMEOUT);
  testing::AssertionResult WaitForText(std::string_view text, Timeout timeout = DEFAULT_TIMEOUT);
  testing::AssertionResult WaitUntil(const std::function<bool()>& done, std::string_view what,
                                     Timeout timeout = DEFAULT_TIMEOUT);
  // After the end, every byte the program wrote has reached the screen.
  ProcessEnd WaitForExit(Timeout timeout = DEFAULT_TIMEOUT);

  // After WaitForExit has seen the end: how the terminal's settings differ from those before
  // the program started ("" when they are the same), and the bytes left unread in its input.
  std::string TerminalModeChanges() const;
  const std::string& PendingInput() const;

 private:
  friend struct VTermEvents;
  void Pump(Timeout wait);
  void FlushToProgram(Timeout timeout);
  bool CheckEnded();
  void Finish(ProcessEnd end);

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  std::optional<ProcessEnd> end_;
  termios modes_before_{};
  std::optional<termios> modes_after_;
  std::string pending_input_;
  std::string output_;
  std::string to_program_;  // keys and terminal replies not yet written to the master
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  bool cursor_visible_ = true;
  bool alternate_screen_ = false;
  int bells_ = 0;
  bool reading_ = true;
};

// The program in a session of its own with no controlling terminal at all.
struct DetachedRun {
  ProcessEnd end;
  std::string out;  // captured standard output, unless redirected to a file
  std::string err;  // captured standard error, unless redirected to a file
};
DetachedRun RunWithoutTerminal(const Launch& launch, Timeout timeout = DEFAULT_TIMEOUT);

}  // namespace e2e
