#include "sensorlog/mqtt_client.h"

#include <fcntl.h>
#include <mosquitto.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "core/os_error.h"
#include "core/quoted_text.h"
#include "pc/fatal_signals.h"
#include "sensorlog/mqtt_messages.h"
#include "sensorlog/mqtt_queue.h"
#include "sensorlog/stop_signals.h"

namespace {

constexpr int KEEPALIVE_S = 60;
constexpr int64_t FIRST_ANSWER_NS = 10'000'000'000;
constexpr auto LAST_DELIVERY = std::chrono::seconds(5);
// Records handed to the library at once: the rest wait in the queue, where the bound holds.
constexpr size_t IN_FLIGHT = 10;

enum class Link { kStarting, kUp, kDown };

}  // namespace

struct MqttClient {
  MqttClient(const MqttSettings& s, std::string_view p)
      : settings(s),
        port(p),
        broker(settings.broker.host + ":" + std::to_string(settings.broker.port)),
        state_topic(StateTopic(settings.station, port)),
        availability_topic(AvailabilityTopic(settings.station, port)),
        queue(settings.queue_records) {}

  const MqttSettings settings;
  const std::string port;
  const std::string broker;  // as the messages name it
  const std::string state_topic;
  const std::string availability_topic;
  mosquitto* mosq = nullptr;
  // Written once an answer of the broker (or its absence) is known, for the wait at the start.
  int answered_read = -1;
  int answered_write = -1;

  // What the library's thread and the measuring thread share.
  std::mutex mutex;
  std::condition_variable changed;
  MqttQueue queue;
  Link link = Link::kStarting;
  int end_status = 0;
  uint64_t dropped_said = 0;
  int offline_id = -1;
  bool offline_taken = false;
  std::string last_library_error;
};

namespace {

// Every signal but the faults blocked while the library's thread is started, so that the thread
// takes none of them: the stop signals and the timer's reach the measuring thread alone.
void StartLoopWithoutSignals(MqttClient& c) {
  sigset_t all;
  sigfillset(&all);
  for (const int fault : FATAL_SIGNALS) sigdelset(&all, fault);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &all, &before);
  const int rc = mosquitto_loop_start(c.mosq);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (rc != MOSQ_ERR_SUCCESS) {
    TerminateWithErrno(rc == MOSQ_ERR_ERRNO ? errno : ENOMEM,
                       std::string("cannot start the MQTT client: ") + mosquitto_strerror(rc));
  }
}

void Say(const std::string& line) { std::fprintf(stderr, "sensorlog: %s\n", line.c_str()); }

void NoteAnswer(MqttClient& c) {
  const char byte = 1;
  (void)!write(c.answered_write, &byte, 1);
  c.changed.notify_all();
}

std::string Records(uint64_t n) { return std::to_string(n) + (n == 1 ? " record" : " records"); }

// The records dropped since the last line that said so, as the end of a line.
std::string DroppedSince(MqttClient& c) {
  const uint64_t dropped = c.queue.Dropped() - c.dropped_said;
  c.dropped_said = c.queue.Dropped();
  if (dropped == 0) return "";
  return "; " + Records(dropped) + " older were dropped from the full queue";
}

// Hands the oldest waiting records to the library while the broker is there. After a reconnect
// the library first sends again what the broker had not acknowledged; newer records follow once
// that is through, so the broker gets them in order.
void HandOver(MqttClient& c) {
  while (c.link == Link::kUp && c.queue.Waiting() > 0 && c.queue.InFlight() < IN_FLIGHT) {
    const std::string& record = c.queue.Next();
    int id = 0;
    if (mosquitto_publish(c.mosq, &id, c.state_topic.c_str(), static_cast<int>(record.size()),
                          record.data(), 1, true) != MOSQ_ERR_SUCCESS) {
      return;  // the connection is going; the record waits for the next one
    }
    c.queue.Handed(id);
  }
}

void Publish(MqttClient& c, const std::string& topic, std::string_view payload, int* id) {
  mosquitto_publish(c.mosq, id, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                    true);
}

void GoneForGood(MqttClient& c, int status, const std::string& line) {
  if (c.end_status != 0) return;
  Say(line);
  c.end_status = status;
  mosquitto_disconnect(c.mosq);
  RequestStop();
  NoteAnswer(c);
}

void NoteDown(MqttClient& c, const std::string& reason) {
  if (c.link != Link::kDown && c.end_status == 0) {
    Say("the MQTT broker at " + c.broker + " is away (" + reason +
        "); the records are kept for it and it is tried again");
  }
  c.link = Link::kDown;
  NoteAnswer(c);
}

std::string RefusalOf(int code) {
  switch (code) {
    case 1: return "it does not speak MQTT 3.1.1";
    case 2: return "it does not take the client id";
    case 4: return "bad user name or password";
    case 5: return "not authorised";
  }
  return "code " + std::to_string(code);
}

void OnConnect(mosquitto* /*mosq*/, void* data, int code) {
  MqttClient& c = *static_cast<MqttClient*>(data);
  const std::lock_guard<std::mutex> lock(c.mutex);
  if (code == 3) {  // the broker is there but cannot serve now: like one that is away
    NoteDown(c, "server unavailable");
    return;
  }
  if (code != 0) {
    GoneForGood(c, MQTT_LOGIN_REFUSED,
                "the MQTT broker at " + c.broker + " refused the login" +
                    (c.settings.user.empty() ? "" : " of " + QuotedText(c.settings.user, '"')) +
                    ": " + RefusalOf(code));
    return;
  }
  if (c.link == Link::kDown) {
    const size_t kept = c.queue.Waiting() + c.queue.InFlight();
    Say("the MQTT broker at " + c.broker + " is back; " + Records(kept) + " kept go out now" +
        DroppedSince(c));
  }
  c.link = Link::kUp;
  Publish(c, c.availability_topic, ONLINE, nullptr);
  // Again at each connect: a broker that lost its retained messages gets them back.
  for (const MqttMessage& config : DiscoveryMessages(c.settings.station, c.port)) {
    Publish(c, config.topic, config.payload, nullptr);
  }
  HandOver(c);
  NoteAnswer(c);
}

void OnDisconnect(mosquitto* /*mosq*/, void* data, int rc) {
  MqttClient& c = *static_cast<MqttClient*>(data);
  const std::lock_guard<std::mutex> lock(c.mutex);
  if (rc == MOSQ_ERR_SUCCESS) return;  // the program's own disconnect
  switch (rc) {
    // The library's thread gives up after these; so does the program.
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_PROTOCOL:
    case MOSQ_ERR_NOT_SUPPORTED:
    case MOSQ_ERR_PAYLOAD_SIZE: {
      const std::string detail =
          c.last_library_error.empty() ? mosquitto_strerror(rc) : c.last_library_error;
      GoneForGood(c, MQTT_CONNECTION_FAILED,
                  "the connection to the MQTT broker at " + c.broker + " failed: " + detail);
      return;
    }
    default: NoteDown(c, mosquitto_strerror(rc));
  }
}

void OnPublish(mosquitto* /*mosq*/, void* data, int id) {
  MqttClient& c = *static_cast<MqttClient*>(data);
  const std::lock_guard<std::mutex> lock(c.mutex);
  if (id == c.offline_id) c.offline_taken = true;
  if (c.queue.Acknowledged(id)) HandOver(c);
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

void SetUpTls(MqttClient& c) {
  const std::string& ca = c.settings.ca_file;
  if (ca.empty()) {
    mosquitto_int_option(c.mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
  } else {
    const int fd = open(ca.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      TerminateWithErrno(errno, "cannot read the CA file " + QuotedText(ca, '"') + ": " +
                                    std::strerror(errno) + ".");
    }
    close(fd);
  }
  const int rc = mosquitto_tls_set(c.mosq, ca.empty() ? nullptr : ca.c_str(), nullptr, nullptr,
                                   nullptr, nullptr);
  if (rc != MOSQ_ERR_SUCCESS) Fail(rc, "cannot use the CA file " + QuotedText(ca, '"'));
  // The broker's certificate must be for the host of the URL.
  mosquitto_tls_insecure_set(c.mosq, false);
}

void Connect(MqttClient& c) {
  const std::optional<std::string> password = MqttPassword(c.settings);
  mosquitto_lib_init();
  const std::string id = MqttClientId(c.settings.station, c.port);
  c.mosq = mosquitto_new(id.c_str(), true, &c);
  if (c.mosq == nullptr) TerminateWithErrno(errno, "cannot set up the MQTT client");
  mosquitto_int_option(c.mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_connect_callback_set(c.mosq, OnConnect);
  mosquitto_disconnect_callback_set(c.mosq, OnDisconnect);
  mosquitto_publish_callback_set(c.mosq, OnPublish);
  mosquitto_log_callback_set(c.mosq, OnLog);
  mosquitto_will_set(c.mosq, c.availability_topic.c_str(), static_cast<int>(OFFLINE.size()),
                     OFFLINE.data(), 1, true);
  if (!c.settings.user.empty()) {
    mosquitto_username_pw_set(c.mosq, c.settings.user.c_str(),
                              password ? password->c_str() : nullptr);
  }
  if (c.settings.broker.tls) SetUpTls(c);
  mosquitto_reconnect_delay_set(c.mosq, 1, 60, true);
  const int rc = mosquitto_connect_async(c.mosq, c.settings.broker.host.c_str(),
                                         c.settings.broker.port, KEEPALIVE_S);
  if (rc != MOSQ_ERR_SUCCESS) {
    const std::lock_guard<std::mutex> lock(c.mutex);
    NoteDown(c, rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc));
  }
}

}  // namespace

bool MqttInBuild() { return true; }

MqttClient* StartMqtt(const MqttSettings& settings, std::string_view port) {
  // Never destroyed while the library's thread may run: a failure that ends the program from
  // elsewhere leaves it alone, and the broker then publishes the will.
  auto* client = new MqttClient(settings, port);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) TerminateWithErrno(errno, "cannot make a pipe");
  client->answered_read = ends[0];
  client->answered_write = ends[1];
  Connect(*client);
  StartLoopWithoutSignals(*client);
  const WaitEnd end = WaitFor(client->answered_read, POLLIN, FIRST_ANSWER_NS);
  bool refused = false;
  {
    const std::lock_guard<std::mutex> lock(client->mutex);
    refused = client->end_status != 0;
  }
  if (end == WaitEnd::kStopped || refused) std::exit(StopMqtt(client));
  return client;
}

void PublishReading(MqttClient& client, const Reading& reading) {
  std::string record = StatePayload(reading);
  const std::lock_guard<std::mutex> lock(client.mutex);
  client.queue.Push(std::move(record));
  HandOver(client);
}

int StopMqtt(MqttClient* client) {
  MqttClient& c = *client;
  std::unique_lock<std::mutex> lock(c.mutex);
  if (c.link == Link::kUp && c.end_status == 0) {
    Publish(c, c.availability_topic, OFFLINE, &c.offline_id);
    c.changed.wait_for(lock, LAST_DELIVERY, [&c] {
      return c.link != Link::kUp ||
             (c.offline_taken && c.queue.Waiting() == 0 && c.queue.InFlight() == 0);
    });
  }
  const uint64_t left = c.queue.Waiting() + c.queue.InFlight();
  const bool up = c.link == Link::kUp;
  const int status = c.end_status;
  if (left > 0) {
    Say(Records(left) + " not published: the MQTT broker at " + c.broker +
        (up ? " did not take them in time" : " is away") + DroppedSince(c));
  }
  lock.unlock();
  mosquitto_disconnect(c.mosq);
  // A thread that waits to connect again, or in a connect, is cancelled: it has nothing to send.
  mosquitto_loop_stop(c.mosq, !up);
  mosquitto_destroy(c.mosq);
  mosquitto_lib_cleanup();
  close(c.answered_read);
  close(c.answered_write);
  delete client;
  return status;
}
