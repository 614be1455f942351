// How often a port's driver reports its input lines. A UART's driver shows every change as it
// comes; a USB adapter's reports them only in its packets, every few hundred microseconds to 16
// ms: changes in between are merged or lost, and its counters come from the same reports, so
// nothing else shows the loss. Such a port's changes can only come a whole number of reporting
// intervals apart, and that grid is what is looked for in the moments at which changes appear.
//
// A steady square wave comes at its own even pace, whichever port it is on: on a port that
// samples it fast enough each change is a whole number of reports after the one before, and its
// count is right. Two such waves side by side may seem to meet a grid together by chance, and a
// wave whose changes the reading loop missed in pairs (held up while the line went and came
// back) shows gaps of one and three half periods. So a grid is taken to be the port's only where
// the gaps of one line are not all odd numbers of that line's half period. Where a
// port's samples see an input at an even pace of their own (its rate a whole number of times the
// samples' away from a rate whose half period is a whole number of samples), nothing shows it.
#pragma once

#include <cstdint>
#include <vector>

#include "providers/serial/modem_device.h"

// A change of DSR or CTS as the readings showed it: the moment of the reading before it and of
// the one that first showed it, and the lines that changed (TIOCM_DSR, TIOCM_CTS).
struct ReportedChange {
  uint64_t before_ns;
  uint64_t seen_ns;
  int lines;
};

struct ReportPace {
  uint32_t changes = 0;      // changes seen
  uint64_t shortest_ns = 0;  // the shortest time between two of them; 0 with fewer than two
  // The interval at which the driver reports the lines, where its grid showed; 0 where none did.
  uint64_t interval_ns = 0;
  // Enough changes came to look for a grid.
  bool measured = false;
  // The highest input rate the port can count: a change is seen only when a report falls into
  // each phase of the input. 0 where no interval of its own was seen.
  double CeilingHz() const {
    return interval_ns > 0 ? 1e9 / (2.0 * static_cast<double>(interval_ns)) : 0;
  }
};

// From the changes in the order they were seen.
ReportPace PaceOfChanges(const std::vector<ReportedChange>& changes);

// Reads the lines over and over, at most for REPORT_PACE_SPELL_NS or until enough changes have
// come, each reading timed as a port access (pc/clock.h).
constexpr uint64_t REPORT_PACE_SPELL_NS = 300'000'000;
ReportPace MeasureReportPace(ModemDevice& device);
