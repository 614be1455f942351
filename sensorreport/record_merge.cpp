#include "sensorreport/record_merge.h"

#include <cstdint>
#include <memory>
#include <queue>
#include <utility>

namespace {

struct Source {
  CsvFile file;
  Record head;          // the next record of the file
  bool opened = false;  // read from its start again when the merge reaches its first record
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

}  // namespace

MergeResult MergeRecords(const std::vector<std::string>& paths, const MergeSinks& sinks) {
  std::vector<std::unique_ptr<Source>> sources;
  Queue queue;
  // Where each file begins; a plain file is closed again until the merge reaches it.
  for (size_t i = 0; i < paths.size(); ++i) {
    Source& source = *sources.emplace_back(std::make_unique<Source>());
    ReadResult read = OpenCsvFile(source.file, paths[i]);
    if (read.end == ReadEnd::kRecord) read = NextRecord(source.file, source.head);
    if (read.end == ReadEnd::kEnded) sinks.on_file_end(i, source.file.stream);
    if (read.end != ReadEnd::kRecord) {
      CloseCsvFile(source.file);
      if (read.end == ReadEnd::kEnded) continue;
      return {read.end, i, read.error};
    }
    source.opened = !source.file.regular;
    if (source.file.regular) CloseCsvFile(source.file);
    queue.emplace(source.head.time_ms, i);
  }
  Duplicates duplicates;
  while (!queue.empty()) {
    const size_t i = queue.top().second;
    queue.pop();
    Source& source = *sources[i];
    ReadResult read;
    if (source.opened) {
      if (!duplicates.Repeated(source.head)) sinks.on_record(source.head, i);
    } else {
      source.opened = true;
      read = OpenCsvFile(source.file, paths[i]);
    }
    if (read.end == ReadEnd::kRecord) read = NextRecord(source.file, source.head);
    if (read.end == ReadEnd::kRecord) {
      queue.emplace(source.head.time_ms, i);
      continue;
    }
    if (read.end == ReadEnd::kEnded) sinks.on_file_end(i, source.file.stream);
    CloseCsvFile(source.file);
    if (read.end != ReadEnd::kEnded) return {read.end, i, read.error};
  }
  return {};
}
