// A port whose driver samples DSR and CTS every sample_ns and reports only its samples, as a USB
// adapter does: the levels and the counters of changes come from the same samples, so the
// counters follow the lines whatever the samples missed. With sample_ns 0 every change is
// reported as it comes, as by a UART's interrupt. Each input is a square wave that starts off (DSR
// at time 0, CTS at cts_start_ns) and rises half a period later (0 Hz: always off).
#pragma once

#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cmath>
#include <cstdint>

class SampledPort {
 public:
  SampledPort(double dsr_hz, double cts_hz, uint64_t sample_ns, uint64_t cts_start_ns = 0)
      : dsr_hz_(dsr_hz), cts_hz_(cts_hz), sample_ns_(sample_ns), cts_start_ns_(cts_start_ns) {}

  // TIOCM_DSR and TIOCM_CTS as reported at now_ns.
  int Lines(uint64_t now_ns) {
    Follow(now_ns);
    return lines_;
  }
  serial_icounter_struct Counters(uint64_t now_ns) {
    Follow(now_ns);
    serial_icounter_struct counters{};
    counters.dsr = static_cast<int>(dsr_changes_);
    counters.cts = static_cast<int>(cts_changes_);
    return counters;
  }

 private:
  static uint64_t HalfPeriods(double hertz, uint64_t ns) {
    return static_cast<uint64_t>(std::floor(2 * hertz * static_cast<double>(ns) * 1e-9));
  }
  uint64_t CtsHalfPeriods(uint64_t ns) const {
    return ns < cts_start_ns_ ? 0 : HalfPeriods(cts_hz_, ns - cts_start_ns_);
  }
  int LinesAt(uint64_t ns) const {
    return (HalfPeriods(dsr_hz_, ns) % 2 ? TIOCM_DSR : 0) |
           (CtsHalfPeriods(ns) % 2 ? TIOCM_CTS : 0);
  }
  // Takes every sample up to now_ns; without sampling, every change up to it.
  void Follow(uint64_t now_ns) {
    if (sample_ns_ == 0) {
      lines_ = LinesAt(now_ns);
      dsr_changes_ = HalfPeriods(dsr_hz_, now_ns);
      cts_changes_ = CtsHalfPeriods(now_ns);
      return;
    }
    for (; next_sample_ns_ <= now_ns; next_sample_ns_ += sample_ns_) {
      const int sampled = LinesAt(next_sample_ns_);
      if ((sampled ^ lines_) & TIOCM_DSR) ++dsr_changes_;
      if ((sampled ^ lines_) & TIOCM_CTS) ++cts_changes_;
      lines_ = sampled;
    }
  }

  double dsr_hz_;
  double cts_hz_;
  uint64_t sample_ns_;
  uint64_t cts_start_ns_;
  uint64_t next_sample_ns_ = sample_ns_ / 3;  // samples on a grid of their own
  int lines_ = 0;
  uint64_t dsr_changes_ = 0;
  uint64_t cts_changes_ = 0;
};
