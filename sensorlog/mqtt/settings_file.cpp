#include "sensorlog/mqtt/settings_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/exit_status.h"
#include "base/stop_requests.h"
#include "core/host.h"
#include "core/os_error.h"
#include "core/quoted_text.h"
#include "sensorlog/early_stop.h"

namespace {

[[noreturn]] void CannotRead(int err, const std::string& path, const std::string& what) {
  TerminateWithErrno(
      err, "cannot read " + what + " " + QuotedText(path, '"') + ": " + std::strerror(err) + ".");
}

// Whether the part is complete in text: the first line once its line end is there.
bool Complete(const std::string& text, SettingsPart part) {
  return part == SettingsPart::kFirstLine && text.find('\n') != std::string::npos;
}

}  // namespace

std::string ReadSettingsFile(const std::string& path, const std::string& what, size_t limit,
                             SettingsPart part) {
  // Opened without waiting: a FIFO is then waited for through poll, which a stop ends.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) CannotRead(errno, path, what);
  // Before its writer comes a FIFO reads as ended.
  struct stat file {};
  if (fstat(fd, &file) == 0 && S_ISFIFO(file.st_mode) &&
      WaitFor(fd, POLLIN, -1) == WaitEnd::kStopped) {
    EndOnStop();
  }
  std::string text;
  char block[4096];
  while (!Complete(text, part) && text.size() <= limit) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n > 0) {
      text.append(block, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) break;
    if (errno == EAGAIN) {
      // The writer of a FIFO has not written the rest yet.
      if (WaitFor(fd, POLLIN, -1) == WaitEnd::kStopped) EndOnStop();
      continue;
    }
    if (errno == EINTR) {
      if (StopRequested()) EndOnStop();
      continue;
    }
    const int err = errno;
    close(fd);
    CannotRead(err, path, what);
  }
  close(fd);
  if (part == SettingsPart::kFirstLine) {
    const size_t end = text.find('\n');
    if (end != std::string::npos) text.resize(end);
    if (!text.empty() && text.back() == '\r') text.pop_back();
  }
  if (text.size() > limit) {
    EndOnFailure(EXIT_USAGE,
                 what + " " + QuotedText(path, '"') + " is longer than " + std::to_string(limit) +
                     " bytes" +
                     (part == SettingsPart::kFirstLine ? " before its first line end" : "") +
                     ": it is not the file meant.");
  }
  return text;
}
