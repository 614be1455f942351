// How sensorlog measures a record, and what it says of counts that may be wrong while it runs:
// a service that runs for months never reaches the end where the screen programs say it.
#pragma once

#include <cstdint>
#include <string>

#include "sensorlog/reading.h"
#include "sensorlog/record_format.h"
#include "sensorlog/schedule.h"

// One measurement as station makes it, a temperature count and a wind count in one cycle of the
// gate clock, its time taken from clock as the counts begin. The record is doubtful when the
// provider found one of its counts to be possibly wrong; a new caveat of the provider (such as
// counts without real-time scheduling) is said on standard error at once.
Reading MeasureRecord(const ScheduleClock& clock, const std::string& port);

// Counts the record in tally. The 1st, 2nd, 4th, 8th ... doubtful record is said on standard
// error, so the journal of a long run shows doubtful records without a line for each.
void TallyRecord(RecordTally& tally, const Reading& reading);
