// The counts of the chosen port (ComBase), by its way of counting (core/port_counter.h): the
// sampling loop of the sensor interface (core/sensor.h) or the driver's counters, under one rule
// (core/count_rule.h). What may be wrong is said after the end (core/count_report.h).
#pragma once

#include <cstdint>
#include <deque>

#include "core/counting_choice.h"
#include "core/port_counter.h"

// Rises of DSR (DSR_CHANNEL) or CTS (any other channel) over GATE_PERIODS periods of the gate
// clock, by the port's way of counting.
int16_t CountPulses(uint8_t channel);

// Both inputs over one window, from a reload of the gate clock (as CountPulses synchronises) to
// the GATE_PERIODS-th after it. On the loop way DSR is counted first and CTS over the window that
// follows (the next reload), as the screen programs count them; same_window says which it was.
PulsePair CountPulsePair();

// The counting of the chosen port. Each port has its own, made at its first use and kept, with
// its way and its tally, to the end: a change of ComBase moves on to the new port's counter and
// leaves the old one's for the report.
PortCounter& CounterOfPort();
// The counters made so far, oldest first, for the report after the end (which makes none).
const std::deque<PortCounter>& CountersMade();
// The way the counts of the chosen port take, deciding it at its first use.
CountingWay CountingWayOfPort();
// The chosen port's running rise counts (PortCounter::ReadRiseCounts).
bool ReadRiseCounts(RiseCounts& counts);
// A gate chain on the chosen port, from the reload after now of the gate that StartGate began
// (PortCounter::BeginGateChain). Give each gate its own StartGate before it (the simulated sensor
// boxes move on at each), and end the chain with StopGate.
bool BeginGateChain();
bool CountChainedGate(PulsePair& counts);
// The counts by the counters of every port counted so far, and those of them said to be possibly
// off.
DriverCountTally DriverCountsSoFar();

// For tests: the choice instead of SENSORKIT_COUNTING, and every port's counter dropped.
void UseCountingChoice(CountingChoice choice);
