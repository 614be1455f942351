// A record written by sensorlog and read back by sensorreport gives the values it was written
// with, in today's files and in those of the first layout: the writer and the reader agree on
// the columns, the status words, the count checks and the counts beyond measure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/calibration.h"
#include "record/record_schema.h"
#include "record/record_time.h"
#include "sensorlog/reading.h"
#include "sensorlog/record_format.h"
#include "sensorreport/csv_reader.h"

namespace {

// 2026-12-23T15:40:00.123 UTC, and 0.9 ms more that the texts cut off.
constexpr int64_t TIME_NS = 1798040400'123'900'000;
constexpr int64_t TIME_MS = 1798040400'123;
// The header of the first files, before the gust, the gates and the count check were added.
constexpr std::string_view FIRST_HEADER =
    "time,port,dsr_count,temperature_c,cts_count,wind_m_s,wind_km_h,status";

struct Gate {
  int16_t dsr;
  int16_t cts;
};

struct RoundTripCase {
  const char* name;
  std::vector<Gate> gates;
  CountCheck check;
  // What the reader gives.
  std::optional<double> temperature_c;
  std::optional<double> wind_m_s;
  std::optional<double> wind_km_h;
  std::optional<double> gust_m_s;  // none in a file of the first layout
  RecordStatus status;
};
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

const RoundTripCase CASES[] = {
    {"ok", {{1101, 11}}, CountCheck::kOk, 10.09, 5.5, 19.8, std::nullopt, RecordStatus::kOk},
    {"ok_with_gust",
     {{1050, 10}, {1050, 12}, {1050, 14}, {1050, 8}},
     CountCheck::kOk,
     5.0,
     5.5,
     19.8,
     6.0,
     RecordStatus::kOk},
    {"no_signal",
     {{0, 7}},
     CountCheck::kOk,
     std::nullopt,
     3.5,
     12.6,
     std::nullopt,
     RecordStatus::kNoSignal},
    {"over_range_temperature",
     {{32767, 7}},
     CountCheck::kOk,
     std::nullopt,
     3.5,
     12.6,
     std::nullopt,
     RecordStatus::kOverRange},
    {"over_range_wind",
     {{1050, 32767}},
     CountCheck::kOk,
     5.0,
     std::nullopt,
     std::nullopt,
     std::nullopt,
     RecordStatus::kOverRange},
    // Kept in the files with its status; the reader marks it and gives no temperature.
    {"beyond_the_table",
     {{5000, 11}},
     CountCheck::kOk,
     std::nullopt,
     5.5,
     19.8,
     std::nullopt,
     RecordStatus::kBeyondTable},
    {"doubtful_below_zero",
     {{990, 0}},
     CountCheck::kDoubtful,
     -1.0,
     0.0,
     0.0,
     std::nullopt,
     RecordStatus::kOk},
};

Reading Written(const RoundTripCase& c) {
  RecordGates gates;
  for (const Gate& gate : c.gates) AddGate(gates, gate.dsr, gate.cts);
  return MakeReading(TIME_NS, "COM2", gates, c.check);
}

std::vector<std::string> Fields(std::string_view line) {
  std::vector<std::string> fields;
  for (size_t comma; (comma = line.find(',')) != std::string_view::npos;) {
    fields.emplace_back(line.substr(0, comma));
    line.remove_prefix(comma + 1);
  }
  fields.emplace_back(line);
  return fields;
}

std::string Joined(const std::vector<std::string>& fields) {
  std::string line;
  for (const std::string& field : fields) line += (line.empty() ? "" : ",") + field;
  return line;
}

// The row as a file of another header holds it: each of that header's columns taken by name from
// the writer's header and row.
std::string RowUnder(std::string_view header, const std::string& row) {
  const std::string& written_header = CsvHeader();
  const std::vector<std::string> names =
      Fields(std::string_view(written_header).substr(0, written_header.size() - 1));
  const std::vector<std::string> values = Fields(row);
  std::vector<std::string> taken;
  for (const std::string& wanted : Fields(header)) {
    for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
      if (names[i] == wanted) taken.push_back(values[i]);
    }
  }
  return Joined(taken);
}

void ExpectNear(const std::optional<double>& read, const std::optional<double>& expected,
                const char* what) {
  ASSERT_EQ(read.has_value(), expected.has_value()) << what;
  if (expected) {
    EXPECT_NEAR(*read, *expected, 1e-9) << what;
  }
}

class RecordRoundTrip : public testing::TestWithParam<RoundTripCase> {
 protected:
  void SetUp() override { Calibration = {1000, 1100, 1210, 1330, 1460, 1600}; }

  // The record as the reader gets it from a file of that header.
  static Record ReadBack(std::string_view header, const std::string& row) {
    const std::optional<CsvColumns> columns = ParseHeader(header);
    EXPECT_TRUE(columns) << header;
    if (!columns) return {};
    const std::optional<Record> record = ParseRow(row, *columns);
    EXPECT_TRUE(record) << row;
    return record.value_or(Record{});
  }
};

TEST_P(RecordRoundTrip, TodaysFileGivesTheValuesWritten) {
  const RoundTripCase& c = GetParam();
  std::string row = FormatRecord(RecordFormat::kCsv, Written(c), {});
  ASSERT_TRUE(row.ends_with('\n'));
  row.pop_back();
  const std::string& header = CsvHeader();
  const Record record = ReadBack(std::string_view(header).substr(0, header.size() - 1), row);
  EXPECT_EQ(record.time_ms, TIME_MS);
  EXPECT_EQ(record.port, "COM2");
  ExpectNear(record.temperature_c, c.temperature_c, "temperature");
  ExpectNear(record.wind_m_s, c.wind_m_s, "wind");
  ExpectNear(record.wind_km_h, c.wind_km_h, "wind km/h");
  ExpectNear(record.gust_m_s, c.gust_m_s, "gust");
  EXPECT_EQ(record.status, c.status);
  EXPECT_EQ(record.beyond_table, c.status == RecordStatus::kBeyondTable);
  EXPECT_EQ(record.count_doubtful, c.check == CountCheck::kDoubtful);
}

TEST_P(RecordRoundTrip, FileOfTheFirstLayoutGivesTheValuesItHolds) {
  const RoundTripCase& c = GetParam();
  std::string row = FormatRecord(RecordFormat::kCsv, Written(c), {});
  row.pop_back();
  const Record record = ReadBack(FIRST_HEADER, RowUnder(FIRST_HEADER, row));
  EXPECT_EQ(record.time_ms, TIME_MS);
  ExpectNear(record.temperature_c, c.temperature_c, "temperature");
  ExpectNear(record.wind_m_s, c.wind_m_s, "wind");
  ExpectNear(record.wind_km_h, c.wind_km_h, "wind km/h");
  EXPECT_FALSE(record.gust_m_s);
  EXPECT_EQ(record.status, c.status);
  EXPECT_EQ(record.beyond_table, c.status == RecordStatus::kBeyondTable);
  EXPECT_FALSE(record.count_doubtful);
}

INSTANTIATE_TEST_SUITE_P(Records, RecordRoundTrip, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<RoundTripCase>& info) {
                           return std::string(info.param.name);
                         });

// Files of every age stay readable and are never mixed: a column is only ever added at the end.
TEST(RecordSchema, TheFirstFilesHeaderBeginsTodaysHeader) {
  EXPECT_TRUE(CsvHeader().starts_with(std::string(FIRST_HEADER) + ","));
  EXPECT_TRUE(CsvHeader().ends_with('\n'));
}

TEST(RecordSchema, EveryStatusAndCountCheckReadsBackFromItsWord) {
  for (const RecordStatus status : RECORD_STATUSES) {
    EXPECT_EQ(StatusOfText(StatusText(status)), status) << StatusText(status);
  }
  for (const CountCheck check : {CountCheck::kOk, CountCheck::kDoubtful}) {
    EXPECT_EQ(CountCheckOfText(CountCheckText(check)), check) << CountCheckText(check);
  }
  EXPECT_FALSE(StatusOfText("OK"));
  EXPECT_FALSE(CountCheckOfText(""));
}

TEST(RecordTimeText, IsUtcWithMillisecondsCutOff) {
  EXPECT_EQ(UtcTimeText(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(UtcTimeText(TIME_NS), "2026-12-23T15:40:00.123Z");
  // A leap day, and the last millisecond before a new year.
  EXPECT_EQ(UtcTimeText(1709164800'000'000'000), "2024-02-29T00:00:00.000Z");
  EXPECT_EQ(UtcTimeText(1735689599'999'999'999), "2024-12-31T23:59:59.999Z");
}

TEST(RecordTimeText, ReadsOnlyItsOwnForm) {
  EXPECT_EQ(ParseUtcTime("2026-12-23T15:40:00.123Z"), TIME_MS);
  // The same hour again, and the next hour, which must not be taken for it.
  EXPECT_EQ(ParseUtcTime("2026-12-23T15:41:30.500Z"), TIME_MS + 90'377);
  EXPECT_EQ(ParseUtcTime("2026-12-23T16:40:00.123Z"), TIME_MS + 3'600'000);
  EXPECT_EQ(ParseUtcTime("1970-01-01T00:00:00.000Z"), 0);
  EXPECT_EQ(ParseUtcTime("2028-02-29T00:00:00.000Z"), 1835395200000);
  for (const char* bad :
       {"2026-12-23T15:40:00Z", "2026-12-23 15:40:00.123Z", "2026-12-23T15:40:00.123",
        "2026-13-01T00:00:00.000Z", "2026-02-29T00:00:00.000Z", "2026-12-23T24:00:00.000Z",
        "2026-12-23T15:60:00.000Z", "2026-12-23T15:40:60.000Z", "2026-12-00T15:40:00.000Z",
        "2026-1a-23T15:40:00.123Z", "+026-12-23T15:40:00.123Z"}) {
    EXPECT_FALSE(ParseUtcTime(bad)) << bad;
  }
}

// The time texts of four centuries, each read back as the C library's timegm gives it: a stride
// of 5 h 52 min 37.913 s passes through every hour, minute, second and millisecond digit, every
// day of the month and every leap rule by the year 2400. Each time is read twice, the second
// time 1.234 s later in the same hour and then again after a new hour, as the reader keeps the
// hour of the row before.
TEST(RecordTimeText, ReadsBackAsTheCLibraryGivesItFrom1970To2400) {
  constexpr int64_t END_MS = 13'569'465'600'000;  // 2400-01-01T00:00:00Z
  constexpr int64_t STRIDE_MS = 21'157'913;
  constexpr int64_t LAST_NS_MS = std::numeric_limits<int64_t>::max() / 1'000'000;
  int wrong = 0;
  for (int64_t ms = 0; ms < END_MS && wrong < 5; ms += STRIDE_MS) {
    const int64_t later_ms = ms + 1234;
    const bool same_hour = later_ms / 3'600'000 == ms / 3'600'000;
    for (const int64_t at_ms : {ms, same_hour ? later_ms : ms}) {
      const time_t seconds = static_cast<time_t>(at_ms / 1000);
      tm utc{};
      ASSERT_NE(gmtime_r(&seconds, &utc), nullptr);
      char text[64];
      std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                    utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                    static_cast<int>(at_ms % 1000));
      const int64_t expected = int64_t{timegm(&utc)} * 1000 + at_ms % 1000;
      // The recorder's clock, in nanoseconds of 64 bits, ends in April 2262; the reader goes on.
      const bool written = at_ms < LAST_NS_MS;
      if (ParseUtcTime(text) != expected || (written && UtcTimeText(at_ms * 1'000'000) != text)) {
        ADD_FAILURE() << text << " read as " << ParseUtcTime(text).value_or(-1) << ", written as "
                      << (written ? UtcTimeText(at_ms * 1'000'000) : "-") << ", not " << expected;
        ++wrong;
      }
    }
  }
}

}  // namespace
