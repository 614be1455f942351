#include <fcntl.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "base/exit_status.h"
#include "base/signal_handling.h"
#include "base/stop_requests.h"
#include "core/host.h"
#include "core/os_error.h"
#include "core/quoted_text.h"
#include "sensorlog/file_kind.h"
#include "sensorlog/mqtt/mqtt_messages.h"
#include "sensorlog/mqtt/mqtt_queue.h"
#include "sensorlog/mqtt/mqtt_sink.h"
#include "sensorlog/mqtt/mqtt_spool.h"
#include "sensorlog/mqtt/settings_file.h"

namespace {

constexpr int KEEPALIVE_S = 60;
constexpr int64_t FIRST_ANSWER_NS = 10'000'000'000;
// The end of a run: the broker's time to take what waits, and the disconnect, all in all.
constexpr auto LAST_DELIVERY = std::chrono::seconds(5);
// The disconnect of a network thread that ends alone (the broker failed for good).
constexpr auto LAST_TURNS = std::chrono::seconds(1);
// A run that reached its count gives the broker this long to take what waits.
constexpr int64_t END_WAIT_NS = 30'000'000'000;
constexpr int LOOP_WAIT_MS = 1000;
constexpr int FIRST_RETRY_S = 1;
constexpr int LAST_RETRY_S = 60;

enum class Link { kStarting, kUp, kDown };

constexpr uint8_t PATH_NOT_FOUND = 3;

// The spool of --mqtt-spool, read before anything else is begun; a spool that cannot be read or
// written ends the program, as an output file does.
std::unique_ptr<MqttSpool> OpenSpool(const MqttSettings& settings, std::string_view port) {
  if (settings.spool_folder.empty()) return nullptr;
  std::string why;
  int err = 0;
  std::unique_ptr<MqttSpool> spool =
      MqttSpool::Open(SpoolPath(settings.spool_folder, settings.station, port),
                      settings.queue_records + MQTT_IN_FLIGHT, why, err);
  if (spool) return spool;
  if (err == 0) EndOnFailure(EXIT_USAGE, why);
  if (err == ENOENT) EndOnFailure(PATH_NOT_FOUND, why);
  TerminateWithErrno(err, why + ".");
}

}  // namespace

struct MqttClient {
  MqttClient(const MqttSettings& s, std::string_view p)
      : settings(s),
        port(p),
        broker(settings.broker.host + ":" + std::to_string(settings.broker.port)),
        state_topic(StateTopic(settings.station, port)),
        records_topic(RecordsTopic(settings.station, port)),
        availability_topic(AvailabilityTopic(settings.station, port)),
        queue(settings.queue_records, OpenSpool(settings, port)) {}

  const MqttSettings settings;
  const std::string port;
  const std::string broker;  // as the messages name it
  const std::string state_topic;
  const std::string records_topic;
  const std::string availability_topic;
  mosquitto* mosq = nullptr;
  std::thread network;
  // Written once an answer of the broker (or its absence) is known, for the wait at the start.
  int answered_read = -1;
  int answered_write = -1;

  // What the library's thread and the measuring thread share.
  std::mutex mutex;
  std::condition_variable changed;
  MqttQueue queue;
  // The state topic gets the newest record alone, one at a time: a record measured while another
  // is on its way replaces the one that waited, so a return of the broker brings no burst.
  std::string newest_state;
  bool state_waits = false;
  int state_id = -1;  // the state on its way, -1 for none
  Link link = Link::kStarting;
  bool stopping = false;
  std::chrono::steady_clock::time_point stop_deadline;  // set before stopping
  // The end of a bounded run wants the broker at once and then every FIRST_RETRY_S, without the
  // back-off: its wait is too short for a doubling wait to try again late in it.
  bool ending = false;
  bool retry_now = false;
  int retry_s = FIRST_RETRY_S;
  int end_status = 0;
  uint64_t dropped_said = 0;
  int offline_id = -1;
  bool offline_taken = false;
  std::string last_library_error;
  bool recording = false;         // the start's wait is over
  std::string refusal;            // the broker's refusal of the login that keeps the link down
  bool refused_this_try = false;  // the broker answered the connect with a refusal
};

namespace {

void Say(const std::string& line) { std::fprintf(stderr, "sensorlog: %s\n", line.c_str()); }

void NoteAnswer(MqttClient& c) {
  const char byte = 1;
  (void)!write(c.answered_write, &byte, 1);
  c.changed.notify_all();
}

std::string Records(uint64_t n) { return std::to_string(n) + (n == 1 ? " record" : " records"); }
// The records of Records(n) again.
std::string Them(uint64_t n) { return n == 1 ? "it" : "them"; }

// The records dropped since the last line that said so, as the end of a line.
std::string DroppedSince(MqttClient& c) {
  const uint64_t dropped = c.queue.Dropped() - c.dropped_said;
  c.dropped_said = c.queue.Dropped();
  if (dropped == 0) return "";
  return "; " + std::to_string(dropped) +
         (dropped == 1 ? " older record was" : " older records were") +
         " dropped from the full queue";
}

// Hands the oldest waiting records to the library while the broker is there, so that they go out
// in order behind those already handed.
void HandOver(MqttClient& c) {
  while (c.link == Link::kUp && c.queue.Waiting() > 0 && c.queue.InFlight() < MQTT_IN_FLIGHT) {
    const std::string& record = c.queue.Next();
    int id = 0;
    if (mosquitto_publish(c.mosq, &id, c.records_topic.c_str(), static_cast<int>(record.size()),
                          record.data(), 1, false) != MOSQ_ERR_SUCCESS) {
      return;  // the connection is going; the record waits for the next one
    }
    c.queue.Handed(id);
  }
}

// The newest record to the state topic, once the one before it is acknowledged. A state that the
// library sends again after a loss is the one the broker may hold already; the newest follows it.
void SendState(MqttClient& c) {
  if (c.link != Link::kUp || !c.state_waits || c.state_id != -1) return;
  if (mosquitto_publish(c.mosq, &c.state_id, c.state_topic.c_str(),
                        static_cast<int>(c.newest_state.size()), c.newest_state.data(), 1,
                        true) != MOSQ_ERR_SUCCESS) {
    c.state_id = -1;
    return;
  }
  c.state_waits = false;
}

void SaySpoolChange(MqttClient& c) {
  const std::string change = c.queue.TakeSpoolChange();
  if (!change.empty()) Say(change);
}

bool Delivered(const MqttClient& c) {
  return c.queue.Waiting() == 0 && c.queue.InFlight() == 0 && !c.state_waits && c.state_id == -1;
}

void Publish(MqttClient& c, const std::string& topic, std::string_view payload, int* id) {
  mosquitto_publish(c.mosq, id, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                    true);
}

void GoneForGood(MqttClient& c, int status, const std::string& line) {
  if (c.end_status != 0) return;
  Say(line);
  c.end_status = status;
  RequestStop();
  NoteAnswer(c);
}

// The broker is away, or refuses the login (refusal: its words). Said once for an outage, and
// again when it changes from the one to the other or to another refusal.
void NoteDown(MqttClient& c, const std::string& reason, const std::string& refusal = "") {
  if ((c.link != Link::kDown || refusal != c.refusal) && c.end_status == 0) {
    Say("the MQTT broker at " + c.broker +
        (refusal.empty() ? " is away (" + reason + ")" : " " + refusal) +
        "; the records are kept for it and it is tried again");
  }
  c.link = Link::kDown;
  c.refusal = refusal;
  NoteAnswer(c);
}

// libmosquitto's words for the broker's refusal, without their "Connection Refused: " and full
// stop, and for a refused login what the user can change.
std::string RefusalOf(int code) {
  std::string words = mosquitto_connack_string(code);
  constexpr std::string_view REFUSED = "Connection Refused: ";
  if (words.starts_with(REFUSED)) words.erase(0, REFUSED.size());
  if (words.ends_with('.')) words.pop_back();
  if (code == CONNACK_REFUSED_BAD_USERNAME_PASSWORD || code == CONNACK_REFUSED_NOT_AUTHORIZED) {
    words += " (a wrong user name or password, or none where one is needed)";
  }
  return words;
}

void OnConnect(mosquitto* /*mosq*/, void* data, int code) {
  MqttClient& c = *static_cast<MqttClient*>(data);
  const std::lock_guard<std::mutex> lock(c.mutex);
  // The broker is there but cannot serve now: like one that is away.
  if (code == CONNACK_REFUSED_SERVER_UNAVAILABLE) {
    NoteDown(c, "server unavailable");
    c.refused_this_try = true;
    return;
  }
  if (code != CONNACK_ACCEPTED) {
    const std::string refusal =
        "refused the login" +
        (c.settings.user.empty() ? "" : " of " + QuotedText(c.settings.user, '"')) + ": " +
        RefusalOf(code);
    // At the start a refusal is a setting to mend; once recording, an outage like any other (a
    // password changed on the broker must not silence the station).
    if (!c.recording) {
      GoneForGood(c, EXIT_MQTT_LOGIN_REFUSED, "the MQTT broker at " + c.broker + " " + refusal);
    } else {
      NoteDown(c, "", refusal);
      c.refused_this_try = true;
    }
    return;
  }
  if (c.link == Link::kDown) {
    const size_t kept = c.queue.Waiting() + c.queue.InFlight();
    Say("the MQTT broker at " + c.broker + " is back; " + std::to_string(kept) +
        (kept == 1 ? " kept record goes" : " kept records go") + " out now" + DroppedSince(c));
  }
  c.link = Link::kUp;
  c.refusal.clear();
  c.retry_s = FIRST_RETRY_S;
  Publish(c, c.availability_topic, ONLINE, nullptr);
  // Again at each connect: a broker that lost its retained messages gets them back.
  for (const MqttMessage& config :
       DiscoveryMessages(c.settings.station, c.port, c.settings.interval_s)) {
    Publish(c, config.topic, config.payload, nullptr);
  }
  // Records that the broker had not acknowledged before the loss are sent again by the library
  // once this returns; newer ones follow their acknowledgements, so the order holds.
  if (c.queue.InFlight() == 0) HandOver(c);
  SendState(c);
  NoteAnswer(c);
}

void OnPublish(mosquitto* /*mosq*/, void* data, int id) {
  MqttClient& c = *static_cast<MqttClient*>(data);
  const std::lock_guard<std::mutex> lock(c.mutex);
  if (id == c.offline_id) c.offline_taken = true;
  if (id == c.state_id) {
    c.state_id = -1;
    SendState(c);
  }
  if (c.queue.Acknowledged(id)) {
    SaySpoolChange(c);
    HandOver(c);
  }
  // For the wait at a bounded run's end.
  if (Delivered(c)) NoteAnswer(c);
  c.changed.notify_all();
}

// The library's own words for a failed TLS handshake (which certificate check failed) come
// only through its log.
void OnLog(mosquitto* /*mosq*/, void* data, int level, const char* text) {
  if ((level & MOSQ_LOG_ERR) == 0) return;
  MqttClient& c = *static_cast<MqttClient*>(data);
  const std::lock_guard<std::mutex> lock(c.mutex);
  c.last_library_error = text;
}

[[noreturn]] void Fail(int rc, const std::string& what) {
  TerminateWithErrno(rc == MOSQ_ERR_ERRNO ? errno : EINVAL, what + ": " + mosquitto_strerror(rc));
}

// The CA file's own faults are said as the file's, before the broker is asked: the library reads
// the file again by its name, so it must be a regular file, and it must hold a certificate.
void CheckCaFile(const std::string& ca) {
  const std::string shown = QuotedText(ca, '"');
  struct stat file {};
  if (stat(ca.c_str(), &file) == 0 && !S_ISREG(file.st_mode)) {
    EndOnFailure(EXIT_USAGE, "the CA file " + shown + " is " + FileKindOf(file.st_mode) +
                                 ", not a file of certificates.");
  }
  const std::string text = ReadSettingsFile(ca, "the CA file", CA_FILE_LIMIT, SettingsPart::kWhole);
  if (text.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    EndOnFailure(EXIT_USAGE, "the CA file " + shown +
                                 (text.empty() ? " is empty" : " holds no certificate") +
                                 ": it takes CA certificates in PEM form (-----BEGIN "
                                 "CERTIFICATE-----).");
  }
}

void SetUpTls(MqttClient& c) {
  const std::string& ca = c.settings.ca_file;
  int rc = MOSQ_ERR_SUCCESS;
  if (ca.empty()) {
    rc = mosquitto_int_option(c.mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
  } else {
    CheckCaFile(ca);
    rc = mosquitto_tls_set(c.mosq, ca.c_str(), nullptr, nullptr, nullptr, nullptr);
  }
  if (rc != MOSQ_ERR_SUCCESS) Fail(rc, "cannot set up TLS for the MQTT broker");
  // The broker's certificate must be for the host of the URL.
  mosquitto_tls_insecure_set(c.mosq, false);
}

void Connect(MqttClient& c) {
  const std::optional<std::string> password = MqttPassword(c.settings);
  mosquitto_lib_init();
  const std::string id = MqttClientId(c.settings.station, c.port);
  c.mosq = mosquitto_new(id.c_str(), true, &c);
  if (c.mosq == nullptr) {
    const int err = errno;
    TerminateWithErrno(err,
                       "cannot set up the MQTT client: " + std::string(std::strerror(err)) + ".");
  }
  mosquitto_int_option(c.mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  // Published to from the measuring thread while the network thread runs the connection.
  mosquitto_threaded_set(c.mosq, true);
  mosquitto_connect_callback_set(c.mosq, OnConnect);
  mosquitto_publish_callback_set(c.mosq, OnPublish);
  mosquitto_log_callback_set(c.mosq, OnLog);
  mosquitto_will_set(c.mosq, c.availability_topic.c_str(), static_cast<int>(OFFLINE.size()),
                     OFFLINE.data(), 1, true);
  if (!c.settings.user.empty()) {
    mosquitto_username_pw_set(c.mosq, c.settings.user.c_str(),
                              password ? password->c_str() : nullptr);
  }
  if (c.settings.broker.tls) SetUpTls(c);
}

// Without the library's full stop, as the lines put it in parentheses.
std::string ReasonOf(int rc) {
  std::string reason = rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
  if (!reason.empty() && reason.back() == '.') reason.pop_back();
  return reason;
}

// Errors after which trying again cannot help: the TLS handshake failed (a certificate that is
// not trusted or not for the host), or the broker and the client do not understand each other.
bool ForGood(int rc) {
  return rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_PROTOCOL || rc == MOSQ_ERR_NOT_SUPPORTED ||
         rc == MOSQ_ERR_PAYLOAD_SIZE;
}

std::string FailureLine(const MqttClient& c, int rc) {
  // OpenSSL's words end its error text: "OpenSSL Error[0]: error:0A000086:SSL
  // routines::certificate verify failed".
  const std::string& logged = c.last_library_error;
  const size_t words = logged.rfind("::");
  std::string line = "the connection to the MQTT broker at " + c.broker + " failed: " +
                     (words != std::string::npos ? logged.substr(words + 2)
                      : logged.empty()           ? std::string(mosquitto_strerror(rc))
                                                 : logged);
  if (rc == MOSQ_ERR_TLS) {
    line += " (its certificate must be signed by a trusted CA and name the host " +
            c.settings.broker.host + ")";
  }
  return line;
}

// The network thread: connects, runs the connection, and after a failure or a loss waits, from
// 1 s doubling to 60 s, before it connects again. The connect itself never blocks beyond the
// name lookup, so a stop is seen within a second.
void RunConnection(MqttClient& c) {
  bool first = true;
  bool connecting = true;
  for (;;) {
    int rc = MOSQ_ERR_SUCCESS;
    if (connecting) {
      rc = first ? mosquitto_connect_async(c.mosq, c.settings.broker.host.c_str(),
                                           c.settings.broker.port, KEEPALIVE_S)
                 : mosquitto_reconnect_async(c.mosq);
      first = false;
      connecting = false;
    }
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop(c.mosq, LOOP_WAIT_MS, 1);
    std::unique_lock<std::mutex> lock(c.mutex);
    if (c.stopping || c.end_status != 0) break;
    if (rc == MOSQ_ERR_SUCCESS) continue;
    if (ForGood(rc)) {
      GoneForGood(c, EXIT_MQTT_CONNECTION_FAILED, FailureLine(c, rc));
      break;
    }
    // The connection that the broker refused ends too: the refusal says why.
    if (!c.refused_this_try) NoteDown(c, ReasonOf(rc));
    c.refused_this_try = false;
    const int wait_s = c.ending ? FIRST_RETRY_S : c.retry_s;
    c.retry_s = std::min(2 * c.retry_s, LAST_RETRY_S);
    if (c.changed.wait_for(lock, std::chrono::seconds(wait_s),
                           [&c] { return c.stopping || c.retry_now; }) &&
        c.stopping) {
      break;
    }
    c.retry_now = false;
    connecting = true;
  }
  std::chrono::steady_clock::time_point until;
  {
    const std::lock_guard<std::mutex> lock(c.mutex);
    until = c.stopping ? c.stop_deadline : std::chrono::steady_clock::now() + LAST_TURNS;
  }
  // The last messages (the offline one) go out before the disconnect's own packet ends the
  // connection, within the end's time: a broker that takes nothing more is left at once.
  mosquitto_disconnect(c.mosq);
  for (;;) {
    const int64_t left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                until - std::chrono::steady_clock::now())
                                .count();
    if (left_ms <= 0 || mosquitto_loop(c.mosq, static_cast<int>(std::min<int64_t>(left_ms, 100)),
                                       1) != MOSQ_ERR_SUCCESS) {
      break;
    }
  }
}

// The network thread starts with every signal but the faults blocked, so that it takes none of
// them: the stop signals and the timer's reach the measuring thread alone.
void StartNetworkThread(MqttClient& c) {
  sigset_t all;
  sigfillset(&all);
  for (const int fault : FAULT_SIGNALS) sigdelset(&all, fault);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &all, &before);
  c.network = std::thread(RunConnection, std::ref(c));
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// A bounded run that reached its count: waits up to END_WAIT_NS for the broker to take every
// record and the newest state, trying a broker that is away again at once and then every second;
// a stop ends the wait.
void AwaitDelivery(MqttClient& c) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(END_WAIT_NS);
  {
    const std::lock_guard<std::mutex> lock(c.mutex);
    if (Delivered(c) || c.end_status != 0) return;
    if (c.link != Link::kUp) {
      Say("waiting up to " + std::to_string(END_WAIT_NS / 1'000'000'000) +
          " s for the MQTT broker at " + c.broker + " to take " +
          Records(c.queue.Waiting() + c.queue.InFlight()));
      c.ending = true;
      c.retry_now = true;
      c.changed.notify_all();
    }
  }
  for (;;) {
    {
      const std::lock_guard<std::mutex> lock(c.mutex);
      if (Delivered(c) || c.end_status != 0) return;
    }
    const int64_t left_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                deadline - std::chrono::steady_clock::now())
                                .count();
    if (left_ns <= 0 || WaitFor(c.answered_read, POLLIN, left_ns) != WaitEnd::kReady) return;
    char bytes[64];
    while (read(c.answered_read, bytes, sizeof bytes) > 0) {
    }
  }
}

// What became of the left records that did not go out, of which the spool lacks unspooled (those
// are lost), as the end of the line that counts them.
std::string WhereTheyStay(const MqttClient& c, uint64_t left, uint64_t unspooled) {
  const MqttSpool* spool = c.queue.spool();
  const std::string they = left == 1 ? "; it is" : "; they are";
  if (spool == nullptr) {
    return they + " lost, as no spool keeps " + Them(left) + " (see --mqtt-spool)";
  }
  const std::string named = "the MQTT spool " + QuotedText(spool->path(), '"');
  if (unspooled == 0) return they + " kept in " + named + " for the next run";
  if (unspooled == left) return they + " lost, as " + named + " could not be written";
  const uint64_t kept = left - unspooled;
  return "; " + std::to_string(kept) + " of them" + (kept == 1 ? " is" : " are") + " kept in " +
         named + " for the next run, and " + std::to_string(unspooled) +
         (unspooled == 1 ? " is" : " are") + " lost, as it could not be written";
}

// Publishes "offline", waits for the queue to go out, disconnects and frees the client, within
// LAST_DELIVERY (after the wait of a run that reached its count); its exit status.
int StopMqtt(MqttClient* client) {
  MqttClient& c = *client;
  // No stop was asked for: the run reached its count, and the broker gets its time.
  if (!StopRequested()) AwaitDelivery(c);
  std::unique_lock<std::mutex> lock(c.mutex);
  c.stop_deadline = std::chrono::steady_clock::now() + LAST_DELIVERY;
  if (c.link == Link::kUp && c.end_status == 0) {
    Publish(c, c.availability_topic, OFFLINE, &c.offline_id);
    c.changed.wait_until(lock, c.stop_deadline,
                         [&c] { return c.link != Link::kUp || (c.offline_taken && Delivered(c)); });
  }
  // A spool behind the queue gets a last chance: what it holds now, the next run sends.
  c.queue.TrySpoolAgain();
  SaySpoolChange(c);
  const uint64_t left = c.queue.Waiting() + c.queue.InFlight();
  const uint64_t unspooled = c.queue.Unspooled();
  const bool up = c.link == Link::kUp;
  int status = c.end_status;
  if (left > 0) {
    Say(Records(left) + " not published" +
        (status != 0 ? " to the MQTT broker at " + c.broker
                     : ": the MQTT broker at " + c.broker +
                           (up                  ? " did not take " + Them(left) + " in time"
                            : c.refusal.empty() ? " is away"
                                                : " refuses the login")) +
        DroppedSince(c) + WhereTheyStay(c, left, unspooled));
    if (status == 0 && unspooled > 0) status = EXIT_MQTT_NOT_DELIVERED;
  }
  c.stopping = true;
  c.changed.notify_all();
  lock.unlock();
  // Wakes the network thread from its wait on the connection.
  mosquitto_disconnect(c.mosq);
  c.network.join();
  mosquitto_destroy(c.mosq);
  mosquitto_lib_cleanup();
  close(c.answered_read);
  close(c.answered_write);
  delete client;
  return status;
}

// What the spool brought from an earlier run, and what its reading passed over.
void SayWhatTheSpoolKept(MqttClient& c) {
  const MqttSpool* spool = c.queue.spool();
  if (spool == nullptr) return;
  const std::string named = "the MQTT spool " + QuotedText(spool->path(), '"');
  if (!spool->MovedAsideTo().empty()) {
    Say("the file at " + named + " was set aside: " + spool->MovedAsideBecause() +
        "; it is kept whole as " + QuotedText(spool->MovedAsideTo(), '"') +
        ", and a new spool begins");
  }
  if (spool->DamagedLines() > 0) {
    Say(named + " had " + std::to_string(spool->DamagedLines()) +
        (spool->DamagedLines() == 1 ? " damaged line" : " damaged lines") +
        " (cut off by a crash or spoilt on the disk), passed over");
  }
  if (spool->DroppedAtOpen() > 0) {
    const uint64_t dropped = spool->DroppedAtOpen();
    Say(named + " held more than --mqtt-queue records: " +
        (dropped == 1 ? "the oldest was dropped"
                      : "the oldest " + Records(dropped) + " were dropped"));
  }
  if (c.queue.Waiting() > 0) {
    Say(Records(c.queue.Waiting()) + " kept in " + named + " by an earlier run" +
        (c.queue.Waiting() == 1 ? " goes" : " go") + " out first");
  }
}

MqttClient* StartMqtt(const MqttSettings& settings, std::string_view port) {
  // Never destroyed while the library's thread may run: a failure that ends the program from
  // elsewhere leaves it alone, and the broker then publishes the will.
  auto* client = new MqttClient(settings, port);
  SayWhatTheSpoolKept(*client);
  // The newest record of an earlier run is the state until this one measures.
  if (const std::string* newest = client->queue.Newest()) {
    client->newest_state = *newest;
    client->state_waits = true;
  }
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) TerminateWithErrno(errno, "cannot make a pipe");
  client->answered_read = ends[0];
  client->answered_write = ends[1];
  Connect(*client);
  StartNetworkThread(*client);
  const WaitEnd end = WaitFor(client->answered_read, POLLIN, FIRST_ANSWER_NS);
  bool refused = false;
  {
    const std::lock_guard<std::mutex> lock(client->mutex);
    refused = client->end_status != 0;
    client->recording = true;
  }
  if (end == WaitEnd::kStopped || refused) std::exit(StopMqtt(client));
  return client;
}

void PublishReading(MqttClient& c, const Reading& reading) {
  std::string record = RecordPayload(reading);
  const std::lock_guard<std::mutex> lock(c.mutex);
  c.newest_state = record;
  c.state_waits = true;
  c.queue.Push(std::move(record));
  SaySpoolChange(c);
  SendState(c);
  HandOver(c);
}

class MqttSink final : public RecordSink {
 public:
  explicit MqttSink(MqttClient* client) : client_(client) {}
  bool Take(const Reading& reading, RecordTally& /*tally*/) override {
    PublishReading(*client_, reading);
    return true;
  }
  int Finish() override {
    return client_ != nullptr ? StopMqtt(std::exchange(client_, nullptr)) : 0;
  }

 private:
  // Freed by Finish alone: a failure that ends the program from elsewhere leaves the library's
  // thread running, and the broker then publishes the will.
  MqttClient* client_;
};

}  // namespace

bool MqttInBuild() { return true; }

std::unique_ptr<RecordSink> StartMqttSink(const MqttSettings& settings, std::string_view port) {
  return std::make_unique<MqttSink>(StartMqtt(settings, port));
}
