// What one page read, kept for the next, so that the next reads as little as it can. The CSV
// stays the truth: a cache that is missing, torn, altered (its last line checks the rest) or of
// another form is made again, and nothing in it serves a file that is not proven to be the one
// it was made from.
//
// Two things are kept. For each file, what the figures over all records owe to it: that serves
// while the file (by device and inode, whatever its name now) has the size and the time of its
// last change it had, so a page reads only the recent past of such files and the files that
// changed. And the whole reading as it stood after the last record: every port's report before
// it was cut to its windows, and where each file's reading ended. That serves a page of the same
// names, files and zone when every file is the one read, unchanged or only grown (device and
// inode, not shorter, the same bytes at the start and at the end of what was read, and for a
// file of the same size the same time of change), and then only what was written since is read
// (sensorreport/archive.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sensorreport/atomic_file.h"
#include "sensorreport/csv_file.h"
#include "sensorreport/port_report.h"
#include "sensorreport/summaries.h"

struct CachedFile {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t changed_ns = 0;  // the time of the file's last change, in nanoseconds
  std::vector<std::pair<PortName, AllTime>> ports;  // the figures of each port's records
};

// A file as the reading left it: its entry (its size the bytes read), a check of those bytes,
// where the reading ended.
struct ReadFile {
  std::string path;
  size_t name = 0;  // which of the names gave it
  CachedFile entry;
  uint64_t check = 0;
  ReadPosition position;
};

struct ReadSection {
  size_t name = 0;
  PortReport report;     // before EndReport; its figures over all records are not kept
  size_t last_file = 0;  // of files
};

struct ReadState {
  std::vector<std::string> names;
  std::string zone;
  int64_t last_ms = 0;  // the time of the last record read; every record came in time order
  std::vector<bool> gave_records;  // of each name
  std::vector<ReadFile> files;     // in the order of the input files
  std::vector<ReadSection> sections;
};

struct SummaryCache {
  std::vector<CachedFile> files;
  std::optional<ReadState> state;
};

// The most a cache holds: some fifteen times what the pages of four ports need (a year of
// minute records, in monthly files). A larger file is none of this program's, and is not read.
constexpr uint64_t MAX_CACHE_BYTES = uint64_t{16} << 20;

// Nothing when the file is missing, is not a plain file, is larger than MAX_CACHE_BYTES or is not
// a cache of this form.
SummaryCache LoadSummaryCache(const std::string& path);
// Not written (kFailed, saying why) when it would be larger than MAX_CACHE_BYTES.
WriteResult SaveSummaryCache(const std::string& path, const SummaryCache& cache);

// The entry of a plain file as it stands (no figures yet); nothing for any other file.
std::optional<CachedFile> EntryOf(const std::string& path);
// The entry in the cache for the file as the entry says it stands now; nothing when the file is
// new or has changed.
std::optional<CachedFile> CachedEntry(const std::vector<CachedFile>& cache, const CachedFile& now);

// A check of the first and the last bytes of the file's first size bytes, when path is still the
// file of entry and holds that many; nothing otherwise.
std::optional<uint64_t> CheckOfBytes(const std::string& path, const CachedFile& entry,
                                     uint64_t size);
// The zone the local days were made in: TZ, or the system's zone file it stands for.
std::string ZoneOfDays();
