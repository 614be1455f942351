#include "sensorreport/decimation.h"

#include <algorithm>

#include "sensorreport/local_time.h"

DecimatedLine MakeDecimatedLine(int64_t window_ms, int64_t columns) {
  DecimatedLine line;
  line.column_ms = window_ms / columns;
  line.columns = columns;
  return line;
}

int64_t ColumnIndex(const DecimatedLine& line, int64_t time_ms) {
  return FloorDiv(time_ms, line.column_ms);
}

void AddGap(DecimatedLine& line) { line.gap_pending = true; }

void KeepWindow(DecimatedLine& line, int64_t last_index) {
  while (!line.kept.empty() && line.kept.front().index <= last_index - line.columns) {
    line.kept.pop_front();
  }
}

void AddValue(DecimatedLine& line, int64_t time_ms, double value) {
  const int64_t index = ColumnIndex(line, time_ms);
  const bool gap = line.gap_pending;
  line.gap_pending = false;
  // Records come in the order of time; one that comes back in time (a clock set back) joins the
  // column it falls into and breaks the line, as does one before the window, which is dropped.
  const bool back_in_time = !line.kept.empty() && index < line.kept.back().index;
  if (back_in_time) {
    line.gap_pending = true;
    if (index <= line.kept.back().index - line.columns) return;
  }
  // In time order a value falls into the last column or starts the next: no search.
  auto at = line.kept.end();
  if (back_in_time) {
    at = std::lower_bound(line.kept.begin(), line.kept.end(), index,
                          [](const PixelColumn& column, int64_t i) { return column.index < i; });
  } else if (!line.kept.empty() && line.kept.back().index == index) {
    --at;
  }
  if (at == line.kept.end() || at->index != index) {
    PixelColumn column;
    column.index = index;
    column.first = column.lowest = column.highest = column.last = value;
    column.starts_piece = gap || back_in_time;
    line.kept.insert(at, column);
    KeepWindow(line, line.kept.back().index);
    return;
  }
  at->lowest = std::min(at->lowest, value);
  at->highest = std::max(at->highest, value);
  at->last = value;
  if (gap || back_in_time) at->broken_inside = true;
}

bool InWindow(const DecimatedLine& line, const PixelColumn& column, int64_t last_index) {
  return column.index > last_index - line.columns && column.index <= last_index;
}

std::optional<ValueRange> WindowRange(const DecimatedLine& line, int64_t last_index) {
  std::optional<ValueRange> range;
  for (const PixelColumn& column : line.kept) {
    if (!InWindow(line, column, last_index)) continue;
    if (!range) range = ValueRange{column.lowest, column.highest};
    range->lowest = std::min(range->lowest, column.lowest);
    range->highest = std::max(range->highest, column.highest);
  }
  return range;
}
