/*
 * Numbers each record on Push and moves it from the waiting deque to the in-flight list on Handed,
 * until Acknowledged erases it. Each step is mirrored to the spool while that keeps up. The first
 * failed write sets first_unspooled_, which stops further appends until TrySpoolAgain rewrites the
 * spool from both containers.
 */
#include "sensorlog/mqtt/mqtt_queue.h"

#include <algorithm>
#include <cstring>

#include "core/quoted_text.h"

MqttQueue::MqttQueue(size_t capacity, std::unique_ptr<MqttSpool> spool)
    : capacity_(capacity), spool_(std::move(spool)) {
  if (spool_) {
    waiting_ = spool_->TakeKept();
    next_seq_ = spool_->NextSeq();
  }
}

// Takes each write's result directly: success changes nothing, and after a first failure later
// ones keep the earlier mark and message.
void MqttQueue::Spooled(int err, uint64_t first_unspooled) {
  if (err == 0 || first_unspooled_ != 0) return;
  first_unspooled_ = first_unspooled;
  spool_change_ = "cannot write the MQTT spool " + QuotedText(spool_->path(), '"') + ": " +
                  std::strerror(err) +
                  "; the records for the broker wait in memory only until it can be written "
                  "again (tried at each record)";
}

std::deque<SpooledRecord> MqttQueue::Live() const {
  std::deque<SpooledRecord> live;
  // Handed takes from the front of waiting_, so in-flight records are older and go first.
  for (const auto& handed : in_flight_) live.push_back(handed.second);
  live.insert(live.end(), waiting_.begin(), waiting_.end());
  return live;
}

void MqttQueue::TrySpoolAgain() {
  if (!spool_ || first_unspooled_ == 0) return;
  const std::deque<SpooledRecord> live = Live();
  if (spool_->Compact(live) != 0) return;
  first_unspooled_ = 0;
  spool_change_ = "the MQTT spool " + QuotedText(spool_->path(), '"') +
                  " can be written again: it holds the " + std::to_string(live.size()) +
                  (live.size() == 1 ? " record" : " records") + " for the broker";
}

size_t MqttQueue::Unspooled() const {
  if (!spool_) return waiting_.size() + in_flight_.size();
  if (first_unspooled_ == 0) return 0;
  const auto unspooled = [this](const SpooledRecord& r) { return r.seq >= first_unspooled_; };
  return static_cast<size_t>(
      std::count_if(waiting_.begin(), waiting_.end(), unspooled) +
      std::count_if(in_flight_.begin(), in_flight_.end(),
                    [&](const auto& handed) { return unspooled(handed.second); }));
}

void MqttQueue::Push(std::string record) {
  // Read before the loop: if MarkDone fails below, the rewrite waits for the next Push.
  const bool behind = first_unspooled_ != 0;
  // A loop, since the spool may return more than capacity_: with 5 kept and a capacity of 3, three
  // are dropped before the new one joins.
  while (waiting_.size() >= capacity_) {
    if (spool_ && !behind) Spooled(spool_->MarkDone(waiting_.front().seq), next_seq_);
    waiting_.pop_front();
    ++dropped_;
  }
  waiting_.push_back({next_seq_++, std::move(record)});
  if (!spool_) return;
  if (behind) {
    TrySpoolAgain();
  } else if (first_unspooled_ == 0) {
    Spooled(spool_->Append(waiting_.back()), waiting_.back().seq);
  }
}

// Call right after Next(), with a record still waiting.
void MqttQueue::Handed(int id) {
  in_flight_.emplace_back(id, std::move(waiting_.front()));
  waiting_.pop_front();
}

bool MqttQueue::Acknowledged(int id) {
  const auto at = std::find_if(in_flight_.begin(), in_flight_.end(),
                               [id](const auto& handed) { return handed.first == id; });
  if (at == in_flight_.end()) return false;
  const uint64_t seq = at->second.seq;
  in_flight_.erase(at);
  // A spool behind the queue is rewritten without the record at the next one.
  if (!spool_ || first_unspooled_ != 0) return true;
  // A failed MarkDone loses no record, so only numbers from next_seq_ on count as unspooled.
  Spooled(spool_->MarkDone(seq), next_seq_);
  if (first_unspooled_ == 0 && spool_->WorthCompacting()) {
    Spooled(spool_->Compact(Live()), next_seq_);
  }
  return true;
}

// The pointer is into the queue: use it before the next change.
const std::string* MqttQueue::Newest() const {
  if (!waiting_.empty()) return &waiting_.back().record;
  return in_flight_.empty() ? nullptr : &in_flight_.back().second.record;
}
