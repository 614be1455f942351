// The files that a run's outputs write. Two outputs that are one file would mix their records in
// it (JSON lines among CSV rows, a CSV file replaced by a Prometheus exposition), whatever names
// they have for it: spelled otherwise (./a.csv, ../w/a.csv), a symbolic or hard link, a pattern
// whose fields come to the other's name. So files are told apart by what they are: an existing
// file by its device and inode, a name that is not there yet by the resolved path of its folder
// and its name, its links followed. The files that the run keeps for itself (the calibration it
// reads, the MQTT spool) are told apart from the outputs' files the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sensorlog/record_format.h"

class OutputFiles {
 public:
  // An output of format whose pattern ("" for standard output) names its file at time_ns. The
  // outputs are numbered in the order of adding, from 0.
  void Add(RecordFormat format, const std::string& pattern, int64_t time_ns);
  // A file at path that no output may write, what naming it in the refusal ("the calibration");
  // given after every output, so that the outputs keep their numbers.
  void Keep(const std::string& what, const std::string& path);
  // Ends the program with one line on standard error and status 2 when two outputs are one file,
  // or an output's file is one that the run keeps.
  void RefuseShared() const;
  // The line that refuses output's new file path, when another output writes that file now or the
  // run keeps it; nothing when the file is output's own.
  std::optional<std::string> ClashOf(size_t output, const std::string& path) const;
  // The file that output writes from now on; nothing while it writes none.
  void Writes(size_t output, std::optional<std::string> path);

 private:
  struct Entry {
    RecordFormat format;
    std::string pattern;
    std::optional<std::string> path;  // "": standard output
    std::string kept;                 // what a kept file is; empty for an output
  };
  std::vector<Entry> entries_;
};
