/*
 * Turns the raw command-line options and a few values from the environment into one checked
 * MqttSettings, or into a reason for refusing them. MqttSettingsOf drives the work: it has
 * ParseBrokerUrl split the URL, falls back on the host name and the state folder where an option
 * is absent, and stops at the first fault, so why describes one problem. An option that is absent
 * and one given as empty text are kept apart throughout: the first takes a default, the second is
 * refused. MqttPassword runs on the finished settings, since the password itself is not stored in
 * them.
 */
#include "sensorlog/mqtt/mqtt_settings.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <limits>

#include "core/quoted_text.h"
#include "sensorlog/mqtt/settings_file.h"

namespace {

bool IsHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// Parses into an unsigned rather than a uint16_t, so 70000 is read in full and then refused by the
// range test. The whole text must be digits: "1883x" stops before the end and is refused, as are
// an empty text and 0.
std::optional<uint16_t> PortOf(std::string_view text) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || text.front() == '+' || error != std::errc{} || stop != end || value == 0 ||
      value > 65535) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

}  // namespace

std::optional<MqttBroker> ParseBrokerUrl(std::string_view url, std::string& why) {
  MqttBroker broker;
  std::string_view rest;
  if (url.substr(0, 7) == "mqtt://") {
    rest = url.substr(7);
    broker.port = 1883;
  } else if (url.substr(0, 8) == "mqtts://") {
    rest = url.substr(8);
    broker.tls = true;
    broker.port = 8883;
  } else {
    why = "the broker's URL is mqtt://HOST[:PORT] or mqtts://HOST[:PORT]";
    return std::nullopt;
  }
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  // Tested before the split at the colon: "name:word@host" would otherwise be cut into the host
  // "name" and a bad port, and the user would get a misleading reason.
  if (rest.find('@') != std::string_view::npos) {
    why =
        "the URL takes no login: the user name goes to --mqtt-user, the password into a file "
        "(--mqtt-password-file) or the environment (" +
        std::string(PASSWORD_VARIABLE) + ")";
    return std::nullopt;
  }
  std::string_view host = rest;
  std::string_view port;
  bool has_port = false;
  if (rest.substr(0, 1) == "[") {
    const size_t close = rest.find(']');
    if (close == std::string_view::npos) {
      why = "an IPv6 address ends with ']'";
      return std::nullopt;
    }
    // For "[::1]:1884" close is 4, so host becomes "::1", after is ":1884" and port "1884".
    host = rest.substr(1, close - 1);
    const std::string_view after = rest.substr(close + 1);
    if (!after.empty() && after.front() != ':') {
      why = "after the host comes :PORT or nothing";
      return std::nullopt;
    }
    // A colon with nothing behind it still counts as a port, so "[::1]:" is refused by PortOf
    // instead of quietly taking the default.
    has_port = !after.empty();
    if (has_port) port = after.substr(1);
    if (host.empty() ||
        host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) {
      why = "the host in brackets is an IPv6 address";
      return std::nullopt;
    }
  } else {
    // The first colon ends the host, which is why an IPv6 address needs brackets: a bare "fe80::1"
    // gives the host "fe80" and the port ":1", which PortOf refuses.
    const size_t colon = rest.find(':');
    has_port = colon != std::string_view::npos;
    if (has_port) {
      host = rest.substr(0, colon);
      port = rest.substr(colon + 1);
    }
    for (const char c : host) {
      if (!IsHostCharacter(c)) {
        why = "the host is a name or an address, without a path";
        return std::nullopt;
      }
    }
    if (host.empty()) {
      why = "the URL names no host";
      return std::nullopt;
    }
  }
  if (has_port) {
    const std::optional<uint16_t> number = PortOf(port);
    if (!number) {
      why = "the port is a number from 1 to 65535";
      return std::nullopt;
    }
    broker.port = *number;
  }
  broker.host = std::string(host);
  return broker;
}

bool IsStationName(std::string_view name) {
  if (name.empty() || name.size() > STATION_LIMIT) return false;
  for (const char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

std::string DefaultStation() {
  char name[256] = {};
  // The last byte stays out of the call and keeps its zero, so the name is terminated even if it
  // was cut short. A failure gives an empty name, which IsStationName refuses, so the user is
  // asked for --station.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  const std::string host(name);
  return host.substr(0, host.find('.'));
}

std::string DefaultSpoolFolder() {
  const char* folders = std::getenv("STATE_DIRECTORY");
  if (folders == nullptr) return {};
  const std::string_view all(folders);
  // Without a colon find gives npos, and substr then takes the whole text.
  return std::string(all.substr(0, all.find(':')));
}

std::optional<MqttSettings> MqttSettingsOf(const MqttArguments& arguments, std::string& why) {
  std::string reason;
  // The caller must have seen a URL: value() throws when there is none.
  const std::string& url = arguments.url.value();
  const std::optional<MqttBroker> broker = ParseBrokerUrl(url, reason);
  if (!broker) {
    // A URL with a login in it may hold a password: it is not written out.
    const bool login = url.find('@') != std::string::npos;
    why = "--mqtt" + (login ? std::string() : " " + QuotedText(url, '"')) + ": " + reason;
    return std::nullopt;
  }
  MqttSettings settings;
  settings.broker = *broker;
  // Only an absent option takes the host name; an empty --station stays empty and is refused
  // below.
  settings.station = arguments.station.value_or(DefaultStation());
  if (!IsStationName(settings.station)) {
    // A name too long to be one is not written out whole.
    const std::string shown = settings.station.size() > STATION_LIMIT
                                  ? "of " + std::to_string(settings.station.size()) + " characters"
                                  : QuotedText(settings.station, '"');
    why = (arguments.station ? "--station " : "the host name ") + shown +
          ": a station name is 1 to " + std::to_string(STATION_LIMIT) +
          " letters, digits, '-' and '_', as a part of the MQTT topics" +
          (arguments.station ? "" : "; give one with --station NAME");
    return std::nullopt;
  }
  if (arguments.ca_file && !broker->tls) {
    why = "--mqtt-ca needs a TLS connection: an mqtts:// URL";
    return std::nullopt;
  }
  settings.ca_file = arguments.ca_file.value_or("");
  settings.user = arguments.user.value_or("");
  settings.password_file = arguments.password_file.value_or("");
  // An empty name in the settings means that no file was given, so an empty argument let through
  // here would silently select the system's certificates or the environment's password.
  if ((arguments.ca_file && settings.ca_file.empty()) ||
      (arguments.password_file && settings.password_file.empty())) {
    why = std::string(arguments.ca_file && settings.ca_file.empty() ? "--mqtt-ca"
                                                                    : "--mqtt-password-file") +
          " needs a file name";
    return std::nullopt;
  }
  // An empty folder is fine when it comes from the default and means no spool; only an explicit
  // empty --mqtt-spool is refused.
  settings.spool_folder = arguments.spool.value_or(DefaultSpoolFolder());
  if (arguments.spool && settings.spool_folder.empty()) {
    why = "--mqtt-spool needs a folder";
    return std::nullopt;
  }
  if (arguments.user && settings.user.empty()) {
    why = "--mqtt-user needs a user name";
    return std::nullopt;
  }
  // MqttPassword reads the file without looking at the user, so a password without a name has to
  // be stopped here.
  if (arguments.password_file && !arguments.user) {
    why = "--mqtt-password-file needs --mqtt-user, the name that the password belongs to";
    return std::nullopt;
  }
  settings.queue_records = DEFAULT_QUEUE_RECORDS;
  if (arguments.queue) {
    const std::string& text = *arguments.queue;
    const char* end = text.data() + text.size();
    // The target is a uint32_t, so 4294967296 comes back as an out-of-range error instead of
    // wrapping to 0.
    const auto [stop, error] = std::from_chars(text.data(), end, settings.queue_records);
    if (text.empty() || text.front() == '+' || error != std::errc{} || stop != end ||
        settings.queue_records == 0) {
      why = "--mqtt-queue " + QuotedText(text, '"') +
            ": the queue holds a whole number of records from 1 to " +
            std::to_string(std::numeric_limits<uint32_t>::max());
      return std::nullopt;
    }
  }
  return settings;
}

// The order of the tests decides which option is named, not the order on the command line: with
// both --mqtt-queue and --station given, it is --station.
const char* LoneMqttOption(const MqttArguments& arguments) {
  if (arguments.station) return "--station";
  if (arguments.ca_file) return "--mqtt-ca";
  if (arguments.user) return "--mqtt-user";
  if (arguments.password_file) return "--mqtt-password-file";
  if (arguments.queue) return "--mqtt-queue";
  if (arguments.spool) return "--mqtt-spool";
  return nullptr;
}

std::optional<std::string> MqttPassword(const MqttSettings& settings) {
  // A password file settles the matter: its result is returned as it is, and the environment is
  // not consulted after it.
  if (!settings.password_file.empty()) {
    return ReadSettingsFile(settings.password_file, "the MQTT password file", PASSWORD_LIMIT,
                            SettingsPart::kFirstLine);
  }
  const char* value = std::getenv(PASSWORD_VARIABLE);
  // Without a user the variable is ignored, so one left set in the environment does not turn an
  // anonymous connection into a login. A variable that is set but empty still counts as a
  // password, an empty one.
  if (value == nullptr || settings.user.empty()) return std::nullopt;
  return std::string(value);
}
