// The page's sections from the input files: one per port, its records from every file that
// holds them merged in the order of time, and one for each name that gave no record at all.
// Where the summary cache holds the reading of the page before and it still serves, the reading
// goes on from there, and only the bytes written since are read. Otherwise the figures over all
// records come from each file's share of them: from the cache where its entry still serves (then
// only the file's recent past is read), else from its records read whole. Both give the page of
// every record read whole.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sensorreport/input_files.h"
#include "sensorreport/port_report.h"
#include "sensorreport/record_merge.h"
#include "sensorreport/summary_cache.h"

// What a file held that is not a record, to be said.
struct SkippedRows {
  std::string path;
  uint64_t rows = 0;
  std::array<uint64_t, SKIP_REASONS> rows_for{};  // of each SkipReason
  std::vector<SkippedLine> first;                 // their lines counted from read_from
  uint64_t read_from = 0;  // the byte where the reading began: 0, or where the recent past does
};

struct Archive {
  MergeResult read;               // kEnded when every file was read
  std::vector<PortReport> ports;  // in the order of the names that first gave their records
  std::vector<SkippedRows> skipped;
  // The files found in a folder or by a pattern that were left out: which, and why.
  std::vector<MergeResult> left_out;
  SummaryCache cache;  // for the next page
};

Archive ReadArchive(const std::vector<std::string>& names, const std::vector<InputFile>& files,
                    const SummaryCache& cache);
