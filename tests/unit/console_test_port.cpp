/*
 * Feeds the console from a queue of keystrokes and reads back the screen it last showed, being
 * registered as the terminal port from construction to destruction.
 */
#include "tests/unit/console_test_port.h"

#include <gtest/gtest.h>

#include <stdexcept>

TestTerminal::TestTerminal() { UseTerminalPort(this, TEST_VISIBLE_CURSOR); }

TestTerminal::~TestTerminal() { UseTerminalPort(nullptr, TEST_VISIBLE_CURSOR); }

void TestTerminal::Type(std::string_view text) {
  for (const char c : text) keys.push_back(Keystroke{static_cast<uint8_t>(c), 0});
}

std::string TestTerminal::Row(int row, int from, int to) const {
  std::string text;
  for (int col = from; col <= to; ++col) text += static_cast<char>(screen.At(col, row).ch);
  return text;
}

std::optional<Keystroke> TestTerminal::ReadKeystroke() {
  if (keys.empty()) {
    if (!on_empty_wait) throw std::logic_error("the console waits for a key that never comes");
    // The hook is moved out and cleared before it runs, so it serves one wait and may install a
    // successor for the next.
    auto hook = std::move(on_empty_wait);
    on_empty_wait = nullptr;
    hook();
    if (keys.empty()) return std::nullopt;
  }
  const Keystroke key = keys.front();
  keys.pop_front();
  return key;
}

void TestTerminal::Sleep(uint16_t ms) {
  slept_ms += ms;
  if (on_sleep) on_sleep();
}
