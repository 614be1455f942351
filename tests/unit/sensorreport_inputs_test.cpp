// What sensorreport takes in besides the records, and which files it writes: why a row is not a
// record; the summary cache read only when it is a plain file of a bounded size, without waiting
// on it; whether two names it would write are one file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "sensorreport/archive.h"
#include "sensorreport/csv_reader.h"
#include "sensorreport/input_files.h"
#include "sensorreport/port_report.h"
#include "sensorreport/summary_cache.h"
#include "tests/common/process_state.h"
#include "tests/common/test_files.h"

namespace {

// Each row that is not a record is skipped with its reason and line: a time in another zone or
// form, a torn row, a repeated header, an empty port, a value or a status or a count check that
// is not one, a line longer than any record, and a last line still being written.
TEST(SensorreportInputs, ARowSkippedSaysWhy) {
  const std::string header =
      "time,port,temperature_c,wind_m_s,wind_km_h,status,count_check,"
      "dsr_status\n";
  const std::string good = "2026-12-23T15:40:00.123Z,COM1,5.00,5.5,19.8,ok,ok,ok";
  struct Case {
    std::string row;  // its line end, where it has one, included
    SkipReason reason;
  };
  for (const Case& c : {
           Case{"2026-12-23T16:40:00.123+01:00,COM1,5.00,5.5,19.8,ok,ok,ok\n", SkipReason::kTime},
           Case{"2026-12-23 15:40:00,COM1,5.00,5.5,19.8,ok,ok,ok\n", SkipReason::kTime},
           Case{"2026-12-23T15:40:00.123Z,COM1,5.00,5.5\n", SkipReason::kFieldCount},
           Case{good + ",1\n", SkipReason::kFieldCount},
           Case{"the box was moved to the roof\n", SkipReason::kFieldCount},
           Case{header, SkipReason::kHeader},
           Case{"2026-12-23T15:40:00.123Z,,5.00,5.5,19.8,ok,ok,ok\n", SkipReason::kPort},
           Case{"2026-12-23T15:40:00.123Z,COM1,warm,5.5,19.8,ok,ok,ok\n", SkipReason::kValue},
           Case{"2026-12-23T15:40:00.123Z,COM1,5.00,5.5,2e6,ok,ok,ok\n", SkipReason::kValue},
           Case{"2026-12-23T15:40:00.123Z,COM1,5.00,5.5,19.8,fine,ok,ok\n", SkipReason::kStatus},
           Case{"2026-12-23T15:40:00.123Z,COM1,5.00,5.5,19.8,ok\r,ok,ok\n", SkipReason::kStatus},
           Case{"2026-12-23T15:40:00.123Z,COM1,5.00,5.5,19.8,ok,ok,hot\n", SkipReason::kStatus},
           Case{"2026-12-23T15:40:00.123Z,COM1,5.00,5.5,19.8,ok,maybe,ok\n",
                SkipReason::kCountCheck},
           Case{good + std::string(MAX_LINE_BYTES, ' ') + "\n", SkipReason::kTooLong},
           Case{good, SkipReason::kUnended},
       }) {
    CsvStream stream;
    ASSERT_TRUE(FeedCsv(stream, header + good + "\n" + c.row));
    ASSERT_TRUE(EndCsv(stream));
    EXPECT_EQ(stream.records.size(), 1u) << c.row;
    EXPECT_EQ(stream.skipped, 1u) << c.row;
    ASSERT_EQ(stream.first_skipped.size(), 1u) << c.row;
    EXPECT_EQ(stream.first_skipped[0].line, 3u) << c.row;
    EXPECT_EQ(stream.first_skipped[0].reason, c.reason) << c.row;
    EXPECT_EQ(stream.skipped_for[static_cast<size_t>(c.reason)], 1u) << c.row;
  }
}

// Of many rows skipped, every one is counted by its reason and the first few keep their lines: a
// day in local time, its last minute of each hour in UTC but of an unknown status.
TEST(SensorreportInputs, ManyRowsSkippedAreCountedAndTheFirstFewKept) {
  CsvStream stream;
  std::string file = "time,port,temperature_c,wind_m_s,wind_km_h,status\n";
  for (int hour = 0; hour < 24; ++hour) {
    for (int minute = 0; minute < 60; ++minute) {
      const bool last = minute == 59;
      char row[80];
      std::snprintf(row, sizeof row, "2026-12-23T%02d:%02d:00.000%s,COM1,5.00,1.0,3.6,%s\n", hour,
                    minute, last ? "Z" : "+01:00", last ? "fine" : "ok");
      file += row;
    }
  }
  ASSERT_TRUE(FeedCsv(stream, file));
  ASSERT_TRUE(EndCsv(stream));
  EXPECT_TRUE(stream.records.empty());
  EXPECT_EQ(stream.skipped, 1440u);
  EXPECT_EQ(stream.skipped_for[static_cast<size_t>(SkipReason::kTime)], 1416u);
  EXPECT_EQ(stream.skipped_for[static_cast<size_t>(SkipReason::kStatus)], 24u);
  ASSERT_EQ(stream.first_skipped.size(), SKIPPED_LINES_SAID);
  for (size_t i = 0; i < SKIPPED_LINES_SAID; ++i) EXPECT_EQ(stream.first_skipped[i].line, i + 2);
}

// A file whose figures the cache holds is read only from about the start of its recent past:
// its rows skipped are those of the part read, each line counted from the line after the byte
// where the reading began, and none of the rows before that byte, read first to find the
// header, is said.
TEST(SensorreportInputs, RowsSkippedInTheRecentPastAreCountedFromWhereTheReadingBegan) {
  ScratchDir dir;
  const std::string path = dir.File("COM1.csv");
  std::string csv = "time,port,temperature_c,wind_m_s,wind_km_h,status\n";
  size_t late_row_end = 0;
  constexpr int RECORDS = 2 * 365 * 144;  // two years of ten-minute records
  for (int i = 0; i < RECORDS; ++i) {
    const time_t t = 1767225600 + static_cast<time_t>(i) * 600;
    tm utc{};
    gmtime_r(&t, &utc);
    char row[80];
    std::strftime(row, sizeof row, "%Y-%m-%dT%H:%M:%S.000Z,COM1,5.00,1.0,3.6,", &utc);
    // An unknown status early, in the bytes read first, and one late, in the recent past.
    csv += std::string(row) + (i == 1 || i == RECORDS - 10 ? "fine\n" : "ok\n");
    if (i == RECORDS - 10) late_row_end = csv.size() - 1;
  }
  std::ofstream(path, std::ios::binary) << csv;
  std::vector<InputFile> files;
  std::string error;
  ASSERT_TRUE(ListInputFiles({path}, files, error)) << error;
  const Archive whole = ReadArchive({path}, files, SummaryCache());
  ASSERT_EQ(whole.skipped.size(), 1u);
  EXPECT_EQ(whole.skipped[0].read_from, 0u);
  ASSERT_EQ(whole.skipped[0].first.size(), 2u);
  EXPECT_EQ(whole.skipped[0].first[0].line, 3u);
  EXPECT_EQ(whole.skipped[0].first[1].line, RECORDS - 10 + 2u);
  // The figures of each file alone, so that the page reads the recent past of the file.
  const Archive recent = ReadArchive({path}, files, SummaryCache{whole.cache.files, {}});
  ASSERT_EQ(recent.skipped.size(), 1u);
  const SkippedRows& skipped = recent.skipped[0];
  ASSERT_GT(skipped.read_from, 0u);
  EXPECT_EQ(skipped.rows, 1u);
  EXPECT_EQ(skipped.rows_for[static_cast<size_t>(SkipReason::kStatus)], 1u);
  ASSERT_EQ(skipped.first.size(), 1u);
  // The line under way at read_from is passed over; the lines after it are counted from 1.
  const auto ends = static_cast<uint64_t>(
      std::count(csv.begin() + static_cast<ptrdiff_t>(skipped.read_from),
                 csv.begin() + static_cast<ptrdiff_t>(late_row_end) + 1, '\n'));
  EXPECT_EQ(skipped.first[0].line, ends - 1);
}

// A cache that is none of this program's: a folder, a named pipe with no writer, a device that
// never ends, a file of zeros far beyond what a cache holds. Each is no cache, at once, and next
// to none of it is read; a link to a cache is read through.
TEST(SensorreportInputs, OnlyAPlainFileOfBoundedSizeIsReadAsTheCache) {
  ScratchDir dir;
  SummaryCache cache;
  cache.files.push_back({1, 2, 3, 4, {}});
  ASSERT_EQ(SaveSummaryCache(dir.File("real.cache"), cache).end, WriteEnd::kWritten);
  ASSERT_EQ(symlink("real.cache", dir.File("link.cache").c_str()), 0);
  std::filesystem::create_directory(dir.File("folder.cache"));
  ASSERT_EQ(mkfifo(dir.File("pipe.cache").c_str(), 0600), 0);
  std::ofstream(dir.File("zeros.cache"), std::ios::binary).close();
  std::filesystem::resize_file(dir.File("zeros.cache"), uint64_t{300} << 20);
  struct Case {
    std::string path;
    bool loaded;
  };
  for (const Case& c : {Case{dir.File("link.cache"), true}, Case{dir.File("folder.cache"), false},
                        Case{dir.File("pipe.cache"), false}, Case{"/dev/zero", false},
                        Case{dir.File("zeros.cache"), false}}) {
    const uint64_t before = BytesReadSoFar(getpid());
    const SummaryCache loaded = LoadSummaryCache(c.path);
    EXPECT_LT(BytesReadSoFar(getpid()) - before, uint64_t{1} << 20) << c.path;
    EXPECT_EQ(loaded.files.size(), c.loaded ? 1u : 0u) << c.path;
    EXPECT_FALSE(loaded.state) << c.path;
  }
}

// A cache of one file as a page leaves it: its entry, where its reading ended (a row skipped),
// its port's report after two records (the latest, the spacing, the day's lines, the periods).
SummaryCache SmallCache() {
  SummaryCache cache;
  const CachedFile entry{1, 2, 300, 4, {{PortName("COM1"), AllTime{}}}};
  cache.files.push_back(entry);
  ReadState& state = cache.state.emplace();
  state.names = {"a.csv"};
  state.zone = "TZ=UTC";
  state.last_ms = 120'000;
  state.gave_records = {true};
  ReadFile& file = state.files.emplace_back();
  file.path = "a.csv";
  file.entry = entry;
  file.check = 77;
  file.position.offset = 300;
  file.position.line = 4;
  file.position.skipped = 1;
  file.position.skipped_for[static_cast<size_t>(SkipReason::kTime)] = 1;
  file.position.first_skipped = {{2, SkipReason::kTime}};
  ReadSection& section = state.sections.emplace_back();
  section.report = MakePortReport("a.csv");
  for (const int64_t time_ms : {60'000, 120'000}) {
    Record record;
    record.time_ms = time_ms;
    record.port = PortName("COM1");
    record.temperature_c = 20.5;
    record.wind_m_s = 1.25;
    AddToReport(section.report, record, true);
  }
  return cache;
}

// A cache is read back as it was written, every field; one sound by its check that holds what its
// writer could not have written (an index, a code, a count or a span out of bounds) is no cache.
TEST(SensorreportInputs, ACacheIsReadAsWrittenAndOneItsWriterCouldNotMakeIsNot) {
  ScratchDir dir;
  const std::string path = dir.File("summaries.cache");
  ASSERT_EQ(SaveSummaryCache(path, SmallCache()).end, WriteEnd::kWritten);
  const std::string written = ReadWholeFile(path);
  const SummaryCache loaded = LoadSummaryCache(path);
  ASSERT_TRUE(loaded.state);
  ASSERT_FALSE(loaded.state->sections.at(0).report.summaries.hours.kept.empty());
  ASSERT_EQ(SaveSummaryCache(path, loaded).end, WriteEnd::kWritten);
  EXPECT_EQ(ReadWholeFile(path), written);

  struct Unsound {
    const char* what;
    void (*make)(ReadState& state);
  };
  const Unsound cases[] = {
      {"a file of a name not given", [](ReadState& s) { s.files[0].name = 1; }},
      {"a section of a name not given", [](ReadState& s) { s.sections[0].name = 1; }},
      {"a section's last file not read", [](ReadState& s) { s.sections[0].last_file = 1; }},
      {"a name more told of than given", [](ReadState& s) { s.gave_records.push_back(false); }},
      {"a reading begun after its end",
       [](ReadState& s) { s.files[0].position.read_from = s.files[0].position.offset + 1; }},
      {"no line read", [](ReadState& s) { s.files[0].position.line = 0; }},
      {"more skipped rows kept than are said",
       [](ReadState& s) { s.files[0].position.first_skipped.resize(SKIPPED_LINES_SAID + 1); }},
      {"a reason that is none",
       [](ReadState& s) {
         s.files[0].position.first_skipped[0].reason = static_cast<SkipReason>(SKIP_REASONS);
       }},
      {"a status that is none",
       [](ReadState& s) { s.sections[0].report.latest->status = static_cast<RecordStatus>(4); }},
      {"a report without its latest record",
       [](ReadState& s) { s.sections[0].report.latest.reset(); }},
      {"more spacings than their slots",
       [](ReadState& s) { s.sections[0].report.spacing.count = 16; }},
      {"a line of no columns", [](ReadState& s) { s.sections[0].report.day.wind.columns = 0; }},
      {"a period that ends as it starts",
       [](ReadState& s) {
         PeriodSummary& hour = s.sections[0].report.summaries.hours.kept.front();
         hour.end_ms = hour.start_ms;
       }},
      {"a kind of period that is none",
       [](ReadState& s) { s.sections[0].report.summaries.days.period = static_cast<Period>(2); }},
  };
  for (const Unsound& c : cases) {
    SCOPED_TRACE(c.what);
    SummaryCache cache = SmallCache();
    c.make(*cache.state);
    ASSERT_EQ(SaveSummaryCache(path, cache).end, WriteEnd::kWritten);
    const SummaryCache none = LoadSummaryCache(path);
    EXPECT_TRUE(none.files.empty());
    EXPECT_FALSE(none.state);
  }
}

// A cache that would be larger than a cache may be is not written, which is said, and the one
// there stays.
TEST(SensorreportInputs, ACacheBeyondTheBoundIsNotWritten) {
  ScratchDir dir;
  const std::string path = dir.File("summaries.cache");
  std::ofstream(path) << "the cache before\n";
  constexpr uint64_t MOST = std::numeric_limits<uint64_t>::max();
  SummaryCache cache;
  // Some 70 bytes an entry.
  cache.files.assign(MAX_CACHE_BYTES / 60, CachedFile{MOST, MOST, MOST, -1, {}});
  const WriteResult written = SaveSummaryCache(path, cache);
  EXPECT_EQ(written.end, WriteEnd::kFailed);
  EXPECT_THAT(written.error, testing::StartsWith("the cache \"" + path + "\" would hold "));
  EXPECT_THAT(written.error, testing::EndsWith(" bytes, more than the 16777216 a cache may"));
  EXPECT_EQ(ReadWholeFile(path), "the cache before\n");
}

// Two names are one file written when they lead to one file, by any link or spelling, or, where
// it does not exist yet, to one name in one folder: a link to a page not yet written is that
// page.
TEST(SensorreportInputs, TwoNamesOfOneFileWrittenAreTold) {
  ScratchDir dir;
  std::ofstream(dir.File("old.html")) << "a page";
  ASSERT_EQ(link(dir.File("old.html").c_str(), dir.File("hard.html").c_str()), 0);
  ASSERT_EQ(symlink("new.html", dir.File("to-new.cache").c_str()), 0);
  ASSERT_EQ(symlink("old.html", dir.File("to-old.cache").c_str()), 0);
  ASSERT_EQ(symlink(dir.path().c_str(), dir.File("here").c_str()), 0);
  ASSERT_EQ(symlink("round", dir.File("round").c_str()), 0);
  struct Case {
    std::string a;
    std::string b;
    bool one;
  };
  for (const Case& c : {
           Case{"new.html", dir.File("new.html"), true},
           Case{"to-new.cache", "new.html", true},
           Case{dir.File("here/to-new.cache"), "./new.html", true},
           Case{"to-old.cache", "hard.html", true},
           Case{"sub/../new.html", "new.html", false},  // no folder sub: nothing is written there
           Case{"to-new.cache", "old.html", false},
           Case{"new.cache", "new.html", false},
           Case{"old.html", "new.html", false},
           Case{"round", "round", false},
       }) {
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    EXPECT_EQ(OneFileWritten(c.a, c.b), c.one) << c.a << " and " << c.b;
    EXPECT_EQ(OneFileWritten(c.b, c.a), c.one) << c.b << " and " << c.a;
    std::filesystem::current_path(was);
  }
}

}  // namespace
