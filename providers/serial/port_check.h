// What the serial provider shows the port check (portcheck) beside providers/provider.h: COM1's
// device and what kind of port it is, how often its driver reports the lines, the last count of
// the sampling loop as its check saw it, and whether counts may run under real-time scheduling.
// The port check includes nothing else of providers/serial/.
#pragma once

#include "providers/serial/port_kind.h"       // IdentifyPort, DescribePortKind
#include "providers/serial/realtime_count.h"  // RealTimeBudgetCoversCount, RealTimeGranted
#include "providers/serial/report_pace.h"     // ReportPace
#include "providers/serial/serial_pc.h"       // UseCom1Device, PaceOfCom, LastCountWindow
