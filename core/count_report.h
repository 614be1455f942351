// One report of the counts that may be wrong, from both ways of counting and from the hardware:
// as the counts go, for a program that marks its records, and after the end, for what the screen
// could not say.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CountDoubts {
  // Grows with every count found to be possibly wrong (a loop held up, a late wake-up, driver
  // counters that disagree with the lines): compared before and after a measurement, it says
  // whether one of the measurement's counts may be wrong.
  uint64_t findings = 0;
  // In plain words, what may let a count come out wrong unseen (counts without real-time
  // scheduling, a driver without counters to check them); empty when nothing does.
  std::string caveat;
};
CountDoubts CurrentCountDoubts();

// The lines of the report after the end: the chosen port's way and its doubtful counts, then the
// hardware's own notes. Empty when there is nothing to say.
std::vector<std::string> CountNotesAtEnd();
// The program's step that has the report written to standard error at its end, on every road
// out through exit (a normal end, a break, a run-time error, SIGTERM, SIGHUP), each line after
// the program's name. Once is enough; a second call changes nothing.
void ReportCountsAtEnd();
