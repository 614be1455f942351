// sensorlog's MQTT settings: the broker's URL, the station that names the topics, and the login,
// checked as plain functions before anything is measured.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct MqttBroker {
  bool tls = false;  // mqtts://
  std::string host;  // a name or address, an IPv6 address without its brackets
  uint16_t port = 0;
};

// The options as given on the command line, unchecked.
struct MqttArguments {
  std::optional<std::string> url;
  std::optional<std::string> station;
  std::optional<std::string> ca_file;
  std::optional<std::string> user;
  std::optional<std::string> password_file;
  std::optional<std::string> queue;
  std::optional<std::string> spool;
};

struct MqttSettings {
  MqttBroker broker;
  std::string station;
  std::string ca_file;        // empty: the system's certificate store
  std::string user;           // empty: no login
  std::string password_file;  // empty: the password, if any, comes from the environment
  uint32_t queue_records = 0;
  std::string spool_folder;  // empty: the records wait in memory only
  // The record interval, for how long Home Assistant trusts a state (0: one record after the
  // other).
  uint32_t interval_s = 0;
};

// Records kept while the broker is away: a week of minute records, about 3 MB.
constexpr uint32_t DEFAULT_QUEUE_RECORDS = 7 * 24 * 60;
// The longest station name: a host name's first label fits.
constexpr size_t STATION_LIMIT = 64;
// The bounds of the settings files: a password is one line, and the system's whole store of CA
// certificates is a fraction of the CA file's.
constexpr size_t PASSWORD_LIMIT = 4096;
constexpr size_t CA_FILE_LIMIT = 4 << 20;
// The environment variable that may hold the password.
constexpr char PASSWORD_VARIABLE[] = "SENSORLOG_MQTT_PASSWORD";

// mqtt://HOST[:PORT] or mqtts://HOST[:PORT] (default ports 1883 and 8883), HOST a name, an IPv4
// address or an IPv6 address in brackets. Nothing else: no user or password, path or query.
std::optional<MqttBroker> ParseBrokerUrl(std::string_view url, std::string& why);

// A station name is a part of MQTT topics and of Home Assistant's ids: up to STATION_LIMIT
// letters, digits, '-' and '_', so no MQTT wildcard or level separator can get into a topic.
bool IsStationName(std::string_view name);
// The host name cut at its first dot, as the default station.
std::string DefaultStation();
// The service's state folder, where systemd names one (STATE_DIRECTORY, its first folder), as the
// default spool folder; empty otherwise.
std::string DefaultSpoolFolder();

// The checked settings of arguments with a URL, or nullopt with the reason for the one line of
// refusal.
std::optional<MqttSettings> MqttSettingsOf(const MqttArguments& arguments, std::string& why);
// Without a URL: the first other MQTT option given, which has nothing to go with, or nullptr.
const char* LoneMqttOption(const MqttArguments& arguments);

// The password: the first line of the password file when one is given (ReadSettingsFile, at most
// PASSWORD_LIMIT bytes), else the environment variable's value, else none.
std::optional<std::string> MqttPassword(const MqttSettings& settings);
