#include "sensorreport/record_merge.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <queue>
#include <utility>

namespace {

struct Source {
  CsvFile file;
  Record head;          // the next record of the file
  bool opened = false;  // read from its start again when the merge reaches its first record
  bool has_records = false;
  std::optional<Record> last;       // a plain file's last record
  std::optional<int64_t> since_ms;  // where the reading is to begin, when not at the start
};

// The sources in the order of their next record's time, the earlier named first at a tie.
using Queue = std::priority_queue<std::pair<int64_t, size_t>,
                                  std::vector<std::pair<int64_t, size_t>>, std::greater<>>;

// The record of a port given last; a record of that port and time again is a duplicate.
class Duplicates {
 public:
  bool Repeated(const Record& record) {
    for (auto& [port, time_ms] : last_) {
      if (port != record.port) continue;
      if (time_ms == record.time_ms) return true;
      time_ms = record.time_ms;
      return false;
    }
    last_.emplace_back(record.port, record.time_ms);
    return false;
  }

 private:
  std::vector<std::pair<std::string, int64_t>> last_;
};

// The latest time of each port, as the files' last records give it.
class Latest {
 public:
  void Note(const Record& record) {
    for (auto& [port, time_ms] : latest_) {
      if (port != record.port) continue;
      time_ms = std::max(time_ms, record.time_ms);
      return;
    }
    latest_.emplace_back(record.port, record.time_ms);
  }
  // Nothing for a port that no file's last record names.
  std::optional<int64_t> Of(const std::string& port) const {
    for (const auto& [name, time_ms] : latest_) {
      if (name == port) return time_ms;
    }
    return std::nullopt;
  }
  // Whether a record lies in the recent past of its port, as far as the last records tell: all
  // records of a port they do not name do. Where a file holds a later record than its last one,
  // the past taken is longer than need be, never shorter.
  bool Recent(const Record& record, int64_t recent_ms) const {
    const std::optional<int64_t> latest = Of(record.port);
    return !latest || record.time_ms >= *latest - recent_ms;
  }

 private:
  std::vector<std::pair<std::string, int64_t>> latest_;
};

}  // namespace

MergeResult MergeRecords(const std::vector<MergeFile>& files, int64_t recent_ms,
                         const MergeSinks& sinks) {
  std::vector<std::unique_ptr<Source>> sources;
  Latest latest;
  // Where each file begins and ends; a plain file is closed again until the merge reaches it.
  for (size_t i = 0; i < files.size(); ++i) {
    Source& source = *sources.emplace_back(std::make_unique<Source>());
    ReadResult read = OpenCsvFile(source.file, files[i].path);
    if (read.end == ReadEnd::kRecord) read = NextRecord(source.file, source.head);
    if (read.end == ReadEnd::kEnded) sinks.on_file_end(i, source.file);
    if (read.end != ReadEnd::kRecord) {
      CloseCsvFile(source.file);
      if (read.end == ReadEnd::kEnded) continue;
      return {read.end, i, read.error};
    }
    source.has_records = true;
    source.opened = !source.file.regular;
    if (!source.file.regular) continue;
    if (Record last; LastRecord(source.file, last)) {
      latest.Note(last);
      if (files[i].summed) source.last = std::move(last);
    }
    CloseCsvFile(source.file);
  }
  Queue queue;
  Queue passed;
  for (size_t i = 0; i < sources.size(); ++i) {
    Source& source = *sources[i];
    if (!source.has_records) continue;
    if (source.last) {
      const int64_t since_ms = *latest.Of(source.last->port) - recent_ms;
      if (source.last->time_ms < since_ms) {
        passed.emplace(source.head.time_ms, i);
        continue;
      }
      if (source.head.time_ms < since_ms) source.since_ms = since_ms;
    }
    queue.emplace(source.head.time_ms, i);
  }
  for (; !passed.empty(); passed.pop()) {
    const size_t i = passed.top().second;
    sinks.on_file_passed(i, sources[i]->last->port);
  }
  Duplicates duplicates;
  while (!queue.empty()) {
    const size_t i = queue.top().second;
    queue.pop();
    Source& source = *sources[i];
    ReadResult read;
    if (source.opened) {
      if (!duplicates.Repeated(source.head))
        sinks.on_record(source.head, i, latest.Recent(source.head, recent_ms));
    } else {
      source.opened = true;
      read = OpenCsvFile(source.file, files[i].path);
      if (read.end == ReadEnd::kRecord && source.since_ms) {
        // The header first, which the halving needs to read the records it lands on.
        read = NextRecord(source.file, source.head);
        if (read.end == ReadEnd::kRecord) SeekToTime(source.file, *source.since_ms);
      }
    }
    if (read.end == ReadEnd::kRecord) read = NextRecord(source.file, source.head);
    // The file's records go on without the queue while they come before every other file's.
    while (read.end == ReadEnd::kRecord && source.opened &&
           (queue.empty() || std::pair(source.head.time_ms, i) < queue.top())) {
      if (!duplicates.Repeated(source.head))
        sinks.on_record(source.head, i, latest.Recent(source.head, recent_ms));
      read = NextRecord(source.file, source.head);
    }
    if (read.end == ReadEnd::kRecord) {
      queue.emplace(source.head.time_ms, i);
      continue;
    }
    if (read.end == ReadEnd::kEnded) sinks.on_file_end(i, source.file);
    CloseCsvFile(source.file);
    if (read.end != ReadEnd::kEnded) return {read.end, i, read.error};
  }
  return {};
}
