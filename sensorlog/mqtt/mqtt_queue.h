// The records on their way to the broker: those waiting for it, oldest first, within a bound
// (the oldest dropped first, counted), and those handed to the client library that the broker
// has not yet acknowledged, by their message ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class MqttQueue {
 public:
  explicit MqttQueue(size_t capacity) : capacity_(capacity) {}

  // Keeps record; a full queue drops its oldest waiting record first.
  void Push(std::string record);
  // The oldest waiting record; the queue must have one.
  const std::string& Next() const { return waiting_.front(); }
  // Next() was handed to the library under message id.
  void Handed(int id);
  // The broker acknowledged message id; false for an id of no record (another message).
  bool Acknowledged(int id);

  size_t Waiting() const { return waiting_.size(); }
  size_t InFlight() const { return in_flight_.size(); }
  uint64_t Dropped() const { return dropped_; }

 private:
  size_t capacity_;
  std::deque<std::string> waiting_;
  std::vector<int> in_flight_;
  uint64_t dropped_ = 0;
};
