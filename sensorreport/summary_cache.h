// What the figures over all records owe to each file, kept from one page to the next, so that
// the next page reads only the recent past of the files that did not change. The CSV stays the
// truth: an entry serves only while its file (by device and inode, whatever its name now) has
// the size and the time of its last change that it had when the entry was made; a file that
// changed (the month being recorded) is read whole again. A cache that is missing, torn or of
// another form is made again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sensorreport/atomic_file.h"
#include "sensorreport/summaries.h"

struct CachedFile {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t changed_ns = 0;  // the time of the file's last change, in nanoseconds
  std::vector<std::pair<std::string, AllTime>> ports;  // the figures of each port's records
};

// Nothing when the file is missing or is not a cache of this form.
std::vector<CachedFile> LoadSummaryCache(const std::string& path);
WriteResult SaveSummaryCache(const std::string& path, const std::vector<CachedFile>& files);

// The entry of a plain file as it stands (no figures yet); nothing for any other file.
std::optional<CachedFile> EntryOf(const std::string& path);
// The entry in the cache for the file as the entry says it stands now; nothing when the file is
// new or has changed.
std::optional<CachedFile> CachedEntry(const std::vector<CachedFile>& cache, const CachedFile& now);
