// The counting rule of both ways, as pure functions: the rises of an input between two readings
// of the driver's counter and its level, the cap of a count, where the gate's reloads fall and
// the readings of a count by the counters lie, and whether a window's error may change a count.
#pragma once

#include <cstdint>

// One input at one reading of the driver's counters.
struct InputReading {
  uint32_t changes;  // the driver's counter; it wraps
  bool on;
};
struct RisesFound {
  uint32_t rises;  // not capped
  // The counter and the levels agree: an even number of changes leaves the level as it was.
  bool agree;
};
// rises = (changes + level at the end - level at the start) / 2, the counter taken modulo 2^32.
RisesFound RisesBetween(InputReading start, InputReading end);
// A count of rises as the programs see it: at most COUNT_LIMIT.
int16_t CappedCount(uint32_t rises);
// Rises between two running counts, not capped but held within 32 bits.
uint32_t RisesOver(uint64_t from, uint64_t to);

// The first reload of the gate clock after now, for a gate started at gate_start_ns: the start
// period after StartGate, then every gate period.
uint64_t NextReloadAfter(uint64_t gate_start_ns, uint64_t now_ns);

// A count by the counters reads them at its window's start and WINDOW_READINGS times after it,
// one in each tenth of the window, the last at its end: each reading has an even chance of seeing
// a changed level that counters that do not count cannot explain.
constexpr uint32_t WINDOW_READINGS = 10;
// Where reading 1 to WINDOW_READINGS lies after the window's start.
uint64_t CheckpointNs(uint32_t reading);

// When a reading was taken: CLOCK_MONOTONIC just before and just after the calls that read it.
// A reading read as one (two reads in a row the same) holds at every moment between the end of
// the first read and the start of the second, and those are the two times; any other holds at
// some moment between them.
struct ReadingTime {
  uint64_t earliest_ns;
  uint64_t latest_ns;
  bool throughout = false;  // the reading holds at every moment between the two
};
// How far the window of a count from start to end lies from window_ns, in nanoseconds. Readings
// that each hold throughout their times make the count one over any window from a moment of the
// first to a moment of the second: the error is how far window_ns lies outside those lengths.
// Otherwise it is the farthest the window may lie from window_ns.
double WindowErrorNs(ReadingTime start, ReadingTime end, uint64_t window_ns);
// Whether an error of the window's length may have changed a count of rises: by a quarter of a
// rise is one in four such counts off by one more. A count far beyond the limit stays there.
bool WindowMayChangeCount(uint32_t rises, double error_ns);
