#include "sensorlog/record_output.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "base/exit_status.h"
#include "base/stop_requests.h"
#include "core/file_beside.h"
#include "core/host.h"
#include "core/os_error.h"
#include "core/quoted_text.h"
#include "record/record_schema.h"
#include "record/record_time.h"
#include "sensorlog/early_stop.h"
#include "sensorlog/file_kind.h"
#include "sensorlog/output_path.h"

namespace {

constexpr uint8_t PATH_NOT_FOUND = 3;
// A file whose records are not this program's: refused like a wrong option.
constexpr uint8_t OTHER_FILE_FORMAT = 2;

std::string Shown(const std::string& path) {
  return path.empty() ? "standard output" : QuotedText(path, '"');
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A failure of the output, thrown from where it is found to the road that the caller chose:
// the end of the program (OpenRecordOutput, WriteRecord) or a line and the next record
// (TryWriteRecord).
struct OutputFailure {
  uint8_t status;
  std::string line;
};

[[noreturn]] void Fail(int err, const std::string& what) {
  throw OutputFailure{RuntimeCodeOfErrno(err), what + ": " + std::strerror(err) + "."};
}

// The output's name at time_ns; a name longer than a path can be ends the program.
std::string PathAt(const std::string& pattern, int64_t time_ns) {
  std::optional<std::string> path = OutputPathAt(pattern, time_ns);
  if (!path) {
    Fail(ENAMETOOLONG, "--output " + QuotedText(pattern, '"') + " gives a file name at " +
                           UtcTimeText(time_ns) + " longer than a path can be (" +
                           std::to_string(PATH_MAX - 1) + " bytes)");
  }
  return *std::move(path);
}

// A file that cannot be made: a missing folder is a path not found, not a file not found.
[[noreturn]] void FailToCreate(int err, const std::string& what, const std::string& path) {
  if (err == ENOENT) {
    throw OutputFailure{PATH_NOT_FOUND, what + ": its folder " + QuotedText(FolderOf(path), '"') +
                                            " does not exist."};
  }
  Fail(err, what);
}

// 0 once text is out, ECANCELED when a stop request cut the write short, otherwise the error.
int WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    const int err = n == 0 ? ENOSPC : errno;
    if (err == EAGAIN && WaitFor(fd, POLLOUT, -1) == WaitEnd::kReady) continue;
    if (err != EAGAIN && err != EINTR) return err;
    // A pipe takes a record (far below PIPE_BUF) whole or not at all, and a file is never cut
    // short: only a terminal can be left with the start of a record here.
    if (StopRequested()) return ECANCELED;
  }
  return 0;
}

bool IsRegular(int fd) {
  struct stat file {};
  return fstat(fd, &file) == 0 && S_ISREG(file.st_mode);
}

// Sensorlogs that write one file hold its lock while they look at it and append to it, so that
// only one of them finds it empty and gives it the header, and a record cut off after a full
// disk is the program's own. False when a stop request ended the wait.
bool LockFile(int fd) {
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return true;  // a file system without locks: appended as before
    if (StopRequested()) return false;
  }
  return true;
}

void UnlockFile(int fd) { flock(fd, LOCK_UN); }

// An appended file's lock (LockFile) for the scope, given back on every road out of it.
class HeldLock {
 public:
  explicit HeldLock(int fd, bool take) : fd_(take && LockFile(fd) ? fd : -1), taken_(take) {}
  ~HeldLock() {
    if (fd_ >= 0) UnlockFile(fd_);
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  // False when a stop request ended the wait for the lock.
  bool Held() const { return !taken_ || fd_ >= 0; }

 private:
  int fd_;
  bool taken_;
};

off_t SizeOf(int fd) {
  struct stat file {};
  return fstat(fd, &file) == 0 ? file.st_size : 0;
}

// A CSV file that holds records already must begin with a header of this program, so that a file
// never holds rows of two layouts: the columns that its header names.
size_t CheckHeader(int fd, const std::string& path) {
  char start[1024];
  const ssize_t n = pread(fd, start, sizeof start, 0);
  if (n < 0) Fail(errno, "cannot read the header of the output file " + Shown(path));
  const std::string_view found(start, static_cast<size_t>(n));
  const size_t end = found.find('\n');
  const std::string_view first = found.substr(0, end);
  if (end != std::string_view::npos) {
    if (const std::optional<size_t> columns = CsvLayoutColumns(first)) return *columns;
  }
  const std::string_view header = CsvHeader();
  throw OutputFailure{OTHER_FILE_FORMAT,
                      "the output file " + Shown(path) + " begins with another header, " +
                          QuotedText(first, '"') + ", not this program's " +
                          QuotedText(header.substr(0, header.size() - 1), '"') +
                          "; give a new file with --output, or move the old one away."};
}

// A CSV row's first columns (no field of a record holds a comma).
std::string_view LeadingColumns(std::string_view row, size_t columns) {
  size_t end = 0;
  for (size_t i = 0; i < columns && end != std::string_view::npos; ++i) {
    end = row.find(',', i == 0 ? 0 : end + 1);
  }
  return end == std::string_view::npos ? row : row.substr(0, end);
}

// The record in the columns of the output's file.
std::string InFilesColumns(const RecordOutput& output, std::string_view record) {
  if (output.format != RecordFormat::kCsv || output.columns == COLUMNS.size() || record.empty()) {
    return std::string(record);
  }
  if (record.ends_with('\n')) record.remove_suffix(1);
  return std::string(LeadingColumns(record, output.columns)) + "\n";
}

// Writes text to an appended file, the CSV header first when the file is empty, and takes the
// start of a record that did not fit off again.
bool Append(RecordOutput& output, std::string_view text, const char* what) {
  const bool regular = IsRegular(output.fd);
  const HeldLock lock(output.fd, regular);
  if (!lock.Held()) return false;
  const off_t before = regular ? SizeOf(output.fd) : 0;
  std::string whole;
  // Only a file of its own name is looked at: standard output gets its header at the start.
  if (output.format == RecordFormat::kCsv && regular && !output.pattern.empty()) {
    if (before == 0) {
      whole = CsvHeader();
      output.columns = COLUMNS.size();
    } else if (before < output.size_after) {
      output.columns = CheckHeader(output.fd, output.path);  // cut down, but not to nothing
    }
  }
  whole += InFilesColumns(output, text);
  const int err = WriteAll(output.fd, whole);
  // A disk that fills up in the middle of a record takes only its start: cut that off again. No
  // other sensorlog appended meanwhile, as this one holds the lock. The write's error is the one
  // to report, whatever the cut gives.
  if (err != 0 && regular) (void)!ftruncate(output.fd, before);
  if (regular) output.size_after = SizeOf(output.fd);
  if (err == 0) return true;
  if (err == ECANCELED) return false;
  if (err == EPIPE && output.pattern.empty()) {
    // Standard output's reader has gone, as head goes after its lines: a filter ends quietly
    // then, and the run as on a stop.
    output.reader_gone = true;
    RequestStop();
    return false;
  }
  Fail(err, std::string("cannot write the ") + what + " to " + Shown(output.path));
}

// Records go to regular files alone: a FIFO would keep the program waiting for its reader, with
// no record and no word, and a device or socket is not a file of records.
[[noreturn]] void RefuseKind(const std::string& path, mode_t mode) {
  throw OutputFailure{EXIT_USAGE, "the output file " + Shown(path) + " is " + FileKindOf(mode) +
                                      ": records go to a regular file, or to standard output "
                                      "without --output."};
}

// Whether what path names now (through links) is something other than a regular file or a folder,
// which the open refuses by itself.
void RefuseOtherThanAFile(const std::string& path) {
  struct stat found {};
  if (stat(path.c_str(), &found) == 0 && !S_ISREG(found.st_mode) && !S_ISDIR(found.st_mode)) {
    RefuseKind(path, found.st_mode);
  }
}

// Opened for reading too, for its header, and without waiting: a FIFO is refused, not waited for.
int OpenAppended(const std::string& path) {
  for (;;) {
    const int fd =
        open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) {
      struct stat opened {};
      if (fstat(fd, &opened) == 0 && !S_ISREG(opened.st_mode)) {
        close(fd);  // the refusal is retried at each record: no descriptor may stay behind
        RefuseKind(path, opened.st_mode);
      }
      return fd;
    }
    if (errno != EINTR) FailToCreate(errno, "cannot open the output file " + Shown(path), path);
    if (StopRequested()) EndOnStop();
  }
}

// A recorder upgraded on a file of a fixed name goes on recording: its file keeps its layout.
void SayEarlierHeader(const RecordOutput& output) {
  std::string added;
  for (size_t i = output.columns; i < COLUMNS.size(); ++i) {
    added += std::string(added.empty() ? "" : ", ") + std::string(COLUMNS[i].name);
  }
  std::fprintf(stderr,
               "sensorlog: the output file %s begins with an earlier header of this program; its "
               "records go on in its %zu columns, and the new ones (%s) begin with the next "
               "file.\n",
               Shown(output.path).c_str(), output.columns, added.c_str());
}

// A crash or a power loss in the middle of a write leaves the file's last line without its end:
// it gets one, so that the next record is not lost with it.
void EndTornLine(const RecordOutput& output, off_t size) {
  char last = '\n';
  if (pread(output.fd, &last, 1, size - 1) < 0) {
    Fail(errno, "cannot read the end of the output file " + Shown(output.path));
  }
  if (last == '\n') return;
  const int err = WriteAll(output.fd, "\n");
  if (err == ECANCELED) EndOnStop();
  if (err != 0) Fail(err, "cannot end the last line of the output file " + Shown(output.path));
  std::fprintf(stderr,
               "sensorlog: the output file %s ended inside a line, as a write cut short leaves "
               "it; a line end ends that line, so the records begin on a line of their own.\n",
               Shown(output.path).c_str());
}

// Opens the file of path. A CSV file that holds records must have a header of this program; one
// that is new or empty gets today's now. A last line without its end gets one.
void OpenFile(RecordOutput& output, const std::string& path) {
  output.path = path;
  output.fd = OpenAppended(path);
  output.size_after = 0;
  try {
    {
      const HeldLock lock(output.fd, true);
      if (!lock.Held()) EndOnStop();
      const off_t size = SizeOf(output.fd);
      if (output.format == RecordFormat::kCsv) {
        output.columns = size > 0 ? CheckHeader(output.fd, path) : COLUMNS.size();
      }
      if (size > 0) EndTornLine(output, size);
    }
    if (output.format != RecordFormat::kCsv) return;
    if (output.columns < COLUMNS.size()) SayEarlierHeader(output);
    if (!Append(output, "", "header")) EndOnStop();
  } catch (const OutputFailure&) {
    // Not a file to append to: the next record opens it again.
    close(output.fd);
    output.fd = -1;
    throw;
  }
}

// Before the output opens or makes the file of output.path: refused where another output of the
// run writes it now. Until the file is open, the output writes none.
void ClaimFile(const RecordOutput& output) {
  if (output.files == nullptr) return;
  output.files->Writes(output.number, std::nullopt);
  if (std::optional<std::string> clash = output.files->ClashOf(output.number, output.path)) {
    throw OutputFailure{EXIT_USAGE, *std::move(clash)};
  }
}

// Before a record, as tail -F does: the file that the name gives now, when that is not the one
// open.
void FollowName(RecordOutput& output, int64_t time_ns) {
  const std::string path = PathAt(output.pattern, time_ns);
  struct stat named {};
  struct stat open_file {};
  if (output.fd >= 0 && path == output.path && stat(path.c_str(), &named) == 0 &&
      fstat(output.fd, &open_file) == 0 && named.st_dev == open_file.st_dev &&
      named.st_ino == open_file.st_ino) {
    return;
  }
  if (output.fd >= 0) close(output.fd);
  output.fd = -1;
  output.path = path;
  ClaimFile(output);
  OpenFile(output, path);
  if (output.files != nullptr) output.files->Writes(output.number, path);
}

bool WriteReplaced(const std::string& path, std::string_view record) {
  RefuseOtherThanAFile(path);
  const FileBeside file = CreateFileBeside(path);
  if (file.fd < 0) FailToCreate(errno, "cannot create a file beside " + Shown(path), file.target);
  int err = WriteAll(file.fd, record);
  if (close(file.fd) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err == 0 && rename(file.name.c_str(), file.target.c_str()) != 0) err = errno;
  if (err == 0) return true;
  unlink(file.name.c_str());
  if (err == ECANCELED) return false;
  Fail(err, "cannot replace " + Shown(path));
}

// The first record must be able to replace the file: a folder that takes no new file, or a
// folder in the file's place, is found before any measurement.
void CheckReplaceable(const std::string& path) {
  RefuseOtherThanAFile(path);
  struct stat target {};
  if (stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
    Fail(EISDIR, "cannot replace the output file " + Shown(path));
  }
  const FileBeside trial = CreateFileBeside(path);
  if (trial.fd < 0) {
    FailToCreate(errno, "cannot create a file beside the output file " + Shown(path), trial.target);
  }
  close(trial.fd);
  unlink(trial.name.c_str());
}

}  // namespace

RecordOutput OpenRecordOutput(RecordFormat format, const std::string& pattern, int64_t now_ns) {
  try {
    RecordOutput output{format, pattern, PathAt(pattern, now_ns), -1, 0, COLUMNS.size()};
    if (format == RecordFormat::kPrometheus) {
      CheckReplaceable(output.path);
    } else if (!pattern.empty()) {
      OpenFile(output, output.path);
    } else {
      output.fd = STDOUT_FILENO;
      if (format == RecordFormat::kCsv && !Append(output, CsvHeader(), "header")) {
        EndOnStop(output.reader_gone ? RuntimeCodeOfErrno(EPIPE) : EXIT_DONE);
      }
    }
    return output;
  } catch (const OutputFailure& failure) {
    EndOnFailure(failure.status, failure.line);
  }
}

WriteOutcome TryWriteRecord(RecordOutput& output, int64_t time_ns, std::string_view record) {
  try {
    if (output.format == RecordFormat::kPrometheus) {
      // Each record makes a new file: each is claimed.
      output.path = PathAt(output.pattern, time_ns);
      ClaimFile(output);
      const bool written = WriteReplaced(output.path, record);
      if (output.files != nullptr) output.files->Writes(output.number, output.path);
      return {written, 0, ""};
    }
    if (!output.pattern.empty()) FollowName(output, time_ns);
    return {Append(output, record, "record"), 0, ""};
  } catch (const OutputFailure& failure) {
    return {false, failure.status, failure.line};
  }
}

bool WriteRecord(RecordOutput& output, int64_t time_ns, std::string_view record) {
  const WriteOutcome outcome = TryWriteRecord(output, time_ns, record);
  if (outcome.status != 0) EndOnFailure(outcome.status, outcome.failure);
  return outcome.written;
}

namespace {

void Say(const std::string& line) { std::fprintf(stderr, "sensorlog: %s\n", line.c_str()); }

class FileSink final : public RecordSink {
 public:
  FileSink(RecordOutput output, std::string port, int64_t now_ns, OnOutputFailure on_failure)
      : output_(std::move(output)),
        port_(std::move(port)),
        on_failure_(on_failure),
        last_time_ns_(now_ns) {}

  bool Take(const Reading& reading, RecordTally& tally) override {
    last_time_ns_ = reading.time_ns;
    const std::string text = FormatRecord(output_.format, reading, tally);
    if (on_failure_ == OnOutputFailure::kEnd) return WriteRecord(output_, reading.time_ns, text);
    const WriteOutcome outcome = TryWriteRecord(output_, reading.time_ns, text);
    if (outcome.status != 0) {
      ++tally.output_failures[output_.format];
      ++missed_;
      // Once for each failure, and again when it fails otherwise.
      if (outcome.failure != said_) {
        Say(outcome.failure.substr(0, outcome.failure.size() - 1) +
            "; the other outputs go on, and this one is tried again at the next record.");
      }
      said_ = outcome.failure;
      return true;
    }
    if (missed_ > 0 && outcome.written) {
      Say(std::string("the ") + FormatName(output_.format) + " output " +
          QuotedText(output_.path, '"') + " takes the records again; " + std::to_string(missed_) +
          (missed_ == 1 ? " record" : " records") + " did not go in.");
      missed_ = 0;
      said_.clear();
    }
    return outcome.written;
  }
  // A stop leaves the Prometheus file without a reading that would look current to its scraper;
  // the end of --count leaves the last record, as a run from cron wants it.
  int Finish() override {
    if (output_.format == RecordFormat::kPrometheus && StopRequested()) {
      const WriteOutcome outcome = TryWriteRecord(output_, last_time_ns_, StoppedExposition(port_));
      if (outcome.status != 0) Say(outcome.failure);
    }
    if (missed_ > 0) {
      Say(std::string("the ") + FormatName(output_.format) + " output " +
          QuotedText(output_.path, '"') + " did not take the last " + std::to_string(missed_) +
          (missed_ == 1 ? " record" : " records") + " of the run.");
    }
    return output_.reader_gone ? RuntimeCodeOfErrno(EPIPE) : EXIT_DONE;
  }

 private:
  RecordOutput output_;
  std::string port_;
  OnOutputFailure on_failure_;
  int64_t last_time_ns_;  // of the last record, whose file a stop replaces
  uint64_t missed_ = 0;   // records lost to the failure under way
  std::string said_;      // the failure's line last said
};

}  // namespace

std::unique_ptr<RecordSink> OpenRecordSink(RecordFormat format, const std::string& pattern,
                                           const std::string& port, int64_t now_ns,
                                           OnOutputFailure on_failure, OutputFiles& files,
                                           size_t number) {
  RecordOutput output = OpenRecordOutput(format, pattern, now_ns);
  output.files = &files;
  output.number = number;
  return std::make_unique<FileSink>(std::move(output), port, now_ns, on_failure);
}
