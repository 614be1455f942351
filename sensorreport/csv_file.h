// One CSV file read as a stream, block by block, into its part of the page.
#pragma once

#include <string>

#include "sensorreport/port_report.h"

enum class ReadEnd { kRead, kCannotRead, kNotCsv, kStopped };

struct ReadResult {
  ReadEnd end = ReadEnd::kRead;
  std::string error;  // kCannotRead: the system's reason
};

ReadResult ReadCsvFile(const std::string& path, PortReport& report);
