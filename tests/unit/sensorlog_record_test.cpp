// sensorlog's readings and their texts in the three formats, for each status.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "core/calibration.h"
#include "sensorlog/reading.h"
#include "sensorlog/record_format.h"

namespace {

// 2026-12-23T15:40:00.123 UTC, and 0.9 ms more that the texts cut off.
constexpr int64_t TIME_NS = 1798040400'123'900'000;

class SensorlogRecord : public testing::Test {
 protected:
  void SetUp() override { Calibration = {1000, 1100, 1210, 1330, 1460, 1600}; }
};

struct RecordCase {
  const char* name;
  int16_t dsr;
  int16_t cts;
  std::string csv;
  std::string jsonl;
  std::string prometheus;
};
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class SensorlogRecordFormats : public SensorlogRecord,
                               public testing::WithParamInterface<RecordCase> {};

// The whole exposition: HELP and TYPE before each family's samples, no temperature sample when
// temperature is empty.
std::string Exposition(const std::string& temperature, const std::string& wind,
                       const std::string& dsr, const std::string& cts) {
  std::string text =
      "# HELP sensorkit_temperature_celsius Temperature measured by the sensor box, in degrees "
      "Celsius.\n"
      "# TYPE sensorkit_temperature_celsius gauge\n";
  if (!temperature.empty()) {
    text += "sensorkit_temperature_celsius{port=\"COM1\"} " + temperature + "\n";
  }
  return text +
         "# HELP sensorkit_wind_speed_meters_per_second Wind speed measured by the sensor box, in "
         "metres per second.\n"
         "# TYPE sensorkit_wind_speed_meters_per_second gauge\n"
         "sensorkit_wind_speed_meters_per_second{port=\"COM1\"} " +
         wind +
         "\n"
         "# HELP sensorkit_pulse_count Off-to-on changes of an input of the port counted in one "
         "gate of 0.99981 s.\n"
         "# TYPE sensorkit_pulse_count gauge\n"
         "sensorkit_pulse_count{port=\"COM1\",input=\"dsr\"} " +
         dsr +
         "\n"
         "sensorkit_pulse_count{port=\"COM1\",input=\"cts\"} " +
         cts +
         "\n"
         "# HELP sensorkit_measurement_timestamp_seconds When the measurement started, in seconds "
         "since the epoch.\n"
         "# TYPE sensorkit_measurement_timestamp_seconds gauge\n"
         "sensorkit_measurement_timestamp_seconds{port=\"COM1\"} 1798040400.123\n";
}

TEST_P(SensorlogRecordFormats, GivesTheCountsTheirValuesAndStatusInEachFormat) {
  const RecordCase& c = GetParam();
  const Reading reading = MakeReading(TIME_NS, "COM1", c.dsr, c.cts);
  EXPECT_EQ(FormatRecord(RecordFormat::kCsv, reading), c.csv);
  EXPECT_EQ(FormatRecord(RecordFormat::kJsonl, reading), c.jsonl);
  EXPECT_EQ(FormatRecord(RecordFormat::kPrometheus, reading), c.prometheus);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, SensorlogRecordFormats,
    testing::Values(
        RecordCase{"Ok", 1050, 11, "2026-12-23T15:40:00.123Z,COM1,1050,5.00,11,5.5,19.8,ok\n",
                   "{\"time\":\"2026-12-23T15:40:00.123Z\",\"port\":\"COM1\",\"dsr_count\":1050,"
                   "\"temperature_c\":5.00,\"cts_count\":11,\"wind_m_s\":5.5,\"wind_km_h\":19.8,"
                   "\"status\":\"ok\"}\n",
                   Exposition("5.00", "5.5", "1050", "11")},
        // Below the table's first count: a temperature below zero, still a signal.
        RecordCase{"BelowZero", 985, 0, "2026-12-23T15:40:00.123Z,COM1,985,-1.50,0,0.0,0.0,ok\n",
                   "{\"time\":\"2026-12-23T15:40:00.123Z\",\"port\":\"COM1\",\"dsr_count\":985,"
                   "\"temperature_c\":-1.50,\"cts_count\":0,\"wind_m_s\":0.0,\"wind_km_h\":0.0,"
                   "\"status\":\"ok\"}\n",
                   Exposition("-1.50", "0.0", "985", "0")},
        // Not the -134.71 degrees that the table gives for no pulses.
        RecordCase{"NoSignal", 0, 7, "2026-12-23T15:40:00.123Z,COM1,0,,7,3.5,12.6,no-signal\n",
                   "{\"time\":\"2026-12-23T15:40:00.123Z\",\"port\":\"COM1\",\"dsr_count\":0,"
                   "\"temperature_c\":null,\"cts_count\":7,\"wind_m_s\":3.5,\"wind_km_h\":12.6,"
                   "\"status\":\"no-signal\"}\n",
                   Exposition("", "3.5", "0", "7")},
        RecordCase{"NoSignalWinsOverACtsCountAtItsLimit", 0, 32767,
                   "2026-12-23T15:40:00.123Z,COM1,0,,32767,16383.5,58980.6,no-signal\n",
                   "{\"time\":\"2026-12-23T15:40:00.123Z\",\"port\":\"COM1\",\"dsr_count\":0,"
                   "\"temperature_c\":null,\"cts_count\":32767,\"wind_m_s\":16383.5,"
                   "\"wind_km_h\":58980.6,\"status\":\"no-signal\"}\n",
                   Exposition("", "16383.5", "0", "32767")},
        RecordCase{"DsrAtItsLimit", 32767, 11,
                   "2026-12-23T15:40:00.123Z,COM1,32767,2276.21,11,5.5,19.8,over-range\n",
                   "{\"time\":\"2026-12-23T15:40:00.123Z\",\"port\":\"COM1\",\"dsr_count\":32767,"
                   "\"temperature_c\":2276.21,\"cts_count\":11,\"wind_m_s\":5.5,"
                   "\"wind_km_h\":19.8,\"status\":\"over-range\"}\n",
                   Exposition("2276.21", "5.5", "32767", "11")},
        RecordCase{"CtsAtItsLimit", 1050, 32767,
                   "2026-12-23T15:40:00.123Z,COM1,1050,5.00,32767,16383.5,58980.6,over-range\n",
                   "{\"time\":\"2026-12-23T15:40:00.123Z\",\"port\":\"COM1\",\"dsr_count\":1050,"
                   "\"temperature_c\":5.00,\"cts_count\":32767,\"wind_m_s\":16383.5,"
                   "\"wind_km_h\":58980.6,\"status\":\"over-range\"}\n",
                   Exposition("5.00", "16383.5", "1050", "32767")}),
    [](const testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

TEST_F(SensorlogRecord, HeaderNamesTheFieldsOfARow) {
  EXPECT_EQ(CSV_HEADER, "time,port,dsr_count,temperature_c,cts_count,wind_m_s,wind_km_h,status\n");
}

TEST_F(SensorlogRecord, TimeIsUtcWithMillisecondsCutOff) {
  EXPECT_EQ(UtcTimeText(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(UtcTimeText(TIME_NS), "2026-12-23T15:40:00.123Z");
  // A leap day, and the last millisecond before a new year.
  EXPECT_EQ(UtcTimeText(1709164800'000'000'000), "2024-02-29T00:00:00.000Z");
  EXPECT_EQ(UtcTimeText(1735689599'999'999'999), "2024-12-31T23:59:59.999Z");
}

}  // namespace
