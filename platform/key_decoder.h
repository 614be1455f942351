// Turns the bytes a terminal sends into PC keystrokes: printable bytes as they come, Backspace
// as 8, cursor and function keys as character 0 and the key's scan code.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "core/terminal_port.h"

class KeyDecoder {
 public:
  // Takes one byte from the terminal.
  void Feed(uint8_t byte);
  // No more bytes came within the wait for the rest of a sequence: what is held counts as keys.
  void Flush();
  void Clear();

  bool HasKey() const { return !keys_.empty(); }
  // True while the start of an escape sequence is held, waiting for its end.
  bool Partial() const { return !held_.empty(); }
  Keystroke Take();

 private:
  void Decode();
  void Emit(uint8_t ch, uint8_t scan = 0) { keys_.push_back(Keystroke{ch, scan}); }

  std::string held_;
  std::deque<Keystroke> keys_;
};
