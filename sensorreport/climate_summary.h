// The climate summaries beside the page, as plain text a weather watcher files: one for each
// local month, a line a day (the mean temperature, the high and the low with their times, the
// heating and cooling degree-days, the mean wind, the highest gust with its time and the wind
// run), and one for each year, a line a month; each ends with the line of the whole period and
// holds every port recorded in it, in the page's units.
#pragma once

#include <string>
#include <vector>

#include "sensorreport/port_report.h"
#include "sensorreport/units.h"

struct ClimateSummary {
  std::string period;  // "2026-12" or "2026"
  std::string text;
};

// The months and then the years of the days the reports keep, oldest first; a period whose
// first days are no longer kept (older records were read) has no summary, as it would be cut.
std::vector<ClimateSummary> ClimateSummaries(const std::vector<PortReport>& reports,
                                             const Units& units);
// Beside the page, named after it: "www/weather.html" and "2026-12" give "www/weather-2026-12.txt".
std::string ClimateSummaryPath(const std::string& page_path, const std::string& period);
