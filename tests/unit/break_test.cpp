// Ctrl-Break, the user interrupt and the common end of a program.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "console/console.h"
#include "tests/unit/console_test_port.h"

namespace {

// "Runtime error " + the code's three digits + " at " + XXXX:XXXX in upper-case hexadecimal
// + "." CR LF.
bool IsReport(const std::string& text, const std::string& digits) {
  // The report's tail has a fixed length of 12: nine characters of location, then the full stop,
  // CR and LF. Checking the size first keeps substr and the last compare within the text. With
  // digits "002", "Runtime error 002 at 0A1F:00C2.\r\n" passes; a lower-case "0a1f" does not.
  const std::string head = "Runtime error " + digits + " at ";
  if (text.size() != head.size() + 12 || text.compare(0, head.size(), head) != 0) return false;
  const std::string location = text.substr(head.size(), 9);
  for (size_t i = 0; i < location.size(); ++i) {
    const char c = location[i];
    const bool hex = std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F');
    if (i == 4 ? c != ':' : !hex) return false;
  }
  return text.compare(text.size() - 3, 3, ".\r\n") == 0;
}

// Takes a plain function pointer, so the lambdas passed in cannot capture the fixture. The -1 for
// a road that returns matches none of the expected statuses.
int StatusOf(void (*road)()) {
  try {
    road();
  } catch (const ProgramExit& exit) {
    return exit.status;
  }
  ADD_FAILURE() << "the program did not end";
  return -1;
}

class BreakTest : public ::testing::Test {
 protected:
  // The terminal member is constructed before this body runs, so these calls already draw on it.
  // The cursor is left at column 5 of row 3, where the tests look for "^C".
  BreakTest() {
    ClearScreen();
    MoveCursor(5, 3);
  }
  TestTerminal terminal;
};

TEST_F(BreakTest, LeavesOneEmptyKeystrokeThatReadsAsThreeAndEndsWith255) {
  terminal.Type("abc");
  terminal.PressBreak();
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(terminal.keys.size(), 0u);  // the waiting keystrokes are dropped
  EXPECT_EQ(StatusOf([] { ReadKeyChar(); }), 255);
  EXPECT_EQ(terminal.Row(3, 5, 6), "^C");
  EXPECT_EQ(terminal.screen.row, 4);  // CR LF after it
  EXPECT_EQ(terminal.screen.column, 1);
  EXPECT_TRUE(terminal.released);
}

TEST_F(BreakTest, DuringAWaitChangesNothingUntilTheNextWriteStatement) {
  terminal.on_sleep = [this] { terminal.PressBreak(); };
  WaitMilliseconds(2000);
  EXPECT_EQ(terminal.slept_ms, 2000);
  EXPECT_TRUE(KeyWaiting());  // a measuring loop's key test ends on it
  MoveCursor(1, 10);
  ClearToEndOfLine();
  EXPECT_FALSE(terminal.released);
  EXPECT_EQ(StatusOf([] { WriteText("TEPLOTA"); }), 255);
  EXPECT_EQ(terminal.Row(10, 1, 9), "TEPLOTA^C");  // the statement's text went out first
}

TEST_F(BreakTest, WhileWaitingForAKeyEndsTheWait) {
  terminal.on_empty_wait = [this] { terminal.PressBreak(); };
  EXPECT_EQ(StatusOf([] { ReadKeyChar(); }), 255);
  EXPECT_EQ(terminal.Row(3, 5, 6), "^C");
}

TEST_F(BreakTest, InTheLineEditorEndsTheProgram) {
  terminal.Type("12");
  terminal.on_empty_wait = [this] { terminal.PressBreak(); };
  EXPECT_EQ(StatusOf([] { ReadInputLine(); }), 255);
  // The typed characters fill columns 5 and 6. The break has to come after they are read, since it
  // drops waiting keystrokes.
  EXPECT_EQ(terminal.Row(3, 5, 8), "12^C");
}

TEST_F(BreakTest, AtTheFinalFlushTurnsANormalEndInto255) {
  terminal.PressBreak();
  // Clearing the screen does not act on the pending break, but it moves the cursor home, so "^C"
  // appears at row 1, column 1.
  ClearScreen();
  EXPECT_EQ(StatusOf([] { EndProgram(); }), 255);
  EXPECT_EQ(terminal.Row(1, 1, 3), "^C ");
}

TEST_F(BreakTest, ANormalEndIsZeroAndReleasesTheTerminal) {
  EXPECT_EQ(StatusOf([] { EndProgram(); }), 0);
  EXPECT_TRUE(terminal.released);
  EXPECT_EQ(terminal.Row(3, 5, 6), "  ");
}

TEST_F(BreakTest, TheUserInterruptEndsWith255AndNoText) {
  terminal.user_interrupt = true;
  // Unlike Ctrl-Break, which lets a wait run its full time, this ends the program from within the
  // wait.
  EXPECT_EQ(StatusOf([] { WaitMilliseconds(10); }), 255);
  EXPECT_EQ(terminal.Row(3, 5, 6), "  ");
  EXPECT_TRUE(terminal.released);
}

TEST_F(BreakTest, ARunTimeErrorReportsItsCodeOnStandardOutput) {
  // The first pair fixes the element type for the two given in bare braces.
  for (const auto& [code, digits] : {std::pair{106, "106"}, {2, "002"}, {5, "005"}}) {
    // A new terminal each round, so that released cannot be left over from the round before.
    TestTerminal fresh;
    ::testing::internal::CaptureStdout();
    int status = -1;
    try {
      TerminateWithError(static_cast<uint8_t>(code));
    } catch (const ProgramExit& exit) {
      status = exit.status;
    }
    // Ends the capture, so it comes before the checks.
    const std::string report = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, code);
    EXPECT_TRUE(fresh.released);
    EXPECT_TRUE(IsReport(report, digits)) << report;
  }
}

// Uses no fixture, hence no TestTerminal. The exit happens in the death test's child process, and
// the empty pattern accepts whatever is on standard error.
TEST(RunTimeError, WithoutAConsoleStillReportsAndExits) {
  EXPECT_EXIT({ TerminateWithError(106); }, ::testing::ExitedWithCode(106), "");
}

}  // namespace
