// The page: one self-contained HTML file (inline style and SVG, no script, nothing loaded from
// elsewhere) with a section per CSV file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sensorreport/port_report.h"
#include "sensorreport/units.h"

// A climate summary beside the page: its period ("2026-12", "2026") and its file's name.
struct SummaryLink {
  std::string period;
  std::string file;
};

// now_ms: when the page is made, for its note and for the warning of a stopped recorder; the
// values are shown in units; the page links the summaries.
std::string PageHtml(std::string_view title, const std::vector<PortReport>& reports, int64_t now_ms,
                     const Units& units, const std::vector<SummaryLink>& summaries = {});
