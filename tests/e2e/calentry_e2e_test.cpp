// calentry end to end: the six counts typed at the terminal, the prompts' layout, the line
// editor, and what "udaj" holds after each way the program can end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/kit_programs.h"
#include "tests/common/pty_harness.h"

namespace e2e {
namespace {

using testing::ElementsAre;
using testing::MatchesRegex;

const std::string OLD_UDAJ = "1\t2\t3\t4\t5\t6\t";
const std::string SAMPLE_TEXT = "1000\t1100\t1210\t1330\t1460\t1600\t";
constexpr const char* REPORT_106 = "Runtime error 106 at [0-9A-F]{4}:[0-9A-F]{4}\\.";

// The names in the run's directory, sorted; the simulated PC's report is always among them
// once the program has ended.
std::vector<std::string> FileNames(const KitRun& run) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(run.dir().path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Udaj(const KitRun& run) { return ReadWholeFile(run.dir().File("udaj")); }

// A complete run: status 0, the terminal as found, the screen cleared in its own colours with
// the cursor visible at the top-left, and no temporary file left beside "udaj".
void ExpectCompleteRun(KitRun& run) {
  PtyHarness& h = run.harness();
  ASSERT_EQ(h.WaitForExit(), Exited(0)) << h.Dump();
  EXPECT_EQ(h.TerminalModeChanges(), "");
  for (int row = 1; row <= h.Rows(); ++row) EXPECT_EQ(h.Row(row), "") << h.Dump();
  EXPECT_TRUE(HasColours(h.CellAt(1, 1), DEFAULT_COLOUR, DEFAULT_COLOUR));
  EXPECT_TRUE(h.CursorVisible());
  EXPECT_EQ(h.Cursor(), (Position{1, 1}));
  EXPECT_THAT(FileNames(run), ElementsAre("hardware-report", "udaj"));
}

TEST(CalentryRun, SixValuesEachWithEnterWriteTheThirtyByteFile) {
  KitRun run("calentry");
  PtyHarness& h = run.Start();
  const char* values[] = {"1000", "1100", "1210", "1330", "1460", "1600"};
  // A row reads without its trailing blanks, the prompt's own last blank among them.
  const char* prompts[] = {"g =", "h =", "i =", "j =", "k =", "l ="};
  for (int k = 0; k < 6; ++k) {
    ASSERT_TRUE(h.WaitForText(k + 1, prompts[k]));
    EXPECT_EQ(h.Cursor(), (Position{5, k + 1}));
    h.SendKeys(std::string(values[k]) + "\r");
    if (k < 5) {
      ASSERT_TRUE(h.WaitForText(k + 2, prompts[k + 1]));
      EXPECT_EQ(h.Row(k + 1), std::string(prompts[k]) + " " + values[k]);
    }
  }
  ExpectCompleteRun(run);
  EXPECT_EQ(Udaj(run), SAMPLE_TEXT);  // 30 bytes
}

TEST(CalentryRun, OpensBlackOnLightGreyWithTheFirstPromptAtTheTopLeft) {
  KitRun run("calentry");
  PtyHarness& h = run.Start();
  ASSERT_TRUE(h.WaitForText(1, "g ="));
  EXPECT_EQ(h.Row(1), "g =");
  EXPECT_EQ(h.CellAt(1, 1).character, U'g');
  EXPECT_TRUE(h.CursorVisible());
  EXPECT_EQ(h.Cursor(), (Position{5, 1}));
  EXPECT_FALSE(h.AlternateScreen());
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      ASSERT_TRUE(HasColours(h.CellAt(col, row), 0, 7)) << Position{col, row} << "\n" << h.Dump();
    }
  }
}

TEST(CalentryRun, SixValuesOnOneLineFinishWithOneEnter) {
  KitRun run("calentry");
  PtyHarness& h = run.Start();
  ASSERT_TRUE(h.WaitForText(1, "g ="));
  h.SendKeys("1000 1100 1210 1330 1460 1600\r");
  ExpectCompleteRun(run);
  EXPECT_EQ(Udaj(run), SAMPLE_TEXT);
}

// Values already waiting on the line answer their prompts at once, so those prompts stand side
// by side on the row below the line, followed by the one that waits.
TEST(CalentryRun, WaitingValuesPutTheirPromptsSideBySide) {
  struct Case {
    const char* first_line;
    const char* row_below;
    const char* rest;
  };
  const Case cases[] = {
      {"1000 1100", "h = i =", "1210 1330 1460 1600"},
      {"1000 1100 1210 1330 1460", "h = i = j = k = l =", "1600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_line);
    KitRun run("calentry");
    PtyHarness& h = run.Start();
    ASSERT_TRUE(h.WaitForText(1, "g ="));
    h.SendKeys(std::string(c.first_line) + "\r");
    ASSERT_TRUE(h.WaitForText(2, c.row_below));
    EXPECT_EQ(h.Row(1), std::string("g = ") + c.first_line);
    EXPECT_EQ(h.Row(2), c.row_below);
    EXPECT_EQ(h.Cursor(), (Position{static_cast<int>(std::string(c.row_below).size()) + 2, 2}));
    EXPECT_EQ(h.WaitForExit(Timeout(300)).kind, ProcessEnd::kTimedOut) << "it should wait";
    h.SendKeys(std::string(c.rest) + "\r");
    ExpectCompleteRun(run);
    EXPECT_EQ(Udaj(run), SAMPLE_TEXT);
  }
}

TEST(CalentryRun, EnterAloneMovesDownAndTheNextValueAnswersTheSamePrompt) {
  KitRun run("calentry");
  PtyHarness& h = run.Start();
  ASSERT_TRUE(h.WaitForText(1, "g ="));
  h.SendKeys("\r");
  ASSERT_TRUE(h.WaitUntil([&] { return h.Cursor() == Position{1, 2}; }, "the cursor on row 2"));
  h.SendKeys("   \r");  // blanks only: passed over like an empty line
  ASSERT_TRUE(h.WaitUntil([&] { return h.Cursor() == Position{1, 3}; }, "the cursor on row 3"));
  EXPECT_EQ(h.Row(1), "g =");
  EXPECT_EQ(h.Row(2), "");
  h.SendKeys("1000\r");
  ASSERT_TRUE(h.WaitForText(4, "h ="));
  EXPECT_EQ(h.Row(3), "1000");
  h.SendKeys("1100 1210 1330 1460 1600\r");
  ExpectCompleteRun(run);
  EXPECT_EQ(Udaj(run), SAMPLE_TEXT);
}

struct TypedValues {
  const char* name;
  const char* line;
  const char* written;
  friend void PrintTo(const TypedValues& values, std::ostream* os) { *os << values.line; }
};

class CalentryValues : public testing::TestWithParam<TypedValues> {};

TEST_P(CalentryValues, AreWrittenAsTheirShortestDecimalText) {
  KitRun run("calentry");
  PtyHarness& h = run.Start();
  ASSERT_TRUE(h.WaitForText(1, "g ="));
  h.SendKeys(std::string(GetParam().line) + "\r");
  ExpectCompleteRun(run);
  EXPECT_EQ(Udaj(run), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Typed, CalentryValues,
    testing::Values(TypedValues{"SignsHexAndLeadingZeros", "-20 $3E8 +7 0007 $7FFFFFFF -2147483648",
                                "-20\t1000\t7\t7\t2147483647\t-2147483648\t"},
                    TypedValues{"DescendingAndEqualAsTyped", "1600 1460 1460 1330 1000 1000",
                                "1600\t1460\t1460\t1330\t1000\t1000\t"},
                    // Were the seventh token ever read, 12.5 would end the program with 106.
                    TypedValues{"SeventhNeverUsed", "1 2 3 4 5 6 12.5", "1\t2\t3\t4\t5\t6\t"}),
    [](const testing::TestParamInfo<TypedValues>& info) { return info.param.name; });

// A malformed value at the third prompt ends the run right after its line; "udaj" is as before
// the run, or still missing, and no temporary file is left.
TEST(CalentryRun, MalformedValueEndsWith106AndWritesNothing) {
  for (const bool had_udaj : {true, false}) {
    SCOPED_TRACE(had_udaj ? "with an earlier udaj" : "without udaj");
    KitRun run("calentry", "", had_udaj ? &OLD_UDAJ : nullptr);
    PtyHarness& h = run.Start();
    ASSERT_TRUE(h.WaitForText(1, "g ="));
    h.SendKeys("1000\r1100\r12.5\r");
    ASSERT_EQ(h.WaitForExit(), Exited(106)) << h.Dump();
    EXPECT_EQ(h.TerminalModeChanges(), "");
    EXPECT_EQ(h.Row(3), "i = 12.5");
    EXPECT_THAT(h.Row(4), MatchesRegex(REPORT_106)) << h.Dump();
    EXPECT_EQ(h.Row(5), "");
    EXPECT_EQ(h.Cursor(), (Position{1, 5}));
    EXPECT_TRUE(HasColours(h.CellAt(40, 10), 0, 7)) << "the colours stay";
    if (had_udaj) {
      EXPECT_EQ(Udaj(run), OLD_UDAJ);
      EXPECT_THAT(FileNames(run), ElementsAre("hardware-report", "udaj"));
    } else {
      EXPECT_THAT(FileNames(run), ElementsAre("hardware-report"));
    }
  }
}

// Run as root, so the permission bits themselves must count, not what access() would say.
TEST(CalentryRun, ReadOnlyUdajEndsWith5BeforeTheFirstPrompt) {
  KitRun run("calentry", "", &OLD_UDAJ);
  ASSERT_EQ(chmod(run.dir().File("udaj").c_str(), 0444), 0);
  PtyHarness& h = run.Start();
  ASSERT_EQ(h.WaitForExit(), Exited(5)) << h.Dump();
  EXPECT_EQ(h.TerminalModeChanges(), "");
  EXPECT_THAT(h.Row(1), MatchesRegex("Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\\."))
      << h.Dump();
  for (int row = 2; row <= h.Rows(); ++row) EXPECT_EQ(h.Row(row), "") << h.Dump();
  EXPECT_TRUE(HasColours(h.CellAt(40, 10), 0, 7)) << "the cleared screen";
  EXPECT_THAT(h.Output(), testing::Not(testing::HasSubstr("g = ")));
  EXPECT_EQ(Udaj(run), OLD_UDAJ);
  EXPECT_THAT(FileNames(run), ElementsAre("hardware-report", "udaj"));
}

// Ctrl-C and SIGTERM while a line is awaited: status 255, "^C" only for Ctrl-C, and nothing of
// the values typed so far reaches "udaj".
TEST(CalentryRun, InterruptWhileWaitingForALineWritesNothing) {
  struct Case {
    const char* name;
    bool ctrl_c;
    bool had_udaj;
  };
  const Case cases[] = {
      {"Ctrl-C with an earlier udaj", true, true},
      {"Ctrl-C without udaj", true, false},
      {"SIGTERM with an earlier udaj", false, true},
      {"SIGTERM without udaj", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KitRun run("calentry", "", c.had_udaj ? &OLD_UDAJ : nullptr);
    PtyHarness& h = run.Start();
    ASSERT_TRUE(h.WaitForText(1, "g ="));
    h.SendKeys("1000 1100\r12");
    ASSERT_TRUE(h.WaitForText(2, "h = i = 12"));
    if (c.ctrl_c) {
      h.SendKeys("\x03");
    } else {
      h.SendSignal(SIGTERM);
    }
    ASSERT_EQ(h.WaitForExit(), Exited(255)) << h.Dump();
    EXPECT_EQ(h.TerminalModeChanges(), "");
    EXPECT_EQ(h.Row(2), c.ctrl_c ? "h = i = 12^C" : "h = i = 12");
    EXPECT_EQ(h.Cursor(), c.ctrl_c ? (Position{1, 3}) : (Position{11, 2}));
    EXPECT_TRUE(h.CursorVisible());
    if (c.had_udaj) {
      EXPECT_EQ(Udaj(run), OLD_UDAJ);
      EXPECT_THAT(FileNames(run), ElementsAre("hardware-report", "udaj"));
    } else {
      EXPECT_THAT(FileNames(run), ElementsAre("hardware-report"));
    }
  }
}

// Types text at the prompt on row, then presses key: the row shows `after` once the key has
// edited the line.
testing::AssertionResult TypeThenPress(PtyHarness& h, int row, const std::string& text, Key key,
                                       const std::string& after) {
  h.SendKeys(text);
  testing::AssertionResult typed = h.WaitForText(row, text);
  if (!typed) return typed;
  h.PressKey(key);
  return h.WaitUntil([&] { return h.Row(row) == after; }, "the line edited to \"" + after + "\"");
}

// The line editor in calentry's own lines: every edit shows on the screen, and the values
// written prove what the lines held.
TEST(CalentryRun, LineEditingEndToEnd) {
  KitRun run("calentry");
  PtyHarness& h = run.Start();
  ASSERT_TRUE(h.WaitForText(1, "g ="));

  // Backspace takes back the last character, Esc the whole line, on the screen too.
  ASSERT_TRUE(TypeThenPress(h, 1, "10x", Key::kBackspace, "g = 10"));
  h.SendKeys("00\r");
  ASSERT_TRUE(h.WaitForText(2, "h ="));
  EXPECT_EQ(h.Row(1), "g = 1000");
  ASSERT_TRUE(TypeThenPress(h, 2, "999", Key::kEscape, "h ="));
  h.SendKeys("1100\r");
  ASSERT_TRUE(h.WaitForText(3, "i ="));
  EXPECT_EQ(h.Row(2), "h = 1100");

  // Ctrl-F recalls the rest of the previous line, Ctrl-D one character of it.
  h.SendKeys("12\x06\r");
  ASSERT_TRUE(h.WaitForText(4, "j ="));
  EXPECT_EQ(h.Row(3), "i = 1200");
  h.SendKeys(
      "\x04\x04"
      "3\x06\r");
  ASSERT_TRUE(h.WaitForText(5, "k ="));
  EXPECT_EQ(h.Row(4), "j = 1230");

  // 126 characters fill the line (wrapping onto row 6); a 127th is neither echoed nor stored:
  // stored, the 9 would answer the last prompt.
  h.SendKeys("1400" + std::string(122, ' '));
  ASSERT_TRUE(h.WaitUntil([&] { return h.Cursor() == Position{51, 6}; }, "126 characters"));
  h.SendKeys("9\r");
  ASSERT_TRUE(h.WaitForText(7, "l ="));
  EXPECT_EQ(h.Row(5), "k = 1400");
  EXPECT_EQ(h.Row(6), "");
  EXPECT_EQ(h.Row(7), "l =");

  // Arrows, Ctrl-Z and the halves of extended keys change nothing.
  h.SendKeys("16");
  h.PressKey(Key::kLeft);
  h.SendKeys("\x1a");
  h.PressKey(Key::kUp);
  h.PressKey(Key::kF1);
  h.SendKeys("00");
  ASSERT_TRUE(h.WaitForText(7, "l = 1600"));
  EXPECT_EQ(h.Row(7), "l = 1600");
  h.SendKeys("\r");
  ExpectCompleteRun(run);
  EXPECT_EQ(Udaj(run), "1000\t1100\t1200\t1230\t1400\t1600\t");
}

}  // namespace
}  // namespace e2e
