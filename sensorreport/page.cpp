#include "sensorreport/page.h"

#include <optional>
#include <utility>

#include "core/build_facts.h"
#include "core/number_text.h"
#include "sensorreport/html_text.h"
#include "sensorreport/local_time.h"
#include "sensorreport/svg_plot.h"

namespace {

constexpr char STYLE[] =
    "body{margin:0;background:#fafaf7;color:#1d1d1b;font:16px/1.45 system-ui,sans-serif}"
    "header,main{max-width:860px;margin:0 auto;padding:0 16px}"
    "header{padding-top:12px}h1{font-size:1.7em;margin:.4em 0 .1em}"
    "h2{font-size:1.35em;border-bottom:2px solid #1d1d1b;margin:1.4em 0 .5em;padding-bottom:.15em}"
    "h3{font-size:1.1em;margin:1.2em 0 .4em}.note{color:#555;margin:.2em 0}"
    ".warning{border:2px solid #a4281c;border-left-width:8px;background:#fdeeea;padding:.4em .7em;"
    "margin:.6em 0}"
    ".latest{display:grid;grid-template-columns:max-content 1fr;gap:.15em 1.2em;margin:0;"
    "padding:.6em .9em;background:#fff;border:1px solid #ccc}"
    ".latest dt{font-weight:600}.latest dd{margin:0;font-size:1.1em}"
    "figure{margin:0 0 1em}figcaption{font-weight:600}"
    "svg.plot{display:block;width:100%;height:auto;background:#fff;border:1px solid #ccc}"
    "svg text{font:12px system-ui,sans-serif;fill:#333}"
    ".value-label,.unit{text-anchor:end}.time-label,.axis-title,.empty{text-anchor:middle}"
    ".legend{text-anchor:end}.grid{stroke:#e1e1dc}.axis{stroke:#555}"
    ".line,.sample{fill:none;stroke-width:1.6;stroke-linejoin:round;stroke-linecap:round}"
    ".temperature{stroke:#b3261e}.wind{stroke:#1f4e9c}"
    ".gust{stroke:#c26a00;stroke-dasharray:6 4;stroke-linecap:butt}"
    ".description{font-size:.9em;color:#444;margin:.3em 0 0}"
    "table{border-collapse:collapse;width:100%;font-variant-numeric:tabular-nums}"
    "caption{text-align:left;font-weight:600;padding-bottom:.3em}"
    "th,td{padding:.2em .5em;border-bottom:1px solid #ddd}td{text-align:right}"
    "thead th{text-align:right;vertical-align:bottom;border-bottom:2px solid #555}"
    "thead th:first-child,tbody th{text-align:left;font-weight:normal;white-space:nowrap}"
    "tbody tr:nth-child(odd){background:#f1f1ec}";

const char* const NOT_MEASURED = "–";

std::string Fixed(double value, int decimals) {
  return FormatFixed(value, 0, static_cast<int16_t>(decimals));
}

std::string Optional(const std::optional<double>& value, int decimals, const char* unit) {
  return value ? Fixed(*value, decimals) + unit : std::string("not measured");
}

std::string Duration(int64_t ms) {
  constexpr int64_t MINUTES_A_DAY = 1440;
  const int64_t minutes = ms / 60'000;
  if (ms < 60'000) return std::to_string(ms / 1000) + " s";
  if (minutes < 60) return std::to_string(minutes) + " min";
  if (minutes < MINUTES_A_DAY) {
    return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
  }
  return std::to_string(minutes / MINUTES_A_DAY) + " d " + std::to_string(minutes / 60 % 24) + " h";
}

std::string Warning(const std::string& text) {
  return "<p class=\"warning\" role=\"alert\"><strong>Warning:</strong> " + text + "</p>";
}

std::string LatestRecord(const PortReport& report, int64_t now_ms) {
  const Record& latest = *report.latest;
  std::string html;
  if (RecorderStopped(report, now_ms)) {
    html += Warning("the latest record is " + Duration(now_ms - latest.time_ms) +
                    " old, more than three intervals (records came every " +
                    Duration(RecordInterval(report)) + "): the recorder may have stopped.");
  }
  if (RecordInFuture(report, now_ms)) {
    html += Warning("the latest record is " + Duration(latest.time_ms - now_ms) +
                    " in the future, after the time this page was made: the clock of the "
                    "recorder or of this computer is set wrong, and the plots end at that time.");
  }
  if (latest.status != RecordStatus::kOk) {
    html += Warning(std::string("the latest record's status is ") + StatusText(latest.status) +
                    (latest.status == RecordStatus::kNoSignal
                         ? ": the box sends no temperature (switched off, or a broken wire)."
                         : ": a count was at its limit, so its value was not measured."));
  }
  if (latest.count_doubtful) {
    html += Warning(
        "a count of the latest record may be wrong (its count check says doubtful: a late "
        "wake-up, a count held up, or driver counters that disagree with the lines).");
  }
  html += "<h3>Latest record</h3><dl class=\"latest\"><dt>Time</dt><dd>" +
          EscapeHtml(LocalTimeText(latest.time_ms, "%Y-%m-%d %H:%M:%S %Z")) +
          "</dd><dt>Temperature</dt><dd class=\"now-temperature\">" +
          Optional(latest.temperature_c, 2, " °C") + "</dd><dt>Wind</dt><dd class=\"now-wind\">" +
          (latest.wind_m_s
               ? Fixed(*latest.wind_m_s, 1) + " m/s, " + Optional(latest.wind_km_h, 1, " km/h")
               : std::string("not measured")) +
          "</dd>";
  if (latest.gust_m_s) {
    html += "<dt>Gust</dt><dd class=\"now-gust\">" + Fixed(*latest.gust_m_s, 1) + " m/s</dd>";
  }
  return html + "<dt>Status</dt><dd class=\"now-status\">" + StatusText(latest.status) +
         "</dd></dl>";
}

std::string RangeText(const DecimatedLine& line, int64_t last_index, int decimals,
                      const char* unit) {
  const std::optional<ValueRange> range = WindowRange(line, last_index);
  if (!range) return "no values";
  return "lowest " + Fixed(range->lowest, decimals) + " " + unit + ", highest " +
         Fixed(range->highest, decimals) + " " + unit;
}

std::string PiecesText(const DecimatedLine& line, int64_t last_index) {
  const int pieces = CountPieces(line, last_index);
  if (pieces <= 1) return "";
  return "; gaps in the records break the line into " + std::to_string(pieces) + " pieces";
}

struct Window {
  const char* name;  // "24 hours"
  const char* id;    // "day"
  const PortLines* lines;
  int every_hours;
};

// What a plot shows: the end of its id, its title, the start of its description, and the unit
// and decimals of its axis and of the range its description gives.
struct Quantity {
  const char* id;
  const char* title;
  const char* measure;
  const char* unit;
  int decimals;
  bool from_zero;  // as PlotContent::from_zero
};

constexpr Quantity TEMPERATURE = {"temperature", "Temperature", "Temperature in °C", "°C", 2,
                                  false};
constexpr Quantity WIND = {"wind", "Wind", "Mean wind in m/s", "m/s", 1, true};

// The plot of one line over the window; span says the window's times in the description.
PlotContent WindowPlot(const std::string& id_start, const Window& window, int64_t last_index,
                       const std::string& span, const Quantity& quantity, PlotLine line) {
  PlotContent plot;
  plot.id = id_start + quantity.id;
  plot.title = std::string(quantity.title) + ", the last " + window.name;
  plot.description = std::string(quantity.measure) + " over " + span + ": " +
                     RangeText(*line.line, last_index, quantity.decimals, quantity.unit) +
                     PiecesText(*line.line, last_index);
  plot.unit = quantity.unit;
  plot.from_zero = quantity.from_zero;
  plot.last_index = last_index;
  plot.every_hours = window.every_hours;
  plot.lines = {std::move(line)};
  return plot;
}

std::string Figure(const PlotContent& plot) {
  return "<figure><figcaption id=\"" + plot.id + "-title\">" + EscapeHtml(plot.title) +
         "</figcaption>" + SvgPlot(plot) + "<p class=\"description\" id=\"" + plot.id +
         "-description\">" + EscapeHtml(plot.description) + ".</p></figure>";
}

std::string Plots(const std::string& section_id, const Window& window, int64_t latest_ms) {
  const PortLines& lines = *window.lines;
  const int64_t last_index = ColumnIndex(lines.temperature, latest_ms);
  const int64_t start_ms = (last_index - PLOT_COLUMNS + 1) * lines.temperature.column_ms;
  const std::string span = std::string("the ") + window.name + " to " +
                           LocalTimeText(latest_ms, "%Y-%m-%d %H:%M %Z") + " (from " +
                           LocalTimeText(start_ms, "%Y-%m-%d %H:%M %Z") + ")";
  const std::string id_start = section_id + "-" + window.id + "-";
  std::string html = std::string("<h3>The last ") + window.name + "</h3>";

  html += Figure(WindowPlot(id_start, window, last_index, span, TEMPERATURE,
                            {&lines.temperature, "temperature", "temperature"}));
  PlotContent wind = WindowPlot(id_start, window, last_index, span, WIND,
                                {&lines.wind, "wind", "mean wind (solid)"});
  if (WindowRange(lines.gust, last_index)) {
    wind.description +=
        "; gusts (dashed line): " + RangeText(lines.gust, last_index, WIND.decimals, WIND.unit) +
        PiecesText(lines.gust, last_index);
    wind.lines.push_back({&lines.gust, "gust", "gust (dashed)"});
  }
  html += Figure(wind);
  return html;
}

std::string Cell(bool has, double value, int decimals) {
  return "<td>" + (has ? Fixed(value, decimals) : std::string(NOT_MEASURED)) + "</td>";
}

std::string DayTable(const DaySummaries& summaries) {
  std::string html =
      "<h3>The last 31 days</h3><table><caption>Daily summaries by local calendar day, newest "
      "first</caption><thead><tr><th scope=\"col\">Day</th><th scope=\"col\">Lowest °C</th>"
      "<th scope=\"col\">Highest °C</th><th scope=\"col\">Mean °C</th><th scope=\"col\">Mean "
      "wind m/s</th><th scope=\"col\">Highest gust m/s</th><th scope=\"col\">Records</th>"
      "<th scope=\"col\">Records not ok</th></tr></thead><tbody>";
  for (auto day = summaries.kept.rbegin(); day != summaries.kept.rend(); ++day) {
    const double count = static_cast<double>(day->temperatures);
    html += "<tr><th scope=\"row\">" + EscapeHtml(LocalDayText(day->day)) + "</th>" +
            Cell(day->temperatures > 0, day->lowest_c, 2) +
            Cell(day->temperatures > 0, day->highest_c, 2) +
            Cell(day->temperatures > 0, day->temperature_sum / (count > 0 ? count : 1), 2) +
            Cell(day->winds > 0,
                 day->wind_sum / static_cast<double>(day->winds > 0 ? day->winds : 1), 1) +
            Cell(day->gusts > 0, day->highest_gust, 1) + "<td>" + std::to_string(day->records) +
            "</td><td>" + std::to_string(day->not_ok) + "</td></tr>";
  }
  return html + "</tbody></table>";
}

// The files a section comes from: the one, or how many from the first to the last.
std::string FilesText(const PortReport& report, const std::string& before,
                      const std::string& after) {
  const std::vector<std::string>& files = report.files;
  std::string first = before + EscapeHtml(files.front()) + after;
  if (files.size() == 1) return first;
  return std::to_string(files.size()) + " files, " + first + " to " + before +
         EscapeHtml(files.back()) + after;
}

std::string Section(const PortReport& report, int number, int64_t now_ms) {
  const std::string id = "port" + std::to_string(number);
  std::string html = "<section aria-labelledby=\"" + id + "\"><h2 id=\"" + id + "\">" +
                     (report.latest ? EscapeHtml(report.latest->port) + " " : std::string()) +
                     "<small>(" + FilesText(report, "", "") + ")</small></h2>";
  if (!report.latest) {
    return html + "<p class=\"nothing\">Nothing recorded yet: it holds no records.</p>" +
           "</section>";
  }
  html += LatestRecord(report, now_ms);
  html += Plots(id, {"24 hours", "day", &report.day, 3}, report.latest->time_ms);
  html += Plots(id, {"7 days", "week", &report.week, 0}, report.latest->time_ms);
  html += DayTable(report.days);
  return html + "</section>";
}

}  // namespace

std::string PageHtml(std::string_view title, const std::vector<PortReport>& reports,
                     int64_t now_ms) {
  const std::string escaped_title = EscapeHtml(title);
  std::string files;
  for (size_t i = 0; i < reports.size(); ++i) {
    files += (i == 0                    ? ""
              : i + 1 == reports.size() ? " and "
                                        : ", ") +
             FilesText(reports[i], "<code>", "</code>");
  }
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<meta "
      "name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
      escaped_title + "</title>\n<style>" + STYLE + "</style>\n</head>\n<body>\n<header><h1>" +
      escaped_title + "</h1><p class=\"note\">Made " +
      EscapeHtml(LocalTimeText(now_ms, "%Y-%m-%d %H:%M %Z")) +
      " by sensorreport " KIT_VERSION " from " + files + ". Times are local (" +
      EscapeHtml(LocalTimeText(now_ms, "%Z")) + ").</p></header>\n<main>\n";
  for (size_t i = 0; i < reports.size(); ++i) {
    html += Section(reports[i], static_cast<int>(i + 1), now_ms) + "\n";
  }
  return html + "</main>\n</body>\n</html>\n";
}
