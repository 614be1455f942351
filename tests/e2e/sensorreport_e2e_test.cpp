// sensorreport end to end: a CSV of known values turned into the page, which headless Chromium
// opens from the disk (its DOM, its plots' pieces, its requests and its log) and tidy checks;
// the exit statuses of bad input and a stop while the program waits on its input.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/background_run.h"
#include "tests/common/headless_chromium.h"
#include "tests/common/pty_harness.h"

namespace e2e {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

const char ZONE[] = "CET-1CEST,M3.5.0,M10.5.0/3";
const char HEADER[] =
    "time,port,dsr_count,temperature_c,cts_count,wind_m_s,wind_km_h,status,wind_gust_m_s,gates,"
    "count_check\n";

std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Minute records of COM1 from local midnight of Wednesday 2026-12-23 (23:00 UTC the day before)
// to 11:59 local on the Thursday: on the Wednesday a lowest of -3.50 and a highest of 8.25, on
// the Thursday an hour missing from 04:00 local and an over-range record at 07:30; among them a
// repeated header, a line of text and a row of an unknown status, and at the end a torn line.
std::string KnownWeather() {
  std::string csv = HEADER;
  constexpr int MINUTES = 36 * 60;
  for (int i = 0; i < MINUTES; ++i) {
    const int day_minute = (23 * 60 + i) % (24 * 60);
    char time[32];
    std::snprintf(time, sizeof time, "2026-12-%02d T%02d:%02d:00.000Z",
                  i < 60     ? 22
                  : i < 1500 ? 23
                             : 24,
                  day_minute / 60, day_minute % 60);
    std::string when(time);
    when.erase(when.find(' '), 1);
    if (i >= 1440 + 4 * 60 && i < 1440 + 5 * 60) continue;  // 03:00 to 03:59 UTC
    if (i == 1440 + 7 * 60 + 30) {
      csv += when + ",COM1,32767,,32767,,,over-range,,60,ok\n";
      continue;
    }
    double temperature = 1 + (i % 97) * 0.04;
    double wind = 3.0 + (i % 7) * 0.5;
    double gust = wind + 2;
    if (i == 200) temperature = -3.5;
    if (i == 900) temperature = 8.25;
    if (i == MINUTES - 1) {
      temperature = 4.75;
      wind = 5.5;
      gust = 9.1;
    }
    csv += when + ",COM1,1000," + Fixed(temperature, 2) + "," + std::to_string(int(wind * 2)) +
           "," + Fixed(wind, 1) + "," + Fixed(wind * 3.6, 1) + ",ok," + Fixed(gust, 1) + ",60,ok\n";
    if (i == 100) csv += HEADER;
    if (i == 500) csv += "the box was moved to the roof today\n";
    if (i == 1000) csv += when + ",COM1,1000,5.00,11,5.5,19.8,fine,7.0,60,ok\n";
  }
  return csv + "2026-12-24T11:00:00.000Z,COM1,10";
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

Launch Report(const ScratchDir& dir, std::vector<std::string> args) {
  Launch launch(KIT_SENSORREPORT, std::move(args));
  launch.env.emplace_back("TZ", ZONE);
  launch.working_dir = dir.path();
  return launch;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What the test reads from the page's DOM, one fact a line: the latest values, each plot with
// its axis' unit and the pieces of its lines and bands, and the rows of each table.
const char FACTS[] = R"js((() => {
  const out = ['title ' + document.title];
  out.push('summaries ' + [...document.querySelectorAll('header a')].map(
      link => link.getAttribute('href') + ' ' + link.textContent).join('|'));
  for (const section of document.querySelectorAll('section')) {
    out.push('section ' + section.querySelector('h2').textContent);
    if (section.querySelector('.nothing')) out.push('nothing yet');
    for (const dd of section.querySelectorAll('dd[class]')) out.push(dd.className + ' ' + dd.textContent);
    for (const svg of section.querySelectorAll('svg.plot')) {
      const name = svg.getAttribute('aria-labelledby');
      out.push('plot ' + name + ' ' + document.getElementById(name).textContent + ' in ' +
               svg.querySelector('.unit').textContent +
               (svg.getBoundingClientRect().width > 300 ? ' shown' : ' not shown'));
      for (const path of svg.querySelectorAll('path')) {
        out.push(path.classList[0] + ' ' + name + ' ' + path.classList[1] + ' ' +
                 (path.getAttribute('d').match(/M/g) || []).length + ' pieces');
      }
    }
    for (const row of section.querySelectorAll('tbody tr')) {
      out.push(row.closest('table').className + ' ' +
               [...row.children].map(cell => cell.textContent).join('|'));
    }
  }
  return out.join('\n');
})())js";

// What lies wider than the viewport, outside the boxes that scroll on their own.
const char TOO_WIDE[] = R"js((() => {
  const out = [];
  if (document.documentElement.scrollWidth > window.innerWidth) {
    out.push('the page scrolls sideways: ' + document.documentElement.scrollWidth);
  }
  for (const element of document.querySelectorAll('body *')) {
    if (element.closest('.scroll') && !element.classList.contains('scroll')) continue;
    const box = element.getBoundingClientRect();
    if (box.left < 0 || box.right > window.innerWidth) {
      out.push(element.tagName + '.' + element.className + ' ' + box.left + ' to ' + box.right);
    }
  }
  return out.join('\n');
})())js";

// The rows of one table, each split into its cells.
std::vector<std::vector<std::string>> Rows(const std::vector<std::string>& facts,
                                           const std::string& table) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& fact : facts) {
    if (fact.rfind(table + " ", 0) != 0) continue;
    std::vector<std::string> cells;
    std::istringstream row(fact.substr(table.size() + 1));
    for (std::string cell; std::getline(row, cell, '|');) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

struct PageInBrowser {
  PageVisit desktop;
  PageVisit phone;
  std::vector<std::string> facts;
};

// The page of COM1.csv and COM2.csv in units, checked by tidy and opened at a desktop's width
// and a phone's.
PageInBrowser MakeAndOpen(const ScratchDir& dir, const std::vector<std::string>& units) {
  const std::string page = dir.File("weather.html");
  std::vector<std::string> args = {"--title", "Garden & <roof>", "--output", page};
  args.insert(args.end(), units.begin(), units.end());
  args.insert(args.end(), {"COM1.csv", "COM2.csv"});
  const DetachedRun run = RunWithoutTerminal(Report(dir, args));
  EXPECT_EQ(run.end, Exited(0)) << run.err;
  EXPECT_EQ(run.err,
            "sensorreport: \"COM1.csv\": 4 rows skipped that are not records: 1 for more or fewer "
            "fields than the header (a torn line, text), 1 for a repeated header, 1 for an "
            "unknown status, 1 for a last line without its line end (a record still being "
            "written)\n"
            "sensorreport: \"COM1.csv\":103: skipped for a repeated header\n"
            "sensorreport: \"COM1.csv\":504: skipped for more or fewer fields than the header (a "
            "torn line, text)\n"
            "sensorreport: \"COM1.csv\":1005: skipped for an unknown status\n");
  EXPECT_LT(std::filesystem::file_size(page), 300'000u);

  const DetachedRun tidy = RunWithoutTerminal(Launch("/usr/bin/tidy", {"-errors", "-q", page}));
  EXPECT_EQ(tidy.end, Exited(0)) << tidy.err;
  EXPECT_EQ(tidy.err, "");

  PageInBrowser opened;
  {
    HeadlessChromium browser(dir.File("profile"), dir.File("chromium.log"));
    opened.desktop = browser.Visit("file://" + page, FACTS);
    opened.phone = browser.Visit("file://" + page, TOO_WIDE, 390);
  }
  for (const PageVisit* visit : {&opened.desktop, &opened.phone}) {
    EXPECT_GT(visit->png.size(), 10'000u);
    EXPECT_EQ(visit->png.substr(1, 3), "PNG");
    EXPECT_THAT(visit->requests, ElementsAre("file://" + page));
    EXPECT_THAT(visit->problems, IsEmpty());
  }
  EXPECT_EQ(opened.phone.value, "") << "wider than a phone's 390 px";
  opened.facts = Lines(opened.desktop.value);
  return opened;
}

TEST(SensorreportE2e, ThePageInHeadlessChromium) {
  ScratchDir dir;
  WriteFile(dir.File("COM1.csv"), KnownWeather());
  WriteFile(dir.File("COM2.csv"), "");
  const PageInBrowser opened = MakeAndOpen(dir, {});
  // For a person to look at, beside the test's results.
  WriteFile(KIT_REPORT_RESULTS_DIR "/sensorreport-page.png", opened.desktop.png);
  WriteFile(KIT_REPORT_RESULTS_DIR "/sensorreport-phone.png", opened.phone.png);

  const std::vector<std::string>& facts = opened.facts;
  // The hour missing on the Thursday breaks every line; the over-range record, a single row
  // missing, breaks the records' lines of the last 24 hours alone; the daily means of the year
  // have no gap of a day.
  const std::vector<std::string> expected = {
      "title Garden & <roof>",
      "section COM1 (COM1.csv)",
      "now-temperature 4.75 °C",
      "now-wind 5.5 m/s, 19.8 km/h",
      "now-gust 9.1 m/s",
      "now-wind-chill 0.78 °C",
      "now-status ok",
      "now-today lowest 1.00 °C at 00:15, highest 4.84 °C at 00:14, highest gust 9.1 m/s at "
      "11:59",
      "plot port1-day-temperature-title Temperature, the last 24 hours in °C shown",
      "line port1-day-temperature-title temperature 3 pieces",
      "plot port1-day-wind-title Wind, the last 24 hours in m/s shown",
      "line port1-day-wind-title wind 3 pieces",
      "line port1-day-wind-title gust 3 pieces",
      "plot port1-week-temperature-title Temperature, the last 7 days in °C shown",
      "band port1-week-temperature-title temperature 2 pieces",
      "line port1-week-temperature-title temperature 2 pieces",
      "plot port1-week-wind-title Wind, the last 7 days in m/s shown",
      "band port1-week-wind-title wind 2 pieces",
      "line port1-week-wind-title gust 2 pieces",
      "line port1-week-wind-title wind 2 pieces",
      "plot port1-month-temperature-title Temperature, the last 30 days in °C shown",
      "line port1-month-temperature-title temperature 2 pieces",
      "plot port1-month-wind-title Wind, the last 30 days in m/s shown",
      "line port1-month-wind-title gust 2 pieces",
      "plot port1-year-temperature-title Temperature, the last year in °C shown",
      "band port1-year-temperature-title temperature 1 pieces",
      "line port1-year-temperature-title temperature 1 pieces",
      "plot port1-year-wind-title Wind, the last year in m/s shown",
      "line port1-year-wind-title gust 1 pieces",
      "line port1-year-wind-title wind 1 pieces",
      "section (COM2.csv)",
      "nothing yet",
  };
  for (const std::string& fact : expected)
    EXPECT_THAT(facts, Contains(fact)) << opened.desktop.value;

  // The days, newest first: day, lowest, highest (each with its local time), mean, mean wind,
  // highest gust (with its time), wind run, lowest wind chill (with its time), heating and
  // cooling degree-days, records, not ok.
  const auto days = Rows(facts, "days");
  ASSERT_EQ(days.size(), 2u) << opened.desktop.value;
  // The wind run: each record's wind for the minute since the one before (the first after the
  // hour missing for a minute too; the over-range record has no wind).
  EXPECT_THAT(days[0], ElementsAre("Thu 2026-12-24", "1.00 00:15", "4.84 00:14", "2.86", "4.5",
                                   "9.1 11:59", "178.2", "-4.20 00:15", "15.1", "0.0", "660", "1"));
  EXPECT_THAT(days[1],
              ElementsAre("Wed 2026-12-23", "-3.50 03:20", "8.25 15:00", "2.90", "4.5", "8.0 00:06",
                          "388.7", "-9.31 03:20", "15.1", "0.0", "1440", "0"));
  const auto months = Rows(facts, "months");
  ASSERT_EQ(months.size(), 1u) << opened.desktop.value;
  EXPECT_THAT(months[0],
              ElementsAre("Dec 2026", "-3.50 23 03:20", "8.25 23 15:00", "2.89", "4.5",
                          "9.1 24 11:59", "566.9", "-9.31 23 03:20", "30.2", "0.0", "2100", "1"));
  EXPECT_THAT(Rows(facts, "records"),
              ElementsAre(ElementsAre("Highest temperature", "8.25 2026-12-23 15:00"),
                          ElementsAre("Lowest temperature", "-3.50 2026-12-23 03:20"),
                          ElementsAre("Highest gust m/s", "9.1 2026-12-24 11:59")));
  EXPECT_THAT(Rows(facts, "month-records"),
              ElementsAre(ElementsAre("Dec 2026", "8.25 23 15:00", "-3.50 23 03:20", "9.1 24 11:59",
                                      "6.0 23 00:06", "388.7 23", "2.90 23", "2.86 24")));
  EXPECT_THAT(
      Rows(facts, "year-records"),
      ElementsAre(ElementsAre("2026", "8.25 12-23 15:00", "-3.50 12-23 03:20", "9.1 12-24 11:59",
                              "6.0 12-23 00:06", "388.7 12-23", "2.90 12-23", "2.86 12-24")));
  // The climate summaries beside the page, linked from it: a line a day of the month, a line a
  // month of the year, each with the line of the whole period; COM2 recorded nothing.
  EXPECT_THAT(facts, Contains("summaries weather-2026-12.txt 2026-12|weather-2026.txt 2026"));
  const std::string units =
      "Temperature in °C, wind in m/s, wind run in km.\n"
      "Heat and Cool: the heating and cooling degree-days against a base of 18.0 °C.\n\nCOM1\n";
  EXPECT_EQ(
      ReadWholeFile(dir.File("weather-2026-12.txt")),
      "Climate summary of December 2026, by local day (CET)\n" + units +
          "Day      Mean   High    At    Low    At   Heat   Cool   Wind   Gust    At      Run\n"
          "23       2.90   8.25 15:00  -3.50 03:20   15.1    0.0    4.5    8.0 00:06    388.7\n"
          "24       2.86   4.84 00:14   1.00 00:15   15.1    0.0    4.5    9.1 11:59    178.2\n"
          "Month    2.89   8.25    23  -3.50    23   30.2    0.0    4.5    9.1    24    566.9\n");
  EXPECT_EQ(
      ReadWholeFile(dir.File("weather-2026.txt")),
      "Climate summary of 2026, by local month (CET)\n" + units +
          "Month    Mean   High    At    Low    At   Heat   Cool   Wind   Gust    At      Run\n"
          "Dec      2.89   8.25    23  -3.50    23   30.2    0.0    4.5    9.1    24    566.9\n"
          "Year     2.89   8.25 12-23  -3.50 12-23   30.2    0.0    4.5    9.1 12-24    566.9\n");
}

// What does not fit a screen: the page wider than it, axis text (in CSS pixels, as the plot is
// scaled to its box) smaller than 11 px and, where tables must fit, a table's box that scrolls.
const char UNFIT[] = R"js(((tables) => {
  const out = [];
  if (document.documentElement.scrollWidth > window.innerWidth) {
    out.push('the page is ' + document.documentElement.scrollWidth + ' px wide');
  }
  for (const box of tables ? document.querySelectorAll('.scroll') : []) {
    if (box.scrollWidth > box.clientWidth) {
      out.push('table ' + box.querySelector('table').className + ' is ' + box.scrollWidth +
               ' px wide in ' + box.clientWidth);
    }
  }
  for (const svg of document.querySelectorAll('svg.plot')) {
    const scale = svg.getBoundingClientRect().width / svg.viewBox.baseVal.width;
    for (const text of svg.querySelectorAll('text')) {
      const size = parseFloat(getComputedStyle(text).fontSize) * scale;
      if (getComputedStyle(text).display != 'none' && size < 11) {
        out.push(text.className.baseVal + ' "' + text.textContent + '" ' + size.toFixed(1) + ' px');
        break;
      }
    }
  }
  return out.join('\n');
}))js";

// 40 days of minute records as the service keeps them, in monthly files under a long folder,
// named by their whole paths: from a phone's 390 px up nothing is wider than the screen and the
// axes' text stays readable; at a desktop's 1280 px no table needs a scroll bar.
TEST(SensorreportE2e, ThePageOfAnArchiveFitsAPhoneAndADesktop) {
  ScratchDir dir;
  const std::string folder = dir.File("var/lib/sensorkit-archive-of-the-garden-station");
  std::filesystem::create_directories(folder);
  std::vector<std::string> names;
  std::string csv;
  const time_t start = 1796083200;  // 2026-12-01T00:00:00Z
  for (int i = 0; i < 40 * 1440; ++i) {
    const time_t t = start + static_cast<time_t>(i) * 60;
    tm utc{};
    gmtime_r(&t, &utc);
    if (csv.empty() || (utc.tm_mday == 1 && utc.tm_hour == 0 && utc.tm_min == 0)) {
      if (!csv.empty()) WriteFile(names.back(), csv);
      char name[64];
      std::strftime(name, sizeof name, "/COM1-%Y-%m.csv", &utc);
      names.push_back(folder + name);
      csv = HEADER;
    }
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
    const double temperature = -12.5 + 25 * std::sin(i / 3000.0) + 3 * std::sin(i / 229.0);
    const double wind = 12 + 10 * std::sin(i / 700.0);
    csv += std::string(when) + ",COM1,1000," + Fixed(temperature, 2) + ",7," + Fixed(wind, 1) +
           "," + Fixed(wind * 3.6, 1) + ",ok," + Fixed(wind * 1.5, 1) + ",60,ok\n";
  }
  WriteFile(names.back(), csv);
  const std::string page = dir.File("www-root-of-the-station/weather-at-the-garden-station.html");
  std::filesystem::create_directories(dir.File("www-root-of-the-station"));
  for (const std::vector<std::string>& units :
       {std::vector<std::string>{},
        std::vector<std::string>{"--units", "us", "--title",
                                 "The-weather-at-the-allotment-garden-station-behind-the-mill"}}) {
    std::vector<std::string> args = {"--output", page};
    args.insert(args.end(), units.begin(), units.end());
    args.insert(args.end(), names.begin(), names.end());
    const DetachedRun run = RunWithoutTerminal(Report(dir, args));
    ASSERT_EQ(run.end, Exited(0)) << run.err;
    HeadlessChromium browser(dir.File("profile"), dir.File("chromium.log"));
    for (const int width : {390, 480, 600, 800, 1280}) {
      const std::string tables = width >= 1280 ? "(true)" : "(false)";
      const PageVisit visit = browser.Visit("file://" + page, UNFIT + tables, width);
      EXPECT_EQ(visit.value, "") << width << " px " << testing::PrintToString(units);
      EXPECT_THAT(visit.problems, IsEmpty());
    }
  }
}

// Every figure, axis and table in the units chosen.
TEST(SensorreportE2e, ThePageInOtherUnits) {
  ScratchDir dir;
  WriteFile(dir.File("COM1.csv"), KnownWeather());
  WriteFile(dir.File("COM2.csv"), "");
  struct Case {
    std::vector<std::string> options;
    const char* temperature;
    const char* wind;
    std::vector<std::string> facts;
  };
  for (const Case& c : {
           Case{{"--units", "us"},
                "°F",
                "mph",
                {"now-temperature 40.5 °F", "now-wind 12.3 mph", "now-gust 20.4 mph",
                 "now-wind-chill 33.4 °F", "records|Lowest temperature|25.7 2026-12-23 03:20",
                 "records|Highest gust mph|20.4 2026-12-24 11:59"}},
           Case{{"--wind-unit", "bft", "--units", "metric"},
                "°C",
                "Bft",
                {"now-temperature 4.75 °C", "now-wind 4 Bft", "now-gust 5 Bft",
                 "records|Highest gust Bft|5 2026-12-24 11:59"}},
           Case{{"--temperature-unit", "F", "--wind-unit", "kn"},
                "°F",
                "kn",
                {"now-wind 10.7 kn", "records|Highest gust kn|17.7 2026-12-24 11:59",
                 // The mean of 2.90 °C (37.2 °F) against the base of 65 °F.
                 "days Wed 2026-12-23|25.7 03:20|46.9 15:00|37.2|8.7|15.6 00:06|209.9|15.2 "
                 "03:20|27.8|0.0|1440|0"}},
           // A base of one's own, in the page's unit.
           Case{{"--degree-day-base", "2.5"},
                "°C",
                "m/s",
                {"days Wed 2026-12-23|-3.50 03:20|8.25 15:00|2.90|4.5|8.0 00:06|388.7|-9.31 "
                 "03:20|0.0|0.4|1440|0"}},
       }) {
    const PageInBrowser opened = MakeAndOpen(dir, c.options);
    std::vector<std::string> facts;
    for (const std::string& fact : opened.facts) {
      // The rows of the records' table with their cells joined as the case gives them.
      facts.push_back(fact.rfind("records ", 0) == 0 ? "records|" + fact.substr(8) : fact);
    }
    for (const std::string& fact : c.facts) EXPECT_THAT(facts, Contains(fact)) << c.wind;
    for (const char* view : {"day", "week", "month", "year"}) {
      const std::string plot = std::string("plot port1-") + view;
      EXPECT_THAT(facts, Contains(testing::AllOf(testing::StartsWith(plot + "-temperature-title"),
                                                 HasSubstr(std::string(" in ") + c.temperature))))
          << view;
      EXPECT_THAT(facts, Contains(testing::AllOf(testing::StartsWith(plot + "-wind-title"),
                                                 HasSubstr(std::string(" in ") + c.wind))))
          << view;
    }
  }
}

// Each failure ends with its own status and a message naming what failed, and leaves the old
// page as it was.
TEST(SensorreportE2e, BadInputAndOutputLeaveTheOldPage) {
  ScratchDir dir;
  WriteFile(dir.File("COM1.csv"),
            std::string(HEADER) + "2026-12-23T15:40:00.123Z,COM1,1050,5.00,11,5.5,19.8,ok,,1,ok\n");
  WriteFile(dir.File("log.jsonl"), "{\"time\":\"2026-12-23T15:40:00.123Z\"}\n");
  std::filesystem::create_directory(dir.File("folder.csv"));
  WriteFile(dir.File("folder.csv/x.csv"), "a,b\n1,2\n");
  const std::string page = dir.File("weather.html");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  for (const Case& c : {
           Case{{"--output", page, "COM1.csv", "missing.csv"},
                3,
                "sensorreport: cannot read \"missing.csv\": No such file or directory\n"},
           Case{{"--output", page, "folder.csv"},
                5,
                "sensorreport: \"folder.csv/x.csv\" is not sensorlog's CSV: its first line is not "
                "a header naming time, port, temperature_c, wind_m_s, wind_km_h and status; the "
                "page is made without it\nsensorreport: no record could be read, while rows or "
                "files were skipped (said above); the page is left as it was\n"},
           Case{
               {"--output", page, "log.jsonl"},
               4,
               "sensorreport: \"log.jsonl\" is not sensorlog's CSV: its first line is not a header "
               "naming time, port, temperature_c, wind_m_s, wind_km_h and status\n"},
           Case{{"COM1.csv"},
                2,
                "sensorreport: --output FILE.html is required (see sensorreport --help)\n"},
           Case{{"--output", page},
                2,
                "sensorreport: no CSV file given (see sensorreport --help)\n"},
           Case{{"--title", "", "--output", page, "COM1.csv"},
                2,
                "sensorreport: --title needs a text (see sensorreport --help)\n"},
           Case{{"--colour", "--output", page, "COM1.csv"},
                2,
                "sensorreport: unknown option \"--colour\" (see sensorreport --help)\n"},
           Case{{"--units", "imperial", "--output", page, "COM1.csv"},
                2,
                "sensorreport: --units 'imperial' is not si, metric or us (see sensorreport "
                "--help)\n"},
           Case{{"--temperature-unit", "K", "--output", page, "COM1.csv"},
                2,
                "sensorreport: --temperature-unit 'K' is not C or F (see sensorreport --help)\n"},
           Case{{"--output", page, "--wind-unit", "knots", "COM1.csv"},
                2,
                "sensorreport: --wind-unit 'knots' is not m/s, km/h, mph, kn or bft (see "
                "sensorreport --help)\n"},
           Case{{"--degree-day-base", "18C", "--output", page, "COM1.csv"},
                2,
                "sensorreport: --degree-day-base '18C' is not a temperature from -100 to 200 (see "
                "sensorreport --help)\n"},
           Case{{"--degree-day-base", "nan", "--output", page, "COM1.csv"},
                2,
                "sensorreport: --degree-day-base 'nan' is not a temperature from -100 to 200 (see "
                "sensorreport --help)\n"},
       }) {
    WriteFile(page, "old page");
    const DetachedRun run = RunWithoutTerminal(Report(dir, c.args));
    EXPECT_EQ(run.end, Exited(c.status)) << c.message;
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(ReadWholeFile(page), "old page") << c.message;
  }
  const DetachedRun no_folder =
      RunWithoutTerminal(Report(dir, {"--output", dir.File("www/weather.html"), "COM1.csv"}));
  EXPECT_EQ(no_folder.end, Exited(1));
  // The climate summaries are written first, so that the page never links one that is missing.
  EXPECT_THAT(no_folder.err, HasSubstr("cannot write \"" + dir.File("www/weather-2026-12.txt") +
                                       "\": No such file or directory\n"));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("COM1.csv", "folder.csv", "log.jsonl", "weather.html"));
}

// An output or a cache that is one of the inputs, by whatever name or link, or a cache that is
// the output: refused before anything is read or written, and the records stay as they were.
TEST(SensorreportE2e, AnOutputOrCacheThatIsAnInputIsRefused) {
  ScratchDir dir;
  const std::string records =
      std::string(HEADER) + "2026-12-23T15:40:00.123Z,COM1,1050,5.00,11,5.5,19.8,ok,,1,ok\n";
  WriteFile(dir.File("COM1.csv"), records);
  WriteFile(dir.File("COM2.csv"), HEADER);
  ASSERT_EQ(symlink("COM1.csv", dir.File("link.csv").c_str()), 0);
  ASSERT_EQ(link(dir.File("COM1.csv").c_str(), dir.File("hard.csv").c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string cut = "\": it would replace its records (see sensorreport --help)\n";
  for (const Case& c : {
           Case{{"--output", "COM1.csv", "COM1.csv"},
                "the output \"COM1.csv\" is the input \"COM1.csv" + cut},
           Case{{"--output", "./link.csv", "COM1.csv"},
                "the output \"./link.csv\" is the input \"COM1.csv" + cut},
           Case{{"--output", "hard.csv", "COM2.csv", dir.File("COM1.csv")},
                "the output \"hard.csv\" is the input \"" + dir.File("COM1.csv") + cut},
           Case{{"--output", "COM1.csv", "COM2.csv", "link.csv"},
                "the output \"COM1.csv\" is the input \"link.csv" + cut},
           Case{{"--cache", "link.csv", "--output", "page.html", "COM1.csv"},
                "the cache \"link.csv\" is the input \"COM1.csv" + cut},
           Case{{"--cache", "page.html", "--output", "page.html", "COM1.csv"},
                "the cache \"page.html\" is the output (see sensorreport --help)\n"},
       }) {
    const DetachedRun run = RunWithoutTerminal(Report(dir, c.args));
    EXPECT_EQ(run.end, Exited(2)) << c.message;
    EXPECT_EQ(run.err, "sensorreport: " + c.message);
    EXPECT_EQ(ReadWholeFile(dir.File("COM1.csv")), records);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.csv")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("page.html")));
  }
}

// Text that a page cannot hold (bytes that are not UTF-8, control characters) in the title and
// in a file's name: replaced visibly, and the page stays valid HTML.
TEST(SensorreportE2e, TextThatIsNotUtf8OrHoldsControlsLeavesAValidPage) {
  ScratchDir dir;
  const std::string name = "COM1\x1b[7m\xff.csv";
  WriteFile(dir.File(name),
            std::string(HEADER) + "2026-12-23T15:40:00.123Z,COM1,1050,5.00,11,5.5,19.8,ok,,1,ok\n");
  const std::string page = dir.File("weather.html");
  const DetachedRun run = RunWithoutTerminal(
      Report(dir, {"--title", "Roof\x1b[7m K\xf6ln\x01", "--output", page, name}));
  ASSERT_EQ(run.end, Exited(0)) << run.err;
  const DetachedRun tidy = RunWithoutTerminal(Launch("/usr/bin/tidy", {"-errors", "-q", page}));
  EXPECT_EQ(tidy.end, Exited(0)) << tidy.err;
  EXPECT_EQ(tidy.err, "");
  const std::string html = ReadWholeFile(page);
  EXPECT_THAT(html, HasSubstr("<title>Roof␛[7m K�ln␁</title>"));
  EXPECT_THAT(html, HasSubstr("COM1␛[7m�.csv"));
}

// A TZ that the C library cannot use would show times at UTC under another name, or under none:
// said once, and the page names UTC.
TEST(SensorreportE2e, AZoneTheCLibraryCannotUseIsSaidAndThePageNamesUtc) {
  ScratchDir dir;
  WriteFile(dir.File("COM1.csv"),
            std::string(HEADER) + "2026-12-23T15:40:00.123Z,COM1,1050,5.00,11,5.5,19.8,ok,,1,ok\n");
  for (const char* zone : {"Europe/Berln", "A"}) {
    Launch launch = Report(dir, {"--output", "weather.html", "COM1.csv"});
    launch.env.back().second = zone;
    const DetachedRun run = RunWithoutTerminal(launch);
    ASSERT_EQ(run.end, Exited(0)) << run.err;
    EXPECT_EQ(run.err, std::string("sensorreport: TZ=\"") + zone +
                           "\" is neither a zone of the zone data nor a POSIX TZ rule: times are "
                           "shown in UTC\n");
    const std::string html = ReadWholeFile(dir.File("weather.html"));
    EXPECT_THAT(html, HasSubstr("Times are local (UTC)"));
    EXPECT_THAT(html, HasSubstr("2026-12-23 15:40:00 UTC"));
  }
}

// The page without what names its files or depends on the minute it is made.
std::string Figures(std::string html) {
  for (const auto& [start, end] :
       {std::pair<std::string, std::string>{"<p class=\"note\">", "</p>"},
        {"<small>(", ")</small>"},
        {"<p class=\"warning\" role=\"alert\"><strong>Warning:</strong> "
         "the latest record is ",
         "</p>"}}) {
    for (size_t at = 0; (at = html.find(start, at)) != std::string::npos;) {
      html.erase(at, html.find(end, at) + end.size() - at);
    }
  }
  return html;
}

// A year of records in monthly files, as sensorlog names them, gives the page that one file of
// the same records gives: named in any order, as a folder, as a pattern, with a rotated copy
// that repeats records.
TEST(SensorreportE2e, AYearOfMonthlyFilesGivesThePageOfOneFile) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.File("archive"));
  std::string whole = HEADER;
  std::vector<std::string> months(12, HEADER);
  std::string repeated = HEADER;    // the first ten days of December once more
  const time_t start = 1767225600;  // 2026-01-01T00:00:00Z
  for (int i = 0; i < 365 * 144; ++i) {
    const time_t t = start + static_cast<time_t>(i) * 600;
    tm utc{};
    gmtime_r(&t, &utc);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
    const double temperature = 8 + 10 * std::sin(i / 8000.0) + 4 * std::sin(i / 23.0);
    const double wind = 3 + 2 * std::sin(i / 7.0);
    const std::string row = std::string(when) + ",COM1,1000," + Fixed(temperature, 2) + ",7," +
                            Fixed(wind, 1) + "," + Fixed(wind * 3.6, 1) + ",ok," +
                            Fixed(wind + 1.5, 1) + ",60,ok\n";
    if (i % 5000 == 17) continue;  // a record missing now and then
    whole += row;
    months[static_cast<size_t>(utc.tm_mon)] += row;
    if (utc.tm_mon == 11 && utc.tm_mday <= 10) repeated += row;
  }
  WriteFile(dir.File("COM1.csv"), whole);
  std::vector<std::string> names;
  for (int month = 0; month < 12; ++month) {
    char name[32];
    std::snprintf(name, sizeof name, "COM1-2026-%02d.csv", month + 1);
    WriteFile(dir.File(std::string("archive/") + name), months[static_cast<size_t>(month)]);
    names.push_back(std::string("archive/") + name);
  }
  WriteFile(dir.File("COM1.csv.1"), repeated);
  const auto page_of = [&dir](std::vector<std::string> inputs) {
    std::vector<std::string> args = {"--output", "weather.html"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const DetachedRun run = RunWithoutTerminal(Report(dir, args));
    EXPECT_EQ(run.end, Exited(0)) << run.err;
    EXPECT_EQ(run.err, "");
    return Figures(ReadWholeFile(dir.File("weather.html")));
  };
  const std::string one_file = page_of({"COM1.csv"});
  ASSERT_THAT(one_file, HasSubstr("<td>144</td>"));  // a whole day's records in the table
  std::vector<std::string> shuffled = names;
  std::rotate(shuffled.begin(), shuffled.begin() + 7, shuffled.end());
  std::swap(shuffled[0], shuffled[9]);
  std::vector<std::string> with_copy = names;
  with_copy.insert(with_copy.begin() + 3, "COM1.csv.1");
  for (const std::vector<std::string>& inputs :
       {shuffled, {"archive"}, {"archive/COM1-*.csv"}, with_copy}) {
    EXPECT_EQ(page_of(inputs), one_file) << inputs.front();
  }
  // With the cache: made by the first page, taken by the second; one that cannot be written is
  // said, and the page is written all the same.
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(page_of({"--cache", "page.cache", "archive"}), one_file) << run;
  }
  EXPECT_THAT(ReadWholeFile(dir.File("page.cache")), HasSubstr("sensorreport summary cache"));
  const DetachedRun unwritable = RunWithoutTerminal(
      Report(dir, {"--cache", "none/page.cache", "--output", "weather.html", "archive"}));
  EXPECT_EQ(unwritable.end, Exited(0));
  EXPECT_EQ(unwritable.err,
            "sensorreport: cannot write \"none/page.cache\": No such file or directory; the next "
            "page reads every record again\n");
  EXPECT_EQ(Figures(ReadWholeFile(dir.File("weather.html"))), one_file);
  page_of(with_copy);
  const std::string html = ReadWholeFile(dir.File("weather.html"));
  EXPECT_THAT(html, HasSubstr("<small>(13 files, archive/COM1-2026-01.csv to "
                              "archive/COM1-2026-12.csv)</small>"));
}

// A CSV that keeps the program waiting (a named pipe whose writer is silent): SIGTERM, SIGINT
// and SIGHUP end it with status 255, the old page as it was and no temporary file.
TEST(SensorreportE2e, AStopWhileWaitingLeavesTheOldPage) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    ScratchDir dir;
    ASSERT_EQ(mkfifo(dir.File("COM1.csv").c_str(), 0600), 0);
    const std::string page = dir.File("weather.html");
    WriteFile(page, "old page");
    Launch launch = Report(dir, {"--output", page, "COM1.csv"});
    launch.stdout_path = dir.File("out");
    launch.stderr_path = dir.File("err");
    BackgroundRun run(launch);
    // The writer's end, held open and silent after the header, so the program waits for more.
    // The open returns once the program has opened the pipe, after it has begun to catch stops.
    const int writer = open(dir.File("COM1.csv").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, HEADER, sizeof HEADER - 1), static_cast<ssize_t>(sizeof HEADER - 1));
    run.Signal(signal);
    EXPECT_EQ(run.WaitForExit(), Exited(255)) << signal;
    close(writer);
    EXPECT_EQ(ReadWholeFile(page), "old page");
    EXPECT_EQ(ReadWholeFile(dir.File("err")), "");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_THAT(names, ElementsAre("COM1.csv", "err", "out", "weather.html"));
  }
}

}  // namespace
}  // namespace e2e
