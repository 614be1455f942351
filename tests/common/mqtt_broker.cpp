/*
 * Runs mosquitto as a child process on loopback ports and records what it delivers through a
 * libmosquitto client. Construction prepares the password file, picks ports, writes the
 * configuration and polls until the listeners accept; a later Start reuses the same ports and
 * folder, so a client's address stays good. The subscriber's callbacks run on libmosquitto's
 * network thread and share messages_ and subscribed_ with the test's thread, under mutex_.
 */
#include "tests/common/mqtt_broker.h"

#include <mosquitto.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "tests/common/local_server.h"

namespace e2e {
namespace {

// Blocks until the tool ends, for up to 60 seconds. Running out of time counts as failure just
// like a non-zero status, so a caller that gets past this line can use the tool's output files.
void RunTool(const std::string& name, std::vector<std::string> args, const ScratchDir& dir) {
  Launch launch(ToolPath(name), std::move(args));
  launch.working_dir = dir.path();
  const DetachedRun run = RunWithoutTerminal(launch, Timeout(60000));
  if (run.end != Exited(0)) throw std::runtime_error(name + " failed: " + run.err);
}

// Started as root, mosquitto gives its rights to the user "mosquitto" unless told otherwise; it
// stays the user who runs the test, who can read the scratch folder.
std::string UserName() {
  // getpwuid gives null for a user id without a passwd entry, as can happen in a container.
  const passwd* entry = getpwuid(getuid());
  return entry != nullptr ? entry->pw_name : "root";
}

}  // namespace

TestCa MakeTestCa(const ScratchDir& dir) {
  const TestCa ca{dir.File("ca.crt"), dir.File("server.crt"), dir.File("server.key")};
  // The order of the three openssl runs matters: the CA key and self-signed certificate made here
  // sign the server's request in the last one.
  RunTool("openssl",
          {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir.File("ca.key"), "-out",
           ca.ca_certificate, "-days", "2", "-subj", "/CN=sensorkit test CA"},
          dir);
  // With -nodes the key is stored unencrypted, so mosquitto can load it without asking for a
  // passphrase.
  RunTool("openssl",
          {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", ca.server_key, "-out",
           dir.File("server.csr"), "-subj", "/CN=localhost"},
          dir);
  // The temporary stream is closed at the end of this statement, so the text is on file before
  // openssl reads it.
  std::ofstream(dir.File("server.ext")) << "subjectAltName=DNS:localhost\n";
  RunTool("openssl",
          {"x509", "-req", "-in", dir.File("server.csr"), "-CA", ca.ca_certificate, "-CAkey",
           dir.File("ca.key"), "-CAcreateserial", "-out", ca.server_certificate, "-days", "2",
           "-extfile", dir.File("server.ext")},
          dir);
  return ca;
}

MqttBroker::MqttBroker(const ScratchDir& dir, BrokerSetup setup)
    : dir_(dir), setup_(std::move(setup)) {
  if (!setup_.user.empty()) ChangePassword(setup_.password);
  // Another test may take a free port between the look and the broker's start: try new ones.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Both ports are drawn anew on each attempt; a tls_port_ of 0 means that there is no TLS
    // listener.
    port_ = FreePort();
    tls_port_ = setup_.ca != nullptr ? FreePort() : 0;
    if (StartProcess()) return;
  }
  throw std::runtime_error("mosquitto does not start: " + Log());
}

MqttBroker::~MqttBroker() { Stop(); }

// The option -c creates the file afresh, so it holds one user with one password and the old
// password is gone.
void MqttBroker::ChangePassword(const std::string& password) {
  RunTool("mosquitto_passwd", {"-b", "-c", dir_.File("mosquitto.passwords"), setup_.user, password},
          dir_);
}

void MqttBroker::WriteConfiguration() const {
  std::ofstream conf(dir_.File("mosquitto.conf"));
  // With per_listener_settings, the login rules apply to the listener line above them. Line order
  // therefore matters: anonymous access belongs to the plain port and the password file to the TLS
  // port.
  conf << "per_listener_settings true\n"
       << "user " << UserName() << "\n"
       << "persistence true\npersistence_location " << dir_.path() << "/\n"
       << "log_dest file " << dir_.File("mosquitto.log") << "\nlog_type all\n"
       << "listener " << port_ << " 127.0.0.1\nallow_anonymous true\n";
  if (setup_.ca != nullptr) {
    conf << "listener " << tls_port_ << " 127.0.0.1\n"
         << "certfile " << setup_.ca->server_certificate << "\n"
         << "keyfile " << setup_.ca->server_key << "\n"
         << "allow_anonymous false\npassword_file " << dir_.File("mosquitto.passwords") << "\n";
  }
}

bool MqttBroker::StartProcess() {
  WriteConfiguration();
  Launch launch(ToolPath("mosquitto"), {"-c", dir_.File("mosquitto.conf")});
  launch.stdout_path = dir_.File("mosquitto.out");
  launch.stderr_path = dir_.File("mosquitto.out");
  process_ = std::make_unique<BackgroundRun>(launch);
  // The poll also stops when the process has died, so a failed start is noticed without waiting
  // out the time. Running is asked again because a foreign server on the port would make Accepts
  // true although mosquitto has exited.
  return PollUntil([this] {
           return !process_->Running() ||
                  (Accepts(port_) && (tls_port_ == 0 || Accepts(tls_port_)));
         }) &&
         process_->Running();
}

void MqttBroker::Start() {
  if (!StartProcess()) throw std::runtime_error("mosquitto does not start again: " + Log());
}

// Does nothing once the broker has ended, so the destructor may follow an explicit Stop. SIGTERM
// lets mosquitto save its sessions and retained messages on the way out, which a later Start
// loads.
void MqttBroker::Stop() {
  if (!process_ || !process_->Running()) return;
  process_->Signal(SIGTERM);
  process_->Signal(SIGCONT);  // a stalled broker takes the SIGTERM only once it runs again
  process_->WaitForExit(Timeout(30000));
}

void MqttBroker::Stall() { process_->Signal(SIGSTOP); }

void MqttBroker::Resume() { process_->Signal(SIGCONT); }

// The two files are joined one after the other, not merged by time.
std::string MqttBroker::Log() const {
  return ReadWholeFile(dir_.File("mosquitto.out")) + ReadWholeFile(dir_.File("mosquitto.log"));
}

MqttSubscriber::MqttSubscriber(uint16_t port, const std::string& filter, bool keep_session)
    : filter_(filter) {
  mosquitto_lib_init();
  // A null client id is allowed only with a clean session; a kept one needs a fixed id by which
  // the broker finds it again. The callbacks get this as their user data and are set before the
  // network thread starts, so no event is missed.
  mosq_ = mosquitto_new(keep_session ? "kit-test-subscriber" : nullptr, !keep_session, this);
  mosquitto_connect_with_flags_callback_set(mosq_, OnConnect);
  mosquitto_subscribe_callback_set(mosq_, OnSubscribe);
  mosquitto_message_callback_set(mosq_, OnMessage);
  if (mosquitto_connect(mosq_, "127.0.0.1", port, 60) != MOSQ_ERR_SUCCESS ||
      mosquitto_loop_start(mosq_) != MOSQ_ERR_SUCCESS) {
    throw std::runtime_error("the subscriber cannot connect to the broker");
  }
  if (!PollUntil([this] {
        const std::lock_guard<std::mutex> lock(mutex_);
        return subscribed_;
      })) {
    throw std::runtime_error("the broker does not confirm the subscription");
  }
}

MqttSubscriber::~MqttSubscriber() {
  // Disconnecting first makes the network loop end; loop_stop without force then joins its thread.
  // After that no callback can touch the members, and the client can be destroyed.
  mosquitto_disconnect(mosq_);
  mosquitto_loop_stop(mosq_, false);
  mosquitto_destroy(mosq_);
  mosquitto_lib_cleanup();
}

// Runs after each reconnection too, so a subscriber with a clean session subscribes anew when the
// broker has restarted.
void MqttSubscriber::OnConnect(mosquitto* mosq, void* self, int rc, int flags) {
  auto& subscriber = *static_cast<MqttSubscriber*>(self);
  // A kept session has its subscription still; subscribing again would deliver the retained
  // messages once more.
  const bool session_present = (flags & 1) != 0;
  if (rc == 0 && !session_present) {
    mosquitto_subscribe(mosq, nullptr, subscriber.filter_.c_str(), 1);
  }
}

void MqttSubscriber::OnSubscribe(mosquitto* /*mosq*/, void* self, int /*mid*/, int /*count*/,
                                 const int* /*granted*/) {
  auto& subscriber = *static_cast<MqttSubscriber*>(self);
  const std::lock_guard<std::mutex> lock(subscriber.mutex_);
  subscriber.subscribed_ = true;
}

void MqttSubscriber::OnMessage(mosquitto* /*mosq*/, void* self, const mosquitto_message* message) {
  auto& subscriber = *static_cast<MqttSubscriber*>(self);
  const std::lock_guard<std::mutex> lock(subscriber.mutex_);
  // Topic and payload are copied because libmosquitto frees the message after the callback. The
  // payload has a length and may contain zero bytes.
  subscriber.messages_.push_back({message->topic,
                                  std::string(static_cast<const char*>(message->payload),
                                              static_cast<size_t>(message->payloadlen)),
                                  message->retain});
}

std::vector<ReceivedMessage> MqttSubscriber::Messages() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

std::vector<std::string> MqttSubscriber::Published(const std::string& topic) const {
  std::vector<std::string> payloads;
  for (const ReceivedMessage& message : Messages()) {
    if (message.topic == topic && !message.retained) payloads.push_back(message.payload);
  }
  return payloads;
}

bool MqttSubscriber::WaitFor(const std::function<bool(const std::vector<ReceivedMessage>&)>& done,
                             Timeout timeout) const {
  // done gets a fresh copy at each poll with mutex_ released, so it may itself call Messages or
  // Published.
  return PollUntil([&] { return done(Messages()); }, timeout);
}

}  // namespace e2e
