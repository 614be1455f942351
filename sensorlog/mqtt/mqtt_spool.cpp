#include "sensorlog/mqtt/mqtt_spool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>

#include "base/crc32.h"
#include "core/file_beside.h"
#include "core/quoted_text.h"

namespace {

constexpr std::string_view HEADER = "sensorkit-mqtt-spool 1\n";
// Far above any record (a few hundred bytes): a longer line is damage, not a record.
constexpr size_t LONGEST_LINE = size_t{64} * 1024;
// Delivered lines below this many are not worth a rewrite.
constexpr uint64_t DEAD_LINES_KEPT = 1024;

std::string Line(char kind, std::string_view body) {
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08x", Crc32(body));
  return std::string(1, kind) + " " + crc + " " + std::string(body) + "\n";
}

std::string RecordLine(const SpooledRecord& r) {
  return Line('r', std::to_string(r.seq) + " " + r.record);
}

std::string DoneLine(uint64_t seq) { return Line('d', std::to_string(seq)); }

bool ParseSeq(std::string_view text, uint64_t& seq) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, seq);
  return !text.empty() && error == std::errc{} && stop == end && seq > 0;
}

// One line without its line end, applied to records; false for a line that fails its check.
bool ApplyLine(std::string_view line, std::map<uint64_t, std::string>& records, uint64_t& last) {
  if (line.size() < 12 || (line[0] != 'r' && line[0] != 'd') || line[1] != ' ' || line[10] != ' ') {
    return false;
  }
  uint32_t crc = 0;
  const auto [stop, error] = std::from_chars(line.data() + 2, line.data() + 10, crc, 16);
  const std::string_view body = line.substr(11);
  if (error != std::errc{} || stop != line.data() + 10 || crc != Crc32(body)) return false;
  uint64_t seq = 0;
  if (line[0] == 'd') {
    if (!ParseSeq(body, seq)) return false;
    records.erase(seq);
  } else {
    const size_t blank = body.find(' ');
    if (blank == std::string_view::npos || !ParseSeq(body.substr(0, blank), seq)) return false;
    records[seq] = std::string(body.substr(blank + 1));
  }
  last = std::max(last, seq);
  return true;
}

int WriteAllAt(int fd, std::string_view text, off_t at) {
  while (!text.empty()) {
    const ssize_t n = pwrite(fd, text.data(), text.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0 ? ENOSPC : errno;
    text.remove_prefix(static_cast<size_t>(n));
    at += n;
  }
  return 0;
}

// 0 once what was written to fd is on the disk, or the error; a signal only makes it try again.
int SyncData(int fd) {
  while (fdatasync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The rename itself is on the disk only once the folder is.
int SyncFolder(const std::string& path) {
  const int fd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int err = SyncData(fd);
  close(fd);
  return err;
}

// The file's records not yet done, oldest first; false with why for a file that is not a spool.
bool ReadSpool(int fd, std::map<uint64_t, std::string>& records, uint64_t& last, uint64_t& damaged,
               int& err, std::string& why) {
  std::string pending;  // the line so far
  bool first = true;
  bool too_long = false;
  char buffer[16384];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      why = std::strerror(err);
      return false;
    }
    if (n == 0) break;
    for (std::string_view chunk(buffer, static_cast<size_t>(n)); !chunk.empty();) {
      const size_t end = chunk.find('\n');
      const std::string_view piece = chunk.substr(0, end);
      if (!too_long) pending.append(piece);
      if (pending.size() > LONGEST_LINE) {
        too_long = true;
        pending.clear();
      }
      if (end == std::string_view::npos) break;
      chunk.remove_prefix(end + 1);
      if (first) {
        if (too_long || pending + "\n" != HEADER) {
          err = 0;
          why = "it is not a spool of sensorlog (its first line is not \"" +
                std::string(HEADER.substr(0, HEADER.size() - 1)) + "\")";
          return false;
        }
        first = false;
      } else if (too_long || !ApplyLine(pending, records, last)) {
        ++damaged;
      }
      pending.clear();
      too_long = false;
    }
  }
  // A last line without its end was cut off by a crash while it was written: its record never
  // went out, and the file was short of it.
  if (!pending.empty() || too_long) {
    if (first) {
      err = 0;
      why = "it is not a spool of sensorlog (it has no first line)";
      return false;
    }
    ++damaged;
  }
  return true;
}

// Why a spool at path cannot be created: its folder is not there, or it is a symbolic link whose
// target's folder is not there (which the link's own folder hides).
std::string MissingFolder(const std::string& path) {
  struct stat link {};
  if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    std::string target(static_cast<size_t>(link.st_size) + 1, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n >= 0 && static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return "it is a symbolic link to " + QuotedText(target, '"') +
             ", whose folder does not exist";
    }
  }
  return "its folder " + QuotedText(FolderOf(path), '"') + " does not exist";
}

// The spool's file, created empty where there is none, and locked: a second sensorlog of the
// same station and port would tear it. Where the file was replaced between the opening and the
// lock, the new one is taken. -1 with err (0 for a refusal of the file itself) and what.
int OpenLocked(const std::string& path, int& err, std::string& what) {
  for (;;) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) {
      err = errno;
      what = err == ENOENT ? MissingFolder(path) : std::strerror(err);
      return -1;
    }
    struct stat file {};
    struct stat named {};
    if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
      close(fd);
      err = 0;
      what = "it is not a regular file";
      return -1;
    }
    // A file system without locks is used as it is.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      close(fd);
      err = 0;
      what = "another sensorlog uses it (the same station and port twice)";
      return -1;
    }
    if (stat(path.c_str(), &named) == 0 && named.st_dev == file.st_dev &&
        named.st_ino == file.st_ino) {
      return fd;
    }
    close(fd);
  }
}

// Renames the file at path to "PATH.damaged" (or "PATH.damaged-2", ... where that is taken, so
// that no earlier one is replaced): its new name, or "" with err.
std::string MoveAside(const std::string& path, int& err) {
  constexpr int TRIES = 1000;
  for (int n = 1; n <= TRIES; ++n) {
    std::string aside = path + ".damaged" + (n == 1 ? "" : "-" + std::to_string(n));
    if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      return aside;
    }
    if (errno != EEXIST) break;
  }
  err = errno;
  return "";
}

}  // namespace

std::string SpoolPath(std::string_view folder, std::string_view station, std::string_view port) {
  std::string path(folder);
  if (path.empty() || path.back() != '/') path += '/';
  return path + "mqtt-" + std::string(station) + "-" + std::string(port) + ".spool";
}

std::unique_ptr<MqttSpool> MqttSpool::Open(const std::string& path, size_t capacity,
                                           std::string& why, int& err) {
  std::unique_ptr<MqttSpool> spool(new MqttSpool(path));
  std::map<uint64_t, std::string> records;
  uint64_t last = 0;
  std::string what;
  int fd = OpenLocked(path, err, what);
  bool read = fd >= 0 && ReadSpool(fd, records, last, spool->damaged_, err, what);
  // A file of another kind at the spool's name must not stop the recording for good: it is kept,
  // whole, under another name, and a new spool begins. The rename happens under the old file's
  // lock, so that no second sensorlog takes that file meanwhile.
  if (fd >= 0 && !read && err == 0) {
    spool->moved_aside_to_ = MoveAside(path, err);
    close(fd);
    fd = -1;
    if (spool->moved_aside_to_.empty()) {
      what += ", and it cannot be moved aside: " + std::string(std::strerror(err));
    } else {
      spool->moved_aside_because_ = what;
      fd = OpenLocked(path, err, what);
      read = fd >= 0;
    }
  }
  if (fd >= 0) spool->fd_ = fd;  // holds the lock until the rewrite's file takes it over
  if (!read) {
    why = "cannot take the MQTT spool " + QuotedText(path, '"') + ": " + what;
    return nullptr;
  }
  while (records.size() > capacity) {
    records.erase(records.begin());
    ++spool->dropped_at_open_;
  }
  for (auto& [seq, record] : records) spool->kept_.push_back({seq, std::move(record)});
  spool->next_seq_ = last + 1;
  err = spool->Compact(spool->kept_);
  if (err != 0) {
    why = "cannot write the MQTT spool " + QuotedText(path, '"') + ": " + std::strerror(err);
    return nullptr;
  }
  return spool;
}

MqttSpool::~MqttSpool() {
  if (fd_ >= 0) close(fd_);
}

int MqttSpool::AppendLine(std::string_view line, bool flush) {
  if (fd_ < 0) return EBADF;
  int err = WriteAllAt(fd_, line, static_cast<off_t>(file_bytes_));
  if (err == 0 && flush) err = SyncData(fd_);
  if (err != 0) {
    // The next line goes where this one began, so no torn line joins it.
    (void)!ftruncate(fd_, static_cast<off_t>(file_bytes_));
    return err;
  }
  file_bytes_ += line.size();
  ++lines_;
  return 0;
}

int MqttSpool::Append(const SpooledRecord& record) {
  if (record.record.find('\n') != std::string::npos) return EINVAL;
  const int err = AppendLine(RecordLine(record), true);
  if (err == 0) {
    ++live_;
    next_seq_ = std::max(next_seq_, record.seq + 1);
  }
  return err;
}

int MqttSpool::MarkDone(uint64_t seq) {
  const int err = AppendLine(DoneLine(seq), false);
  if (err == 0 && live_ > 0) --live_;
  return err;
}

bool MqttSpool::WorthCompacting() const { return lines_ - live_ > live_ + DEAD_LINES_KEPT; }

int MqttSpool::Compact(const std::deque<SpooledRecord>& live) {
  std::string text(HEADER);
  for (const SpooledRecord& record : live) text += RecordLine(record);
  const FileBeside file = CreateFileBeside(path_);
  if (file.fd < 0) return errno;
  // Locked before it takes the old file's name, so that the lock never lapses.
  (void)flock(file.fd, LOCK_EX | LOCK_NB);
  int err = WriteAllAt(file.fd, text, 0);
  if (err == 0) err = SyncData(file.fd);
  if (err == 0 && rename(file.name.c_str(), file.target.c_str()) != 0) err = errno;
  if (err != 0) {
    close(file.fd);
    unlink(file.name.c_str());
    return err;
  }
  if (fd_ >= 0) close(fd_);
  fd_ = file.fd;
  file_bytes_ = text.size();
  lines_ = live.size();
  live_ = live.size();
  return SyncFolder(file.target);
}
