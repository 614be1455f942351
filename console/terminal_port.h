// What the console needs of a terminal. The real one is /dev/tty (terminal/tty_terminal.cpp);
// tests put in a terminal of their own.
#pragma once

#include <cstdint>
#include <optional>

#include "console/cursor_shape.h"
#include "console/screen_model.h"

// One keystroke as the keyboard delivers it: a character, or character 0 and a scan code for an
// extended key.
struct Keystroke {
  uint8_t ch = 0;
  uint8_t scan = 0;
  bool operator==(const Keystroke&) const = default;
};

class TerminalPort {
 public:
  virtual ~TerminalPort() = default;

  // Puts the model on the terminal: the cells, the cursor's place and its visibility.
  virtual void Show(const ScreenModel& screen) = 0;
  virtual void Bell() = 0;

  // True when a keystroke is waiting; takes nothing from the terminal.
  virtual bool KeystrokeWaiting() = 0;
  // The next keystroke; waits for one. Returns nothing when the wait was cut short by Ctrl-Break
  // or a user interrupt, so the caller can look at BreakCount and UserInterrupted.
  virtual std::optional<Keystroke> ReadKeystroke() = 0;
  // Drops every keystroke waiting, in the terminal and in the port.
  virtual void DropKeystrokes() = 0;

  // A wait in real time, not shortened by signals; cut short only by a user interrupt.
  virtual void Sleep(uint16_t ms) = 0;

  // How many Ctrl-Breaks have come since the port was opened.
  virtual unsigned BreakCount() = 0;
  // True once the user interrupt (SIGTERM, SIGHUP) has come.
  virtual bool UserInterrupted() = 0;

  // The program has started to end: the terminal's modes back as found, the colours left at
  // the current attribute for a report; from now on no signal changes the road out.
  virtual void Release() = 0;
  // Waits until fd (the report's standard output or error) takes output. False once the user
  // wants out, as for the screen's own output: then nothing more is written there.
  virtual bool WaitForRoom(int fd) = 0;
  // After the program's last byte: the terminal's own colours and a visible cursor back, the
  // screen as shown; then ends the process.
  [[noreturn]] virtual void Exit(int status) = 0;
};

// For tests: the console starts afresh on this port, or is left without one (nullptr), and is the
// measuring core's host either way.
void UseTerminalPort(TerminalPort* port, CursorLines visible_cursor);
