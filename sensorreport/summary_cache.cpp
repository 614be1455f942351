#include "sensorreport/summary_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <type_traits>

#include "base/crc32.h"
#include "core/quoted_text.h"
#include "sensorreport/cache_text.h"

namespace {

// 5: the checks are CRC-32, where 4's were FNV-1a; a cache of 4 is not read but made again.
constexpr char FORM[] = "sensorreport summary cache 5";
// The bytes checked at each end of what was read: a header and a block of records.
constexpr uint64_t CHECKED_BYTES = 4096;

// Each part is written and read by one list of its fields, Fields(io, part): io writes them to a
// CacheOut, or reads them back from a CacheIn, which is false for anything that writing could not
// have given, or for a value that would break an invariant of the part (io.Check, which writing
// passes over). A field is a number, an enum (its code), a text, a port's name, an optional
// value, an array, a pair, a sequence (its length, then its parts) or another part; LINE_END
// breaks the line, for a person reading the cache, and means nothing to the reading.

struct LineEnd {};
constexpr LineEnd LINE_END;

// How many codes an enum has: a code read outside them is no value of the enum.
constexpr size_t CodesOf(RecordStatus) { return RECORD_STATUSES.size(); }
constexpr size_t CodesOf(SkipReason) { return SKIP_REASONS; }
constexpr size_t CodesOf(Period) { return 2; }

template <typename T>
constexpr bool IS_OPTIONAL = false;
template <typename T>
constexpr bool IS_OPTIONAL<std::optional<T>> = true;
template <typename T>
constexpr bool IS_OPTIONAL_NUMBER = false;
template <typename T>
constexpr bool IS_OPTIONAL_NUMBER<std::optional<T>> = std::is_arithmetic_v<T>;
template <typename T>
constexpr bool IS_ARRAY = false;
template <typename T, size_t N>
constexpr bool IS_ARRAY<std::array<T, N>> = true;
template <typename T>
constexpr bool IS_PAIR = false;
template <typename A, typename B>
constexpr bool IS_PAIR<std::pair<A, B>> = true;
template <typename T>
constexpr bool IS_SEQUENCE = false;
template <typename T>
constexpr bool IS_SEQUENCE<std::vector<T>> = true;
template <typename T>
constexpr bool IS_SEQUENCE<std::deque<T>> = true;

class CacheOut {
 public:
  explicit CacheOut(CacheWriter& out) : out_(out) {}
  template <typename... Parts>
  bool operator()(const Parts&... parts) {
    (Field(parts), ...);
    return true;
  }
  bool Check(bool /*sound*/) { return true; }

 private:
  template <typename Part>
  void Field(const Part& part) {
    if constexpr (std::is_same_v<Part, LineEnd>) {
      out_.EndLine();
    } else if constexpr (std::is_enum_v<Part>) {
      out_.Put(static_cast<int>(part));
    } else if constexpr (std::is_arithmetic_v<Part> || IS_OPTIONAL_NUMBER<Part>) {
      out_.Put(part);  // an optional one as "-" for none
    } else if constexpr (std::is_same_v<Part, std::string> || std::is_same_v<Part, PortName>) {
      out_.PutText(part);
    } else if constexpr (IS_OPTIONAL<Part>) {
      out_.Put(part.has_value());
      if (part) Field(*part);
    } else if constexpr (IS_ARRAY<Part>) {
      for (const auto& each : part) Field(each);
    } else if constexpr (IS_PAIR<Part>) {
      Field(part.first);
      Field(part.second);
    } else if constexpr (IS_SEQUENCE<Part>) {
      out_.Put(part.size());
      for (const auto& each : part) Field(each);
    } else {
      Fields(*this, part);
    }
  }

  CacheWriter& out_;
};

class CacheIn {
 public:
  explicit CacheIn(CacheReader& in) : in_(in) {}
  template <typename... Parts>
  bool operator()(Parts&... parts) {
    return (Field(parts) && ...);
  }
  bool Check(bool sound) { return in_.Check(sound); }

 private:
  template <typename Part>
  bool Field(Part& part) {
    if constexpr (std::is_same_v<Part, const LineEnd>) {
      return true;
    } else if constexpr (std::is_enum_v<Part>) {
      int code = 0;
      if (!in_.Get(code) || !in_.Check(code >= 0 && static_cast<size_t>(code) < CodesOf(part))) {
        return false;
      }
      part = static_cast<Part>(code);
      return true;
    } else if constexpr (std::is_arithmetic_v<Part> || IS_OPTIONAL_NUMBER<Part>) {
      return in_.Get(part);
    } else if constexpr (std::is_same_v<Part, std::string>) {
      return in_.GetText(part);
    } else if constexpr (std::is_same_v<Part, PortName>) {
      std::string name;
      if (!in_.GetText(name) || !in_.Check(name.size() <= PortName::MAX_SIZE)) return false;
      part = PortName(name);
      return true;
    } else if constexpr (IS_OPTIONAL<Part>) {
      bool has_value = false;
      if (!in_.Get(has_value)) return false;
      part.reset();
      return !has_value || Field(part.emplace());
    } else if constexpr (IS_ARRAY<Part>) {
      for (auto& each : part) {
        if (!Field(each)) return false;
      }
      return true;
    } else if constexpr (IS_PAIR<Part>) {
      return Field(part.first) && Field(part.second);
    } else if constexpr (std::is_same_v<Part, std::vector<bool>>) {
      size_t size = 0;
      if (!in_.Get(size)) return false;
      part.clear();
      for (size_t i = 0; i < size; ++i) {
        bool each = false;
        if (!in_.Get(each)) return false;
        part.push_back(each);
      }
      return true;
    } else if constexpr (IS_SEQUENCE<Part>) {
      size_t size = 0;
      if (!in_.Get(size)) return false;
      part.clear();
      for (size_t i = 0; i < size; ++i) {
        if (!Field(part.emplace_back())) return false;
      }
      return true;
    } else {
      return Fields(*this, part);
    }
  }

  CacheReader& in_;
};

// The part's type, const for writing.
template <typename Part, typename Of>
concept Is = std::is_same_v<std::remove_const_t<Part>, Of>;

template <typename Io>
bool Fields(Io& io, Is<ValueStats> auto& stats) {
  return io(stats.count, stats.sum, stats.lowest, stats.highest, stats.lowest_ms, stats.highest_ms);
}

template <typename Io>
bool Fields(Io& io, Is<AllTime> auto& all) {
  return io(all.records, all.beyond_table, all.first_ms, all.values);
}

template <typename Io>
bool Fields(Io& io, Is<CachedFile> auto& file) {
  return io(file.device, file.inode, file.size, file.changed_ns, file.ports, LINE_END);
}

template <typename Io>
bool Fields(Io& io, Is<Record> auto& record) {
  return io(record.time_ms, record.port, record.temperature_c, record.wind_m_s, record.wind_km_h,
            record.gust_m_s, record.status, record.count_doubtful, record.beyond_table);
}

template <typename Io>
bool Fields(Io& io, Is<RecordSpacing> auto& spacing) {
  constexpr int SLOTS = static_cast<int>(std::tuple_size_v<decltype(spacing.recent)>);
  return io(spacing.started, spacing.last_time_ms, spacing.recent, spacing.count, spacing.next,
            spacing.typical) &&
         io.Check(spacing.count >= 0 && spacing.count <= SLOTS && spacing.next >= 0 &&
                  spacing.next < SLOTS);
}

template <typename Io>
bool Fields(Io& io, Is<PixelColumn> auto& column) {
  return io(column.index, column.first, column.lowest, column.highest, column.last,
            column.starts_piece, column.broken_inside);
}

template <typename Io>
bool Fields(Io& io, Is<DecimatedLine> auto& line) {
  return io(line.column_ms, line.columns, line.gap_pending, line.kept, LINE_END) &&
         io.Check(line.column_ms > 0 && line.columns > 0);
}

template <typename Io>
bool Fields(Io& io, Is<PeriodSummary> auto& summary) {
  return io(summary.start_ms, summary.end_ms, summary.values, summary.starts_piece,
            summary.wind_chill, summary.records, summary.not_ok, summary.wind_run_m, LINE_END) &&
         io.Check(summary.start_ms < summary.end_ms);
}

template <typename Io>
bool Fields(Io& io, Is<PeriodSeries> auto& series) {
  return io(series.period, series.keep_ms, series.last_value_ms, series.kept);
}

template <typename Io>
bool Fields(Io& io, Is<PortReport> auto& report) {
  return io(report.files, report.latest, report.records, report.spacing, LINE_END,
            report.day.temperature, report.day.wind, report.day.gust, report.summaries.hours,
            report.summaries.days) &&
         io.Check(report.latest.has_value());
}

template <typename Io>
bool Fields(Io& io, Is<SkippedLine> auto& line) {
  return io(line.line, line.reason);
}

template <typename Io>
bool Fields(Io& io, Is<ReadPosition> auto& position) {
  return io(position.offset, position.line, position.skipped, position.skipped_for,
            position.first_skipped, position.read_from, position.lines_before) &&
         io.Check(position.read_from >= 0 && position.read_from <= position.offset &&
                  position.line >= 1 && position.first_skipped.size() <= SKIPPED_LINES_SAID);
}

template <typename Io>
bool Fields(Io& io, Is<ReadFile> auto& file) {
  return io(file.path, file.name, file.check, file.position, file.entry);
}

template <typename Io>
bool Fields(Io& io, Is<ReadSection> auto& section) {
  return io(section.name, section.last_file, LINE_END, section.report);
}

template <typename Io>
bool Fields(Io& io, Is<ReadState> auto& state) {
  if (!io(state.names, state.zone, state.last_ms, state.gave_records, LINE_END, state.files,
          state.sections) ||
      !io.Check(state.gave_records.size() == state.names.size())) {
    return false;
  }
  for (const ReadFile& file : state.files) {
    if (!io.Check(file.name < state.names.size())) return false;
  }
  for (const ReadSection& section : state.sections) {
    if (!io.Check(section.name < state.names.size() && section.last_file < state.files.size())) {
      return false;
    }
  }
  return true;
}

template <typename Io>
bool Fields(Io& io, Is<SummaryCache> auto& cache) {
  return io(cache.files, cache.state, LINE_END);
}

// The last line of a cache whose other lines are text.
std::string EndLine(std::string_view text) { return "end " + std::to_string(Crc32(text)) + "\n"; }

// The size of bytes says how much is wanted. A short read goes on where it stopped, and the end of
// the file before that size is a failure, so a true result means that bytes is full.
bool ReadAt(int fd, std::string& bytes, uint64_t offset) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got =
        pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// The bytes of the cache when it is a plain file of at most MAX_CACHE_BYTES; nothing otherwise.
// Opened without blocking, so that a named pipe or a device in its place answers at once.
std::optional<std::string> CacheBytes(const std::string& path) {
  int fd = -1;
  while ((fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == EINTR) {
  }
  if (fd < 0) return std::nullopt;
  struct stat facts {};
  std::optional<std::string> bytes;
  if (fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode) &&
      static_cast<uint64_t>(facts.st_size) <= MAX_CACHE_BYTES) {
    // A byte more than its size, to tell a file that grew meanwhile: it is not a cache written
    // whole.
    bytes.emplace(static_cast<size_t>(facts.st_size) + 1, '\0');
    size_t done = 0;
    while (done < bytes->size()) {
      const ssize_t got = read(fd, bytes->data() + done, bytes->size() - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    if (done < bytes->size()) {
      bytes->resize(done);
    } else {
      bytes.reset();
    }
  }
  close(fd);
  return bytes;
}

}  // namespace

SummaryCache LoadSummaryCache(const std::string& path) {
  const std::optional<std::string> bytes = CacheBytes(path);
  if (!bytes) return {};
  const std::string& text = *bytes;
  const std::string form = std::string(FORM) + "\n";
  // Only a cache written whole ends in the check of all that comes before its last line.
  const size_t last_line = text.rfind('\n', text.empty() ? 0 : text.size() - 2);
  if (!text.starts_with(form) || !text.ends_with('\n') || last_line == std::string::npos ||
      text.substr(last_line + 1) != EndLine(text.substr(0, last_line + 1))) {
    return {};
  }
  CacheReader reader(std::string_view(text).substr(form.size(), last_line + 1 - form.size()));
  CacheIn in(reader);
  SummaryCache cache;
  if (!Fields(in, cache) || !reader.AtEnd()) return {};
  return cache;
}

WriteResult SaveSummaryCache(const std::string& path, const SummaryCache& cache) {
  CacheWriter out;
  out.Word(FORM);
  out.EndLine();
  CacheOut fields(out);
  Fields(fields, cache);
  const std::string text = out.Text() + EndLine(out.Text());
  // One the next page would pass over is not worth the disk.
  if (text.size() > MAX_CACHE_BYTES) {
    return {WriteEnd::kFailed, "the cache " + QuotedText(path, '"') + " would hold " +
                                   std::to_string(text.size()) + " bytes, more than the " +
                                   std::to_string(MAX_CACHE_BYTES) + " a cache may"};
  }
  return ReplaceFileAtomically(path, text);
}

std::optional<CachedFile> EntryOf(const std::string& path) {
  struct stat facts {};
  // Pipes and devices get no entry, as their size and time say nothing about what a reading would
  // give. A link is followed, so the entry is that of its target.
  if (stat(path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) return std::nullopt;
  CachedFile file;
  file.device = facts.st_dev;
  file.inode = facts.st_ino;
  file.size = static_cast<uint64_t>(facts.st_size);
  // Widened before it is multiplied, so that a 32-bit time_t does not overflow: 12 s and 5 ns give
  // 12,000,000,005.
  file.changed_ns = int64_t{facts.st_mtim.tv_sec} * 1'000'000'000 + facts.st_mtim.tv_nsec;
  return file;
}

// The path plays no part, so a renamed file is still found. The entry returned is the cached one,
// with its ports, which now does not have.
std::optional<CachedFile> CachedEntry(const std::vector<CachedFile>& cache, const CachedFile& now) {
  for (const CachedFile& file : cache) {
    if (file.device == now.device && file.inode == now.inode && file.size == now.size &&
        file.changed_ns == now.changed_ns) {
      return file;
    }
  }
  return std::nullopt;
}

std::optional<uint64_t> CheckOfBytes(const std::string& path, const CachedFile& entry,
                                     uint64_t size) {
  int fd = -1;
  while ((fd = open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) {
  }
  if (fd < 0) return std::nullopt;
  struct stat facts {};
  std::string first(std::min(size, CHECKED_BYTES), '\0');
  std::string last(std::min(size, CHECKED_BYTES), '\0');
  const bool same = fstat(fd, &facts) == 0 && facts.st_dev == entry.device &&
                    facts.st_ino == entry.inode && static_cast<uint64_t>(facts.st_size) >= size &&
                    ReadAt(fd, first, 0) && ReadAt(fd, last, size - last.size());
  close(fd);
  if (!same) return std::nullopt;
  return Crc32(last, Crc32(first));
}

std::string ZoneOfDays() {
  const char* const zone = std::getenv("TZ");
  // The prefix keeps a zone set by TZ apart from a link target of the same text.
  if (zone != nullptr) return std::string("TZ=") + zone;
  char target[PATH_MAX];
  const ssize_t size = readlink("/etc/localtime", target, sizeof target);
  // The target comes without a closing zero, so its length must be passed on. When the path is not
  // a link or cannot be read, the answer is empty, and two such systems compare as the same zone.
  return size > 0 ? std::string(target, static_cast<size_t>(size)) : std::string();
}
