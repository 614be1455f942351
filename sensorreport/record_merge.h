// The records of several CSV files as one stream in the order of time, as a port's archive is
// read: monthly files, rotated files, in whatever order they are named. A record whose port and
// time came just before (from another file, or twice in one) is given once. Files are opened one
// after the other as the time reaches them, so only files whose times overlap are open together,
// and what is kept does not grow with the number of files.
//
// Each port's records come in the order of time also where a file steps back (its recorder's
// clock was set back): the merge takes each file's records as they stand until one of a port
// comes before one given already; it then stops, and is to be made again by runs, which reads
// each plain file first for where its ports step back and merges the pieces between as files of
// their own.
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
  // A port's record came before one given already: the records given are to be dropped and the
  // merge made again by runs (end is then kRecord).
  bool out_of_order = false;
  // By runs: the files in which a port's records step back in time, whose figures must not be
  // taken for those of a file in order (sensorreport/summary_cache.h: they are read whole).
  std::vector<size_t> stepped_back;
};

enum class MergeOrder {
  kAsStored,  // each file's records as they stand, until a port's come out of the order of time
  kByRuns,    // each plain file read first for the runs in which its ports' records go forward
};

// A file whose ports' records need more runs than this (one for each port and one more at each
// step back) is merged as it stands, its records as they come, so that the files open at once
// stay few.
constexpr size_t MAX_RUNS = 64;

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
                         const MergeSinks& sinks, MergeOrder order = MergeOrder::kAsStored);
