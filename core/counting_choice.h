// The choice of the way of counting, SENSORKIT_COUNTING:
//   auto (the default, also when empty or unset): the counters where the port's driver keeps
//        them, until they are caught not following the lines (a level changed by a number of
//        changes its counter does not show); that count is said to be wrong and the port goes to
//        the loop;
//   driver: the counters where the driver keeps them, also when caught, each such count said;
//   loop: the sampling loop on every port.
// A port whose driver keeps no counters uses the loop. Kept apart from the counting itself, so
// that a program that only answers --help touches no hardware.
#pragma once

#include <cstdint>
#include <string>

enum class CountingChoice : uint8_t { kAuto, kLoop, kDriver };

// SENSORKIT_COUNTING: empty or unset is auto. Returns false for another value.
bool ParseCountingChoice(const char* text, CountingChoice& choice);
// Checks SENSORKIT_COUNTING before the program touches its terminal; a value that is not loop,
// driver or auto ends the program with one line on standard error and status EXIT_USAGE.
void CheckCountingChoice();
// SENSORKIT_COUNTING as it was read.
CountingChoice CountingChoiceInForce();
// One line for --help: the choice in force and what it means.
std::string CountingHelpText();
// The choice in force from now on, instead of SENSORKIT_COUNTING.
void SetCountingChoice(CountingChoice choice);
