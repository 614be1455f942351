// What sensorlog publishes over MQTT, as plain texts: the state of each record, the availability,
// and Home Assistant's discovery configs, under
//
//   sensorkit/<station>/<port>/state           the record as a JSON object, retained
//   sensorkit/<station>/<port>/availability    "online" or "offline", retained (also the will)
//   homeassistant/sensor/sensorkit_<station>_<port>/<entity>/config
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sensorlog/reading.h"

struct MqttMessage {
  std::string topic;
  std::string payload;
};

inline constexpr std::string_view ONLINE = "online";
inline constexpr std::string_view OFFLINE = "offline";

// station and port are checked names (IsStationName, "COM1" to "COM4"): they need no escaping.
std::string StateTopic(std::string_view station, std::string_view port);
std::string AvailabilityTopic(std::string_view station, std::string_view port);
// The client's id at the broker: one station's port is one client.
std::string MqttClientId(std::string_view station, std::string_view port);

// The record as a JSON-lines record gives it, without the line end.
std::string StatePayload(const Reading& reading);

// One retained config per entity: temperature, wind in m/s and km/h, the gust and the status (a
// diagnostic entity), all of one device. A value that the record leaves null shows as unknown.
std::vector<MqttMessage> DiscoveryMessages(std::string_view station, std::string_view port);
