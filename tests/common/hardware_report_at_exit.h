// The simulated PC's final state (sim::HardwareReport), written at exit for a test to read: the
// end-to-end tests' copies of the programs write it where KIT_SIM_REPORT says.
//
// At exit (through exit() or a return from main) one line of five fields separated by single
// spaces, then a line end,
//
//   timer=<standard|other> mode=<0-5> access=<lsb|msb|lsb-msb> count=<1-65536|none>
//   interrupts=<enabled|disabled>
//
// for example
//
//   timer=standard mode=3 access=lsb-msb count=65536 interrupts=enabled
//
// "count" is the count last written whole to channel 0 ("none" while the channel waits for one
// after a control word); "timer=standard" is mode 3, binary, LSB then MSB, 65,536 clocks. A
// process that ends by _exit() or by a signal writes no report; one that ends before its
// simulated PC was switched on reports a timer at power-on.
#pragma once

#include <string>

void WriteHardwareReportAtExit(std::string path);
