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
#include "sensorreport/archive.h"
#include "sensorreport/atomic_file.h"
#include "sensorreport/climate_summary.h"
#include "sensorreport/input_files.h"
#include "sensorreport/local_time.h"
#include "sensorreport/options.h"
#include "sensorreport/page.h"
#include "sensorreport/port_report.h"
#include "sensorreport/summary_cache.h"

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

// The records of every file, by port; a file that cannot be read ends the program.
Archive ReadRecords(const ReportOptions& options, const std::vector<InputFile>& files) {
  Archive archive =
      ReadArchive(options.files, files,
                  options.cache.empty() ? SummaryCache() : LoadSummaryCache(options.cache));
  for (const SkippedRows& skipped : archive.skipped) {
    const std::string part = skipped.read_from == 0 ? std::string()
                                                    : " of the part read from byte " +
                                                          std::to_string(skipped.read_from) + " on";
    std::fprintf(stderr,
                 "sensorreport: %s: %llu rows skipped that are not records (a repeated header, "
                 "a torn line, text or an unknown status), the first at line %llu%s\n",
                 QuotedText(skipped.path, '"').c_str(),
                 static_cast<unsigned long long>(skipped.rows),
                 static_cast<unsigned long long>(skipped.first_line), part.c_str());
  }
  const std::string name = archive.read.end == ReadEnd::kEnded
                               ? std::string()
                               : QuotedText(files[archive.read.file].path, '"');
  switch (archive.read.end) {
    case ReadEnd::kRecord:
    case ReadEnd::kEnded: break;
    case ReadEnd::kStopped: std::exit(EXIT_STOPPED);
    case ReadEnd::kCannotRead:
      Fail(EXIT_CANNOT_READ, "cannot read " + name + ": " + archive.read.error);
    case ReadEnd::kNotCsv:
      Fail(EXIT_NOT_CSV, name +
                             " is not sensorlog's CSV: its first line is not a header naming "
                             "time, port, temperature_c, wind_m_s, wind_km_h and status");
  }
  return archive;
}

// A file the program writes must be none of those it reads.
void RefuseToWriteAnInput(const std::vector<InputFile>& files, const std::string& what,
                          const std::string& path) {
  if (const InputFile* const input = InputThatIs(files, path)) {
    RefuseUsage("the " + what + " " + QuotedText(path, '"') + " is the input " +
                QuotedText(input->path, '"') + ": it would replace its records");
  }
}

// The climate summaries beside the page, each replaced whole; one that holds what it holds
// already is left as it is. Ends the program when one cannot be written. What the page links.
std::vector<SummaryLink> WriteClimateSummaries(const ReportOptions& options,
                                               const std::vector<InputFile>& files,
                                               const std::vector<PortReport>& reports) {
  std::vector<SummaryLink> links;
  for (const ClimateSummary& summary : ClimateSummaries(reports, options.units)) {
    const std::string path = ClimateSummaryPath(options.output, summary.period);
    RefuseToWriteAnInput(files, "climate summary", path);
    if (!FileHolds(path, summary.text)) {
      const WriteResult written = ReplaceFileAtomically(path, summary.text);
      if (written.end == WriteEnd::kStopped) std::exit(EXIT_STOPPED);
      if (written.end == WriteEnd::kFailed) Fail(EXIT_NOT_DONE, written.error);
    }
    links.push_back({summary.period, path.substr(path.rfind('/') + 1)});
  }
  return links;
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
  std::vector<InputFile> files;
  std::string error;
  if (!ListInputFiles(options.files, files, error)) Fail(EXIT_CANNOT_READ, error);
  RefuseToWriteAnInput(files, "output", options.output);
  if (!options.cache.empty()) {
    RefuseToWriteAnInput(files, "cache", options.cache);
    if (options.cache == options.output || InputThatIs({{options.output, 0}}, options.cache)) {
      RefuseUsage("the cache " + QuotedText(options.cache, '"') + " is the output");
    }
  }
  const Archive archive = ReadRecords(options, files);
  // Before the page, so that it never links a summary that is not there.
  const std::vector<SummaryLink> summaries = WriteClimateSummaries(options, files, archive.ports);
  const WriteResult written = ReplaceFileAtomically(
      options.output,
      PageHtml(options.title, archive.ports, NowMilliseconds(), options.units, summaries));
  if (written.end == WriteEnd::kStopped) return EXIT_STOPPED;
  if (written.end == WriteEnd::kFailed) Fail(EXIT_NOT_DONE, written.error);
  if (!options.cache.empty()) {
    // The page stands without it; the next page reads every record again.
    const WriteResult cached = SaveSummaryCache(options.cache, archive.cache);
    if (cached.end == WriteEnd::kStopped) return EXIT_STOPPED;
    if (cached.end == WriteEnd::kFailed) {
      std::fprintf(stderr, "sensorreport: %s; the next page reads every record again\n",
                   cached.error.c_str());
    }
  }
  return 0;
}
