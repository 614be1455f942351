// The MQTT queue and its spool on a disk that fills up and gets room again: the records that did
// not reach the spool wait in memory, the spool is rewritten from the queue at the first record
// (or at the end) that finds room, and what it lacks at the end is counted as lost.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sensorlog/mqtt/mqtt_queue.h"
#include "sensorlog/mqtt/mqtt_spool.h"
#include "tests/common/test_files.h"

namespace {

constexpr size_t CAPACITY = 10;

// A full disk, as a file size limit of 0 makes one, while it lives.
class FullDisk {
 public:
  FullDisk() : saved_handler_(signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit none = saved_;
    none.rlim_cur = 0;
    setrlimit(RLIMIT_FSIZE, &none);
  }
  ~FullDisk() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, saved_handler_);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

 private:
  rlimit saved_{};
  sighandler_t saved_handler_;
};

// One step of a run, on a full disk or not: a record measured, the oldest waiting record handed
// to the library under the next message id (1, 2, ...), the broker's acknowledgement of id, or
// the last try of the spool at the end.
struct Step {
  enum Kind { kPush, kHand, kAck, kEnd } kind;
  bool full;
  std::string record = "";
  int id = 0;
};
Step Push(std::string record, bool full = false) { return {Step::kPush, full, std::move(record)}; }
Step Hand() { return {Step::kHand, false}; }
Step Ack(int id, bool full = false) { return {Step::kAck, full, "", id}; }
Step End(bool full = false) { return {Step::kEnd, full}; }

struct RecoveryCase {
  const char* name;
  std::vector<Step> steps;
  // What the run said of its spool: "full" for the failure, N for "it holds the N records".
  std::vector<std::string> said;
  size_t unspooled;                   // at the end: the records that the spool lacks
  std::vector<std::string> waiting;   // what this run's queue still has to send
  std::vector<std::string> next_run;  // what the next run's queue sends from the spool
};
void PrintTo(const RecoveryCase& c, std::ostream* os) { *os << c.name; }

std::optional<MqttQueue> OpenQueue(const std::string& path) {
  std::string why;
  int err = 0;
  std::unique_ptr<MqttSpool> spool = MqttSpool::Open(path, CAPACITY + MQTT_IN_FLIGHT, why, err);
  EXPECT_TRUE(spool) << why;
  if (!spool) return std::nullopt;
  return std::optional<MqttQueue>(std::in_place, CAPACITY, std::move(spool));
}

std::vector<std::string> Drain(MqttQueue& queue) {
  std::vector<std::string> sent;
  for (int id = 1000; queue.Waiting() > 0; ++id) {
    sent.push_back(queue.Next());
    queue.Handed(id);
  }
  return sent;
}

class MqttSpoolOnAFullDisk : public testing::TestWithParam<RecoveryCase> {};

TEST_P(MqttSpoolOnAFullDisk, IsRewrittenOnceThereIsRoomAndWhatItLacksIsCounted) {
  const RecoveryCase& c = GetParam();
  const ScratchDir dir;
  const std::string path = SpoolPath(dir.path(), "lab", "COM2");
  const std::string full = "cannot write the MQTT spool \"" + path +
                           "\": File too large; the records for the broker wait in memory only "
                           "until it can be written again (tried at each record)";
  const auto holds = [&](const std::string& n) {
    return "the MQTT spool \"" + path + "\" can be written again: it holds the " + n +
           (n == "1" ? " record" : " records") + " for the broker";
  };
  {
    std::optional<MqttQueue> queue = OpenQueue(path);
    ASSERT_TRUE(queue);
    std::vector<std::string> said;
    int next_id = 1;
    for (const Step& step : c.steps) {
      {
        std::optional<FullDisk> disk;
        if (step.full) disk.emplace();
        switch (step.kind) {
          case Step::kPush: queue->Push(step.record); break;
          case Step::kHand: queue->Handed(next_id++); break;
          case Step::kAck: EXPECT_TRUE(queue->Acknowledged(step.id)); break;
          case Step::kEnd: queue->TrySpoolAgain(); break;
        }
      }
      const std::string change = queue->TakeSpoolChange();
      if (!change.empty()) said.push_back(change);
    }
    std::vector<std::string> expected;
    for (const std::string& line : c.said) expected.push_back(line == "full" ? full : holds(line));
    EXPECT_EQ(said, expected);
    EXPECT_EQ(queue->Unspooled(), c.unspooled);
    EXPECT_EQ(Drain(*queue), c.waiting);
  }
  std::optional<MqttQueue> next = OpenQueue(path);
  ASSERT_TRUE(next);
  EXPECT_EQ(Drain(*next), c.next_run);
}

INSTANTIATE_TEST_SUITE_P(
    Disks, MqttSpoolOnAFullDisk,
    testing::Values(RecoveryCase{"RoomAgainAtTheNextRecord",
                                 {Push("a"), Push("b", true), Push("c", true), Push("d"), End()},
                                 {"full", "4"},
                                 0,
                                 {"a", "b", "c", "d"},
                                 {"a", "b", "c", "d"}},
                    RecoveryCase{"RoomAgainOnlyAtTheEnd",
                                 {Push("a"), Push("b", true), Push("c", true), End()},
                                 {"full", "3"},
                                 0,
                                 {"a", "b", "c"},
                                 {"a", "b", "c"}},
                    RecoveryCase{
                        "FullToTheEnd",
                        {Push("a"), Push("b"), Push("c", true), Push("d", true), End(true)},
                        {"full"},
                        2,
                        {"a", "b", "c", "d"},
                        {"a", "b"}},
                    // The record acknowledged meanwhile is not sent again by the next run.
                    RecoveryCase{"ADeliveryMarkThatDidNotFit",
                                 {Push("a"), Push("b"), Hand(), Ack(1, true), Push("c"), End()},
                                 {"full", "2"},
                                 0,
                                 {"b", "c"},
                                 {"b", "c"}},
                    RecoveryCase{"AnAcknowledgementWhileTheSpoolLagsBehind",
                                 {Push("a"), Push("b", true), Hand(), Hand(), Ack(2), End()},
                                 {"full", "1"},
                                 0,
                                 {},
                                 {"a"}}),
    [](const testing::TestParamInfo<RecoveryCase>& info) { return info.param.name; });

}  // namespace
