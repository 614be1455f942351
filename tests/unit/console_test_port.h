// A terminal for the console's unit tests: keystrokes from a queue, the screen as last shown,
// Ctrl-Break and the user interrupt pressed by the test, the end of the program as an exception.
#pragma once

#include <deque>
#include <functional>
#include <string_view>

#include "console/terminal_port.h"

// The cursor shape that the measuring programs show.
constexpr CursorLines TEST_VISIBLE_CURSOR = {5, 7};

struct ProgramExit {
  int status;
};

class TestTerminal : public TerminalPort {
 public:
  TestTerminal();            // the console starts afresh on this terminal
  ~TestTerminal() override;  // and is left without one

  void Type(std::string_view text);  // printable keys as they come, "\r" for Enter
  void TypeExtended(uint8_t scan) { keys.push_back(Keystroke{0, scan}); }
  void PressBreak() { ++breaks; }

  // The row's text, columns from..to inclusive.
  std::string Row(int row, int from = 1, int to = SCREEN_COLUMNS) const;

  void Show(const ScreenModel& model) override { screen = model; }
  void Bell() override { ++bells; }
  bool KeystrokeWaiting() override { return !keys.empty(); }
  std::optional<Keystroke> ReadKeystroke() override;
  void DropKeystrokes() override { keys.clear(); }
  void Sleep(uint16_t ms) override;
  unsigned BreakCount() override { return breaks; }
  bool UserInterrupted() override { return user_interrupt; }
  void Release() override { released = true; }
  bool WaitForRoom(int /*fd*/) override { return true; }
  [[noreturn]] void Exit(int status) override { throw ProgramExit{status}; }

  std::deque<Keystroke> keys;
  ScreenModel screen;
  int bells = 0;
  unsigned breaks = 0;
  bool user_interrupt = false;
  bool released = false;
  long slept_ms = 0;
  // Runs when the console waits for a key and none is queued (a test presses something here);
  // without one the wait would never end, so the test fails instead.
  std::function<void()> on_empty_wait;
  // Runs during each Sleep.
  std::function<void()> on_sleep;
};
