// A stop that comes before sensorlog has recorded anything: nothing is begun that it would leave
// half done, so the program ends at once with status 0, as a user's stop, or with status where
// the stop is another's (standard output's reader that has gone).
#pragma once

#include "base/exit_status.h"

[[noreturn]] void EndOnStop(int status = EXIT_DONE);
