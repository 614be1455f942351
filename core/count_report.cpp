/*
 * Gathers what may be wrong with pulse counts from its own ceiling tally, the port counters and
 * the hardware, and gives it out as a running sum of findings or as closing lines. Judged windows
 * feed the tally, which both outputs only read. The closing lines are built in an exit handler, so
 * they cover what was judged until then.
 */
#include "core/count_report.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "core/counting.h"
#include "core/hw.h"

namespace {

// The counts judged against their port's ceiling, those found too fast for it, and why.
struct CeilingTally {
  uint64_t counts = 0;
  uint64_t doubtful = 0;
  std::string why;
};
// Never destroyed: the report at the end runs among the exit handlers and static destructors.
CeilingTally& ceiling_tally = *new CeilingTally;

// With a ceiling of 3000 Hz, 1500 Hz is already doubtful and 1499 Hz is not.
bool AtOrAboveHalf(double hertz, const CountCeiling& ceiling) { return 2 * hertz >= ceiling.hertz; }

std::string CeilingReason() {
  return ceiling_tally.why +
         ", and their inputs ran at half that or more (DSR, the temperature, "
         "at " +
         std::to_string(static_cast<int>(TEMPERATURE_LEAST_HZ)) + " Hz at least).";
}

}  // namespace

// A call adds at most one doubtful count, even with both inputs too fast. A DSR count of 0 is
// taken as 1000 Hz, so it is doubtful under a positive ceiling up to 2000 Hz; a CTS count of 0 is
// not.
void JudgeCountsByCeiling(uint16_t com_base, std::optional<int16_t> dsr,
                          std::optional<int16_t> cts) {
  const CountCeiling ceiling = PortCountCeiling(com_base);
  ++ceiling_tally.counts;
  // Without a positive ceiling nothing is judged, but the call stays in the total the closing line
  // quotes.
  if (ceiling.hertz <= 0) return;
  // A count is about its input's rate in hertz: its window is 0.99981 s.
  const bool dsr_too_fast =
      dsr && AtOrAboveHalf(std::max<double>(*dsr, TEMPERATURE_LEAST_HZ), ceiling);
  const bool cts_too_fast = cts && AtOrAboveHalf(*cts, ceiling);
  if (!dsr_too_fast && !cts_too_fast) return;
  ++ceiling_tally.doubtful;
  ceiling_tally.why = ceiling.why;
}

CountDoubts CurrentCountDoubts() {
  CountDoubts doubts = CurrentHardwareDoubts();
  doubts.findings += DriverCountsSoFar().doubtful + ceiling_tally.doubtful;
  if (ceiling_tally.doubtful > 0) {
    if (!doubts.caveat.empty()) doubts.caveat += " Also: ";
    doubts.caveat += "counts may be wrong: " + CeilingReason();
  }
  return doubts;
}

std::vector<std::string> CountNotesAtEnd() {
  std::vector<std::string> notes;
  for (const PortCounter& counter : CountersMade()) {
    for (std::string& note : counter.NotesAtEnd()) notes.push_back(std::move(note));
  }
  if (ceiling_tally.doubtful > 0) {
    notes.push_back(std::to_string(ceiling_tally.doubtful) + " of " +
                    std::to_string(ceiling_tally.counts) +
                    " counts may be wrong: " + CeilingReason());
  }
  for (std::string& note : HardwareNotesAtEnd()) notes.push_back(std::move(note));
  return notes;
}

namespace {

void WriteCountNotes() {
  for (const std::string& note : CountNotesAtEnd()) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, note.c_str());
  }
}

}  // namespace

void ReportCountsAtEnd() {
  static bool hooked = false;
  // A handler registered twice would run twice and print the report again.
  if (hooked) return;
  hooked = true;
  std::atexit(WriteCountNotes);
}
