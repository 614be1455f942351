// One plot of the page as inline SVG: lines over a time window, broken where the records have a
// gap, with both axes labelled and the plot's title and description as text. A line draws
// either the records' own values in the plot's pixel columns or a measure of a series of hourly
// or daily summaries: their means, their highest values, or their range as a light band.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sensorreport/axis_ticks.h"
#include "sensorreport/decimation.h"
#include "sensorreport/period_summary.h"
#include "sensorreport/units.h"

// The plot area's width in pixels: one pixel per column of a DecimatedLine.
constexpr int64_t PLOT_COLUMNS = 720;

// What a line draws: the records' values as they went, or the summaries' means; the highest of
// each column or period; the summaries' lowest to highest, as a band.
enum class LineDraw { kMean, kHighest, kRange };

struct PlotLine {
  const DecimatedLine* line = nullptr;  // the records' values, or
  const PeriodSeries* periods = nullptr;
  Measure measure = kTemperature;
  LineDraw draw = LineDraw::kMean;
  std::string css_class;  // the page's style gives each class its colour and dash
  std::string legend;     // its text in the legend beside the plot
};

struct PlotContent {
  std::string id;           // unique in the page
  std::string title;        // plain text
  std::string description;  // plain text
  ShownUnit unit{};         // of the value axis; the lines' values are SI
  bool from_zero = false;   // the value axis starts at 0 (speeds)
  int64_t start_ms = 0;     // the window; for a DecimatedLine a whole number of its columns
  int64_t end_ms = 0;
  TickStep ticks;
  std::string zones;  // the zone names of the window, as ZoneNames gives them
  std::vector<PlotLine> lines;
};

std::string SvgPlot(const PlotContent& plot);

// The lowest and highest value of a line within the plot's window, in the plot's unit.
std::optional<ValueRange> LineRange(const PlotContent& plot, const PlotLine& line);
// The pieces of a line as drawn (the number of its subpaths), for the plot's description.
int CountPieces(const PlotContent& plot, const PlotLine& line);
// The same for a line of records alone, its window the columns up to last_index.
int CountPieces(const DecimatedLine& line, int64_t last_index);
