// The 8253/8254 interval timer of the PC: its ports and the fields of its control word.
#pragma once

#include <cstdint>

// Channels 0 to 2 and the control port; the input clock of every channel.
constexpr uint16_t PIT_CHANNEL0_PORT = 0x40;
constexpr uint16_t PIT_CONTROL_PORT = 0x43;
constexpr uint32_t PIT_INPUT_HZ = 1'193'182;

// The control word: bits 7-6 the channel (3: the read-back command), 5-4 how its count is read
// and written (0: latch the count), 3-1 the mode, 0 binary or BCD.
constexpr uint8_t PIT_CHANNEL_SHIFT = 6;
constexpr uint8_t PIT_CHANNEL_MASK = 0x03;
constexpr uint8_t PIT_READ_BACK = 3;
constexpr uint8_t PIT_ACCESS_SHIFT = 4;
constexpr uint8_t PIT_ACCESS_MASK = 0x03;
constexpr uint8_t PIT_ACCESS_LATCH = 0;
constexpr uint8_t PIT_ACCESS_LSB = 1;
constexpr uint8_t PIT_ACCESS_MSB = 2;
constexpr uint8_t PIT_ACCESS_LSB_MSB = 3;
constexpr uint8_t PIT_MODE_SHIFT = 1;
constexpr uint8_t PIT_MODE_MASK = 0x07;
constexpr uint8_t PIT_MODE_RATE_GENERATOR = 2;
constexpr uint8_t PIT_MODE_SQUARE_WAVE = 3;
// Modes 6 and 7 are modes 2 and 3 again.
constexpr uint8_t PIT_MODE_ALIASES = 6;
constexpr uint8_t PIT_BCD = 0x01;

constexpr uint8_t PitControlWord(uint8_t channel, uint8_t access, uint8_t mode, bool bcd) {
  return static_cast<uint8_t>(channel << PIT_CHANNEL_SHIFT | access << PIT_ACCESS_SHIFT |
                              mode << PIT_MODE_SHIFT | (bcd ? PIT_BCD : 0));
}
constexpr uint8_t PitChannelOf(uint8_t word) {
  return word >> PIT_CHANNEL_SHIFT & PIT_CHANNEL_MASK;
}
constexpr uint8_t PitAccessOf(uint8_t word) { return word >> PIT_ACCESS_SHIFT & PIT_ACCESS_MASK; }
constexpr uint8_t PitModeOf(uint8_t word) {
  const uint8_t mode = word >> PIT_MODE_SHIFT & PIT_MODE_MASK;
  return mode >= PIT_MODE_ALIASES ? mode - (PIT_MODE_ALIASES - PIT_MODE_RATE_GENERATOR) : mode;
}
constexpr bool PitBcdOf(uint8_t word) { return (word & PIT_BCD) != 0; }
