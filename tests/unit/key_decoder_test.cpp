// The terminal's bytes as PC keystrokes.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<Keystroke> Decode(const std::string& bytes, bool wait_runs_out = true) {
  KeyDecoder decoder;
  for (const char c : bytes) decoder.Feed(static_cast<uint8_t>(c));
  if (wait_runs_out) decoder.Flush();
  std::vector<Keystroke> keys;
  while (decoder.HasKey()) keys.push_back(decoder.Take());
  return keys;
}

Keystroke Ch(uint8_t c) { return {c, 0}; }
Keystroke Ext(uint8_t scan) { return {0, scan}; }

TEST(KeyDecoder, MapsTerminalKeysOntoPcKeys) {
  struct Case {
    std::string bytes;
    std::vector<Keystroke> keys;
  };
  const Case cases[] = {
      {"a1 ~", {Ch('a'), Ch('1'), Ch(' '), Ch('~')}},
      {"\r", {Ch(13)}},
      {"\x7f", {Ch(8)}},
      {"\b", {Ch(8)}},
      {"\x1a\x1c\x13\x11\x03", {Ch(26), Ch(28), Ch(19), Ch(17), Ch(3)}},
      {"\xc3\xa9", {Ch(0xC3), Ch(0xA9)}},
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
      {"\x1bx", {Ch(27), Ch('x')}},
      {"\x1b\x1b[A", {Ch(27), Ext(0x48)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.bytes), c.keys) << "bytes: " << testing::PrintToString(c.bytes);
  }
}

TEST(KeyDecoder, HoldsTheStartOfASequenceUntilItEndsOrTheWaitRunsOut) {
  KeyDecoder decoder;
  decoder.Feed(27);
  decoder.Feed('[');
  EXPECT_TRUE(decoder.Partial());
  EXPECT_FALSE(decoder.HasKey());
  decoder.Feed('A');
  EXPECT_FALSE(decoder.Partial());
  ASSERT_TRUE(decoder.HasKey());
  EXPECT_EQ(decoder.Take(), Ext(0x48));
  EXPECT_TRUE(Decode("\x1b[", false).empty());
}

}  // namespace
