// The records of several CSV files as one stream in the order of time, as a port's archive is
// read: monthly files, rotated files, in whatever order they are named. A record whose port and
// time came just before (from another file, or twice in one) is given once. Files are opened one
// after the other as the time reaches them, so only files whose times overlap are open together,
// and what is kept does not grow with the number of files.
//
// Only the recent past of each port may be asked for: then a plain file whose last record is
// older is not read at all, and one that reaches into it is read from about its start, found by
// halving the file, so the cost follows the span asked for, not the archive's length.
#pragma once

#include <cstddef>
#include <functional>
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
  // A record, and the index of the file it came from.
  std::function<void(const Record&, size_t)> on_record;
  // A file read to its end: what it skipped (from its read_from on).
  std::function<void(size_t, const CsvFile&)> on_file_end;
  // A file that holds records, all of them before the recent past asked for, and the port of
  // its last record; the files in the order of their first records, before any other sink.
  std::function<void(size_t, const std::string&)> on_file_passed;
};

// recent_ms: the span up to each port's latest record whose records are wanted; 0 for all.
MergeResult MergeRecords(const std::vector<std::string>& paths, int64_t recent_ms,
                         const MergeSinks& sinks);
