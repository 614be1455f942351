// How sensorlog is stopped: the kit's stop requests (base/stop_requests.h), which end it with
// status 0 as a user's stop.
#pragma once

#include "base/stop_requests.h"

// A stop requested before the first record: the program ends with status 0, as a user's stop.
[[noreturn]] void EndOnStop();
