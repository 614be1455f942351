/*
 * Each record moves from waiting_ to in_flight_ and out again, while its sequence number ties it
 * to its lines in the spool. The calls run Push, Next, Handed with the library's id, then
 * Acknowledged with that same id. A spool error at any step resets spool_, so each later step
 * tests the pointer again.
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

void MqttQueue::Spooled(int err) {
  if (err == 0 || !spool_) return;
  spool_failure_ = "cannot write the MQTT spool " + QuotedText(spool_->path(), '"') + ": " +
                   std::strerror(err) + "; the records for the broker are kept in memory only";
  spool_.reset();
}

void MqttQueue::Push(std::string record) {
  while (waiting_.size() >= capacity_) {
    if (spool_) Spooled(spool_->MarkDone(waiting_.front().seq));
    waiting_.pop_front();
    ++dropped_;
  }
  waiting_.push_back({next_seq_++, std::move(record)});
  if (spool_) Spooled(spool_->Append(waiting_.back()));
}

void MqttQueue::Handed(int id) {
  in_flight_.emplace_back(id, std::move(waiting_.front()));
  waiting_.pop_front();
}

bool MqttQueue::Acknowledged(int id) {
  const auto at = std::find_if(in_flight_.begin(), in_flight_.end(),
                               [id](const auto& handed) { return handed.first == id; });
  if (at == in_flight_.end()) return false;
  // Copied out before the erase, which would leave at dangling.
  const uint64_t seq = at->second.seq;
  in_flight_.erase(at);
  if (!spool_) return true;
  Spooled(spool_->MarkDone(seq));
  if (spool_ && spool_->WorthCompacting()) {
    // Handed records are older than waiting ones, so they go first and the rewritten spool keeps
    // ascending order. Leaving them out would lose them if the run ended before their
    // acknowledgement.
    std::deque<SpooledRecord> live;
    for (const auto& handed : in_flight_) live.push_back(handed.second);
    live.insert(live.end(), waiting_.begin(), waiting_.end());
    Spooled(spool_->Compact(live));
  }
  return true;
}

const std::string* MqttQueue::Newest() const {
  if (!waiting_.empty()) return &waiting_.back().record;
  return in_flight_.empty() ? nullptr : &in_flight_.back().second.record;
}
