// How sensorlog measures a record, and what it says of counts that may be wrong while it runs:
// a service that runs for months never reaches the end where the screen programs say it.
#pragma once

#include <cstdint>
#include <string>

#include "sensorlog/reading.h"
#include "sensorlog/record_format.h"
#include "sensorlog/schedule.h"

// The record that starts now, its time taken from clock as its counts begin. Where the port's
// counts come from the driver's counters, it is measured through its interval: GatesOfRecord
// gates one after the other, each with its own StartGate, both inputs in each; a stop request
// ends it after the gate under way, with the gates so far. By the sampling loop it is one
// measurement as station makes it, a temperature count and a wind count in one cycle of the gate
// clock: the loop takes the processor for each count, so it cannot go on through the interval.
// The record is doubtful when one of its counts may be wrong (RecordDoubts); a new caveat of the
// provider (such as counts without real-time scheduling) is said on standard error at once.
Reading MeasureRecord(const ScheduleClock& clock, const std::string& port, int64_t interval_ns);

// Counts the record in tally. The 1st, 2nd, 4th, 8th ... doubtful record is said on standard
// error, so the journal of a long run shows doubtful records without a line for each.
void TallyRecord(RecordTally& tally, const Reading& reading);
