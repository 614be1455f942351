// The settings the provider of core/hw.h takes from the environment: SENSORBOX in simulator
// builds, none in serial builds. A measuring program checks them once its command line is
// answered (so --help works whatever they say) and before it touches the terminal.
#pragma once

// Returns when the settings are sound; otherwise ends the program with one line on standard
// error and status 2.
void CheckHardwareSettings();
