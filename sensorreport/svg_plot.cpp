#include "sensorreport/svg_plot.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/number_text.h"
#include "sensorreport/axis_ticks.h"
#include "sensorreport/html_text.h"
#include "sensorreport/local_time.h"

namespace {

constexpr double LEFT = 64;
constexpr double TOP = 30;
constexpr double HEIGHT = 200;
constexpr double WIDTH = PLOT_COLUMNS;
constexpr double RIGHT_MARGIN = 28;
constexpr double BOTTOM_MARGIN = 46;

std::optional<ValueRange> ValuesInWindow(const PlotContent& plot) {
  std::optional<ValueRange> range;
  for (const PlotLine& plot_line : plot.lines) {
    const std::optional<ValueRange> line_range = WindowRange(*plot_line.line, plot.last_index);
    if (!line_range) continue;
    if (!range) range = line_range;
    range->lowest = std::min(range->lowest, line_range->lowest);
    range->highest = std::max(range->highest, line_range->highest);
  }
  return range;
}

struct Scale {
  int64_t first_index = 0;
  ValueAxis axis;
  double X(int64_t index) const { return LEFT + static_cast<double>(index - first_index) + 0.5; }
  double Y(double value) const {
    return TOP + (axis.highest - value) / (axis.highest - axis.lowest) * HEIGHT;
  }
};

// The path of a line: a vertical stroke through each column's values, joined to the next column
// unless a gap lies between; a piece of a single flat column is a dot (with round caps).
std::string PathData(const DecimatedLine& line, const Scale& scale, int64_t last_index,
                     int* pieces) {
  std::string d;
  bool open = false;
  bool drawn = false;  // the open piece has a segment
  double last_y = 0;
  const auto end_piece = [&] {
    if (open && !drawn) d += "h0";
  };
  const auto move = [&](double x, double y) {
    end_piece();
    d += 'M';
    AppendTenths(d, x);
    d += ' ';
    AppendTenths(d, y);
    open = true;
    drawn = false;
    last_y = y;
    ++*pieces;
  };
  const auto vertical = [&](double y) {
    if (std::fabs(y - last_y) < 0.05) return;
    d += 'V';
    AppendTenths(d, y);
    last_y = y;
    drawn = true;
  };
  for (const PixelColumn& column : line.kept) {
    if (!InWindow(line, column, last_index)) continue;
    const double x = scale.X(column.index);
    if (!open || column.starts_piece) {
      move(x, scale.Y(column.first));
    } else {
      d += 'L';
      AppendTenths(d, x);
      d += ' ';
      last_y = scale.Y(column.first);
      AppendTenths(d, last_y);
      drawn = true;
    }
    vertical(scale.Y(column.lowest));
    vertical(scale.Y(column.highest));
    vertical(scale.Y(column.last));
    if (column.broken_inside) move(x, scale.Y(column.last));
  }
  end_piece();
  return d;
}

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

int CountPieces(const DecimatedLine& line, int64_t last_index) {
  int pieces = 0;
  PathData(line, Scale{last_index - PLOT_COLUMNS + 1, MakeValueAxis(0, 1, 2)}, last_index, &pieces);
  return pieces;
}

std::string SvgPlot(const PlotContent& plot) {
  const std::optional<ValueRange> values = ValuesInWindow(plot);
  ValueRange range = values.value_or(ValueRange{0, 1});
  if (plot.from_zero) range.lowest = std::min(0.0, range.lowest);
  Scale scale{plot.last_index - PLOT_COLUMNS + 1, MakeValueAxis(range.lowest, range.highest, 6)};
  const DecimatedLine& any = *plot.lines.front().line;
  const int64_t start_ms = scale.first_index * any.column_ms;
  const int64_t end_ms = (plot.last_index + 1) * any.column_ms;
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
  AppendText(svg, "unit", LEFT - 6, TOP - 12, EscapeHtml(plot.unit));
  // The time axis.
  for (const TimeTick& tick : MakeTimeTicks(start_ms, end_ms, plot.every_hours)) {
    const double x =
        LEFT + static_cast<double>(tick.time_ms - start_ms) / static_cast<double>(any.column_ms);
    AppendLine(svg, "grid", x, TOP, x, TOP + HEIGHT + 5);
    AppendText(svg, "time-label", x, TOP + HEIGHT + 19, EscapeHtml(tick.label));
  }
  AppendText(svg, "axis-title", LEFT + WIDTH / 2, TOP + HEIGHT + 40,
             "local time (" + EscapeHtml(ZoneNames(start_ms, end_ms)) + ")");
  AppendLine(svg, "axis", LEFT, TOP, LEFT, TOP + HEIGHT);
  AppendLine(svg, "axis", LEFT, TOP + HEIGHT, LEFT + WIDTH, TOP + HEIGHT);

  // The lines, then their legend at the top right: a sample of each line's stroke.
  double legend_x = LEFT + WIDTH;
  for (auto line = plot.lines.rbegin(); line != plot.lines.rend(); ++line) {
    const double text_width = 7.0 * static_cast<double>(line->legend.size());
    AppendText(svg, "legend", legend_x, TOP - 12, EscapeHtml(line->legend));
    AppendLine(svg, ("sample " + line->css_class).c_str(), legend_x - text_width - 34, TOP - 16,
               legend_x - text_width - 6, TOP - 16);
    legend_x -= text_width + 50;
  }
  for (const PlotLine& line : plot.lines) {
    int pieces = 0;
    const std::string d = PathData(*line.line, scale, plot.last_index, &pieces);
    if (d.empty()) continue;
    svg += "<path class=\"line " + line.css_class + "\" d=\"" + d + "\"/>";
  }
  if (!values) {
    AppendText(svg, "empty", LEFT + WIDTH / 2, TOP + HEIGHT / 2, "No values in this window");
  }
  return svg + "</svg>";
}
