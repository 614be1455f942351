#include "sensorlog/mqtt/mqtt_messages.h"

#include <span>

#include "core/build_facts.h"
#include "record/record_schema.h"
#include "sensorlog/record_format.h"

namespace {

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

struct Entity {
  const char* id;    // the last part of the config's topic and of the unique id
  const char* name;  // shown after the device's name
  Column key;        // the record's key that holds the value
  Column input;      // the status of the input that measures it (the status's own for the status)
  // The rest of the config, from the comma before the first of its keys.
  const char* extra;
  std::span<const Column> attributes;  // the record's keys shown beside the value
};

// A null in the record, a key that an older record lacks, and a value whose input's status is
// not ok (a temperature beyond the table, which the files keep) render as None, which Home
// Assistant shows as unknown; a number stays the number.
std::string NumberTemplate(std::string_view key, std::string_view input_status) {
  const std::string value = "value_json." + std::string(key);
  return "{{ " + value + " if " + value + " is number and value_json.get('" +
         std::string(input_status) + "', 'ok') == 'ok' else None }}";
}

// Beside each quantity its input's status, which says why a value is missing.
constexpr Column TEMPERATURE_ATTRIBUTES[] = {Column::kTime, Column::kDsrStatus, Column::kDsrCount,
                                             Column::kGates, Column::kCountCheck};
constexpr Column WIND_ATTRIBUTES[] = {Column::kTime, Column::kCtsStatus, Column::kCtsCount,
                                      Column::kGates, Column::kCountCheck};
constexpr Column STATUS_ATTRIBUTES[] = {Column::kTime,      Column::kDsrStatus, Column::kCtsStatus,
                                        Column::kDsrCount,  Column::kCtsCount,  Column::kGates,
                                        Column::kCountCheck};

// A dictionary of the keys, each null where the record lacks it.
std::string AttributesTemplate(std::span<const Column> keys) {
  std::string dictionary;
  for (const Column key : keys) {
    const std::string name(ColumnName(key));
    dictionary += dictionary.empty() ? "{'" : ", '";
    dictionary.append(name).append("': value_json.get('").append(name).append("')");
  }
  return "{{ " + dictionary + "} | tojson }}";
}

constexpr Entity ENTITIES[] = {
    {"temperature", "Temperature", Column::kTemperatureC, Column::kDsrStatus,
     ",\"device_class\":\"temperature\",\"unit_of_measurement\":\"°C\","
     "\"state_class\":\"measurement\",\"suggested_display_precision\":2",
     TEMPERATURE_ATTRIBUTES},
    {"wind_speed", "Wind speed", Column::kWindMS, Column::kCtsStatus,
     ",\"device_class\":\"wind_speed\",\"unit_of_measurement\":\"m/s\","
     "\"state_class\":\"measurement\",\"suggested_display_precision\":1",
     WIND_ATTRIBUTES},
    {"wind_gust", "Wind gust", Column::kWindGustMS, Column::kCtsStatus,
     ",\"device_class\":\"wind_speed\",\"unit_of_measurement\":\"m/s\","
     "\"state_class\":\"measurement\",\"suggested_display_precision\":1",
     WIND_ATTRIBUTES},
    {"status", "Status", Column::kStatus, Column::kStatus, ",\"device_class\":\"enum\"",
     STATUS_ATTRIBUTES},
};

// Entities of earlier versions: the wind in km/h, which Home Assistant converts to itself.
constexpr const char* RETIRED_ENTITIES[] = {"wind_speed_kmh"};

// The status entity's options: every status word a record can hold.
std::string StatusOptions() {
  std::string options;
  for (const RecordStatus status : RECORD_STATUSES) {
    options += (options.empty() ? "[" : ",") + Quoted(StatusText(status));
  }
  return options + "]";
}

std::string NodeId(std::string_view station, std::string_view port) {
  return "sensorkit_" + std::string(station) + "_" + std::string(port);
}

}  // namespace

std::string StateTopic(std::string_view station, std::string_view port) {
  return "sensorkit/" + std::string(station) + "/" + std::string(port) + "/state";
}

std::string RecordsTopic(std::string_view station, std::string_view port) {
  return "sensorkit/" + std::string(station) + "/" + std::string(port) + "/records";
}

std::string AvailabilityTopic(std::string_view station, std::string_view port) {
  return "sensorkit/" + std::string(station) + "/" + std::string(port) + "/availability";
}

std::string MqttClientId(std::string_view station, std::string_view port) {
  return "sensorlog-" + std::string(station) + "-" + std::string(port);
}

std::string RecordPayload(const Reading& reading) {
  std::string record = FormatRecord(RecordFormat::kJsonl, reading, RecordTally{});
  if (!record.empty() && record.back() == '\n') record.pop_back();
  return record;
}

uint64_t ExpireAfterSeconds(uint32_t interval_s) { return 2 * uint64_t{interval_s} + 60; }

std::vector<MqttMessage> DiscoveryMessages(std::string_view station, std::string_view port,
                                           uint32_t interval_s) {
  const std::string node = NodeId(station, port);
  const std::string device =
      "{\"identifiers\":[" + Quoted(node) +
      "],\"name\":" + Quoted("Sensor box " + std::string(station) + " " + std::string(port)) +
      ",\"model\":\"Sensor box (temperature, anemometer) on a serial port\","
      "\"sw_version\":\"" KIT_VERSION "\"}";
  std::vector<MqttMessage> messages;
  for (const Entity& entity : ENTITIES) {
    const bool status = entity.key == Column::kStatus;
    const std::string value_template =
        status ? "{{ value_json." + std::string(ColumnName(entity.key)) + " }}"
               : NumberTemplate(ColumnName(entity.key), ColumnName(entity.input));
    std::string config = "{\"name\":" + Quoted(entity.name);
    config += ",\"unique_id\":" + Quoted(node + "_" + entity.id);
    config += ",\"state_topic\":" + Quoted(StateTopic(station, port));
    config += ",\"value_template\":" + Quoted(value_template);
    config += ",\"availability_topic\":" + Quoted(AvailabilityTopic(station, port));
    config += ",\"payload_available\":" + Quoted(ONLINE);
    config += ",\"payload_not_available\":" + Quoted(OFFLINE);
    config += ",\"qos\":1";
    config += ",\"expire_after\":" + std::to_string(ExpireAfterSeconds(interval_s));
    config += ",\"json_attributes_topic\":" + Quoted(StateTopic(station, port));
    config += ",\"json_attributes_template\":" + Quoted(AttributesTemplate(entity.attributes));
    config += entity.extra;
    if (status) config += ",\"options\":" + StatusOptions() + ",\"entity_category\":\"diagnostic\"";
    config += ",\"device\":" + device;
    config += ",\"origin\":{\"name\":\"sensorlog\",\"sw_version\":\"" KIT_VERSION "\"}}";
    messages.push_back({"homeassistant/sensor/" + node + "/" + entity.id + "/config", config});
  }
  for (const char* retired : RETIRED_ENTITIES) {
    messages.push_back({"homeassistant/sensor/" + node + "/" + retired + "/config", ""});
  }
  return messages;
}
