// The harness itself, against the shell and stty, so it can be trusted before any kit program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "tests/common/pty_harness.h"

namespace e2e {
namespace {

using testing::HasSubstr;

// Runs small shell scripts under PtyHarness and RunWithoutTerminal and checks what these report
// against results known from the script. A test builds a Launch with Shell, and constructing the
// harness starts it on a terminal. Tests that send keys, signals or a resize first wait for text
// the script prints once it is set up, so that nothing arrives too early. Most then wait for the
// exit and read the screen, modes or output left behind.
Launch Shell(std::string script) { return Launch("/bin/sh", {"-c", std::move(script)}); }

TEST(PtyHarness, ShowsTextCursorAndColours) {
  PtyHarness h(Shell(R"(printf 'ab\033[3;5Hcd\033[30;47mX\033[0mY')"));
  ASSERT_EQ(h.WaitForExit(), Exited(0)) << h.Dump();
  EXPECT_EQ(h.Columns(), 80);
  EXPECT_EQ(h.Rows(), 25);
  EXPECT_EQ(h.Row(1), "ab");
  EXPECT_EQ(h.Row(2), "");
  // The escape moves to row 3, column 5, so four blanks lead; c, d, X and Y fill columns 5 to 8
  // and the cursor stops at 9. Positions count from 1, column first.
  EXPECT_EQ(h.Row(3), "    cdXY");
  EXPECT_EQ(h.Cursor(), (Position{9, 3}));
  EXPECT_EQ(h.CellAt(7, 3).character, U'X');
  EXPECT_EQ(h.CellAt(80, 25).character, U' ');
  EXPECT_TRUE(HasColours(h.CellAt(5, 3), DEFAULT_COLOUR, DEFAULT_COLOUR));
  EXPECT_TRUE(HasColours(h.CellAt(7, 3), 0, 7));
  EXPECT_TRUE(HasColours(h.CellAt(8, 3), DEFAULT_COLOUR, DEFAULT_COLOUR));
  // Black set by the escape is palette entry 0, which must stay distinct from the default colour
  // even where both look alike.
  EXPECT_FALSE(HasColours(h.CellAt(7, 3), DEFAULT_COLOUR, 7));
}

TEST(PtyHarness, TracksCursorVisibilityAlternateScreenBellsAndPen) {
  PtyHarness h(Shell(R"(printf '\033[?25l\a\a\033[?1049h\033[5;97m')"));
  ASSERT_EQ(h.WaitForExit(), Exited(0)) << h.Dump();
  EXPECT_FALSE(h.CursorVisible());
  EXPECT_TRUE(h.AlternateScreen());
  EXPECT_EQ(h.BellCount(), 2);
  // SGR 97 is the eighth bright foreground, palette 8 + 7 = 15. No text follows it, so only the
  // pen can show it, not a cell.
  EXPECT_EQ(h.CurrentPen().foreground.palette, 15);
  EXPECT_TRUE(h.CurrentPen().background.is_default);
  EXPECT_TRUE(h.CurrentPen().blink);
}

// More output than the terminal buffers, ending at exit: all of it must be on the screen.
TEST(PtyHarness, ShowsEveryByteOnceTheProgramHasEnded) {
  PtyHarness h(Shell("i=0; while [ $i -lt 3000 ]; do echo line$i; i=$((i+1)); done"));
  ASSERT_EQ(h.WaitForExit(), Exited(0)) << h.Dump();
  // The newline after the last line moves the cursor to row 25, which leaves line2999 on row 24.
  // The first lines have scrolled away and are found only in Output.
  EXPECT_EQ(h.Row(24), "line2999") << h.Dump();
  EXPECT_THAT(h.Output(), HasSubstr("line0\r\n"));
}

TEST(PtyHarness, StartsWithTheGivenDirectoryEnvironmentAndStreams) {
  ScratchDir dir;
  setenv("LINES", "7", 1);  // must not reach the program: ncurses would believe it
  // cat ends at once only if standard input really is /dev/null; on the terminal it would wait for
  // keys. The last printf writes to /dev/tty because standard output goes to a file.
  Launch launch =
      Shell(R"sh(cat; echo out; echo err >&2; )sh"
            R"sh(printf '%s %s %s %s' "$TERM" "$KIT_X" "${LINES-none}" "$(pwd -P)" >/dev/tty)sh");
  launch.env = {{"KIT_X", "42"}};
  launch.working_dir = dir.path();
  launch.stdin_path = "/dev/null";
  launch.stdout_path = dir.File("out");
  launch.stderr_path = dir.File("err");
  PtyHarness h(launch);
  // The program has its environment by now; clearing LINES before the first ASSERT keeps it from
  // leaking into later tests.
  unsetenv("LINES");
  ASSERT_EQ(h.WaitForExit(), Exited(0)) << h.Dump();
  // pwd -P resolves symbolic links, so the expected path has to be canonical too.
  EXPECT_EQ(h.Row(1), "xterm-256color 42 none " + std::filesystem::canonical(dir.path()).string());
  EXPECT_EQ(ReadWholeFile(dir.File("out")), "out\n");
  EXPECT_EQ(ReadWholeFile(dir.File("err")), "err\n");
}

// dd takes one byte in raw mode; the second stays queued behind the restored canonical mode.
TEST(PtyHarness, KeepsUnreadInputAndTheModesAfterTheEnd) {
  // Raw mode is set before "ready" appears, so the keys arrive without echo and without waiting
  // for a newline.
  PtyHarness h(
      Shell("saved=$(stty -g); stty raw -echo; printf ready; "
            "dd bs=1 count=1 of=/dev/null 2>/dev/null; stty \"$saved\""));
  ASSERT_TRUE(h.WaitForText(1, "ready"));
  h.SendKeys("ab");
  ASSERT_EQ(h.WaitForExit(), Exited(0)) << h.Dump();
  EXPECT_EQ(h.TerminalModeChanges(), "");
  EXPECT_EQ(h.PendingInput(), "b");
}

TEST(PtyHarness, ReportsChangedTerminalModes) {
  PtyHarness h(Shell("stty -echo -icanon min 3"));
  EXPECT_EQ(h.TerminalModeChanges(), "the program has not ended");
  ASSERT_EQ(h.WaitForExit(), Exited(0)) << h.Dump();
  // -echo and -icanon change c_lflag, and min 3 changes an entry of c_cc.
  EXPECT_THAT(h.TerminalModeChanges(), HasSubstr("c_lflag"));
  EXPECT_THAT(h.TerminalModeChanges(), HasSubstr("c_cc["));
}

TEST(PtyHarness, PressKeySendsWhatTheTerminalSendsInTheProgramsKeypadMode) {
  // The escape selects application cursor keys, where Up is ESC O A (1b 4f 41) instead of ESC [ A.
  // Raw mode also stops output processing, so the script prints its own \r.
  PtyHarness h(Shell(R"(stty raw -echo; printf '\033[?1hready\r\n'; )"
                     R"(dd bs=8 count=1 2>/dev/null | od -An -tx1; stty sane)"));
  ASSERT_TRUE(h.WaitForText(1, "ready"));
  h.PressKey(Key::kUp);
  EXPECT_TRUE(h.WaitForText(2, "1b 4f 41"));
  EXPECT_EQ(h.WaitForExit(), Exited(0)) << h.Dump();
}

TEST(PtyHarness, SeesHowTheProgramEnds) {
  struct Case {
    const char* name;
    std::function<void(PtyHarness&)> act;
    ProcessEnd end;
  };
  const Case cases[] = {
      {"SIGTERM", [](PtyHarness& h) { h.SendSignal(SIGTERM); }, KilledBy(SIGTERM)},
      {"Ctrl-C", [](PtyHarness& h) { h.SendKeys("\x03"); }, KilledBy(SIGINT)},
      {"terminal closed", [](PtyHarness& h) { h.CloseTerminal(); }, KilledBy(SIGHUP)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // exec puts sleep in the shell's place, so the end seen is that of the process the signal
    // hits, not a shell's report about its child.
    PtyHarness h(Shell("printf ready; exec sleep 60"));
    ASSERT_TRUE(h.WaitForText(1, "ready"));
    c.act(h);
    EXPECT_EQ(h.WaitForExit(), c.end) << h.Dump();
  }
  PtyHarness h(Shell("exit 3"));
  EXPECT_EQ(h.WaitForExit(), Exited(3));
}

TEST(PtyHarness, ResizeReachesTheProgram) {
  // The trap is set before the first size is printed, so a resize after that text cannot be
  // missed. The shell runs a trap only between commands, hence the short sleeps.
  Launch launch = Shell("trap 'stty size; exit 0' WINCH; stty size; while :; do sleep 0.05; done");
  launch.columns = 40;
  launch.rows = 10;
  PtyHarness h(launch);
  // stty prints rows before columns, the reverse of the order Resize takes.
  ASSERT_TRUE(h.WaitForText(1, "10 40"));
  h.Resize(100, 30);
  EXPECT_EQ(h.WaitForExit(), Exited(0)) << h.Dump();
  EXPECT_EQ(h.Columns(), 100);
  EXPECT_EQ(h.Rows(), 30);
  EXPECT_EQ(h.Row(2), "30 100");
}

TEST(PtyHarness, FailedWaitsSayWhyAndShowTheScreen) {
  {
    PtyHarness h(Shell("printf abc; exec sleep 60"));
    ASSERT_TRUE(h.WaitForText("abc"));
    testing::AssertionResult waited = h.WaitForText(2, "xyz", Timeout{100});
    EXPECT_FALSE(waited);
    EXPECT_THAT(waited.message(), HasSubstr("waited 100 ms for row 2 showing \"xyz\""));
    EXPECT_THAT(waited.message(), HasSubstr("cursor (4, 1) visible"));
    EXPECT_THAT(waited.message(), HasSubstr("\n 1|abc\n"));
    // With no time to wait and sleep still running, the result is the empty ProcessEnd.
    EXPECT_EQ(h.WaitForExit(Timeout{0}), ProcessEnd{});
  }
  PtyHarness h(Shell("printf abc"));
  // The text can never come once the program has ended, and the message must name that end as the
  // reason.
  testing::AssertionResult waited = h.WaitForText("xyz");
  EXPECT_FALSE(waited);
  EXPECT_THAT(waited.message(), HasSubstr("the program ended (exit status 0)"));
}

TEST(PtyHarness, ThrowsWhenTheProgramCannotStart) {
  EXPECT_THROW(PtyHarness h(Launch("/nonexistent/program")), std::system_error);
}

TEST(RunWithoutTerminal, RunsWithNoControllingTerminal) {
  // Opening /dev/tty fails without a controlling terminal. The parentheses confine the failure to
  // a subshell, since a failed redirection on the special builtin ":" may end the shell itself.
  DetachedRun run = RunWithoutTerminal(Shell(
      "if (: </dev/tty) 2>/dev/null; then echo tty; else echo none; fi; echo err >&2; exit 3"));
  EXPECT_EQ(run.end, Exited(3));
  EXPECT_EQ(run.out, "none\n");
  EXPECT_EQ(run.err, "err\n");
}

}  // namespace
}  // namespace e2e
