#include "sensorreport/summary_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/crc32.h"
#include "core/quoted_text.h"
#include "sensorreport/cache_text.h"

namespace {

using PortFigures = std::pair<PortName, AllTime>;

// 5: the checks are CRC-32, where 4's were FNV-1a; a cache of 4 is not read but made again.
constexpr char FORM[] = "sensorreport summary cache 5";
// The bytes checked at each end of what was read: a header and a block of records.
constexpr uint64_t CHECKED_BYTES = 4096;

// Each part as a sequence of words; Get reads back what Put wrote, and is false for anything
// else, or for a value that would break an invariant of the part. All are declared first, as
// the sequences' templates call them.
void Put(CacheWriter& out, const std::string& part);
bool Get(CacheReader& in, std::string& part);
void Put(CacheWriter& out, const ValueStats& part);
bool Get(CacheReader& in, ValueStats& part);
void Put(CacheWriter& out, const AllTime& part);
bool Get(CacheReader& in, AllTime& part);
void Put(CacheWriter& out, const PortFigures& part);
bool Get(CacheReader& in, PortFigures& part);
bool Get(CacheReader& in, PortName& part);
void Put(CacheWriter& out, const CachedFile& part);
bool Get(CacheReader& in, CachedFile& part);
void Put(CacheWriter& out, const Record& part);
bool Get(CacheReader& in, Record& part);
void Put(CacheWriter& out, const RecordSpacing& part);
bool Get(CacheReader& in, RecordSpacing& part);
void Put(CacheWriter& out, const PixelColumn& part);
bool Get(CacheReader& in, PixelColumn& part);
void Put(CacheWriter& out, const DecimatedLine& part);
bool Get(CacheReader& in, DecimatedLine& part);
void Put(CacheWriter& out, const PeriodSummary& part);
bool Get(CacheReader& in, PeriodSummary& part);
void Put(CacheWriter& out, const PeriodSeries& part);
bool Get(CacheReader& in, PeriodSeries& part);
void Put(CacheWriter& out, const PortReport& part);
bool Get(CacheReader& in, PortReport& part);
void Put(CacheWriter& out, const SkippedLine& part);
bool Get(CacheReader& in, SkippedLine& part);
void Put(CacheWriter& out, const ReadPosition& part);
bool Get(CacheReader& in, ReadPosition& part);
void Put(CacheWriter& out, const ReadFile& part);
bool Get(CacheReader& in, ReadFile& part);
void Put(CacheWriter& out, const ReadSection& part);
bool Get(CacheReader& in, ReadSection& part);
void Put(CacheWriter& out, const ReadState& part);
bool Get(CacheReader& in, ReadState& part);

void Put(CacheWriter& out, const ValueStats& stats) {
  out.Put(stats.count);
  out.Put(stats.sum);
  out.Put(stats.lowest);
  out.Put(stats.highest);
  out.Put(stats.lowest_ms);
  out.Put(stats.highest_ms);
}

bool Get(CacheReader& in, ValueStats& stats) {
  return in.Get(stats.count) && in.Get(stats.sum) && in.Get(stats.lowest) &&
         in.Get(stats.highest) && in.Get(stats.lowest_ms) && in.Get(stats.highest_ms);
}

template <typename Part, size_t N>
void Put(CacheWriter& out, const std::array<Part, N>& parts) {
  for (const Part& part : parts) Put(out, part);
}

template <typename Part, size_t N>
bool Get(CacheReader& in, std::array<Part, N>& parts) {
  for (Part& part : parts) {
    if (!Get(in, part)) return false;
  }
  return true;
}

// A sequence: its length, then its parts.
template <typename Sequence>
void PutAll(CacheWriter& out, const Sequence& parts) {
  out.Put(parts.size());
  for (const auto& part : parts) Put(out, part);
}

template <typename Sequence>
bool GetAll(CacheReader& in, Sequence& parts) {
  size_t size = 0;
  if (!in.Get(size)) return false;
  parts.clear();
  for (size_t i = 0; i < size; ++i) {
    if (!Get(in, parts.emplace_back())) return false;
  }
  return true;
}

void Put(CacheWriter& out, const std::string& text) { out.PutText(text); }
bool Get(CacheReader& in, std::string& text) { return in.GetText(text); }

void Put(CacheWriter& out, const AllTime& all) {
  out.Put(all.records);
  out.Put(all.beyond_table);
  out.Put(all.first_ms);
  Put(out, all.values);
}

bool Get(CacheReader& in, AllTime& all) {
  return in.Get(all.records) && in.Get(all.beyond_table) && in.Get(all.first_ms) &&
         Get(in, all.values);
}

void Put(CacheWriter& out, const PortFigures& port) {
  out.PutText(port.first);
  Put(out, port.second);
}

bool Get(CacheReader& in, PortName& port) {
  std::string name;
  if (!in.GetText(name) || !in.Check(name.size() <= PortName::MAX_SIZE)) return false;
  port = PortName(name);
  return true;
}

bool Get(CacheReader& in, PortFigures& port) { return Get(in, port.first) && Get(in, port.second); }

void Put(CacheWriter& out, const CachedFile& file) {
  out.Put(file.device);
  out.Put(file.inode);
  out.Put(file.size);
  out.Put(file.changed_ns);
  PutAll(out, file.ports);
  out.EndLine();
}

bool Get(CacheReader& in, CachedFile& file) {
  return in.Get(file.device) && in.Get(file.inode) && in.Get(file.size) &&
         in.Get(file.changed_ns) && GetAll(in, file.ports);
}

void Put(CacheWriter& out, const Record& record) {
  out.Put(record.time_ms);
  out.PutText(record.port);
  out.Put(record.temperature_c);
  out.Put(record.wind_m_s);
  out.Put(record.wind_km_h);
  out.Put(record.gust_m_s);
  out.Put(static_cast<int>(record.status));
  out.Put(record.count_doubtful);
  out.Put(record.beyond_table);
}

bool Get(CacheReader& in, Record& record) {
  int status = 0;
  if (!(in.Get(record.time_ms) && Get(in, record.port) && in.Get(record.temperature_c) &&
        in.Get(record.wind_m_s) && in.Get(record.wind_km_h) && in.Get(record.gust_m_s) &&
        in.Get(status) && in.Get(record.count_doubtful) && in.Get(record.beyond_table))) {
    return false;
  }
  if (!in.Check(status >= 0 && static_cast<size_t>(status) < RECORD_STATUSES.size())) return false;
  record.status = RECORD_STATUSES[static_cast<size_t>(status)];
  return true;
}

void Put(CacheWriter& out, const RecordSpacing& spacing) {
  out.Put(spacing.started);
  out.Put(spacing.last_time_ms);
  for (const int64_t step : spacing.recent) out.Put(step);
  out.Put(spacing.count);
  out.Put(spacing.next);
  out.Put(spacing.typical);
}

bool Get(CacheReader& in, RecordSpacing& spacing) {
  if (!in.Get(spacing.started) || !in.Get(spacing.last_time_ms)) return false;
  for (int64_t& step : spacing.recent) {
    if (!in.Get(step)) return false;
  }
  constexpr int SLOTS = static_cast<int>(std::tuple_size_v<decltype(spacing.recent)>);
  return in.Get(spacing.count) && in.Get(spacing.next) && in.Get(spacing.typical) &&
         in.Check(spacing.count >= 0 && spacing.count <= SLOTS && spacing.next >= 0 &&
                  spacing.next < SLOTS);
}

void Put(CacheWriter& out, const PixelColumn& column) {
  out.Put(column.index);
  out.Put(column.first);
  out.Put(column.lowest);
  out.Put(column.highest);
  out.Put(column.last);
  out.Put(column.starts_piece);
  out.Put(column.broken_inside);
}

bool Get(CacheReader& in, PixelColumn& column) {
  return in.Get(column.index) && in.Get(column.first) && in.Get(column.lowest) &&
         in.Get(column.highest) && in.Get(column.last) && in.Get(column.starts_piece) &&
         in.Get(column.broken_inside);
}

void Put(CacheWriter& out, const DecimatedLine& line) {
  out.Put(line.column_ms);
  out.Put(line.columns);
  out.Put(line.gap_pending);
  PutAll(out, line.kept);
  out.EndLine();
}

bool Get(CacheReader& in, DecimatedLine& line) {
  return in.Get(line.column_ms) && in.Get(line.columns) && in.Get(line.gap_pending) &&
         GetAll(in, line.kept) && in.Check(line.column_ms > 0 && line.columns > 0);
}

void Put(CacheWriter& out, const PeriodSummary& summary) {
  out.Put(summary.start_ms);
  out.Put(summary.end_ms);
  Put(out, summary.values);
  for (const bool starts : summary.starts_piece) out.Put(starts);
  Put(out, summary.wind_chill);
  out.Put(summary.records);
  out.Put(summary.not_ok);
  out.Put(summary.wind_run_m);
  out.EndLine();
}

bool Get(CacheReader& in, PeriodSummary& summary) {
  if (!in.Get(summary.start_ms) || !in.Get(summary.end_ms) || !Get(in, summary.values)) {
    return false;
  }
  for (bool& starts : summary.starts_piece) {
    if (!in.Get(starts)) return false;
  }
  return Get(in, summary.wind_chill) && in.Get(summary.records) && in.Get(summary.not_ok) &&
         in.Get(summary.wind_run_m) && in.Check(summary.start_ms < summary.end_ms);
}

void Put(CacheWriter& out, const PeriodSeries& series) {
  out.Put(series.period == Period::kDay);
  out.Put(series.keep_ms);
  for (const std::optional<int64_t>& last : series.last_value_ms) out.Put(last);
  PutAll(out, series.kept);
}

bool Get(CacheReader& in, PeriodSeries& series) {
  bool days = false;
  if (!in.Get(days) || !in.Get(series.keep_ms)) return false;
  series.period = days ? Period::kDay : Period::kHour;
  for (std::optional<int64_t>& last : series.last_value_ms) {
    if (!in.Get(last)) return false;
  }
  return GetAll(in, series.kept);
}

void Put(CacheWriter& out, const PortReport& report) {
  PutAll(out, report.files);
  out.Put(report.latest.has_value());
  if (report.latest) Put(out, *report.latest);
  out.Put(report.records);
  Put(out, report.spacing);
  out.EndLine();
  Put(out, report.day.temperature);
  Put(out, report.day.wind);
  Put(out, report.day.gust);
  Put(out, report.summaries.hours);
  Put(out, report.summaries.days);
}

bool Get(CacheReader& in, PortReport& report) {
  bool has_latest = false;
  if (!GetAll(in, report.files) || !in.Get(has_latest)) return false;
  if (has_latest && !Get(in, report.latest.emplace())) return false;
  return in.Get(report.records) && Get(in, report.spacing) && Get(in, report.day.temperature) &&
         Get(in, report.day.wind) && Get(in, report.day.gust) && Get(in, report.summaries.hours) &&
         Get(in, report.summaries.days) && in.Check(report.latest.has_value());
}

void Put(CacheWriter& out, const SkippedLine& line) {
  out.Put(line.line);
  out.Put(static_cast<int>(line.reason));
}

bool Get(CacheReader& in, SkippedLine& line) {
  int reason = 0;
  if (!in.Get(line.line) || !in.Get(reason)) return false;
  line.reason = static_cast<SkipReason>(reason);
  return in.Check(reason >= 0 && static_cast<size_t>(reason) < SKIP_REASONS);
}

void Put(CacheWriter& out, const ReadPosition& position) {
  out.Put(static_cast<int64_t>(position.offset));
  out.Put(position.line);
  out.Put(position.skipped);
  for (const uint64_t rows : position.skipped_for) out.Put(rows);
  PutAll(out, position.first_skipped);
  out.Put(static_cast<int64_t>(position.read_from));
  out.Put(position.lines_before);
}

bool Get(CacheReader& in, ReadPosition& position) {
  int64_t offset = 0;
  int64_t read_from = 0;
  if (!in.Get(offset) || !in.Get(position.line) || !in.Get(position.skipped)) return false;
  for (uint64_t& rows : position.skipped_for) {
    if (!in.Get(rows)) return false;
  }
  if (!GetAll(in, position.first_skipped) || !in.Get(read_from) || !in.Get(position.lines_before)) {
    return false;
  }
  position.offset = static_cast<off_t>(offset);
  position.read_from = static_cast<off_t>(read_from);
  return in.Check(read_from >= 0 && read_from <= offset && position.line >= 1 &&
                  position.first_skipped.size() <= SKIPPED_LINES_SAID);
}

void Put(CacheWriter& out, const ReadFile& file) {
  out.PutText(file.path);
  out.Put(file.name);
  out.Put(file.check);
  Put(out, file.position);
  Put(out, file.entry);
}

bool Get(CacheReader& in, ReadFile& file) {
  return in.GetText(file.path) && in.Get(file.name) && in.Get(file.check) &&
         Get(in, file.position) && Get(in, file.entry);
}

void Put(CacheWriter& out, const ReadSection& section) {
  out.Put(section.name);
  out.Put(section.last_file);
  out.EndLine();
  Put(out, section.report);
}

bool Get(CacheReader& in, ReadSection& section) {
  return in.Get(section.name) && in.Get(section.last_file) && Get(in, section.report);
}

void Put(CacheWriter& out, const ReadState& state) {
  PutAll(out, state.names);
  out.PutText(state.zone);
  out.Put(state.last_ms);
  out.Put(state.gave_records.size());
  for (const bool gave : state.gave_records) out.Put(gave);
  out.EndLine();
  PutAll(out, state.files);
  PutAll(out, state.sections);
}

bool Get(CacheReader& in, ReadState& state) {
  size_t names = 0;
  if (!GetAll(in, state.names) || !in.GetText(state.zone) || !in.Get(state.last_ms) ||
      !in.Get(names) || !in.Check(names == state.names.size())) {
    return false;
  }
  state.gave_records.assign(names, false);
  for (size_t name = 0; name < names; ++name) {
    bool gave = false;
    if (!in.Get(gave)) return false;
    state.gave_records[name] = gave;
  }
  if (!GetAll(in, state.files) || !GetAll(in, state.sections)) return false;
  for (const ReadFile& file : state.files) {
    if (!in.Check(file.name < names)) return false;
  }
  for (const ReadSection& section : state.sections) {
    if (!in.Check(section.name < names && section.last_file < state.files.size())) return false;
  }
  return true;
}

// The last line of a cache whose other lines are text.
std::string EndLine(std::string_view text) { return "end " + std::to_string(Crc32(text)) + "\n"; }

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
  SummaryCache cache;
  bool has_state = false;
  if (!GetAll(reader, cache.files) || !reader.Get(has_state)) return {};
  if (has_state && !Get(reader, cache.state.emplace())) return {};
  if (!reader.AtEnd()) return {};
  return cache;
}

WriteResult SaveSummaryCache(const std::string& path, const SummaryCache& cache) {
  CacheWriter out;
  out.Word(FORM);
  out.EndLine();
  PutAll(out, cache.files);
  out.Put(cache.state.has_value());
  out.EndLine();
  if (cache.state) Put(out, *cache.state);
  out.EndLine();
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
  if (stat(path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) return std::nullopt;
  CachedFile file;
  file.device = facts.st_dev;
  file.inode = facts.st_ino;
  file.size = static_cast<uint64_t>(facts.st_size);
  file.changed_ns = int64_t{facts.st_mtim.tv_sec} * 1'000'000'000 + facts.st_mtim.tv_nsec;
  return file;
}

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
  if (zone != nullptr) return std::string("TZ=") + zone;
  char target[PATH_MAX];
  const ssize_t size = readlink("/etc/localtime", target, sizeof target);
  return size > 0 ? std::string(target, static_cast<size_t>(size)) : std::string();
}
