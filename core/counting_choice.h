// The choice of the way of counting (SENSORKIT_COUNTING), kept apart from the counting itself so
// that a program that only answers --help links no hardware operations.
#pragma once

#include "core/counting.h"

// The choice in force from now on, instead of SENSORKIT_COUNTING.
void SetCountingChoice(CountingChoice choice);
