// A real MQTT broker for the tests: Debian's mosquitto on free ports of 127.0.0.1 with a
// configuration of its own in the test's scratch folder, started and stopped by its PID; and a
// subscriber through libmosquitto that records what the broker delivers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/common/background_run.h"
#include "tests/common/pty_harness.h"

struct mosquitto;
struct mosquitto_message;

namespace e2e {

// A CA made by openssl in folder, and a certificate for the name "localhost" signed by it.
struct TestCa {
  std::string ca_certificate;
  std::string server_certificate;
  std::string server_key;
};
TestCa MakeTestCa(const ScratchDir& dir);

struct BrokerSetup {
  // Beside the plain listener (anonymous, for the tests' subscribers): a TLS listener with the
  // certificate of ca, where only user may log in, with password.
  const TestCa* ca = nullptr;
  std::string user;
  std::string password;
};

class MqttBroker {
 public:
  // Started at once. Its sessions and retained messages are kept in the folder across a Stop
  // and a Start.
  explicit MqttBroker(const ScratchDir& dir, BrokerSetup setup = {});
  ~MqttBroker();
  MqttBroker(const MqttBroker&) = delete;
  MqttBroker& operator=(const MqttBroker&) = delete;

  // On the same ports as before; returns once the broker takes connections.
  void Start();
  // SIGTERM to its PID, and waits for its end.
  void Stop();
  // SIGSTOP and SIGCONT to its PID: a broker whose connections stay open but that answers
  // nothing, as a hung or swapped-out one.
  void Stall();
  void Resume();
  // The user's new password, from the next Start on.
  void ChangePassword(const std::string& password);
  uint16_t port() const { return port_; }
  uint16_t tls_port() const { return tls_port_; }
  std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }
  // Everything the broker did, every packet among it.
  std::string Log() const;

 private:
  bool StartProcess();
  void WriteConfiguration() const;

  const ScratchDir& dir_;
  BrokerSetup setup_;
  uint16_t port_ = 0;
  uint16_t tls_port_ = 0;
  std::unique_ptr<BackgroundRun> process_;
};

struct ReceivedMessage {
  std::string topic;
  std::string payload;
  bool retained;  // delivered because it was retained, not as it was published
};

class MqttSubscriber {
 public:
  // Subscribes to filter (QoS 1) and returns once the broker has confirmed it. With keep_session
  // the broker keeps the subscription and what comes for it while the subscriber is away, so
  // nothing is missed across a restart of the broker (which the subscriber follows by itself).
  MqttSubscriber(uint16_t port, const std::string& filter, bool keep_session = false);
  ~MqttSubscriber();
  MqttSubscriber(const MqttSubscriber&) = delete;
  MqttSubscriber& operator=(const MqttSubscriber&) = delete;

  std::vector<ReceivedMessage> Messages() const;
  // The messages of topic as they were published (not the retained ones delivered on subscribing).
  std::vector<std::string> Published(const std::string& topic) const;
  // Waits until done holds for the messages so far; false if the time-out came first.
  bool WaitFor(const std::function<bool(const std::vector<ReceivedMessage>&)>& done,
               Timeout timeout = DEFAULT_TIMEOUT) const;

 private:
  static void OnConnect(mosquitto* mosq, void* self, int rc, int flags);
  static void OnSubscribe(mosquitto* mosq, void* self, int mid, int count, const int* granted);
  static void OnMessage(mosquitto* mosq, void* self, const mosquitto_message* message);

  std::string filter_;
  mosquitto* mosq_ = nullptr;
  mutable std::mutex mutex_;
  bool subscribed_ = false;
  std::vector<ReceivedMessage> messages_;
};

}  // namespace e2e
