// sensorlog's readings and their texts in the three formats, for each status; the Prometheus
// texts through promtool, as the node exporter's users check them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/calibration.h"
#include "sensorlog/reading.h"
#include "sensorlog/record_format.h"

namespace {

// 2026-12-23T15:40:00.123 UTC, and 0.9 ms more that the texts cut off.
constexpr int64_t TIME_NS = 1798040400'123'900'000;

// Both the parameterised cases and the tests of many gates build on this fixture, so their
// expected degrees all come from one small table rather than from the program's own.
class SensorlogRecord : public testing::Test {
 protected:
  // Calibration is a global, set before each test because the readings are worked out from it. Its
  // entries lie 10 degrees apart, from 0 degrees at count 1000: 1100 is 10 and 1600 is 50. Between
  // two entries the temperature is interpolated, so 1050 gives 5.00; past the ends the outer
  // segments go on, so 985 gives -1.50. Changing an entry shifts the expected values throughout
  // these tests.
  void SetUp() override { Calibration = {1000, 1100, 1210, 1330, 1460, 1600}; }
};

// One pair of counts with the three texts expected of it. The texts are written out as literals,
// not computed from the counts, so a wrong conversion cannot cancel itself out in the comparison.
struct RecordCase {
  // Becomes the last part of the test's name, so it must be unique among the cases and hold only
  // letters, digits and underscores, as GoogleTest demands.
  const char* name;
  // A count of 0 means no signal, and 32767, the highest an int16_t holds, means over range;
  // neither gets a temperature.
  int16_t dsr;
  // Half a metre per second for each count: 11 gives 5.5 m/s and 19.8 km/h. Unlike the DSR count,
  // 0 is a valid measurement here, a calm of 0.0; 32767 is over range.
  int16_t cts;
  CountCheck check;
  // A value that was not measured leaves its field empty but keeps its comma, so the later columns
  // stay in place.
  std::string csv;    // the row from its fourth field on: the time, port and DSR count are fixed
  // Ends before the closing brace, which the test adds. A value that was not measured is null
  // here, its key kept.
  std::string jsonl;  // likewise, from "temperature_c" on
  std::string prometheus;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RecordCase. Without it a failure would print the struct's raw bytes.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in testing::Test a second
// time, beside the one that SensorlogRecord already derives from.
class SensorlogRecordFormats : public SensorlogRecord,
                               public testing::WithParamInterface<RecordCase> {};

// The statuses of a record: its own and each input's.
struct Statuses {
  // In the cases below this is ok only if both inputs are. A DSR without a signal decides it even
  // when the CTS count is over range.
  std::string record;
  std::string dsr;
  std::string cts;
};

// The whole exposition: HELP and TYPE before each family's samples, each status gauge 1 for its
// status alone, no sample for a value that was not measured (given empty).
std::string Exposition(const Statuses& statuses, const std::string& temperature,
                       const std::string& wind, const std::string& dsr, const std::string& cts,
                       const std::string& doubtful) {
  const std::string& status = statuses.record;
  // Compares the text, not the pointer, since status is a std::string. One of the four gauges is 1
  // as long as the status is spelled exactly like one of the four words.
  const auto flag = [&](const char* s) { return std::string(status == s ? "1" : "0"); };
  std::string inputs;
  // The order counts, as the whole text is compared: the four dsr lines come first, then the four
  // cts lines.
  for (const auto& [input, input_status] :
       {std::pair{"dsr", statuses.dsr}, std::pair{"cts", statuses.cts}}) {
    // The same four words in the same order as the reading status gauges, giving eight input lines
    // in all.
    for (const char* word : {"ok", "no-signal", "over-range", "beyond-table"}) {
      // Starts from a std::string because two string literals or pointers cannot be joined with +.
      inputs += std::string("sensorkit_input_status{port=\"COM1\",input=\"") + input +
                "\",status=\"" + word + "\"} " + (input_status == word ? "1" : "0") + "\n";
    }
  }
  // The HELP wording is compared byte for byte as well, so a reworded help text in the formatter
  // must be changed here too.
  std::string text =
      "# HELP sensorkit_up 1 while sensorlog records the port, 0 once it has stopped (its "
      "readings are gone from the file then).\n"
      "# TYPE sensorkit_up gauge\n"
      "sensorkit_up{port=\"COM1\"} 1\n"
      "# HELP sensorkit_reading_status Status of the last record: 1 for its status (ok, "
      "no-signal, over-range or beyond-table), 0 for the others.\n"
      "# TYPE sensorkit_reading_status gauge\n"
      "sensorkit_reading_status{port=\"COM1\",status=\"ok\"} " +
      flag("ok") +
      "\n"
      "sensorkit_reading_status{port=\"COM1\",status=\"no-signal\"} " +
      flag("no-signal") +
      "\n"
      "sensorkit_reading_status{port=\"COM1\",status=\"over-range\"} " +
      flag("over-range") +
      "\n"
      "sensorkit_reading_status{port=\"COM1\",status=\"beyond-table\"} " +
      flag("beyond-table") +
      "\n"
      "# HELP sensorkit_input_status Status of each input of the last record (dsr the "
      "temperature, cts the wind): 1 for its status, 0 for the others.\n"
      "# TYPE sensorkit_input_status gauge\n" +
      inputs +
      "# HELP sensorkit_temperature_celsius Temperature measured by the sensor box, in degrees "
      "Celsius.\n"
      "# TYPE sensorkit_temperature_celsius gauge\n";
  // Only the sample depends on the value; HELP and TYPE stay in the text without it. An empty
  // string stands for no signal, over range and beyond the table alike.
  if (!temperature.empty()) {
    text += "sensorkit_temperature_celsius{port=\"COM1\"} " + temperature + "\n";
  }
  text +=
      "# HELP sensorkit_wind_speed_meters_per_second Wind speed measured by the sensor box, in "
      "metres per second.\n"
      "# TYPE sensorkit_wind_speed_meters_per_second gauge\n";
  // The wind is left out on its own account: a record without a temperature can still have its
  // wind sample, as in the NoSignal case.
  if (!wind.empty()) text += "sensorkit_wind_speed_meters_per_second{port=\"COM1\"} " + wind + "\n";
  // The rest is fixed by the test's inputs: one gate, the 60 s of TallyOf, and the start time cut
  // to milliseconds. The gust has no sample because a single gate cannot make a mean of three, and
  // the output failures have none for this tally.
  return text +
         "# HELP sensorkit_wind_gust_meters_per_second Highest 3-second mean wind speed within "
         "the record's interval, in metres per second.\n"
         "# TYPE sensorkit_wind_gust_meters_per_second gauge\n"
         "# HELP sensorkit_gate_pulses Off-to-on changes of an input of the port counted in the "
         "record's last gate of 0.99981 s.\n"
         "# TYPE sensorkit_gate_pulses gauge\n"
         "sensorkit_gate_pulses{port=\"COM1\",input=\"dsr\"} " +
         dsr +
         "\n"
         "sensorkit_gate_pulses{port=\"COM1\",input=\"cts\"} " +
         cts +
         "\n"
         "# HELP sensorkit_record_gates Gates of about 1 s that the record covers.\n"
         "# TYPE sensorkit_record_gates gauge\n"
         "sensorkit_record_gates{port=\"COM1\"} 1\n"
         "# HELP sensorkit_interval_seconds The recorder's interval between records "
         "(--interval), in seconds; 0 for records one after another.\n"
         "# TYPE sensorkit_interval_seconds gauge\n"
         "sensorkit_interval_seconds{port=\"COM1\"} 60\n"
         "# HELP sensorkit_doubtful_records_total Records since the program started whose counts "
         "may be wrong (count_check doubtful).\n"
         "# TYPE sensorkit_doubtful_records_total counter\n"
         "sensorkit_doubtful_records_total{port=\"COM1\"} " +
         doubtful +
         "\n"
         "# HELP sensorkit_output_failures_total Records since the program started that an "
         "output of the run failed to take (a full disk, a folder gone); the others took them.\n"
         "# TYPE sensorkit_output_failures_total counter\n"
         "# HELP sensorkit_measurement_timestamp_seconds When the record's measuring started, in "
         "seconds since the epoch.\n"
         "# TYPE sensorkit_measurement_timestamp_seconds gauge\n"
         "sensorkit_measurement_timestamp_seconds{port=\"COM1\"} 1798040400.123\n";
}

// A run of minute records.
RecordTally TallyOf(CountCheck check) {
  // Keeps the tally in step with the count check: a doubtful record is counted as 1, which
  // Exposition expects as its last argument. The interval of 60,000,000,000 ns must come out as
  // the 60 s written there. Members not named keep their defaults.
  return {.doubtful_records = check == CountCheck::kDoubtful ? 1u : 0u,
          .interval_ns = 60'000'000'000};
}

TEST_P(SensorlogRecordFormats, GivesTheCountsTheirValuesAndStatusInEachFormat) {
  const RecordCase& c = GetParam();
  // One reading serves all three formats, so a difference between the texts comes from the
  // formatting and not from the measurement.
  const Reading reading = MakeReading(TIME_NS, "COM1", c.dsr, c.cts, c.check);
  // The raw count is expected in the row whatever its status, even for 0 and 32767, where the
  // temperature is missing.
  const std::string dsr = std::to_string(c.dsr);
  EXPECT_EQ(FormatRecord(RecordFormat::kCsv, reading, TallyOf(c.check)),
            "2026-12-23T15:40:00.123Z,COM1," + dsr + "," + c.csv + "\n");
  EXPECT_EQ(FormatRecord(RecordFormat::kJsonl, reading, TallyOf(c.check)),
            "{\"time\":\"2026-12-23T15:40:00.123Z\",\"port\":\"COM1\",\"dsr_count\":" + dsr +
                ",\"temperature_c\":" + c.jsonl + "}\n");
  // Compared as a whole, so a line too many, a missing one or a changed order fails as surely as a
  // wrong value.
  EXPECT_EQ(FormatRecord(RecordFormat::kPrometheus, reading, TallyOf(c.check)), c.prometheus);
}

// The cases are built before any SetUp has run, so they must not read Calibration. The limits lie
// one table step outside the table: above, 1600 + 140 = 1740 gives 60.00 and is ok, while 1741 is
// beyond the table; below, 1000 - 100 = 900 is the edge, so 899 is beyond it. The last argument
// turns each case's name into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Statuses, SensorlogRecordFormats,
    testing::Values(
        RecordCase{"Ok", 1050, 11, CountCheck::kOk, "5.00,11,5.5,19.8,ok,,1,ok,ok,ok",
                   "5.00,\"cts_count\":11,\"wind_m_s\":5.5,\"wind_km_h\":19.8,\"status\":\"ok\","
                   "\"wind_gust_m_s\":null,\"gates\":1,\"count_check\":\"ok\",\"dsr_status\":"
                   "\"ok\",\"cts_status\":\"ok\"",
                   Exposition({"ok", "ok", "ok"}, "5.00", "5.5", "1050", "11", "0")},
        // Below the table's first count: a temperature below zero, still a signal.
        RecordCase{"BelowZero", 985, 0, CountCheck::kOk, "-1.50,0,0.0,0.0,ok,,1,ok,ok,ok",
                   "-1.50,\"cts_count\":0,\"wind_m_s\":0.0,\"wind_km_h\":0.0,\"status\":\"ok\","
                   "\"wind_gust_m_s\":null,\"gates\":1,\"count_check\":\"ok\",\"dsr_status\":"
                   "\"ok\",\"cts_status\":\"ok\"",
                   Exposition({"ok", "ok", "ok"}, "-1.50", "0.0", "985", "0", "0")},
        // Not the -134.71 degrees that the table gives for no pulses.
        RecordCase{"NoSignal", 0, 7, CountCheck::kOk, ",7,3.5,12.6,no-signal,,1,ok,no-signal,ok",
                   "null,\"cts_count\":7,\"wind_m_s\":3.5,\"wind_km_h\":12.6,"
                   "\"status\":\"no-signal\",\"wind_gust_m_s\":null,\"gates\":1,"
                   "\"count_check\":\"ok\",\"dsr_status\":\"no-signal\",\"cts_status\":\"ok\"",
                   Exposition({"no-signal", "no-signal", "ok"}, "", "3.5", "0", "7", "0")},
        RecordCase{
            "NoSignalWinsOverACtsCountAtItsLimit", 0, 32767, CountCheck::kOk,
            ",32767,,,no-signal,,1,ok,no-signal,over-range",
            "null,\"cts_count\":32767,\"wind_m_s\":null,\"wind_km_h\":null,"
            "\"status\":\"no-signal\",\"wind_gust_m_s\":null,\"gates\":1,"
            "\"count_check\":\"ok\",\"dsr_status\":\"no-signal\",\"cts_status\":\"over-range\"",
            Exposition({"no-signal", "no-signal", "over-range"}, "", "", "0", "32767", "0")},
        // Not the 2276.21 degrees that the table's last segment gives for the limit.
        RecordCase{"DsrAtItsLimit", 32767, 11, CountCheck::kOk,
                   ",11,5.5,19.8,over-range,,1,ok,over-range,ok",
                   "null,\"cts_count\":11,\"wind_m_s\":5.5,\"wind_km_h\":19.8,"
                   "\"status\":\"over-range\",\"wind_gust_m_s\":null,\"gates\":1,"
                   "\"count_check\":\"ok\",\"dsr_status\":\"over-range\",\"cts_status\":\"ok\"",
                   Exposition({"over-range", "over-range", "ok"}, "", "5.5", "32767", "11", "0")},
        RecordCase{
            "CtsAtItsLimit", 1050, 32767, CountCheck::kOk,
            "5.00,32767,,,over-range,,1,ok,ok,over-range",
            "5.00,\"cts_count\":32767,\"wind_m_s\":null,\"wind_km_h\":null,"
            "\"status\":\"over-range\",\"wind_gust_m_s\":null,\"gates\":1,"
            "\"count_check\":\"ok\",\"dsr_status\":\"ok\",\"cts_status\":\"over-range\"",
            Exposition({"over-range", "ok", "over-range"}, "5.00", "", "1050", "32767", "0")},
        // A table step above the table's last count: still a measurement.
        RecordCase{"WithinATableStepAbove", 1740, 11, CountCheck::kOk,
                   "60.00,11,5.5,19.8,ok,,1,ok,ok,ok",
                   "60.00,\"cts_count\":11,\"wind_m_s\":5.5,\"wind_km_h\":19.8,\"status\":\"ok\","
                   "\"wind_gust_m_s\":null,\"gates\":1,\"count_check\":\"ok\",\"dsr_status\":"
                   "\"ok\",\"cts_status\":\"ok\"",
                   Exposition({"ok", "ok", "ok"}, "60.00", "5.5", "1740", "11", "0")},
        // Kept in the files with its status; Prometheus gets the status and no value.
        RecordCase{
            "BeyondATableStepAbove", 1741, 11, CountCheck::kOk,
            "60.07,11,5.5,19.8,beyond-table,,1,ok,beyond-table,ok",
            "60.07,\"cts_count\":11,\"wind_m_s\":5.5,\"wind_km_h\":19.8,\"status\":\"beyond-"
            "table\","
            "\"wind_gust_m_s\":null,\"gates\":1,\"count_check\":\"ok\",\"dsr_status\":"
            "\"beyond-table\",\"cts_status\":\"ok\"",
            Exposition({"beyond-table", "beyond-table", "ok"}, "", "5.5", "1741", "11", "0")},
        RecordCase{
            "FiveKilohertz", 5000, 11, CountCheck::kOk,
            "292.86,11,5.5,19.8,beyond-table,,1,ok,beyond-table,ok",
            "292.86,\"cts_count\":11,\"wind_m_s\":5.5,\"wind_km_h\":19.8,\"status\":\"beyond-"
            "table\","
            "\"wind_gust_m_s\":null,\"gates\":1,\"count_check\":\"ok\",\"dsr_status\":"
            "\"beyond-table\",\"cts_status\":\"ok\"",
            Exposition({"beyond-table", "beyond-table", "ok"}, "", "5.5", "5000", "11", "0")},
        RecordCase{"BeyondATableStepBelow", 899, 11, CountCheck::kOk,
                   "-10.10,11,5.5,19.8,beyond-table,,1,ok,beyond-table,ok",
                   "-10.10,\"cts_count\":11,\"wind_m_s\":5.5,\"wind_km_h\":19.8,\"status\":"
                   "\"beyond-table\","
                   "\"wind_gust_m_s\":null,\"gates\":1,\"count_check\":\"ok\",\"dsr_status\":"
                   "\"beyond-table\",\"cts_status\":\"ok\"",
                   Exposition({"beyond-table", "beyond-table", "ok"}, "", "5.5", "899", "11", "0")},
        RecordCase{"DoubtfulCounts", 1050, 11, CountCheck::kDoubtful,
                   "5.00,11,5.5,19.8,ok,,1,doubtful,ok,ok",
                   "5.00,\"cts_count\":11,\"wind_m_s\":5.5,\"wind_km_h\":19.8,\"status\":\"ok\","
                   "\"wind_gust_m_s\":null,\"gates\":1,\"count_check\":\"doubtful\",\"dsr_status\":"
                   "\"ok\",\"cts_status\":\"ok\"",
                   Exposition({"ok", "ok", "ok"}, "5.00", "5.5", "1050", "11", "1")}),
    [](const testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

struct GatesCase {
  const char* name;
  // In the order they were measured, which matters twice: the gust needs neighbouring gates, and
  // the last pair gives the row its two counts.
  std::vector<std::pair<int16_t, int16_t>> gates;  // DSR and CTS counts
  // Starts one field earlier than in RecordCase, at the DSR count, because that count is the last
  // gate's and differs from case to case.
  std::string csv;                                 // the row from its third field on
};

// A record of many gates: the means of the values of the gates that measured them, the gust the
// highest mean of 3 gates in a row in range, the counts of the last gate.
TEST_F(SensorlogRecord, ARecordOfGatesGivesTheirMeansTheGustAndTheStatusOfWhatItMeasured) {
  // Each CTS count is half its value in m/s. The burst of seven gates gives (1+1+15+15+15+1+1)/7 =
  // 7.0 with a gust of 15.0; the shorter one gives (1+15+15+1)/4 = 8.0 and a gust of (1+15+15)/3 =
  // 10.3. Where a CTS gate is over range the mean is taken over the others: (15+5+5+5)/4 = 7.5.
  // The gates field still counts every gate, with or without a value.
  const GatesCase cases[] = {
      // 0 and 20 degrees: the mean temperature 8.00, not the 8.40 of the mean count 1084.
      {"MeanOfTheTemperatures",
       {{1000, 4}, {1210, 4}, {1210, 4}, {1000, 4}, {1000, 4}},
       "1000,8.00,4,2.0,7.2,ok,2.0,5,ok,ok,ok"},
      {"BurstOfThreeGatesIsTheGust",
       {{1050, 2}, {1050, 2}, {1050, 30}, {1050, 30}, {1050, 30}, {1050, 2}, {1050, 2}},
       "1050,5.00,2,7.0,25.2,ok,15.0,7,ok,ok,ok"},
      // Two gates of 30 make no gust of 15.
      {"AShorterBurstIsAveragedIn",
       {{1050, 2}, {1050, 30}, {1050, 30}, {1050, 2}},
       "1050,5.00,2,8.0,28.8,ok,10.3,4,ok,ok,ok"},
      {"FewerThanThreeGatesHaveNoGust",
       {{1050, 11}, {1050, 13}},
       "1050,5.00,13,6.0,21.6,ok,,2,ok,ok,ok"},
      // The gust cannot span the gate over range: the 3 gates in a row after it give 5.0.
      {"GatesWithoutAValueLeaveTheMeansAndTheGusts",
       {{0, 30}, {1100, 32767}, {32767, 10}, {1100, 10}, {1100, 10}},
       "1100,10.00,10,7.5,27.0,ok,5.0,5,ok,ok,ok"},
      {"NoGateWithASignal",
       {{0, 4}, {32767, 4}, {0, 4}},
       "0,,4,2.0,7.2,no-signal,2.0,3,ok,no-signal,ok"},
      {"EveryDsrGateOverRange",
       {{32767, 4}, {32767, 4}},
       "32767,,4,2.0,7.2,over-range,,2,ok,over-range,ok"},
      // Gates beyond the table leave the mean of those within it; without those, theirs is kept.
      {"GatesBeyondTheTableLeaveTheMean",
       {{1050, 4}, {5000, 4}},
       "5000,5.00,4,2.0,7.2,ok,,2,ok,ok,ok"},
      {"EveryGateBeyondTheTable",
       {{5000, 4}, {1741, 4}},
       "1741,176.46,4,2.0,7.2,beyond-table,,2,ok,beyond-table,ok"},
      {"EveryCtsGateOverRange",
       {{1050, 32767}, {1050, 32767}, {1050, 32767}},
       "1050,5.00,32767,,,over-range,,3,ok,ok,over-range"},
  };
  for (const GatesCase& c : cases) {
    // Made anew for each case, since AddGate accumulates into it and gates left from the case
    // before would change the means.
    RecordGates gates;
    for (const auto& [dsr, cts] : c.gates) AddGate(gates, dsr, cts);
    const Reading reading = MakeReading(TIME_NS, "COM1", gates, CountCheck::kOk);
    // The tally can stay at its defaults because the CSV row carries nothing from it. EXPECT
    // rather than ASSERT lets the remaining cases run after a failure, and the name tells which
    // one failed.
    EXPECT_EQ(FormatRecord(RecordFormat::kCsv, reading, {}),
              "2026-12-23T15:40:00.123Z,COM1," + c.csv + "\n")
        << c.name;
  }
}

// The exposition as the node exporter's users check it: promtool reads it on standard input and
// says nothing when every metric passes.
TEST_F(SensorlogRecord, PrometheusTextsPassPromtoolForEveryStatus) {
  // The three pairs differ in the samples they leave out: the first has temperature and wind, the
  // second only wind, the third neither. So families with HELP and TYPE but no sample are checked
  // too.
  for (const auto& [dsr, cts] : {std::pair<int16_t, int16_t>{1050, 11}, {0, 7}, {32767, 32767}}) {
    const Reading reading = MakeReading(TIME_NS, "COM1", dsr, cts, CountCheck::kOk);
    const std::string text = FormatRecord(RecordFormat::kPrometheus, reading, {});
    // The process id keeps test processes that run side by side in one folder from writing to each
    // other's file.
    const std::string said_path = "promtool." + std::to_string(getpid()) + ".out";
    // A pipe from popen goes one way only. It is used for promtool's input here, so what promtool
    // says has to go through a file. The 2>&1 must follow the redirection to the file, or the
    // error output would not land there.
    FILE* promtool = popen(("promtool check metrics > " + said_path + " 2>&1").c_str(), "w");
    ASSERT_NE(promtool, nullptr);
    std::fwrite(text.data(), 1, text.size(), promtool);
    // Closing the pipe flushes the text and gives promtool its end of input; pclose then waits for
    // it to exit. The file must not be read before this, as it may still be incomplete.
    const int status = pclose(promtool);
    std::FILE* out = std::fopen(said_path.c_str(), "r");
    std::string said;
    // The character is kept in an int so that EOF stays distinct from a byte of value 255.
    for (int c; out != nullptr && (c = std::fgetc(out)) != EOF;) said += static_cast<char>(c);
    if (out != nullptr) std::fclose(out);
    // Removed before the checks, so a failing expectation leaves no file behind.
    std::remove(said_path.c_str());
    EXPECT_EQ(status, 0) << "dsr " << dsr << ", cts " << cts << ": " << said;
    // Checked apart from the exit status, so a mere remark fails the test as well; the exposition
    // it was about is then printed.
    EXPECT_EQ(said, "") << text;
  }
}

}  // namespace
