// The sensor interface: the only code that touches the measuring hardware.
#include "core/sensor.h"

#include <array>

#include "core/hw.h"

int16_t ComBase = 0;

namespace {

constexpr uint16_t TIMER_CONTROL = 0x43;
constexpr uint16_t TIMER_CHANNEL0 = 0x40;
constexpr uint16_t LINE_CONTROL = 3;
constexpr uint16_t MODEM_CONTROL = 4;
constexpr uint16_t MODEM_STATUS = 6;
constexpr uint8_t PHASE_BIT = 0x80;
constexpr int16_t MAX_COUNT = 32767;

struct PortChoice {
  uint8_t key;
  int16_t base;
};
constexpr std::array<PortChoice, 4> PORT_TABLE = {
    {{'1', 0x3F8}, {'2', 0x2F8}, {'3', 0x3E8}, {'4', 0x2E8}}};

// Set from StartGate to StopGate, so a road out of the program can give the timer back.
bool gate_running = false;

uint16_t Register(uint16_t offset) { return static_cast<uint16_t>(ComBase + offset); }

}  // namespace

int16_t PortBaseOfKey(uint8_t key) {
  for (const PortChoice& choice : PORT_TABLE) {
    if (choice.key == key) return choice.base;
  }
  return 0;
}

void ResetPortLines() {
  WritePortByte(Register(MODEM_CONTROL), 0);
  WritePortByte(Register(LINE_CONTROL), 0);
}

void StartGate() {
  gate_running = true;
  WritePortByte(TIMER_CONTROL, 0x24);
  WritePortByte(TIMER_CHANNEL0, 0x0B);
  WritePortByte(TIMER_CHANNEL0, 0xE9);
}

void StopGate() {
  WritePortByte(TIMER_CONTROL, 0x36);
  WritePortByte(TIMER_CHANNEL0, 0x00);
  WritePortByte(TIMER_CHANNEL0, 0x00);
  gate_running = false;
}

void ReleaseGateOnExit() {
  if (!gate_running) return;
  StopGate();
  EnableInterrupts();
}

int16_t CountPulses(uint8_t channel) {
  const uint8_t mask = channel == DSR_CHANNEL ? 0x20 : 0x10;
  const uint16_t status_port = Register(MODEM_STATUS);
  int16_t count = 0;
  uint8_t periods = 0;

  DisableInterrupts();
  uint16_t t = ReadPortByte(TIMER_CHANNEL0) & PHASE_BIT;
  uint16_t p = 0;
  do {
    p = t;
    t = ReadPortByte(TIMER_CHANNEL0) & PHASE_BIT;
  } while (t <= p);

  uint8_t s = ReadPortByte(status_port) & mask;
  do {
    p = t;
    const uint8_t n = ReadPortByte(status_port) & mask;
    // A count that reaches its limit stays there for the rest of the window.
    if (n > s && count < MAX_COUNT) ++count;
    s = n;
    t = ReadPortByte(TIMER_CHANNEL0) & PHASE_BIT;
    if (t > p) ++periods;
  } while (periods != GATE_PERIODS);
  EnableInterrupts();
  return count;
}
