/*
 * Replaces a file through a temporary one and compares a file with a text. The steps of a
 * replacement share one error number: the first failure sets it, flush and rename run only while
 * it is 0, and one branch then removes the temporary file. A stop travels the same way, as EINTR.
 */
#include "sensorreport/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/stop_requests.h"
#include "core/file_beside.h"
#include "core/quoted_text.h"

namespace {

std::string Directory(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/a" the cut at the slash would leave an empty path, so the root is named outright.
  return slash == 0 ? "/" : path.substr(0, slash);
}

// 0 when all of text is written, else the error number; EINTR when a stop came.
int WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    if (StopRequested()) return EINTR;
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // write may take only part of the text; the loop goes on with the rest.
    text.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

}  // namespace

WriteResult ReplaceFileAtomically(const std::string& path, std::string_view text) {
  const auto failed = [&path](int error) {
    return WriteResult{WriteEnd::kFailed,
                       "cannot write " + QuotedText(path, '"') + ": " + std::strerror(error)};
  };
  if (StopRequested()) return {WriteEnd::kStopped, {}};
  const FileBeside file = CreateFileBeside(path);
  if (file.fd < 0) return failed(errno);
  int error = WriteAll(file.fd, text);
  while (error == 0 && fsync(file.fd) != 0) {
    if (errno != EINTR) error = errno;
  }
  // An EINTR from close is no failure, as fsync has succeeded by then if error is still 0.
  if (close(file.fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error == 0 && StopRequested()) error = EINTR;
  if (error == 0 && rename(file.name.c_str(), file.target.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(file.name.c_str());
    if (StopRequested()) return {WriteEnd::kStopped, {}};
    return failed(error);
  }
  // The rename itself reaches the disk with the directory.
  const int directory_fd = open(Directory(file.target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new file is in place already, so a failure from here on does not change the result.
  if (directory_fd >= 0) {
    fsync(directory_fd);
    close(directory_fd);
  }
  return {};
}

bool FileHolds(const std::string& path, std::string_view text) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // One byte more than text tells a longer file.
  std::string held(text.size() + 1, '\0');
  size_t got = 0;
  bool failed = false;
  // Ends at the end of the file or once the extra byte is filled: against "abc", a file "abcd"
  // fills all 4 bytes and differs.
  while (got < held.size()) {
    const ssize_t n = read(fd, held.data() + got, held.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  return !failed && std::string_view(held.data(), got) == text;
}
