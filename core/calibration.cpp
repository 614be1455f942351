#include "core/calibration.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/console.h"
#include "core/os_error.h"
#include "core/sensor.h"
#include "core/token_reader.h"

std::array<int32_t, 6> Calibration{};

namespace {

constexpr char CALIBRATION_FILE[] = "udaj";

// One byte per read, so nothing behind the last value needed is ever read from the file.
ByteSource BytesOfFile(int fd) {
  return [fd] {
    unsigned char byte;
    for (;;) {
      const ssize_t got = read(fd, &byte, 1);
      if (got == 1) return int{byte};
      if (got == 0) return NO_MORE_BYTES;
      if (errno != EINTR) TerminateWithErrno(errno);
    }
  };
}

// Line k of the interpolation, from Calibration[k] at 10 k degrees to Calibration[k + 1]. In 64
// bits the differences and the product are exact for any table, so nothing wraps around.
double SegmentTemperature(int64_t count, int k) {
  const int64_t rise = 10 * (count - Calibration[k]);
  const int64_t run = int64_t{Calibration[k + 1]} - Calibration[k];
  return static_cast<double>(rise) / static_cast<double>(run) + 10.0 * k;
}

}  // namespace

void LoadCalibration() {
  const int fd = open(CALIBRATION_FILE, O_RDONLY | O_CLOEXEC);
  if (fd < 0) TerminateWithErrno(errno);
  TokenReader reader{BytesOfFile(fd)};
  for (int32_t& value : Calibration) {
    const ReadValue next = ReadNextValue(reader);
    if (next.kind == ValueKind::kMalformed) TerminateWithError(INVALID_NUMBER);
    value = next.value;  // 0 once the data has ended
  }
  if (close(fd) != 0) TerminateWithErrno(errno);

  // Equal neighbours would make a segment's divisor zero; the empty file's all-zero table is one.
  for (size_t k = 0; k + 1 < Calibration.size(); ++k) {
    if (Calibration[k] == Calibration[k + 1]) TerminateWithError(INVALID_NUMBER);
  }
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
