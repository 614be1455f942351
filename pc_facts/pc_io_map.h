// The PC as the kit sees it: the control words it writes to timer channel 0 (pit_8254.h), the I/O
// bases of COM1 to COM4 with their 8250 serial controllers (uart_8250.h), the gate and the limit
// of a count. Every file that needs one of these facts names it from here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc_facts/pit_8254.h"
#include "pc_facts/uart_8250.h"

// The gate clock: channel 0, most significant byte only, mode 2 (rate generator), binary. Each
// byte written is a whole count with a low byte of 0: a short start period, then periods of
// 0xE900 clocks (49.9907 ms).
constexpr uint8_t GATE_CONTROL_WORD =
    PitControlWord(0, PIT_ACCESS_MSB, PIT_MODE_RATE_GENERATOR, false);
constexpr uint8_t GATE_START_COUNT_MSB = 0x0B;
constexpr uint8_t GATE_PERIOD_COUNT_MSB = 0xE9;
constexpr uint32_t GATE_START_CLOCKS = GATE_START_COUNT_MSB << 8;
constexpr uint32_t GATE_PERIOD_CLOCKS = GATE_PERIOD_COUNT_MSB << 8;
// The PC's standard setting: channel 0, LSB then MSB, mode 3 (square wave), count 0 (65,536).
constexpr uint8_t STANDARD_CONTROL_WORD =
    PitControlWord(0, PIT_ACCESS_LSB_MSB, PIT_MODE_SQUARE_WAVE, false);
constexpr uint8_t STANDARD_COUNT_BYTE = 0x00;
// Bit 7 of the count's high byte: 1 for the first 26,881 clocks of a gate period, so it rises
// once a period, at the reload.
constexpr uint8_t GATE_PHASE_BIT = 0x80;

// A count's window: 20 gate periods, 1,192,960 clocks, 0.99981 s.
constexpr uint8_t GATE_PERIODS = 20;
constexpr uint64_t GATE_WINDOW_CLOCKS = uint64_t{GATE_PERIODS} * GATE_PERIOD_CLOCKS;
constexpr double GATE_WINDOW_S = static_cast<double>(GATE_WINDOW_CLOCKS) / PIT_INPUT_HZ;
// Nanoseconds of a number of timer clocks, rounded down.
constexpr uint64_t PitClocksToNs(uint64_t clocks) { return clocks * 1'000'000'000 / PIT_INPUT_HZ; }
// The most rises a count holds; a window with more stops there.
constexpr int16_t COUNT_LIMIT = 32767;

// What a read of a port gives where no device answers it (or the device leaves it undriven):
// the data lines float high.
constexpr uint8_t OPEN_BUS_BYTE = 0xFF;

// COM1 to COM4.
constexpr std::array<uint16_t, 4> COM_BASES = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
// COM1 to COM4 as 0 to 3 for any of the port's eight registers; -1 for any other port.
constexpr int ComIndexOfPort(uint16_t port) {
  for (std::size_t i = 0; i < COM_BASES.size(); ++i) {
    if (port >= COM_BASES[i] && port < COM_BASES[i] + UART_REGISTER_COUNT) {
      return static_cast<int>(i);
    }
  }
  return -1;
}
