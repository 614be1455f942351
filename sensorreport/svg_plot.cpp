/*
 * Turns the content of one plot into a string that holds a whole SVG element. SvgPlot first joins
 * the ranges of its lines into one value axis, and the Scale made from it places the grid, the
 * labels and the lines alike. PathData turns a line into path text, from record columns or from
 * period summaries, with a PathBuilder tracking where pieces begin and end. Counting pieces runs
 * the same path code and drops the text, so a count agrees with what is drawn. Values go through
 * Shown before they meet the scale, because the axis is in the shown unit.
 */
#include "sensorreport/svg_plot.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/number_text.h"
#include "sensorreport/axis_ticks.h"
#include "sensorreport/html_text.h"
#include "sensorreport/local_time.h"

namespace {

// The margins must hold the text drawn in them: value labels end at LEFT - 6, the unit stands at
// TOP - 12, and the axis title 48 below the plot has to fit into BOTTOM_MARGIN. The total height
// is 30 + 200 + 56 = 286.
constexpr double LEFT = 64;
constexpr double TOP = 30;
constexpr double HEIGHT = 200;
constexpr double WIDTH = PLOT_COLUMNS;
constexpr double RIGHT_MARGIN = 28;
constexpr double BOTTOM_MARGIN = 56;

// Both mappings divide by a span, so end_ms must lie after start_ms and the axis must have highest
// above lowest. SVG's y grows downwards: the highest value lands at 30 and the lowest at 230.
struct Scale {
  int64_t start_ms = 0;
  int64_t end_ms = 1;
  ValueAxis axis;
  double X(int64_t time_ms) const {
    return LEFT +
           static_cast<double>(time_ms - start_ms) / static_cast<double>(end_ms - start_ms) * WIDTH;
  }
  double Y(double value) const {
    return TOP + (axis.highest - value) / (axis.highest - axis.lowest) * HEIGHT;
  }
};

// A path's data in pieces: each piece a move, then lines; a piece of a single point is a dot
// (with round caps).
class PathBuilder {
 public:
  // Ends the piece before first, as only then is it known whether that piece stayed a single
  // point.
  void Move(double x, double y) {
    EndPiece();
    Append('M', x, y);
    open_ = true;
    drawn_ = false;
    last_y_ = y;
    ++pieces_;
  }
  // With no piece open the point becomes a move, so callers need not treat their first point
  // apart.
  void LineTo(double x, double y) {
    if (!open_) return Move(x, y);
    Append('L', x, y);
    last_y_ = y;
    drawn_ = true;
  }
  // Needs an open piece. A skipped stroke leaves last_y_ alone, so small steps add up until they
  // show, and leaves drawn_ false, so a column of equal values still becomes a dot.
  void Vertical(double y) {
    if (std::fabs(y - last_y_) < 0.05) return;
    d_ += 'V';
    AppendTenths(d_, y);
    last_y_ = y;
    drawn_ = true;
  }
  void Close() {
    d_ += 'Z';
    open_ = false;
  }
  bool open() const { return open_; }
  int pieces() const { return pieces_; }
  std::string Take() {
    EndPiece();
    return std::move(d_);
  }

 private:
  // A move alone paints nothing; a line of no length does, given round caps.
  void EndPiece() {
    if (open_ && !drawn_) d_ += "h0";
  }
  void Append(char command, double x, double y) {
    d_ += command;
    AppendTenths(d_, x);
    d_ += ' ';
    AppendTenths(d_, y);
  }
  std::string d_;
  bool open_ = false;
  bool drawn_ = false;
  double last_y_ = 0;
  int pieces_ = 0;
};

// end_ms itself is outside the window: with columns of 60000 ms and an end of 600000, the last
// millisecond is 599999, in column 9.
int64_t LastIndex(const DecimatedLine& line, int64_t end_ms) {
  return ColumnIndex(line, end_ms - 1);
}

// The records' line: a vertical stroke through each column's values, joined to the next column
// unless a gap lies between; or, for highest, a line through the columns' highest values alone
// (the gust, whose strokes would cover the mean beneath).
void RecordPath(PathBuilder& path, const PlotLine& plot_line, const Scale& scale,
                const ShownUnit& unit) {
  const DecimatedLine& line = *plot_line.line;
  const bool highest = plot_line.draw == LineDraw::kHighest;
  const int64_t last_index = LastIndex(line, scale.end_ms);
  const auto y = [&](double value) { return scale.Y(Shown(unit, value)); };
  bool broken = false;  // a gap ended the column before
  for (const PixelColumn& column : line.kept) {
    if (!InWindow(line, column, last_index)) continue;
    const double x = scale.X(column.index * line.column_ms + line.column_ms / 2);
    const double start = highest ? column.highest : column.first;
    if (!path.open() || column.starts_piece || broken) {
      path.Move(x, y(start));
    } else {
      path.LineTo(x, y(start));
    }
    // A highest line has one point per column, so a gap inside the column can only show as a break
    // before the next one.
    broken = highest && column.broken_inside;
    if (highest) continue;
    // The order matters: with first 5, lowest 3, highest 8 and last 6 the pen goes 5, 3, 8, 6, and
    // so leaves for the next column from the last value.
    path.Vertical(y(column.lowest));
    path.Vertical(y(column.highest));
    path.Vertical(y(column.last));
    if (column.broken_inside) path.Move(x, y(column.last));
  }
}

// Only the start of a period decides whether it is in the window. The count test also protects
// PeriodValue, which dereferences the mean without looking.
bool InWindow(const PeriodSummary& period, const Scale& scale, Measure measure) {
  return period.start_ms >= scale.start_ms && period.start_ms < scale.end_ms &&
         period.values[measure].count > 0;
}

double PeriodValue(const ValueStats& stats, LineDraw draw) {
  return draw == LineDraw::kHighest ? stats.highest : *Mean(stats);
}

// The summaries' line through the middle of each period, or their range as a band: along the
// highest values and back along the lowest, a closed shape for each piece.
void PeriodPath(PathBuilder& path, const PlotLine& line, const Scale& scale,
                const ShownUnit& unit) {
  struct Point {
    double x, low, high;
  };
  std::vector<Point> piece;
  // For points A, B, C the outline runs A, B, C along the highs, then C, B, A along the lows, and
  // closes. A single point has no area and becomes a vertical stroke; an empty piece draws
  // nothing.
  const auto end_band = [&] {
    for (size_t i = 0; i < piece.size(); ++i) {
      i == 0 ? path.Move(piece[i].x, piece[i].high) : path.LineTo(piece[i].x, piece[i].high);
    }
    if (piece.size() == 1) path.Vertical(piece[0].low);
    for (size_t i = piece.size(); i-- > 0 && piece.size() > 1;)
      path.LineTo(piece[i].x, piece[i].low);
    if (!piece.empty() && piece.size() > 1) path.Close();
    piece.clear();
  };
  for (const PeriodSummary& period : line.periods->kept) {
    if (!InWindow(period, scale, line.measure)) continue;
    const ValueStats& stats = period.values[line.measure];
    const double x = scale.X(period.start_ms + (period.end_ms - period.start_ms) / 2);
    const bool starts = period.starts_piece[line.measure];
    if (line.draw == LineDraw::kRange) {
      // Must come before the push, or the new piece's first point would join the old band.
      if (starts) end_band();
      piece.push_back({x, scale.Y(Shown(unit, stats.lowest)), scale.Y(Shown(unit, stats.highest))});
      continue;
    }
    const double y = scale.Y(Shown(unit, PeriodValue(stats, line.draw)));
    if (starts) {
      path.Move(x, y);
    } else {
      path.LineTo(x, y);
    }
  }
  // No later start ends the last band, so it is drawn here; for other lines the piece is empty.
  end_band();
}

// Without a record line, line.periods must be set. The text is empty when nothing falls in the
// window.
std::string PathData(const PlotLine& line, const Scale& scale, const ShownUnit& unit, int* pieces) {
  PathBuilder path;
  if (line.line != nullptr) {
    RecordPath(path, line, scale, unit);
  } else {
    PeriodPath(path, line, scale, unit);
  }
  *pieces = path.pieces();
  return path.Take();
}

Scale ScaleOf(const PlotContent& plot, double lowest, double highest) {
  return {plot.start_ms, plot.end_ms, MakeValueAxis(lowest, highest, 6)};
}

// A tick that arithmetic left just off zero, say -1e-17, is taken as 0, so that no minus sign
// comes with it.
std::string Number(double value, int decimals) {
  return FormatFixed(std::fabs(value) < 1e-9 ? 0.0 : value, 0, static_cast<int16_t>(decimals));
}

// ` name="value"`, the value in tenths.
void AppendAttribute(std::string& svg, const char* name, double value) {
  svg += ' ';
  svg += name;
  svg += "=\"";
  AppendTenths(svg, value);
  svg += '"';
}

void AppendLine(std::string& svg, const char* css_class, double x1, double y1, double x2,
                double y2) {
  svg += "<line class=\"";
  svg += css_class;
  svg += '"';
  AppendAttribute(svg, "x1", x1);
  AppendAttribute(svg, "y1", y1);
  AppendAttribute(svg, "x2", x2);
  AppendAttribute(svg, "y2", y2);
  svg += "/>";
}

// The text goes in as it is: the caller escapes it.
void AppendText(std::string& svg, const char* css_class, double x, double y,
                const std::string& escaped_text) {
  svg += "<text class=\"";
  svg += css_class;
  svg += '"';
  AppendAttribute(svg, "x", x);
  AppendAttribute(svg, "y", y);
  svg += ">" + escaped_text + "</text>";
}

}  // namespace

std::optional<ValueRange> LineRange(const PlotContent& plot, const PlotLine& line) {
  std::optional<ValueRange> range;
  const auto include = [&](double low, double high) {
    low = Shown(plot.unit, low);
    high = Shown(plot.unit, high);
    if (!range) range = ValueRange{low, high};
    range->lowest = std::min(range->lowest, low);
    range->highest = std::max(range->highest, high);
  };
  if (line.line != nullptr) {
    if (const auto values = WindowRange(*line.line, LastIndex(*line.line, plot.end_ms))) {
      include(values->lowest, values->highest);
    }
    return range;
  }
  // Only the times of this scale are used, by InWindow; 0 and 1 merely make a valid axis.
  const Scale scale = ScaleOf(plot, 0, 1);
  for (const PeriodSummary& period : line.periods->kept) {
    if (!InWindow(period, scale, line.measure)) continue;
    const ValueStats& stats = period.values[line.measure];
    if (line.draw == LineDraw::kRange) {
      include(stats.lowest, stats.highest);
    } else {
      // Only what is drawn counts: a mean of 5 in a period that reached 9 gives 5 to 5.
      const double value = PeriodValue(stats, line.draw);
      include(value, value);
    }
  }
  return range;
}

// Heights never change the number of moves, so any valid value axis will do.
int CountPieces(const PlotContent& plot, const PlotLine& line) {
  int pieces = 0;
  PathData(line, ScaleOf(plot, 0, 1), plot.unit, &pieces);
  return pieces;
}

int CountPieces(const DecimatedLine& line, int64_t last_index) {
  PlotContent plot;
  plot.unit = SiUnits().temperature;
  // The window covers exactly the line's columns: with last_index 99 and 100 columns it runs from
  // 0 to 100 times column_ms.
  plot.start_ms = (last_index - line.columns + 1) * line.column_ms;
  plot.end_ms = (last_index + 1) * line.column_ms;
  PlotLine records;
  records.line = &line;
  return CountPieces(plot, records);
}

std::string SvgPlot(const PlotContent& plot) {
  std::optional<ValueRange> values;
  for (const PlotLine& line : plot.lines) {
    const std::optional<ValueRange> range = LineRange(plot, line);
    if (!range) continue;
    if (!values) values = range;
    values->lowest = std::min(values->lowest, range->lowest);
    values->highest = std::max(values->highest, range->highest);
  }
  // With no values the axis runs from 0 to 1, so the grid can still be drawn.
  ValueRange range = values.value_or(ValueRange{0, 1});
  // A range of 3 to 12 becomes 0 to 12, while -4 to 12 stays.
  if (plot.from_zero) range.lowest = std::min(0.0, range.lowest);
  const Scale scale = ScaleOf(plot, range.lowest, range.highest);
  const int64_t start_ms = plot.start_ms;
  const int64_t end_ms = plot.end_ms;
  const double total_width = LEFT + WIDTH + RIGHT_MARGIN;
  const double total_height = TOP + HEIGHT + BOTTOM_MARGIN;

  std::string svg = "<svg class=\"plot\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 ";
  AppendTenths(svg, total_width);
  svg += ' ';
  AppendTenths(svg, total_height);
  svg += "\" role=\"img\" aria-labelledby=\"" + plot.id + "-title\" aria-describedby=\"" + plot.id +
         "-description\"><title>" + EscapeHtml(plot.title) + "</title><desc>" +
         EscapeHtml(plot.description) + "</desc>";

  // The grid and the value axis.
  for (const double tick : scale.axis.ticks) {
    const double y = scale.Y(tick);
    AppendLine(svg, "grid", LEFT, y, LEFT + WIDTH, y);
    AppendText(svg, "value-label", LEFT - 6, y + 4, Number(tick, scale.axis.decimals));
  }
  AppendText(svg, "unit", LEFT - 6, TOP - 12, EscapeHtml(plot.unit.symbol));
  // The time axis.
  // Every other label is "odd": a narrow screen, whose larger text would crowd them, hides those.
  bool odd = false;
  for (const TimeTick& tick : MakeTimeTicks(start_ms, end_ms, plot.ticks)) {
    const double x = scale.X(tick.time_ms);
    AppendLine(svg, "grid", x, TOP, x, TOP + HEIGHT + 5);
    AppendText(svg, odd ? "time-label odd" : "time-label", x, TOP + HEIGHT + 21,
               EscapeHtml(tick.label));
    odd = !odd;
  }
  AppendText(svg, "axis-title", LEFT + WIDTH / 2, TOP + HEIGHT + 48,
             "local time (" + EscapeHtml(plot.zones) + ")");
  AppendLine(svg, "axis", LEFT, TOP, LEFT, TOP + HEIGHT);
  AppendLine(svg, "axis", LEFT, TOP + HEIGHT, LEFT + WIDTH, TOP + HEIGHT);

  // The lines; the page gives their legend beside the plot.
  for (const PlotLine& line : plot.lines) {
    int pieces = 0;
    const std::string d = PathData(line, scale, plot.unit, &pieces);
    if (d.empty()) continue;
    svg += "<path class=\"" + line.css_class + "\" d=\"" + d + "\"/>";
  }
  if (!values) {
    AppendText(svg, "empty", LEFT + WIDTH / 2, TOP + HEIGHT / 2, "No values in this window");
  }
  return svg + "</svg>";
}
