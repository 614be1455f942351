// The sensor interface: port choice, port lines, the gate clock on timer channel 0 and the
// pulse counting on the modem status inputs.
#pragma once

#include <cstdint>
#include <string_view>

extern int16_t ComBase;

constexpr uint8_t DSR_CHANNEL = 2;
constexpr uint8_t CTS_CHANNEL = 1;
constexpr uint8_t GATE_PERIODS = 20;

// Writes the title and the port menu, reads one key and sets ComBase from the port table.
void SelectPort(std::string_view title, uint8_t column);
// SelectPort until a key of the port table has been pressed.
void ChoosePort(std::string_view title, uint8_t column);
void ResetPortLines();
void StartGate();
void StopGate();
int16_t CountPulses(uint8_t channel);

// On a road out while the gate clock runs: the timer's standard setting and interrupts back on.
void ReleaseGateOnExit();
