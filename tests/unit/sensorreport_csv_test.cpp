// Reading sensorlog's CSV: the headers before and after the appended columns, what is a record
// and what is skipped, and the stream's lines across blocks.
#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "sensorreport/csv_reader.h"

namespace {

// The three layouts grow by appending: 8 columns here, 11 in the next and 13 in the last. A column
// that two layouts share keeps its place, so status is at 7 in each. The rows below are written
// against these places, so inserting a name in the middle of a header would shift the fields of
// the rows that use it.
const char OLD_HEADER[] = "time,port,dsr_count,temperature_c,cts_count,wind_m_s,wind_km_h,status";
const char NEW_HEADER[] =
    "time,port,dsr_count,temperature_c,cts_count,wind_m_s,wind_km_h,status,wind_gust_m_s,gates,"
    "count_check";
// The appended pair gives a status for each input, where the status column at 7 has one word for
// the whole row.
const char TODAYS_HEADER[] =
    "time,port,dsr_count,temperature_c,cts_count,wind_m_s,wind_km_h,status,wind_gust_m_s,gates,"
    "count_check,dsr_status,cts_status";
// 2026-12-23T15:40:00.123Z
constexpr int64_t TIME_MS = 1798040400123;

// Places count from 0, and a column the header lacks gives a place that tests false, so a caller
// has to check before using it.
TEST(SensorreportCsv, HeadersOfBothFormsAreFoundByName) {
  const std::optional<CsvColumns> old_columns = ParseHeader(OLD_HEADER);
  ASSERT_TRUE(old_columns);
  EXPECT_EQ(old_columns->count, 8);
  EXPECT_EQ(old_columns->Place(Column::kStatus), 7);
  EXPECT_FALSE(old_columns->Place(Column::kWindGustMS));
  // The carriage return of a CRLF file must not become part of the last name, and the count must
  // stay 11.
  const std::optional<CsvColumns> new_columns = ParseHeader(std::string(NEW_HEADER) + "\r");
  ASSERT_TRUE(new_columns);
  EXPECT_EQ(new_columns->count, 11);
  EXPECT_EQ(new_columns->Place(Column::kWindGustMS), 8);
  // Order is free and the two counts may be left out: with six names here, time is found at 5 and
  // dsr_count nowhere.
  const std::optional<CsvColumns> reordered =
      ParseHeader("status,wind_km_h,wind_m_s,temperature_c,port,time");
  ASSERT_TRUE(reordered);
  EXPECT_EQ(reordered->Place(Column::kTime), 5);
  EXPECT_FALSE(reordered->Place(Column::kDsrCount));

  // In turn: an empty line, a header without status, a header naming time twice, a row of data,
  // and a line of JSON. The message prints the text, since the loop would otherwise not show which
  // one was taken for a header.
  for (const char* not_header : {"", "time,port,temperature_c,wind_m_s,wind_km_h",
                                 "time,time,port,temperature_c,wind_m_s,wind_km_h,status",
                                 "2026-12-23T15:40:00.123Z,COM1,1050,5.00,11,5.5,19.8,ok",
                                 "{\"time\":\"2026-12-23T15:40:00.123Z\"}"}) {
    EXPECT_FALSE(ParseHeader(not_header)) << not_header;
  }
}

// Every number is read as the library reads it, to the last bit and the sign of zero, whatever
// way it is read; beyond what a count gives, or not a number as sensorlog writes it, no record.
TEST(SensorreportCsv, NumbersAreReadExactly) {
  // These are the edges of the form: signs, leading zeros, a point with no digit on one side, an
  // exponent, a second point, long fractions, and values on both sides of a million.
  std::vector<std::string> texts = {"0",
                                    "-0.00",
                                    "007.50",
                                    "1.",
                                    "-.5",
                                    "+1.0",
                                    "1e3",
                                    "0.1.2",
                                    "0.00000001",
                                    "0.000000001",
                                    "123456.123456789",
                                    "999999.99999999",
                                    "1000000",
                                    "1000000.5",
                                    "-1000000.000001",
                                    "99999999999999",
                                    "123456789012345678901234567890"};
  // The step of 7 varies the last digits while keeping the run short. The same integer is written
  // with two, one and three decimals: the first, -300000, gives -3000.00, -30000.0 and -300.000.
  for (int i = -300'000; i <= 300'000; i += 7) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", i / 100.0);
    texts.push_back(text);
    std::snprintf(text, sizeof text, "%.1f", i / 10.0);
    texts.push_back(text);
    std::snprintf(text, sizeof text, "%.3f", i / 1000.0);
    texts.push_back(text);
  }
  const CsvColumns columns = *ParseHeader(OLD_HEADER);
  for (const std::string& text : texts) {
    double expected = 0;
    const char* const end = text.data() + text.size();
    // With the fixed format the library stops at an exponent instead of reading it: for 1e3 it
    // reads 1 and stops at the e, so stop differs from end and the text doesn't count as a number.
    const auto [stop, error] =
        std::from_chars(text.data(), end, expected, std::chars_format::fixed);
    const size_t first = text.front() == '-' ? 1 : 0;
    // The library alone is too lenient, so two rules are added. A digit must follow the optional
    // minus, which refuses -.5 although the library reads it, while 1. stays a number. The size
    // may be at most a million, so 1000000 passes and 1000000.5 does not.
    const bool number = error == std::errc{} && stop == end &&
                        std::isdigit(static_cast<unsigned char>(text[first])) &&
                        std::fabs(expected) <= 1e6;
    // The text stands in the middle of a row, so the reader has to end the number at its comma and
    // not at the end of the string.
    const std::optional<Record> record =
        ParseRow("2026-12-23T15:40:00.123Z,COM1,1050," + text + ",11,5.5,19.8,ok", columns);
    ASSERT_EQ(record.has_value(), number) << text;
    if (!record) continue;
    // Comparing bits tells -0.00 from 0, which == would call equal, and allows no rounding
    // difference at all.
    ASSERT_EQ(std::bit_cast<uint64_t>(*record->temperature_c), std::bit_cast<uint64_t>(expected))
        << text;
  }
}

// The fields are found wherever their commas fall in the row, up to the 32 a row may have.
TEST(SensorreportCsv, FieldsAreFoundWhereverTheirCommasFall) {
  std::string header = OLD_HEADER;
  // Names the reader doesn't know still count as columns: 8 known and 24 extra make exactly 32,
  // and one more makes the header invalid.
  for (int column = 8; column < 32; ++column) header += ",extra" + std::to_string(column);
  const std::optional<CsvColumns> columns = ParseHeader(header);
  ASSERT_TRUE(columns);
  EXPECT_EQ(columns->count, 32);
  EXPECT_FALSE(ParseHeader(header + ",one_too_many"));
  // Each step of width moves the commas on. The temperature starts at byte 31 for width 0 and at
  // byte 40 for width 9, and later fields move further because the second count grows too. Width 0
  // also leaves both counts empty, which still makes a record.
  for (size_t width = 0; width < 10; ++width) {
    std::string row = "2026-12-23T15:40:00.123Z,COM1," + std::string(width, '7') + ",-4.75," +
                      std::string(width, '8') + ",5.5,19.8,ok";
    // The remainder gives neighbouring extra fields different lengths, so their commas don't fall
    // at a regular distance.
    for (int column = 8; column < 32; ++column) row += "," + std::string(width + column % 3, 'x');
    const std::optional<Record> record = ParseRow(row, *columns);
    ASSERT_TRUE(record) << row;
    EXPECT_EQ(record->temperature_c, -4.75);
    EXPECT_EQ(record->wind_km_h, 19.8);
    EXPECT_EQ(record->status, RecordStatus::kOk);
    // A trailing comma opens one more, empty field, and cutting at the last comma removes one.
    // Either way the number of fields no longer matches the header, and the row is refused.
    EXPECT_FALSE(ParseRow(row + ",", *columns)) << "33 fields";
    EXPECT_FALSE(ParseRow(row.substr(0, row.rfind(',')), *columns)) << "31 fields";
  }
}

// One row and what is expected of it. Where record is false the members after it are not looked
// at, so those cases leave them at their defaults. An empty optional means that the record must
// hold no value, not that the value is unchecked. The pointers are kept, not the text, so they
// must point to literals or the constants above.
struct RowCase {
  const char* name;
  const char* header;
  const char* row;
  bool record;
  std::optional<double> temperature = std::nullopt;
  std::optional<double> wind = std::nullopt;
  std::optional<double> gust = std::nullopt;
  RecordStatus status = RecordStatus::kOk;
  bool doubtful = false;
  bool beyond_table = false;
};
// GoogleTest finds this by argument lookup, so it has to stay in the namespace of RowCase. A
// failing case is then shown by its name, as the suite gives the cases no names of their own.
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class SensorreportRows : public testing::TestWithParam<RowCase> {};

TEST_P(SensorreportRows, AreRecordsOrNot) {
  const RowCase& c = GetParam();
  // The header is dereferenced unchecked, so a case needs a valid one.
  const std::optional<Record> record = ParseRow(c.row, *ParseHeader(c.header));
  ASSERT_EQ(record.has_value(), c.record);
  // For a row that should be refused the test ends here, since there is no record to read.
  if (!record) return;
  // Time and port are not in RowCase, so each row that is a record must carry this same time and
  // COM1.
  EXPECT_EQ(record->time_ms, TIME_MS);
  EXPECT_EQ(record->port, "COM1");
  // Under over-range, the counts decide which measurement is dropped. With 32767 in both,
  // temperature and wind are absent; with 1050 and 32767, the temperature 5.00 stays and the wind
  // goes. A wind of 0.0 from a count of 0 is a measurement and must not come out as absent.
  EXPECT_EQ(record->temperature_c, c.temperature);
  EXPECT_EQ(record->wind_m_s, c.wind);
  EXPECT_EQ(record->gust_m_s, c.gust);
  EXPECT_EQ(record->status, c.status);
  EXPECT_EQ(record->count_doubtful, c.doubtful);
  // This is separate from the status because the row has one status word for two inputs: a row
  // marked over-range for its wind still has to report a temperature marked beyond-table in
  // dsr_status. Without that column, the row's own status sets it.
  EXPECT_EQ(record->beyond_table, c.beyond_table);
}

constexpr auto OK = RecordStatus::kOk;
constexpr auto NO_SIGNAL = RecordStatus::kNoSignal;
constexpr auto OVER = RecordStatus::kOverRange;
constexpr auto BEYOND = RecordStatus::kBeyondTable;
constexpr std::nullopt_t NONE = std::nullopt;

// The trailing values follow the member order of RowCase: temperature, wind, gust, status,
// doubtful, beyond_table. In the rows, wind is half the second count and km/h is 3.6 times that,
// so 11 gives 5.5 and 19.8, and 32767 gives 16383.5 and 58980.6. Keep to this when adding a row,
// so that it differs from a real one just in what it tests.
INSTANTIATE_TEST_SUITE_P(
    Table, SensorreportRows,
    testing::Values(
        RowCase{"old_ok", OLD_HEADER, "2026-12-23T15:40:00.123Z,COM1,1050,5.00,11,5.5,19.8,ok",
                true, 5.0, 5.5, NONE, OK},
        RowCase{"old_negative_crlf", OLD_HEADER,
                "2026-12-23T15:40:00.123Z,COM1,950,-4.75,0,0.0,0.0,ok\r", true, -4.75, 0.0, NONE,
                OK},
        RowCase{"new_with_gust", NEW_HEADER,
                "2026-12-23T15:40:00.123Z,COM1,1050,5.00,11,5.5,19.8,ok,8.5,60,ok", true, 5.0, 5.5,
                8.5, OK},
        RowCase{"new_one_measurement", NEW_HEADER,
                "2026-12-23T15:40:00.123Z,COM1,1050,5.00,11,5.5,19.8,ok,,1,doubtful", true, 5.0,
                5.5, NONE, OK, true},
        RowCase{"no_signal_empty", NEW_HEADER,
                "2026-12-23T15:40:00.123Z,COM1,0,,11,5.5,19.8,no-signal,6.0,60,ok", true, NONE, 5.5,
                6.0, NO_SIGNAL},
        // Older files wrote the numbers of a cut-off count; they are not measurements.
        RowCase{"old_over_range_both", OLD_HEADER,
                "2026-12-23T15:40:00.123Z,COM1,32767,2276.21,32767,16383.5,58980.6,over-range",
                true, NONE, NONE, NONE, OVER},
        RowCase{"old_over_range_wind_only", OLD_HEADER,
                "2026-12-23T15:40:00.123Z,COM1,1050,5.00,32767,16383.5,58980.6,over-range", true,
                5.0, NONE, NONE, OVER},
        // A count of more digits than an int holds is beyond the limit too.
        RowCase{"old_over_range_count_past_an_int", OLD_HEADER,
                "2026-12-23T15:40:00.123Z,COM1,32767000000,2276.21,99999999999,16383.5,58980.6,"
                "over-range",
                true, NONE, NONE, NONE, OVER},
        RowCase{"new_over_range_temperature", NEW_HEADER,
                "2026-12-23T15:40:00.123Z,COM1,32767,,11,5.5,19.8,over-range,7.0,60,ok", true, NONE,
                5.5, 7.0, OVER},
        // A temperature beyond the table is in the file, but no measurement; the wind is one.
        RowCase{"beyond_table", TODAYS_HEADER,
                "2026-12-23T15:40:00.123Z,COM1,5000,292.86,11,5.5,19.8,beyond-table,,1,ok,"
                "beyond-table,ok",
                true, NONE, 5.5, NONE, BEYOND, false, true},
        RowCase{"beyond_table_with_wind_over_range", TODAYS_HEADER,
                "2026-12-23T15:40:00.123Z,COM1,5000,292.86,32767,,,over-range,,1,ok,beyond-table,"
                "over-range",
                true, NONE, NONE, NONE, OVER, false, true},
        // A file of the layout before the inputs' statuses that an upgraded recorder goes on with.
        RowCase{"beyond_table_without_the_inputs_statuses", NEW_HEADER,
                "2026-12-23T15:40:00.123Z,COM1,5000,292.86,11,5.5,19.8,beyond-table,6.0,60,ok",
                true, NONE, 5.5, 6.0, BEYOND, false, true},
        RowCase{"unknown_input_status", TODAYS_HEADER,
                "2026-12-23T15:40:00.123Z,COM1,1050,5.00,11,5.5,19.8,ok,,1,ok,fine,ok", false},
        RowCase{"unknown_count_check", NEW_HEADER,
                "2026-12-23T15:40:00.123Z,COM1,1050,5.00,11,5.5,19.8,ok,8.5,60,do", false},
        RowCase{"unknown_status", OLD_HEADER,
                "2026-12-23T15:40:00.123Z,COM1,1050,5.00,11,5.5,19.8,fine", false},
        RowCase{"status_cut_short", OLD_HEADER,
                "2026-12-23T15:40:00.123Z,COM1,1050,5.00,11,5.5,19.8,o", false},
        RowCase{"torn_fewer_fields", NEW_HEADER,
                "2026-12-23T15:40:00.123Z,COM1,1050,5.00,11,5.5,19.8,ok,8.5", false},
        RowCase{"extra_field", OLD_HEADER,
                "2026-12-23T15:40:00.123Z,COM1,1050,5.00,11,5.5,19.8,ok,1", false},
        RowCase{"repeated_header", OLD_HEADER, OLD_HEADER, false},
        RowCase{"text", OLD_HEADER, "the box was moved today", false},
        RowCase{"empty_line", OLD_HEADER, "", false},
        RowCase{"exponent", OLD_HEADER, "2026-12-23T15:40:00.123Z,COM1,1050,5e1,11,5.5,19.8,ok",
                false},
        RowCase{"plus_sign", OLD_HEADER, "2026-12-23T15:40:00.123Z,COM1,1050,+5.00,11,5.5,19.8,ok",
                false},
        RowCase{"not_a_number", OLD_HEADER, "2026-12-23T15:40:00.123Z,COM1,1050,nan,11,5.5,19.8,ok",
                false},
        RowCase{"beyond_any_count", OLD_HEADER,
                "2026-12-23T15:40:00.123Z,COM1,1050,1000000.5,11,5.5,19.8,ok", false},
        RowCase{"bad_time", OLD_HEADER, "2026-12-23T25:40:00.123Z,COM1,1050,5.00,11,5.5,19.8,ok",
                false},
        RowCase{"port_with_markup", OLD_HEADER,
                "2026-12-23T15:40:00.123Z,<b>COM1</b> x,1050,5.00,11,5.5,19.8,ok", false}));

// The same bytes fed in blocks of every size from 1 up give the same records and skips. Each
// block lies in memory of its own size, so a row read where it lies is read within its block
// (which the sanitizers' build checks), wherever its time or a number stands in the row.
TEST(SensorreportCsv, StreamGivesTheSameRowsWhateverTheBlocks) {
  struct Case {
    std::string file;
    size_t records;
    uint64_t skipped;
    uint64_t first_skipped_line;
  };
  const Case cases[] = {
      {std::string(NEW_HEADER) +
           "\n2026-12-23T15:40:00.123Z,COM1,1050,5.00,11,5.5,19.8,ok,8.5,60,ok\n" + NEW_HEADER +
           "\r\nrubbish\n2026-12-23T15:41:00.123Z,COM1,0,,11,5.5,19.8,no-signal,6.0,"
           "60,ok\r\n2026-12-23T15:42:00.123Z,COM1,1050,5.0",
       2, 3, 3},
      // The time last: whole, then ended by a carriage return, then a byte short.
      {"status,port,wind_km_h,wind_m_s,temperature_c,time\n"
       "ok,COM1,19.8,5.5,5.00,2026-12-23T15:40:00.123Z\n"
       "ok,COM1,19.8,5.5,5.00,2026-12-23T15:41:00.123Z\r\n"
       "ok,COM1,19.8,5.5,5.00,2026-12-23T15:42:00.123\n",
       2, 1, 4},
      // A number last: whole, empty before a carriage return, then not a number.
      {"time,port,status,wind_m_s,wind_km_h,temperature_c\n"
       "2026-12-23T15:40:00.123Z,COM1,ok,5.5,19.8,5.00\n"
       "2026-12-23T15:41:00.123Z,COM1,ok,5.5,19.8,\r\n"
       "2026-12-23T15:42:00.123Z,COM1,ok,5.5,19.8,5x\n",
       2, 1, 4},
  };
  for (const Case& c : cases) {
    // Size 1 splits everything, a carriage return from its newline included; the largest size
    // hands over the whole file in one call.
    for (size_t block = 1; block <= c.file.size(); ++block) {
      CsvStream s;
      for (size_t at = 0; at < c.file.size(); at += block) {
        const std::string_view part = std::string_view(c.file).substr(at, block);
        // The copy is freed at the end of each turn, so the stream has to keep its own copy of a
        // line that the block leaves unfinished.
        const std::vector<char> own(part.begin(), part.end());
        ASSERT_TRUE(FeedCsv(s, std::string_view(own.data(), own.size())));
      }
      // The first file ends without a newline, so its torn last row can be judged only once the
      // stream is told that no more bytes will come.
      ASSERT_TRUE(EndCsv(s));
      // This must stop the test on failure, as the next lines read the first record; the check
      // before front() does the same for the skipped lines.
      ASSERT_EQ(s.records.size(), c.records) << c.file << "\nblocks of " << block;
      EXPECT_EQ(s.records[0].time_ms, TIME_MS);
      EXPECT_EQ(s.records[0].temperature_c, 5.0);
      EXPECT_EQ(s.skipped, c.skipped);
      ASSERT_FALSE(s.first_skipped.empty());
      EXPECT_EQ(s.first_skipped.front().line, c.first_skipped_line);
    }
  }
}

TEST(SensorreportCsv, StreamEdges) {
  {
    // Ending a stream that was fed nothing is no error, so a caller tells an empty file by its
    // missing columns.
    CsvStream empty;
    EXPECT_TRUE(EndCsv(empty));
    EXPECT_FALSE(empty.columns);
  }
  {
    CsvStream header_only;
    // No newline follows the header, so feeding it succeeds while the line is still open, and
    // ending the stream has to complete it.
    EXPECT_TRUE(FeedCsv(header_only, OLD_HEADER));
    EXPECT_TRUE(EndCsv(header_only));
    EXPECT_TRUE(header_only.columns);
    EXPECT_EQ(header_only.skipped, 0u);
  }
  {
    CsvStream not_csv;
    // The newline completes the first line within this call, so the refusal comes from feeding and
    // not from the end.
    EXPECT_FALSE(FeedCsv(not_csv, "{\"time\":\"2026-12-23T15:40:00.123Z\"}\n"));
  }
  {
    // A line far longer than any record is skipped without being kept.
    CsvStream long_line;
    ASSERT_TRUE(FeedCsv(long_line, std::string(OLD_HEADER) + "\n"));
    // Each block is as long as the limit and has no newline, so the hundred of them form a single
    // line.
    const std::string junk(MAX_LINE_BYTES, 'x');
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(FeedCsv(long_line, junk));
    // Capacity is checked rather than size, because a string that has been cleared may still hold
    // its memory. Keeping the whole line would take a hundred times the limit.
    EXPECT_LE(long_line.partial.capacity(), 2 * MAX_LINE_BYTES);
    // The leading newline ends the long line, and the row after it must be read as usual: one
    // skipped line, however many blocks it took, and one record.
    ASSERT_TRUE(FeedCsv(long_line, "\n2026-12-23T15:40:00.123Z,COM1,1050,5.00,11,5.5,19.8,ok\n"));
    EXPECT_TRUE(EndCsv(long_line));
    EXPECT_EQ(long_line.records.size(), 1u);
    EXPECT_EQ(long_line.skipped, 1u);
  }
}

}  // namespace
