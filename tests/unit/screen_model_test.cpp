// The screen model's text output rules and the console's screen operations.
#include <gtest/gtest.h>

#include "console/console.h"
#include "tests/unit/console_test_port.h"

namespace {

// Runs the console's free functions against a TestTerminal made anew for each test, then looks at
// the screen model that terminal holds.
class ScreenTest : public ::testing::Test {
 protected:
  TestTerminal terminal;
  const ScreenModel& screen() const { return terminal.screen; }
  void ExpectCursor(int column, int row) const {
    EXPECT_EQ(screen().column, column);
    EXPECT_EQ(screen().row, row);
  }
};

TEST_F(ScreenTest, TwoLettersAtTheLastCellScrollOnceAndEndInColumnTwo) {
  ClearScreen();
  MoveCursor(1, 1);
  WriteText("top");
  MoveCursor(80, 25);
  WriteText("AB");
  // A fills the last cell and B needs a new row, so the screen moves up by one and A ends in row
  // 24. A second scroll would have put it in row 23.
  EXPECT_EQ(screen().At(80, 24).ch, 'A');
  EXPECT_EQ(screen().At(1, 25).ch, 'B');
  EXPECT_EQ(terminal.Row(1, 1, 3), "   ");  // the top row is gone
  ExpectCursor(2, 25);
}

TEST_F(ScreenTest, ControlCharactersMoveTheCursorAsOnThePc) {
  ClearScreen();
  MoveCursor(1, 3);
  WriteText("\b");  // BS in column 1 stays there
  ExpectCursor(1, 3);
  WriteText("abc\bX");  // BS moves back without erasing: X overwrites c
  EXPECT_EQ(terminal.Row(3, 1, 3), "abX");
  WriteText("\n");  // LF keeps the column
  // X was written in column 3 and left the cursor in column 4, which the line feed carries down to
  // row 4.
  ExpectCursor(4, 4);
  WriteText("\r");
  ExpectCursor(1, 4);
  WriteText("\a\a");
  EXPECT_EQ(terminal.bells, 2);
  ExpectCursor(1, 4);
  WriteText("\x01");  // any other control character is a cell like any other
  EXPECT_EQ(screen().At(1, 4).ch, 1);
}

TEST_F(ScreenTest, LineFeedOnTheLastRowScrollsInTheCurrentAttribute) {
  ClearScreen();
  MoveCursor(5, 25);
  WriteText("x");
  SetBackgroundColour(1);
  WriteText("\n");
  EXPECT_EQ(screen().At(5, 24).ch, 'x');
  // 0x17 is background 1 with the normal foreground 7. The colour was changed after x was written,
  // so it shows in the row that scrolls in.
  EXPECT_EQ(screen().At(1, 25).attribute, 0x17);
  ExpectCursor(6, 25);
}

TEST_F(ScreenTest, MoveCursorIgnoresPositionsOffTheScreen) {
  MoveCursor(7, 8);
  for (const auto& [column, row] : {std::pair{0, 5}, {81, 1}, {1, 26}, {1, 0}}) {
    MoveCursor(static_cast<uint8_t>(column), static_cast<uint8_t>(row));
    ExpectCursor(7, 8);
  }
  MoveCursor(80, 25);
  ExpectCursor(80, 25);
}

TEST_F(ScreenTest, ClearToEndOfLineBlanksTheRestOfTheRowInPlace) {
  MoveCursor(1, 2);
  WriteText("0123456789");
  SetBackgroundColour(7);
  MoveCursor(5, 2);
  ClearToEndOfLine();
  EXPECT_EQ(terminal.Row(2, 1, 6), "0123  ");
  // Clearing starts at the cursor's own cell and includes column 80. The blanks take the current
  // attribute, 0x77, while column 4 just before the cursor keeps its old one.
  EXPECT_EQ(screen().At(80, 2).attribute, 0x77);
  EXPECT_EQ(screen().At(4, 2).attribute, NORMAL_ATTRIBUTE);
  ExpectCursor(5, 2);
}

TEST_F(ScreenTest, ClearScreenUsesTheCurrentAttributeAndHomesTheCursor) {
  MoveCursor(10, 10);
  SetBackgroundColour(15);
  SetForegroundColour(0);
  ClearScreen();
  ExpectCursor(1, 1);
  // Background 15 is cut to its low three bits, 7, so the blanks are 0x70 and bit 7 stays clear.
  for (const Cell& cell : screen().cells) EXPECT_EQ(cell, (Cell{' ', 0x70}));
}

// One setter call: the attribute before it, which setter is used, the colour passed and the
// attribute expected after.
struct ColourCase {
  uint8_t before;
  bool foreground;
  uint8_t colour;
  uint8_t after;
};

// The foreground setter owns bits 0 to 3 and bit 7, which colours from 16 up set: 0x1C gives 0x8C.
// The background setter owns bits 4 to 6 and leaves bit 7 alone, so 0x87 with background 1 becomes
// 0x97.
TEST_F(ScreenTest, ColourSettersChangeOnlyTheirBits) {
  const ColourCase cases[] = {
      {0x07, true, 0, 0x00},    {0x07, true, 15, 0x0F}, {0x07, true, 16, 0x80},
      {0x07, true, 0x1C, 0x8C}, {0x8F, true, 3, 0x03},  {0x07, false, 15, 0x77},
      {0x87, false, 1, 0x97},   {0x4F, false, 8, 0x0F}, {0xFF, false, 0, 0x8F},
  };
  for (const ColourCase& c : cases) {
    TestTerminal fresh;
    // Reach the starting attribute through the setters themselves.
    SetBackgroundColour(static_cast<uint8_t>(c.before >> 4));
    // Bit 7 can be reached only through the foreground setter, so it is passed as 16: for 0x8F the
    // colour is 15 + 16 = 31.
    SetForegroundColour(static_cast<uint8_t>((c.before & 0x0F) | ((c.before & 0x80) ? 16 : 0)));
    if (c.foreground) {
      SetForegroundColour(c.colour);
    } else {
      SetBackgroundColour(c.colour);
    }
    ClearScreen();
    EXPECT_EQ(fresh.screen.attribute, c.after)
        << "from " << int{c.before} << (c.foreground ? " fg " : " bg ") << int{c.colour};
  }
}

TEST_F(ScreenTest, BlackOnLightGreyWhateverCameBeforeAndTheNormalAttributeBack) {
  // Colour 20 is foreground 4 with bit 7 set. The later foreground 0 has to clear that bit too, or
  // the result would be 0xF0 and not 0x70.
  SetForegroundColour(20);
  SetBackgroundColour(3);
  SetBackgroundColour(15);
  SetForegroundColour(0);
  ClearScreen();
  EXPECT_EQ(screen().attribute, 0x70);
  RestoreNormalAttribute();
  ClearScreen();
  EXPECT_EQ(screen().attribute, NORMAL_ATTRIBUTE);
}

}  // namespace
