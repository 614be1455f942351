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
// one in each part of the window, the last at its end. Each reading has an even chance of seeing
// a changed level that counters which do not count cannot explain; the end is read over and over
// from shortly before its deadline, so at a rate whose changes fall in that stretch every one of
// those readings checks too. Each further reading costs a wake-up: on a virtual machine 25 to 90
// us of processor time, a fifth of a count's.
constexpr uint32_t WINDOW_READINGS = 2;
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
// How far the moment a reading stands for lies after a gate's deadline (negative: before it), and
// how far either way that moment may lie from there. A reading that holds throughout its times
// stands for the moment of them nearest the deadline, exactly.
struct EndOffset {
  double late_ns;
  double spread_ns;
};
EndOffset OffsetFromDeadline(ReadingTime time, uint64_t deadline_ns);

// The rate of an input beside one end of a window: its rises over the stretch between the end's
// reading and the reading next to it inside the window.
struct RateBeside {
  uint32_t rises;
  uint64_t over_ns;
};

// A count moved onto the gate's deadlines. Each end's reading came late or early by its offset;
// the rises between it and its deadline are its offset times the rate beside it, so the count
// over the deadlines is the count read plus the start's share minus the end's, to the nearest
// rise. What that cannot place is the error, in rises: the part of a rise the correction falls
// short of a whole one (a rise on one side of a deadline or the other), the grain of the rates
// (one rise over their stretches), a rate that changed across the window (either end's may then
// be the other's), and the spread of readings not read as one. Readings on their deadlines, or
// late by as much at both ends, leave no error at all.
struct DeadlineCount {
  uint32_t rises;
  double error_rises;
  // From DOUBT_RISES of error on: below it, the count over the deadlines is the one found.
  bool doubtful;
};
constexpr double DOUBT_RISES = 0.1;
DeadlineCount CountOnDeadlines(uint32_t rises, EndOffset start, RateBeside start_rate,
                               EndOffset end, RateBeside end_rate);
