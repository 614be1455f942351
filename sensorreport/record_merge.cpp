#include "sensorreport/record_merge.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <queue>
#include <utility>

namespace {

// A piece of a file that steps back: the records of one port, from the skip-th after the line
// that begins at from on, count of them, in the order of time.
struct Run {
  PortName port;
  std::optional<ReadPosition> from;  // nothing for the file's start
  uint64_t skip = 0;
  uint64_t count = 0;
  int64_t first_ms = 0;
};

struct Source {
  size_t file = 0;  // the index of its file among those merged
  CsvFile csv;
  const Record* head = nullptr;  // the next record of the file, where the file holds it
  int64_t head_ms = 0;           // its time, kept when the file is closed
  bool opened = false;  // read from its start again when the merge reaches its first record
  bool has_records = false;
  std::optional<Record> last;        // a plain file's last record
  std::optional<int64_t> since_ms;   // where the reading is to begin, when not at the start
  std::optional<ReadPosition> from;  // where the reading goes on, when not at the start
  std::optional<Run> run;            // only the records of this run
  bool scanned = false;              // read whole for its runs already, its end told then
};

// The sources in the order of their next record's time, the earlier named first at a tie.
using Queue = std::priority_queue<std::pair<int64_t, size_t>,
                                  std::vector<std::pair<int64_t, size_t>>, std::greater<>>;

// What the merge knows of each port: the latest time that the files' last records give (nothing
// while they give none), and the time of the record given last, as a record of that port and
// time again is a duplicate, and one of an earlier time out of order.
struct Port {
  PortName name;
  std::optional<int64_t> latest_ms;
  int64_t given_ms = std::numeric_limits<int64_t>::min();
};

Port& NewPort(std::vector<Port>& ports, const PortName& name) {
  return ports.emplace_back(Port{name, std::nullopt});
}

// Inline, as every record passes here, with a new port made apart.
[[gnu::always_inline]] inline Port& PortOf(std::vector<Port>& ports, const PortName& name) {
  for (Port& port : ports) {
    if (port.name == name) return port;
  }
  return NewPort(ports, name);
}

void NoteLatest(std::vector<Port>& ports, const PortName& name, int64_t time_ms) {
  std::optional<int64_t>& latest_ms = PortOf(ports, name).latest_ms;
  latest_ms = std::max(latest_ms.value_or(time_ms), time_ms);
}

// The file opened and, where its reading goes on, read on to there.
ReadResult OpenAt(CsvFile& csv, const std::string& path, const std::optional<ReadPosition>& from) {
  ReadResult read = OpenCsvFile(csv, path);
  if (read.end == ReadEnd::kRecord && from) read = ReadOnFrom(csv, *from);
  return read;
}

// The next record of a run's port, as far as the run goes.
ReadResult NextOfRun(Source& source) {
  Run& run = *source.run;
  while (run.count > 0) {
    const ReadResult read = NextRecord(source.csv, source.head);
    if (read.end != ReadEnd::kRecord) return read;
    if (!(source.head->port == run.port)) continue;
    if (run.skip > 0) {
      --run.skip;
      continue;
    }
    --run.count;
    return read;
  }
  return {ReadEnd::kEnded};
}

// The next record of the source. Inline, as every record passes here.
[[gnu::always_inline]] inline ReadResult Next(Source& source) {
  if (source.run) [[unlikely]] {
    return NextOfRun(source);
  }
  return NextRecord(source.csv, source.head);
}

// What the reading of a file for its runs gathers of each of its ports.
struct PortRuns {
  PortName name;
  uint64_t seen = 0;            // its records so far
  uint64_t seen_at_anchor = 0;  // those before the line where a run's reading may begin
  int64_t last_ms = 0;
  int64_t latest_ms = 0;
  size_t run = 0;  // the run under way
};

struct FileRuns {
  int64_t first_ms = 0;   // the time of its first record
  std::vector<Run> runs;  // nothing when the file's records all go forward, or need too many
  std::vector<std::pair<PortName, int64_t>> latest;  // each port's latest time
  bool stepped_back = false;
};

// Reads a file opened (and read on to from) whole, for the runs in which its ports' records go
// forward in time. A run's reading begins at a line's start before the block of its first record:
// the line under way when that block was read, whose start the bytes kept of it tell.
ReadResult ReadRuns(CsvFile& csv, const std::optional<ReadPosition>& from, FileRuns& out) {
  std::vector<PortRuns> ports;
  // Where a run's reading may begin; from's start (nothing: the file's start) until a block ends.
  ReadPosition anchor = from.value_or(ReadPosition{});
  bool anchored = from.has_value();
  bool in_order = true;
  bool too_many = false;  // runs: the file is taken as it stands
  int64_t before_ms = std::numeric_limits<int64_t>::min();
  for (;;) {
    if (csv.next == csv.stream.records.size() && !csv.stream.partial_too_long && csv.offset > 0) {
      const off_t start = csv.offset - static_cast<off_t>(csv.stream.partial.size());
      anchor = ReadPosition{};
      anchor.offset = start;
      anchor.line = 1;
      anchored = true;
      for (PortRuns& port : ports) port.seen_at_anchor = port.seen;
    }
    const Record* record = nullptr;
    const ReadResult read = NextRecord(csv, record);
    if (read.end != ReadEnd::kRecord) {
      if (read.end != ReadEnd::kEnded) return read;
      break;
    }
    if (ports.empty()) out.first_ms = record->time_ms;
    in_order = in_order && record->time_ms >= before_ms;
    before_ms = record->time_ms;
    auto port = std::find_if(ports.begin(), ports.end(),
                             [&](const PortRuns& p) { return p.name == record->port; });
    const bool first = port == ports.end();
    if (first) {
      port = ports.insert(ports.end(), PortRuns{record->port, 0, 0, 0, record->time_ms, 0});
    }
    const bool back = !first && record->time_ms < port->last_ms;
    out.stepped_back = out.stepped_back || back;
    if ((first || back) && !too_many) {
      too_many = out.runs.size() == MAX_RUNS;
      port->run = out.runs.size();
      out.runs.push_back({port->name, anchored ? std::optional(anchor) : std::nullopt,
                          port->seen - port->seen_at_anchor, 0, record->time_ms});
    }
    if (!too_many) ++out.runs[port->run].count;
    ++port->seen;
    port->last_ms = record->time_ms;
    port->latest_ms = std::max(port->latest_ms, record->time_ms);
  }
  for (const PortRuns& port : ports) out.latest.emplace_back(port.name, port.latest_ms);
  if (in_order || too_many) out.runs.clear();
  return {ReadEnd::kEnded};
}

MergeResult FailureOf(const ReadResult& read, size_t file) {
  MergeResult result;
  result.end = read.end;
  result.file = file;
  result.error = ErrorText(read);
  return result;
}

// One merge: its files' sources, what it knows of each port, the files that stepped back. It
// goes in three steps: each file's place (where it begins and ends, its runs), the sources to
// read in the order of their first records, and their records merged through a queue.
class Merge {
 public:
  Merge(const std::vector<MergeFile>& files, int64_t recent_ms, const MergeSinks& sinks,
        MergeOrder order)
      : files_(files), recent_ms_(recent_ms), sinks_(sinks), order_(order) {}

  MergeResult Result() {
    for (size_t i = 0; i < files_.size(); ++i) {
      if (std::optional<MergeResult> failed = PlaceFile(i)) return *failed;
    }
    // Records out of order are given as they come only where the merge cannot be made again.
    again_by_runs_ = order_ == MergeOrder::kAsStored && all_plain_;
    Queue queue = QueueSources();
    if (std::optional<MergeResult> ended = MergeQueue(queue)) return *ended;
    MergeResult result;
    result.stepped_back = std::move(stepped_back_);
    return result;
  }

 private:
  // Where file i begins and ends; a plain file is closed again until the merge reaches it.
  // Nothing, or the failure that ends the merge.
  std::optional<MergeResult> PlaceFile(size_t i) {
    Source& source = *sources_.emplace_back(std::make_unique<Source>());
    source.file = i;
    source.from = files_[i].from;
    const ReadResult read = OpenAt(source.csv, files_[i].path, source.from);
    // By runs, a file summed up already is read whole too: the halving that finds its recent
    // past needs it in order, which only its reading tells.
    if (read.end == ReadEnd::kRecord && order_ == MergeOrder::kByRuns && source.csv.regular) {
      return PlaceByRuns(source);
    }
    return PlaceAsStored(source, read);
  }

  // The file (the last source) read whole for its runs: its records as they stand when they
  // go forward, otherwise its runs in its place, in the order of the file.
  std::optional<MergeResult> PlaceByRuns(Source& source) {
    const size_t i = source.file;
    FileRuns found;
    const ReadResult read = ReadRuns(source.csv, source.from, found);
    if (read.end == ReadEnd::kEnded) sinks_.on_file_end(i, source.csv);
    CloseCsvFile(source.csv);
    if (read.end != ReadEnd::kEnded) return FailureOf(read, i);
    if (found.stepped_back) stepped_back_.push_back(i);
    for (const auto& [port, latest_ms] : found.latest) NoteLatest(ports_, port, latest_ms);
    if (found.latest.empty()) return std::nullopt;
    source.scanned = true;
    source.has_records = true;
    source.head_ms = found.first_ms;
    if (found.runs.empty()) return std::nullopt;
    sources_.pop_back();
    for (const Run& run : found.runs) {
      Source& piece = *sources_.emplace_back(std::make_unique<Source>());
      piece.file = i;
      piece.head_ms = run.first_ms;
      piece.has_records = true;
      piece.scanned = true;
      piece.from = run.from;
      piece.run = run;
    }
    return std::nullopt;
  }

  // The file's first record read, and its last one for its port's latest time.
  std::optional<MergeResult> PlaceAsStored(Source& source, ReadResult read) {
    const size_t i = source.file;
    if (read.end == ReadEnd::kRecord) read = NextRecord(source.csv, source.head);
    if (read.end == ReadEnd::kEnded) sinks_.on_file_end(i, source.csv);
    if (read.end != ReadEnd::kRecord) {
      CloseCsvFile(source.csv);
      if (read.end == ReadEnd::kEnded) return std::nullopt;
      if (read.end == ReadEnd::kStopped || !files_[i].may_leave_out) return FailureOf(read, i);
      sinks_.on_file_left_out(FailureOf(read, i));
      return std::nullopt;
    }
    source.head_ms = source.head->time_ms;
    source.has_records = true;
    source.opened = !source.csv.regular;
    all_plain_ = all_plain_ && source.csv.regular;
    if (!source.csv.regular) return std::nullopt;
    if (Record last; LastRecord(source.csv, last)) {
      NoteLatest(ports_, last.port, last.time_ms);
      if (files_[i].summed) source.last = last;
    }
    CloseCsvFile(source.csv);
    return std::nullopt;
  }

  // The sources with records, in the order of their first ones. A file summed up already whose
  // last record is older than its port's recent past is passed over (and said so, in the same
  // order); one that reaches into it is read from there.
  Queue QueueSources() {
    Queue queue;
    Queue passed;
    for (size_t i = 0; i < sources_.size(); ++i) {
      Source& source = *sources_[i];
      if (!source.has_records) continue;
      if (source.last) {
        const int64_t since_ms = *PortOf(ports_, source.last->port).latest_ms - recent_ms_;
        if (source.last->time_ms < since_ms) {
          passed.emplace(source.head_ms, i);
          continue;
        }
        if (source.head_ms < since_ms) source.since_ms = since_ms;
      }
      queue.emplace(source.head_ms, i);
    }
    for (; !passed.empty(); passed.pop()) {
      const Source& source = *sources_[passed.top().second];
      sinks_.on_file_passed(source.file, source.last->port);
    }
    return queue;
  }

  // The records of the queue's sources, each source read on while its records come before every
  // other's. Nothing once all are given, or how the merge ended early.
  std::optional<MergeResult> MergeQueue(Queue& queue) {
    while (!queue.empty()) {
      const size_t i = queue.top().second;
      queue.pop();
      Source& source = *sources_[i];
      ReadResult read;
      if (source.opened) {
        if (!Give(*source.head, source.file)) return Again();
      } else {
        read = OpenWhereReached(source);
      }
      if (read.end == ReadEnd::kRecord) read = Next(source);
      while (read.end == ReadEnd::kRecord &&
             (queue.empty() || std::pair(source.head->time_ms, i) < queue.top())) {
        if (!Give(*source.head, source.file)) return Again();
        read = Next(source);
      }
      if (read.end == ReadEnd::kRecord) {
        queue.emplace(source.head->time_ms, i);
        continue;
      }
      if (read.end == ReadEnd::kEnded && !source.scanned)
        sinks_.on_file_end(source.file, source.csv);
      CloseCsvFile(source.csv);
      if (read.end != ReadEnd::kEnded) {
        CloseAll();
        return FailureOf(read, source.file);
      }
    }
    return std::nullopt;
  }

  // A closed source opened as the merge reaches its first record: read on to where its reading
  // goes on, or, for a recent past, halved to about its start.
  ReadResult OpenWhereReached(Source& source) {
    source.opened = true;
    ReadResult read = OpenAt(source.csv, files_[source.file].path, source.from);
    if (read.end == ReadEnd::kRecord && !source.from && source.since_ms) {
      // The header first, which the halving needs to read the records it lands on.
      read = NextRecord(source.csv, source.head);
      if (read.end == ReadEnd::kRecord) SeekToTime(source.csv, *source.since_ms);
    }
    return read;
  }

  // A record once, and whether it lies in the recent past of its port as far as the last records
  // tell: all records of a port they do not name do. Where a file holds a later record than its
  // last one, the past taken is longer than need be, never shorter. False for a record out of
  // order when the merge is to be made again by runs. Inline, as every record passes here.
  [[gnu::always_inline]] inline bool Give(const Record& record, size_t file) {
    Port& port = PortOf(ports_, record.port);
    if (record.time_ms <= port.given_ms) [[unlikely]] {
      if (record.time_ms == port.given_ms) return true;
      if (again_by_runs_) return false;
    }
    port.given_ms = record.time_ms;
    sinks_.on_record(record, file,
                     !port.latest_ms || record.time_ms >= *port.latest_ms - recent_ms_);
    return true;
  }

  MergeResult Again() {
    CloseAll();
    MergeResult result;
    result.end = ReadEnd::kRecord;
    result.out_of_order = true;
    return result;
  }

  void CloseAll() {
    for (const std::unique_ptr<Source>& source : sources_) CloseCsvFile(source->csv);
  }

  const std::vector<MergeFile>& files_;
  const int64_t recent_ms_;
  const MergeSinks& sinks_;
  const MergeOrder order_;
  std::vector<std::unique_ptr<Source>> sources_;
  std::vector<Port> ports_;
  std::vector<size_t> stepped_back_;
  bool all_plain_ = true;  // so that every file can be read again, by runs
  bool again_by_runs_ = false;
};

}  // namespace

MergeResult MergeRecords(const std::vector<MergeFile>& files, int64_t recent_ms,
                         const MergeSinks& sinks, MergeOrder order) {
  return Merge(files, recent_ms, sinks, order).Result();
}
