// What sensorlog publishes over MQTT, as plain texts: the records, the availability, and Home
// Assistant's discovery configs, under
//
//   sensorkit/<station>/<port>/state           the newest record as a JSON object, retained
//   sensorkit/<station>/<port>/records         every record, in order, not retained
//   sensorkit/<station>/<port>/availability    "online" or "offline", retained (also the will)
//   homeassistant/sensor/sensorkit_<station>_<port>/<entity>/config
#pragma once

#include <cstdint>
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
std::string RecordsTopic(std::string_view station, std::string_view port);
std::string AvailabilityTopic(std::string_view station, std::string_view port);
// The client's id at the broker: one station's port is one client.
std::string MqttClientId(std::string_view station, std::string_view port);

// The record as a JSON-lines record gives it, without the line end: the payload of both the state
// and the records topic.
std::string RecordPayload(const Reading& reading);

// How long Home Assistant shows a state before it takes the recorder for silent: two intervals
// and a minute.
uint64_t ExpireAfterSeconds(uint32_t interval_s);

// One retained config per quantity, temperature, wind speed and gust (in m/s, which Home
// Assistant converts to the unit its user chooses), and one for the status (a diagnostic
// entity), all of one device, each expiring after ExpireAfterSeconds and with the record's time,
// gates, counts and count check as its attributes. A value that the record leaves null shows as
// unknown. Last, an empty config for each entity that earlier versions had, which removes it.
std::vector<MqttMessage> DiscoveryMessages(std::string_view station, std::string_view port,
                                           uint32_t interval_s);
