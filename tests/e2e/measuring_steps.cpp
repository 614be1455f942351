/*
 * Drives a measuring program through a pseudo-terminal harness and compares the screen, cursor,
 * colours and exit state with what is expected. In the order of a run, ShowsPortMenu comes first,
 * then ChoosePort, WaitForRows or ExpectMeasuringScreen, and at the end ExpectNormalEnd or
 * ExpectReportAfterThePauses. Functions that return an AssertionResult leave the verdict to the
 * caller, while the Expect functions record failures themselves. Checks that do not wait read the
 * screen as it stands, so a waiting step has to come before them.
 */
#include "tests/e2e/measuring_steps.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <utility>

namespace e2e {

namespace {

// One count window: 20 gate periods of 59,648 clocks of the timer's 1,193,182 Hz input.
constexpr double WINDOW_SECONDS = 20.0 * 59648.0 / 1193182.0;
// How far above a whole number of rises per window the frequency is set: well above what the
// few microseconds between the gate's reloads and the samples beside them can take away, and
// small enough that an extra rise is as unlikely.
constexpr double RISES_ABOVE = 0.0005;

std::string WithoutTrailingBlanks(std::string_view text) {
  // "AB  " has its last non-blank at index 1 and keeps 2 characters; a text of blanks alone finds
  // npos and becomes empty.
  const size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

}  // namespace

std::string At(int column, std::string_view text) {
  // Columns count from 1, so column 27 puts 26 blanks in front. A column below 1 would turn into a
  // huge unsigned length.
  return std::string(static_cast<size_t>(column - 1), ' ') + std::string(text);
}

std::string TemperatureLine(std::string_view value) {
  return At(27, "TEPLOTA JE " + std::string(value) + " stCelsia");
}

std::string ReportPattern(int code) {
  char text[32];
  std::snprintf(text, sizeof text, "Runtime error %03d", code);
  // The code is padded to three digits, so 2 is looked for as "002". The final dot is escaped to
  // match only a real full stop.
  return text + std::string(" at [0-9A-F]{4}:[0-9A-F]{4}\\.");
}

void LetTimePass(PtyHarness& h, std::chrono::milliseconds time) {
  const std::chrono::steady_clock::time_point until = std::chrono::steady_clock::now() + time;
  // The limit lies DEFAULT_TIMEOUT beyond the time asked for, so the condition is met well before
  // the wait can run out. A failed ASSERT leaves only this function; the caller's test goes on.
  ASSERT_TRUE(h.WaitUntil([&] { return std::chrono::steady_clock::now() >= until; }, "time to pass",
                          time + DEFAULT_TIMEOUT));
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string HertzCounting(int count) {
  char text[32];
  // For a count of 100 this is 100.0005 / 0.999814, written as "100.019109".
  std::snprintf(text, sizeof text, "%.6f", (count + RISES_ABOVE) / WINDOW_SECONDS);
  return text;
}

// Every number is followed by a tab, the sixth too. LinearUdaj(-40, 20) gives -40, -20, 0, 20, 40
// and 60, so a count of 10 stands for 10 * 50 / 20 = 25 degrees.
std::string LinearUdaj(int count_at_zero, int counts_per_ten_degrees) {
  std::string udaj;
  for (int k = 0; k < 6; ++k) {
    udaj += std::to_string(count_at_zero + k * counts_per_ten_degrees) + "\t";
  }
  return udaj;
}

testing::AssertionResult ShowsPortMenu(PtyHarness& h, const MenuTitle& title) {
  if (testing::AssertionResult shown = h.WaitForText(7, PORT_LIST); !shown) return shown;
  // The notice's wording is the program's own: any printable text of its length, not starting
  // with a blank, so that the title starts in its column.
  const std::string row3 = h.Row(3);
  const size_t start = static_cast<size_t>(title.column - 1);
  // Rows come without trailing blanks, so a heading that ends in blanks could never match as
  // given.
  const std::string heading = WithoutTrailingBlanks(title.heading);
  // The length is compared first: only when it fits are row3[start] and both substr calls sure to
  // stay inside the row. With column 20, a notice of 30 and a heading of 10 the row must have 19 +
  // 30 + 10 = 59 characters.
  bool title_right = row3.size() == start + title.notice_length + heading.size() &&
                     row3.substr(0, start) == std::string(start, ' ') && row3[start] != ' ' &&
                     row3.substr(start + title.notice_length) == heading;
  for (size_t i = start; title_right && i < start + title.notice_length; ++i) {
    title_right = row3[i] >= ' ' && row3[i] <= '~';
  }
  if (!title_right) {
    return testing::AssertionFailure()
           << "row 3 should be a " << title.notice_length << "-character notice then \""
           << title.heading << "\" from column " << title.column << "\n"
           << h.Dump();
  }
  // Row 3 has passed its own check and is compared with itself here; apart from it and rows 5 and
  // 7, each row must be empty.
  for (int row = 1; row <= h.Rows(); ++row) {
    std::string want = row == 3 ? row3 : "";
    if (row == 5) want = At(26, PORT_HEADING);
    if (row == 7) want = At(20, PORT_LIST);
    if (h.Row(row) != want) {
      return testing::AssertionFailure() << "row " << row << " should read \"" << want << "\"\n"
                                         << h.Dump();
    }
  }
  if (h.CursorVisible()) return testing::AssertionFailure() << "cursor visible\n" << h.Dump();
  return RowsHaveColours(h, 1, h.Rows(), 0, 7);
}

testing::AssertionResult ChoosePort(PtyHarness& h, std::string_view key) {
  h.SendKeys(key);
  return h.WaitForText(4, END_HINT);
}

testing::AssertionResult WaitForRows(PtyHarness& h, const std::vector<RowMatcher>& rows) {
  // The description is built before the wait, so a timeout can name every row and what was
  // expected of it.
  std::ostringstream what;
  const char* separator = "";
  for (const auto& [row, matcher] : rows) {
    what << separator << "row " << row << " that ";
    matcher.DescribeTo(&what);
    separator = " and ";
  }
  return h.WaitUntil(
      [&] {
        // All rows are tested in one call of the condition, so matches from different moments
        // cannot add up to a success. An empty list succeeds at once.
        return std::all_of(rows.begin(), rows.end(), [&](const RowMatcher& expected) {
          return expected.second.Matches(h.Row(expected.first));
        });
      },
      what.str());
}

testing::AssertionResult RowsHaveColours(const PtyHarness& h, int first, int last, int foreground,
                                         int background) {
  // Stops at the first wrong cell and adds its position and the screen to the message. A range
  // with first above last passes without looking at a cell.
  for (int row = first; row <= last; ++row) {
    for (int column = 1; column <= h.Columns(); ++column) {
      testing::AssertionResult cell = HasColours(h.CellAt(column, row), foreground, background);
      if (!cell) return cell << " at " << Position{column, row} << "\n" << h.Dump();
    }
  }
  return testing::AssertionSuccess();
}

void ExpectMeasuringScreen(const PtyHarness& h) {
  EXPECT_TRUE(RowsHaveColours(h, 1, h.Rows(), 0, 7));
  EXPECT_FALSE(h.CursorVisible()) << h.Dump();
  EXPECT_EQ(h.Row(4), At(22, END_HINT)) << h.Dump();
  EXPECT_EQ(h.Row(3), "") << h.Dump();
  for (int row = 1; row <= h.Rows(); ++row) {
    // Searches inside each row instead of comparing whole rows, because the measured texts
    // elsewhere on the screen are not known here.
    EXPECT_EQ(h.Row(row).find(PORT_HEADING), std::string::npos) << h.Dump();
    EXPECT_EQ(h.Row(row).find(PORT_LIST), std::string::npos) << h.Dump();
  }
}

void ExpectBlankBut(const PtyHarness& h, const std::vector<int>& rows) {
  for (int row = 1; row <= h.Rows(); ++row) {
    if (std::find(rows.begin(), rows.end(), row) == rows.end()) {
      EXPECT_EQ(h.Row(row), "") << "row " << row << "\n" << h.Dump();
    }
  }
}

void ExpectTerminalAndTimerRestored(KitRun& run) {
  const PtyHarness& h = run.harness();
  // The pen is what would colour the next text written, so leftover colours show up here even when
  // the screen itself looks right.
  EXPECT_EQ(h.TerminalModeChanges(), "");
  EXPECT_TRUE(h.CurrentPen().foreground.is_default && h.CurrentPen().background.is_default)
      << "colours left set after the program's last byte: " << h.CurrentPen().foreground << " on "
      << h.CurrentPen().background;
  EXPECT_TRUE(run.HardwareLeftStandard()) << "simulated PC at the end: " << run.HardwareReport();
}

// GoogleTest finds this overload by the argument's namespace and prints the case's name instead of
// the bytes of the struct.
void PrintTo(const CalibrationFailure& c, std::ostream* os) { *os << c.name; }

std::string StderrToFile(KitRun& run) {
  // Changes the launch settings, so it has to be called before the program starts.
  run.launch().stderr_path = run.dir().File("stderr");
  return run.launch().stderr_path;
}

void ExpectReportAfterThePauses(PtyHarness& h, int code) {
  // The clock is read before the key is sent, so the measured time cannot come out shorter than
  // the program's own pauses.
  const std::chrono::steady_clock::time_point port_key = std::chrono::steady_clock::now();
  h.SendKeys("1");
  ASSERT_EQ(h.WaitForExit(), Exited(code)) << h.Dump();
  const double seconds = SecondsSince(port_key);
  EXPECT_GE(seconds, 0.9);
  EXPECT_LE(seconds, 5.0);
  EXPECT_THAT(h.Output(), testing::ContainsRegex(ReportPattern(code)));
}

void ExpectNormalEnd(KitRun& run, std::string_view key) {
  PtyHarness& h = run.harness();
  // The final screen is settled only once the program has ended, so this wait comes first, and a
  // wrong end skips the checks that would then mean little.
  ASSERT_EQ(h.WaitForExit(), Exited(0)) << h.Dump();
  ExpectBlankBut(h, {});
  EXPECT_TRUE(RowsHaveColours(h, 1, h.Rows(), DEFAULT_COLOUR, DEFAULT_COLOUR));
  EXPECT_TRUE(h.CursorVisible()) << h.Dump();
  EXPECT_EQ(h.Cursor(), (Position{1, 1}));
  EXPECT_EQ(h.PendingInput(), key) << "the key that ended the loop should still be waiting";
  ExpectTerminalAndTimerRestored(run);
}

std::map<int, std::vector<std::string>> RowsSeenUntilExit(PtyHarness& h,
                                                          const std::vector<int>& rows) {
  std::map<int, std::vector<std::string>> seen;
  // Runs at each look at the screen and compares only with the last text noted: A, A, B, A is kept
  // as A, B, A. Returning false keeps the wait going, since no screen seen on the way should end
  // it.
  auto note = [&] {
    for (int row : rows) {
      std::vector<std::string>& texts = seen[row];
      std::string text = h.Row(row);
      if (texts.empty() || texts.back() != text) texts.push_back(std::move(text));
    }
    return false;
  };
  // The wait gives up when the program ends, after a last look at the finished screen; the
  // caller's WaitForExit tells how it ended.
  static_cast<void>(h.WaitUntil(note, "the end of the program"));
  return seen;
}

}  // namespace e2e
