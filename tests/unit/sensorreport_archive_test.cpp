// A port's archive read whole: the files that folders and patterns give, and the records of
// several files merged in the order of time, duplicates once, whatever order the files come in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "record/record_time.h"
#include "sensorreport/archive.h"
#include "sensorreport/csv_reader.h"
#include "sensorreport/input_files.h"
#include "sensorreport/page.h"
#include "sensorreport/record_merge.h"
#include "sensorreport/summary_cache.h"
#include "sensorreport/units.h"
#include "tests/common/test_files.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

const char HEADER[] = "time,port,temperature_c,wind_m_s,wind_km_h,status\n";

// A row of port at minute m of 2026-12-23, its temperature the minute.
std::string Row(const char* port, int m) {
  char row[96];
  std::snprintf(row, sizeof row, "2026-12-23T%02d:%02d:00.000Z,%s,%d.00,1.0,3.6,ok\n", m / 60,
                m % 60, port, m);
  return row;
}

std::string Rows(const char* port, int from, int to) {
  std::string rows;
  for (int m = from; m < to; ++m) rows += Row(port, m);
  return rows;
}

// The files to be read whole, or with their records summed up already.
std::vector<MergeFile> Files(const std::vector<std::string>& paths, bool summed = false) {
  std::vector<MergeFile> files;
  files.reserve(paths.size());
  for (const std::string& path : paths) files.push_back({path, summed, std::nullopt});
  return files;
}

class SensorreportArchive : public testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(dir_.File(name)).parent_path());
    std::ofstream(dir_.File(name), std::ios::binary) << text;
    return dir_.File(name);
  }
  // "PORT minute" of each record the merge gives, and the files read to their end.
  std::vector<std::string> Merged(const std::vector<std::string>& paths) {
    std::vector<std::string> merged;
    const MergeSinks sinks{
        [&](const Record& record, size_t, bool) {
          merged.push_back(std::string(record.port) + " " +
                           std::to_string(static_cast<int>(*record.temperature_c)));
        },
        [&](size_t file, const CsvFile&) { ended_.push_back(file); },
        [](size_t, const PortName&) {}};
    const MergeResult result = MergeRecords(Files(paths), RECENT_PAST_MS, sinks);
    EXPECT_EQ(result.end, ReadEnd::kEnded) << result.error;
    return merged;
  }
  ScratchDir dir_;
  std::vector<size_t> ended_;
};

std::vector<std::string> Expected(const char* port, int from, int to) {
  std::vector<std::string> expected;
  for (int m = from; m < to; ++m) expected.push_back(std::string(port) + " " + std::to_string(m));
  return expected;
}

TEST_F(SensorreportArchive, FilesInAnyOrderMergeByTimeWithDuplicatesOnce) {
  const std::string a = Write("a.csv", HEADER + Rows("COM1", 0, 10));
  const std::string b = Write("b.csv", HEADER + Rows("COM1", 10, 20));
  const std::string c = Write("c.csv", HEADER + Rows("COM1", 20, 30));
  // copytruncate's copy and what the recorder wrote on: minutes 15 to 24 in both.
  const std::string overlap = Write("overlap.csv", HEADER + Rows("COM1", 15, 25));
  struct Case {
    std::vector<std::string> paths;
    int to;
  };
  for (const Case& c : {
           Case{{a, b, c}, 30}, Case{{c, a, b}, 30}, Case{{c, overlap, b, a}, 30},
           Case{{b, b, a}, 20},  // a file named twice
       }) {
    ended_.clear();
    EXPECT_THAT(Merged(c.paths), ElementsAreArray(Expected("COM1", 0, c.to)));
    EXPECT_EQ(ended_.size(), c.paths.size());
  }
}

TEST_F(SensorreportArchive, PortsMergeEachInTimeAndAFileMayHoldTwo) {
  // Two recorders appending to one file, and a file of the second alone; at a tie in time the
  // file named first comes first.
  std::string shared = HEADER;
  for (int m = 0; m < 4; ++m) shared += Row("COM1", m) + Row("COM2", m);
  const std::string both = Write("both.csv", shared);
  const std::string second = Write("COM2.csv", HEADER + Rows("COM2", 3, 6));
  EXPECT_THAT(Merged({second, both}),
              ElementsAre("COM1 0", "COM2 0", "COM1 1", "COM2 1", "COM1 2", "COM2 2", "COM2 3",
                          "COM1 3", "COM2 4", "COM2 5"));
}

// After an upgrade the recorder's file of a fixed name goes on in its earlier columns and the
// next file has today's: both are one port's archive, in the order of time.
TEST_F(SensorreportArchive, FilesOfAnEarlierAndOfTodaysHeaderMergeAsOnePort) {
  const std::string earlier =
      "time,port,dsr_count,temperature_c,cts_count,wind_m_s,wind_km_h,status,wind_gust_m_s,gates,"
      "count_check";
  const std::string today = earlier + ",dsr_status,cts_status";
  const auto rows = [](int from, int to, const char* statuses) {
    std::string text;
    for (int m = from; m < to; ++m) {
      char row[128];
      std::snprintf(row, sizeof row,
                    "2026-12-23T00:%02d:00.000Z,COM1,1050,%d.00,11,5.5,19.8,ok,6.0,1,ok%s\n", m, m,
                    statuses);
      text += row;
    }
    return text;
  };
  const std::string old_file = Write("COM1.csv.1", earlier + "\n" + rows(0, 5, ""));
  const std::string new_file = Write("COM1.csv", today + "\n" + rows(5, 9, ",ok,ok"));
  EXPECT_THAT(Merged({new_file, old_file}), ElementsAreArray(Expected("COM1", 0, 9)));
}

// The merge keeps open only the files whose times it has reached: a file of a later month is
// not open while an earlier one is read, so many files need no more descriptors than one.
TEST_F(SensorreportArchive, OnlyTheFilesWhoseTimeHasComeAreOpen) {
  std::vector<std::string> paths;
  paths.reserve(12);
  for (int month = 0; month < 12; ++month) {
    paths.push_back(Write("m" + std::to_string(month) + ".csv",
                          HEADER + Rows("COM1", month * 10, month * 10 + 10)));
  }
  std::reverse(paths.begin(), paths.end());
  size_t most_open = 0;
  const MergeSinks sinks{
      [&](const Record&, size_t, bool) {
        size_t open = 0;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
          const std::string to = std::filesystem::read_symlink(fd).string();
          if (to.rfind(dir_.path(), 0) == 0) ++open;
        }
        most_open = std::max(most_open, open);
      },
      [](size_t, const CsvFile&) {}, [](size_t, const PortName&) {}};
  EXPECT_EQ(MergeRecords(Files(paths), RECENT_PAST_MS, sinks).end, ReadEnd::kEnded);
  EXPECT_EQ(most_open, 1u);
}

TEST_F(SensorreportArchive, AFileThatFailsIsNamed) {
  const std::string good = Write("good.csv", HEADER + Rows("COM1", 0, 3));
  const std::string text = Write("text.csv", "not,a,header\n");
  std::vector<std::string> merged;
  const MergeSinks sinks{[&](const Record&, size_t, bool) {}, [](size_t, const CsvFile&) {},
                         [](size_t, const PortName&) {}};
  const MergeResult not_csv = MergeRecords(Files({good, text}), RECENT_PAST_MS, sinks);
  EXPECT_EQ(not_csv.end, ReadEnd::kNotCsv);
  EXPECT_EQ(not_csv.file, 1u);
  const MergeResult missing =
      MergeRecords(Files({good, dir_.File("missing.csv")}), RECENT_PAST_MS, sinks);
  EXPECT_EQ(missing.end, ReadEnd::kCannotRead);
  EXPECT_EQ(missing.file, 1u);
  EXPECT_EQ(missing.error, "No such file or directory");
}

// Ten-minute records of a port from 2026-01-01 on, a day a step of i.
std::string TenMinutes(const char* port, int from, int to) {
  std::string rows;
  for (int i = from; i < to; ++i) {
    const time_t t = 1767225600 + static_cast<time_t>(i) * 600;
    tm utc{};
    gmtime_r(&t, &utc);
    char row[96];
    std::strftime(row, sizeof row, "%Y-%m-%dT%H:%M:%S.000Z,", &utc);
    rows += row + std::string(port) + "," + std::to_string(i) + ".00,1.0,3.6,ok\n";
  }
  return rows;
}

// Files summed up already give only their recent past: those that end before it are passed, one
// that reaches into it is read from about its start; every record of the span comes, in order,
// and what comes before it is less than a block. A port that stopped long ago still has its own
// recent past.
TEST_F(SensorreportArchive, TheRecentPastIsReadFromNearTheEnd) {
  constexpr int DAY = 144;  // records
  const std::string big = Write("COM1.csv", HEADER + TenMinutes("COM1", 0, 200 * DAY));
  std::vector<std::string> monthly = {big};
  for (int month = 0; month < 6; ++month) {
    monthly.push_back(Write("COM2-" + std::to_string(month) + ".csv",
                            HEADER + TenMinutes("COM2", month * 30 * DAY, (month + 1) * 30 * DAY)));
  }
  struct Case {
    std::vector<std::string> paths;
    int64_t recent_days;
  };
  for (const Case& c : {Case{{big}, 10}, Case{{big}, 150}, Case{monthly, 40}}) {
    std::vector<std::pair<std::string, int>> merged;
    std::vector<size_t> passed;
    const MergeSinks sinks{[&](const Record& record, size_t, bool) {
                             merged.emplace_back(std::string(record.port),
                                                 static_cast<int>(*record.temperature_c));
                           },
                           [](size_t, const CsvFile&) {},
                           [&](size_t file, const PortName&) { passed.push_back(file); }};
    ASSERT_EQ(MergeRecords(Files(c.paths, true), c.recent_days * 86'400'000, sinks).end,
              ReadEnd::kEnded);
    for (const auto& [port, last] :
         {std::pair<std::string, int>{"COM1", 200 * DAY - 1}, {"COM2", 180 * DAY - 1}}) {
      std::vector<int> records;
      for (const auto& [p, i] : merged) {
        if (p == port) records.push_back(i);
      }
      if (port == "COM2" && c.paths.size() == 1) continue;
      const int since = last - static_cast<int>(c.recent_days) * DAY;
      ASSERT_FALSE(records.empty()) << port;
      EXPECT_LE(records.front(), since) << port;
      EXPECT_GT(records.front(), since - 2'000) << port << ": no more than a block early";
      EXPECT_EQ(records.back(), last);
      for (size_t k = 1; k < records.size(); ++k) {
        ASSERT_EQ(records[k], records[k - 1] + 1);
      }
    }
    if (c.paths.size() > 1) {
      EXPECT_EQ(passed, (std::vector<size_t>{1, 2, 3, 4}));
    }
  }
}

// Bytes this process has read so far.
uint64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t bytes = 0;
  while (io >> key >> bytes && key != "rchar:") {
  }
  return bytes;
}

// A cache as the form before this one wrote it, sound by its own check: its first line of form
// 4, its last line the FNV-1a of all before it.
std::string InFormerForm(const std::string& cache) {
  std::string text = "sensorreport summary cache 4" + cache.substr(cache.find('\n'));
  text.erase(text.rfind('\n', text.size() - 2) + 1);
  uint64_t hash = 0xcbf29ce484222325;
  for (const char byte : text) hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001b3;
  return text + "end " + std::to_string(hash) + "\n";
}

// Two years of ten-minute records with gaps and a day missing, in one file (one/COM1.csv) and in
// monthly files (months/).
class SensorreportCache : public SensorreportArchive {
 protected:
  static constexpr int DAY = 144;
  static constexpr int RECORDS = 2 * 365 * DAY;

  void SetUp() override {
    std::string whole = HEADER;
    std::vector<std::string> months(24, HEADER);
    for (int i = 0; i < RECORDS; ++i) {
      if (i % 3000 < 20 || (i > 600 * DAY && i < 601 * DAY)) continue;  // gaps, a day missing
      const std::string row = TenMinutes("COM1", i, i + 1);
      whole += row;
      months[static_cast<size_t>(i / (31 * DAY))] += row;
    }
    for (size_t m = 0; m < months.size(); ++m) {
      if (months[m].size() > sizeof HEADER) {
        monthly_.push_back(Write("months/COM1-" + std::to_string(100 + m) + ".csv", months[m]));
      }
    }
    one_ = Write("one/COM1.csv", whole);
  }

  struct Page {
    std::string html;
    uint64_t bytes_read = 0;  // of the records, the cache's own bytes not counted
  };
  // The page of the files that names give; cached: with the cache of the page before, and then
  // the cache made for the next.
  Page PageOf(const std::vector<std::string>& names, bool cached) {
    std::vector<InputFile> files;
    std::string error;
    EXPECT_TRUE(ListInputFiles(names, files, error)) << error;
    const SummaryCache cache = cached ? LoadSummaryCache(cache_file_) : SummaryCache();
    const uint64_t before = BytesRead();
    const Archive archive = ReadArchive(names, files, cache);
    Page page{{}, BytesRead() - before};
    EXPECT_EQ(archive.read.end, ReadEnd::kEnded);
    if (cached) {
      EXPECT_EQ(SaveSummaryCache(cache_file_, archive.cache).end, WriteEnd::kWritten);
    }
    std::vector<PortReport> ports = archive.ports;
    for (PortReport& port : ports) port.files = {"x"};
    page.html = PageHtml("t", ports, *ParseUtcTime("2027-12-31T00:00:00.000Z"), SiUnits());
    return page;
  }
  // The page renewed with the cache is the page of every record read whole.
  void ExpectThePageOfEveryRecord(const std::vector<std::string>& names, const char* after) {
    EXPECT_EQ(PageOf(names, true).html, PageOf(names, false).html) << after;
  }

  std::string one_;
  std::vector<std::string> monthly_;
  const std::string cache_file_ = dir_.File("summaries.cache");
};

// The page made with the summary cache is the page of every record read: the same plots, days,
// months and figures over all records, after records were added, after an old file was changed
// behind the cache's back, after a rotation renamed a file; for one file and for monthly files,
// gaps among the records. A cache that is torn or of another form is made again.
TEST_F(SensorreportCache, GivesThePageOfEveryRecord) {
  const auto append = [](const std::string& path, int from, int to) {
    std::ofstream(path, std::ios::app) << TenMinutes("COM1", from, to);
  };
  for (std::vector<std::string> names : {std::vector<std::string>{one_}, monthly_}) {
    std::filesystem::remove(cache_file_);
    ExpectThePageOfEveryRecord(names, "the first page");
    // Five more records.
    append(names.back(), RECORDS, RECORDS + 5);
    const std::string added = PageOf(names, false).html;
    ExpectThePageOfEveryRecord(names, "records added");
    // An old record's temperature changed: the file's size stays, its time of change does not.
    std::string oldest = ReadWholeFile(names.front());
    oldest.replace(oldest.find(",COM1,20.00,"), 12, ",COM1,-9.00,");
    std::ofstream(names.front(), std::ios::binary) << oldest;
    EXPECT_NE(PageOf(names, false).html, added);
    ExpectThePageOfEveryRecord(names, "an old file changed");
    // Rotated: the newest file renamed, a fresh one begun.
    std::filesystem::rename(names.back(), names.back() + ".1");
    names.back() += ".1";
    names.push_back(Write("COM1-new.csv", HEADER + TenMinutes("COM1", RECORDS + 5, RECORDS + 9)));
    ExpectThePageOfEveryRecord(names, "rotated");
    // A cache cut short, altered, or of another form (one written before this form, too), is no
    // cache.
    const std::string kept = ReadWholeFile(cache_file_);
    std::string altered = kept;
    const size_t digit = altered.find_first_of("123456789", altered.size() / 2);
    altered[digit] = altered[digit] == '9' ? '8' : '9';
    for (const std::string& bad : {kept.substr(0, kept.size() / 2), std::string("x\n"),
                                   kept.substr(0, kept.size() - 4), altered, InFormerForm(kept)}) {
      std::ofstream(cache_file_, std::ios::binary) << bad;
      const SummaryCache none = LoadSummaryCache(cache_file_);
      EXPECT_TRUE(none.files.empty() && !none.state);
    }
    std::filesystem::remove(dir_.File("COM1-new.csv"));
  }
}

// Renewed with the cache, the reading goes on from where the page before ended: only what was
// written since is read, after records were added and after a month's file was begun. Where a
// file is not the one read (cut short, replaced by another, its last records rewritten, its
// torn last line completed) or records came out of the order of time, all is read anew. Either
// way the page is the page of every record read whole.
TEST_F(SensorreportCache, ReadsOnlyWhatWasWrittenSince) {
  int next = RECORDS;
  const auto records = [&next](int count) {
    next += count;
    return TenMinutes("COM1", next - count, next);
  };
  const auto append = [](const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::app) << text;
  };
  const auto replace = [](const std::string& path, const std::string& text) {
    std::ofstream(path + ".new", std::ios::binary) << text;
    std::filesystem::rename(path + ".new", path);
  };
  for (const std::string& folder : {dir_.File("one"), dir_.File("months")}) {
    const std::vector<std::string> names = {folder};
    const std::string last = folder == dir_.File("one") ? one_ : monthly_.back();
    struct Change {
      const char* what;
      std::function<void()> make;
      bool read_on;
    };
    const std::vector<Change> changes = {
        {"five records added", [&] { append(last, records(5)); }, true},
        {"a file begun", [&] { append(folder + "/COM1-999.csv", HEADER + records(3)); }, true},
        {"a record added to the file before", [&] { append(last, records(1)); }, true},
        {"cut short",
         [&] {
           const std::string text = ReadWholeFile(last);
           replace(last, text.substr(0, text.rfind('\n', text.size() - 2) + 1));
         },
         false},
        {"replaced by a copy with a record more",
         [&] { replace(last, ReadWholeFile(last) + records(1)); }, false},
        {"its last record rewritten, its size kept",
         [&] {
           std::string text = ReadWholeFile(last);
           text.replace(text.rfind(",COM1,") + 6, 1, "9");
           std::ofstream(last, std::ios::binary) << text;
         },
         false},
        {"its last record rewritten and a record added",
         [&] {
           std::string text = ReadWholeFile(last);
           text.replace(text.rfind(",COM1,") + 6, 1, "7");
           std::ofstream(last, std::ios::binary) << text + records(1);
         },
         false},
        {"a torn last line", [&] { append(last, records(1).substr(0, 20)); }, true},
        {"the torn line completed",
         [&] { append(last, TenMinutes("COM1", next - 1, next).substr(20)); }, false},
        {"a record from before", [&] { append(last, TenMinutes("COM1", next - 50, next - 49)); },
         false},
        {"records after it", [&] { append(last, records(2)); }, false},
    };
    std::filesystem::remove(cache_file_);
    PageOf(names, true);
    const uint64_t whole = PageOf(names, false).bytes_read;
    for (const Change& change : changes) {
      PageOf(names, true);  // the cache of the files as they are
      change.make();
      const Page renewed = PageOf(names, true);
      EXPECT_EQ(renewed.html, PageOf(names, false).html) << change.what;
      if (change.read_on) {
        EXPECT_LT(renewed.bytes_read * 8, whole) << change.what;
      }
    }
    std::filesystem::remove(folder + "/COM1-999.csv");
  }
}

// Reading on keeps each port's section and the order of the names: a port of its own, two ports
// in one file, and a folder that gives no records until a file is begun in it.
TEST_F(SensorreportCache, ReadsOnForEveryPortAndName) {
  const std::string com2 = Write("ports/COM2.csv", HEADER + TenMinutes("COM2", 0, 300));
  std::string shared = HEADER;
  for (int i = 0; i < 300; ++i)
    shared += TenMinutes("COM3", i, i + 1) + TenMinutes("COM4", i, i + 1);
  const std::string both = Write("ports/both.csv", shared);
  const std::string later = dir_.File("later/COM5.csv");
  const std::vector<std::string> names = {dir_.File("later"), dir_.File("ports"), dir_.File("one")};
  std::filesystem::create_directories(dir_.File("later"));
  const auto page = [&] {
    const Page renewed = PageOf(names, true);
    EXPECT_EQ(renewed.html, PageOf(names, false).html);
    return renewed;
  };
  page();
  Write("later/COM5.csv", HEADER + TenMinutes("COM5", RECORDS, RECORDS + 2));
  page();
  const uint64_t whole = PageOf(names, false).bytes_read;
  std::ofstream(com2, std::ios::app) << TenMinutes("COM2", RECORDS + 2, RECORDS + 4);
  std::ofstream(both, std::ios::app) << TenMinutes("COM3", RECORDS + 4, RECORDS + 5)
                                     << TenMinutes("COM4", RECORDS + 4, RECORDS + 5);
  std::ofstream(later, std::ios::app) << TenMinutes("COM5", RECORDS + 5, RECORDS + 6);
  std::ofstream(one_, std::ios::app) << TenMinutes("COM1", RECORDS + 6, RECORDS + 7);
  const Page renewed = page();
  EXPECT_LT(renewed.bytes_read * 8, whole);
  for (const char* port : {"COM1", "COM2", "COM3", "COM4", "COM5"}) {
    EXPECT_THAT(renewed.html, testing::HasSubstr(port));
  }
}

// Records older than the recent past count only in the figures over all records: the page is
// that of every record given to every part, in a zone whose days are 23 and 25 hours long too,
// with gaps, a day missing and a record from long ago written among the recent ones.
TEST_F(SensorreportArchive, OlderRecordsGiveThePageOfEveryRecord) {
  constexpr int DAY = 144;
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  std::string rows;
  for (int i = 0; i < 3 * 365 * DAY; ++i) {
    if (i % 3000 < 20 || (i > 600 * DAY && i < 601 * DAY)) continue;
    rows += TenMinutes("COM1", i, i + 1);
    if (i == 1000 * DAY) rows += TenMinutes("COM1", 5, 6);  // a clock set back
  }
  const std::string path = Write("COM1.csv", HEADER + rows);
  const CsvColumns columns = *ParseHeader(std::string_view(HEADER, sizeof HEADER - 2));
  PortReport every = MakePortReport("x");
  for (size_t at = 0, end = 0; (end = rows.find('\n', at)) != std::string::npos; at = end + 1) {
    const Record record = *ParseRow(std::string_view(rows).substr(at, end - at), columns);
    AddToReport(every, record, true);
    AddToAllTime(every.summaries.all, record);
  }
  EndReport(every);
  const std::vector<InputFile> files = {{path, 0}};
  Archive archive = ReadArchive({path}, files, {});
  ASSERT_EQ(archive.ports.size(), 1u);
  archive.ports[0].files = {"x"};
  const int64_t now = *ParseUtcTime("2029-01-01T00:00:00.000Z");
  EXPECT_EQ(PageHtml("t", archive.ports, now, SiUnits()), PageHtml("t", {every}, now, SiUnits()));
  unsetenv("TZ");
  tzset();
}

TEST_F(SensorreportArchive, FoldersAndPatternsGiveTheirRecordFiles) {
  for (const char* name :
       {"data/COM1.csv", "data/COM1.csv.1", "data/COM1.csv-20261201", "data/COM1-2026-11.csv",
        "data/COM2.csv", "data/COM1.csv.2.gz", "data/.COM1.csv.Ab12Cd", "data/COM1.prom",
        "data/COM1.html", "data/www/COM1.csv", "data/notes.txt"}) {
    Write(name, HEADER);
  }
  ASSERT_EQ(link(dir_.File("data/COM1.csv").c_str(), dir_.File("hard.csv").c_str()), 0);
  const auto listed = [this](const std::vector<std::string>& names) {
    std::vector<InputFile> files;
    std::string error;
    EXPECT_TRUE(ListInputFiles(names, files, error)) << error;
    std::vector<std::string> shown;
    shown.reserve(files.size());
    for (const InputFile& file : files) {
      shown.push_back(file.path.substr(dir_.path().size() + 1) + " " + std::to_string(file.name));
    }
    return shown;
  };
  EXPECT_THAT(listed({dir_.File("data")}),
              ElementsAre("data/COM1-2026-11.csv 0", "data/COM1.csv 0", "data/COM1.csv-20261201 0",
                          "data/COM1.csv.1 0", "data/COM2.csv 0"));
  EXPECT_THAT(listed({dir_.File("data/COM1[.-]*"), dir_.File("hard.csv"), dir_.File("data/COM9*"),
                      dir_.File("missing.csv")}),
              ElementsAre("data/COM1-2026-11.csv 0", "data/COM1.csv 0", "data/COM1.csv-20261201 0",
                          "data/COM1.csv.1 0", "missing.csv 3"));
}

}  // namespace
