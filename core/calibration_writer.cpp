#include "core/calibration_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/calibration.h"
#include "core/host.h"
#include "core/os_error.h"

namespace {

constexpr char FILE_NAME[] = "udaj";
// A temporary file is named after its run: "udaj.new-" + process id + "-" + attempt.
constexpr std::string_view TEMPORARY_PREFIX = "udaj.new-";

int temporary_fd = -1;
std::string temporary_name;  // empty once it has replaced "udaj" or was never made

void RemoveTemporaryFile() {
  if (temporary_name.empty()) return;
  unlink(temporary_name.c_str());
  temporary_name.clear();
}

std::string TemporaryName(long pid, int attempt) {
  return std::string(TEMPORARY_PREFIX) + std::to_string(pid) + "-" + std::to_string(attempt);
}

// A run that was killed could not remove its temporary file: one named after a process that no
// longer exists is left over and goes. One of a living process may be a run at work: it stays.
void RemoveLeftOverTemporaryFiles() {
  DIR* directory = opendir(".");
  if (directory == nullptr) return;
  while (const dirent* entry = readdir(directory)) {
    const std::string_view name = entry->d_name;
    if (name.substr(0, TEMPORARY_PREFIX.size()) != TEMPORARY_PREFIX) continue;
    char* rest = nullptr;
    const long pid = std::strtol(name.data() + TEMPORARY_PREFIX.size(), &rest, 10);
    const long attempt = rest[0] == '-' ? std::strtol(rest + 1, nullptr, 10) : -1;
    if (pid <= 0 || attempt < 0 || TemporaryName(pid, static_cast<int>(attempt)) != name) continue;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) unlink(entry->d_name);
  }
  closedir(directory);
}

// An existing "udaj" must be a file whose permission bits allow writing; the bits count for
// root too, who could write anything.
void CheckReplaceable() {
  struct stat existing {};
  if (stat(FILE_NAME, &existing) != 0) {
    if (errno != ENOENT) TerminateWithErrno(errno);
    return;
  }
  if (!S_ISREG(existing.st_mode) || (existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    TerminateWithErrno(EACCES);
  }
}

}  // namespace

std::string CalibrationText(const std::array<int32_t, 6>& values) {
  std::string text;
  for (const int32_t value : values) {
    text += std::to_string(value);
    text += '\t';
  }
  return text;
}

void OpenCalibrationForWriting() {
  CheckReplaceable();
  RemoveLeftOverTemporaryFiles();
  std::atexit(RemoveTemporaryFile);
  for (int attempt = 0; temporary_fd < 0; ++attempt) {
    const std::string name = TemporaryName(getpid(), attempt);
    temporary_fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (temporary_fd >= 0) {
      temporary_name = name;
    } else if (errno != EEXIST) {
      TerminateWithErrno(errno);
    }
  }
}

void WriteCalibration() {
  const std::string text = CalibrationText(Calibration);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(temporary_fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) TerminateWithErrno(errno);
    if (n == 0) EndOnFailure(DISK_FULL, {});
    done += static_cast<size_t>(n);
  }
  if (fsync(temporary_fd) != 0) TerminateWithErrno(errno);
  const int fd = temporary_fd;
  temporary_fd = -1;
  if (close(fd) != 0) TerminateWithErrno(errno);
  if (rename(temporary_name.c_str(), FILE_NAME) != 0) TerminateWithErrno(errno);
  temporary_name.clear();
  // The new name must reach the disk as well as the new contents.
  const int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    fsync(directory);
    close(directory);
  }
}
