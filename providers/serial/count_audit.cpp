#include "providers/serial/count_audit.h"

#include <algorithm>

#include "pc_facts/pc_io_map.h"

namespace {

// nullopt: the driver does not count this input. Samples that saw the count's limit of rises
// missed none that the count could hold: its count stops there anyway.
std::optional<uint32_t> MissedRises(uint32_t driver, uint32_t seen) {
  if (driver == 0 && seen > 0) return std::nullopt;
  if (seen / 2 >= COUNT_LIMIT) return 0;
  return driver > seen ? (driver - seen) / 2 : 0;
}

}  // namespace

void CountAudit::Begin() {
  counting_ = true;
  synchronised_ = false;
  timer_reads_ = 0;
  start_.reset();
  window_ = {};
}

void CountAudit::TimerRead(uint8_t value, uint64_t cycles) {
  const uint8_t phase = value & GATE_PHASE_BIT;
  if (timer_reads_ > 0) {
    const uint64_t seen = phase > phase_ ? 1 : 0;
    if (synchronised_) {
      const uint64_t reloads = cycles - cycles_;
      if (reloads > seen) window_.missed_reloads += static_cast<uint32_t>(reloads - seen);
    } else {
      synchronised_ = seen == 1;
    }
  }
  phase_ = phase;
  cycles_ = cycles;
  ++timer_reads_;
}

void CountAudit::StatusRead(uint8_t status) {
  const uint8_t lines = status & (UART_MSR_DSR | UART_MSR_CTS);
  if (window_.samples > 0) {
    const uint8_t changed = lines ^ lines_;
    if (changed & UART_MSR_DSR) ++window_.seen.dsr;
    if (changed & UART_MSR_CTS) ++window_.seen.cts;
  }
  lines_ = lines;
  ++window_.samples;
}

void CountAudit::End(std::optional<LineChanges> counters) {
  if (!counting_) return;
  counting_ = false;
  if (window_.samples == 0) return;
  ++findings_.counts;
  if (window_.missed_reloads > 0) ++findings_.overlong_counts;
  if (!start_ || !counters) {
    findings_.uncounted = true;
    return;
  }
  window_.driver = LineChanges{counters->dsr - start_->dsr, counters->cts - start_->cts};
  const std::optional<uint32_t> dsr = MissedRises(window_.driver->dsr, window_.seen.dsr);
  const std::optional<uint32_t> cts = MissedRises(window_.driver->cts, window_.seen.cts);
  if (!dsr || !cts) findings_.uncounted = true;
  // The samples see a level only, so every change they saw happened; a driver that counted fewer
  // (but for one at an edge of the window) lost some.
  const auto lost = [](uint32_t driver, uint32_t seen) { return driver > 0 && driver + 1 < seen; };
  if (lost(window_.driver->dsr, window_.seen.dsr) || lost(window_.driver->cts, window_.seen.cts)) {
    ++findings_.unchecked_counts;
  }
  const uint32_t missed = std::max(dsr.value_or(0), cts.value_or(0));
  if (missed == 0) return;
  ++findings_.short_counts;
  findings_.largest_shortfall = std::max(findings_.largest_shortfall, missed);
}
