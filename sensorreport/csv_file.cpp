#include "sensorreport/csv_file.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/stop_requests.h"
#include "sensorreport/csv_reader.h"

namespace {

constexpr size_t BLOCK_BYTES = 1 << 16;

ReadResult ErrorOf(int error) { return {ReadEnd::kCannotRead, std::strerror(error)}; }

}  // namespace

ReadResult ReadCsvFile(const std::string& path, PortReport& report) {
  int fd = -1;
  while ((fd = open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0) {
    if (errno != EINTR) return ErrorOf(errno);
    if (StopRequested()) return {ReadEnd::kStopped, {}};
  }
  CsvStream stream;
  stream.on_record = [&report](const Record& record) { AddToReport(report, record); };
  std::vector<char> block(BLOCK_BYTES);
  ReadResult result;
  for (;;) {
    // A plain file is ready at once; a named pipe may keep the read waiting.
    if (WaitFor(fd, POLLIN, -1) == WaitEnd::kStopped) {
      result.end = ReadEnd::kStopped;
      break;
    }
    const ssize_t got = read(fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result = ErrorOf(errno);
      break;
    }
    if (got == 0) {
      if (!EndCsv(stream)) result.end = ReadEnd::kNotCsv;
      break;
    }
    if (!FeedCsv(stream, std::string_view(block.data(), static_cast<size_t>(got)))) {
      result.end = ReadEnd::kNotCsv;
      break;
    }
  }
  close(fd);
  report.skipped = stream.skipped;
  report.first_skipped_line = stream.first_skipped_line;
  EndReport(report);
  return result;
}
