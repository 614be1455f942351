// sensorreport's command line.
#pragma once

#include <string>
#include <vector>

#include "sensorreport/units.h"

struct ReportOptions {
  std::string title = "Weather at the sensor box";
  std::string output;
  std::string cache;               // empty: none
  std::vector<std::string> files;  // files, folders and patterns, as sensorreport/input_files.h
  Units units = SiUnits();
};

// Ends the program with EXIT_USAGE (base/exit_status.h) and one line on standard error for a
// wrong command line, and answers --help and --version.
ReportOptions ParseOptions(int argc, char** argv);
// Ends the program as a wrong command line does, saying why.
[[noreturn]] void RefuseUsage(const std::string& why);
