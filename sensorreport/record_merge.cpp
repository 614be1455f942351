#include "sensorreport/record_merge.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <queue>
#include <utility>

namespace {

struct Source {
  CsvFile file;
  const Record* head = nullptr;  // the next record of the file, where the file holds it
  int64_t head_ms = 0;           // its time, kept when the file is closed
  bool opened = false;  // read from its start again when the merge reaches its first record
  bool has_records = false;
  std::optional<Record> last;       // a plain file's last record
  std::optional<int64_t> since_ms;  // where the reading is to begin, when not at the start
};

// The sources in the order of their next record's time, the earlier named first at a tie.
using Queue = std::priority_queue<std::pair<int64_t, size_t>,
                                  std::vector<std::pair<int64_t, size_t>>, std::greater<>>;

// What the merge knows of each port: the latest time that the files' last records give (nothing
// while they give none), and the time of the record given last, as a record of that port and
// time again is a duplicate.
struct Port {
  PortName name;
  std::optional<int64_t> latest_ms;
  std::optional<int64_t> given_ms;
};

Port& NewPort(std::vector<Port>& ports, const PortName& name) {
  return ports.emplace_back(Port{name, std::nullopt, std::nullopt});
}

// Inline, as every record passes here, with a new port made apart.
[[gnu::always_inline]] inline Port& PortOf(std::vector<Port>& ports, const PortName& name) {
  for (Port& port : ports) {
    if (port.name == name) return port;
  }
  return NewPort(ports, name);
}

}  // namespace

MergeResult MergeRecords(const std::vector<MergeFile>& files, int64_t recent_ms,
                         const MergeSinks& sinks) {
  std::vector<std::unique_ptr<Source>> sources;
  std::vector<Port> ports;
  // Where each file begins and ends; a plain file is closed again until the merge reaches it.
  for (size_t i = 0; i < files.size(); ++i) {
    Source& source = *sources.emplace_back(std::make_unique<Source>());
    ReadResult read = OpenCsvFile(source.file, files[i].path);
    if (read.end == ReadEnd::kRecord && files[i].from) {
      read = ReadOnFrom(source.file, *files[i].from);
    }
    if (read.end == ReadEnd::kRecord) read = NextRecord(source.file, source.head);
    if (read.end == ReadEnd::kEnded) sinks.on_file_end(i, source.file);
    if (read.end != ReadEnd::kRecord) {
      CloseCsvFile(source.file);
      if (read.end == ReadEnd::kEnded) continue;
      if (read.end == ReadEnd::kStopped || !files[i].may_leave_out) {
        return {read.end, i, ErrorText(read)};
      }
      sinks.on_file_left_out({read.end, i, ErrorText(read)});
      continue;
    }
    source.head_ms = source.head->time_ms;
    source.has_records = true;
    source.opened = !source.file.regular;
    if (!source.file.regular) continue;
    if (Record last; LastRecord(source.file, last)) {
      std::optional<int64_t>& latest_ms = PortOf(ports, last.port).latest_ms;
      latest_ms = std::max(latest_ms.value_or(last.time_ms), last.time_ms);
      if (files[i].summed) source.last = last;
    }
    CloseCsvFile(source.file);
  }
  Queue queue;
  Queue passed;
  for (size_t i = 0; i < sources.size(); ++i) {
    Source& source = *sources[i];
    if (!source.has_records) continue;
    if (source.last) {
      const int64_t since_ms = *PortOf(ports, source.last->port).latest_ms - recent_ms;
      if (source.last->time_ms < since_ms) {
        passed.emplace(source.head_ms, i);
        continue;
      }
      if (source.head_ms < since_ms) source.since_ms = since_ms;
    }
    queue.emplace(source.head_ms, i);
  }
  for (; !passed.empty(); passed.pop()) {
    const size_t i = passed.top().second;
    sinks.on_file_passed(i, sources[i]->last->port);
  }
  // A record once, and whether it lies in the recent past of its port as far as the last records
  // tell: all records of a port they do not name do. Where a file holds a later record than its
  // last one, the past taken is longer than need be, never shorter.
  const auto give = [&](const Record& record, size_t i) {
    Port& port = PortOf(ports, record.port);
    if (port.given_ms == record.time_ms) return;
    port.given_ms = record.time_ms;
    sinks.on_record(record, i, !port.latest_ms || record.time_ms >= *port.latest_ms - recent_ms);
  };
  while (!queue.empty()) {
    const size_t i = queue.top().second;
    queue.pop();
    Source& source = *sources[i];
    ReadResult read;
    if (source.opened) {
      give(*source.head, i);
    } else {
      source.opened = true;
      read = OpenCsvFile(source.file, files[i].path);
      if (read.end == ReadEnd::kRecord && files[i].from) {
        read = ReadOnFrom(source.file, *files[i].from);
      } else if (read.end == ReadEnd::kRecord && source.since_ms) {
        // The header first, which the halving needs to read the records it lands on.
        read = NextRecord(source.file, source.head);
        if (read.end == ReadEnd::kRecord) SeekToTime(source.file, *source.since_ms);
      }
    }
    if (read.end == ReadEnd::kRecord) read = NextRecord(source.file, source.head);
    // The file's records go on without the queue while they come before every other file's.
    while (read.end == ReadEnd::kRecord && source.opened &&
           (queue.empty() || std::pair(source.head->time_ms, i) < queue.top())) {
      give(*source.head, i);
      read = NextRecord(source.file, source.head);
    }
    if (read.end == ReadEnd::kRecord) {
      queue.emplace(source.head->time_ms, i);
      continue;
    }
    if (read.end == ReadEnd::kEnded) sinks.on_file_end(i, source.file);
    CloseCsvFile(source.file);
    if (read.end != ReadEnd::kEnded) return {read.end, i, ErrorText(read)};
  }
  return {};
}
