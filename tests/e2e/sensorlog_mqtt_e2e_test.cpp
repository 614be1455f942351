// sensorlog's MQTT output end to end, against Debian's mosquitto started by the test: the
// discovery configs, availability, state and records messages as a subscriber gets them, a broker
// that stops and starts again (also across a restart of sensorlog, with its spool), the queue's
// bound, the end of a bounded run while the broker is away, the last will, TLS with a test CA and
// the login.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/common/background_run.h"
#include "tests/common/kit_programs.h"
#include "tests/common/mqtt_broker.h"
#include "tests/common/pty_harness.h"
#include "tests/common/test_files.h"
#include "tests/e2e/measuring_steps.h"

namespace e2e {
namespace {

using nlohmann::json;
using testing::HasSubstr;
using testing::StartsWith;

// A record takes about 2 s; a loaded or sanitised build more.
constexpr Timeout RUN_TIMEOUT{90000};

const std::string STATE = "sensorkit/lab/COM1/state";
const std::string RECORDS = "sensorkit/lab/COM1/records";
const std::string OWN_TOPICS = "sensorkit/lab/COM1/+";
const std::string AVAILABILITY = "sensorkit/lab/COM1/availability";
const std::string CONFIGS = "homeassistant/sensor/sensorkit_lab_COM1/";
// With the sample udaj: 5.00 degrees and 5.5 m/s, then no signal, then both counts at the limit.
const std::string THREE_STEPS =
    "dsr=" + HertzCounting(1050) + ",off,40000 cts=" + HertzCounting(11) + ",off,40000";
const std::string STEADY = "dsr=" + HertzCounting(1050) + " cts=" + HertzCounting(11);

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string TimeOf(const std::string& record) { return json::parse(record).at("time"); }

// The state topic never goes back: each state is a record newer than the one before.
void ExpectEachStateNewer(const std::vector<std::string>& states) {
  for (size_t i = 1; i < states.size(); ++i) {
    EXPECT_LT(TimeOf(states[i - 1]), TimeOf(states[i])) << "state " << i;
  }
}

size_t Count(const std::vector<ReceivedMessage>& messages, const std::string& topic) {
  return static_cast<size_t>(
      std::count_if(messages.begin(), messages.end(),
                    [&](const ReceivedMessage& m) { return m.topic == topic; }));
}

// A sensorlog run on the simulated PC in a scratch folder with the sample udaj, its records also
// as JSON lines in records.jsonl, for the MQTT output's station "lab" on COM1.
class MqttRun {
 public:
  explicit MqttRun(std::string_view sensorbox) : run_("sensorlog", sensorbox, &SAMPLE_UDAJ) {}

  const ScratchDir& dir() const { return run_.dir(); }
  std::string Records() const { return dir().File("records.jsonl"); }
  std::string Spool() const { return dir().File("spool"); }
  std::string SpoolFile() const { return Spool() + "/mqtt-lab-COM1.spool"; }
  // The standard error of the run; a later run of the same test writes stderr2, stderr3, ...
  std::string Err(int run = 1) const { return ReadWholeFile(dir().File(ErrName(run))); }
  Launch& With(const std::string& url, std::vector<std::string> more, int run = 1) {
    Launch& launch = run_.launch();
    launch.args = {"--port",   "1",       "--interval", "0", "--format",  "jsonl",
                   "--output", Records(), "--mqtt",     url, "--station", "lab"};
    launch.args.insert(launch.args.end(), more.begin(), more.end());
    launch.stdout_path = dir().File("stdout");
    launch.stderr_path = dir().File(ErrName(run));
    return launch;
  }
  bool ErrSays(const std::string& text, Timeout timeout = RUN_TIMEOUT, int run = 1) const {
    return PollUntil([&] { return Err(run).find(text) != std::string::npos; }, timeout);
  }
  bool RecordsReach(size_t count) const {
    return PollUntil([&] { return Lines(Records()).size() >= count; }, RUN_TIMEOUT);
  }

 private:
  static std::string ErrName(int run) {
    return run == 1 ? "stderr" : "stderr" + std::to_string(run);
  }
  static const std::string SAMPLE_UDAJ;
  KitRun run_;
};
const std::string MqttRun::SAMPLE_UDAJ = SampleUdaj();

// What Home Assistant needs of a sensor's discovery config, and what the kit promises in it.
void ExpectSensorConfig(const json& config, const std::string& entity) {
  SCOPED_TRACE(entity + ": " + config.dump());
  for (const char* key : {"name", "unique_id", "state_topic", "value_template",
                          "availability_topic", "payload_available", "payload_not_available"}) {
    ASSERT_TRUE(config.contains(key) && config[key].is_string()) << key;
  }
  EXPECT_EQ(config["unique_id"], "sensorkit_lab_COM1_" + entity);
  EXPECT_EQ(config["state_topic"], STATE);
  EXPECT_EQ(config["availability_topic"], AVAILABILITY);
  EXPECT_EQ(config["payload_available"], "online");
  EXPECT_EQ(config["payload_not_available"], "offline");
  const json& device = config.at("device");
  ASSERT_TRUE(device.at("identifiers").is_array());
  EXPECT_EQ(device["identifiers"], json::array({"sensorkit_lab_COM1"}));
  for (const char* key : {"name", "model", "sw_version"}) {
    EXPECT_TRUE(device.contains(key) && device[key].is_string()) << key;
  }
}

struct EntityCase {
  const char* entity;
  const char* key;    // of the state message
  const char* input;  // the key of its input's status
  const char* device_class;
  const char* unit;  // nullptr: none
};

constexpr EntityCase ENTITIES[] = {
    {"temperature", "temperature_c", "dsr_status", "temperature", "°C"},
    {"wind_speed", "wind_m_s", "cts_status", "wind_speed", "m/s"},
    {"wind_gust", "wind_gust_m_s", "cts_status", "wind_speed", "m/s"},
    {"status", "status", "status", "enum", nullptr},
};

TEST(SensorlogMqtt, PublishesDiscoveryAvailabilityTheNewestStateAndEveryRecordAsItsJsonLine) {
  MqttRun run(THREE_STEPS);
  MqttBroker broker(run.dir());
  MqttSubscriber subscriber(broker.port(), "#");
  const DetachedRun result =
      RunWithoutTerminal(run.With(broker.Url(), {"--count", "3"}), RUN_TIMEOUT);
  ASSERT_EQ(result.end, Exited(0)) << run.Err();
  EXPECT_EQ(run.Err(), "");

  ASSERT_TRUE(subscriber.WaitFor([](const auto& m) { return Count(m, AVAILABILITY) == 2; }))
      << broker.Log();
  EXPECT_EQ(subscriber.Published(AVAILABILITY), (std::vector<std::string>{"online", "offline"}));
  // Every record goes to the records topic as its JSON-lines record, in order; the state topic
  // gets records in order too, the newest last.
  const std::vector<std::string> records = subscriber.Published(RECORDS);
  ASSERT_EQ(records, Lines(run.Records()));
  const std::vector<std::string> states = subscriber.Published(STATE);
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back(), records.back());
  ExpectEachStateNewer(states);
  const json ok = json::parse(records[0]);
  const json no_signal = json::parse(records[1]);
  const json over_range = json::parse(records[2]);
  EXPECT_EQ(ok["status"], "ok");
  EXPECT_EQ(ok["temperature_c"], 5.0);
  EXPECT_EQ(ok["wind_m_s"], 5.5);
  EXPECT_EQ(no_signal["status"], "no-signal");
  EXPECT_TRUE(no_signal["temperature_c"].is_null()) << records[1];
  EXPECT_EQ(over_range["status"], "over-range");
  // Both counts held at their limit: neither the temperature nor the wind was measured.
  for (const char* key : {"temperature_c", "wind_m_s", "wind_km_h"}) {
    EXPECT_TRUE(over_range[key].is_null()) << key << ": " << records[2];
  }

  std::set<std::string> unique_ids;
  for (const EntityCase& e : ENTITIES) {
    const std::vector<std::string> configs = subscriber.Published(CONFIGS + e.entity + "/config");
    ASSERT_EQ(configs.size(), 1u) << e.entity;
    const json config = json::parse(configs[0]);
    ExpectSensorConfig(config, e.entity);
    unique_ids.insert(config["unique_id"].get<std::string>());
    // --interval 0: a state older than a minute shows as unavailable.
    EXPECT_EQ(config["expire_after"], 60) << e.entity;
    EXPECT_EQ(config["json_attributes_topic"], STATE) << e.entity;
    EXPECT_EQ(config["device_class"], e.device_class) << e.entity;
    if (e.unit != nullptr) {
      EXPECT_EQ(config["unit_of_measurement"], e.unit) << e.entity;
      EXPECT_EQ(config["state_class"], "measurement") << e.entity;
      // A null value (not measured), and one whose input's status is not ok (beyond the table),
      // render as None, which Home Assistant shows as unknown.
      const std::string value = std::string("value_json.") + e.key;
      EXPECT_EQ(config["value_template"], "{{ " + value + " if " + value +
                                              " is number and value_json.get('" + e.input +
                                              "', 'ok') == 'ok' else None }}");
    } else {
      EXPECT_EQ(config["entity_category"], "diagnostic");
      EXPECT_EQ(config["value_template"], "{{ value_json.status }}");
      EXPECT_EQ(config["options"], json::array({"ok", "no-signal", "over-range", "beyond-table"}));
    }
  }
  EXPECT_EQ(unique_ids.size(), std::size(ENTITIES));
  // One entity per quantity: the km/h one of earlier versions is removed by an empty config.
  EXPECT_EQ(subscriber.Published(CONFIGS + "wind_speed_kmh/config"), std::vector<std::string>{""});

  // Retained: a subscriber that comes later gets the configs, the last record and "offline".
  MqttSubscriber later(broker.port(), "#");
  ASSERT_TRUE(later.WaitFor([](const auto& m) { return m.size() >= std::size(ENTITIES) + 2; }));
  for (const ReceivedMessage& message : later.Messages()) {
    EXPECT_TRUE(message.retained) << message.topic;
    EXPECT_NE(message.topic, RECORDS);
    if (message.topic == STATE) {
      EXPECT_EQ(message.payload, records[2]);
    }
    if (message.topic == AVAILABILITY) {
      EXPECT_EQ(message.payload, "offline");
    }
  }
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Stops the broker between two records, once every message is acknowledged both ways (each of
// them QoS 1): nothing is on its way that either side would send again. The number of records
// written by then.
size_t StopBetweenRecords(MqttBroker& broker, const MqttSubscriber& subscriber,
                          const MqttRun& run) {
  EXPECT_TRUE(subscriber.WaitFor([](const auto& m) { return Count(m, RECORDS) > 0; }, RUN_TIMEOUT))
      << run.Err();
  EXPECT_TRUE(PollUntil([&] {
    const std::string log = broker.Log();
    const size_t published = Occurrences(log, "Received PUBLISH from sensorlog-lab-COM1");
    const size_t delivered = Occurrences(log, "Sending PUBLISH to kit-test-subscriber");
    return published > 0 && delivered > 0 &&
           Occurrences(log, "Sending PUBACK to sensorlog-lab-COM1") == published &&
           Occurrences(log, "Received PUBACK from kit-test-subscriber") == delivered;
  })) << broker.Log();
  broker.Stop();
  return Lines(run.Records()).size();
}

TEST(SensorlogMqtt, AfterAnOutageEveryRecordArrivesOnceInOrderAndTheStateIsTheNewestAlone) {
  MqttRun run(STEADY);
  MqttBroker broker(run.dir());
  MqttSubscriber subscriber(broker.port(), OWN_TOPICS, /*keep_session=*/true);
  BackgroundRun program(run.With(broker.Url(), {}));
  const size_t at_stop = StopBetweenRecords(broker, subscriber, run);
  ASSERT_TRUE(run.ErrSays("is away")) << run.Err();
  // Long enough that a burst of states would show.
  ASSERT_TRUE(run.RecordsReach(at_stop + 5));
  broker.Start();
  ASSERT_TRUE(run.ErrSays("is back")) << run.Err();
  const size_t at_return = Lines(run.Records()).size();
  ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) { return Count(m, RECORDS) >= at_return; },
                                 RUN_TIMEOUT));
  program.Signal(SIGTERM);
  ASSERT_EQ(program.WaitForExit(RUN_TIMEOUT), Exited(0)) << run.Err();

  const std::vector<std::string> records = Lines(run.Records());
  ASSERT_TRUE(
      subscriber.WaitFor([&](const auto& m) { return Count(m, RECORDS) >= records.size(); }));
  EXPECT_EQ(subscriber.Published(RECORDS), records);
  // Of the records measured while the broker was away, the state topic got the newest when it
  // came back, and at most the one that was on its way when it went: no burst.
  const std::vector<std::string> states = subscriber.Published(STATE);
  ExpectEachStateNewer(states);
  const std::set<std::string> outage(records.begin() + static_cast<long>(at_stop),
                                     records.begin() + static_cast<long>(at_return) - 1);
  EXPECT_LE(std::count_if(states.begin(), states.end(),
                          [&](const std::string& state) { return outage.count(state) > 0; }),
            2)
      << at_return - at_stop << " records measured during the outage";
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back(), records.back());
  // One line for the loss and one for the return, and no record left over at the end.
  const std::string err = run.Err();
  EXPECT_THAT(err, testing::MatchesRegex(
                       "sensorlog: the MQTT broker at 127\\.0\\.0\\.1:[0-9]+ is away \\([^\n]*\\); "
                       "the records are kept for it and it is tried again\n"
                       "sensorlog: the MQTT broker at 127\\.0\\.0\\.1:[0-9]+ is back; [0-9]+ kept "
                       "records go out now\n"));
}

// sensorlog as the service runs it, its spool in the state folder that systemd names, stopped
// and started again while the broker is away for longer than either run.
TEST(SensorlogMqtt, ARestartDuringAnOutageLosesNoRecordThroughTheSpool) {
  MqttRun run(STEADY);
  MqttBroker broker(run.dir());
  MqttSubscriber subscriber(broker.port(), OWN_TOPICS, /*keep_session=*/true);
  std::filesystem::create_directory(run.Spool());
  const auto as_the_service = [&](int n) -> Launch& {
    Launch& launch = run.With(broker.Url(), {}, n);
    // Both runs start from the one launch: the variable goes in once.
    if (n == 1) launch.env.emplace_back("STATE_DIRECTORY", run.Spool());
    return launch;
  };
  size_t first_run_records = 0;
  {
    BackgroundRun first(as_the_service(1));
    StopBetweenRecords(broker, subscriber, run);
    ASSERT_TRUE(run.ErrSays("is away")) << run.Err();
    ASSERT_TRUE(run.RecordsReach(Lines(run.Records()).size() + 2));
    first.Signal(SIGTERM);
    ASSERT_EQ(first.WaitForExit(RUN_TIMEOUT), Exited(0)) << run.Err();
    first_run_records = Lines(run.Records()).size();
  }
  EXPECT_THAT(run.Err(),
              HasSubstr(" records not published: the MQTT broker at " + broker.Url().substr(7) +
                        " is away; they are kept in the MQTT spool \"" + run.SpoolFile() +
                        "\" for the next run\n"));
  BackgroundRun second(as_the_service(2));
  ASSERT_TRUE(run.ErrSays("by an earlier run go out first", RUN_TIMEOUT, 2)) << run.Err(2);
  ASSERT_TRUE(run.RecordsReach(first_run_records + 2));
  broker.Start();
  ASSERT_TRUE(run.ErrSays("is back", RUN_TIMEOUT, 2)) << run.Err(2);
  const size_t at_return = Lines(run.Records()).size();
  ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) { return Count(m, RECORDS) >= at_return; },
                                 RUN_TIMEOUT));
  second.Signal(SIGTERM);
  ASSERT_EQ(second.WaitForExit(RUN_TIMEOUT), Exited(0)) << run.Err(2);

  const std::vector<std::string> records = Lines(run.Records());
  ASSERT_TRUE(
      subscriber.WaitFor([&](const auto& m) { return Count(m, RECORDS) >= records.size(); }));
  EXPECT_EQ(subscriber.Published(RECORDS), records);
  const std::vector<std::string> states = subscriber.Published(STATE);
  ExpectEachStateNewer(states);
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back(), records.back());
  // Everything delivered: each record in the spool is marked so.
  const std::vector<std::string> spooled = Lines(run.SpoolFile());
  const auto lines_of = [&](char kind) {
    return std::count_if(spooled.begin(), spooled.end(),
                         [kind](const std::string& line) { return line[0] == kind; });
  };
  EXPECT_EQ(lines_of('r'), lines_of('d')) << ReadWholeFile(run.SpoolFile());
}

TEST(SensorlogMqtt, AFullQueueDropsItsOldestRecordsAndSaysHowMany) {
  MqttRun run(STEADY);
  MqttBroker broker(run.dir());
  // The subscriber's session outlives the broker's stop, so it misses nothing once it is back.
  MqttSubscriber subscriber(broker.port(), RECORDS, /*keep_session=*/true);
  broker.Stop();
  BackgroundRun program(run.With(broker.Url(), {"--mqtt-queue", "2"}));
  ASSERT_TRUE(run.RecordsReach(5)) << run.Err();
  broker.Start();
  ASSERT_TRUE(run.ErrSays("is back")) << run.Err();
  program.Signal(SIGTERM);
  ASSERT_EQ(program.WaitForExit(RUN_TIMEOUT), Exited(0)) << run.Err();

  const std::vector<std::string> records = Lines(run.Records());
  std::smatch said;
  const std::string err = run.Err();
  ASSERT_TRUE(std::regex_search(err, said,
                                std::regex("is back; 2 kept records go out now; ([0-9]+) older "
                                           "records were dropped from the full queue\n")))
      << err;
  const size_t dropped = std::stoul(said[1]);
  ASSERT_GE(dropped, 3u);
  ASSERT_TRUE(subscriber.WaitFor(
      [&](const auto& m) { return m.size() >= records.size() - dropped; }, RUN_TIMEOUT));
  // The newest records, in order: those kept, then those measured since the return.
  EXPECT_EQ(subscriber.Published(RECORDS),
            std::vector<std::string>(records.begin() + static_cast<long>(dropped), records.end()));
}

// The end of a run while the broker is away: what did not go out stays in the spool, or is lost
// without one, and the status says which; the lines that count the records read right for one.
struct EndCase {
  const char* name;
  bool spool;
  const char* count;  // "0": a stop signal after two records; otherwise the run reaches the count
                      // and waits for the broker
  int status;
  // After the count, the line at the end, and the next run's of the records that it sends first
  // (with a spool); BROKER and SPOOL stand for the broker's address and the spool file, quoted.
  const char* not_published;
  const char* sent_first = "";
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class SensorlogMqttEndsDuringAnOutage : public testing::TestWithParam<EndCase> {};

TEST_P(SensorlogMqttEndsDuringAnOutage, KeepsWhatDidNotGoOutOrSaysItIsLost) {
  const EndCase& c = GetParam();
  MqttRun run(STEADY);
  MqttBroker broker(run.dir());
  MqttSubscriber subscriber(broker.port(), RECORDS, /*keep_session=*/true);
  broker.Stop();
  const auto filled = [&](std::string text) {
    for (const auto& [word, value] :
         {std::pair<std::string, std::string>{"BROKER", broker.Url().substr(7)},
          {"SPOOL", "\"" + run.SpoolFile() + "\""}}) {
      for (size_t at; (at = text.find(word)) != std::string::npos;)
        text.replace(at, word.size(), value);
    }
    return text;
  };
  const bool stop = std::string(c.count) == "0";
  std::vector<std::string> more = {"--count", c.count};
  if (c.spool) {
    std::filesystem::create_directory(run.Spool());
    more.insert(more.end(), {"--mqtt-spool", run.Spool()});
  }
  BackgroundRun program(run.With(broker.Url(), more));
  if (stop) {
    ASSERT_TRUE(run.RecordsReach(2)) << run.Err();
    program.Signal(SIGTERM);
  }
  ASSERT_EQ(program.WaitForExit(RUN_TIMEOUT), Exited(c.status)) << run.Err();
  const size_t records = Lines(run.Records()).size();
  if (!stop) {
    EXPECT_EQ(std::to_string(records), c.count);
  }
  const std::string err = run.Err();
  EXPECT_THAT(err,
              HasSubstr("sensorlog: " + std::to_string(records) + filled(c.not_published) + "\n"));
  // Only a run that reached its count waits for the broker.
  EXPECT_EQ(err.find("waiting up to 30 s for the MQTT broker") != std::string::npos, !stop) << err;
  if (!c.spool) return;

  // The next run sends them first, in order, before its own; the line that a crash in the middle
  // of a write would leave is passed over, and said.
  std::ofstream(run.SpoolFile(), std::ios::app) << "r 1c643bab 99 {\"time\":";
  broker.Start();
  const DetachedRun next = RunWithoutTerminal(
      run.With(broker.Url(), {"--count", "1", "--mqtt-spool", run.Spool()}, 2), RUN_TIMEOUT);
  EXPECT_EQ(next.end, Exited(0)) << run.Err(2);
  EXPECT_THAT(run.Err(2),
              HasSubstr("sensorlog: " + std::to_string(records) + filled(c.sent_first) + "\n"));
  EXPECT_THAT(run.Err(2), HasSubstr("sensorlog: the MQTT spool \"" + run.SpoolFile() +
                                    "\" had 1 damaged line (cut off by a crash or spoilt on the "
                                    "disk), passed over\n"));
  const std::vector<std::string> lines = Lines(run.Records());
  ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) { return m.size() >= lines.size(); }));
  EXPECT_EQ(subscriber.Published(RECORDS), lines);
}

constexpr char SEVERAL_KEPT[] =
    " records not published: the MQTT broker at BROKER is away; they are kept in the MQTT spool "
    "SPOOL for the next run";
constexpr char SEVERAL_SENT_FIRST[] =
    " records kept in the MQTT spool SPOOL by an earlier run go out first";
constexpr char SEVERAL_LOST[] =
    " records not published: the MQTT broker at BROKER is away; they are lost, as no spool keeps "
    "them (see --mqtt-spool)";

INSTANTIATE_TEST_SUITE_P(
    Ends, SensorlogMqttEndsDuringAnOutage,
    testing::Values(
        EndCase{"TheCountReachedWithASpool", true, "2", 0, SEVERAL_KEPT, SEVERAL_SENT_FIRST},
        EndCase{"TheCountReachedWithoutASpool", false, "2", 122, SEVERAL_LOST},
        EndCase{"AStopWithASpool", true, "0", 0, SEVERAL_KEPT, SEVERAL_SENT_FIRST},
        EndCase{"AStopWithoutASpool", false, "0", 122, SEVERAL_LOST},
        EndCase{"OneRecordWithASpool", true, "1", 0,
                " record not published: the MQTT broker at BROKER is away; it is kept in the MQTT "
                "spool SPOOL for the next run",
                " record kept in the MQTT spool SPOOL by an earlier run goes out first"},
        EndCase{"OneRecordWithoutASpool", false, "1", 122,
                " record not published: the MQTT broker at BROKER is away; it is lost, as no "
                "spool keeps it (see --mqtt-spool)"}),
    [](const testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// Standard output as a pipe that the test reads: the records of a run whose files a size limit
// stops.
class RecordPipe {
 public:
  RecordPipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    read_end_ = ends[0];
    write_end_ = ends[1];
    fcntl(read_end_, F_SETFL, O_NONBLOCK);
  }
  ~RecordPipe() {
    close(read_end_);
    CloseWriteEnd();
  }
  RecordPipe(const RecordPipe&) = delete;
  RecordPipe& operator=(const RecordPipe&) = delete;
  int write_end() const { return write_end_; }
  // Once the program has its own copy.
  void CloseWriteEnd() {
    if (write_end_ >= 0) close(write_end_);
    write_end_ = -1;
  }
  // The whole lines so far.
  std::vector<std::string> Lines() {
    char buffer[4096];
    for (ssize_t n = 0; (n = read(read_end_, buffer, sizeof buffer)) > 0;) {
      text_.append(buffer, static_cast<size_t>(n));
    }
    std::vector<std::string> lines;
    std::istringstream in(text_.substr(0, text_.rfind('\n') + 1));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  int read_end_ = -1;
  int write_end_ = -1;
  std::string text_;
};

// The soft file size limit of a running program, as a disk that fills up and gets room again.
void LimitFileSize(pid_t pid, rlim_t bytes) {
  rlimit limit{};
  ASSERT_EQ(prlimit(pid, RLIMIT_FSIZE, nullptr, &limit), 0);
  limit.rlim_cur = bytes;
  ASSERT_EQ(prlimit(pid, RLIMIT_FSIZE, &limit, nullptr), 0);
}

// The spool's disk full during an outage: the records meanwhile wait in memory, and with room
// again the spool is rewritten from them, so the next run sends every record; a disk full to the
// end loses only what the spool lacks, and the line and the status say so.
struct FullDiskCase {
  const char* name;
  bool room_again;
  int status;
};
void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

class SensorlogMqttSpoolOnAFullDisk : public testing::TestWithParam<FullDiskCase> {};

TEST_P(SensorlogMqttSpoolOnAFullDisk, KeepsWhatItCanAndCountsWhatIsLost) {
  const FullDiskCase& c = GetParam();
  MqttRun run(STEADY);
  MqttBroker broker(run.dir());
  MqttSubscriber subscriber(broker.port(), RECORDS, /*keep_session=*/true);
  broker.Stop();
  std::filesystem::create_directory(run.Spool());
  Launch& launch = run.With(broker.Url(), {"--mqtt-spool", run.Spool()});
  // The records to standard output, a pipe, which no file size limit stops.
  launch.args.erase(std::find(launch.args.begin(), launch.args.end(), "--output"),
                    std::find(launch.args.begin(), launch.args.end(), "--output") + 2);
  RecordPipe out;
  BackgroundRun program(launch, out.write_end());
  out.CloseWriteEnd();
  // No file may grow beyond the spool's size: the spool stops, and standard error, a file far
  // shorter, still takes the lines.
  const auto spool_bytes = [&] {
    struct stat file {};
    return stat(run.SpoolFile().c_str(), &file) == 0 ? static_cast<size_t>(file.st_size) : 0;
  };
  ASSERT_TRUE(PollUntil([&] { return spool_bytes() >= 1500; }, RUN_TIMEOUT)) << run.Err();
  const size_t limit = spool_bytes();
  ASSERT_GT(limit, run.Err().size() + 1000);
  LimitFileSize(program.pid(), limit);
  ASSERT_TRUE(run.ErrSays("cannot write the MQTT spool")) << run.Err();
  const size_t at_full = out.Lines().size();
  ASSERT_TRUE(PollUntil([&] { return out.Lines().size() >= at_full + 2; }, RUN_TIMEOUT));
  if (c.room_again) {
    LimitFileSize(program.pid(), RLIM_INFINITY);
    ASSERT_TRUE(run.ErrSays("\" can be written again: it holds the ")) << run.Err();
  }
  program.Signal(SIGTERM);
  ASSERT_EQ(program.WaitForExit(RUN_TIMEOUT), Exited(c.status)) << run.Err();
  const std::vector<std::string> records = out.Lines();

  const std::string err = run.Err();
  const std::string not_published = std::to_string(records.size()) +
                                    " records not published: the MQTT broker at " +
                                    broker.Url().substr(7) + " is away; ";
  const std::string spool = "the MQTT spool \"" + run.SpoolFile() + "\"";
  size_t kept = records.size();
  if (c.room_again) {
    EXPECT_THAT(err,
                HasSubstr(not_published + "they are kept in " + spool + " for the next run\n"));
  } else {
    std::smatch said;
    ASSERT_TRUE(std::regex_search(
        err, said,
        std::regex(not_published +
                   "([0-9]+) of them (?:is|are) kept in the MQTT spool \"[^\"]+\" for "
                   "the next run, and ([0-9]+) are lost, as it could not be "
                   "written\n")))
        << err;
    kept = std::stoul(said[1]);
    EXPECT_EQ(kept + std::stoul(said[2]), records.size());
    EXPECT_GE(std::stoul(said[2]), 2u);
  }
  broker.Start();
  const DetachedRun next = RunWithoutTerminal(
      run.With(broker.Url(), {"--count", "1", "--mqtt-spool", run.Spool()}, 2), RUN_TIMEOUT);
  EXPECT_EQ(next.end, Exited(0)) << run.Err(2);
  std::vector<std::string> expected(records.begin(), records.begin() + static_cast<long>(kept));
  expected.push_back(Lines(run.Records()).at(0));
  ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) { return m.size() >= expected.size(); }));
  EXPECT_EQ(subscriber.Published(RECORDS), expected);
}

INSTANTIATE_TEST_SUITE_P(Disks, SensorlogMqttSpoolOnAFullDisk,
                         testing::Values(FullDiskCase{"WithRoomAgainBeforeTheEnd", true, 0},
                                         FullDiskCase{"FullToTheEnd", false, 122}),
                         [](const testing::TestParamInfo<FullDiskCase>& info) {
                           return info.param.name;
                         });

// A file at the spool's name that is no spool (its first line damaged) is no reason to stop the
// service for good, the other outputs with it: it is set aside whole, said, and a new spool begins.
TEST(SensorlogMqtt, AFileThatIsNoSpoolIsSetAsideAndTheRecordingGoesOn) {
  MqttRun run(STEADY);
  MqttBroker broker(run.dir());
  MqttSubscriber subscriber(broker.port(), RECORDS);
  std::filesystem::create_directory(run.Spool());
  const std::string damaged = "sensorkit-mqtt-spo\x01l 1\nr 1c643bab 1 {\"time\":1}\n";
  std::ofstream(run.SpoolFile(), std::ios::binary) << damaged;
  const DetachedRun result = RunWithoutTerminal(
      run.With(broker.Url(), {"--count", "1", "--mqtt-spool", run.Spool()}), RUN_TIMEOUT);
  EXPECT_EQ(result.end, Exited(0)) << run.Err();
  EXPECT_EQ(run.Err(), "sensorlog: the file at the MQTT spool \"" + run.SpoolFile() +
                           "\" was set aside: it is not a spool of sensorlog (its first line is "
                           "not \"sensorkit-mqtt-spool 1\"); it is kept whole as \"" +
                           run.SpoolFile() + ".damaged\", and a new spool begins\n");
  EXPECT_EQ(ReadWholeFile(run.SpoolFile() + ".damaged"), damaged);
  const std::vector<std::string> records = Lines(run.Records());
  ASSERT_EQ(records.size(), 1u);
  ASSERT_TRUE(subscriber.WaitFor([](const auto& m) { return Count(m, RECORDS) >= 1; }));
  EXPECT_EQ(subscriber.Published(RECORDS), records);
}

// An output whose file is the spool's, under whatever name, would tear both: it is refused with
// one line before the broker or the port is touched, and the spool stays as it was.
struct SpoolClashCase {
  const char* name;
  std::vector<std::string> outputs;  // "DIR" stands for the run's folder
  bool spool_there;                  // one from an earlier run
  const char* link;                  // a symbolic link in the run's folder to the spool file
  std::string message;               // "DIR" as above
};
void PrintTo(const SpoolClashCase& c, std::ostream* os) { *os << c.name; }

class SensorlogMqttSpoolOfAnOutput : public testing::TestWithParam<SpoolClashCase> {};

TEST_P(SensorlogMqttSpoolOfAnOutput, IsRefusedWithStatus2AndTheSpoolStaysAsItWas) {
  const SpoolClashCase& c = GetParam();
  MqttRun run(STEADY);
  MqttBroker broker(run.dir());
  const auto in_dir = [&run](const std::string& text) {
    std::string filled = text;
    for (size_t at; (at = filled.find("DIR")) != std::string::npos;) {
      filled.replace(at, 3, run.dir().path());
    }
    return filled;
  };
  std::filesystem::create_directory(run.Spool());
  const std::string spool = "sensorkit-mqtt-spool 1\n";
  if (c.spool_there) std::ofstream(run.SpoolFile(), std::ios::binary) << spool;
  if (c.link != nullptr) {
    ASSERT_EQ(symlink(run.SpoolFile().c_str(), run.dir().File(c.link).c_str()), 0);
  }
  Launch& launch = run.With(broker.Url(), {});
  launch.args = {"--port", "1",          "--interval", "0",   "--count",      "1",
                 "--mqtt", broker.Url(), "--station",  "lab", "--mqtt-spool", run.Spool()};
  for (const std::string& arg : c.outputs) launch.args.push_back(in_dir(arg));
  const DetachedRun result = RunWithoutTerminal(launch, RUN_TIMEOUT);
  EXPECT_EQ(result.end, Exited(2));
  const std::string err = run.Err();
  EXPECT_EQ(err, "sensorlog: " + in_dir(c.message) + " (see sensorlog --help)\n");
  EXPECT_EQ(ReadFileIfThere(run.SpoolFile()),
            c.spool_there ? std::optional<std::string>(spool) : std::nullopt);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(run.Spool()),
                          std::filesystem::directory_iterator()),
            c.spool_there ? 1 : 0);
  EXPECT_EQ(ReadWholeFile(run.dir().File("stdout")), "");
}

INSTANTIATE_TEST_SUITE_P(
    Clashes, SensorlogMqttSpoolOfAnOutput,
    testing::Values(
        SpoolClashCase{"ACsvOutputThatIsTheSpool",
                       {"--csv", "DIR/spool/mqtt-lab-COM1.spool"},
                       true,
                       nullptr,
                       "\"DIR/spool/mqtt-lab-COM1.spool\" and the MQTT spool "
                       "\"DIR/spool/mqtt-lab-COM1.spool\" are one file; the csv records go to a "
                       "file of their own"},
        SpoolClashCase{"JsonLinesSpelledOtherwise",
                       {"--format", "jsonl", "--output", "DIR/spool/./mqtt-lab-COM1.spool"},
                       true,
                       nullptr,
                       "\"DIR/spool/./mqtt-lab-COM1.spool\" and the MQTT spool "
                       "\"DIR/spool/mqtt-lab-COM1.spool\" are one file; the jsonl records go to "
                       "a file of their own"},
        // Neither is there yet: the link's target is the spool's new file.
        SpoolClashCase{"APrometheusOutputThroughALinkToTheSpoolsNewName",
                       {"--prometheus", "DIR/sensorkit.prom"},
                       false,
                       "sensorkit.prom",
                       "\"DIR/sensorkit.prom\" and the MQTT spool "
                       "\"DIR/spool/mqtt-lab-COM1.spool\" are one file; the prometheus records "
                       "go to a file of their own"}),
    [](const testing::TestParamInfo<SpoolClashCase>& info) { return info.param.name; });

// The wait at the end is the user's to cut short: a stop ends it long before its 30 s.
TEST(SensorlogMqtt, AStopEndsTheWaitAtTheEnd) {
  MqttRun run(STEADY);
  MqttBroker broker(run.dir());
  broker.Stop();
  BackgroundRun program(run.With(broker.Url(), {"--count", "1"}));
  ASSERT_TRUE(run.ErrSays("waiting up to 30 s for the MQTT broker")) << run.Err();
  program.Signal(SIGHUP);
  EXPECT_EQ(program.WaitForExit(Timeout(15000)), Exited(122)) << run.Err();
  EXPECT_THAT(run.Err(), HasSubstr("1 record not published"));
}

// A broker that stalls, its connection open but nothing answered: a stop ends the record under
// way and then gives the broker its 5 s, the disconnect within them, and keeps the record that it
// did not take.
TEST(SensorlogMqtt, AStopWithTheBrokerStalledEndsWithinFiveSecondsOfTheLastRecord) {
  MqttRun run(STEADY);
  MqttBroker broker(run.dir());
  MqttSubscriber subscriber(broker.port(), RECORDS);
  std::filesystem::create_directory(run.Spool());
  BackgroundRun program(run.With(broker.Url(), {"--mqtt-spool", run.Spool()}));
  ASSERT_TRUE(subscriber.WaitFor([](const auto& m) { return Count(m, RECORDS) > 0; }, RUN_TIMEOUT))
      << run.Err();
  broker.Stall();
  const size_t at_stall = Lines(run.Records()).size();
  ASSERT_TRUE(run.RecordsReach(at_stall + 1));
  program.Signal(SIGTERM);
  const size_t at_stop = Lines(run.Records()).size();
  // The end begins once the record under way is written.
  ASSERT_TRUE(PollUntil([&] { return Lines(run.Records()).size() > at_stop; }, RUN_TIMEOUT));
  const auto written = std::chrono::steady_clock::now();
  ASSERT_EQ(program.WaitForExit(RUN_TIMEOUT), Exited(0)) << run.Err();
  const auto end = std::chrono::steady_clock::now() - written;
  EXPECT_GE(end, std::chrono::milliseconds(4500));
  EXPECT_LE(end, std::chrono::milliseconds(5500));
  // The records measured since the stall, and the one that was on its way then, if any.
  std::smatch said;
  const std::string err = run.Err();
  ASSERT_TRUE(std::regex_search(
      err, said,
      std::regex("sensorlog: ([0-9]+) records not published: the MQTT broker at [0-9.:]+ did not "
                 "take them in time; they are kept in the MQTT spool \"[^\"]+\" for the next "
                 "run\n")))
      << err;
  const size_t since_stall = Lines(run.Records()).size() - at_stall;
  EXPECT_GE(std::stoul(said[1]), since_stall);
  EXPECT_LE(std::stoul(said[1]), since_stall + 1);
}

// A broker that comes back while a run that reached its count waits for it takes everything,
// also late in the wait, where a doubling back-off would not try it again before the end.
struct ReturnCase {
  const char* name;
  int seconds_into_the_wait;
};
void PrintTo(const ReturnCase& c, std::ostream* os) { *os << c.name; }

class SensorlogMqttBrokerBackAtTheEnd : public testing::TestWithParam<ReturnCase> {};

TEST_P(SensorlogMqttBrokerBackAtTheEnd, TakesEveryRecord) {
  MqttRun run(STEADY);
  MqttBroker broker(run.dir());
  MqttSubscriber subscriber(broker.port(), RECORDS, /*keep_session=*/true);
  broker.Stop();
  BackgroundRun program(run.With(broker.Url(), {"--count", "2"}));
  ASSERT_TRUE(run.ErrSays("waiting up to 30 s for the MQTT broker")) << run.Err();
  std::this_thread::sleep_for(std::chrono::seconds(GetParam().seconds_into_the_wait));
  broker.Start();
  ASSERT_EQ(program.WaitForExit(RUN_TIMEOUT), Exited(0)) << run.Err();
  EXPECT_THAT(run.Err(), testing::Not(HasSubstr("not published")));
  const std::vector<std::string> records = Lines(run.Records());
  ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) { return m.size() >= records.size(); }));
  EXPECT_EQ(subscriber.Published(RECORDS), records);
}

INSTANTIATE_TEST_SUITE_P(Returns, SensorlogMqttBrokerBackAtTheEnd,
                         testing::Values(ReturnCase{"AtOnce", 0},
                                         ReturnCase{"EighteenSecondsIn", 18},
                                         ReturnCase{"TwentyFourSecondsIn", 24}),
                         [](const testing::TestParamInfo<ReturnCase>& info) {
                           return info.param.name;
                         });

// The manual's consumer of the records topic, as a user starts it: mosquitto_sub with a session
// that the broker keeps, its output appended to a file.
class ArchiveConsumer {
 public:
  ArchiveConsumer(const MqttBroker& broker, const std::string& archive)
      : launch_("/bin/sh", {"-c", "exec \"$0\" \"$@\" >> " + archive, MOSQUITTO_SUB, "-h",
                            "127.0.0.1", "-p", std::to_string(broker.port()), "-i",
                            "garden-archive", "-c", "-q", "1", "-t", RECORDS}) {
    launch_.stdout_path = "/dev/null";
    launch_.stderr_path = archive + ".stderr";
  }
  // Returns once the broker has its subscription (at the first start) or its session back.
  void Start(const MqttBroker& broker) {
    ASSERT_EQ(access(MOSQUITTO_SUB, X_OK), 0)
        << MOSQUITTO_SUB << " is not installed (Debian's mosquitto-clients, see .ci/packages)";
    const size_t connects = Connects(broker);
    process_ = std::make_unique<BackgroundRun>(launch_);
    ASSERT_TRUE(PollUntil([&] { return Connects(broker) > connects; })) << broker.Log();
    ASSERT_TRUE(PollUntil([&] {
      return broker.Log().find("Received SUBSCRIBE from garden-archive") != std::string::npos;
    })) << broker.Log();
  }
  void Stop() {
    process_->Signal(SIGTERM);
    process_->WaitForExit();
  }

 private:
  static constexpr const char* MOSQUITTO_SUB = "/usr/bin/mosquitto_sub";
  static size_t Connects(const MqttBroker& broker) {
    const std::string log = broker.Log();
    size_t count = 0;
    for (size_t at = log.find("as garden-archive"); at != std::string::npos;
         at = log.find("as garden-archive", at + 1)) {
      ++count;
    }
    return count;
  }
  Launch launch_;
  std::unique_ptr<BackgroundRun> process_;
};

TEST(SensorlogMqtt, TheManualsArchiveConsumerGetsEveryRecordAlsoThoseWhileItWasAway) {
  MqttRun run(STEADY);
  MqttBroker broker(run.dir());
  const std::string archive = run.dir().File("archive.jsonl");
  ArchiveConsumer consumer(broker, archive);
  consumer.Start(broker);
  const auto two_records = [&](int n) {
    const DetachedRun result =
        RunWithoutTerminal(run.With(broker.Url(), {"--count", "2"}, n), RUN_TIMEOUT);
    EXPECT_EQ(result.end, Exited(0)) << run.Err(n);
  };
  two_records(1);
  ASSERT_TRUE(PollUntil([&] { return Lines(archive).size() >= 2; }, RUN_TIMEOUT));
  consumer.Stop();
  two_records(2);
  consumer.Start(broker);
  ASSERT_TRUE(PollUntil([&] { return Lines(archive).size() >= 4; }, RUN_TIMEOUT))
      << ReadWholeFile(archive);
  consumer.Stop();
  EXPECT_EQ(Lines(archive), Lines(run.Records()));
}

TEST(SensorlogMqtt, AKilledSensorlogLeavesOfflineThroughItsLastWill) {
  MqttRun run(STEADY);
  MqttBroker broker(run.dir());
  MqttSubscriber subscriber(broker.port(), AVAILABILITY);
  BackgroundRun program(run.With(broker.Url(), {}));
  ASSERT_TRUE(subscriber.WaitFor([](const auto& m) { return !m.empty(); }, RUN_TIMEOUT));
  // The library's network thread takes no signal: they all go to the measuring thread.
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(program.pid()) + "/task")) {
    if (task.path().filename() == std::to_string(program.pid())) continue;
    std::istringstream status(ReadWholeFile(task.path().string() + "/status"));
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigBlk:", 0) != 0) continue;
      const uint64_t blocked = std::stoull(line.substr(7), nullptr, 16);
      for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM}) {
        EXPECT_TRUE((blocked >> (signal - 1) & 1) != 0) << "signal " << signal;
      }
    }
  }
  program.Signal(SIGKILL);
  EXPECT_EQ(program.WaitForExit(), KilledBy(SIGKILL));
  ASSERT_TRUE(subscriber.WaitFor([](const auto& m) { return m.size() >= 2; })) << broker.Log();
  EXPECT_EQ(subscriber.Published(AVAILABILITY), (std::vector<std::string>{"online", "offline"}));
}

// Standard input and output closed: the records for standard output must not go into the
// program's own pipe or its connection to the broker.
TEST(SensorlogMqtt, ClosedStandardDescriptorsAreTakenByNoneOfTheProgramsOwn) {
  MqttRun run(STEADY);
  MqttBroker broker(run.dir());
  for (const bool mqtt : {false, true}) {
    SCOPED_TRACE(mqtt ? "with MQTT" : "without MQTT");
    Launch& launch = run.With(broker.Url(), {});
    launch.args.erase(
        std::find(launch.args.begin(), launch.args.end(), "--output"),
        mqtt ? std::find(launch.args.begin(), launch.args.end(), "--mqtt") : launch.args.end());
    launch.args.insert(launch.args.end(), {"--count", "1"});
    launch.args.insert(launch.args.begin(),
                       {"-c", "exec \"$0\" \"$@\" <&- >&-", ProgramPath("sensorlog")});
    launch.program = "/bin/sh";
    const DetachedRun result = RunWithoutTerminal(launch, RUN_TIMEOUT);
    EXPECT_EQ(result.end, Exited(6));  // EBADF
    EXPECT_THAT(run.Err(), HasSubstr("cannot write the record to standard output: Bad file "
                                     "descriptor."));
  }
  EXPECT_THAT(broker.Log(), testing::Not(HasSubstr("rotocol error")));
}

enum class Password { kFile, kWrongInEnvironment };

struct TlsCase {
  const char* name;
  const char* host;
  bool with_ca;  // --mqtt-ca with the test CA; otherwise the system's store, which lacks it
  Password password;
  int status;
  const char* message;  // a part of standard error; "" for none at all
};
void PrintTo(const TlsCase& c, std::ostream* os) { *os << c.name; }

class SensorlogMqttTls : public testing::TestWithParam<TlsCase> {};

TEST_P(SensorlogMqttTls, ChecksTheBrokersCertificateAndNameAndTheLogin) {
  const TlsCase& c = GetParam();
  MqttRun run(STEADY);
  const TestCa ca = MakeTestCa(run.dir());
  const std::string password = "right horse battery";
  MqttBroker broker(run.dir(), {&ca, "alice", password});
  MqttSubscriber subscriber(broker.port(), STATE);
  std::vector<std::string> more = {"--count", "1", "--mqtt-user", "alice"};
  if (c.with_ca) more.insert(more.end(), {"--mqtt-ca", ca.ca_certificate});
  Launch& launch =
      run.With(std::string("mqtts://") + c.host + ":" + std::to_string(broker.tls_port()), more);
  if (c.password == Password::kFile) {
    std::ofstream(run.dir().File("password")) << password << "\n";
    launch.args.insert(launch.args.end(), {"--mqtt-password-file", run.dir().File("password")});
  } else {
    launch.env.emplace_back("SENSORLOG_MQTT_PASSWORD", "wrong " + password);
  }
  const DetachedRun result = RunWithoutTerminal(launch, RUN_TIMEOUT);
  EXPECT_EQ(result.end, Exited(c.status)) << run.Err();
  const std::string err = run.Err();
  if (c.status == 0) {
    EXPECT_EQ(err, "");
    EXPECT_TRUE(subscriber.WaitFor([](const auto& m) { return !m.empty(); })) << broker.Log();
  } else {
    // One line, before anything is measured or written.
    EXPECT_THAT(err, StartsWith("sensorlog: "));
    EXPECT_THAT(err, HasSubstr(c.message));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(std::filesystem::exists(run.Records()));
    EXPECT_TRUE(subscriber.Messages().empty());
  }
  EXPECT_THAT(err + ReadWholeFile(run.dir().File("stdout")), testing::Not(HasSubstr(password)));
}

INSTANTIATE_TEST_SUITE_P(
    Tls, SensorlogMqttTls,
    testing::Values(
        TlsCase{"TrustedCertificateForTheNameAndTheRightPassword", "localhost", true,
                Password::kFile, 0, ""},
        TlsCase{"ANameThatTheCertificateDoesNotHold", "127.0.0.1", true, Password::kFile, 121,
                "certificate verify failed (its certificate must be signed by a trusted CA and "
                "name the host 127.0.0.1)"},
        TlsCase{"ACaThatTheSystemDoesNotTrust", "localhost", false, Password::kFile, 121,
                "certificate verify failed"},
        TlsCase{"AWrongPasswordFromTheEnvironment", "localhost", true,
                Password::kWrongInEnvironment, 120, "refused the login of \"alice\""}),
    [](const testing::TestParamInfo<TlsCase>& info) { return info.param.name; });

// A password changed on the broker while the station records: the recording goes on, the records
// wait, the refusal is said once however often it is tried again, and once the password is right
// again the kept records go out.
TEST(SensorlogMqtt, ALoginRefusedAfterTheStartIsAnOutageThatTheRecordingOutlives) {
  MqttRun run(STEADY);
  const TestCa ca = MakeTestCa(run.dir());
  MqttBroker broker(run.dir(), {&ca, "alice", "first"});
  MqttSubscriber subscriber(broker.port(), STATE);
  std::ofstream(run.dir().File("password")) << "first\n";
  BackgroundRun program(run.With("mqtts://localhost:" + std::to_string(broker.tls_port()),
                                 {"--mqtt-ca", ca.ca_certificate, "--mqtt-user", "alice",
                                  "--mqtt-password-file", run.dir().File("password")}));
  ASSERT_TRUE(subscriber.WaitFor([](const auto& m) { return !m.empty(); }, RUN_TIMEOUT))
      << run.Err();
  broker.Stop();
  broker.ChangePassword("second");
  broker.Start();
  const std::string refused =
      "sensorlog: the MQTT broker at localhost:" + std::to_string(broker.tls_port()) +
      " refused the login of \"alice\": not authorised";
  ASSERT_TRUE(run.ErrSays(refused)) << run.Err();
  const size_t before = Lines(run.Records()).size();
  ASSERT_TRUE(run.RecordsReach(before + 3)) << run.Err();
  EXPECT_TRUE(program.Running());
  broker.Stop();
  broker.ChangePassword("first");
  broker.Start();
  ASSERT_TRUE(run.ErrSays("localhost:" + std::to_string(broker.tls_port()) + " is back;"))
      << run.Err();
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitForExit(RUN_TIMEOUT), Exited(0)) << run.Err();
  EXPECT_EQ(Occurrences(run.Err(), "refused the login"), 1u) << run.Err();
  // Every record measured was written whole.
  for (const std::string& line : Lines(run.Records())) EXPECT_TRUE(json::accept(line)) << line;
}

// A stop while the password file is a FIFO that nobody writes: a stop's status, no word.
TEST(SensorlogMqtt, AStopDuringTheReadOfAPasswordFifoEndsItWithAStopsStatus) {
  MqttRun run(STEADY);
  const std::string fifo = run.dir().File("password");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  BackgroundRun program(
      run.With("mqtt://127.0.0.1:1", {"--mqtt-user", "alice", "--mqtt-password-file", fifo}));
  ASSERT_TRUE(program.WaitUntilAsleep());
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitForExit(RUN_TIMEOUT), Exited(0));
  EXPECT_EQ(run.Err(), "");
  EXPECT_FALSE(std::filesystem::exists(run.Records()));
}

// What a refusal's case makes as DIR/file first.
enum class Made { kNothing, kFile, kFifo };

struct RefusalCase {
  const char* name;
  std::vector<std::string> args;  // after --port 1; "DIR" stands for the run's folder
  int status;
  std::string message;
  Made made = Made::kNothing;
  const char* file_text = "";  // of a file made
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class SensorlogMqttRefuses : public testing::TestWithParam<RefusalCase> {};

TEST_P(SensorlogMqttRefuses, WithOneLineBeforeAnyRecord) {
  const RefusalCase& c = GetParam();
  MqttRun run(STEADY);
  Launch& launch = run.With("mqtt://127.0.0.1:1", {});
  launch.args = {"--port", "1", "--interval", "0", "--count", "1"};
  const std::string file = run.dir().File("file");
  if (c.made == Made::kFile) std::ofstream(file) << c.file_text;
  if (c.made == Made::kFifo) {
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  }
  for (const std::string& arg : c.args) {
    launch.args.push_back(arg.starts_with("DIR") ? run.dir().path() + arg.substr(3) : arg);
  }
  const DetachedRun result = RunWithoutTerminal(launch, RUN_TIMEOUT);
  EXPECT_EQ(result.end, Exited(c.status));
  const std::string err = run.Err();
  EXPECT_THAT(err, StartsWith("sensorlog: "));
  EXPECT_THAT(err, HasSubstr(c.message));
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_THAT(err, testing::Not(HasSubstr("secret")));
  EXPECT_EQ(ReadWholeFile(run.dir().File("stdout")), "");
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, SensorlogMqttRefuses,
    testing::Values(
        RefusalCase{"AnotherScheme",
                    {"--mqtt", "http://broker"},
                    2,
                    "--mqtt \"http://broker\": the broker's URL is mqtt://HOST[:PORT] or "
                    "mqtts://HOST[:PORT]"},
        RefusalCase{"APasswordInTheUrl",
                    {"--mqtt", "mqtt://alice:secret@broker"},
                    2,
                    "the URL takes no login"},
        RefusalCase{"APortOutOfRange",
                    {"--mqtt", "mqtt://broker:65536"},
                    2,
                    "the port is a number from 1 to 65535"},
        RefusalCase{"APath", {"--mqtt", "mqtt://broker/x"}, 2, "without a path"},
        RefusalCase{"ATopicLevelInTheStation",
                    {"--mqtt", "mqtt://broker", "--station", "a/b"},
                    2,
                    "--station \"a/b\": a station name is 1 to 64 letters, digits"},
        RefusalCase{"AStationOf70000Characters",
                    {"--mqtt", "mqtt://broker", "--station", std::string(70000, 'a')},
                    2,
                    "--station of 70000 characters: a station name is 1 to 64"},
        RefusalCase{"AWildcardInTheStation",
                    {"--mqtt", "mqtt://broker", "--station", "+"},
                    2,
                    "--station \"+\""},
        RefusalCase{"AMultiLevelWildcardInTheStation",
                    {"--mqtt", "mqtt://broker", "--station", "lab#"},
                    2,
                    "--station \"lab#\""},
        RefusalCase{"ACaWithoutTls",
                    {"--mqtt", "mqtt://broker", "--mqtt-ca", "ca.crt"},
                    2,
                    "--mqtt-ca needs a TLS connection"},
        RefusalCase{
            "AStationWithoutMqtt", {"--station", "lab"}, 2, "--station goes with --mqtt URL"},
        RefusalCase{"AnEmptyQueue",
                    {"--mqtt", "mqtt://broker", "--mqtt-queue", "0"},
                    2,
                    "--mqtt-queue \"0\": the queue holds a whole number of records from 1 to "
                    "4294967295"},
        RefusalCase{"AQueueBeyondItsBound",
                    {"--mqtt", "mqtt://broker", "--mqtt-queue", "4294967296"},
                    2,
                    "from 1 to 4294967295"},
        RefusalCase{"APasswordFileWithoutAUser",
                    {"--mqtt", "mqtt://broker", "--mqtt-password-file", "pw"},
                    2,
                    "--mqtt-password-file needs --mqtt-user"},
        // Neither taken as the name of a password file nor written out.
        RefusalCase{
            "APasswordOnTheCommandLine",
            {"--mqtt", "mqtt://broker", "--mqtt-user", "alice", "--mqtt-password", "secret"},
            2,
            "--mqtt-password: the password never goes on the command line"},
        RefusalCase{"AnAmbiguousOptionWithAValue",
                    {"--mqtt", "mqtt://broker", "--mqtt-pass=secret"},
                    2,
                    "unknown option \"--mqtt-pass\" (see"},
        RefusalCase{
            "ASpoolWithoutMqtt", {"--mqtt-spool", "spool"}, 2, "--mqtt-spool goes with --mqtt URL"},
        RefusalCase{"ASpoolFolderThatIsNotThere",
                    {"--mqtt", "mqtt://127.0.0.1:1", "--mqtt-spool", "DIR/none"},
                    3,
                    "/none\" does not exist"},
        RefusalCase{"APasswordFileThatIsNotThere",
                    {"--mqtt", "mqtt://127.0.0.1:1", "--mqtt-user", "alice", "--mqtt-password-file",
                     "DIR/none"},
                    2,
                    "cannot read the MQTT password file"},
        RefusalCase{"APasswordFileThatNeverEndsALine",
                    {"--mqtt", "mqtt://127.0.0.1:1", "--mqtt-user", "alice", "--mqtt-password-file",
                     "/dev/zero"},
                    2,
                    "the MQTT password file \"/dev/zero\" is longer than 4096 bytes before its "
                    "first line end"},
        RefusalCase{"ACaFileThatIsAFolder",
                    {"--mqtt", "mqtts://127.0.0.1:1", "--mqtt-ca", "DIR"},
                    2,
                    "is a folder, not a file of certificates"},
        RefusalCase{"ACaFileThatIsAFifo",
                    {"--mqtt", "mqtts://127.0.0.1:1", "--mqtt-ca", "DIR/file"},
                    2,
                    "/file\" is a FIFO, not a file of certificates",
                    Made::kFifo},
        RefusalCase{"AnEmptyCaFile",
                    {"--mqtt", "mqtts://127.0.0.1:1", "--mqtt-ca", "DIR/file"},
                    2,
                    "/file\" is empty: it takes CA certificates in PEM form",
                    Made::kFile},
        RefusalCase{"ACaFileOfSomethingElse",
                    {"--mqtt", "mqtts://127.0.0.1:1", "--mqtt-ca", "DIR/file"},
                    2,
                    "/file\" holds no certificate",
                    Made::kFile,
                    "garbage\n"},
        RefusalCase{"ACaFileThatIsNotThere",
                    {"--mqtt", "mqtts://127.0.0.1:1", "--mqtt-ca", "DIR/none"},
                    2,
                    "cannot read the CA file"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST(SensorlogMqtt, HelpNamesTheMqttOptions) {
  MqttRun run(STEADY);
  Launch& launch = run.With("", {});
  launch.args = {"--help"};
  launch.stdout_path.clear();
  const DetachedRun usage = RunWithoutTerminal(launch);
  EXPECT_EQ(usage.end, Exited(0));
  for (const char* option : {"--mqtt URL", "--station NAME", "--mqtt-ca FILE", "--mqtt-user NAME",
                             "--mqtt-password-file FILE", "SENSORLOG_MQTT_PASSWORD",
                             "--mqtt-queue RECORDS", "--mqtt-spool DIR"}) {
    EXPECT_THAT(usage.out, HasSubstr(option));
  }
  EXPECT_THAT(usage.out, testing::Not(HasSubstr("not in this build")));
}

}  // namespace
}  // namespace e2e
