// The records of several CSV files as one stream in the order of time, as a port's archive is
// read: monthly files, rotated files, in whatever order they are named. A record whose port and
// time came just before (from another file, or twice in one) is given once. Files are opened one
// after the other as the time reaches them, so only files whose times overlap are open together,
// and what is kept does not grow with the number of files.
//
// A plain file whose records are summed up already (sensorreport/summary_cache.h) need give only
// the records of the recent past of its port: such a file is not read at all when its last
// record is older, and is read from about the start of that past, found by halving the file,
// when it reaches into it; so the cost follows the recent past and the files that changed, not
// the archive's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sensorreport/csv_file.h"
#include "sensorreport/record.h"

struct MergeResult {
  ReadEnd end = ReadEnd::kEnded;  // kEnded once every file is read whole
  size_t file = 0;                // otherwise the file that failed, and why
  std::string error;
};

struct MergeSinks {
  // A record, the index of the file it came from, and whether it lies in the recent past of its
  // port (an older one counts only in the figures over all records).
  std::function<void(const Record&, size_t, bool)> on_record;
  // A file read to its end: what it skipped (from its read_from on).
  std::function<void(size_t, const CsvFile&)> on_file_end;
  // A file not read, as it holds nothing new or recent, and the port of its last record; these
  // files come in the order of their first records, before any record.
  std::function<void(size_t, const PortName&)> on_file_passed;
  // A file that may be left out and is, as it cannot be read or is not sensorlog's CSV: which,
  // and why. It comes before any record.
  std::function<void(const MergeResult&)> on_file_left_out = {};
};

struct MergeFile {
  std::string path;
  bool summed = false;  // its records are summed up already: only its recent past is wanted
  // Its records up to there were given to an earlier page: only those after it are read.
  std::optional<ReadPosition> from;
  // One found among others (in a folder, by a pattern): left out, not failed, when it cannot be
  // read or is not sensorlog's CSV.
  bool may_leave_out = false;
};

// recent_ms: the span up to each port's latest record whose records are wanted, or are recent.
MergeResult MergeRecords(const std::vector<MergeFile>& files, int64_t recent_ms,
                         const MergeSinks& sinks);
