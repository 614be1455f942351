// The terminal's bytes as PC keystrokes.
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<Keystroke> Drain(KeyDecoder& decoder) {
  std::vector<Keystroke> keys;
  while (decoder.HasKey()) keys.push_back(decoder.Take());
  return keys;
}

std::vector<Keystroke> Decode(const std::string& bytes, bool utf8, bool wait_runs_out = true) {
  KeyDecoder decoder(utf8);
  for (const char c : bytes) decoder.Feed(static_cast<uint8_t>(c));
  if (wait_runs_out) decoder.Flush();
  return Drain(decoder);
}

Keystroke Ch(uint8_t c) { return {c, 0}; }
Keystroke Ext(uint8_t scan) { return {0, scan}; }
const Keystroke NONE = Ext(NO_PC_KEY);

struct Case {
  std::string bytes;
  std::vector<Keystroke> keys;
};

void ExpectDecoded(const std::vector<Case>& cases, bool utf8) {
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.bytes, utf8), c.keys) << "bytes: " << testing::PrintToString(c.bytes);
  }
}

TEST(KeyDecoder, MapsTerminalKeysOntoPcKeys) {
  const std::vector<Case> cases = {
      {"a1 ~", {Ch('a'), Ch('1'), Ch(' '), Ch('~')}},
      {"\r", {Ch(13)}},
      {"\x7f", {Ch(8)}},
      {"\b", {Ch(8)}},
      {"\x1a\x1c\x13\x11\x03", {Ch(26), Ch(28), Ch(19), Ch(17), Ch(3)}},
      {"\x1b[A\x1b[B\x1b[D\x1b[C", {Ext(0x48), Ext(0x50), Ext(0x4B), Ext(0x4D)}},
      {"\x1bOA\x1bOH\x1bOF", {Ext(0x48), Ext(0x47), Ext(0x4F)}},
      {"\x1b[H\x1b[F\x1b[1~\x1b[4~", {Ext(0x47), Ext(0x4F), Ext(0x47), Ext(0x4F)}},
      {"\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {Ext(0x49), Ext(0x51), Ext(0x52), Ext(0x53)}},
      {"\x1bOP\x1bOS\x1b[15~\x1b[21~", {Ext(0x3B), Ext(0x3E), Ext(0x3F), Ext(0x44)}},
      {"\x1b[23~\x1b[24~", {Ext(0x85), Ext(0x86)}},
      {"\x1b[[A\x1b[[E", {Ext(0x3B), Ext(0x3F)}},  // the Linux console's F1 and F5
      {"\x1b[1;5A", {Ext(0x48)}},                  // Ctrl-Up is Up
      {"\x1b[200~", {}},                           // no key: nothing
      {"\x1b", {Ch(27)}},                          // a lone ESC once the wait is over
      {"\x1b\x1b", {Ch(27), Ch(27)}},              // Esc twice
      {"\x1b\x1b[A", {Ch(27), Ext(0x48)}},         // Esc, then Up
      {"\x1b\x1bOP", {Ch(27), Ext(0x3B)}},
  };
  ExpectDecoded(cases, true);
  ExpectDecoded(cases, false);
}

// ESC and the key's bytes, as a terminal sends Alt+key: the PC's Alt scan code, never Esc and
// the key.
TEST(KeyDecoder, AltKeyIsAnExtendedKeyWithTheAltScanCode) {
  const std::vector<Case> cases = {
      {"\x1b"
       "1\x1b"
       "2\x1b"
       "0\x1b-\x1b=",
       {Ext(0x78), Ext(0x79), Ext(0x81), Ext(0x82), Ext(0x83)}},
      {"\x1bq\x1bp\x1b[", {Ext(0x10), Ext(0x19), Ext(0x1A)}},  // Alt-[ alone after the wait
      {"\x1b"
       "a\x1bl\x1bz\x1bm\x1b/",
       {Ext(0x1E), Ext(0x26), Ext(0x2C), Ext(0x32), Ext(0x35)}},
      {"\x1bQ\x1b!\x1b@", {Ext(0x10), Ext(0x78), Ext(0x79)}},  // shifted: the same key
      {"\x1bO", {Ext(0x18)}},                                  // Alt-O alone after the wait
      {"\x1bOx", {Ext(0x18), Ch('x')}},
      {"\x1b[\r", {Ext(0x1A), Ch(13)}},
      {"\x1b\r\x1b\x7f\x1b\t\x1b ", {Ext(0x1C), Ext(0x0E), Ext(0xA5), Ext(0x39)}},
      {"\x1b\x01", {Ext(0x1E)}},  // Ctrl-Alt-A
      {"a\x1b"
       "5b",
       {Ch('a'), Ext(0x7C), Ch('b')}},
  };
  ExpectDecoded(cases, true);
  ExpectDecoded(cases, false);
}

TEST(KeyDecoder, OnAUtf8TerminalATypedCharacterIsOneKey) {
  ExpectDecoded(
      {
          {"\xc3\xa9", {Ch(130)}},                           // é
          {"\xc3\x87\xc3\xbc", {Ch(128), Ch(129)}},          // Çü
          {"\xe2\x96\x91\xe2\x96\x88", {Ch(176), Ch(219)}},  // ░█
          {"\xc2\xa0", {Ch(255)}},                           // no-break space
          {"\xe2\x8c\x82", {Ch(127)}},                       // ⌂
          {"\xc4\x9b", {NONE}},                              // ě: no PC code
          {"\xe2\x82\xac", {NONE}},                          // €
          {"\xf0\x9f\x98\x80", {NONE}},                      // an emoji
          {"\xe2\x98\xba", {NONE}},    // ☺ would be Ctrl-A if it were taken as its PC code
          {"\xe0\x83\xa9", {NONE}},    // é written too long: no character
          {"\xc3", {NONE}},            // cut short by the wait
          {"\xc3x", {NONE, Ch('x')}},  // cut short by another key
          {"\xa9", {NONE}},            // a stray continuation byte
          {"\x1b\xc3\xa9", {NONE}},    // Alt-é
          {"\x1b\xc3", {NONE}},
      },
      true);
}

TEST(KeyDecoder, OnOtherTerminalsBytesStayBytes) {
  ExpectDecoded({{"\xc3\xa9", {Ch(0xC3), Ch(0xA9)}}, {"\x82", {Ch(0x82)}}, {"\x1b\xe9", {NONE}}},
                false);
}

TEST(KeyDecoder, HoldsTheStartOfASequenceUntilItEndsOrTheWaitRunsOut) {
  const std::string pieces[][2] = {
      {"\x1b[", "A"},        // a cursor key split across two reads
      {"\x1b", "OP"},        // F1
      {"\xe2\x96", "\x91"},  // a UTF-8 character split across two reads
      {"\x1b", "\x1b"},      // the second ESC is held again
  };
  const Keystroke first_keys[] = {Ext(0x48), Ext(0x3B), Ch(176), Ch(27)};
  for (size_t i = 0; i < std::size(pieces); ++i) {
    SCOPED_TRACE(testing::PrintToString(pieces[i][0] + pieces[i][1]));
    KeyDecoder decoder(true);
    for (const char c : pieces[i][0]) decoder.Feed(static_cast<uint8_t>(c));
    EXPECT_TRUE(decoder.Partial());
    EXPECT_FALSE(decoder.HasKey());
    for (const char c : pieces[i][1]) decoder.Feed(static_cast<uint8_t>(c));
    ASSERT_TRUE(decoder.HasKey());
    EXPECT_EQ(decoder.Take(), first_keys[i]);
  }
  EXPECT_TRUE(Decode("\x1b[", true, false).empty());
}

}  // namespace
