// Turns the bytes a terminal sends into PC keystrokes: printable bytes as they come, Backspace
// as 8, cursor and function keys as character 0 and the key's scan code, Alt+key (ESC and the
// key's bytes) as character 0 and the key's Alt scan code. On a UTF-8 terminal one typed
// character is one keystroke: its PC character-set code, or a key the PC does not have.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "console/terminal_port.h"

// The scan code of a keystroke that no PC key makes (a character outside the PC character
// set): an extended key, which nothing acts on.
constexpr uint8_t NO_PC_KEY = 0xFF;

class KeyDecoder {
 public:
  explicit KeyDecoder(bool utf8) : utf8_(utf8) {}

  // Takes one byte from the terminal.
  void Feed(uint8_t byte);
  // No more bytes came within the wait for the rest of a sequence: what is held counts as keys.
  void Flush();
  void Clear();

  bool HasKey() const { return !keys_.empty(); }
  // True while the start of a sequence (an escape sequence, a UTF-8 character) is held, waiting
  // for its end.
  bool Partial() const { return !held_.empty(); }
  Keystroke Take();

 private:
  void Decode();
  // The held bytes before the newest cannot go on as it does: they count as keys on their own,
  // then the newest byte starts afresh.
  void Break();
  void EmitByte(uint8_t byte);
  void EmitCharacter(const std::string& utf8);
  void EmitAlt(uint8_t byte);
  void Emit(uint8_t ch, uint8_t scan = 0) { keys_.push_back(Keystroke{ch, scan}); }

  bool utf8_;
  std::string held_;
  std::deque<Keystroke> keys_;
};
