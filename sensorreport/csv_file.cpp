#include "sensorreport/csv_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/stop_requests.h"

namespace {

constexpr size_t BLOCK_BYTES = 1 << 16;
// The first read of a file takes no more than its header and first records need, so a look at
// where each of many files begins stays cheap.
constexpr size_t FIRST_READ_BYTES = 1 << 12;

ReadResult ErrorOf(int error) { return {ReadEnd::kCannotRead, std::strerror(error)}; }

// One more block of the file into its queue; kEnded at the end of the file.
ReadResult ReadBlock(CsvFile& file) {
  for (;;) {
    // A plain file is ready at once; a named pipe may keep the read waiting.
    if (WaitFor(file.fd, POLLIN, -1) == WaitEnd::kStopped) return {ReadEnd::kStopped, {}};
    const size_t size = file.stream.line == 0 ? FIRST_READ_BYTES : file.block.size();
    const ssize_t got = read(file.fd, file.block.data(), size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ErrorOf(errno);
    if (got == 0) {
      file.at_end = true;
      return {EndCsv(file.stream) ? ReadEnd::kEnded : ReadEnd::kNotCsv, {}};
    }
    if (!FeedCsv(file.stream, std::string_view(file.block.data(), static_cast<size_t>(got)))) {
      return {ReadEnd::kNotCsv, {}};
    }
    return {};
  }
}

}  // namespace

ReadResult OpenCsvFile(CsvFile& file, const std::string& path) {
  file.path = path;
  while ((file.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0) {
    if (errno != EINTR) return ErrorOf(errno);
    if (StopRequested()) return {ReadEnd::kStopped, {}};
  }
  struct stat facts {};
  file.regular = fstat(file.fd, &facts) == 0 && S_ISREG(facts.st_mode);
  file.stream = CsvStream{};
  file.stream.on_record = [&file](const Record& record) { file.pending.push_back(record); };
  file.pending.clear();
  file.block.resize(BLOCK_BYTES);
  file.at_end = false;
  return {};
}

ReadResult NextRecord(CsvFile& file, Record& record) {
  while (file.pending.empty()) {
    if (file.at_end) return {ReadEnd::kEnded, {}};
    ReadResult read = ReadBlock(file);
    if (read.end != ReadEnd::kRecord && read.end != ReadEnd::kEnded) return read;
  }
  record = std::move(file.pending.front());
  file.pending.pop_front();
  return {};
}

void CloseCsvFile(CsvFile& file) {
  if (file.fd >= 0) close(file.fd);
  file.fd = -1;
  file.pending.clear();
  file.block = {};
}
