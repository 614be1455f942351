#include "sensorlog/mqtt/mqtt_queue.h"

#include <algorithm>
#include <utility>

void MqttQueue::Push(std::string record) {
  if (waiting_.size() >= capacity_) {
    waiting_.pop_front();
    ++dropped_;
  }
  waiting_.push_back(std::move(record));
}

void MqttQueue::Handed(int id) {
  waiting_.pop_front();
  in_flight_.push_back(id);
}

bool MqttQueue::Acknowledged(int id) {
  const auto at = std::find(in_flight_.begin(), in_flight_.end(), id);
  if (at == in_flight_.end()) return false;
  in_flight_.erase(at);
  return true;
}
