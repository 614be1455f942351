/*
 * Feeds a port's records one by one into the spacing, the day's lines and the summaries, and
 * judges a stopped recorder or a wrong clock against the interval that spacing gives. AddToReport
 * runs for each record; EndReport comes after the last, when the latest time is known.
 */
#include "sensorreport/port_report.h"

#include <utility>

#include "sensorreport/svg_plot.h"

namespace {

constexpr int64_t DEFAULT_INTERVAL_MS = 60'000;

PortLines MakeLines(int64_t window_ms) {
  return {MakeDecimatedLine(window_ms, PLOT_COLUMNS), MakeDecimatedLine(window_ms, PLOT_COLUMNS),
          MakeDecimatedLine(window_ms, PLOT_COLUMNS)};
}

void AddToLine(DecimatedLine& line, int64_t time_ms, bool gap, const std::optional<double>& value) {
  // A missing value breaks the line even between evenly spaced records; after a gap, the break
  // goes in before the new value.
  if (gap || !value) AddGap(line);
  if (value) AddValue(line, time_ms, *value);
}

void AddToLines(PortLines& lines, const Record& record, bool gap) {
  AddToLine(lines.temperature, record.time_ms, gap, record.temperature_c);
  AddToLine(lines.wind, record.time_ms, gap, record.wind_m_s);
  AddToLine(lines.gust, record.time_ms, gap, record.gust_m_s);
}

void KeepLinesWindow(PortLines& lines, int64_t time_ms) {
  for (DecimatedLine* line : {&lines.temperature, &lines.wind, &lines.gust}) {
    KeepWindow(*line, ColumnIndex(*line, time_ms));
  }
}

}  // namespace

PortReport MakePortReport(std::string file) {
  PortReport report;
  report.files.push_back(std::move(file));
  report.day = MakeLines(DAY_MS);
  report.summaries = MakeSummaries();
  return report;
}

void AddToReport(PortReport& report, const Record& record, bool recent) {
  ++report.records;
  // Taken before NoteRecordTime overwrites last_time_ms. For the first record it is measured from
  // 0, so records == 1 makes that a gap and the step goes unused.
  const int64_t step = record.time_ms - report.spacing.last_time_ms;
  const bool gap = NoteRecordTime(report.spacing, record.time_ms) || report.records == 1;
  if (recent) {
    AddToLines(report.day, record, gap);
    // A record stands for the time since the one before, or for an interval after a gap.
    AddToSummaries(report.summaries, record, gap ? RecordInterval(report) : step);
  }
  // At equal times the later arrival wins.
  if (!report.latest || record.time_ms >= report.latest->time_ms) report.latest = record;
}

void EndReport(PortReport& report) {
  if (!report.latest) return;
  KeepLinesWindow(report.day, report.latest->time_ms);
}

int64_t RecordInterval(const PortReport& report) {
  const int64_t typical = MedianBeforeLatest(report.spacing);
  return typical > 0 ? typical : DEFAULT_INTERVAL_MS;
}

bool RecorderStopped(const PortReport& report, int64_t now_ms) {
  // At an interval of 60'000 ms, an age of 180'000 still passes and 180'001 counts as stopped.
  return report.latest && now_ms - report.latest->time_ms > 3 * RecordInterval(report);
}

bool RecordInFuture(const PortReport& report, int64_t now_ms) {
  return report.latest && report.latest->time_ms - now_ms > RecordInterval(report);
}
