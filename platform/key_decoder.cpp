#include "platform/key_decoder.h"

#include <cstdlib>
#include <string_view>

namespace {

constexpr uint8_t ESC = 27;
// The longest escape sequence worth waiting for; anything longer is no key.
constexpr size_t MAX_SEQUENCE = 16;

enum Scan : uint8_t {
  F1 = 0x3B,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  HOME = 0x47,
  UP = 0x48,
  PGUP = 0x49,
  LEFT = 0x4B,
  RIGHT = 0x4D,
  END = 0x4F,
  DOWN = 0x50,
  PGDN = 0x51,
  INS = 0x52,
  DEL = 0x53,
  F11 = 0x85,
  F12 = 0x86,
};

// The scan code of a cursor or function key named by a final letter (ESC [ x or ESC O x).
uint8_t ScanOfLetter(char final) {
  switch (final) {
    case 'A': return UP;
    case 'B': return DOWN;
    case 'C': return RIGHT;
    case 'D': return LEFT;
    case 'H': return HOME;
    case 'F': return END;
    case 'P': return F1;
    case 'Q': return F2;
    case 'R': return F3;
    case 'S': return F4;
    default: return 0;
  }
}

// The scan code of a key sent as ESC [ n ~.
uint8_t ScanOfNumber(int n) {
  switch (n) {
    case 1:
    case 7: return HOME;
    case 2: return INS;
    case 3: return DEL;
    case 4:
    case 8: return END;
    case 5: return PGUP;
    case 6: return PGDN;
    case 11: return F1;
    case 12: return F2;
    case 13: return F3;
    case 14: return F4;
    case 15: return F5;
    case 17: return F6;
    case 18: return F7;
    case 19: return F8;
    case 20: return F9;
    case 21: return F10;
    case 23: return F11;
    case 24: return F12;
    default: return 0;
  }
}

// The scan code of a complete CSI sequence (after ESC [), 0 for a sequence that is no key.
uint8_t ScanOfCsi(std::string_view body) {
  const char final = body.back();
  const std::string_view params = body.substr(0, body.size() - 1);
  if (final == '~') return ScanOfNumber(std::atoi(std::string(params).c_str()));
  if (params.size() == 1 && params[0] == '[' && final >= 'A' && final <= 'E') {
    return static_cast<uint8_t>(F1 + (final - 'A'));  // the Linux console's F1 to F5
  }
  return ScanOfLetter(final);  // modifiers such as ESC [ 1 ; 5 A give the plain key
}

}  // namespace

void KeyDecoder::Feed(uint8_t byte) {
  if (held_.empty() && byte != ESC) {
    if (byte == 127) {
      Emit(8);
    } else if (byte == 0) {
      Emit(0, 3);  // Ctrl-@, an extended key on a PC keyboard
    } else {
      Emit(byte);
    }
    return;
  }
  held_.push_back(static_cast<char>(byte));
  Decode();
}

void KeyDecoder::Decode() {
  const std::string_view seq(held_);
  if (seq.size() < 2) return;
  const char kind = seq[1];
  if (kind == '[') {
    // ESC [ parameters final, where a final byte lies in 0x40..0x7E ('[' itself starts the
    // Linux console's function keys).
    if (seq.size() == 3 && seq[2] == '[') return;
    const size_t first = (seq.size() >= 3 && seq[2] == '[') ? 3 : 2;
    if (seq.size() > first) {
      const char last = seq.back();
      if (last >= 0x40 && last <= 0x7E) {
        const uint8_t scan = ScanOfCsi(seq.substr(2));
        if (scan != 0) Emit(0, scan);
        held_.clear();
        return;
      }
    }
    if (seq.size() >= MAX_SEQUENCE) Flush();
    return;
  }
  if (kind == 'O') {
    if (seq.size() < 3) return;
    const uint8_t scan = ScanOfLetter(seq[2]);
    if (scan != 0) {
      Emit(0, scan);
      held_.clear();
    } else {
      Flush();
    }
    return;
  }
  // ESC followed by anything else: the Esc key, then that byte on its own.
  held_.clear();
  Emit(ESC);
  Feed(static_cast<uint8_t>(kind));
}

void KeyDecoder::Flush() {
  if (held_.empty()) return;
  const std::string rest = held_.substr(1);
  held_.clear();
  Emit(ESC);
  for (const char c : rest) Feed(static_cast<uint8_t>(c));
}

void KeyDecoder::Clear() {
  held_.clear();
  keys_.clear();
}

Keystroke KeyDecoder::Take() {
  const Keystroke key = keys_.front();
  keys_.pop_front();
  return key;
}
