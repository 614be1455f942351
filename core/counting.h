// The two ways of counting the inputs of the chosen port (ComBase), under one rule.
//
// The sampling loop (CountPulses in core/sensor.cpp) samples the modem status register against
// the gate clock. The driver's counters (core/hw.h, ReadDriverCounters) hold every change of DSR
// and CTS that the serial driver's interrupt handler saw; a count by them reads counters and lines
// at the window's start, sleeps to its end on an absolute deadline, and reads them again:
//
//   rises = (changes + level at the end - level at the start) / 2, at most COUNT_LIMIT.
//
// SENSORKIT_COUNTING chooses the way of every port:
//   auto (the default, also when empty): the counters where the port's driver keeps them, until
//        they are caught not following the lines (a level changed by a number of changes its
//        counter does not show); that count is said to be wrong and the port goes to the loop;
//   driver: the counters where the driver keeps them, also when caught, each such count said;
//   loop: the sampling loop on every port.
// A port whose driver keeps no counters uses the loop. What may be wrong is said on standard
// error after the end, as are ports that had to use the loop.
#pragma once

#include <cstdint>
#include <string>

#include "core/hw.h"

enum class CountingChoice : uint8_t { kAuto, kLoop, kDriver };
enum class CountingWay : uint8_t { kLoop, kDriver };

// The counting rule for one input between two readings of its counter and level.
struct InputReading {
  uint32_t changes;  // the driver's counter; it wraps
  bool on;
};
struct RisesFound {
  uint32_t rises;  // not capped
  // The counter and the levels agree: an even number of changes leaves the level as it was.
  bool agree;
};
RisesFound RisesBetween(InputReading start, InputReading end);
// A count of rises as the programs see it: at most COUNT_LIMIT.
int16_t CappedCount(uint32_t rises);

// SENSORKIT_COUNTING: empty or unset is auto. Returns false for another value.
bool ParseCountingChoice(const char* text, CountingChoice& choice);
// Checks SENSORKIT_COUNTING before the program touches its terminal; a value that is not loop,
// driver or auto ends the program with one line on standard error and status 2.
void CheckCountingChoice();
// SENSORKIT_COUNTING as it was read.
CountingChoice CountingChoiceInForce();
// One line for --help: the choice in force and what it means.
std::string CountingHelpText();
// For tests: the choice instead of SENSORKIT_COUNTING, and every port undecided again.
void UseCountingChoice(CountingChoice choice);

// The way the counts of the chosen port take, deciding it at its first use.
CountingWay CountingWayOfPort();

// Both inputs over one window, from a reload of the gate clock (as CountPulses synchronises) to
// the GATE_PERIODS-th after it. On the loop way DSR is counted first and CTS over the window that
// follows (the next reload), as the screen programs count them; same_window says which it was.
struct PulsePair {
  int16_t dsr;
  int16_t cts;
  bool same_window;
};
PulsePair CountPulsePair();

// The inputs' running rise counts at this moment, for measuring without a gate: the rises of DSR
// and CTS since the port's first such reading, with the time of the reading. The rises over any
// stretch are the differences of two readings, exact when their `doubtful` counts are equal.
struct RiseCounts {
  uint64_t time_ns;  // MonotonicNs (CLOCK_MONOTONIC) when the lines and counters were read
  uint64_t dsr;
  uint64_t cts;
  // Readings so far whose counters and lines disagreed or could not be read as one: a rise may
  // have been lost or added before them.
  uint64_t doubtful;
};
// False on the loop way (there are no running counts; use the gates), also once the counters
// have been caught not following the lines.
bool ReadRiseCounts(RiseCounts& counts);

// Gates one after the other without a gap, for measuring through a long stretch on the counters
// way: the first window begins at the reload of the gate clock that follows BeginGateChain, each
// later one where the one before ended, every end on a deadline GATE_WINDOW_CLOCKS after the last,
// so late wake-ups do not add up. Each gate is a count by the counters in the tally below, said
// to be possibly off when its window may have been off by enough to change a count or its
// readings disagreed. Give each gate its own StartGate before it (the simulated sensor boxes move
// on at each), and end the chain with StopGate. False on the loop way.
bool BeginGateChain();
// The chain's next gate: both inputs over its window, sleeping through it. False when the
// counters failed in it: the gate has no counts, the chain is over and the port on the loop.
bool CountChainedGate(PulsePair& counts);

// The counts by the counters since UseCountingChoice or the start, and those of them said to be
// possibly off.
struct DriverCountTally {
  uint32_t counts;
  uint32_t doubtful;
};
DriverCountTally DriverCountsSoFar();

// Used by CountPulses: the count of one input by the counters (channel as CountPulses takes it).
int16_t CountPulsesByDriver(uint8_t channel);
// StartGate's moment, from which the reloads of the gate clock follow.
void NoteGateStart();
