// The line editor: every key of its table, the 126-character limit, the template, the echo.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "tests/unit/console_test_port.h"

namespace {

constexpr char BACKSPACE[] = "\b";
constexpr char CTRL_A = 1, CTRL_D = 4, CTRL_F = 6, CTRL_S = 19, CTRL_Z = 26, ESC = 27;

class LineInputTest : public ::testing::Test {
 protected:
  LineInputTest() { ClearScreen(); }
  std::string Line(const std::string& keys) {
    terminal.Type(keys);
    return ReadInputLine();
  }
  TestTerminal terminal;
};

TEST_F(LineInputTest, EnterEndsTheLineWithCrLfAndMovesToTheNextRow) {
  EXPECT_EQ(Line("345\r"), "345\r\n");
  EXPECT_EQ(terminal.Row(1, 1, 4), "345 ");
  EXPECT_EQ(terminal.screen.column, 1);
  EXPECT_EQ(terminal.screen.row, 2);
  EXPECT_EQ(Line("\r"), "\r\n");
}

TEST_F(LineInputTest, EditingKeysRemoveCharactersWithBackspaceBlankBackspace) {
  struct Case {
    std::string keys;
    std::string line;
  };
  const Case cases[] = {
      {"12" + std::string(BACKSPACE) + "\r", "1\r\n"},
      {std::string("12") + CTRL_S + "3\r", "13\r\n"},
      {std::string("abc") + ESC + "d\r", "d\r\n"},
      {std::string("abc") + CTRL_A + "\r", "\r\n"},
      {std::string(1, ESC) + BACKSPACE + "\r", "\r\n"},  // nothing to remove: nothing happens
  };
  for (const Case& c : cases) {
    TestTerminal fresh;
    ClearScreen();
    fresh.Type(c.keys);
    EXPECT_EQ(ReadInputLine(), c.line) << c.keys;
    EXPECT_EQ(fresh.Row(1, 1, 4), (c.line.substr(0, c.line.size() - 2) + "    ").substr(0, 4));
  }
}

TEST_F(LineInputTest, OtherControlKeysAndExtendedKeysChangeNothing) {
  terminal.Type(std::string("1") + CTRL_Z + "\x02\x1c\x11");
  terminal.TypeExtended(0x48);  // Up
  terminal.TypeExtended(0x4B);  // Left
  terminal.Type("2\r");
  EXPECT_EQ(ReadInputLine(), "12\r\n");
  EXPECT_EQ(terminal.Row(1, 1, 3), "12 ");
}

TEST_F(LineInputTest, HoldsAtMost126CharactersAndEchoesNoMore) {
  const std::string line = Line(std::string(130, 'x') + "\r");
  EXPECT_EQ(line, std::string(126, 'x') + "\r\n");
  // 126 characters from column 1: the whole first row and 46 of the second.
  EXPECT_EQ(terminal.Row(2, 46, 47), "x ");
}

TEST_F(LineInputTest, TheTemplateRecallsTheBufferWithCtrlDAndCtrlF) {
  EXPECT_EQ(Line(std::string("12") + BACKSPACE + CTRL_D + "\r"), "12\r\n");
  EXPECT_EQ(Line("345\r"), "345\r\n");
  EXPECT_EQ(Line(std::string(1, CTRL_F) + "\r"), "345\r\n");
  EXPECT_EQ(Line(std::string("9") + CTRL_F + "\r"), "945\r\n");
  // Ctrl-D stops at the template's end: the CR of the previous line is no character to recall.
  EXPECT_EQ(Line(std::string("1234") + CTRL_D + "\r"), "1234\r\n");
  EXPECT_EQ(Line(std::string(1, CTRL_D) + CTRL_D + "\r"), "12\r\n");
}

TEST_F(LineInputTest, EchoWrapsAtColumn80AndBackspaceStaysInColumnOne) {
  MoveCursor(79, 1);
  terminal.Type("ab");
  terminal.Type(BACKSPACE);
  terminal.Type("\r");
  EXPECT_EQ(ReadInputLine(), "a\r\n");
  // b filled column 80 and sent the cursor to row 2: Backspace there removes b from the line
  // but cannot go back to erase it from the screen.
  EXPECT_EQ(terminal.Row(1, 79, 80), "ab");
  EXPECT_EQ(terminal.Row(2, 1, 1), " ");
}

TEST_F(LineInputTest, EnterOnTheLastRowScrolls) {
  MoveCursor(1, 25);
  EXPECT_EQ(Line("7\r"), "7\r\n");
  EXPECT_EQ(terminal.Row(24, 1, 1), "7");
  EXPECT_EQ(terminal.screen.row, 25);
}

}  // namespace
