#include "sensorreport/csv_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "base/stop_requests.h"

namespace {

constexpr size_t BLOCK_BYTES = 1 << 16;
// The first read of a file takes no more than its header and first records need, so a look at
// where each of many files begins stays cheap.
constexpr size_t FIRST_READ_BYTES = 1 << 12;

ReadResult ErrorOf(int error) { return {ReadEnd::kCannotRead, error}; }

// One more block of the file into its queue; kEnded at the end of the file.
ReadResult ReadBlock(CsvFile& file) {
  for (;;) {
    // A plain file is ready at once; a named pipe may keep the read waiting.
    if (WaitFor(file.fd, POLLIN, -1) == WaitEnd::kStopped) return {ReadEnd::kStopped};
    // The line count is 0 only until the header line has ended.
    const size_t size = file.stream.line == 0 ? FIRST_READ_BYTES : file.block.size();
    const ssize_t got = read(file.fd, file.block.data(), size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ErrorOf(errno);
    if (got == 0) {
      file.at_end = true;
      // This has to be noted before EndCsv, which empties the partial line.
      file.torn = !file.stream.partial.empty() || file.stream.partial_too_long;
      return {EndCsv(file.stream) ? ReadEnd::kEnded : ReadEnd::kNotCsv};
    }
    // Bytes dropped below count too, so offset stays the place in the file.
    file.offset += got;
    std::string_view bytes(file.block.data(), static_cast<size_t>(got));
    if (file.skip_to_line_end) {
      const size_t end = bytes.find('\n');
      // The whole block lies inside the line to be passed over.
      if (end == std::string_view::npos) continue;
      bytes.remove_prefix(end + 1);
      file.skip_to_line_end = false;
    }
    if (!FeedCsv(file.stream, bytes)) {
      return {ReadEnd::kNotCsv};
    }
    return {};
  }
}

ssize_t ReadAt(const CsvFile& file, std::vector<char>& bytes, off_t offset) {
  ssize_t got = -1;
  while ((got = pread(file.fd, bytes.data(), bytes.size(), offset)) < 0 && errno == EINTR) {
  }
  return got;
}

// The first record in the lines that begin after offset (the line under way there is passed
// over), within a little more than the longest line.
bool RecordAfter(const CsvFile& file, off_t offset, Record& record) {
  // Room for the rest of one longest line and for another whole one, each with its line end.
  std::vector<char> bytes(2 * MAX_LINE_BYTES + 2);
  const ssize_t got = ReadAt(file, bytes, offset);
  if (got <= 0) return false;
  std::string_view text(bytes.data(), static_cast<size_t>(got));
  size_t end = text.find('\n');
  while (end != std::string_view::npos) {
    text.remove_prefix(end + 1);
    end = text.find('\n');
    // The line is cut off by the end of the buffer, so it cannot be judged.
    if (end == std::string_view::npos) break;
    if (std::optional<Record> row = ParseRow(text.substr(0, end), *file.stream.columns)) {
      record = *row;
      return true;
    }
  }
  return false;
}

off_t SizeOf(const CsvFile& file) {
  struct stat facts {};
  return fstat(file.fd, &facts) == 0 ? facts.st_size : 0;
}

}  // namespace

bool LastRecord(const CsvFile& file, Record& record) {
  const off_t size = SizeOf(file);
  // The last lines, the record looked for among the last complete ones.
  for (off_t back = 2 * static_cast<off_t>(MAX_LINE_BYTES);
       back <= 8 * static_cast<off_t>(MAX_LINE_BYTES); back *= 2) {
    const off_t from = size > back ? size - back : 0;
    std::vector<char> bytes(static_cast<size_t>(size - from));
    const ssize_t got = ReadAt(file, bytes, from);
    if (got <= 0) return false;
    std::string_view text(bytes.data(), static_cast<size_t>(got));
    // The first line is most likely cut, so it is dropped. With no line end at all, npos + 1 is 0:
    // nothing is removed, and the loop below finds no line either.
    if (from > 0) text.remove_prefix(std::min(text.size(), text.find('\n') + 1));
    // Goes backward over the lines, end being the '\n' that closes the one looked at. Bytes after
    // the last '\n' are left out, as that line may still be in the writing.
    for (size_t end = text.rfind('\n'); end != std::string_view::npos && end > 0;) {
      const size_t start = text.rfind('\n', end - 1);
      const size_t begin = start == std::string_view::npos ? 0 : start + 1;
      if (std::optional<Record> row =
              ParseRow(text.substr(begin, end - begin), *file.stream.columns)) {
        record = *row;
        return true;
      }
      if (start == std::string_view::npos) break;
      end = start;
    }
    // The whole file has been looked at; a longer stretch would hold the same bytes.
    if (from == 0) return false;
  }
  return false;
}

void SeekToTime(CsvFile& file, int64_t since_ms) {
  off_t low = 0;
  off_t high = SizeOf(file);
  while (high - low > static_cast<off_t>(BLOCK_BYTES)) {
    const off_t middle = low + (high - low) / 2;
    Record record;
    if (RecordAfter(file, middle, record) && record.time_ms < since_ms) {
      low = middle;
    } else {
      high = middle;
    }
  }
  if (low == 0 || lseek(file.fd, low, SEEK_SET) != low) return;
  // What was read before low is dropped, its skipped rows with its records.
  file.stream.skipped = 0;
  file.stream.skipped_for = {};
  file.stream.first_skipped.clear();
  file.stream.records.clear();
  file.next = 0;
  file.stream.partial.clear();
  file.stream.partial_too_long = false;
  file.at_end = false;
  file.read_from = low;
  file.lines_before = file.stream.line;
  file.skip_to_line_end = true;
  file.offset = low;
}

std::optional<ReadPosition> EndPosition(const CsvFile& file) {
  if (!file.at_end || file.torn) return std::nullopt;
  return ReadPosition{file.offset,
                      file.stream.line,
                      file.stream.skipped,
                      file.stream.skipped_for,
                      file.stream.first_skipped,
                      file.read_from,
                      file.lines_before};
}

ReadResult ReadOnFrom(CsvFile& file, const ReadPosition& position) {
  std::vector<char> bytes(MAX_LINE_BYTES + 1);
  const ssize_t got = ReadAt(file, bytes, 0);
  if (got < 0) return ErrorOf(errno);
  const std::string_view text(bytes.data(), static_cast<size_t>(got));
  const size_t end = text.find('\n');
  if (end != std::string_view::npos) file.stream.columns = ParseHeader(text.substr(0, end));
  if (!file.stream.columns) return {ReadEnd::kNotCsv};
  file.stream.header_seen = true;
  file.stream.line = position.line;
  file.stream.skipped = position.skipped;
  file.stream.skipped_for = position.skipped_for;
  file.stream.first_skipped = position.first_skipped;
  file.read_from = position.read_from;
  file.lines_before = position.lines_before;
  if (lseek(file.fd, position.offset, SEEK_SET) != position.offset) return ErrorOf(errno);
  file.offset = position.offset;
  return {};
}

// Puts the reading state back to the start, so a CsvFile can be used again. The descriptor is
// overwritten, so an earlier one must have been closed with CloseCsvFile.
ReadResult OpenCsvFile(CsvFile& file, const std::string& path) {
  file.path = path;
  while ((file.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0) {
    if (errno != EINTR) return ErrorOf(errno);
    if (StopRequested()) return {ReadEnd::kStopped};
  }
  struct stat facts {};
  file.regular = fstat(file.fd, &facts) == 0 && S_ISREG(facts.st_mode);
  file.stream = CsvStream{};
  file.next = 0;
  file.block.resize(BLOCK_BYTES);
  file.at_end = false;
  file.read_from = 0;
  file.lines_before = 0;
  file.skip_to_line_end = false;
  file.offset = 0;
  file.torn = false;
  return {};
}

std::string ErrorText(const ReadResult& result) {
  return result.end == ReadEnd::kCannotRead ? std::strerror(result.error) : std::string();
}

ReadResult RecordOfNextBlock(CsvFile& file, const Record*& record) {
  // A loop, as a block may give no record: it may hold just the header, skipped rows or part of a
  // line.
  while (file.next == file.stream.records.size()) {
    if (file.at_end) return {ReadEnd::kEnded};
    // The records of one block at a time, in the same memory block after block.
    file.stream.records.clear();
    file.next = 0;
    ReadResult read = ReadBlock(file);
    // The end of the file is not returned here: at_end is set by then, and the next round answers
    // kEnded, as does every later call.
    if (read.end != ReadEnd::kRecord && read.end != ReadEnd::kEnded) return read;
  }
  record = &file.stream.records[file.next++];
  return {};
}

void CloseCsvFile(CsvFile& file) {
  if (file.fd >= 0) close(file.fd);
  // A second call then closes nothing.
  file.fd = -1;
  // A new vector gives the memory back, which clear() would keep. The counts and the offset stay,
  // so EndPosition still answers after the close.
  file.stream.records = std::vector<Record>();
  file.next = 0;
  file.block = std::vector<char>();  // its memory too, for the files that wait their turn
}
