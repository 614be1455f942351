// The PC as the kit sees it: the ports and control words of timer channel 0 (8253/8254), the
// I/O bases of COM1 to COM4, the registers and bits of their 8250 serial controllers, the gate
// and the limit of a count. Every file that needs one of these facts names it from here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Timer channel 0 and its input clock.
constexpr uint16_t PIT_CHANNEL0_PORT = 0x40;
constexpr uint16_t PIT_CONTROL_PORT = 0x43;
constexpr uint32_t PIT_INPUT_HZ = 1'193'182;

// The gate clock: channel 0, most significant byte only, mode 2 (rate generator), binary. Each
// byte written is a whole count with a low byte of 0: a short start period, then periods of
// 0xE900 clocks (49.9907 ms).
constexpr uint8_t GATE_CONTROL_WORD = 0x24;
constexpr uint8_t GATE_START_COUNT_MSB = 0x0B;
constexpr uint8_t GATE_PERIOD_COUNT_MSB = 0xE9;
constexpr uint32_t GATE_START_CLOCKS = GATE_START_COUNT_MSB << 8;
constexpr uint32_t GATE_PERIOD_CLOCKS = GATE_PERIOD_COUNT_MSB << 8;
// The PC's standard setting: channel 0, LSB then MSB, mode 3 (square wave), count 0 (65,536).
constexpr uint8_t STANDARD_CONTROL_WORD = 0x36;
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

// COM1 to COM4.
constexpr std::array<uint16_t, 4> COM_BASES = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr uint16_t UART_REGISTER_COUNT = 8;
// COM1 to COM4 as 0 to 3 for any of the port's eight registers; -1 for any other port.
constexpr int ComIndexOfPort(uint16_t port) {
  for (std::size_t i = 0; i < COM_BASES.size(); ++i) {
    if (port >= COM_BASES[i] && port < COM_BASES[i] + UART_REGISTER_COUNT) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// The 8250's registers, as offsets from the port's base.
constexpr uint8_t LINE_CONTROL = 3;
constexpr uint8_t MODEM_CONTROL = 4;
constexpr uint8_t MODEM_STATUS = 6;

// Line control: bits 0 and 1 the word length (5 to 8 data bits), then:
constexpr uint8_t LCR_WORD_LENGTH = 0x03;
constexpr uint8_t LCR_TWO_STOP_BITS = 0x04;
constexpr uint8_t LCR_PARITY_ENABLE = 0x08;
constexpr uint8_t LCR_EVEN_PARITY = 0x10;
constexpr uint8_t LCR_STICK_PARITY = 0x20;
constexpr uint8_t LCR_BREAK = 0x40;
constexpr uint8_t LCR_DIVISOR_LATCH = 0x80;

// Modem control: the outputs and loop-back.
constexpr uint8_t MCR_DTR = 0x01;
constexpr uint8_t MCR_RTS = 0x02;
constexpr uint8_t MCR_OUT1 = 0x04;
constexpr uint8_t MCR_OUT2 = 0x08;
constexpr uint8_t MCR_LOOP = 0x10;

// Modem status: bits 4 to 7 are the inputs (1 while on), bits 0 to 3 their changes since the
// register was last read (for RI only its trailing edge).
constexpr uint8_t MSR_DELTA_CTS = 0x01;
constexpr uint8_t MSR_DELTA_DSR = 0x02;
constexpr uint8_t MSR_TRAILING_RI = 0x04;
constexpr uint8_t MSR_DELTA_DCD = 0x08;
constexpr uint8_t MSR_CTS = 0x10;
constexpr uint8_t MSR_DSR = 0x20;
constexpr uint8_t MSR_RI = 0x40;
constexpr uint8_t MSR_DCD = 0x80;
constexpr uint8_t MSR_INPUTS = MSR_CTS | MSR_DSR | MSR_RI | MSR_DCD;
