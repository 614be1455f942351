// Key reading: plain keys, the two halves of an extended key, KeyWaiting taking nothing.
#include <gtest/gtest.h>

#include "console/console.h"
#include "tests/unit/console_test_port.h"

namespace {

constexpr uint8_t UP = 0x48;

TEST(ReadKeyChar, ReturnsPlainKeysAsTheyCome) {
  TestTerminal terminal;
  terminal.Type("a\r\x1b");
  EXPECT_EQ(ReadKeyChar(), 'a');
  EXPECT_EQ(ReadKeyChar(), 13);
  EXPECT_EQ(ReadKeyChar(), 27);
}

TEST(ReadKeyChar, GivesAnExtendedKeyAsZeroThenItsScanCodeWithoutWaiting) {
  TestTerminal terminal;
  terminal.TypeExtended(UP);
  EXPECT_EQ(ReadKeyChar(), 0);
  EXPECT_TRUE(terminal.keys.empty());
  EXPECT_TRUE(KeyWaiting());     // the pending half counts as a key
  EXPECT_EQ(ReadKeyChar(), UP);  // the test terminal would throw if this waited
  EXPECT_FALSE(KeyWaiting());
}

TEST(ReadKeyChar, DiscardingThePendingHalfLeavesNothingWaiting) {
  TestTerminal terminal;
  terminal.TypeExtended(UP);
  EXPECT_EQ(ReadKeyChar(), 0);
  DiscardPendingKeyHalf();
  EXPECT_FALSE(KeyWaiting());
}

TEST(KeyWaiting, TakesNothingAndSaysTheSameTwice) {
  TestTerminal terminal;
  EXPECT_FALSE(KeyWaiting());
  terminal.Type(" ");
  EXPECT_TRUE(KeyWaiting());
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(terminal.keys.size(), 1u);
}

TEST(WaitMilliseconds, WaitsTheTimeAskedAndReadsNoKey) {
  TestTerminal terminal;
  terminal.Type("x");
  WaitMilliseconds(0);
  EXPECT_EQ(terminal.slept_ms, 0);
  WaitMilliseconds(2000);
  EXPECT_EQ(terminal.slept_ms, 2000);
  EXPECT_EQ(terminal.keys.size(), 1u);
}

}  // namespace
