// The page's text: outside text escaped, the warnings of the latest record, an empty file; and
// the page's file replaced whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/exit_status.h"
#include "base/stop_requests.h"
#include "record/record_time.h"
#include "sensorreport/archive.h"
#include "sensorreport/atomic_file.h"
#include "sensorreport/climate_summary.h"
#include "sensorreport/csv_reader.h"
#include "sensorreport/html_text.h"
#include "sensorreport/local_time.h"
#include "sensorreport/options.h"
#include "sensorreport/page.h"
#include "sensorreport/port_report.h"
#include "sensorreport/summary_cache.h"
#include "tests/common/test_files.h"
#include "tests/unit/in_zone.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// Checks the HTML that the page builder returns for reports made in memory or read from a small
// CSV file, then checks the function that puts such a page on disk. The page tests build a report,
// ask for the page at a fixed time and search its text, so no result hangs on the real clock. One
// of them goes the longer way, from a written file through the archive reader and the summary
// cache, and there the order of the calls matters. The disk tests use a scratch directory of their
// own and look at the content, the mode and the names left in it.
constexpr int64_t MINUTE = 60'000;

// Makes one record a minute from midnight UTC, so 10 minutes put the latest at 00:09. Only the
// last record takes last_status; when that is not kOk it has no temperature but still has wind.
// The two wind fields are set by hand and must agree: 4.5 m/s times 3.6 is 16.2 km/h. EndReport
// comes once, after the last record.
PortReport ReportOfMinutes(int minutes, RecordStatus last_status) {
  PortReport report = MakePortReport("COM1.csv");
  const int64_t start = *ParseUtcTime("2026-12-23T00:00:00.000Z");
  for (int i = 0; i < minutes; ++i) {
    Record record;
    record.time_ms = start + i * MINUTE;
    record.port = PortName("COM1");
    record.status = i + 1 == minutes ? last_status : RecordStatus::kOk;
    if (record.status == RecordStatus::kOk) record.temperature_c = 3.25;
    record.wind_m_s = 4.5;
    record.wind_km_h = 16.2;
    AddToReport(report, record, true);
  }
  EndReport(report);
  return report;
}

TEST(SensorreportPage, OutsideTextIsEscaped) {
  std::vector<PortReport> reports;
  reports.push_back(ReportOfMinutes(10, RecordStatus::kOk));
  // The name is set after the report is built, so markup reaches the page through a file's name as
  // well as through the title.
  reports.back().files = {"<a href='x'>&.csv"};
  // A time of 0 lies decades before the records. Tests that pass it look only at text that does
  // not depend on the page's age.
  const std::string html = PageHtml("Roof & <script>alert(1)</script>", reports, 0, SiUnits());
  EXPECT_THAT(html, HasSubstr("<title>Roof &amp; &lt;script&gt;alert(1)&lt;/script&gt;</title>"));
  EXPECT_THAT(html, HasSubstr("&lt;a href=&#39;x&#39;&gt;&amp;.csv"));
  // This also holds the page to having no script element of its own.
  EXPECT_THAT(html, Not(HasSubstr("<script")));
  EXPECT_THAT(html, Not(HasSubstr("<a href='x'>")));
}

// Text that a page cannot hold, replaced so that a reader sees that something was there.
TEST(SensorreportPage, TextThatIsNotUtf8OrHoldsControlsIsReplacedVisibly) {
  struct Case {
    std::string text;
    std::string html;
  };
  // A control character becomes its visible picture, as 0x1B becomes ␛. Bytes that are not valid
  // UTF-8 give one replacement mark each, so the cut sequence E2 82 gives two and the surrogate ED
  // A0 80 three. A well-formed C1 control or noncharacter gives a single mark for the whole
  // character. The text with a NUL needs its length of 8 given, or the string would end at "nul".
  for (const Case& c : {
           Case{"Wetter in Köln, 5 °C", "Wetter in Köln, 5 °C"},
           Case{"\xF0\x9F\x8C\xA7 rain", "\xF0\x9F\x8C\xA7 rain"},
           Case{"/nonexistent\x1b[7m/p.html", "/nonexistent␛[7m/p.html"},
           Case{"tab\there\nnew line\x7F", "tab␉here␊new line␡"},
           Case{std::string("nul\0byte", 8), "nul␀byte"},
           Case{"Latin-1 K\xF6ln", "Latin-1 K�ln"},
           Case{"cut \xE2\x82", "cut ��"},
           Case{"overlong \xC0\xAF, surrogate \xED\xA0\x80", "overlong ��, surrogate ���"},
           Case{"past U+10FFFF \xF4\x90\x80\x80, lead \xF8\x90\x80\x80",
                "past U+10FFFF ����, lead ����"},
           Case{"C1 \xC2\x85, noncharacter \xEF\xBF\xBE", "C1 �, noncharacter �"},
           Case{"<&>", "&lt;&amp;&gt;"},
       }) {
    EXPECT_EQ(EscapeHtml(c.text), c.html) << c.html;
  }
}

TEST(SensorreportPage, WarnsOfAStoppedRecorderAClockSetWrongAndAStatusNotOk) {
  // Must stay the time of the last record that ReportOfMinutes(10, ...) makes: minute 0 to minute
  // 9.
  const int64_t latest = *ParseUtcTime("2026-12-23T00:09:00.000Z");
  struct Case {
    RecordStatus status;
    int64_t now_ms;
    bool stopped;
    bool status_warning;
    bool future;
  };
  // The pairs of cases stand on both sides of a limit. For these records, a minute apart, an age
  // of exactly 3 minutes is still fine and 1 ms more counts as stopped; a record exactly 1 minute
  // ahead of the page is accepted and 1 ms more is in the future.
  for (const Case& c : {
           Case{RecordStatus::kOk, latest + 3 * MINUTE, false, false, false},
           Case{RecordStatus::kOk, latest + 3 * MINUTE + 1, true, false, false},
           Case{RecordStatus::kNoSignal, latest, false, true, false},
           Case{RecordStatus::kOverRange, latest + 60 * MINUTE, true, true, false},
           // A record made a little after the page: the clocks of two computers.
           Case{RecordStatus::kOk, latest - MINUTE, false, false, false},
           Case{RecordStatus::kOk, latest - MINUTE - 1, false, false, true},
           // The year 2099 in a record.
           Case{RecordStatus::kOk, *ParseUtcTime("2026-01-01T00:00:00.000Z"), false, false, true},
       }) {
    std::vector<PortReport> reports;
    reports.push_back(ReportOfMinutes(10, c.status));
    // The function and the page's sentence are both compared with the same expectation, so the two
    // cannot drift apart.
    EXPECT_EQ(RecorderStopped(reports.back(), c.now_ms), c.stopped);
    const std::string html = PageHtml("t", reports, c.now_ms, SiUnits());
    EXPECT_EQ(html.find("the recorder may have stopped") != std::string::npos, c.stopped);
    // The apostrophe may stand in the page escaped or plain; either spelling counts as the
    // warning.
    EXPECT_EQ(html.find("the latest record&#39;s status is") != std::string::npos ||
                  html.find("the latest record's status is") != std::string::npos,
              c.status_warning);
    EXPECT_EQ(html.find("in the future, after the time this page was made: the clock of the "
                        "recorder or of this computer is set wrong") != std::string::npos,
              c.future)
        << c.now_ms;
  }
}

// A temperature beyond the calibration table is in the file, but the page takes it for no
// measurement: the page is the one of the same file with those temperatures left empty, read
// whole or through the cache; it says what happened, and the wind of those records is measured.
TEST(SensorreportPage, ATemperatureBeyondTheTableIsMarkedAndNeitherDrawnNorSummed) {
  const std::string header =
      "time,port,dsr_count,temperature_c,cts_count,wind_m_s,wind_km_h,status,wind_gust_m_s,gates,"
      "count_check,dsr_status,cts_status\n";
  // The latest record's wind and statuses as last.
  const auto file = [&](const char* beyond,
                        const char* last = ",14,7.0,25.2,beyond-table,,1,ok,beyond-table,ok") {
    // Four records a minute apart, the second and fourth with the temperature under test. An empty
    // beyond leaves the field blank but keeps the beyond-table statuses, so two files made this
    // way differ in nothing but the number.
    return header + "2026-12-23T10:00:00.000Z,COM1,1050,5.00,11,5.5,19.8,ok,,1,ok,ok,ok\n" +
           "2026-12-23T10:01:00.000Z,COM1,5000," + beyond +
           ",11,5.5,19.8,beyond-table,,1,ok,beyond-table,ok\n" +
           "2026-12-23T10:02:00.000Z,COM1,970,-3.00,11,5.5,19.8,ok,,1,ok,ok,ok\n" +
           "2026-12-23T10:03:00.000Z,COM1,5000," + beyond + last + "\n";
  };
  ScratchDir dir;
  const std::string cache = dir.File("summaries.cache");
  // cached: the file as the last page found it, its figures over all records from the cache.
  const auto page = [&](const std::string& text, bool cached) {
    const std::string path = dir.File("COM1.csv");
    // The stream is a temporary, closed at the end of this statement, so the text is on file
    // before ReadArchive opens it.
    if (!cached) std::ofstream(path, std::ios::binary) << text;
    const std::vector<InputFile> files = {{path, 0}};
    const Archive archive =
        ReadArchive({path}, files, cached ? LoadSummaryCache(cache) : SummaryCache());
    EXPECT_EQ(archive.read.end, ReadEnd::kEnded);
    EXPECT_EQ(SaveSummaryCache(cache, archive.cache).end, WriteEnd::kWritten);
    return PageHtml("t", archive.ports, *ParseUtcTime("2026-12-23T10:04:00.000Z"), SiUnits());
  };
  const std::string html = page(file("292.86"), false);
  // Has to come straight after the first page, while the file with 292.86 and its cache are still
  // there; the next call overwrites both.
  EXPECT_EQ(html, page("", true));
  EXPECT_EQ(html, page(file(""), false));
  EXPECT_THAT(html, HasSubstr("the latest record's status is beyond-table: its temperature "
                              "beyond the calibration table"));
  EXPECT_THAT(html, HasSubstr("2 of the 4 records read are so."));
  // A temperature beyond the table must not be reported as a count at its limit, which is a
  // different warning.
  EXPECT_THAT(html, Not(HasSubstr("at its limit")));
  EXPECT_THAT(html, HasSubstr("<dd class=\"now-temperature\">beyond the calibration table</dd>"));
  EXPECT_THAT(html, HasSubstr("<dd class=\"now-wind\">7.0 m/s"));
  EXPECT_THAT(html, HasSubstr("<td>4</td><td>2</td>"));  // the day's records, those not ok
  EXPECT_THAT(html, HasSubstr("(2 with a temperature beyond the calibration table, left out)"));
  // With the wind's count at its limit too, the warning says both.
  EXPECT_THAT(
      page(file("292.86", ",32767,,,over-range,,1,ok,beyond-table,over-range"), false),
      HasSubstr("2 of the 4 records read are so, and a count was at its limit, so its value "
                "was not measured."));
}

TEST(SensorreportPage, WarnsOfADoubtfulCount) {
  std::vector<PortReport> reports;
  reports.push_back(ReportOfMinutes(2, RecordStatus::kOk));
  EXPECT_THAT(PageHtml("t", reports, 0, SiUnits()), Not(HasSubstr("may be wrong")));
  // Only the flag of the latest record changes between the two pages, so the warning can come from
  // nothing else.
  reports.back().latest->count_doubtful = true;
  EXPECT_THAT(PageHtml("t", reports, 0, SiUnits()),
              HasSubstr("a count of the latest record may be wrong"));
}

TEST(SensorreportPage, EveryValueIsInTheUnitsChosen) {
  std::vector<PortReport> reports;
  reports.push_back(ReportOfMinutes(3 * 24 * 60, RecordStatus::kOk));
  const std::string si = PageHtml("t", reports, 0, SiUnits());
  EXPECT_THAT(si, HasSubstr("<dd class=\"now-temperature\">3.25 °C</dd>"));
  EXPECT_THAT(si, HasSubstr("<dd class=\"now-wind\">4.5 m/s, 16.2 km/h</dd>"));
  // 3.25 °C with 16.2 km/h of wind.
  EXPECT_THAT(si, HasSubstr("<dd class=\"now-wind-chill\">-0.60 °C</dd>"));
  EXPECT_THAT(si, HasSubstr("against a base of 18.0 °C"));
  const std::string us = PageHtml("t", reports, 0, *UnitsPreset("us"));
  EXPECT_THAT(us, HasSubstr("<dd class=\"now-temperature\">37.9 °F</dd>"));
  EXPECT_THAT(us, HasSubstr("<dd class=\"now-wind\">10.1 mph</dd>"));
  EXPECT_THAT(us, HasSubstr("<dd class=\"now-wind-chill\">30.9 °F</dd>"));
  EXPECT_THAT(us, HasSubstr("against a base of 65.0 °F"));
  EXPECT_THAT(us, HasSubstr(">Wind run mi</th>"));
  reports.back().latest->temperature_c = 10.5;  // too warm for a wind chill
  const std::string warm = PageHtml("t", reports, 0, *UnitsPreset("us"));
  EXPECT_THAT(warm, HasSubstr("<dd class=\"now-wind-chill\">not defined (only at 50.0 °F or less "
                              "with wind above 3.0 mph)</dd>"));
  // Nothing is left in the SI units: not an axis, a table or a description.
  for (const std::string& html : {us, warm}) {
    EXPECT_THAT(html, Not(HasSubstr("°C")));
    EXPECT_THAT(html, Not(HasSubstr("m/s")));
    EXPECT_THAT(html, Not(HasSubstr(" km")));
  }
}

// The page reloads as often as records come but at most once a minute, and not at all when no
// records are coming any more; a file with none yet is looked at again each minute.
TEST(SensorreportPage, ReloadsAtTheRecordersIntervalWhileRecordsCome) {
  const auto html_of = [](const std::vector<PortReport>& reports, int64_t now_ms) {
    return PageHtml("t", reports, now_ms, SiUnits());
  };
  const auto records = [](int count, int64_t interval_ms) {
    PortReport report = MakePortReport("COM1.csv");
    const int64_t start = *ParseUtcTime("2026-12-23T00:00:00.000Z");
    for (int i = 0; i < count; ++i) {
      Record record;
      record.time_ms = start + i * interval_ms;
      record.port = PortName("COM1");
      record.temperature_c = 3.25;
      AddToReport(report, record, true);
    }
    EndReport(report);
    return report;
  };
  const int64_t after = *ParseUtcTime("2026-12-24T00:00:00.000Z");
  const std::string reload = "<meta http-equiv=\"refresh\" content=\"";
  struct Case {
    std::vector<PortReport> reports;
    int64_t now_ms;
    std::string expected;  // the meta element, or the text that says there is none
  };
  for (const Case& c : {
           Case{{records(30, 5 * MINUTE)}, 0, reload + "300\">"},
           Case{{records(30, 10'000)}, 0, reload + "60\">"},
           Case{{MakePortReport("COM2.csv")}, 0, reload + "60\">"},
           // The first port's records stopped a day ago; the second's still come.
           Case{{records(30, MINUTE), records(3000, 2 * MINUTE)},
                *ParseUtcTime("2026-12-27T04:00:00.000Z"),
                reload + "120\">"},
           Case{{records(30, MINUTE), MakePortReport("COM2.csv")},
                after,
                "The page does not reload itself: no new records are coming"},
       }) {
    const std::string html = html_of(c.reports, c.now_ms);
    EXPECT_THAT(html, HasSubstr(c.expected));
    EXPECT_EQ(html.find(reload) != std::string::npos, c.expected.starts_with(reload)) << c.expected;
  }
}

// The reports of records written as CSV rows after the header, read as the program reads them.
std::vector<PortReport> ReportsOfRows(const ScratchDir& dir, const std::string& rows) {
  const std::string path = dir.File("COM1.csv");
  std::ofstream(path, std::ios::binary)
      << "time,port,dsr_count,temperature_c,cts_count,wind_m_s,wind_km_h,status,wind_gust_m_s,"
         "gates,count_check,dsr_status,cts_status\n"
      << rows;
  const Archive archive = ReadArchive({path}, {{path, 0}}, SummaryCache());
  EXPECT_EQ(archive.read.end, ReadEnd::kEnded);
  return archive.ports;
}

std::string PageOfRows(const ScratchDir& dir, const std::string& rows, int64_t now_ms) {
  return PageHtml("t", ReportsOfRows(dir, rows), now_ms, SiUnits());
}

std::string Row(int64_t time_ms, double temperature, double wind) {
  return LocalTimeText(time_ms, "%Y-%m-%dT%H:%M:%S.000Z") + ",COM1,1000," +
         std::to_string(temperature) + ",10," + std::to_string(wind) + "," +
         std::to_string(wind * 3.6) + ",ok,," + "1,ok,ok,ok\n";
}

class SensorreportPageInUtc : public InZone {
 protected:
  void SetUp() override { Use("UTC0"); }
};

// A recorder that has only just begun: the 24 hours' plots span its records, from the column of
// the first (two minutes wide), with ticks of minutes; the longer spans keep their windows.
TEST_F(SensorreportPageInUtc, TheDaysPlotsSpanWhatWasRecordedWhenThatIsLess) {
  ScratchDir dir;
  const int64_t start = *ParseUtcTime("2026-12-23T10:00:30.000Z");
  std::string rows;
  for (int i = 0; i < 30; ++i) rows += Row(start + i * 10'000, 5, 3);
  const std::string html = PageOfRows(dir, rows, start + 5 * MINUTE);
  EXPECT_THAT(html, HasSubstr(">Temperature, the last 6 min (all recorded)</figcaption>"));
  EXPECT_THAT(html, HasSubstr(">Wind, the last 6 min (all recorded)</figcaption>"));
  EXPECT_THAT(html, HasSubstr("over the 6 min (all recorded) to 2026-12-23 10:06 UTC (from "
                              "2026-12-23 10:00 UTC)"));
  for (const char* minute : {">10:00<", ">10:03<", ">10:06<"}) EXPECT_THAT(html, HasSubstr(minute));
  EXPECT_THAT(html, HasSubstr(">Temperature, the last 7 days</figcaption>"));
  // A day of records fills the window.
  rows.clear();
  for (int i = 0; i < 30 * 60; ++i) rows += Row(start + i * MINUTE, 5, 3);
  EXPECT_THAT(PageOfRows(dir, rows, start + 30 * 60 * MINUTE),
              HasSubstr(">Temperature, the last 24 hours</figcaption>"));
}

// The records of each month and year with their dates; a year whose first days are no longer
// kept (a record older than the 400 days) says from when its records go.
// A record on 2025-01-10, long before the rest: two a day from 2025-12-20 for 390 days, the
// 300th day (2026-10-16) the warmest, the 40th (2026-01-29) the coldest, the 200th (2026-07-08)
// the windiest.
std::string RowsOfAYearAndMore() {
  const int64_t day = 24 * 60 * MINUTE;
  std::string rows = Row(*ParseUtcTime("2025-01-10T12:00:00.000Z"), -20, 1);
  const int64_t start = *ParseUtcTime("2025-12-20T12:00:00.000Z");
  for (int i = 0; i < 390; ++i) {
    const double temperature = i == 300 ? 31.5 : i == 40 ? -8.25 : 10;
    rows += Row(start + i * day, temperature, i == 200 ? 12 : 2);
    rows += Row(start + i * day + 60 * MINUTE, temperature, i == 200 ? 12 : 2);
  }
  return rows;
}

TEST_F(SensorreportPageInUtc, RecordsOfMonthsAndYearsWithTheirDates) {
  ScratchDir dir;
  const std::string html =
      PageOfRows(dir, RowsOfAYearAndMore(), *ParseUtcTime("2027-01-14T12:00:00.000Z"));
  EXPECT_THAT(html, HasSubstr("<tr><th scope=\"row\">2026</th><td>31.50 <span class=\"at\">"
                              "10-16 12:00</span></td><td>-8.25 <span class=\"at\">01-29 12:00"
                              "</span></td><td>–</td><td>12.0 <span class=\"at\">07-08 12:00"
                              "</span></td><td>"));
  // The greatest wind run, the warmest and the coldest day.
  EXPECT_THAT(html, HasSubstr(" <span class=\"at\">07-08</span></td><td>31.50 <span class=\"at\">"
                              "10-16</span></td><td>-8.25 <span class=\"at\">01-29</span></td>"
                              "</tr>"));
  EXPECT_THAT(html, HasSubstr("<tr><th scope=\"row\">Oct 2026</th><td>31.50 <span class=\"at\">"
                              "16 12:00</span></td>"));
  // The first record is older than the days kept, so 2025 is only from its first day kept; 2026
  // began after the first day the days can keep, and is whole.
  EXPECT_THAT(html, HasSubstr("<tr><th scope=\"row\">2025 <span class=\"at\">from 2025-12-20"
                              "</span></th>"));
}

// A climate summary for each month and year the days keep whole: 2025 and its December began
// before the first day kept while older records were read, so theirs would be cut.
TEST_F(SensorreportPageInUtc, ClimateSummariesOfTheWholeMonthsAndYears) {
  ScratchDir dir;
  std::vector<std::string> periods;
  std::string october;
  for (const ClimateSummary& summary :
       ClimateSummaries(ReportsOfRows(dir, RowsOfAYearAndMore()), *UnitsPreset("us"))) {
    periods.push_back(summary.period);
    if (summary.period == "2026-10") october = summary.text;
  }
  EXPECT_THAT(periods, testing::ElementsAre("2026-01", "2026-02", "2026-03", "2026-04", "2026-05",
                                            "2026-06", "2026-07", "2026-08", "2026-09", "2026-10",
                                            "2026-11", "2026-12", "2027-01", "2026", "2027"));
  // In the units chosen, the base 65 °F: 50 °F days have 15 heating degree-days, the warm one
  // (88.7 °F) 23.7 cooling ones.
  EXPECT_THAT(october, HasSubstr("wind run in mi.\nHeat and Cool: the heating and cooling "
                                 "degree-days against a base of 65.0 °F.\n"));
  // No gust was recorded; the wind run is 2 m/s for the day's two records, 24 hours.
  EXPECT_THAT(october,
              HasSubstr("\n15       50.0   50.0 12:00   50.0 12:00   15.0    0.0    4.5      -"
                        "          107.4\n16       88.7   88.7 12:00   88.7 12:00    0.0   "
                        "23.7    4.5      -          107.4\n"));
  EXPECT_THAT(october,
              HasSubstr("\nMonth    51.2   88.7    16   50.0    01  450.0   23.7    4.5      -"
                        "         3328.6\n"));
}

TEST(SensorreportPage, ClimateSummariesAreNamedAfterThePage) {
  for (const auto& [page, name] : std::vector<std::pair<std::string, std::string>>{
           {"weather.html", "weather-2026-12.txt"},
           {"/srv/www/index.htm", "/srv/www/index-2026-12.txt"},
           {"www.d/page", "www.d/page-2026-12.txt"},
           {"./.hidden", "./.hidden-2026-12.txt"},
       }) {
    EXPECT_EQ(ClimateSummaryPath(page, "2026-12"), name) << page;
  }
}

TEST(SensorreportPage, AnEmptyFileSaysNothingIsRecordedYet) {
  std::vector<PortReport> reports;
  reports.push_back(MakePortReport("COM2.csv"));
  const std::string html = PageHtml("t", reports, 0, SiUnits());
  EXPECT_THAT(html, HasSubstr("Nothing recorded yet"));
  EXPECT_THAT(html, Not(HasSubstr("<svg")));
}

// Gives each test a directory of its own, since the framework makes a new fixture for each, and a
// way to list what is left there, such as a temporary file not removed.
class SensorreportAtomicFile : public testing::Test {
 protected:
  // Lists one level only, in no particular order, so a comparison with more than one name would
  // need sorting first.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  ScratchDir dir_;
};

TEST_F(SensorreportAtomicFile, ReplacesTheFileWholeWithNothingLeftBeside) {
  const std::string page = dir_.File("page.html");
  std::ofstream(page) << "old";
  // The old mode is made different from the expected one. The new file's mode must come from the
  // umask, 0666 without 022 being 0644, and not from the 0600 of the file it replaces.
  chmod(page.c_str(), 0600);
  const mode_t mask = umask(022);
  const WriteResult result = ReplaceFileAtomically(page, "new page");
  // The umask belongs to the whole process, so it is put back before the first ASSERT, which could
  // leave the test early.
  umask(mask);
  ASSERT_EQ(result.end, WriteEnd::kWritten) << result.error;
  EXPECT_EQ(ReadWholeFile(page), "new page");
  struct stat facts {};
  ASSERT_EQ(stat(page.c_str(), &facts), 0);
  // The mask drops the bits for the file's type and keeps the permissions.
  EXPECT_EQ(facts.st_mode & 0777, 0644u);
  EXPECT_EQ(Names(), std::vector<std::string>{"page.html"});
}

// In a child of its own, since a stop once requested stays requested.
// Whether a file already holds a text, so that it need not be replaced: the same bytes and no
// more.
TEST_F(SensorreportAtomicFile, TellsAFileThatHoldsTheTextAlready) {
  const std::string path = dir_.File("summary.txt");
  EXPECT_FALSE(FileHolds(path, "")) << "a missing file";
  struct Case {
    std::string held;
    bool holds;
  };
  for (const Case& c : {Case{"the month\n", true}, Case{"the month\nand more", false},
                        Case{"the mont", false}, Case{"the Month\n", false}}) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.held;
    EXPECT_EQ(FileHolds(path, "the month\n"), c.holds) << c.held;
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc);
  EXPECT_TRUE(FileHolds(path, ""));
  EXPECT_FALSE(FileHolds(dir_.path(), "")) << "a folder";
}

// In a child of its own, since a stop once requested stays requested.
TEST_F(SensorreportAtomicFile, AStopLeavesTheOldFileAndNothingBeside) {
  const std::string page = dir_.File("page.html");
  std::ofstream(page) << "old";
  // The handlers have to be in place before the first raise, or SIGTERM would kill the child and
  // it would not exit with a code. The child reports by its exit code, 0 only for kStopped; the
  // directory is looked at afterwards in the parent.
  EXPECT_EXIT(
      {
        CatchStopSignals(EXIT_STOPPED);
        NoteStopsFromNowOn();
        raise(SIGTERM);
        raise(SIGHUP);  // a second one changes nothing
        std::exit(ReplaceFileAtomically(page, "new").end == WriteEnd::kStopped ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadWholeFile(page), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"page.html"});
}

TEST_F(SensorreportAtomicFile, AFailureNamesTheFileQuotedAndLeavesNothing) {
  // The folder does not exist, and its name holds an escape character, which the message must show
  // as the four characters \x1b so that it cannot act on a terminal.
  const WriteResult result = ReplaceFileAtomically(dir_.File("missing\x1b[7m/page.html"), "x");
  EXPECT_EQ(result.end, WriteEnd::kFailed);
  EXPECT_EQ(result.error, "cannot write \"" + dir_.File("missing\\x1b[7m/page.html") +
                              "\": No such file or directory");
  // A directory where the page should be: the temporary file is written, the rename fails.
  std::filesystem::create_directory(dir_.File("page.html"));
  const WriteResult over_directory = ReplaceFileAtomically(dir_.File("page.html"), "x");
  EXPECT_EQ(over_directory.end, WriteEnd::kFailed);
  EXPECT_THAT(over_directory.error, HasSubstr("Is a directory"));
  // The one name left is the directory itself, so the temporary file was removed after the failed
  // rename.
  EXPECT_EQ(Names(), std::vector<std::string>{"page.html"});
}

// A page behind symbolic links (a web server's folder that links to the page elsewhere): the
// file at the links' end is renewed, the links stay as they were.
TEST_F(SensorreportAtomicFile, ALinkIsWrittenThroughAndStays) {
  std::filesystem::create_directories(dir_.File("real"));
  std::filesystem::create_directories(dir_.File("www/old"));
  std::ofstream(dir_.File("real/index.html")) << "old";
  struct Case {
    const char* link;
    const char* to;
    const char* target;  // the file that gets the page
  };
  // The order matters: the second link points at the first, which must exist by then. The empty
  // text stands for an absolute path, known only at run time because the scratch directory is.
  for (const Case& c : {
           Case{"www/index.html", "../real/index.html", "real/index.html"},
           Case{"www/old/index.html", "../index.html", "real/index.html"},  // through two links
           Case{"www/absolute.html", "", "real/index.html"},                // an absolute link
           Case{"www/new.html", "../real/new.html", "real/new.html"},       // to no file yet
       }) {
    const std::string to = *c.to != '\0' ? c.to : dir_.File("real/index.html");
    ASSERT_EQ(symlink(to.c_str(), dir_.File(c.link).c_str()), 0) << c.link;
    // The link's own name serves as the page. Three cases write the same real/index.html, and the
    // differing content shows that each one renewed it.
    const WriteResult result = ReplaceFileAtomically(dir_.File(c.link), c.link);
    ASSERT_EQ(result.end, WriteEnd::kWritten) << result.error;
    EXPECT_TRUE(std::filesystem::is_symlink(dir_.File(c.link))) << c.link;
    // The link's text is compared too, since a link made anew with another path would still be a
    // link.
    EXPECT_EQ(std::filesystem::read_symlink(dir_.File(c.link)), to);
    EXPECT_EQ(ReadWholeFile(dir_.File(c.target)), c.link);
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
    names.push_back(entry.path().filename().string());
  }
  // The iterator gives no fixed order. The sorted list covers both folders, so a temporary file
  // left beside a link or beside its target would show.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"absolute.html", "index.html", "index.html", "index.html",
                                      "new.html", "new.html", "old", "real", "www"}));
  // Links that go round: refused, and nothing written.
  ASSERT_EQ(symlink("b.html", dir_.File("www/a.html").c_str()), 0);
  ASSERT_EQ(symlink("a.html", dir_.File("www/b.html").c_str()), 0);
  const WriteResult round = ReplaceFileAtomically(dir_.File("www/a.html"), "x");
  EXPECT_EQ(round.end, WriteEnd::kFailed);
  EXPECT_THAT(round.error, HasSubstr("Too many levels of symbolic links"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.File("www/a.html")));
}

}  // namespace
