// Each port's records in the order of time wherever they come from: a file whose recorder's
// clock was set back holds records earlier than those before them, and the merge gives them in
// their place, a time that occurs twice once, as across files; the page is the one of the same
// records in order, read whole, with the summary cache and read on from the page before.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "record/record_time.h"
#include "sensorreport/archive.h"
#include "sensorreport/page.h"
#include "sensorreport/record_merge.h"
#include "sensorreport/summary_cache.h"
#include "sensorreport/units.h"
#include "tests/common/test_files.h"

namespace {

const char HEADER[] = "time,port,temperature_c,wind_m_s,wind_km_h,status\n";

// A record of port at minute m from 2026-01-01, its temperature the minute.
std::string Row(const char* port, int m) {
  const time_t t = 1767225600 + static_cast<time_t>(m) * 60;
  tm utc{};
  gmtime_r(&t, &utc);
  char row[96];
  std::strftime(row, sizeof row, "%Y-%m-%dT%H:%M:%S.000Z,", &utc);
  return row + std::string(port) + "," + std::to_string(m) + ".00,1.0,3.6,ok\n";
}

// The records of port at minutes from to to, one each.
std::string Rows(const char* port, int from, int to) {
  std::string rows;
  for (int m = from; m < to; ++m) rows += Row(port, m);
  return rows;
}

using PortMinutes = std::map<std::string, std::vector<int>>;

// Every minute from to to, once.
std::vector<int> Minutes(int from, int to) {
  std::vector<int> minutes;
  for (int m = from; m < to; ++m) minutes.push_back(m);
  return minutes;
}

struct OrderCase {
  const char* name;
  std::vector<std::string> files;  // each file's rows, after the header
  PortMinutes expected;            // each port's records as the merge gives them
  uint64_t skipped = 0;
};
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class SensorreportOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(SensorreportOrder, EachPortsRecordsComeInTimeOnce) {
  const OrderCase& c = GetParam();
  ScratchDir dir;
  std::vector<MergeFile> files;
  for (size_t i = 0; i < c.files.size(); ++i) {
    const std::string path = dir.File(std::to_string(i) + ".csv");
    std::ofstream(path, std::ios::binary) << HEADER << c.files[i];
    files.push_back({path, false, std::nullopt});
  }
  // Read whole as the page reads a port's archive: as stored, and by runs once a file steps back.
  PortMinutes merged;
  std::vector<size_t> ended;
  uint64_t skipped = 0;
  const MergeSinks sinks{
      [&](const Record& record, size_t, bool) {
        merged[std::string(record.port)].push_back(static_cast<int>(*record.temperature_c));
      },
      [&](size_t file, const CsvFile& csv) {
        ended.push_back(file);
        skipped += csv.stream.skipped;
      },
      [](size_t, const PortName&) {}};
  MergeResult result = MergeRecords(files, RECENT_PAST_MS, sinks);
  if (result.out_of_order) {
    merged.clear();
    ended.clear();
    skipped = 0;
    result = MergeRecords(files, RECENT_PAST_MS, sinks, MergeOrder::kByRuns);
  }
  ASSERT_EQ(result.end, ReadEnd::kEnded) << result.error;
  EXPECT_FALSE(result.out_of_order);
  EXPECT_EQ(merged, c.expected);
  std::sort(ended.begin(), ended.end());
  EXPECT_THAT(ended, testing::ElementsAreArray(Minutes(0, static_cast<int>(c.files.size()))))
      << "each file's end once";
  EXPECT_EQ(skipped, c.skipped);
}

// A file whose rows go back to the start again and again, more often than it is split for.
std::string StepsBack(int times) {
  std::string rows;
  for (int i = 0; i < times; ++i) rows += Rows("COM1", 0, 2);
  return rows;
}

std::vector<int> AsStored(int times) {
  std::vector<int> minutes;
  for (int i = 0; i < times; ++i) minutes.insert(minutes.end(), {0, 1});
  return minutes;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SensorreportOrder,
    testing::Values(
        OrderCase{"in_order", {Rows("COM1", 0, 10)}, {{"COM1", Minutes(0, 10)}}},
        OrderCase{"steps_back_once",
                  {Rows("COM1", 0, 10) + Rows("COM1", 4, 15)},
                  {{"COM1", Minutes(0, 15)}}},
        OrderCase{"steps_back_twice_among_rows_skipped",
                  {Rows("COM1", 0, 10) + "the box was moved\n" + Rows("COM1", 3, 6) +
                   Rows("COM1", 8, 12) + Row("COM1", 12).substr(0, 20)},
                  {{"COM1", Minutes(0, 12)}},
                  2},
        OrderCase{"back_before_its_first_record",
                  {Rows("COM1", 100, 110) + Rows("COM1", 0, 5)},
                  {{"COM1",
                    [] {
                      std::vector<int> m = Minutes(0, 5);
                      for (int i = 100; i < 110; ++i) m.push_back(i);
                      return m;
                    }()}}},
        // A rotated file and the one after it, whose clock went back into the rotated one's.
        OrderCase{"back_into_another_file",
                  {Rows("COM1", 0, 10), Rows("COM1", 10, 15) + Rows("COM1", 5, 12)},
                  {{"COM1", Minutes(0, 15)}}},
        OrderCase{"one_port_of_two_steps_back",
                  {[] {
                    std::string rows;
                    for (int m = 0; m < 5; ++m) rows += Row("COM1", m) + Row("COM2", m);
                    return rows + Rows("COM1", 2, 8);
                  }()},
                  {{"COM1", Minutes(0, 8)}, {"COM2", Minutes(0, 5)}}},
        // Each port goes forward, the file as a whole does not; another file comes between.
        OrderCase{"ports_of_one_file_each_in_order",
                  {Rows("COM1", 0, 3) + Row("COM2", 10) + Rows("COM1", 5, 7),
                   Row("COM1", 4) + Row("COM1", 8)},
                  {{"COM1", {0, 1, 2, 4, 5, 6, 8}}, {"COM2", {10}}}},
        // Pieces that begin and end in blocks of their own.
        OrderCase{"steps_back_across_blocks",
                  {Rows("COM1", 0, 3000) + Rows("COM1", 2500, 6000) + Rows("COM1", 100, 200) +
                   Rows("COM1", 5990, 9000)},
                  {{"COM1", Minutes(0, 9000)}}},
        OrderCase{"more_steps_than_split_for_as_stored",
                  {StepsBack(static_cast<int>(MAX_RUNS) + 1)},
                  {{"COM1", AsStored(static_cast<int>(MAX_RUNS) + 1)}}}));

// Ten-minute records from 2026-01-01 on, at minutes from 5 past the hour when shifted.
std::string TenMinutes(int from, int to, bool shifted = false) {
  std::string rows;
  for (int i = from; i < to; ++i) rows += Row("COM1", i * 10 + (shifted ? 5 : 0));
  return rows;
}

class SensorreportSteppedBack : public testing::Test {
 protected:
  static constexpr int DAY = 144;

  std::string Page(const std::string& path, const SummaryCache& cache, SummaryCache* next) {
    const std::vector<InputFile> files = {{path, 0}};
    Archive archive = ReadArchive({path}, files, cache);
    EXPECT_EQ(archive.read.end, ReadEnd::kEnded);
    if (next) *next = archive.cache;
    for (PortReport& port : archive.ports) port.files = {"x"};
    return PageHtml("t", archive.ports, *ParseUtcTime("2027-06-01T00:00:00.000Z"), SiUnits());
  }
  ScratchDir dir_;
};

// 450 days of records, then the clock set back by three days: the page is that of the records in
// order, from the file alone, with the figures of the cache (the file then read whole, as its
// recent past cannot be found by halving it), and read on from the page before.
TEST_F(SensorreportSteppedBack, GivesThePageOfItsRecordsInOrder) {
  const std::string stepped = dir_.File("COM1.csv");
  const std::string sorted = dir_.File("sorted/COM1.csv");
  std::filesystem::create_directories(dir_.File("sorted"));
  std::ofstream(stepped, std::ios::binary)
      << HEADER << TenMinutes(0, 450 * DAY) << TenMinutes(447 * DAY, 452 * DAY, true);
  std::ofstream(sorted, std::ios::binary) << HEADER << TenMinutes(0, 447 * DAY) << [] {
    std::string rows;
    for (int i = 447 * DAY; i < 452 * DAY; ++i) {
      rows += i < 450 * DAY ? TenMinutes(i, i + 1) : "";
      rows += TenMinutes(i, i + 1, true);
    }
    return rows;
  }();
  const std::string in_order = Page(sorted, {}, nullptr);
  SummaryCache cache;
  EXPECT_EQ(Page(stepped, {}, &cache), in_order) << "read whole";
  SummaryCache figures = cache;
  figures.state.reset();
  EXPECT_EQ(Page(stepped, figures, nullptr), in_order) << "with the cache's figures";
  std::ofstream(stepped, std::ios::app) << TenMinutes(452 * DAY, 452 * DAY + 3, true);
  std::ofstream(sorted, std::ios::app) << TenMinutes(452 * DAY, 452 * DAY + 3, true);
  EXPECT_EQ(Page(stepped, cache, nullptr), Page(sorted, {}, nullptr)) << "read on";
}

// A cache made before such files were kept out of it may hold the figures of one that now steps
// back, its records the same (the same size, the same time of change): the page is still that of
// its records in order.
TEST_F(SensorreportSteppedBack, AnEntryOfTheCacheForItChangesNothing) {
  const std::string path = dir_.File("COM1.csv");
  const std::string sorted = dir_.File("sorted/COM1.csv");
  std::filesystem::create_directories(dir_.File("sorted"));
  const std::string in_order = HEADER + TenMinutes(0, 450 * DAY);
  std::ofstream(sorted, std::ios::binary) << in_order;
  std::ofstream(path, std::ios::binary) << in_order;
  SummaryCache cache;
  Page(path, {}, &cache);
  ASSERT_EQ(cache.files.size(), 1u);
  const auto changed = std::filesystem::last_write_time(path);
  std::ofstream(path, std::ios::binary)
      << HEADER << TenMinutes(0, 440 * DAY) << TenMinutes(445 * DAY, 450 * DAY)
      << TenMinutes(440 * DAY, 445 * DAY);
  std::filesystem::last_write_time(path, changed);
  cache.state.reset();
  EXPECT_EQ(Page(path, cache, nullptr), Page(sorted, {}, nullptr));
}

}  // namespace
