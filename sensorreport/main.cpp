// sensorreport: sensorlog's CSV files as one page of the latest values, plots and daily
// summaries, for a web server or a browser to show as it is.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/exit_status.h"
#include "base/stop_requests.h"
#include "core/quoted_text.h"
#include "core/standard_streams.h"
#include "sensorreport/atomic_file.h"
#include "sensorreport/csv_file.h"
#include "sensorreport/local_time.h"
#include "sensorreport/options.h"
#include "sensorreport/page.h"
#include "sensorreport/port_report.h"

namespace {

[[noreturn]] void Fail(int status, const std::string& message) {
  std::fprintf(stderr, "sensorreport: %s\n", message.c_str());
  std::exit(status);
}

int64_t NowMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

PortReport ReadFile(const std::string& path) {
  PortReport report = MakePortReport(path);
  const ReadResult read = ReadCsvFile(path, report);
  const std::string name = QuotedText(path, '"');
  switch (read.end) {
    case ReadEnd::kRead: break;
    case ReadEnd::kStopped: std::exit(EXIT_STOPPED);
    case ReadEnd::kCannotRead: Fail(EXIT_CANNOT_READ, "cannot read " + name + ": " + read.error);
    case ReadEnd::kNotCsv:
      Fail(EXIT_NOT_CSV, name +
                             " is not sensorlog's CSV: its first line is not a header naming "
                             "time, port, temperature_c, wind_m_s, wind_km_h and status");
  }
  if (report.skipped > 0) {
    std::fprintf(stderr,
                 "sensorreport: %s: %llu rows skipped that are not records (a repeated header, "
                 "a torn line, text or an unknown status), the first at line %llu\n",
                 name.c_str(), static_cast<unsigned long long>(report.skipped),
                 static_cast<unsigned long long>(report.first_skipped_line));
  }
  return report;
}

}  // namespace

int main(int argc, char** argv) {
  ReserveStandardStreams();
  // Before anything else, so that a stop in the program's first moments ends it as documented.
  CatchStopSignals(EXIT_STOPPED);
  const ReportOptions options = ParseOptions(argc, argv);
  if (const char* const zone = std::getenv("TZ"); zone != nullptr && !ZoneUsable(zone)) {
    std::fprintf(stderr,
                 "sensorreport: TZ=%s is neither a zone of the zone data nor a POSIX TZ rule: "
                 "times are shown in UTC\n",
                 QuotedText(zone, '"').c_str());
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  NoteStopsFromNowOn();
  std::vector<PortReport> reports;
  for (const std::string& file : options.files) reports.push_back(ReadFile(file));
  const WriteResult written = ReplaceFileAtomically(
      options.output, PageHtml(options.title, reports, NowMilliseconds(), options.units));
  if (written.end == WriteEnd::kStopped) return EXIT_STOPPED;
  if (written.end == WriteEnd::kFailed) Fail(EXIT_NOT_DONE, written.error);
  return 0;
}
