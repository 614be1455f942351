// Feeds arbitrary bytes to the CSV reader in blocks of a size the input chooses, the records
// into a port's report and the report into the page, and checks what the reader promises.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sensorreport/csv_reader.h"
#include "sensorreport/page.h"
#include "sensorreport/port_report.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

bool Printable(std::string_view text) {
  for (const char c : text) {
    if (c <= ' ' || c > '~') return false;
  }
  return !text.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t block = size_t{data[0]} + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  PortReport report = MakePortReport("fuzz.csv");
  uint64_t records = 0;
  CsvStream stream;
  const auto take = [&] {
    for (const Record& record : stream.records) {
      ++records;
      Require(Printable(record.port));
      // A value not measured is empty, never a number made from no signal.
      Require(record.status != RecordStatus::kNoSignal || !record.temperature_c);
      AddToReport(report, record, true);
    }
    stream.records.clear();
  };
  bool csv = true;
  for (size_t at = 0; csv && at < bytes.size(); at += block) {
    csv = FeedCsv(stream, bytes.substr(at, block));
    Require(stream.partial.size() <= MAX_LINE_BYTES);
    take();
  }
  if (csv) csv = EndCsv(stream);
  take();
  if (!csv) {
    Require(records == 0 && stream.line == 1);
    return 0;
  }
  // Every line ended is the header, a record or a skipped row.
  Require(stream.line == (stream.header_seen ? 1 : 0) + records + stream.skipped);
  // Each skipped row has its reason, and the first few their lines, in order.
  uint64_t reasons = 0;
  for (const uint64_t rows : stream.skipped_for) reasons += rows;
  Require(reasons == stream.skipped);
  Require(stream.first_skipped.size() == std::min<uint64_t>(stream.skipped, SKIPPED_LINES_SAID));
  for (size_t i = 1; i < stream.first_skipped.size(); ++i) {
    Require(stream.first_skipped[i - 1].line < stream.first_skipped[i].line);
  }
  EndReport(report);
  std::vector<PortReport> reports;
  reports.push_back(std::move(report));
  const std::string page = PageHtml("fuzz", reports, 0, SiUnits());
  Require(page.ends_with("</html>\n"));
  return 0;
}
