// sensorlog's CSV after a round through a spreadsheet: its fields in double quotes, a byte order
// mark before the header, as an export writes them, read as the same records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sensorreport/csv_reader.h"
#include "sensorreport/record_merge.h"
#include "tests/common/test_files.h"

namespace {

using testing::ElementsAre;

const char HEADER[] = "time,port,dsr_count,temperature_c,cts_count,wind_m_s,wind_km_h,status,note";
// 2026-12-23T15:40:00.123Z
constexpr int64_t TIME_MS = 1798040400123;

struct QuotedRow {
  const char* name;
  const char* row;
  bool record;
  std::optional<double> temperature = std::nullopt;
  RecordStatus status = RecordStatus::kOk;
};
void PrintTo(const QuotedRow& c, std::ostream* os) { *os << c.name; }

class SensorreportQuotedRows : public testing::TestWithParam<QuotedRow> {};

TEST_P(SensorreportQuotedRows, ReadAsTheRowWithoutQuotes) {
  const QuotedRow& c = GetParam();
  const std::optional<Record> record = ParseRow(c.row, *ParseHeader(HEADER));
  ASSERT_EQ(record.has_value(), c.record);
  if (!record) return;
  EXPECT_EQ(record->time_ms, TIME_MS);
  EXPECT_EQ(record->port, "COM1");
  EXPECT_EQ(record->temperature_c, c.temperature);
  EXPECT_EQ(record->wind_m_s, 5.5);
  EXPECT_EQ(record->status, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SensorreportQuotedRows,
    testing::Values(
        QuotedRow{"port_quoted", "2026-12-23T15:40:00.123Z,\"COM1\",1050,5.00,11,5.5,19.8,ok,",
                  true, 5.0},
        QuotedRow{"every_field_quoted_crlf",
                  "\"2026-12-23T15:40:00.123Z\",\"COM1\",\"1050\",\"5.00\",\"11\",\"5.5\","
                  "\"19.8\",\"ok\",\"\"\r",
                  true, 5.0},
        QuotedRow{"empty_value_quoted",
                  "2026-12-23T15:40:00.123Z,COM1,1050,\"\",11,5.5,19.8,\"ok\",", true},
        // A note of the user's may hold commas and quotes of its own.
        QuotedRow{
            "note_with_comma_and_quote",
            "2026-12-23T15:40:00.123Z,COM1,1050,5.00,11,5.5,19.8,ok,\"moved, then \"\"fixed\"\"\"",
            true, 5.0},
        // A value with a decimal comma is no number of the recorder's.
        QuotedRow{"decimal_comma", "2026-12-23T15:40:00.123Z,COM1,1050,\"5,00\",11,5.5,19.8,ok,",
                  false},
        QuotedRow{"port_with_quote_inside",
                  "2026-12-23T15:40:00.123Z,\"CO\"\"M1\",1050,5.00,11,5.5,19.8,ok,", false},
        QuotedRow{"quote_left_open", "2026-12-23T15:40:00.123Z,\"COM1,1050,5.00,11,5.5,19.8,ok,",
                  false},
        QuotedRow{"text_after_quote", "2026-12-23T15:40:00.123Z,\"COM\"1,1050,5.00,11,5.5,19.8,ok,",
                  false},
        // A column that the page does not read is passed over whatever it holds.
        QuotedRow{"quote_left_open_in_the_note",
                  "2026-12-23T15:40:00.123Z,COM1,1050,5.00,11,5.5,19.8,ok,\"", true, 5.0},
        // Over range, its count in quotes at the limit: the temperature is no measurement.
        QuotedRow{"count_quoted_at_its_limit",
                  "2026-12-23T15:40:00.123Z,COM1,\"32767\",2276.21,11,5.5,19.8,over-range,", true,
                  std::nullopt, RecordStatus::kOverRange},
        QuotedRow{"one_field_too_many",
                  "2026-12-23T15:40:00.123Z,\"COM1\",1050,5.00,11,5.5,19.8,ok,,\"x\"", false}));

TEST(SensorreportSpreadsheet, AHeaderAfterAByteOrderMarkOrInQuotesIsTheHeader) {
  for (const std::string& header : std::vector<std::string>{
           "\xEF\xBB\xBF" + std::string(HEADER),
           "\xEF\xBB\xBF\"time\",\"port\",\"dsr_count\",\"temperature_c\",\"cts_count\","
           "\"wind_m_s\",\"wind_km_h\",\"status\",\"note\"\r",
       }) {
    const std::optional<CsvColumns> columns = ParseHeader(header);
    ASSERT_TRUE(columns) << header;
    EXPECT_EQ(columns->Place(Column::kTime), 0);
    EXPECT_EQ(columns->Place(Column::kTemperatureC), 3);
    EXPECT_EQ(columns->Place(Column::kStatus), 7);
  }
  // A quote inside a name without quotes is part of the name, as a spreadsheet reads it.
  EXPECT_TRUE(ParseHeader(std::string(HEADER) + "\"s"));
  // The mark belongs before the header only, and only once.
  EXPECT_FALSE(ParseHeader("\xEF\xBB\xBF\xEF\xBB\xBF" + std::string(HEADER)));
  EXPECT_FALSE(ParseHeader("x,\xEF\xBB\xBF" + std::string(HEADER)));
  EXPECT_FALSE(ParseHeader("\"time,port\",temperature_c,wind_m_s,wind_km_h,status"));
}

// A spreadsheet's export of the first minutes and the recorder's file of the later ones are one
// port's records, in one section.
TEST(SensorreportSpreadsheet, AnExportMergesWithTheRecordersFile) {
  ScratchDir dir;
  std::ofstream(dir.File("export.csv"), std::ios::binary)
      << "\xEF\xBB\xBF\"time\",\"port\",\"temperature_c\",\"wind_m_s\",\"wind_km_h\",\"status\"\r\n"
         "\"2026-12-23T00:00:00.000Z\",\"COM1\",\"1.00\",\"1.0\",\"3.6\",\"ok\"\r\n"
         "\"2026-12-23T00:01:00.000Z\",\"COM1\",\"2.00\",\"1.0\",\"3.6\",\"ok\"\r\n";
  std::ofstream(dir.File("COM1.csv"), std::ios::binary)
      << "time,port,temperature_c,wind_m_s,wind_km_h,status\n"
         "2026-12-23T00:01:00.000Z,COM1,2.00,1.0,3.6,ok\n"
         "2026-12-23T00:02:00.000Z,COM1,3.00,1.0,3.6,ok\n";
  std::vector<std::string> merged;
  uint64_t skipped = 0;
  const MergeSinks sinks{[&](const Record& record, size_t, bool) {
                           merged.push_back(std::string(record.port) + " " +
                                            std::to_string(int(*record.temperature_c)));
                         },
                         [&](size_t, const CsvFile& file) { skipped += file.stream.skipped; },
                         [](size_t, const PortName&) {}};
  const std::vector<MergeFile> files = {{dir.File("COM1.csv"), false, std::nullopt},
                                        {dir.File("export.csv"), false, std::nullopt}};
  const MergeResult result = MergeRecords(files, 86'400'000, sinks);
  ASSERT_EQ(result.end, ReadEnd::kEnded) << result.error;
  EXPECT_THAT(merged, ElementsAre("COM1 1", "COM1 2", "COM1 3"));
  EXPECT_EQ(skipped, 0u);
}

}  // namespace
