// The sensor interface: port choice, port lines, the gate clock on timer channel 0 and the
// pulse counting on the modem status inputs.
#pragma once

#include <cstdint>

#include "pc_facts/pc_io_map.h"

extern uint16_t ComBase;

constexpr uint8_t DSR_CHANNEL = 2;
constexpr uint8_t CTS_CHANNEL = 1;

// The port table: the I/O base of the port chosen by key "1" to "4", 0 for any other key.
uint16_t PortBaseOfKey(uint8_t key);
void ResetPortLines();
void StartGate();
void StopGate();
// The moment of the last StartGate on MonotonicNs, from which the reloads of the gate clock
// follow.
uint64_t GateStartNs();
// Rises of DSR (DSR_CHANNEL) or CTS (any other channel) over GATE_PERIODS periods of the gate
// clock by the sampling loop. CountPulses (core/counting.h) counts by the port's way.
int16_t CountPulsesByLoop(uint8_t channel);

// On a road out while the gate clock runs: the timer's standard setting and interrupts back on.
void ReleaseGateOnExit();
