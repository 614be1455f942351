// One report of the counts that may be wrong, from both ways of counting and from the hardware:
// as the counts go, for a program that marks its records, and after the end, for what the screen
// could not say.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/hw.h"

// The hardware's doubts (core/hw.h), those of the counts by the driver's counters and those of
// the counts too fast for their port.
CountDoubts CurrentCountDoubts();

// The temperature input's least rate as the box makes it (about 1 kHz and up to a few kHz): a
// port that cannot follow it may count far less than it runs, so its count alone cannot vouch
// for it.
constexpr double TEMPERATURE_LEAST_HZ = 1000;
// The counts of one window on the port at com_base (nothing for an input not used), judged
// against the port's ceiling (core/hw.h, PortCountCeiling): one whose input runs at half of it
// or more, DSR taken at TEMPERATURE_LEAST_HZ at least, is doubtful, and the findings grow.
void JudgeCountsByCeiling(uint16_t com_base, std::optional<int16_t> dsr,
                          std::optional<int16_t> cts);

// The lines of the report after the end: the chosen port's way and its doubtful counts, then the
// hardware's own notes. Empty when there is nothing to say.
std::vector<std::string> CountNotesAtEnd();
// The program's step that has the report written to standard error at its end, on every road
// out through exit (a normal end, a break, a run-time error, SIGTERM, SIGHUP), each line after
// the program's name. Once is enough; a second call changes nothing.
void ReportCountsAtEnd();
