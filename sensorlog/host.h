// The measuring core's host in sensorlog, which has no terminal.
#pragma once

// Hands the core sensorlog's way to end on a failure and to wait for input (core/host.h).
void UseSensorlogHost();
