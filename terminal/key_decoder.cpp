#include "terminal/key_decoder.h"

#include <cstdlib>
#include <string_view>

#include "terminal/cp437.h"

namespace {

constexpr uint8_t ESC = 27;
// The longest escape sequence worth waiting for; anything longer is no key.
constexpr size_t MAX_SEQUENCE = 16;

// The PC's scan codes of the cursor and function keys.
constexpr uint8_t F1 = 0x3B, F2 = 0x3C, F3 = 0x3D, F4 = 0x3E, F5 = 0x3F, F6 = 0x40, F7 = 0x41;
constexpr uint8_t F8 = 0x42, F9 = 0x43, F10 = 0x44, F11 = 0x85, F12 = 0x86;
constexpr uint8_t HOME = 0x47, UP = 0x48, PGUP = 0x49, LEFT = 0x4B, RIGHT = 0x4D, END = 0x4F;
constexpr uint8_t DOWN = 0x50, PGDN = 0x51, INS = 0x52, DEL = 0x53;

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

// How many bytes the UTF-8 character that starts with this byte has; 0 for a byte that starts
// none.
size_t Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The PC's Alt scan code of the key that types this byte on a US keyboard, shifted or not.
uint8_t AltScanOf(uint8_t byte) {
  struct KeyRow {
    std::string_view plain;
    std::string_view shifted;
    uint8_t first_scan;
  };
  constexpr KeyRow ROWS[] = {
      {"1234567890-=", "!@#$%^&*()_+", 0x78},
      {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
      {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
      {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B},
  };
  switch (byte) {
    case ' ': return 0x39;
    case '\r': return 0x1C;
    case '\t': return 0xA5;
    case 8:
    case 127: return 0x0E;  // Backspace
    default: break;
  }
  // Ctrl-Alt-A and the like: the key of the letter.
  const char key = static_cast<char>(byte < 32 ? byte + 0x40 : byte);
  for (const KeyRow& row : ROWS) {
    for (const std::string_view keys : {row.plain, row.shifted}) {
      const size_t at = keys.find(key);
      if (at != std::string_view::npos) return static_cast<uint8_t>(row.first_scan + at);
    }
  }
  return NO_PC_KEY;
}

}  // namespace

void KeyDecoder::Feed(uint8_t byte) {
  if (held_.empty() && byte != ESC && !(utf8_ && Utf8Length(byte) > 0)) {
    EmitByte(byte);
    return;
  }
  held_.push_back(static_cast<char>(byte));
  Decode();
}

void KeyDecoder::EmitByte(uint8_t byte) {
  if (byte == 127) {
    Emit(8);
  } else if (byte == 0) {
    Emit(0, 3);  // Ctrl-@, an extended key on a PC keyboard
  } else if (utf8_ && byte >= 0x80) {
    Emit(0, NO_PC_KEY);  // a byte that starts no UTF-8 character
  } else {
    Emit(byte);
  }
}

void KeyDecoder::EmitCharacter(const std::string& utf8) {
  const uint8_t code = Cp437CodeOfGlyph(utf8);
  if (code != 0) {
    Emit(code);
  } else {
    Emit(0, NO_PC_KEY);
  }
}

void KeyDecoder::EmitAlt(uint8_t byte) { Emit(0, AltScanOf(byte)); }

void KeyDecoder::Decode() {
  const std::string_view seq(held_);
  const auto last = static_cast<uint8_t>(seq.back());
  if (static_cast<uint8_t>(seq[0]) != ESC) {
    // A UTF-8 character.
    if (seq.size() == 1) return;
    if (!IsContinuation(last)) return Break();
    if (seq.size() == Utf8Length(static_cast<uint8_t>(seq[0]))) {
      EmitCharacter(held_);
      held_.clear();
    }
    return;
  }
  if (seq.size() == 1) return;
  const auto kind = static_cast<uint8_t>(seq[1]);
  if (seq.size() == 2) {
    // ESC [ and ESC O may start a cursor or function key, ESC and a UTF-8 lead byte Alt with a
    // character; ESC ESC is the Esc key, and the second ESC starts afresh.
    if (kind == '[' || kind == 'O' || (utf8_ && Utf8Length(kind) > 0)) return;
    if (kind == ESC) return Break();
    EmitAlt(kind);
    held_.clear();
    return;
  }
  if (kind >= 0x80) {
    // Alt and a UTF-8 character: no PC key.
    if (!IsContinuation(last)) return Break();
    if (seq.size() - 1 == Utf8Length(kind)) {
      Emit(0, NO_PC_KEY);
      held_.clear();
    }
    return;
  }
  if (kind == 'O') {
    const uint8_t scan = ScanOfLetter(static_cast<char>(last));
    if (scan == 0) return Break();
    Emit(0, scan);
    held_.clear();
    return;
  }
  // ESC [ parameters final, where a final byte lies in 0x40..0x7E ('[' right after ESC [ starts
  // the Linux console's function keys).
  if (seq.size() == 3 && last == '[') return;
  if (last >= 0x40 && last <= 0x7E) {
    const uint8_t scan = ScanOfCsi(seq.substr(2));
    if (scan != 0) Emit(0, scan);
    held_.clear();
    return;
  }
  if (last < 0x20 || last > 0x3F) return Break();
  if (seq.size() >= MAX_SEQUENCE) held_.clear();  // too long for any key
}

void KeyDecoder::Break() {
  const auto byte = static_cast<uint8_t>(held_.back());
  held_.pop_back();
  Flush();
  Feed(byte);
}

void KeyDecoder::Flush() {
  if (held_.empty()) return;
  std::string held;
  held.swap(held_);
  if (static_cast<uint8_t>(held[0]) != ESC) {
    Emit(0, NO_PC_KEY);  // a UTF-8 character cut short
    return;
  }
  if (held.size() == 1) {
    Emit(ESC);
    return;
  }
  const auto kind = static_cast<uint8_t>(held[1]);
  if (kind >= 0x80) {
    Emit(0, NO_PC_KEY);  // Alt and a character cut short
    return;
  }
  // Alt-[ or Alt-O, then whatever came after it, as it comes.
  EmitAlt(kind);
  for (size_t i = 2; i < held.size(); ++i) Feed(static_cast<uint8_t>(held[i]));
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
