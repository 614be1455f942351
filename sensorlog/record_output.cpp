#include "sensorlog/record_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/os_error.h"
#include "core/quoted_text.h"
#include "sensorlog/stop_signals.h"

namespace {

std::string Shown(const std::string& path) {
  return path.empty() ? "standard output" : QuotedText(path, '"');
}

[[noreturn]] void Fail(int err, const std::string& what) {
  TerminateWithErrno(err, what + ": " + std::strerror(err) + ".");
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

// The replacement is made beside the file, so that the rename stays on one file system, under a
// hidden name that a collector of "*.prom" files passes over.
struct Replacement {
  int fd;
  std::string path;
};

std::optional<Replacement> CreateReplacement(const std::string& path, int& err) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string name = folder + "." + base + ".XXXXXX";
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return std::nullopt;
  }
  // mkostemp gives the owner alone access; the collector reading the file may be another user.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  return Replacement{fd, name};
}

bool Append(const RecordOutput& output, std::string_view text, const char* what) {
  struct stat before {};
  const bool regular = fstat(output.fd, &before) == 0 && S_ISREG(before.st_mode);
  const int err = WriteAll(output.fd, text);
  if (err == 0) return true;
  // A disk that fills up in the middle of a record takes only its start: cut that off again.
  // The write's error is the one to report, whatever the cut gives.
  if (regular) (void)!ftruncate(output.fd, before.st_size);
  if (err == ECANCELED) return false;
  Fail(err, std::string("cannot write the ") + what + " to " + Shown(output.path));
}

bool WriteReplaced(const RecordOutput& output, std::string_view record) {
  int err = 0;
  const std::optional<Replacement> replacement = CreateReplacement(output.path, err);
  if (!replacement) Fail(err, "cannot create a file beside " + Shown(output.path));
  err = WriteAll(replacement->fd, record);
  if (close(replacement->fd) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err == 0 && rename(replacement->path.c_str(), output.path.c_str()) != 0) err = errno;
  if (err == 0) return true;
  unlink(replacement->path.c_str());
  if (err == ECANCELED) return false;
  Fail(err, "cannot replace " + Shown(output.path));
}

int OpenAppended(const std::string& path) {
  // A FIFO waits in open for its reader; a stop ends that wait.
  for (;;) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) return fd;
    if (errno != EINTR) Fail(errno, "cannot open the output file " + Shown(path));
    if (StopRequested()) EndOnStop();
  }
}

// The first record must be able to replace the file: a folder that takes no new file, or a
// folder in the file's place, is found before any measurement.
void CheckReplaceable(const std::string& path) {
  struct stat target {};
  if (stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
    Fail(EISDIR, "cannot replace the output file " + Shown(path));
  }
  int err = 0;
  const std::optional<Replacement> trial = CreateReplacement(path, err);
  if (!trial) Fail(err, "cannot create a file beside the output file " + Shown(path));
  close(trial->fd);
  unlink(trial->path.c_str());
}

}  // namespace

RecordOutput OpenRecordOutput(RecordFormat format, const std::string& path) {
  if (format == RecordFormat::kPrometheus) {
    CheckReplaceable(path);
    return {format, path, -1};
  }
  RecordOutput output{format, path, path.empty() ? STDOUT_FILENO : OpenAppended(path)};
  if (format != RecordFormat::kCsv) return output;
  struct stat file {};
  const bool empty = path.empty() || (fstat(output.fd, &file) == 0 && file.st_size == 0);
  if (!empty) return output;
  if (!Append(output, CSV_HEADER, "header")) EndOnStop();
  return output;
}

bool WriteRecord(const RecordOutput& output, std::string_view record) {
  return output.format == RecordFormat::kPrometheus ? WriteReplaced(output, record)
                                                    : Append(output, record, "record");
}
