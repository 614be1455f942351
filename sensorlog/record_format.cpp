#include "sensorlog/record_format.h"

#include <time.h>

#include <cstdio>

#include "core/number_text.h"

namespace {

const char* StatusText(ReadingStatus status) {
  switch (status) {
    case ReadingStatus::kOk: return "ok";
    case ReadingStatus::kNoSignal: return "no-signal";
    case ReadingStatus::kOverRange: return "over-range";
  }
  return "?";
}

// The values as the screens round them: degrees with 2 decimals, speeds with 1.
std::string TemperatureText(double t) { return FormatFixed(t, 0, 2); }
std::string SpeedText(double v) { return FormatFixed(v, 0, 1); }

// Milliseconds since the epoch: the time fields of every format derive from this one cut.
int64_t Milliseconds(int64_t time_ns) { return time_ns / 1'000'000; }

std::string Csv(const Reading& r) {
  return UtcTimeText(r.time_ns) + "," + r.port + "," + std::to_string(r.dsr_count) + "," +
         (r.temperature ? TemperatureText(*r.temperature) : "") + "," +
         std::to_string(r.cts_count) + "," + SpeedText(r.wind) + "," +
         SpeedText(r.kilometres_per_hour) + "," + StatusText(r.status) + "\n";
}

// The port is "COM1" to "COM4" and the time and status are fixed texts: nothing to escape.
std::string Jsonl(const Reading& r) {
  return std::string("{\"time\":\"") + UtcTimeText(r.time_ns) + "\",\"port\":\"" + r.port +
         "\",\"dsr_count\":" + std::to_string(r.dsr_count) +
         ",\"temperature_c\":" + (r.temperature ? TemperatureText(*r.temperature) : "null") +
         ",\"cts_count\":" + std::to_string(r.cts_count) + ",\"wind_m_s\":" + SpeedText(r.wind) +
         ",\"wind_km_h\":" + SpeedText(r.kilometres_per_hour) + ",\"status\":\"" +
         StatusText(r.status) + "\"}\n";
}

std::string Family(std::string_view name, std::string_view help) {
  return "# HELP " + std::string(name) + " " + std::string(help) + "\n# TYPE " + std::string(name) +
         " gauge\n";
}

std::string Prometheus(const Reading& r) {
  const std::string port = "port=\"" + r.port + "\"";
  const int64_t ms = Milliseconds(r.time_ns);
  char timestamp[32];
  std::snprintf(timestamp, sizeof timestamp, "%lld.%03lld", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000));

  std::string text = Family("sensorkit_temperature_celsius",
                            "Temperature measured by the sensor box, in degrees Celsius.");
  if (r.temperature) {
    text += "sensorkit_temperature_celsius{" + port + "} " + TemperatureText(*r.temperature) + "\n";
  }
  text += Family("sensorkit_wind_speed_meters_per_second",
                 "Wind speed measured by the sensor box, in metres per second.");
  text += "sensorkit_wind_speed_meters_per_second{" + port + "} " + SpeedText(r.wind) + "\n";
  text += Family("sensorkit_pulse_count",
                 "Off-to-on changes of an input of the port counted in one gate of 0.99981 s.");
  text += "sensorkit_pulse_count{" + port + ",input=\"dsr\"} " + std::to_string(r.dsr_count) + "\n";
  text += "sensorkit_pulse_count{" + port + ",input=\"cts\"} " + std::to_string(r.cts_count) + "\n";
  text += Family("sensorkit_measurement_timestamp_seconds",
                 "When the measurement started, in seconds since the epoch.");
  text += "sensorkit_measurement_timestamp_seconds{" + port + "} " + timestamp + "\n";
  return text;
}

}  // namespace

std::string FormatRecord(RecordFormat format, const Reading& reading) {
  switch (format) {
    case RecordFormat::kCsv: return Csv(reading);
    case RecordFormat::kJsonl: return Jsonl(reading);
    case RecordFormat::kPrometheus: return Prometheus(reading);
  }
  return {};
}

std::string UtcTimeText(int64_t time_ns) {
  const int64_t ms = Milliseconds(time_ns);
  const time_t seconds = static_cast<time_t>(ms / 1000);
  tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(ms % 1000));
  return text;
}
