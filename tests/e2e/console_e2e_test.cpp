// The console end to end: console_script drives it on a pseudo-terminal, and the terminal
// emulator shows what a user would see. Palette numbers 0, 7 and 15 are black, light grey and
// white in both the PC's palette and the terminal's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/pty_harness.h"

namespace e2e {
namespace {

using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;

// Stands for the terminal's own default colour in the tables of expected colours, as opposed to a
// palette number such as 0 or 7.
constexpr int D = DEFAULT_COLOUR;
// The two hexadecimal groups may differ from build to build, so they are matched by shape only.
// ReportPattern puts the code in place of "%s".
constexpr const char* REPORT = "Runtime error %s at [0-9A-F]{4}:[0-9A-F]{4}\\.";

// Builds a launch of console_script with the whole script as its single argument. In the tests'
// C++ strings a doubled backslash, as in "\\n", reaches the script as a backslash and a letter,
// which the script decodes.
Launch Script(std::string script) { return Launch(KIT_CONSOLE_SCRIPT, {std::move(script)}); }

// The program on a terminal whose character set is UTF-8, as the harness's terminal is.
Launch Utf8(Launch launch) {
  // LC_ALL overrides LC_CTYPE and LANG, so the character set does not depend on the environment
  // the tests are run in.
  launch.env.emplace_back("LC_ALL", "C.UTF-8");
  return launch;
}

// The code goes in as given, so the caller pads it to three digits: "002" for error 2. The result
// is a regular expression, to be joined with other patterns and not compared as text.
std::string ReportPattern(const std::string& code) {
  std::string pattern = REPORT;
  return pattern.replace(pattern.find("%s"), 2, code);
}

// The program ended as expected and left the terminal's modes as it found them.
void ExpectCleanEnd(PtyHarness& h, ProcessEnd end) {
  // Waiting comes first: the modes and the pen are final only once the program has ended. Tests
  // call this before they look at rows, colours or the cursor for the same reason.
  EXPECT_EQ(h.WaitForExit(), end) << h.Dump();
  EXPECT_EQ(h.TerminalModeChanges(), "");
  EXPECT_TRUE(h.CurrentPen().foreground.is_default && h.CurrentPen().background.is_default)
      << "colours left set after the program's last byte: " << h.CurrentPen().foreground << " on "
      << h.CurrentPen().background;
}

// Checks whole rows, first and last included, over the full width of the terminal. It stops at the
// first wrong cell and reports its position with a dump of the screen.
testing::AssertionResult RowsHaveColours(const PtyHarness& h, int first, int last, int fg, int bg) {
  for (int row = first; row <= last; ++row) {
    for (int col = 1; col <= h.Columns(); ++col) {
      testing::AssertionResult cell = HasColours(h.CellAt(col, row), fg, bg);
      if (!cell) return cell << " at " << Position{col, row} << "\n" << h.Dump();
    }
  }
  return testing::AssertionSuccess();
}

TEST(ConsoleScreen, OpeningScreenIsBlackOnLightGreyAndStaysAfterTheEnd) {
  PtyHarness h(Script("clear; bg 15; fg 0; clear; hide; move 10 3; write HELLO; end"));
  ExpectCleanEnd(h, Exited(0));
  EXPECT_FALSE(h.AlternateScreen());
  EXPECT_EQ(h.Row(3), "         HELLO");
  EXPECT_EQ(h.CellAt(10, 3).character, U'H');
  // Background 15 is seen as 7 because a PC attribute has three bits for the background: 15 and 0
  // give 0x70, light grey behind black.
  EXPECT_TRUE(RowsHaveColours(h, 1, 25, 0, 7));
  // HELLO fills columns 10 to 14, so the cursor is left in column 15.
  EXPECT_EQ(h.Cursor(), (Position{15, 3}));
}

// Each setup is followed by one X in the top left cell, whose pen then shows how the attribute was
// translated. Attribute 0x07 must come out as the terminal's own colours, not as palette 7 on 0,
// so that normal text fits the user's theme.
TEST(ConsoleScreen, AttributesBecomeTerminalColours) {
  struct Case {
    const char* setup;
    int fg;
    int bg;
    bool blink;
  };
  const Case cases[] = {
      {"", D, D, false},               // the start-up attribute is the normal one
      {"bg 15; fg 0", 0, 7, false},    // 0x70
      {"fg 15; bg 0", 15, 0, false},   // 0x0F
      {"bg 15; fg 15", 15, 7, false},  // 0x7F
      {"fg 7; bg 0", D, D, false},     // 0x07 is the normal attribute
      {"bg 15; fg 16", 0, 7, true},    // colour 16 is 0 with the blink bit
      {"bg 15; fg 0; normal", D, D, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    PtyHarness h(Script(std::string(c.setup) + "; write X; end"));
    ExpectCleanEnd(h, Exited(0));
    Cell cell = h.CellAt(1, 1);
    EXPECT_EQ(cell.character, U'X');
    EXPECT_TRUE(HasColours(cell, c.fg, c.bg));
    EXPECT_EQ(cell.pen.blink, c.blink);
  }
}

TEST(ConsoleScreen, ClearsUseTheCurrentAttribute) {
  // The first clear paints the screen 0 on 7. Row 2 then gets six letters in the normal attribute,
  // and eol from column 3 erases CDEF and the rest of the row in that attribute too. So row 2 is
  // all default colours while its neighbours keep theirs.
  PtyHarness h(Script("bg 15; fg 0; clear; normal; move 1 2; write ABCDEF; move 3 2; eol; end"));
  ExpectCleanEnd(h, Exited(0));
  EXPECT_EQ(h.Row(2), "AB");
  EXPECT_EQ(h.Cursor(), (Position{3, 2}));
  EXPECT_TRUE(RowsHaveColours(h, 1, 1, 0, 7));
  EXPECT_TRUE(RowsHaveColours(h, 2, 2, D, D));
  EXPECT_TRUE(RowsHaveColours(h, 3, 25, 0, 7));
}

TEST(ConsoleScreen, TextOutputMovesWrapsAndScrolls) {
  struct Case {
    const char* script;
    std::vector<std::pair<int, std::string>> rows;
    Position cursor;
  };
  // Fills columns 1 to 78, so the text that follows it in an expected row starts in column 79.
  const std::string spaces78(78, ' ');
  // In the first case A and B go to columns 5 and 6, \b steps back so that C replaces B, and \r
  // returns to column 1 for D: "D   AC". \n goes down without changing the column, so B lands one
  // column right of A. In the fifth case Y fills the last cell of row 25, the screen scrolls, TOP
  // is lost and Z starts the new bottom row.
  const Case cases[] = {
      {"move 5 2; write AB\\bC\\rD", {{2, "D   AC"}}, {2, 2}},
      {"move 1 2; write \\bX", {{2, "X"}}, {2, 2}},
      {"move 4 2; write A\\nB", {{2, "   A"}, {3, "    B"}}, {6, 3}},
      {"move 79 2; write ABC", {{2, spaces78 + "AB"}, {3, "C"}}, {2, 3}},
      {"move 1 1; write TOP; move 79 25; write XYZ",
       {{1, ""}, {24, spaces78 + "XY"}, {25, "Z"}},
       {2, 25}},
      {"move 1 24; write UP; move 5 25; write A\\nB",
       {{23, "UP"}, {24, "    A"}, {25, "     B"}},
       {7, 25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    PtyHarness h(Script(std::string(c.script) + "; end"));
    ExpectCleanEnd(h, Exited(0));
    for (const auto& [row, text] : c.rows) EXPECT_EQ(h.Row(row), text) << "row " << row;
    EXPECT_EQ(h.Cursor(), c.cursor) << h.Dump();
  }
}

// Each control character takes one cell: none of them reaches the terminal as a control.
TEST(ConsoleScreen, ControlCharactersInTextAreCharactersOfTheirOwnCell) {
  // The text has nine characters: four controls and the plain characters [2J and 2J. Taken as a
  // control sequence, either part would clear the screen, so TOP on row 1 shows that neither was.
  // Nine cells from column 1 leave the cursor in column 10.
  PtyHarness h(Script("write TOP; move 1 3; write \\x01\\x1B[2J\\x7F\\x9B2J; end"));
  ExpectCleanEnd(h, Exited(0));
  EXPECT_EQ(h.Row(1), "TOP");
  EXPECT_EQ(h.Cursor(), (Position{10, 3}));
  // The controls may show as any glyph ('?' below), but as one that takes its cell.
  std::string seen;
  for (int col = 1; col <= 9; ++col) {
    const char32_t ch = h.CellAt(col, 3).character;
    seen += ch < 128 ? static_cast<char>(ch) : '?';
  }
  // The cells of the four controls may hold anything but a space, and the plain characters between
  // them must be in their places.
  EXPECT_THAT(seen, MatchesRegex("[^ ][^ ]\\[2J[^ ][^ ]2J")) << h.Dump();
}

TEST(ConsoleScreen, ScrolledInRowHasTheCurrentAttribute) {
  // Writing in the last cell scrolls at once, so A ends up on row 24 with its own attribute. The
  // rest of that row keeps 0 on 7 from the clear, while the new row 25 takes the normal attribute
  // that is current at the scroll.
  PtyHarness h(Script("bg 15; fg 0; clear; normal; move 80 25; write A; end"));
  ExpectCleanEnd(h, Exited(0));
  EXPECT_EQ(h.CellAt(80, 24).character, U'A');
  EXPECT_TRUE(HasColours(h.CellAt(80, 24), D, D));
  EXPECT_TRUE(HasColours(h.CellAt(79, 24), 0, 7));
  EXPECT_TRUE(RowsHaveColours(h, 1, 23, 0, 7));
  EXPECT_TRUE(RowsHaveColours(h, 25, 25, D, D));
  EXPECT_EQ(h.Cursor(), (Position{1, 25}));
}

// The bell rings once for each \a, and neither takes a cell.
TEST(ConsoleScreen, BelRingsWithoutMovingTheCursor) {
  PtyHarness h(Script("move 3 3; write \\a\\a; end"));
  ExpectCleanEnd(h, Exited(0));
  EXPECT_EQ(h.BellCount(), 2);
  EXPECT_EQ(h.Row(3), "");
  EXPECT_EQ(h.Cursor(), (Position{3, 3}));
}

// Each key read holds the script so that the cursor can be looked at between two steps. The letter
// written after each change tells the test that the step has been reached. "shape 32 0" must hide
// the cursor just as hide does.
TEST(ConsoleScreen, CursorShapeShowsAndHidesTheCursor) {
  PtyHarness h(Script(
      "hide; write H; key; shape 6 7; write S; key; shape 32 0; write X; key; show; write V; "
      "end"));
  ASSERT_TRUE(h.WaitForText(1, "H"));
  EXPECT_FALSE(h.CursorVisible());
  h.SendKeys("a");
  ASSERT_TRUE(h.WaitForText(1, "S"));
  EXPECT_TRUE(h.CursorVisible());
  h.SendKeys("b");
  ASSERT_TRUE(h.WaitForText(1, "X"));
  EXPECT_FALSE(h.CursorVisible());
  h.SendKeys("c");
  ExpectCleanEnd(h, Exited(0));
  // The script's key command writes the code it read in brackets, so row 1 records the letters and
  // the keys a, b and c in order.
  EXPECT_EQ(h.Row(1), "H[97]S[98]X[99]V");
  EXPECT_TRUE(h.CursorVisible());
}

// normal has to come before the second clear, because a clear paints in the current attribute and
// would otherwise leave the screen light grey.
TEST(ConsoleScreen, ClosingScreenLeavesABlankScreenInTheTerminalsColours) {
  PtyHarness h(
      Script("clear; bg 15; fg 0; clear; hide; move 10 10; write X; normal; clear; show; end"));
  ExpectCleanEnd(h, Exited(0));
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(h.Row(row), "") << "row " << row;
  EXPECT_TRUE(RowsHaveColours(h, 1, 25, D, D));
  EXPECT_EQ(h.Cursor(), (Position{1, 1}));
  EXPECT_TRUE(h.CursorVisible());
}

// The program draws on an 80 x 25 screen whatever the terminal's size. Text outside the 40 x 10
// window must be remembered, so that it can appear when there is room for it.
TEST(ConsoleScreen, SmallerTerminalShowsWhatFitsAndIsRedrawnWholeWhenItGrows) {
  Launch launch = Script(
      "bg 15; fg 0; clear; write TOPLEFT; move 35 2; write ABCDEFGHIJ; move 70 20; write FAR; "
      "move 1 25; write BOTTOM; move 5 5; key; end");
  launch.columns = 40;
  launch.rows = 10;
  PtyHarness h(launch);
  // The move to (5, 5) is the last thing the script does before it waits, so the cursor there
  // means that the text before it has been drawn.
  ASSERT_TRUE(h.WaitUntil([&] { return h.Cursor() == Position{5, 5}; }, "the cursor at (5, 5)"));
  EXPECT_EQ(h.Row(1), "TOPLEFT");
  // The ten letters start in column 35 and the terminal ends at column 40, so six of them fit. The
  // rest must not wrap to row 3, which the loop below checks.
  EXPECT_EQ(h.Row(2), std::string(34, ' ') + "ABCDEF");
  for (int row = 3; row <= 10; ++row) EXPECT_EQ(h.Row(row), "") << "row " << row;
  EXPECT_TRUE(RowsHaveColours(h, 1, 10, 0, 7));

  // No key is sent before the new screen is checked, so the resize alone has to wake the program
  // and cause the redraw.
  h.Resize(80, 25);  // the program waits for a key meanwhile
  const std::string far_row = std::string(69, ' ') + "FAR";
  ASSERT_TRUE(h.WaitUntil(
      [&] {
        return h.Row(20) == far_row && h.Row(25) == "BOTTOM" && h.Cursor() == Position{5, 5};
      },
      "the whole screen"));
  EXPECT_EQ(h.Row(2), std::string(34, ' ') + "ABCDEFGHIJ");
  EXPECT_TRUE(RowsHaveColours(h, 1, 25, 0, 7));
  h.SendKeys("k");
  ExpectCleanEnd(h, Exited(0));
}

// Standard input gives end of file at once and standard output is a file, so the key and the text
// can only have gone through the terminal itself. The file must stay empty.
TEST(ConsoleTerminal, ScreenAndKeyboardAreTheTerminalWhateverTheStandardStreams) {
  ScratchDir dir;
  Launch launch = Script("write HELLO; key; end");
  launch.stdin_path = "/dev/null";
  launch.stdout_path = dir.File("out");
  PtyHarness h(launch);
  ASSERT_TRUE(h.WaitForText(1, "HELLO"));
  h.SendKeys("k");
  ExpectCleanEnd(h, Exited(0));
  EXPECT_EQ(h.Row(1), "HELLO[107]");
  EXPECT_EQ(ReadWholeFile(dir.File("out")), "");
}

// Each message says on one line what is wrong and what to do; the terminal is not touched.
TEST(ConsoleTerminal, WithoutAUsableTerminalSaysWhatToDoAndEndsWithStatusOne) {
  // Here there is no terminal at all. The table below has one, but with a TERM that is missing,
  // empty, unfit or unknown.
  DetachedRun run = RunWithoutTerminal(Script("write X; end"));
  EXPECT_EQ(run.end, Exited(1));
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "console_script: there is no terminal to show the screen on: run console_script in a "
            "terminal window\n");

  struct Case {
    const char* name;
    std::function<void(Launch&)> setup;
    std::string message;
  };
  // Each setup changes the launch before the start. An empty TERM must give the same message as
  // one that is not set.
  const Case cases[] = {
      {"TERM unset", [](Launch& l) { l.unset_env.emplace_back("TERM"); },
       "console_script: TERM is not set: set it to the terminal's type, for example TERM=xterm\n"},
      {"TERM empty", [](Launch& l) { l.env.emplace_back("TERM", ""); },
       "console_script: TERM is not set: set it to the terminal's type, for example TERM=xterm\n"},
      {"TERM=dumb", [](Launch& l) { l.env.emplace_back("TERM", "dumb"); },
       "console_script: the terminal type \"dumb\" in TERM cannot show the 80 x 25 screen: it "
       "cannot place its cursor; run console_script in a terminal window and set TERM to its "
       "type\n"},
      {"TERM unknown", [](Launch& l) { l.env.emplace_back("TERM", "no-such-terminal"); },
       "console_script: the terminal type \"no-such-terminal\" in TERM is not known here: set "
       "TERM to the terminal's type\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    Launch launch = Script("write X; end");
    c.setup(launch);
    // Standard error goes to a file, so the message does not count as output on the terminal,
    // which must stay empty.
    launch.stderr_path = dir.File("err");
    PtyHarness h(launch);
    EXPECT_EQ(h.WaitForExit(), Exited(1));
    EXPECT_EQ(ReadWholeFile(dir.File("err")), c.message);
    EXPECT_EQ(h.Output(), "");
    EXPECT_EQ(h.TerminalModeChanges(), "");
  }
}

// The report follows straight after the text, without a line break before it: AB ends in column 6
// and the report starts in column 7. It ends with a line break, which puts the cursor at (1, 5).
// The exit status is the error's number, and the text shows it with three digits.
TEST(ConsoleEnd, RuntimeErrorReportStartsAtTheCursor) {
  struct Case {
    const char* script;
    int code;
    std::string row;
  };
  const Case cases[] = {
      {"move 5 4; write AB; error 106", 106, "    AB" + ReportPattern("106")},
      {"move 1 4; error 2", 2, ReportPattern("002")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    PtyHarness h(Script(c.script));
    ExpectCleanEnd(h, Exited(c.code));
    EXPECT_THAT(h.Row(4), MatchesRegex(c.row)) << h.Dump();
    EXPECT_EQ(h.Cursor(), (Position{1, 5}));
  }
}

// The report is text on the screen like any other: in the current attribute. The terminal's
// colours come back only after it.
TEST(ConsoleEnd, RuntimeErrorReportIsInTheCurrentAttribute) {
  // AB is written in the normal attribute and the report after a change to 0 on 7, so the two
  // parts of one row must differ in colour.
  PtyHarness h(Script("bg 15; fg 0; clear; normal; move 1 3; write AB; bg 15; fg 0; error 106"));
  ExpectCleanEnd(h, Exited(106));
  EXPECT_THAT(h.Row(3), MatchesRegex("AB" + ReportPattern("106"))) << h.Dump();
  EXPECT_TRUE(HasColours(h.CellAt(1, 3), D, D));
  // Column 3 is the first one after AB. The length of the row is its last used column, as the
  // report is plain ASCII.
  for (int col = 3; col <= static_cast<int>(h.Row(3).size()); ++col) {
    EXPECT_TRUE(HasColours(h.CellAt(col, 3), 0, 7)) << "column " << col;
  }
}

// A report that cannot be written changes nothing: the status is still the report's code.
TEST(ConsoleEnd, RuntimeErrorStatusSurvivesAClosedStandardOutput) {
  Launch launch = Script("write HELLO; error 106");
  launch.stdout_closed_pipe = true;
  PtyHarness h(launch);
  ExpectCleanEnd(h, Exited(106));
  // The text is still on the screen, since the screen does not depend on standard output.
  EXPECT_EQ(h.Row(1), "HELLO");
}

// With standard output sent to a file, the report goes there alone, ending in CR LF as on a PC,
// and the screen keeps just the script's text.
TEST(ConsoleEnd, RuntimeErrorReportFollowsStandardOutput) {
  ScratchDir dir;
  Launch launch = Script("move 3 2; write HELLO; error 106");
  launch.stdout_path = dir.File("out");
  PtyHarness h(launch);
  ExpectCleanEnd(h, Exited(106));
  EXPECT_EQ(h.Row(2), "  HELLO");
  EXPECT_THAT(h.Output(), Not(HasSubstr("Runtime error")));
  EXPECT_THAT(ReadWholeFile(dir.File("out")), MatchesRegex(ReportPattern("106") + "\r\n"));
}

// A road out of a script that first writes READY and then waits.
struct RoadOut {
  const char* name;
  const char* script;
  // Runs in the test's process once READY is shown, and makes the program end by a key or a
  // signal.
  std::function<void(PtyHarness&)> cause;
  ProcessEnd end;
  std::string row;  // row 1 at the end, as a regular expression
};

// The script has shown READY and sleeps in its wait: on a busy machine the screen can show READY
// before its write statement has looked for a break.
testing::AssertionResult ReachReady(PtyHarness& h) {
  testing::AssertionResult shown = h.WaitForText(1, "READY");
  // If READY never came, its failure is returned as it is, without a second wait that could tell
  // nothing more.
  return shown ? h.WaitUntilAsleep() : shown;
}

// To be called after ReachReady, so that the cause meets a script that is already waiting. Row 1
// is read after the end, when nothing can change it any more.
void FollowRoadOut(PtyHarness& h, const RoadOut& road) {
  road.cause(h);
  ExpectCleanEnd(h, road.end);
  EXPECT_THAT(h.Row(1), MatchesRegex(road.row)) << h.Dump();
}

// Ctrl-C is Ctrl-Break: "^C" at the cursor and status 255, at the next key read or write
// statement, or at the final flush when a loop took it as a key.
TEST(ConsoleEnd, CtrlBreakEndsWithCaretCAndStatus255) {
  // Sends the byte a terminal sends for Ctrl-C, whereas the SIGINT case goes past the keyboard.
  auto ctrl_c = [](PtyHarness& h) { h.SendKeys("\x03"); };
  // untilkey ends at a waiting key without reading it, so the script goes on after Ctrl-C. In the
  // last case the wait runs out and AFTER is still written before the break is acted on, which
  // gives READYAFTER^C. In the first two cases NEVER must not appear.
  const RoadOut roads[] = {
      {"at a key read", "write READY; key; write NEVER; end", ctrl_c, Exited(255), "READY\\^C"},
      {"as SIGINT", "write READY; key; write NEVER; end",
       [](PtyHarness& h) { h.SendSignal(SIGINT); }, Exited(255), "READY\\^C"},
      {"at the final flush", "write READY; untilkey; end", ctrl_c, Exited(255), "READY\\^C"},
      {"at the next write after a wait", "write READY; untilkey; wait 100; write AFTER; end",
       ctrl_c, Exited(255), "READYAFTER\\^C"},
  };
  for (const RoadOut& road : roads) {
    SCOPED_TRACE(road.name);
    PtyHarness h(Script(road.script));
    ASSERT_TRUE(ReachReady(h));
    FollowRoadOut(h, road);
    // "^C" is followed by a line break, and the Ctrl-C byte must have been taken from the
    // terminal, so that it is not left for the shell.
    EXPECT_EQ(h.Cursor(), (Position{1, 2}));
    EXPECT_EQ(h.PendingInput(), "");
  }
}

// Unlike Ctrl-C, these signals leave no text, either on the screen or in standard output. The wait
// of 60000 shows that a signal cuts a wait short.
TEST(ConsoleEnd, UserInterruptEndsWithStatus255AndNoCaretC) {
  struct Case {
    const char* name;
    const char* script;
    int signal;
  };
  const Case cases[] = {
      {"SIGTERM at a key read", "write READY; key", SIGTERM},
      {"SIGHUP at a key read", "write READY; key", SIGHUP},
      {"SIGTERM in a long wait", "write READY; wait 60000", SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    Launch launch = Script(c.script);
    launch.stdout_path = dir.File("out");
    PtyHarness h(launch);
    ASSERT_TRUE(h.WaitForText(1, "READY"));
    h.SendSignal(c.signal);
    ExpectCleanEnd(h, Exited(255));
    EXPECT_EQ(h.Row(1), "READY");
    EXPECT_EQ(h.Row(2), "");
    EXPECT_EQ(ReadWholeFile(dir.File("out")), "");
  }
}

// The cursor that the program hid is its own while it runs: every road out shows it again,
// and the screen stays as the road left it.
TEST(ConsoleEnd, EveryRoadOutShowsTheCursorAgain) {
  // The third road waits for a key too, so that the hidden cursor can be checked before the error.
  // Its k is written as [107] and the report follows on the same row.
  const RoadOut roads[] = {
      {"Ctrl-C", "bg 15; fg 0; hide; write READY; key", [](PtyHarness& h) { h.SendKeys("\x03"); },
       Exited(255), "READY\\^C"},
      {"SIGTERM", "bg 15; fg 0; hide; write READY; key",
       [](PtyHarness& h) { h.SendSignal(SIGTERM); }, Exited(255), "READY"},
      {"run-time error", "bg 15; fg 0; hide; write READY; key; error 2",
       [](PtyHarness& h) { h.SendKeys("k"); }, Exited(2), "READY\\[107\\]" + ReportPattern("002")},
  };
  for (const RoadOut& road : roads) {
    SCOPED_TRACE(road.name);
    PtyHarness h(Script(road.script));
    ASSERT_TRUE(ReachReady(h));
    // Checked before the road is taken, so that the visible cursor at the end is a real change.
    EXPECT_FALSE(h.CursorVisible());
    FollowRoadOut(h, road);
    EXPECT_TRUE(h.CursorVisible());
    // The terminal's colours come back for later output only; cells that are already drawn keep 0
    // on 7.
    EXPECT_TRUE(HasColours(h.CellAt(1, 1), 0, 7));
  }
}

// A program that never asks for the cursor leaves it as it finds it.
TEST(ConsoleScreen, CursorIsLeftAloneUntilTheProgramSetsIt) {
  PtyHarness h(Script("bg 15; fg 0; clear; write READY; key; end"));
  ASSERT_TRUE(h.WaitForText(1, "READY"));
  h.SendKeys("k");
  ExpectCleanEnd(h, Exited(0));
  // ESC [?25 begins both the sequence that shows the cursor and the one that hides it, so its
  // absence rules out either.
  EXPECT_THAT(h.Output(), Not(HasSubstr("\x1b[?25")));
}

// Whatever status these roads give, the terminal's modes, colours and cursor come back.
TEST(ConsoleEnd, QuitAndFatalSignalsRestoreTheTerminal) {
  // The statuses are left open, so ExpectCleanEnd, which needs an exact one, is not used and its
  // checks are repeated here.
  for (int signal : {SIGQUIT, SIGABRT, SIGSEGV}) {
    SCOPED_TRACE(strsignal(signal));
    PtyHarness h(Script("bg 15; fg 0; hide; write READY; key"));
    ASSERT_TRUE(h.WaitForText(1, "READY"));
    h.SendSignal(signal);
    EXPECT_NE(h.WaitForExit(), ProcessEnd{}) << h.Dump();
    EXPECT_EQ(h.TerminalModeChanges(), "");
    EXPECT_TRUE(h.CurrentPen().foreground.is_default && h.CurrentPen().background.is_default);
    EXPECT_TRUE(h.CursorVisible());
  }
}

// The handler of a fatal signal has a stack of its own: a stack overflow gives the terminal back.
TEST(ConsoleEnd, StackOverflowRestoresTheTerminal) {
  // A handler that ran on the overflowed stack would fault again before it could restore anything.
  // The end by SIGSEGV shows that the signal still kills the program after the terminal is put
  // right.
  PtyHarness h(Script("bg 15; fg 0; hide; write READY; overflow"));
  EXPECT_EQ(h.WaitForExit(), KilledBy(SIGSEGV)) << h.Dump();
  EXPECT_EQ(h.Row(1), "READY");
  EXPECT_EQ(h.TerminalModeChanges(), "");
  EXPECT_TRUE(h.CurrentPen().foreground.is_default && h.CurrentPen().background.is_default);
  EXPECT_TRUE(h.CursorVisible());
}

// The screen cannot be looked at once the terminal is gone, so the status is all there is to
// check.
TEST(ConsoleEnd, TerminalClosingUnderTheProgramEndsItWithStatus255) {
  PtyHarness h(Script("write READY; key"));
  ASSERT_TRUE(h.WaitForText(1, "READY"));
  h.CloseTerminal();
  EXPECT_EQ(h.WaitForExit(), Exited(255));
}

// The first keywaiting writes F, as no key has come yet. After the key, two more write T each, so
// asking does not use the key up. An arrow key must stay in the terminal with all its three bytes.
TEST(ConsoleKeyboard, KeyWaitingLeavesTheKeyInTheTerminal) {
  for (const char* key : {"x", "\x1b[A"}) {
    SCOPED_TRACE(testing::PrintToString(key));
    PtyHarness h(Script("keywaiting; write >; untilkey; keywaiting; keywaiting; end"));
    ASSERT_TRUE(h.WaitForText(1, "F>"));
    h.SendKeys(key);
    ExpectCleanEnd(h, Exited(0));
    EXPECT_EQ(h.Row(1), "F>TT");
    EXPECT_EQ(h.PendingInput(), key);
  }
}

// One key press and what reading it must show. In codes, each bracketed number stands for one key
// read.
struct KeyCase {
  const char* name;
  std::function<void(PtyHarness&)> press;
  std::string codes;
};

// Makes googletest name the case in its messages instead of dumping the bytes of the struct.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

// The bytes are moved into the lambda, so the case owns them and can outlive this call.
KeyCase Typed(const char* name, std::string bytes, std::string codes) {
  return {name, [bytes = std::move(bytes)](PtyHarness& h) { h.SendKeys(bytes); }, std::move(codes)};
}

// Leaves it to the harness to send the key, where Typed spells out the exact bytes.
KeyCase Pressed(const char* name, Key key, std::string codes) {
  return {name, [key](PtyHarness& h) { h.PressKey(key); }, std::move(codes)};
}

class ConsoleKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(ConsoleKeys, ReadKeyCharGivesThePcCodes) {
  const KeyCase& c = GetParam();
  // The script gets one key command for each "[" in codes: "[0][72]" makes it "write >; key; key;
  // end". A key that gave fewer codes than expected would leave the script waiting.
  std::string script = "write >";
  for (char ch : c.codes) {
    if (ch == '[') script += "; key";
  }
  PtyHarness h(Utf8(Script(script + "; end")));
  // Keys are sent only after the prompt shows, when the console has taken over the terminal.
  ASSERT_TRUE(h.WaitForText(1, ">"));
  c.press(h);
  ExpectCleanEnd(h, Exited(0));
  EXPECT_EQ(h.Row(1), ">" + c.codes);
}

// Keys without a character give 0 and then a scan code, as on a PC. Up comes in both of its escape
// forms and as a key press. Characters of the PC's set become its codes, such as 130 for e acute,
// and one outside the set gives 0 and 255. Alt2 is split in two literals because "\x1b2" would be
// read as one longer hexadecimal escape. The names become parts of test names, so they must be
// unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    , ConsoleKeys,
    testing::Values(
        Typed("Letter", "a", "[97]"), Typed("Enter", "\r", "[13]"),
        Typed("Delete127", "\x7f", "[8]"), Typed("Backspace8", "\b", "[8]"),
        Typed("LoneEsc", "\x1b", "[27]"), Typed("CtrlZ", "\x1a", "[26]"),
        Typed("CtrlBackslash", "\x1c", "[28]"), Typed("CtrlS", "\x13", "[19]"),
        Typed("CtrlQ", "\x11", "[17]"), Typed("UpCsi", "\x1b[A", "[0][72]"),
        Typed("UpSs3", "\x1bOA", "[0][72]"), Pressed("Up", Key::kUp, "[0][72]"),
        Pressed("Down", Key::kDown, "[0][80]"), Pressed("Left", Key::kLeft, "[0][75]"),
        Pressed("Right", Key::kRight, "[0][77]"), Pressed("Home", Key::kHome, "[0][71]"),
        Pressed("End", Key::kEnd, "[0][79]"), Pressed("PageUp", Key::kPageUp, "[0][73]"),
        Pressed("PageDown", Key::kPageDown, "[0][81]"), Pressed("Insert", Key::kInsert, "[0][82]"),
        Pressed("Delete", Key::kDelete, "[0][83]"), Pressed("F1", Key::kF1, "[0][59]"),
        Pressed("F5", Key::kF5, "[0][63]"), Pressed("F10", Key::kF10, "[0][68]"),
        Pressed("F11", Key::kF11, "[0][133]"), Pressed("F12", Key::kF12, "[0][134]"),
        Typed("Alt2",
              "\x1b"
              "2",
              "[0][121]"),
        Typed("AltQ", "\x1bq", "[0][16]"), Typed("AltShiftM", "\x1bM", "[0][50]"),
        Typed("AltLeftBracket", "\x1b[", "[0][26]"), Typed("EAcute", "\xc3\xa9", "[130]"),
        Typed("LightShade", "\xe2\x96\x91", "[176]"), Typed("ECaron", "\xc4\x9b", "[0][255]"),
        Typed("AltEAcute", "\x1b\xc3\xa9", "[0][255]")),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// Line input starts on row 1 once the console is ready (the keys must not meet the terminal's
// own echo); the line read is written back where the echo left the cursor.
Launch StartLineInputLaunch(const std::string& script) {
  // The word goes to row 25, out of the way of the rows the tests check, and the cursor returns to
  // the top left before the script's own commands.
  return Script("move 1 25; write ready; move 1 1; " + script);
}

PtyHarness StartLineInput(const std::string& script) {
  return PtyHarness(StartLineInputLaunch(script));
}

// Types keys once the console is ready; the program then ends cleanly.
void TypeLines(PtyHarness& h, const std::string& keys) {
  // A failed ASSERT returns from this helper only, not from the test that called it, so the
  // caller's checks still run.
  ASSERT_TRUE(h.WaitForText(25, "ready"));
  h.SendKeys(keys);
  ExpectCleanEnd(h, Exited(0));
}

TEST(ConsoleLineInput, EditsEchoesAndRecallsTheTemplate) {
  struct Case {
    const char* name;
    const char* script;
    std::string keys;
    std::vector<std::pair<int, std::string>> rows;
  };
  // Ctrl-D brings back one character of the earlier line and Ctrl-F all that is left of it. After
  // 1234, two Ctrl-D give 12, the typed x takes the place of 3 and Ctrl-F adds 4: 12x4. With two
  // line commands the second input starts behind the first result, so both share row 2. In the
  // last case a and b fill columns 79 and 80 and c wraps; the first backspace erases c, and the
  // second drops b from the line but not from the screen.
  const Case cases[] = {
      {"typed", "line", "abc\r", {{1, "abc"}, {2, "<abc\\r\\n>"}}},
      {"empty", "line", "\r", {{1, ""}, {2, "<\\r\\n>"}}},
      {"backspace",
       "line",
       "12\x7f"
       "3\r",
       {{1, "13"}, {2, "<13\\r\\n>"}}},
      {"ctrl-s",
       "line",
       "12\x13"
       "3\r",
       {{1, "13"}, {2, "<13\\r\\n>"}}},
      {"ctrl-a",
       "line",
       "ab\x01"
       "c\r",
       {{1, "c"}, {2, "<c\\r\\n>"}}},
      {"ignored keys", "line", "a\x1a\x1b[Ab\r", {{1, "ab"}, {2, "<ab\\r\\n>"}}},
      {"ctrl-d after backspace", "line", "12\x7f\x04\r", {{1, "12"}, {2, "<12\\r\\n>"}}},
      {"ctrl-f", "line; line", "345\r\x06\r", {{2, "<345\\r\\n>345"}, {3, "<345\\r\\n>"}}},
      {"ctrl-d ctrl-f",
       "line; line",
       "1234\r\x04\x04x\x06\r",
       {{2, "<1234\\r\\n>12x4"}, {3, "<12x4\\r\\n>"}}},
      // The character leaves the line but stays on the row above.
      {"backspace in column 1",
       "move 79 1; line",
       "abc\x7f\x7f\r",
       {{1, std::string(78, ' ') + "ab"}, {2, ""}, {3, "<a\\r\\n>"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyHarness h = StartLineInput(std::string(c.script) + "; end");
    TypeLines(h, c.keys);
    for (const auto& [row, text] : c.rows) EXPECT_EQ(h.Row(row), text) << "row " << row;
  }
}

// A typed character of the PC character set is one character of the line, shown as its glyph;
// Alt+key and characters the PC does not have change nothing.
TEST(ConsoleLineInput, TypedCharacterIsOneKey) {
  struct Case {
    const char* name;
    std::string keys;
    std::string row1;
    std::string line;
  };
  // E acute arrives as two bytes but is stored as the single PC code 0x82, so one backspace
  // removes it whole. E caron is not in the PC's set and is dropped, as are Alt+3 and Alt+x, which
  // leaves 124 of the fourth input.
  const Case cases[] = {
      {"e acute", "\xc3\xa9\r", "\xc3\xa9", "<\\x82\\r\\n>"},
      {"e acute and backspace", "\xc3\xa9\x7f\r", "", "<\\r\\n>"},
      {"e caron",
       "a\xc4\x9b"
       "b\r",
       "ab", "<ab\\r\\n>"},
      {"alt keys",
       "12\x1b"
       "3\x1bx4\r",
       "124", "<124\\r\\n>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyHarness h(Utf8(StartLineInputLaunch("line; end")));
    TypeLines(h, c.keys);
    EXPECT_EQ(h.Row(1), c.row1);
    EXPECT_EQ(h.Row(2), c.line);
  }
}

// Without UTF-8 the terminal's bytes are the keys.
TEST(ConsoleLineInput, OnATerminalWithoutUtf8TypedBytesStayBytes) {
  Launch launch = StartLineInputLaunch("line; end");
  launch.env.emplace_back("LC_ALL", "C");
  PtyHarness h(launch);
  TypeLines(h, "\xc3\xa9\r");
  // The same two bytes that made one character above are now two characters of the line, each kept
  // with its own value.
  EXPECT_EQ(h.Row(2), "<\\xC3\\xA9\\r\\n>");
}

TEST(ConsoleLineInput, EscClearsTheLine) {
  PtyHarness h = StartLineInput("line; end");
  ASSERT_TRUE(h.WaitForText(25, "ready"));
  h.SendKeys("ab");
  // Waiting for the echo makes sure that there is something to erase, so the empty row below is
  // the work of Esc.
  ASSERT_TRUE(h.WaitForText(1, "ab"));
  h.SendKeys("\x1b");  // alone, so it cannot start an escape sequence
  // The c must not follow Esc too closely, or the two would be read as Alt+C. The erased echo
  // shows that Esc has already been taken as a key of its own.
  ASSERT_TRUE(h.WaitUntil([&] { return h.Row(1).empty(); }, "the echo erased"));
  h.SendKeys("c\r");
  ExpectCleanEnd(h, Exited(0));
  EXPECT_EQ(h.Row(2), "<c\\r\\n>");
}

TEST(ConsoleLineInput, HoldsAtMost126Characters) {
  PtyHarness h = StartLineInput("line; end");
  // Four characters more than fit: the extra ones are neither stored nor echoed, and Enter still
  // ends the full line.
  TypeLines(h, std::string(130, 'x') + "\r");
  EXPECT_EQ(h.Row(1), std::string(80, 'x'));
  EXPECT_EQ(h.Row(2), std::string(46, 'x'));
  // The 126 characters are echoed as 80 on row 1 and 46 on row 2. Written back with the brackets
  // and the visible \r\n they take 132 cells, so the result wraps from row 3 to row 4 and the two
  // rows are joined before comparing.
  EXPECT_EQ(h.Row(3) + h.Row(4), "<" + std::string(126, 'x') + "\\r\\n>");
}

}  // namespace
}  // namespace e2e
