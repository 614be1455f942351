// The sensor interface: the only code that touches the measuring hardware.
#include "core/sensor.h"

#include <array>

#include "core/hw.h"

uint16_t ComBase = 0;

namespace {

// The port menu's keys, in the order of COM_BASES.
constexpr std::array<uint8_t, 4> PORT_KEYS = {'1', '2', '3', '4'};

// Set from StartGate to StopGate, so a road out of the program can give the timer back.
bool gate_running = false;
uint64_t gate_start_ns = 0;

uint16_t Register(uint16_t offset) { return static_cast<uint16_t>(ComBase + offset); }

}  // namespace

uint16_t PortBaseOfKey(uint8_t key) {
  for (size_t i = 0; i < PORT_KEYS.size(); ++i) {
    if (PORT_KEYS[i] == key) return COM_BASES[i];
  }
  return 0;
}

void ResetPortLines() {
  WritePortByte(Register(UART_MODEM_CONTROL), 0);
  WritePortByte(Register(UART_LINE_CONTROL), 0);
}

void StartGate() {
  gate_running = true;
  WritePortByte(PIT_CONTROL_PORT, GATE_CONTROL_WORD);
  WritePortByte(PIT_CHANNEL0_PORT, GATE_START_COUNT_MSB);
  gate_start_ns = MonotonicNs();
  WritePortByte(PIT_CHANNEL0_PORT, GATE_PERIOD_COUNT_MSB);
}

void StopGate() {
  WritePortByte(PIT_CONTROL_PORT, STANDARD_CONTROL_WORD);
  WritePortByte(PIT_CHANNEL0_PORT, STANDARD_COUNT_BYTE);
  WritePortByte(PIT_CHANNEL0_PORT, STANDARD_COUNT_BYTE);
  gate_running = false;
}

uint64_t GateStartNs() { return gate_start_ns; }

void ReleaseGateOnExit() {
  if (!gate_running) return;
  StopGate();
  EnableInterrupts();
}

// The sampling loop: the input's bit of the modem status register against the gate clock's
// phase bit, from one reload of the gate clock to the GATE_PERIODS-th after it.
int16_t CountPulsesByLoop(uint8_t channel) {
  const uint8_t input_bit = channel == DSR_CHANNEL ? UART_MSR_DSR : UART_MSR_CTS;
  const uint16_t modem_status = Register(UART_MODEM_STATUS);
  int16_t rises = 0;
  uint8_t periods = 0;

  DisableInterrupts();
  // Wait for a reload: the phase bit going from 0 to 1.
  uint16_t phase = ReadPortByte(PIT_CHANNEL0_PORT) & GATE_PHASE_BIT;
  uint16_t previous_phase = 0;
  do {
    previous_phase = phase;
    phase = ReadPortByte(PIT_CHANNEL0_PORT) & GATE_PHASE_BIT;
  } while (phase <= previous_phase);

  uint8_t sample = ReadPortByte(modem_status) & input_bit;
  do {
    previous_phase = phase;
    const uint8_t next_sample = ReadPortByte(modem_status) & input_bit;
    // A count that reaches its limit stays there for the rest of the window.
    if (next_sample > sample && rises < COUNT_LIMIT) ++rises;
    sample = next_sample;
    phase = ReadPortByte(PIT_CHANNEL0_PORT) & GATE_PHASE_BIT;
    if (phase > previous_phase) ++periods;
  } while (periods != GATE_PERIODS);
  EnableInterrupts();
  return rises;
}
