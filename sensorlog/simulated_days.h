// The wall clock of a run with --simulate-days: the simulated PC's own clock, which skips every
// wait, set to start that many days before now, so the days' records are made at once.
#pragma once

#include <cstdint>

#include "sensorlog/schedule.h"

// Ends the program with one line on standard error and status 2 in a build without a simulated
// PC.
ScheduleClock SimulatedDaysClock(uint32_t days);
