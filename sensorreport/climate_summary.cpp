/*
 * Builds plain-text tables of weather figures, one text for each local month and each year, and
 * names the files they go to. ClimateSummaries passes each usable report to AddPort, which adds
 * that port's block to every period it has days in, in a map shared by all ports and keyed
 * "2026-12" or "2026". Line and ColumnsLine lay out the rows from the same column widths. The
 * heading goes in front only at the end, once every port has added its time zones and had its say
 * on whether the period is cut.
 */
#include "sensorreport/climate_summary.h"

#include <cstdint>
#include <limits>
#include <map>
#include <optional>

#include "core/number_text.h"
#include "sensorreport/local_time.h"
#include "sensorreport/month_summary.h"

namespace {

constexpr int16_t COLUMN = 7;
constexpr int16_t TIME_COLUMN = 6;
constexpr int16_t FIRST_COLUMN = 6;
constexpr int16_t RUN_COLUMN = 9;  // a year's wind run, "13241.7"

// Right-aligned, with at least one space in front: a text as wide as its column or wider pushes
// the line out rather than running into its neighbour.
std::string Padded(const std::string& text, int16_t width) {
  return text.size() >= static_cast<size_t>(width)
             ? " " + text
             : std::string(static_cast<size_t>(width) - text.size(), ' ') + text;
}

std::string Value(const ShownUnit& unit, const std::optional<double>& si) {
  return Padded(si ? ShownNumber(unit, *si) : std::string("-"), COLUMN);
}

// A line's extreme and when it was reached, in the format of the line's period.
std::string Extreme(const ShownUnit& unit, const ValueStats& stats, bool highest,
                    const char* time_format) {
  // A dash and a blank time fill both columns, so those after them stay aligned.
  if (stats.count == 0) return Padded("-", COLUMN) + Padded("", TIME_COLUMN);
  return Value(unit, highest ? stats.highest : stats.lowest) +
         Padded(LocalTimeText(highest ? stats.highest_ms : stats.lowest_ms, time_format),
                TIME_COLUMN);
}

// Borrows values from the summary it is made of, which must outlive it.
struct LineFigures {
  const std::array<ValueStats, kMeasures>* values;
  double heating_degree_days;
  double cooling_degree_days;
  double wind_run_m;
};

// The name must not be longer than FIRST_COLUMN: the subtraction is unsigned and would wrap round
// to a huge count.
std::string FirstColumn(const std::string& name) {
  return name + std::string(static_cast<size_t>(FIRST_COLUMN) - name.size(), ' ');
}

std::string Line(const std::string& name, const LineFigures& f, const Units& units,
                 const char* time_format) {
  const auto& v = *f.values;
  std::string line = FirstColumn(name);
  // The order here must match ColumnsLine. Degree-days are sums of differences, so they take the
  // unit without a scale's offset: 10 in Celsius are 18 in Fahrenheit, not 50. The wind run shows
  // a dash when no wind was measured, as a 0 would read as calm.
  line += Value(units.temperature, Mean(v[kTemperature])) +
          Extreme(units.temperature, v[kTemperature], true, time_format) +
          Extreme(units.temperature, v[kTemperature], false, time_format) +
          Value(units.temperature_difference, f.heating_degree_days) +
          Value(units.temperature_difference, f.cooling_degree_days) +
          Value(units.wind, Mean(v[kWind])) + Extreme(units.wind, v[kGust], true, time_format) +
          Padded(v[kWind].count > 0 ? ShownNumber(units.distance, f.wind_run_m) : "-", RUN_COLUMN);
  return line + "\n";
}

std::string ColumnsLine(const char* first) {
  std::string line = FirstColumn(first);
  for (const char* name : {"Mean", "High"}) line += Padded(name, COLUMN);
  line += Padded("At", TIME_COLUMN) + Padded("Low", COLUMN) + Padded("At", TIME_COLUMN);
  for (const char* name : {"Heat", "Cool", "Wind", "Gust"}) line += Padded(name, COLUMN);
  return line + Padded("At", TIME_COLUMN) + Padded("Run", RUN_COLUMN) + "\n";
}

LineFigures Figures(const CalendarSummary& s) {
  return {&s.values, s.heating_degree_days, s.cooling_degree_days, s.wind_run_m};
}

struct PeriodText {
  std::string title;  // "December 2026"
  bool year = false;
  std::string zones;  // of its days' starts, "CET" or "CET/CEST"
  std::string ports;  // the blocks of the ports, one after another
  bool cut = false;
};

// Zones stand in the order first met: a year of CET, CEST and CET again gives "CET/CEST".
void AddZone(PeriodText& period, int64_t time_ms) {
  const std::string zone = LocalTimeText(time_ms, "%Z");
  if (period.zones.empty()) {
    period.zones = zone;
  } else if (period.zones.find(zone) == std::string::npos) {
    period.zones += "/" + zone;
  }
}

std::string Heading(const PeriodText& period, const Units& units) {
  const std::string t = units.temperature.symbol;
  return "Climate summary of " + period.title + ", by local " + (period.year ? "month" : "day") +
         " (" + period.zones + ")\nTemperature in " + t + ", wind in " + units.wind.symbol +
         ", wind run in " + units.distance.symbol +
         ".\nHeat and Cool: the heating and cooling degree-days against a base of " +
         FormatFixed(Shown(units.temperature, units.degree_day_base_c), 0, 1) + " " + t + ".\n";
}

// The months of one port's days (each day a line) and its years (each month a line).
void AddPort(std::map<std::string, PeriodText>& periods, const PortReport& report,
             const Units& units) {
  // Needs report.latest to be set and some days kept, which ClimateSummaries checks.
  const PeriodSeries& days = report.summaries.days;
  const int64_t first_ms = report.summaries.all.first_ms;
  const double base = units.degree_day_base_c;
  const std::vector<CalendarSummary> months =
      LastMonths(days, std::numeric_limits<size_t>::max(), base);
  const std::vector<CalendarSummary> years =
      LastYears(days, std::numeric_limits<size_t>::max(), base);
  const std::string port = "\n" + std::string(report.latest->port.View()) + "\n";
  // For this port alone, so that no other port's days enter its block.
  std::map<std::string, std::string> day_lines;
  for (const PeriodSummary& day : days.kept) {
    if (day.records == 0) continue;
    // Must have the form of CalendarSummary's period, by which the lines are looked up below; a
    // key that differed would silently give a month without days.
    const std::string month = LocalTimeText(day.start_ms, "%Y-%m");
    AddZone(periods[month], day.start_ms);
    AddZone(periods[month.substr(0, 4)], day.start_ms);
    day_lines[month] += Line(
        LocalTimeText(day.start_ms, "%d"),
        {&day.values, HeatingDegreeDays(day, base), CoolingDegreeDays(day, base), day.wind_run_m},
        units, "%H:%M");
  }
  for (const CalendarSummary& month : months) {
    PeriodText& period = periods[month.period];
    period.title = LocalTimeText(month.first_ms, "%B %Y");
    // One port with a cut period is enough to drop that period for all ports.
    period.cut = period.cut || PeriodIsCut(days, first_ms, month);
    period.ports += port + ColumnsLine("Day") + day_lines[month.period] +
                    Line("Month", Figures(month), units, "%d");
  }
  for (const CalendarSummary& year : years) {
    PeriodText& period = periods[year.period];
    period.title = year.period;
    period.year = true;
    period.cut = period.cut || PeriodIsCut(days, first_ms, year);
    period.ports += port + ColumnsLine("Month");
    // Walked from the back to put the earliest month first, which relies on LastMonths listing the
    // newest first.
    for (auto month = months.rbegin(); month != months.rend(); ++month) {
      if (month->period.compare(0, 4, year.period) != 0) continue;
      period.ports += Line(LocalTimeText(month->first_ms, "%b"), Figures(*month), units, "%d");
    }
    period.ports += Line("Year", Figures(year), units, "%m-%d");
  }
}

}  // namespace

std::vector<ClimateSummary> ClimateSummaries(const std::vector<PortReport>& reports,
                                             const Units& units) {
  std::map<std::string, PeriodText> periods;
  for (const PortReport& report : reports) {
    if (report.latest && !report.summaries.days.kept.empty()) AddPort(periods, report, units);
  }
  std::vector<ClimateSummary> summaries;
  // The months ("2026-12") sort after their year ("2026"): months first, then years.
  for (const bool months : {true, false}) {
    for (const auto& [name, period] : periods) {
      // The key's length tells the two kinds apart: "2026-12" has 7 characters, "2026" has 4.
      if (period.cut || (name.size() > 4) != months) continue;
      summaries.push_back({name, Heading(period, units) + period.ports});
    }
  }
  return summaries;
}

std::string ClimateSummaryPath(const std::string& page_path, const std::string& period) {
  const size_t slash = page_path.rfind('/');
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = page_path.rfind('.');
  const size_t end = dot == std::string::npos || dot <= name ? page_path.size() : dot;
  return page_path.substr(0, end) + "-" + period + ".txt";
}
