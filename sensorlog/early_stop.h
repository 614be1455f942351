// A stop that comes before sensorlog has recorded anything: nothing is begun that it would leave
// half done, so the program ends at once with status 0, as a user's stop.
#pragma once

[[noreturn]] void EndOnStop();
