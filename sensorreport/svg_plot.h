// One plot of the page as inline SVG: a line per series over a time window, broken where the
// records have a gap, with both axes labelled and the plot's title and description as text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sensorreport/decimation.h"

// The plot area's width in pixels: one pixel per column of a DecimatedLine.
constexpr int64_t PLOT_COLUMNS = 720;

struct PlotLine {
  const DecimatedLine* line = nullptr;
  std::string css_class;  // the page's style gives each class its colour and dash
  std::string legend;
};

struct PlotContent {
  std::string id;           // unique in the page
  std::string title;        // plain text
  std::string description;  // plain text
  std::string unit;         // of the value axis, e.g. "°C"
  bool from_zero = false;   // the value axis starts at 0 (speeds)
  int64_t last_index = 0;   // the window's last column
  int every_hours = 0;      // the time ticks, as MakeTimeTicks
  std::vector<PlotLine> lines;
};

std::string SvgPlot(const PlotContent& plot);
// The pieces of a line as drawn (the number of its subpaths), for the plot's description.
int CountPieces(const DecimatedLine& line, int64_t last_index);
