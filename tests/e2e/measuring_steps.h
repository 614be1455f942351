// Steps and checks shared by the end-to-end tests of the measuring programs (fixture, station,
// thermo): the port menu, the measuring screen, and what each road out leaves behind.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/common/kit_programs.h"
#include "tests/common/pty_harness.h"

namespace e2e {

inline constexpr std::string_view PORT_HEADING = "! VYBER PORT PRO MERENI !";
inline constexpr std::string_view PORT_LIST = "! <1>COM1; <2>COM2; <3>COM3; <4>COM4 !";
inline constexpr std::string_view END_HINT = "! UKONCENI MERENI STISKNI MEZERNIK !";

// A row as PtyHarness::Row shows it when text starts at column and nothing follows.
std::string At(int column, std::string_view text);

// The temperature line of station (row 7) and thermo (row 12), with the value's text.
std::string TemperatureLine(std::string_view value);

// The run-time error report with this code, as a regular expression.
std::string ReportPattern(int code);

// Lets the program run on for a while, the harness still reading its output.
void LetTimePass(PtyHarness& h, std::chrono::milliseconds time);

// Seconds of the real clock since start.
double SecondsSince(std::chrono::steady_clock::time_point start);

// The frequency, as SENSORBOX text, of a square wave that one count window turns into exactly
// count rises: a hair above count per window, so that neither neighbouring count is likely.
std::string HertzCounting(int count);

// A "udaj" of six evenly spaced counts: count c is 10 * (c - count_at_zero) /
// counts_per_ten_degrees degrees on every segment. With a negative count_at_zero the counts of
// interest can stay low: the simulated PC samples on the real clock, and a busy machine that
// holds up its sampling now and then loses rises of a fast input, seldom of a slow one.
std::string LinearUdaj(int count_at_zero, int counts_per_ten_degrees);

// The title that a program gives its port menu: a maker's notice of the given length, then the
// heading, from column on row 3.
struct MenuTitle {
  int column;
  size_t notice_length;
  std::string_view heading;
};

// Waits for the port menu and checks its texts, their places and colours, and the hidden cursor.
testing::AssertionResult ShowsPortMenu(PtyHarness& h, const MenuTitle& title);

// Types the port key and waits for the measuring screen's row-4 line.
testing::AssertionResult ChoosePort(PtyHarness& h, std::string_view key = "1");

// A row number and what its text (as PtyHarness::Row gives it) must satisfy.
using RowMatcher = std::pair<int, testing::Matcher<const std::string&>>;

// Waits until every one of the rows satisfies its matcher at the same moment. A program that
// measures a steady input shows the same texts every cycle, so a later cycle makes up for one
// that a busy machine disturbed.
testing::AssertionResult WaitForRows(PtyHarness& h, const std::vector<RowMatcher>& rows);

// Every cell of rows first to last shows these colours (palette numbers or DEFAULT_COLOUR).
testing::AssertionResult RowsHaveColours(const PtyHarness& h, int first, int last, int foreground,
                                         int background);

// While a program measures: black on light grey everywhere, the cursor hidden, the row-4 line at
// column 22 and nothing of the port menu.
void ExpectMeasuringScreen(const PtyHarness& h);

// Every row other than these shows nothing.
void ExpectBlankBut(const PtyHarness& h, const std::vector<int>& rows);

// What every road out leaves: the terminal's modes as before, its default colours for whatever
// comes next, and timer channel 0 in its standard setting with interrupts enabled.
void ExpectTerminalAndTimerRestored(KitRun& run);

// A "udaj" that station and thermo refuse, the code of the report they end with and a part of
// the line in plain words that follows it on standard error.
struct CalibrationFailure {
  const char* name;
  const char* udaj;  // nullptr: no file
  int code;
  const char* explanation;
};

// Runs the program with its standard error in a file of the run's folder, and returns the
// file's path.
std::string StderrToFile(KitRun& run);
void PrintTo(const CalibrationFailure& c, std::ostream* os);

// Types the port key at the menu and checks that the program ends with the report's code about
// 1 s later, after the pauses of its preparation.
void ExpectReportAfterThePauses(PtyHarness& h, int code);

// Waits for the end and checks the normal end: exit status 0, a blank screen in the terminal's
// colours, the cursor visible at the top-left, key still waiting, and the restored state above.
void ExpectNormalEnd(KitRun& run, std::string_view key);

// Waits for the end of the program, noting every text each of rows showed on the way (each
// change once, in order), so a test can tell which cycles ran before a screen that the end
// clears.
std::map<int, std::vector<std::string>> RowsSeenUntilExit(PtyHarness& h,
                                                          const std::vector<int>& rows);

}  // namespace e2e
