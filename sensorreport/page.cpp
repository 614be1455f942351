/*
 * Builds the whole page as one string of HTML from the reports of the ports. PageHtml writes the
 * head and the header, then calls Section for each report, which adds the warnings, the latest
 * record, four views with two plots each, and the tables. A view passes through ViewWindow (its
 * span), ViewPlot (lines and description) and Figure (markup). Values arrive in SI units and turn
 * into the page's units only where text or a plot is made. Functions that read report.latest or
 * the newest day rely on Section having turned away a report without records.
 */
#include "sensorreport/page.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string_view>
#include <utility>

#include "core/build_facts.h"
#include "core/number_text.h"
#include "sensorreport/html_text.h"
#include "sensorreport/local_time.h"
#include "sensorreport/month_summary.h"
#include "sensorreport/svg_plot.h"
#include "sensorreport/wind_chill.h"

namespace {

// The class names are shared with the markup made below and with the plot's SVG: renaming one here
// needs the same change there. The dash pattern of .gust is what the word "dashed" in the legends
// and descriptions refers to.
constexpr char STYLE[] =
    "body{margin:0;background:#fafaf7;color:#1d1d1b;font:16px/1.45 system-ui,sans-serif}"
    "header,main{max-width:860px;margin:0 auto;padding:0 16px}"
    "header{padding-top:12px}h1{font-size:1.7em;margin:.4em 0 .1em}"
    "h2{font-size:1.35em;border-bottom:2px solid #1d1d1b;margin:1.4em 0 .5em;padding-bottom:.15em}"
    "h3{font-size:1.1em;margin:1.2em 0 .4em}.note{color:#555;margin:.2em 0}"
    "h1,h2 small,code{overflow-wrap:anywhere}"
    ".warning{border:2px solid #a4281c;border-left-width:8px;background:#fdeeea;padding:.4em .7em;"
    "margin:.6em 0}"
    ".latest{display:grid;grid-template-columns:max-content 1fr;gap:.15em 1.2em;margin:0;"
    "padding:.6em .9em;background:#fff;border:1px solid #ccc}"
    ".latest dt{font-weight:600}.latest dd{margin:0;font-size:1.1em}"
    ".views{display:flex;flex-wrap:wrap;gap:.3em 1em;margin:1em 0 0;padding:0;list-style:none}"
    "figure{margin:0 0 1em}figcaption{font-weight:600}"
    "svg.plot{display:block;box-sizing:border-box;width:100%;height:auto;overflow:visible;"
    "background:#fff;border:1px solid #ccc}"
    "svg text{font:12px system-ui,sans-serif;fill:#333}"
    // The plot scales with its box: narrower screens take a larger text, so that it stays at
    // 11 px or more (a plot 812 wide; the widths below each step's narrowest).
    "@media (max-width:892px){svg.plot text{font-size:14px}}"
    "@media (max-width:700px){svg.plot text{font-size:17px}}"
    "@media (max-width:560px){svg.plot text{font-size:21px}.time-label.odd{display:none}"
    ".unit{transform:translateY(-6px)}}"
    "@media (max-width:460px){svg.plot text{font-size:25px}}"
    "@media (max-width:389px){svg.plot text{font-size:30px}}"
    ".value-label,.unit{text-anchor:end}.time-label,.axis-title,.empty{text-anchor:middle}"
    ".grid{stroke:#e1e1dc}.axis{stroke:#555}"
    ".line{fill:none;stroke-width:1.6;stroke-linejoin:round;stroke-linecap:round}"
    ".temperature{stroke:#b3261e}.wind{stroke:#1f4e9c}"
    ".gust{stroke:#c26a00;stroke-dasharray:6 4;stroke-linecap:butt}"
    ".band{stroke-width:1.5;stroke-linejoin:round}"
    ".band.temperature{fill:#f3cfcb;stroke:#f3cfcb}.band.wind{fill:#cbd8ef;stroke:#cbd8ef}"
    ".legend{display:flex;flex-wrap:wrap;gap:0 1.2em;margin:.2em 0;padding:0;list-style:none;"
    "font-size:.9em}.legend svg{width:28px;height:10px;margin-right:.35em}"
    ".description{font-size:.9em;color:#444;margin:.3em 0 0}"
    ".scroll{overflow-x:auto;max-width:100%}"
    "table{border-collapse:collapse;width:100%;font-size:.9em;font-variant-numeric:tabular-nums}"
    ".caption{font-weight:600;margin:0 0 .3em}.scroll+.caption{margin-top:1.4em}"
    "th,td{padding:.2em .35em;border-bottom:1px solid #ddd}td{text-align:right;white-space:nowrap}"
    "thead th{text-align:right;vertical-align:bottom;border-bottom:2px solid #555}"
    "thead th:first-child,tbody th{text-align:left;font-weight:normal;white-space:nowrap}"
    "tbody tr:nth-child(odd){background:#f1f1ec}.at{display:block;color:#555;font-size:.85em}"
    "@media (max-width:560px){header,main{padding:0 10px}}"
    "@media print{body{background:#fff;font-size:11pt}.views{display:none}"
    ".scroll{overflow:visible}figure,table,.latest{break-inside:avoid}"
    "h2{break-before:page}section:first-of-type h2{break-before:auto}"
    ".warning{background:none}tbody tr:nth-child(odd){background:none}}";

const char* const NOT_MEASURED = "–";
// A day of exactly 24 hours, for window lengths. Local calendar days can be an hour shorter or
// longer, which DayTable allows for.
constexpr int64_t DAY_LENGTH_MS = 86'400'000;

std::string Fixed(double value, int decimals) {
  return FormatFixed(value, 0, static_cast<int16_t>(decimals));
}

// Gives two units at most and cuts off the rest: 59,999 ms is "59 s", 90 minutes "1 h 30 min", and
// 3,000 minutes "2 d 2 h" (50 hours, of which 50 % 24 = 2 remain).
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

// The text goes in as markup, without EscapeHtml; anything taken from a file would have to be
// escaped by the caller.
std::string Warning(const std::string& text) {
  return "<p class=\"warning\" role=\"alert\"><strong>Warning:</strong> " + text + "</p>";
}

std::string Shown(const ShownUnit& unit, const std::optional<double>& si) {
  return si ? EscapeHtml(ShownText(unit, *si)) : std::string("not measured");
}

// What the latest record's status means, input by input: one that is beyond the table may go with
// a wind count at its limit.
std::string StatusWarning(const PortReport& report) {
  const Record& latest = *report.latest;
  std::string text = std::string("the latest record's status is ") + StatusText(latest.status);
  if (latest.status == RecordStatus::kNoSignal) {
    return text + ": the box sends no temperature (switched off, or a broken wire).";
  }
  if (latest.beyond_table) {
    const AllTime& all = report.summaries.all;
    text +=
        ": its temperature beyond the calibration table (more than a table step outside its "
        "span) is not a measurement, so it is not shown, drawn or summed up; " +
        std::to_string(all.beyond_table) + " of the " + std::to_string(all.records) +
        " records read are so";
  }
  // Both causes can hold for one record. After the table's sentence the text goes on with ", and a
  // count was at its limit"; alone it opens with ": a count".
  if (latest.status == RecordStatus::kOverRange) {
    text += latest.beyond_table ? ", and a" : ": a";
    text += " count was at its limit, so its value was not measured";
  }
  return text + ".";
}

// Each test stands alone, so one record can bring several warnings, for example one for its age
// and one for its status.
std::string Warnings(const PortReport& report, int64_t now_ms) {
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
  if (latest.status != RecordStatus::kOk) html += Warning(StatusWarning(report));
  if (latest.count_doubtful) {
    html += Warning(
        "a count of the latest record may be wrong (its count check says doubtful: a late "
        "wake-up, a count held up, or driver counters that disagree with the lines).");
  }
  return html;
}

std::string WindText(const Units& units, const Record& latest) {
  if (!latest.wind_m_s) return "not measured";
  std::string text = EscapeHtml(ShownText(units.wind, *latest.wind_m_s));
  // In m/s the page says km/h too, as the station's own screen does.
  if (std::string_view(units.wind.symbol) == "m/s" && latest.wind_km_h) {
    // Shows the record's own km/h figure and does not convert the m/s. The branch hangs on the
    // symbol's exact text, so a changed symbol would silently drop it.
    text += ", " + Fixed(*latest.wind_km_h, 1) + " km/h";
  }
  return text;
}

// Tells apart two reasons for no figure: an input was not measured, or WindChill has no value for
// these inputs.
std::string WindChillText(const Units& units, const Record& latest) {
  if (!latest.temperature_c || !latest.wind_m_s) return "not measured";
  const std::optional<double> chill = WindChill(*latest.temperature_c, *latest.wind_m_s);
  if (!chill) {
    // The limits are given in SI and converted for the page: 4.8 km/h is 4.8 / 3.6, about 1.33
    // m/s, since units.wind takes m/s. They are stated here separately from WindChill, so a change
    // of its range needs one here too.
    return "not defined (only at " + EscapeHtml(ShownText(units.temperature, 10)) +
           " or less with wind above " + EscapeHtml(ShownText(units.wind, 4.8 / 3.6)) + ")";
  }
  return EscapeHtml(ShownText(units.temperature, *chill));
}

// "3.15 °C at 16:35".
std::string ExtremeText(const ShownUnit& unit, const ValueStats& stats, bool highest) {
  // Reads the extreme without testing the count, so a caller must first have found the count above
  // 0, as TodayText does.
  return EscapeHtml(ShownText(unit, highest ? stats.highest : stats.lowest)) + " at " +
         EscapeHtml(LocalTimeText(highest ? stats.highest_ms : stats.lowest_ms, "%H:%M"));
}

// The extremes of the latest record's local day so far.
std::string TodayText(const PortReport& report, const Units& units) {
  // The series ends with the newest day, that of the latest record, which need not be the day the
  // page is made.
  const PeriodSummary& today = report.summaries.days.kept.back();
  std::vector<std::string> parts;
  const ValueStats& temperature = today.values[kTemperature];
  if (temperature.count > 0) {
    parts.push_back("lowest " + ExtremeText(units.temperature, temperature, false));
    parts.push_back("highest " + ExtremeText(units.temperature, temperature, true));
  }
  if (today.values[kGust].count > 0) {
    parts.push_back("highest gust " + ExtremeText(units.wind, today.values[kGust], true));
  }
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text.empty() ? std::string("nothing measured") : text;
}

// The temperature and wind rows are always there and say when nothing was measured; the gust row
// is left out when the record has none. A temperature beyond the table gets its own words, ahead
// of Shown's "not measured".
std::string LatestRecord(const PortReport& report, const Units& units) {
  const Record& latest = *report.latest;
  std::string html = "<h3>Latest record</h3><dl class=\"latest\"><dt>Time</dt><dd>" +
                     EscapeHtml(LocalTimeText(latest.time_ms, "%Y-%m-%d %H:%M:%S %Z")) +
                     "</dd><dt>Temperature</dt><dd class=\"now-temperature\">" +
                     (latest.beyond_table ? std::string("beyond the calibration table")
                                          : Shown(units.temperature, latest.temperature_c)) +
                     "</dd><dt>Wind</dt><dd class=\"now-wind\">" + WindText(units, latest) +
                     "</dd>";
  if (latest.gust_m_s) {
    html += "<dt>Gust</dt><dd class=\"now-gust\">" + Shown(units.wind, latest.gust_m_s) + "</dd>";
  }
  return html + "<dt>Wind chill</dt><dd class=\"now-wind-chill\">" + WindChillText(units, latest) +
         "</dd><dt>Status</dt><dd class=\"now-status\">" + StatusText(latest.status) +
         "</dd><dt>Today</dt><dd class=\"now-today\">" + TodayText(report, units) + "</dd></dl>";
}

// A span of the page: its heading, the window it ends, and what its plots draw.
struct View {
  const char* id;    // "week"
  const char* name;  // "7 days"
  int64_t length_ms;
  TickStep ticks;
  // In Section's table either periods or records is set and the other is null. ViewLines, ViewEnd
  // and ViewWindow test periods and read records only when it is null, so a new view needs one of
  // the two.
  const PeriodSeries* periods;  // none: the records themselves
  const PortLines* records;
  const char* period;    // "hour", as the legends and descriptions name the summaries
  const char* periodic;  // "hourly"
};

// What a plot shows: the end of its id, its title and the name of its values.
struct Quantity {
  const char* id;
  const char* title;
  const char* measure;
  bool from_zero;  // as PlotContent::from_zero
};

constexpr Quantity TEMPERATURE = {"temperature", "Temperature", "temperature", false};
constexpr Quantity WIND = {"wind", "Wind", "mean wind", true};

// The test of periods keeps a line of records from counting as a band, whatever its draw value is.
bool IsBand(const PlotLine& line) {
  return line.periods != nullptr && line.draw == LineDraw::kRange;
}

// LineRange's numbers are written as they come, without conversion, with the decimals of the
// plot's unit: "mean wind from 0.4 m/s to 6.2 m/s" for one decimal.
std::string RangeText(const PlotContent& plot, const PlotLine& line, const char* what) {
  const std::optional<ValueRange> range = LineRange(plot, line);
  if (!range) return std::string(what) + ": no values";
  const int decimals = plot.unit.decimals;
  const std::string unit = std::string(" ") + plot.unit.symbol;
  return std::string(what) + " from " + Fixed(range->lowest, decimals) + unit + " to " +
         Fixed(range->highest, decimals) + unit;
}

std::string PiecesText(const PlotContent& plot, const PlotLine& line) {
  // One piece is an unbroken line and none an empty one; neither needs a word.
  const int pieces = CountPieces(plot, line);
  if (pieces <= 1) return "";
  return " (gaps in the records break it into " + std::to_string(pieces) + " pieces)";
}

PlotLine RecordLine(const DecimatedLine& line, Measure measure, const char* css_class,
                    std::string legend) {
  PlotLine plot_line;
  // Only the address is kept, so the report's line must outlive the plot. The draw value stays at
  // PlotLine's default, which ViewLines changes for gusts.
  plot_line.line = &line;
  plot_line.measure = measure;
  plot_line.css_class = css_class;
  plot_line.legend = std::move(legend);
  return plot_line;
}

PlotLine PeriodLine(const View& view, Measure measure, LineDraw draw, const char* css_class,
                    std::string legend) {
  PlotLine plot_line;
  // Also a pointer into the report. Unlike RecordLine, this function is told how to draw, since
  // one summary holds a range, a mean and a highest value.
  plot_line.periods = view.periods;
  plot_line.measure = measure;
  plot_line.draw = draw;
  plot_line.css_class = css_class;
  plot_line.legend = std::move(legend);
  return plot_line;
}

// The lines of a quantity in a view: the records' own line, or the summaries' range as a band
// behind their mean; the wind's gust as a line of its own, drawn before the mean so that it
// never hides it.
std::vector<PlotLine> ViewLines(const View& view, const Quantity& quantity, bool gusts) {
  // An identity test, not a comparison of contents: a copy of WIND would be plotted as
  // temperature.
  const bool wind = &quantity == &WIND;
  const Measure measure = wind ? kWind : kTemperature;
  // The order of this list is the order of drawing; Legend and ViewPlot walk it backwards to name
  // the topmost line first.
  std::vector<PlotLine> lines;
  if (view.periods == nullptr) {
    const PortLines& records = *view.records;
    if (!wind)
      return {RecordLine(records.temperature, kTemperature, "line temperature", "temperature")};
    if (gusts) {
      lines.push_back(RecordLine(records.gust, kGust, "line gust", "gust (dashed)"));
      lines.back().draw = LineDraw::kHighest;
    }
    lines.push_back(RecordLine(records.wind, kWind, "line wind", "mean wind"));
    return lines;
  }
  const std::string period = view.period;
  // For wind the band covers the lowest to highest mean wind, not the gusts, which may rise above
  // it.
  lines.push_back(PeriodLine(view, measure, LineDraw::kRange,
                             wind ? "band wind" : "band temperature",
                             "the " + period + "'s lowest to highest"));
  if (wind && gusts) {
    lines.push_back(PeriodLine(view, kGust, LineDraw::kHighest, "line gust",
                               "the " + period + "'s highest gust (dashed)"));
  }
  lines.push_back(PeriodLine(view, measure, LineDraw::kMean,
                             wind ? "line wind" : "line temperature",
                             std::string(view.periodic) + " mean"));
  return lines;
}

// What a view's plots span: its window, or less when less was recorded.
struct Window {
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  std::string name;  // "24 hours"
  TickStep ticks;
};

PlotContent ViewPlot(const std::string& id_start, const View& view, const Window& window,
                     const std::string& zones, const Quantity& quantity, const ShownUnit& unit,
                     bool gusts) {
  PlotContent plot;
  plot.zones = zones;
  // Joins the section, view and quantity into one id, such as "port1-week-wind", so that the ids
  // Figure derives from it stay unique on the page.
  plot.id = id_start + quantity.id;
  plot.title = std::string(quantity.title) + ", the last " + window.name;
  plot.unit = unit;
  plot.from_zero = quantity.from_zero;
  plot.end_ms = window.end_ms;
  plot.start_ms = window.start_ms;
  plot.ticks = window.ticks;
  plot.lines = ViewLines(view, quantity, gusts);
  const std::string span = "the " + window.name + " to " +
                           LocalTimeText(window.end_ms, "%Y-%m-%d %H:%M %Z") + " (from " +
                           LocalTimeText(plot.start_ms, "%Y-%m-%d %H:%M %Z") + ")";
  // Comes out as "Wind in m/s over the 7 days to ... (from ...): hourly means from ...; gusts
  // (dashed line) from ...; the hours' extremes from ...". Figure adds the full stop.
  plot.description = std::string(quantity.title) + " in " + unit.symbol + " over " + span + ": ";
  std::string parts;
  // The line drawn last (the mean, on top) first, the band last: the order a reader looks in.
  for (auto line = plot.lines.rbegin(); line != plot.lines.rend(); ++line) {
    const bool band = IsBand(*line);
    // The tests go in this order because a gust line can come from summaries too: asked about
    // periods first, it would be called hourly means.
    const std::string what = band ? "the " + std::string(view.period) + "s' extremes"
                             : line->measure == kGust   ? std::string("gusts (dashed line)")
                             : line->periods != nullptr ? std::string(view.periodic) + " means"
                                                        : std::string(quantity.measure);
    parts += (parts.empty() ? "" : "; ") + RangeText(plot, *line, what.c_str());
    // Breaks are told for lines only; the band is drawn from the same summaries as the mean, whose
    // breaks are told.
    if (!band) parts += PiecesText(plot, *line);
  }
  plot.description += parts;
  return plot;
}

std::string Legend(const PlotContent& plot) {
  std::string html = "<ul class=\"legend\">";
  // The line drawn last, on top, first.
  for (auto drawn = plot.lines.rbegin(); drawn != plot.lines.rend(); ++drawn) {
    const PlotLine& line = *drawn;
    const bool band = IsBand(line);
    // The sample uses the same css_class as the plotted line, so colour and dashes agree with the
    // plot through STYLE.
    html += "<li><svg viewBox=\"0 0 28 10\" aria-hidden=\"true\">" +
            std::string(band ? "<rect class=\"" + line.css_class +
                                   "\" x=\"1\" y=\"1\" width=\"26\" height=\"8\"/>"
                             : "<line class=\"" + line.css_class +
                                   "\" x1=\"1\" y1=\"5\" x2=\"27\" y2=\"5\"/>") +
            "</svg>" + EscapeHtml(line.legend) + "</li>";
  }
  return html + "</ul>";
}

// Only the title and the description are escaped here: the id is built from fixed words and a
// number, and Legend and SvgPlot return markup.
std::string Figure(const PlotContent& plot) {
  return "<figure><figcaption id=\"" + plot.id + "-title\">" + EscapeHtml(plot.title) +
         "</figcaption>" + Legend(plot) + SvgPlot(plot) + "<p class=\"description\" id=\"" +
         plot.id + "-description\">" + EscapeHtml(plot.description) + ".</p></figure>";
}

// The end of a view's window: the end of the latest record's column, hour or day.
int64_t ViewEnd(const View& view, int64_t latest_ms) {
  // Summaries run on to the end of their hour or day, so the window can end later than the latest
  // record, and later than now.
  if (view.periods != nullptr) return view.periods->kept.back().end_ms;
  const DecimatedLine& line = view.records->temperature;
  // The + 1 moves from the start of the latest column to its end: for column 2 of 120,000 ms each,
  // 3 * 120,000 = 360,000. Without it the latest record would fall outside the window. The
  // temperature's columns serve the wind plot as well.
  return (ColumnIndex(line, latest_ms) + 1) * line.column_ms;
}

// Ticks for a span of the records shorter than the day's: 1, 5 or 15 minutes, 1 or 3 hours.
TickStep ShortSpanTicks(int64_t span_ms) {
  constexpr int64_t MINUTE_MS = 60'000;
  if (span_ms <= 10 * MINUTE_MS) return {TickStep::kMinutes, 0, 1};
  if (span_ms <= 60 * MINUTE_MS) return {TickStep::kMinutes, 0, 5};
  if (span_ms <= 4 * HOUR_MS) return {TickStep::kMinutes, 0, 15};
  if (span_ms <= 12 * HOUR_MS) return {TickStep::kHours, 1, 0};
  return {TickStep::kHours, 3, 0};
}

// The records' view spans only what was recorded when that is less than its window, from the
// column of the first record.
Window ViewWindow(const View& view, const PortReport& report) {
  Window window;
  window.end_ms = ViewEnd(view, report.latest->time_ms);
  window.start_ms = window.end_ms - view.length_ms;
  window.name = view.name;
  window.ticks = view.ticks;
  const int64_t first_ms = report.summaries.all.first_ms;
  // first_ms counts only once a record was read. For a first record in a column that starts three
  // hours before the end, the span becomes 3 hours, the name "3 h 0 min (all recorded)" and the
  // ticks 15 minutes. Views of summaries keep their full window.
  if (view.periods == nullptr && report.summaries.all.records > 0 && first_ms > window.start_ms) {
    const DecimatedLine& line = view.records->temperature;
    // Taken back to the column's start, so that the first column is drawn whole.
    window.start_ms = ColumnIndex(line, first_ms) * line.column_ms;
    window.name = Duration(window.end_ms - window.start_ms) + " (all recorded)";
    window.ticks = ShortSpanTicks(window.end_ms - window.start_ms);
  }
  return window;
}

std::string ViewHtml(const std::string& section_id, const View& view, const PortReport& report,
                     const Units& units) {
  const Window window = ViewWindow(view, report);
  const int64_t end_ms = window.end_ms;
  const std::string id_start = section_id + "-" + view.id + "-";
  // Asked of all records, not of this window: a port that ever had a gust gets the line in each
  // view, with "no values" where the window has none.
  const bool gusts = report.summaries.all.values[kGust].count > 0;
  // The heading's id is the target of Section's links, which join the same parts.
  std::string html = "<h3 id=\"" + section_id + "-" + view.id + "\">The last " + view.name;
  if (view.periods != nullptr)
    html += " <small>(" + std::string(view.periodic) + " summaries)</small>";
  html += "</h3>";
  // Both plots share the window, and finding its zone names takes a local time every 15
  // minutes of it.
  const std::string zones = ZoneNames(window.start_ms, end_ms);
  html += Figure(ViewPlot(id_start, view, window, zones, TEMPERATURE, units.temperature, gusts));
  html += Figure(ViewPlot(id_start, view, window, zones, WIND, units.wind, gusts));
  return html;
}

std::string Cell(const ShownUnit& unit, const std::optional<double>& si) {
  return "<td>" + (si ? EscapeHtml(ShownNumber(unit, *si)) : std::string(NOT_MEASURED)) + "</td>";
}

// An extreme with when it was reached, in the format of the table's rows.
std::string ExtremeCell(const ShownUnit& unit, const ValueStats& stats, bool highest,
                        const char* time_format) {
  // With a count of 0 the extremes and their times are only initial values, so a dash stands in.
  if (stats.count == 0) return std::string("<td>") + NOT_MEASURED + "</td>";
  const double value = highest ? stats.highest : stats.lowest;
  const int64_t at = highest ? stats.highest_ms : stats.lowest_ms;
  return "<td>" + EscapeHtml(ShownNumber(unit, value)) + " <span class=\"at\">" +
         EscapeHtml(LocalTimeText(at, time_format)) + "</span></td>";
}

// Has no dash for a missing value: a day without a temperature shows 0 degree-days.
std::string Number(const ShownUnit& unit, double si) {
  return "<td>" + EscapeHtml(ShownNumber(unit, si)) + "</td>";
}

std::string Header(const std::vector<std::string>& columns) {
  std::string html = "<thead><tr>";
  for (const std::string& column : columns)
    html += "<th scope=\"col\">" + EscapeHtml(column) + "</th>";
  return html + "</tr></thead>";
}

// The caption stands above the table's scroll box, so that it wraps to the screen and never
// scrolls out of sight with the columns.
std::string Table(const std::string& section_id, const char* css_class, const std::string& caption,
                  const std::vector<std::string>& columns, const std::string& rows) {
  // css_class doubles as the end of the id, so it must differ between the tables of a section and
  // from the view ids: "port1-days" is a table, "port1-day" a view's heading. Caption and rows are
  // markup already; only the column names are escaped, by Header.
  const std::string id = section_id + "-" + css_class;
  return "<p class=\"caption\" id=\"" + id + "\">" + caption +
         "</p><div class=\"scroll\"><table class=\"" + css_class + "\" aria-labelledby=\"" + id +
         "\">" + Header(columns) + "<tbody>" + rows + "</tbody></table></div>";
}

std::string DegreeDayBase(const Units& units) {
  // The :: takes the conversion to a number, not this file's Shown, which gives text. The base is
  // kept in °C, so 18.33 comes back as 65.0 for a page in °F.
  return Fixed(::Shown(units.temperature, units.degree_day_base_c), 1) + " " +
         units.temperature.symbol;
}

// A row of the days' or the months' table: its period and what was summarised in it.
struct SummaryRow {
  std::string period;
  // Pointers into the caller's day or month, which must outlive the row. They let PeriodSummary
  // and CalendarSummary, two separate types, share one table.
  const std::array<ValueStats, kMeasures>* values;
  const ValueStats* wind_chill;
  double wind_run_m;
  double heating_degree_days;
  double cooling_degree_days;
  uint64_t records;
  uint64_t not_ok;
};

// The table of the days or the months, newest first; time_format gives when an extreme was
// reached.
std::string SummaryTable(const std::string& section_id, const char* css_class, const char* period,
                         const std::string& caption, const std::vector<SummaryRow>& summaries,
                         const char* time_format, const Units& units) {
  const std::string t = units.temperature.symbol;
  const std::string w = units.wind.symbol;
  // A degree-day is a difference of temperatures, so it may only be scaled: 10 in °C are 18 in °F.
  // The unit for temperatures would add its offset and show 50.
  const ShownUnit& degrees = units.temperature_difference;
  std::string rows;
  for (const SummaryRow& row : summaries) {
    const auto& v = *row.values;
    // The cells follow the twelve column names given to Table below, one for one; nothing checks
    // this, so a new column has to go into both places.
    rows += "<tr><th scope=\"row\">" + EscapeHtml(row.period) + "</th>" +
            ExtremeCell(units.temperature, v[kTemperature], false, time_format) +
            ExtremeCell(units.temperature, v[kTemperature], true, time_format) +
            Cell(units.temperature, Mean(v[kTemperature])) + Cell(units.wind, Mean(v[kWind])) +
            ExtremeCell(units.wind, v[kGust], true, time_format) +
            Number(units.distance, row.wind_run_m) +
            ExtremeCell(units.temperature, *row.wind_chill, false, time_format) +
            Number(degrees, row.heating_degree_days) + Number(degrees, row.cooling_degree_days) +
            "<td>" + std::to_string(row.records) + "</td><td>" + std::to_string(row.not_ok) +
            "</td></tr>";
  }
  return Table(
      section_id, css_class, caption,
      {period, "Lowest " + t, "Highest " + t, "Mean " + t, "Mean wind " + w, "Highest gust " + w,
       "Wind run " + std::string(units.distance.symbol), "Lowest wind chill " + t,
       "Heating degree-days", "Cooling degree-days", "Records", "Not ok"},
      rows);
}

std::string DayTable(const std::string& section_id, const PeriodSeries& days, const Units& units) {
  std::vector<SummaryRow> rows;
  const int64_t newest = days.kept.back().start_ms;
  // The loop stops at days that start 30.5 days or more before the newest one. The 30th day back
  // starts 30 days earlier, give or take an hour, and stays; the 31st starts 31 days earlier and
  // goes, which leaves 31 days with the newest. The cut goes by time and not by rows, so days
  // missing from the series are not made up by older ones.
  for (auto day = days.kept.rbegin(); day != days.kept.rend(); ++day) {
    // 31 local days, however long the days the clocks change on.
    if (day->start_ms <= newest - 31 * DAY_LENGTH_MS + DAY_LENGTH_MS / 2) break;
    rows.push_back({LocalTimeText(day->start_ms, "%a %Y-%m-%d"), &day->values, &day->wind_chill,
                    day->wind_run_m, HeatingDegreeDays(*day, units.degree_day_base_c),
                    CoolingDegreeDays(*day, units.degree_day_base_c), day->records, day->not_ok});
  }
  return "<h3>The last 31 days</h3>" +
         SummaryTable(section_id, "days", "Day",
                      "Daily summaries by local calendar day, newest first, with the local time "
                      "of each extreme; degree-days from the day's mean temperature against a "
                      "base of " +
                          EscapeHtml(DegreeDayBase(units)),
                      rows, "%H:%M", units);
}

std::string MonthTable(const std::string& section_id, const std::vector<CalendarSummary>& months,
                       const Units& units) {
  std::vector<SummaryRow> rows;
  rows.reserve(months.size());
  for (const CalendarSummary& month : months) {
    rows.push_back({LocalTimeText(month.first_ms, "%b %Y"), &month.values, &month.wind_chill,
                    month.wind_run_m, month.heating_degree_days, month.cooling_degree_days,
                    month.records, month.not_ok});
  }
  return "<h3>The last 12 months</h3>" +
         SummaryTable(section_id, "months", "Month",
                      "Monthly summaries by local calendar month, newest first, with the day and "
                      "local time of each extreme; degree-days summed over the days, base " +
                          EscapeHtml(DegreeDayBase(units)),
                      rows, "%d %H:%M", units);
}

std::string DayCell(const ShownUnit& unit, const DayExtreme& extreme, const char* day_format) {
  // found is what tells a period without such a day from a true value of 0.
  if (!extreme.found) return std::string("<td>") + NOT_MEASURED + "</td>";
  return "<td>" + EscapeHtml(ShownNumber(unit, extreme.value)) + " <span class=\"at\">" +
         EscapeHtml(LocalTimeText(extreme.day_ms, day_format)) + "</span></td>";
}

// The records of each month or year, newest first: the extremes with when they were reached
// and the days of the greatest wind run and of the highest and lowest mean temperature. A
// period whose first days are no longer kept says from when its records go.
std::string CalendarRecordsTable(const std::string& section_id, const char* css_class,
                                 const char* period, const std::string& caption,
                                 const PeriodSeries& days,
                                 const std::vector<CalendarSummary>& summaries,
                                 int64_t first_record_ms, const char* period_format,
                                 const char* time_format, const char* day_format,
                                 const Units& units) {
  const std::string t = units.temperature.symbol;
  const std::string w = units.wind.symbol;
  std::string rows;
  for (const CalendarSummary& s : summaries) {
    const auto& v = s.values;
    std::string name = EscapeHtml(LocalTimeText(s.first_ms, period_format));
    // first_ms is the oldest day still kept of the period, so a cut year reads, say, "2025 from
    // 2025-11-20".
    if (PeriodIsCut(days, first_record_ms, s)) {
      name += " <span class=\"at\">from " + EscapeHtml(LocalTimeText(s.first_ms, "%Y-%m-%d")) +
              "</span>";
    }
    // Highest comes before lowest here, unlike in SummaryTable; again the cells must match the
    // eight column names below in order.
    rows += "<tr><th scope=\"row\">" + name + "</th>" +
            ExtremeCell(units.temperature, v[kTemperature], true, time_format) +
            ExtremeCell(units.temperature, v[kTemperature], false, time_format) +
            ExtremeCell(units.wind, v[kGust], true, time_format) +
            ExtremeCell(units.wind, v[kWind], true, time_format) +
            DayCell(units.distance, s.greatest_wind_run, day_format) +
            DayCell(units.temperature, s.warmest_day, day_format) +
            DayCell(units.temperature, s.coldest_day, day_format) + "</tr>";
  }
  return Table(
      section_id, css_class, caption,
      {period, "Highest " + t, "Lowest " + t, "Highest gust " + w, "Highest mean wind " + w,
       "Greatest daily wind run " + std::string(units.distance.symbol), "Warmest day, mean " + t,
       "Coldest day, mean " + t},
      rows);
}

std::string RecordsTable(const std::string& section_id, const PortReport& report,
                         const Units& units) {
  // The all-time figures are not bound by the days the series keeps, so these extremes can be
  // older than any row of the tables above.
  const Summaries& s = report.summaries;
  // name goes in as markup, unescaped, and is read before row returns, so the temporary text made
  // for the gust's name lives long enough.
  const auto row = [&](const char* name, const ShownUnit& unit, const ValueStats& stats,
                       bool highest) {
    return std::string("<tr><th scope=\"row\">") + name + "</th>" +
           ExtremeCell(unit, stats, highest, "%Y-%m-%d %H:%M") + "</tr>";
  };
  return Table(section_id, "records",
               "Over all " + std::to_string(s.all.records) + " records read" +
                   (s.all.beyond_table == 0
                        ? std::string()
                        : " (" + std::to_string(s.all.beyond_table) +
                              " with a temperature beyond the calibration table, left out)") +
                   ", from " + EscapeHtml(LocalTimeText(s.all.first_ms, "%Y-%m-%d %H:%M")) +
                   " to " + EscapeHtml(LocalTimeText(report.latest->time_ms, "%Y-%m-%d %H:%M %Z")),
               {"Record", "Value and local time"},
               row("Highest temperature", units.temperature, s.all.values[kTemperature], true) +
                   row("Lowest temperature", units.temperature, s.all.values[kTemperature], false) +
                   row(("Highest gust " + std::string(units.wind.symbol)).c_str(), units.wind,
                       s.all.values[kGust], true));
}

// The files a section comes from: the one, or how many from the first to the last.
std::string FilesText(const PortReport& report, const std::string& before,
                      const std::string& after) {
  // before and after are markup set round each name; only the names are escaped. Three files give
  // "3 files, a.csv to c.csv". The list must not be empty, since its front is read at once.
  const std::vector<std::string>& files = report.files;
  std::string first = before + EscapeHtml(files.front()) + after;
  if (files.size() == 1) return first;
  return std::to_string(files.size()) + " files, " + first + " to " + before +
         EscapeHtml(files.back()) + after;
}

std::string Section(const PortReport& report, int number, int64_t now_ms, const Units& units) {
  // Numbered by place on the page and not named after the port, whose text could hold characters
  // that do not suit an id or a link.
  const std::string id = "port" + std::to_string(number);
  std::string html = "<section aria-labelledby=\"" + id + "\"><h2 id=\"" + id + "\">" +
                     (report.latest ? EscapeHtml(report.latest->port) + " " : std::string()) +
                     "<small>(" + FilesText(report, "", "") + ")</small></h2>";
  // Must come before all that follows: the functions below read *report.latest and the last kept
  // day without a test.
  if (!report.latest) {
    return html + "<p class=\"nothing\">Nothing recorded yet: it holds no records.</p>" +
           "</section>";
  }
  const Summaries& s = report.summaries;
  // The day draws the records themselves, the week and the month the hourly summaries, the year
  // the daily ones. This order is also that of the links and the plots.
  const View views[] = {
      {"day", "24 hours", DAY_LENGTH_MS, {TickStep::kHours, 3}, nullptr, &report.day, "", ""},
      {"week", "7 days", 7 * DAY_LENGTH_MS, {TickStep::kDays}, &s.hours, nullptr, "hour", "hourly"},
      {"month",
       "30 days",
       30 * DAY_LENGTH_MS,
       {TickStep::kWeeks},
       &s.hours,
       nullptr,
       "hour",
       "hourly"},
      {"year", "year", 365 * DAY_LENGTH_MS, {TickStep::kMonths}, &s.days, nullptr, "day", "daily"},
  };
  html += Warnings(report, now_ms) + LatestRecord(report, units);
  html += "<nav aria-label=\"Spans of " + id + "\"><ul class=\"views\">";
  for (const View& view : views) {
    html += "<li><a href=\"#" + id + "-" + view.id + "\">The last " + view.name + "</a></li>";
  }
  html += "</ul></nav>";
  for (const View& view : views) html += ViewHtml(id, view, report, units);
  const std::vector<CalendarSummary> months = LastMonths(s.days, 12, units.degree_day_base_c);
  // The 400 days kept touch three years at most.
  const std::vector<CalendarSummary> years = LastYears(s.days, 3, units.degree_day_base_c);
  html += DayTable(id, s.days, units) + MonthTable(id, months, units) + "<h3>Records</h3>" +
          CalendarRecordsTable(id, "month-records", "Month",
                               "The records of each local calendar month, newest first, with "
                               "the day and local time each was reached",
                               s.days, months, s.all.first_ms, "%b %Y", "%d %H:%M", "%d", units) +
          CalendarRecordsTable(id, "year-records", "Year",
                               "The records of each local calendar year, newest first, with the "
                               "date and local time each was reached",
                               s.days, years, s.all.first_ms, "%Y", "%m-%d %H:%M", "%m-%d", units);
  return html + RecordsTable(id, report, units) + "</section>";
}

constexpr int64_t SHORTEST_RELOAD_MS = 60'000;

// The page reloads itself as often as new records come, but at most once a minute: it is made
// anew no more often. Nothing to reload for when every port with records has a recorder that
// seems to have stopped; while no port has records, once a minute, for the first.
std::optional<int64_t> ReloadMs(const std::vector<PortReport>& reports, int64_t now_ms) {
  std::optional<int64_t> interval_ms;
  bool recorded = false;
  for (const PortReport& report : reports) {
    if (!report.latest) continue;
    recorded = true;
    // A stopped recorder's interval must not count, or it would keep the page reloading for
    // records that do not come.
    if (RecorderStopped(report, now_ms)) continue;
    // value_or gives the first port its own interval, so later ports can only lower it: 600,000
    // and then 120,000 leave 120,000.
    interval_ms = std::min(interval_ms.value_or(RecordInterval(report)), RecordInterval(report));
  }
  if (!recorded) return SHORTEST_RELOAD_MS;
  if (!interval_ms) return std::nullopt;
  // Cut to whole seconds, since the refresh is given in seconds, then raised to the minimum:
  // 90,500 becomes 90,000 and 10,000 becomes 60,000.
  return std::max(SHORTEST_RELOAD_MS, *interval_ms / 1000 * 1000);
}

std::string ReloadText(const std::optional<int64_t>& reload_ms) {
  if (!reload_ms) {
    return "The page does not reload itself: no new records are coming (every latest record is "
           "older than three intervals)";
  }
  return "The page reloads itself every " + Duration(*reload_ms) +
         " (as often as records come, at most once a minute)";
}

// The text file of a summary's name as a link's address: what is not plainly safe in a URL is
// percent-encoded.
std::string Address(const std::string& name) {
  static const char HEX[] = "0123456789ABCDEF";
  std::string address;
  for (const char c : name) {
    // char may be signed: without the cast a UTF-8 byte could be negative, which isalnum does not
    // allow and which would index HEX out of range.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
      address += c;
    } else {
      // The high four bits, then the low four: a space (0x20) becomes "%20". Encoding ':' as "%3A"
      // also keeps the start of a name from being read as a URL scheme.
      address += '%';
      address += HEX[byte >> 4];
      address += HEX[byte & 15];
    }
  }
  return address;
}

std::string SummaryLinks(const std::vector<SummaryLink>& summaries) {
  if (summaries.empty()) return "";
  std::string months;
  std::string years;
  for (const SummaryLink& summary : summaries) {
    // A month as "2027-01" has 7 characters, a year as "2027" has 4.
    std::string& list = summary.period.size() > 4 ? months : years;
    list += std::string(list.empty() ? "" : ", ") + "<a href=\"" +
            EscapeHtml(Address(summary.file)) + "\">" + EscapeHtml(summary.period) + "</a>";
  }
  // The semicolon comes only when both lists hold something, so one list alone reads as "months
  // 2027-01, 2026-12.".
  return "<p class=\"note climate\">Climate summaries as plain text, a line a day of each month "
         "or a month of each year: " +
         (months.empty() ? "" : "months " + months) +
         (months.empty() || years.empty() ? "" : "; ") + (years.empty() ? "" : "years " + years) +
         ".</p>";
}

}  // namespace

std::string PageHtml(std::string_view title, const std::vector<PortReport>& reports, int64_t now_ms,
                     const Units& units, const std::vector<SummaryLink>& summaries) {
  const std::string escaped_title = EscapeHtml(title);
  std::string files;
  // One report has no separator, as i == 0 is tested first; three give "a, b and c".
  for (size_t i = 0; i < reports.size(); ++i) {
    files += (i == 0                    ? ""
              : i + 1 == reports.size() ? " and "
                                        : ", ") +
             FilesText(reports[i], "<code>", "</code>");
  }
  // Used for both the refresh tag and the sentence in the header, so the two agree; without a
  // value the tag is left out.
  const std::optional<int64_t> reload_ms = ReloadMs(reports, now_ms);
  // KIT_VERSION must be a string literal, as it is joined to the literals beside it. One now_ms
  // serves the time shown, the warnings and the reload, so that they all go by the same moment.
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<meta "
      "name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n" +
      (reload_ms
           ? "<meta http-equiv=\"refresh\" content=\"" + std::to_string(*reload_ms / 1000) + "\">\n"
           : std::string()) +
      "<title>" + escaped_title + "</title>\n<style>" + STYLE +
      "</style>\n</head>\n<body>\n<header><h1>" + escaped_title + "</h1><p class=\"note\">Made " +
      EscapeHtml(LocalTimeText(now_ms, "%Y-%m-%d %H:%M %Z")) +
      " by sensorreport " KIT_VERSION " from " + files + ". Times are local (" +
      EscapeHtml(LocalTimeText(now_ms, "%Z")) + "). " + ReloadText(reload_ms) +
      "; the service sensorreport@.timer makes it anew every 5 minutes.</p>" +
      SummaryLinks(summaries) + "</header>\n<main>\n";
  for (size_t i = 0; i < reports.size(); ++i) {
    // Counts from 1, so the first report has the ids that begin with "port1".
    html += Section(reports[i], static_cast<int>(i + 1), now_ms, units) + "\n";
  }
  return html + "</main>\n</body>\n</html>\n";
}
