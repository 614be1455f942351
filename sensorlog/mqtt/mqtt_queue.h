// The records on their way to the broker's records topic: those waiting for it, oldest first,
// within a bound (the oldest dropped first, counted), and those handed to the client library
// that the broker has not yet acknowledged, by their message ids.
//
// With a spool (sensorlog/mqtt/mqtt_spool.h) each record is on the disk before it waits and
// leaves it once acknowledged or dropped, so the next run sends what this one could not. Once a
// write to the spool fails (a full disk), the records that follow wait in memory only, and the
// spool is tried again at each record: rewritten whole from the queue once that works.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sensorlog/mqtt/mqtt_spool.h"

// Records handed to the library at once: the rest wait in the queue, where the bound holds. A
// spool may hold this many beyond the bound: those on their way when the run ended.
constexpr size_t MQTT_IN_FLIGHT = 10;

class MqttQueue {
 public:
  // The spool's records kept from an earlier run wait first; spool may be nullptr.
  MqttQueue(size_t capacity, std::unique_ptr<MqttSpool> spool);

  // Keeps record; a full queue drops its oldest waiting records first.
  void Push(std::string record);
  // The oldest waiting record; the queue must have one.
  const std::string& Next() const { return waiting_.front().record; }
  // Next() was handed to the library under message id.
  void Handed(int id);
  // The broker acknowledged message id; false for an id of no record (another message).
  bool Acknowledged(int id);
  // The newest record waiting or handed; nullptr when there is none.
  const std::string* Newest() const;

  size_t Waiting() const { return waiting_.size(); }
  size_t InFlight() const { return in_flight_.size(); }
  uint64_t Dropped() const { return dropped_; }
  // The spool, or nullptr where none was given.
  const MqttSpool* spool() const { return spool_.get(); }
  // Rewrites a spool that a failed write left behind from the queue; Push does so by itself.
  void TrySpoolAgain();
  // The records waiting or handed that the spool does not hold (all of them without a spool).
  size_t Unspooled() const;
  // The one line that says the spool failed, or works again, once; empty when nothing changed.
  std::string TakeSpoolChange() { return std::exchange(spool_change_, {}); }

 private:
  // Notes the write that failed with err; first_unspooled is the first record that the spool may
  // lack from then on.
  void Spooled(int err, uint64_t first_unspooled);
  // The records handed and those waiting, oldest first.
  std::deque<SpooledRecord> Live() const;

  size_t capacity_;
  std::unique_ptr<MqttSpool> spool_;
  // Records numbered from first_unspooled_ on are in memory only, 0 when the spool holds all.
  uint64_t first_unspooled_ = 0;
  std::string spool_change_;
  uint64_t next_seq_ = 1;
  std::deque<SpooledRecord> waiting_;
  std::vector<std::pair<int, SpooledRecord>> in_flight_;  // by message id, oldest first
  uint64_t dropped_ = 0;
};
