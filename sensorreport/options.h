// sensorreport's command line.
#pragma once

#include <string>
#include <vector>

#include "sensorreport/units.h"

struct ReportOptions {
  std::string title = "Weather at the sensor box";
  std::string output;
  std::vector<std::string> files;
  Units units = SiUnits();
};

// Ends the program with status 2 and one line on standard error for a wrong command line, and
// answers --help and --version.
ReportOptions ParseOptions(int argc, char** argv);
