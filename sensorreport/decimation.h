// A line of a plot reduced to its pixel columns as the records stream in: each column keeps the
// first, lowest, highest and last value that fell into it, so a peak is never lost however many
// records a column covers, and the line can still be drawn as it went. Only the columns of the
// plotted window are kept.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

struct PixelColumn {
  int64_t index = 0;  // the column's start time divided by the column's length
  double first = 0;
  double lowest = 0;
  double highest = 0;
  double last = 0;
  bool starts_piece = false;   // a gap lies between this column and the values before it
  bool broken_inside = false;  // a gap lies between two of its values: a piece ends in it and
                               // the next one starts at its last value
};

struct DecimatedLine {
  int64_t column_ms = 0;
  int64_t columns = 0;           // the window's width in columns
  std::deque<PixelColumn> kept;  // in the order of their index
  bool gap_pending = true;       // the next value starts a piece
};

DecimatedLine MakeDecimatedLine(int64_t window_ms, int64_t columns);
void AddValue(DecimatedLine& line, int64_t time_ms, double value);
// A gap in the records (no value, or records missing): the line breaks before the next value.
void AddGap(DecimatedLine& line);
// Drops what lies before the window of the columns up to and including last_index.
void KeepWindow(DecimatedLine& line, int64_t last_index);
int64_t ColumnIndex(const DecimatedLine& line, int64_t time_ms);

// Whether a column lies in the window of the columns up to and including last_index.
bool InWindow(const DecimatedLine& line, const PixelColumn& column, int64_t last_index);
struct ValueRange {
  double lowest = 0;
  double highest = 0;
};
// The lowest and highest value in that window; nothing when it has none.
std::optional<ValueRange> WindowRange(const DecimatedLine& line, int64_t last_index);
