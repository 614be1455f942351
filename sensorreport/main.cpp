// sensorreport: sensorlog's CSV files as one page of the latest values, plots and daily
// summaries, for a web server or a browser to show as it is.
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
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

// Widens the seconds to 64 bits before the multiplication, so that a 32-bit time_t cannot
// overflow, and cuts the nanoseconds down to whole milliseconds.
int64_t NowMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

// Why a row is not a record, as said after "skipped for".
const char* ReasonText(SkipReason reason) {
  switch (reason) {
    case SkipReason::kFieldCount: return "more or fewer fields than the header (a torn line, text)";
    case SkipReason::kHeader: return "a repeated header";
    case SkipReason::kTime:
      return "a time that is not UTC to the millisecond (as 2026-12-23T15:40:00.123Z)";
    case SkipReason::kPort: return "a port that is empty, too long or not printable";
    case SkipReason::kValue:
      return "a value that is not a decimal number from -1,000,000 to 1,000,000";
    case SkipReason::kStatus: return "an unknown status";
    case SkipReason::kCountCheck: return "a count check other than ok or doubtful";
    case SkipReason::kTooLong: return "a line longer than any record";
    case SkipReason::kUnended:
      return "a last line without its line end (a record still being written)";
  }
  return "";
}

// The rows of a file that were skipped: how many for each reason, and the first few with their
// lines.
void SaySkipped(const SkippedRows& skipped) {
  const std::string name = QuotedText(skipped.path, '"');
  const std::string part = skipped.read_from == 0 ? std::string()
                                                  : " in the part read from byte " +
                                                        std::to_string(skipped.read_from) + " on";
  std::string reasons;
  for (size_t reason = 0; reason < SKIP_REASONS; ++reason) {
    if (skipped.rows_for[reason] == 0) continue;
    reasons += (reasons.empty() ? ": " : ", ") + std::to_string(skipped.rows_for[reason]) +
               " for " + ReasonText(static_cast<SkipReason>(reason));
  }
  std::fprintf(
      stderr, "sensorreport: %s: %llu %s%s%s\n", name.c_str(),
      static_cast<unsigned long long>(skipped.rows),
      skipped.rows == 1 ? "row skipped that is not a record" : "rows skipped that are not records",
      part.c_str(), reasons.c_str());
  for (const SkippedLine& line : skipped.first) {
    std::fprintf(stderr, "sensorreport: %s:%llu%s: skipped for %s\n", name.c_str(),
                 static_cast<unsigned long long>(line.line),
                 skipped.read_from == 0 ? "" : " (counted from there)", ReasonText(line.reason));
  }
}

// Why a file failed: it cannot be read or is not sensorlog's CSV.
std::string FailureText(const std::vector<InputFile>& files, const MergeResult& failed) {
  const std::string name = QuotedText(files[failed.file].path, '"');
  if (failed.end == ReadEnd::kCannotRead) return "cannot read " + name + ": " + failed.error;
  return name +
         " is not sensorlog's CSV: its first line is not a header naming time, port, "
         "temperature_c, wind_m_s, wind_km_h and status";
}

// The records of every file, by port; a file named as it is that cannot be read ends the
// program, one found in a folder or by a pattern is left out.
Archive ReadRecords(const ReportOptions& options, const std::vector<InputFile>& files) {
  Archive archive =
      ReadArchive(options.files, files,
                  options.cache.empty() ? SummaryCache() : LoadSummaryCache(options.cache));
  for (const SkippedRows& skipped : archive.skipped) SaySkipped(skipped);
  for (const MergeResult& left_out : archive.left_out) {
    std::fprintf(stderr, "sensorreport: %s; the page is made without it\n",
                 FailureText(files, left_out).c_str());
  }
  switch (archive.read.end) {
    case ReadEnd::kRecord:
    case ReadEnd::kEnded: break;
    case ReadEnd::kStopped: std::exit(EXIT_STOPPED);
    case ReadEnd::kCannotRead: Fail(EXIT_CANNOT_READ, FailureText(files, archive.read));
    case ReadEnd::kNotCsv: Fail(EXIT_NOT_CSV, FailureText(files, archive.read));
  }
  // A page of nothing recorded yet would hide that the files hold rows that no one can read.
  const bool no_record =
      std::none_of(archive.ports.begin(), archive.ports.end(),
                   [](const PortReport& port) { return port.latest.has_value(); });
  if (no_record && (!archive.skipped.empty() || !archive.left_out.empty())) {
    Fail(EXIT_NO_RECORDS,
         "no record could be read, while rows or files were skipped (said above); the page is "
         "left as it was");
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

// The cache is replaced whole by a plain file: a folder, a device or a named pipe in its place
// (through its links) is kept from that.
void RefuseACacheThatIsNoPlainFile(const std::string& path) {
  struct stat facts {};
  if (stat(path.c_str(), &facts) == 0 && !S_ISREG(facts.st_mode)) {
    RefuseUsage("the cache " + QuotedText(path, '"') + " is not a plain file");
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
    RefuseACacheThatIsNoPlainFile(options.cache);
    RefuseToWriteAnInput(files, "cache", options.cache);
    if (options.cache == options.output || OneFileWritten(options.cache, options.output)) {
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
