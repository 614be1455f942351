// Where sensorlog's records go: appended to standard output or a file (CSV, JSON lines), or a
// file replaced whole with each record (Prometheus), so that a reader never sees a part of one.
#pragma once

#include <string>
#include <string_view>

#include "sensorlog/record_format.h"

struct RecordOutput {
  RecordFormat format;
  std::string path;  // empty: standard output
  int fd;            // the appended file or standard output; -1 for a replaced file
};

// Opens the output, or for a replaced file checks that its folder takes a new file, and writes
// the CSV header to standard output or to a file that is new or empty. A failure ends the program
// with the code of the operating system's error.
RecordOutput OpenRecordOutput(RecordFormat format, const std::string& path);

// Writes one whole record with a single write. False when a stop request cut the write short
// before the record went out (then nothing of it is there); a failure ends the program with a
// message and the code of the error (101 for a full disk), and leaves an appended file as it
// was before the record.
bool WriteRecord(const RecordOutput& output, std::string_view record);
