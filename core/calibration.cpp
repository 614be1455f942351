#include "core/calibration.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/build_facts.h"
#include "core/counting.h"
#include "core/host.h"
#include "core/os_error.h"
#include "core/quoted_text.h"
#include "core/sensor.h"
#include "core/token_reader.h"

std::array<int32_t, 6> Calibration{};

namespace {

constexpr char CALIBRATION_FILE[] = "udaj";

// A file that was opened but cannot be read (a directory, a device that fails) or closed.
[[noreturn]] void FailToUse(const std::string& name, const char* step, int err) {
  TerminateWithErrno(
      err, "the calibration file " + name + " cannot be " + step + ": " + std::strerror(err) + ".");
}

// The file in blocks. Before each block the host may end a wait that the user gives up, so a
// FIFO whose writer is idle or an endless file such as /dev/zero stays within the user's reach.
class FileBytes {
 public:
  FileBytes(int fd, const std::string& name) : fd_(fd), name_(name) {}

  int operator()() {
    if (next_ == end_ && !Fill()) return NO_MORE_BYTES;
    return block_[next_++];
  }

 private:
  bool Fill() {
    for (;;) {
      AwaitInput(fd_);
      const ssize_t got = read(fd_, block_, sizeof block_);
      if (got > 0) {
        next_ = 0;
        end_ = static_cast<size_t>(got);
        return true;
      }
      if (got == 0) return false;
      if (errno != EINTR && errno != EAGAIN) FailToUse(name_, "read", errno);
    }
  }

  int fd_;
  const std::string& name_;
  unsigned char block_[64 * 1024]{};
  size_t next_ = 0;
  size_t end_ = 0;
};

[[noreturn]] void FailToOpen(const char* path, int err) {
  const std::string name = QuotedText(path, '"');
  if (err == ENOENT && std::strcmp(path, CALIBRATION_FILE) == 0) {
    TerminateWithErrno(err, "no calibration file " + name +
                                " in this directory; run calentry here, or copy the sample: cp " +
                                KIT_SAMPLE_UDAJ + " .");
  }
  if (err == ENOENT) {
    TerminateWithErrno(err, "no calibration file " + name + "; copy the sample: cp " +
                                KIT_SAMPLE_UDAJ + " " + path + ", or write one with calentry.");
  }
  TerminateWithErrno(
      err, "the calibration file " + name + " cannot be opened: " + std::strerror(err) + ".");
}

// Which value and which temperature a place of the table stands for, in the user's words.
std::string Place(size_t k) {
  return "value " + std::to_string(k + 1) + " (the count at " + std::to_string(10 * k) +
         " degrees)";
}

// Equal neighbours would make a segment's divisor zero; the empty file's all-zero table is one.
void CheckNeighboursDiffer(const std::string& name, size_t values_read) {
  for (size_t k = 0; k + 1 < Calibration.size(); ++k) {
    if (Calibration[k] != Calibration[k + 1]) continue;
    std::string why = name + ": " + Place(k) + " and " + Place(k + 1) + " are both " +
                      std::to_string(Calibration[k]) + "; each count must differ from the next.";
    if (values_read < Calibration.size()) {
      why += " The file holds only " + std::to_string(values_read) +
             " of the 6 values; the missing ones count as 0.";
    }
    EndOnFailure(INVALID_NUMBER, why);
  }
}

// Line k of the interpolation, from Calibration[k] at 10 k degrees to Calibration[k + 1]. In 64
// bits the differences and the product are exact for any table, so nothing wraps around.
double SegmentTemperature(int64_t count, int k) {
  const int64_t rise = TABLE_STEP_C * (count - Calibration[k]);
  const int64_t run = int64_t{Calibration[k + 1]} - Calibration[k];
  return static_cast<double>(rise) / static_cast<double>(run) + TABLE_STEP_C * k;
}

}  // namespace

void LoadCalibration() { LoadCalibrationFrom(CALIBRATION_FILE); }

void LoadCalibrationFrom(const char* path) {
  // Opened without waiting, so a FIFO without a writer waits in AwaitInput, where the user can
  // end the wait, and not inside open.
  int fd = -1;
  do {
    fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) FailToOpen(path, errno);
  const std::string name = QuotedText(path, '"');

  FileBytes bytes(fd, name);
  TokenReader reader{[&bytes] { return bytes(); }};
  size_t values_read = 0;
  for (int32_t& value : Calibration) {
    const ReadValue next = ReadNextValue(reader);
    if (next.kind == ValueKind::kMalformed) {
      EndOnFailure(INVALID_NUMBER, name + ": " + Place(values_read) + " is " +
                                       QuotedText(next.token, '"') + ", which is not an integer.");
    }
    if (next.kind == ValueKind::kValue) ++values_read;
    value = next.value;  // 0 once the data has ended
  }
  if (close(fd) != 0 && errno != EINTR) FailToUse(name, "closed", errno);
  CheckNeighboursDiffer(name, values_read);
}

double TemperatureOfCount(int16_t count) {
  // Each test looks at one calibration value alone and replaces the result, so with a table that
  // is not ascending the last test that passes decides.
  double t = SegmentTemperature(count, 0);
  for (int k = 1; k <= 4; ++k) {
    if (count > Calibration[k]) t = SegmentTemperature(count, k);
  }
  return t;
}

double Temperature() { return TemperatureOfCount(CountPulses(DSR_CHANNEL)); }

// Half a metre per second per pulse. The product is taken in 32 bits, so counts of 1,093 and more
// are converted by the same rule instead of overflowing 16 bits.
double WindSpeedOfCount(int16_t count) { return static_cast<double>(int32_t{count} * 30) / 60.0; }

double WindSpeed() { return WindSpeedOfCount(CountPulses(CTS_CHANNEL)); }

double KmPerHour(double v) { return v * 3600.0 / 1000.0; }
