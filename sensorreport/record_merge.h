// The records of several CSV files as one stream in the order of time, as a port's archive is
// read whole: monthly files, rotated files, in whatever order they are named. A record whose
// port and time came just before (from another file, or twice in one) is given once. Files are
// opened one after the other as the time reaches them, so only files whose times overlap are
// open together, and what is kept does not grow with the number of files.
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
  // A file read to its end: what its stream skipped.
  std::function<void(size_t, const CsvStream&)> on_file_end;
};

MergeResult MergeRecords(const std::vector<std::string>& paths, const MergeSinks& sinks);
