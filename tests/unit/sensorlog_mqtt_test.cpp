// sensorlog's MQTT pieces that need no broker: the URL and the station name, the topics and the
// state message, and the queue's bound and order.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "core/calibration.h"
#include "sensorlog/mqtt/mqtt_messages.h"
#include "sensorlog/mqtt/mqtt_queue.h"
#include "sensorlog/mqtt/mqtt_settings.h"
#include "sensorlog/reading.h"
#include "sensorlog/record_format.h"

namespace {

struct UrlCase {
  const char* url;
  bool tls;
  const char* host;  // nullptr: refused
  uint16_t port;
};
void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.url; }

class BrokerUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(BrokerUrl, GivesTheHostAndPortOrARefusal) {
  const UrlCase& c = GetParam();
  std::string why;
  const std::optional<MqttBroker> broker = ParseBrokerUrl(c.url, why);
  if (c.host == nullptr) {
    EXPECT_FALSE(broker);
    EXPECT_FALSE(why.empty());
    return;
  }
  ASSERT_TRUE(broker) << why;
  EXPECT_EQ(broker->tls, c.tls);
  EXPECT_EQ(broker->host, c.host);
  EXPECT_EQ(broker->port, c.port);
}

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
  EXPECT_GE(settings->queue_records, 24u * 60u);
  arguments.queue = "5";
  EXPECT_EQ(MqttSettingsOf(arguments, why)->queue_records, 5u);
}

TEST(MqttMessages, TopicsAndTheStateMessageAreTheRecordsOwn) {
  Calibration = {1000, 1100, 1210, 1330, 1460, 1600};
  EXPECT_EQ(StateTopic("lab", "COM2"), "sensorkit/lab/COM2/state");
  EXPECT_EQ(AvailabilityTopic("lab", "COM2"), "sensorkit/lab/COM2/availability");
  const Reading reading = MakeReading(1798040400'123'000'000, "COM2", 0, 11, CountCheck::kOk);
  const std::string record = FormatRecord(RecordFormat::kJsonl, reading, RecordTally{});
  EXPECT_EQ(StatePayload(reading) + "\n", record);
  EXPECT_NE(StatePayload(reading).find("\"temperature_c\":null"), std::string::npos);
}

TEST(MqttMessages, EveryDiscoveryConfigIsForOneEntityOfTheOneDevice) {
  for (const MqttMessage& config : DiscoveryMessages("lab", "COM2")) {
    EXPECT_EQ(config.topic.rfind("homeassistant/sensor/sensorkit_lab_COM2/", 0), 0u)
        << config.topic;
    EXPECT_NE(config.payload.find("\"identifiers\":[\"sensorkit_lab_COM2\"]"), std::string::npos);
    EXPECT_NE(config.payload.find("\"state_topic\":\"sensorkit/lab/COM2/state\""),
              std::string::npos);
  }
  EXPECT_EQ(DiscoveryMessages("lab", "COM2").size(), 5u);
}

TEST(MqttQueue, DropsTheOldestWaitingRecordsFirstAndCountsThem) {
  MqttQueue queue(2);
  for (const char* record : {"a", "b", "c", "d"}) queue.Push(record);
  EXPECT_EQ(queue.Waiting(), 2u);
  EXPECT_EQ(queue.Dropped(), 2u);
  EXPECT_EQ(queue.Next(), "c");
  queue.Handed(7);
  // A record with the library is out of the bound: two more wait beside it.
  queue.Push("e");
  queue.Push("f");
  EXPECT_EQ(queue.Dropped(), 3u);
  EXPECT_EQ(queue.InFlight(), 1u);
  EXPECT_EQ(queue.Next(), "e");
  EXPECT_FALSE(queue.Acknowledged(8));
  EXPECT_TRUE(queue.Acknowledged(7));
  EXPECT_EQ(queue.InFlight(), 0u);
}

}  // namespace
