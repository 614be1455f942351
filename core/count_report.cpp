/*
 * Joins the doubts and notes of the port's counter with those of the hardware, on request or from
 * an exit handler.
 */
#include "core/count_report.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/counting.h"
#include "core/hw.h"

CountDoubts CurrentCountDoubts() {
  HardwareDoubts hardware = CurrentHardwareDoubts();
  return {hardware.findings + DriverCountsSoFar().doubtful, std::move(hardware.caveat)};
}

std::vector<std::string> CountNotesAtEnd() {
  std::vector<std::string> notes = CounterOfPort().NotesAtEnd();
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
  // std::atexit runs a function once for each registration, so a second one would print the notes
  // twice.
  static bool hooked = false;
  if (hooked) return;
  hooked = true;
  std::atexit(WriteCountNotes);
}
