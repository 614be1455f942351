// sensorlog's MQTT pieces that need no broker: the URL and the station name, the topics and the
// record message, the discovery configs, and the queue's bound and order, with and without its
// spool.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>

#include "core/calibration.h"
#include "sensorlog/mqtt/mqtt_messages.h"
#include "sensorlog/mqtt/mqtt_queue.h"
#include "sensorlog/mqtt/mqtt_settings.h"
#include "sensorlog/mqtt/mqtt_spool.h"
#include "sensorlog/reading.h"
#include "sensorlog/record_format.h"
#include "tests/common/test_files.h"

namespace {

// One row of the URL table. A null host marks a URL that must be refused; the test then returns
// before it looks at tls and port, so their values in such rows carry no meaning.
struct UrlCase {
  const char* url;
  bool tls;
  const char* host;  // nullptr: refused
  uint16_t port;
};
// GoogleTest finds this by the argument's namespace and prints the URL when a case fails, instead
// of the bytes of the struct.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.url; }

class BrokerUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(BrokerUrl, GivesTheHostAndPortOrARefusal) {
  const UrlCase& c = GetParam();
  std::string why;
  const std::optional<MqttBroker> broker = ParseBrokerUrl(c.url, why);
  if (c.host == nullptr) {
    EXPECT_FALSE(broker);
    // A refusal has to come with a reason, not just an empty result.
    EXPECT_FALSE(why.empty());
    return;
  }
  // ASSERT rather than EXPECT: the lines below dereference the optional, which must not happen
  // when it is empty.
  ASSERT_TRUE(broker) << why;
  EXPECT_EQ(broker->tls, c.tls);
  EXPECT_EQ(broker->host, c.host);
  EXPECT_EQ(broker->port, c.port);
}

// Without a port the scheme decides: 1883 for mqtt, 8883 for mqtts. Brackets around an IPv6
// address are taken off the host, and are refused when left open, followed by other text or put
// around a name. A lone slash at the end is accepted, a path after it is not. The scheme must be
// in lower case, and a port must be digits alone and not 0, so "+1" and "1883x" both fail.
INSTANTIATE_TEST_SUITE_P(
    Urls, BrokerUrl,
    testing::Values(
        UrlCase{"mqtt://broker", false, "broker", 1883},
        UrlCase{"mqtts://broker.example.org", true, "broker.example.org", 8883},
        UrlCase{"mqtt://10.0.0.2:1884/", false, "10.0.0.2", 1884},
        UrlCase{"mqtts://[::1]:8884", true, "::1", 8884},
        UrlCase{"mqtt://[fe80::1]", false, "fe80::1", 1883}, UrlCase{"mqtt://", false, nullptr, 0},
        UrlCase{"tcp://broker", false, nullptr, 0}, UrlCase{"MQTT://broker", false, nullptr, 0},
        UrlCase{"mqtt://broker:", false, nullptr, 0}, UrlCase{"mqtt://broker:0", false, nullptr, 0},
        UrlCase{"mqtt://broker:+1", false, nullptr, 0},
        UrlCase{"mqtt://broker:1883x", false, nullptr, 0},
        UrlCase{"mqtt://user@broker", false, nullptr, 0},
        UrlCase{"mqtt://broker/topic", false, nullptr, 0},
        UrlCase{"mqtt://bro ker", false, nullptr, 0}, UrlCase{"mqtt://[::1", false, nullptr, 0},
        UrlCase{"mqtt://[::1]x", false, nullptr, 0}, UrlCase{"mqtt://[host]", false, nullptr, 0}));

TEST(StationName, TakesLettersDigitsDashAndUnderscoreOnly) {
  for (const char* good : {"lab", "Roof-2", "station_7"}) EXPECT_TRUE(IsStationName(good)) << good;
  // The station becomes one level of the MQTT topics, where a slash would begin another level and
  // + and # are wildcards. The bytes \xc3\xa9 are an accented letter in UTF-8: only ASCII letters
  // count.
  for (const char* bad : {"", "a/b", "+", "#", "lab#", "a b", "caf\xc3\xa9", "a.b", "$SYS"}) {
    EXPECT_FALSE(IsStationName(bad)) << bad;
  }
}

TEST(MqttSettings, TheQueueHoldsAtLeastADayOfMinuteRecordsUnlessToldOtherwise) {
  std::string why;
  MqttArguments arguments;
  arguments.url = "mqtt://broker";
  arguments.station = "lab";
  const std::optional<MqttSettings> settings = MqttSettingsOf(arguments, why);
  ASSERT_TRUE(settings) << why;
  // A record a minute makes 24 * 60 = 1440 a day, the least the default may hold.
  EXPECT_GE(settings->queue_records, 24u * 60u);
  arguments.queue = "5";
  EXPECT_EQ(MqttSettingsOf(arguments, why)->queue_records, 5u);
}

// Under systemd the service's state folder keeps the records; --mqtt-spool names another.
TEST(MqttSettings, TheSpoolIsTheServicesStateFolderUnlessToldOtherwise) {
  std::string why;
  MqttArguments arguments;
  arguments.url = "mqtt://broker";
  arguments.station = "lab";
  // Cleared first, since the environment the tests are started from may have it set.
  unsetenv("STATE_DIRECTORY");
  EXPECT_EQ(MqttSettingsOf(arguments, why)->spool_folder, "");
  // systemd separates several state folders with colons; the first one is taken.
  setenv("STATE_DIRECTORY", "/var/lib/sensorkit:/var/lib/other", 1);
  EXPECT_EQ(MqttSettingsOf(arguments, why)->spool_folder, "/var/lib/sensorkit");
  // The variable is still set here, so this shows that the argument wins over it.
  arguments.spool = "/srv/spool";
  EXPECT_EQ(MqttSettingsOf(arguments, why)->spool_folder, "/srv/spool");
  // The environment belongs to the whole process: left set, it would reach the tests that run
  // after this one.
  unsetenv("STATE_DIRECTORY");
}

TEST(MqttMessages, TopicsAndTheStateMessageAreTheRecordsOwn) {
  // This is a global and is not put back, so tests that run later in this process find these
  // counts.
  Calibration = {1000, 1100, 1210, 1330, 1460, 1600};
  EXPECT_EQ(StateTopic("lab", "COM2"), "sensorkit/lab/COM2/state");
  EXPECT_EQ(RecordsTopic("lab", "COM2"), "sensorkit/lab/COM2/records");
  EXPECT_EQ(AvailabilityTopic("lab", "COM2"), "sensorkit/lab/COM2/availability");
  const Reading reading = MakeReading(1798040400'123'000'000, "COM2", 0, 11, CountCheck::kOk);
  const std::string record = FormatRecord(RecordFormat::kJsonl, reading, RecordTally{});
  // The message is the JSON Lines record without its newline, so a change to that format changes
  // what subscribers receive too.
  EXPECT_EQ(RecordPayload(reading) + "\n", record);
  // A quantity without a value stays in the message as null; its key is not left out.
  EXPECT_NE(RecordPayload(reading).find("\"temperature_c\":null"), std::string::npos);
}

TEST(MqttMessages, EveryDiscoveryConfigIsForOneQuantityOfTheOneDeviceAndExpires) {
  std::vector<std::string> entities;
  for (const MqttMessage& config : DiscoveryMessages("lab", "COM2", 300)) {
    ASSERT_EQ(config.topic.rfind("homeassistant/sensor/sensorkit_lab_COM2/", 0), 0u)
        << config.topic;
    // The prefix checked above is 40 characters long, its last slash included, so the entity is
    // what stands between it and the topic's last slash. Another station or port in this test
    // needs another number here.
    const std::string entity = config.topic.substr(40, config.topic.rfind('/') - 40);
    if (entity == "wind_speed_kmh") {
      // Home Assistant converts the m/s itself: the entity of earlier versions is removed.
      EXPECT_EQ(config.payload, "");
      // An empty payload is not JSON and parse would throw on it; skipping it also keeps this
      // entity out of the list compared at the end.
      continue;
    }
    entities.push_back(entity);
    const nlohmann::json json = nlohmann::json::parse(config.payload);
    EXPECT_EQ(json["device"]["identifiers"], nlohmann::json::array({"sensorkit_lab_COM2"}));
    EXPECT_EQ(json["state_topic"], "sensorkit/lab/COM2/state");
    // Two intervals and a minute without a record, and the value shows as unavailable.
    EXPECT_EQ(json["expire_after"], 660);
    EXPECT_EQ(json["json_attributes_topic"], "sensorkit/lab/COM2/state");
    const std::string attributes = json["json_attributes_template"];
    // The template is compared as text, so even its quotes and spaces have to match.
    for (const char* key : {"'time': value_json.get('time')", "'gates': value_json.get('gates')",
                            "'count_check': value_json.get('count_check')"}) {
      EXPECT_NE(attributes.find(key), std::string::npos) << entity << ": " << attributes;
    }
    EXPECT_NE(attributes.find(entity == "temperature" ? "dsr_count" : "cts_count"),
              std::string::npos)
        << entity << ": " << attributes;
    // Each quantity with its own input's status; the status entity with both.
    EXPECT_NE(attributes.find(entity == "temperature" ? "'dsr_status'" : "'cts_status'"),
              std::string::npos)
        << entity << ": " << attributes;
  }
  // The order counts as well, and the removed wind_speed_kmh is not among them.
  EXPECT_EQ(entities,
            (std::vector<std::string>{"temperature", "wind_speed", "wind_gust", "status"}));
  EXPECT_EQ(ExpireAfterSeconds(0), 60u);
  // Twice the largest 32-bit interval plus 60 is 8589934650, which needs 64 bits; in 32-bit
  // arithmetic it would wrap to a short time.
  EXPECT_EQ(ExpireAfterSeconds(UINT32_MAX), 2 * uint64_t{UINT32_MAX} + 60);
}

TEST(MqttQueue, DropsTheOldestWaitingRecordsFirstAndCountsThem) {
  MqttQueue queue(2, nullptr);
  // With room for two, c pushes out a, and d pushes out b.
  for (const char* record : {"a", "b", "c", "d"}) queue.Push(record);
  EXPECT_EQ(queue.Waiting(), 2u);
  EXPECT_EQ(queue.Dropped(), 2u);
  EXPECT_EQ(queue.Next(), "c");
  // Ties the oldest waiting record, c, to the library's message id 7 and moves it from waiting to
  // in flight. Only d waits now.
  queue.Handed(7);
  // A record with the library is out of the bound: two more wait beside it.
  queue.Push("e");
  // d, e and f would be three waiting, so d goes and the count of dropped records rises from 2 to
  // 3.
  queue.Push("f");
  EXPECT_EQ(queue.Dropped(), 3u);
  EXPECT_EQ(queue.InFlight(), 1u);
  EXPECT_EQ(queue.Next(), "e");
  // An id that was never handed is turned down, and c stays in flight until its own id comes.
  EXPECT_FALSE(queue.Acknowledged(8));
  EXPECT_TRUE(queue.Acknowledged(7));
  EXPECT_EQ(queue.InFlight(), 0u);
}

// What one run's queue leaves in its spool is what the next run's queue sends: the records
// handed but not acknowledged and those waiting, in order, beyond the bound if need be; neither
// the acknowledged nor the dropped ones.
TEST(MqttQueue, WithASpoolTheNextRunGetsWhatTheBrokerDidNotAcknowledge) {
  const ScratchDir dir;
  const std::string path = SpoolPath(dir.path(), "lab", "COM2");
  const auto open_spool = [&] {
    std::string why;
    int err = 0;
    // The spool has to hold the three that may wait and also those in flight; with room for three
    // alone, opening it could drop the oldest undelivered record.
    std::unique_ptr<MqttSpool> spool = MqttSpool::Open(path, 3 + MQTT_IN_FLIGHT, why, err);
    EXPECT_TRUE(spool) << why;
    return spool;
  };
  {
    // The queue owns the spool, and the block ends its life: a spool still open in one writer
    // refuses the next, so the second opening below depends on this.
    MqttQueue queue(3, open_spool());
    EXPECT_EQ(queue.Newest(), nullptr);
    for (const char* record : {"a", "b", "c"}) queue.Push(record);
    queue.Handed(1);  // a
    queue.Handed(2);  // b
    // b is acknowledged before a, so b is finished while a remains in flight.
    EXPECT_TRUE(queue.Acknowledged(2));
    for (const char* record : {"d", "e", "f"}) queue.Push(record);  // c is dropped
    EXPECT_EQ(queue.Dropped(), 1u);
    EXPECT_EQ(queue.TakeSpoolChange(), "");
  }
  MqttQueue queue(3, open_spool());
  // Stops the test before the null pointer would be dereferenced below.
  ASSERT_NE(queue.Newest(), nullptr);
  EXPECT_EQ(*queue.Newest(), "f");
  std::vector<std::string> sent;
  for (int id = 1; queue.Waiting() > 0; ++id) {
    sent.push_back(queue.Next());
    // Handing a record over takes it out of the waiting ones, which is what ends the loop; none is
    // acknowledged here.
    queue.Handed(id);
  }
  // a was handed but never acknowledged, and d, e and f were waiting: four records, though the
  // bound is 3. b was acknowledged and c dropped, so neither returns.
  EXPECT_EQ(sent, (std::vector<std::string>{"a", "d", "e", "f"}));
}

}  // namespace
