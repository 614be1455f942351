// The console's terminal: /dev/tty, drawn through the terminfo layer, keys decoded from the bytes
// the terminal sends, Ctrl-C as Ctrl-Break, SIGTERM and SIGHUP as the user interrupt. Its jobs
// live in one file each: tty_setup.cpp (taking the terminal and giving it back), tty_drawing.cpp
// (the model on the screen), tty_input.cpp (keys and waits), tty_signals.cpp (the signals).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "console/terminal_port.h"
#include "terminal/key_decoder.h"
#include "terminal/tty_signals.h"

class TtyTerminal final : public TerminalPort {
 public:
  TtyTerminal();

  void Show(const ScreenModel& screen) override;
  void Bell() override;
  bool KeystrokeWaiting() override;
  std::optional<Keystroke> ReadKeystroke() override;
  void DropKeystrokes() override;
  void Sleep(uint16_t ms) override;
  unsigned BreakCount() override { return tty::break_count.load(std::memory_order_relaxed); }
  bool UserInterrupted() override { return tty::user_interrupt != 0; }
  void Release() override;
  bool WaitForRoom(int fd) override;
  [[noreturn]] void Exit(int status) override;

 private:
  // The steps of taking the terminal, in their order.
  void ReadCapabilities();
  void ReadSize();
  void TakeModes();

  void Put(const std::string& text) { out_ += text; }
  void PutAttribute(uint8_t attribute);
  void PutCell(const Cell& cell);
  void Draw(const ScreenModel& screen);
  // Writes the output waiting; false when not all of it reached the terminal.
  bool Flush();
  // A signal cut a wait short: redraws after a resize.
  void AfterSignal();
  // The terminal is gone: the program ends as on a hang-up.
  void NoteHangUp();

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
