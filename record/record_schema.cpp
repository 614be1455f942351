/*
 * Translates between the values of a record and the words and header names that stand for them in
 * CSV text. Both directions of a translation search the same table, so a word written for a listed
 * value reads back as that value. Header lines are built from COLUMNS, for writing as well as for
 * recognising a layout by its leading columns.
 */
#include "record/record_schema.h"

#include <utility>

namespace {

constexpr std::pair<RecordStatus, const char*> STATUS_WORDS[] = {
    {RecordStatus::kOk, "ok"},
    {RecordStatus::kNoSignal, "no-signal"},
    {RecordStatus::kOverRange, "over-range"},
    {RecordStatus::kBeyondTable, "beyond-table"},
};
constexpr std::pair<CountCheck, const char*> COUNT_CHECK_WORDS[] = {
    {CountCheck::kOk, "ok"},
    {CountCheck::kDoubtful, "doubtful"},
};

template <typename Value, std::size_t N>
const char* WordOf(const std::pair<Value, const char*> (&words)[N], Value value) {
  for (const auto& [each, word] : words) {
    if (each == value) return word;
  }
  // Reached only by a value without a table entry; ValueOf does not read this mark back.
  return "?";
}

// The match is exact, case and spaces included; other text gives nothing.
template <typename Value, std::size_t N>
std::optional<Value> ValueOf(const std::pair<Value, const char*> (&words)[N],
                             std::string_view text) {
  for (const auto& [value, word] : words) {
    if (text == word) return value;
  }
  return std::nullopt;
}

// Each column stands at its own place in the table, so a column is found by its number.
constexpr bool ColumnsInOrder() {
  for (std::size_t i = 0; i < COLUMNS.size(); ++i) {
    if (static_cast<std::size_t>(COLUMNS[i].column) != i) return false;
  }
  return true;
}
// Reordering COLUMNS without its enum stops the build here.
static_assert(ColumnsInOrder());

// The names of the first columns, a comma between each two.
std::string HeaderLine(std::size_t columns) {
  std::string line;
  for (std::size_t i = 0; i < columns; ++i) {
    if (i > 0) line += ',';
    line += COLUMNS[i].name;
  }
  return line;
}

}  // namespace

const char* StatusText(RecordStatus status) { return WordOf(STATUS_WORDS, status); }

std::optional<RecordStatus> StatusOfText(std::string_view text) {
  return ValueOf(STATUS_WORDS, text);
}

// On equal ranks a is returned. For kOverRange and kBeyondTable, ranks 2 and 1, the result is
// kOverRange in either order.
RecordStatus WorstStatus(RecordStatus a, RecordStatus b) {
  const auto rank = [](RecordStatus status) {
    switch (status) {
      case RecordStatus::kOk: return 0;
      case RecordStatus::kBeyondTable: return 1;
      case RecordStatus::kOverRange: return 2;
      case RecordStatus::kNoSignal: return 3;
    }
    // A value outside the enum ranks with the worst.
    return 3;
  };
  return rank(b) > rank(a) ? b : a;
}

const char* CountCheckText(CountCheck check) { return WordOf(COUNT_CHECK_WORDS, check); }

std::optional<CountCheck> CountCheckOfText(std::string_view text) {
  return ValueOf(COUNT_CHECK_WORDS, text);
}

std::optional<Column> ColumnOfName(std::string_view name) {
  for (const ColumnInfo& column : COLUMNS) {
    if (column.name == name) return column.column;
  }
  return std::nullopt;
}

const std::string& CsvHeader() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const std::string header = HeaderLine(COLUMNS.size()) + "\n";
  return header;
}

std::optional<std::size_t> CsvLayoutColumns(std::string_view line) {
  for (const std::size_t columns : CSV_LAYOUTS) {
    // The line must come without its line end, which CsvHeader adds and HeaderLine does not.
    if (line == HeaderLine(columns)) return columns;
  }
  return std::nullopt;
}
