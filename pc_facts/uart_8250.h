// The 8250 serial controller of the PC's COM ports: its registers, as offsets from the port's
// base, and their bits.
#pragma once

#include <cstdint>

constexpr uint16_t UART_REGISTER_COUNT = 8;

// Offsets 0 and 1 are the baud rate divisor while the line control's bit 7 is set.
constexpr uint8_t RECEIVE_BUFFER = 0;    // read
constexpr uint8_t TRANSMIT_HOLDING = 0;  // write
constexpr uint8_t DIVISOR_LOW = 0;
constexpr uint8_t INTERRUPT_ENABLE = 1;
constexpr uint8_t DIVISOR_HIGH = 1;
constexpr uint8_t INTERRUPT_IDENTIFICATION = 2;  // read-only on the 8250
constexpr uint8_t LINE_CONTROL = 3;
constexpr uint8_t MODEM_CONTROL = 4;
constexpr uint8_t LINE_STATUS = 5;
constexpr uint8_t MODEM_STATUS = 6;
constexpr uint8_t SCRATCH = 7;

// Interrupt enable: the four sources, bits 0 to 3; the others read 0.
constexpr uint8_t IER_RECEIVED_DATA = 0x01;
constexpr uint8_t IER_TRANSMITTER_EMPTY = 0x02;
constexpr uint8_t IER_LINE_STATUS = 0x04;
constexpr uint8_t IER_MODEM_STATUS = 0x08;
constexpr uint8_t IER_SOURCES =
    IER_RECEIVED_DATA | IER_TRANSMITTER_EMPTY | IER_LINE_STATUS | IER_MODEM_STATUS;

// Interrupt identification: bit 0 set while no interrupt is pending.
constexpr uint8_t IIR_NONE_PENDING = 0x01;

// Line control: bits 0 and 1 the word length (5 to 8 data bits), then:
constexpr uint8_t LCR_WORD_LENGTH = 0x03;
constexpr uint8_t LCR_EIGHT_DATA_BITS = 0x03;
constexpr uint8_t LCR_TWO_STOP_BITS = 0x04;
constexpr uint8_t LCR_PARITY_ENABLE = 0x08;
constexpr uint8_t LCR_EVEN_PARITY = 0x10;
constexpr uint8_t LCR_STICK_PARITY = 0x20;
constexpr uint8_t LCR_BREAK = 0x40;
constexpr uint8_t LCR_DIVISOR_LATCH = 0x80;

// Modem control: the outputs and loop-back; bits 5 to 7 read 0.
constexpr uint8_t MCR_DTR = 0x01;
constexpr uint8_t MCR_RTS = 0x02;
constexpr uint8_t MCR_OUT1 = 0x04;
constexpr uint8_t MCR_OUT2 = 0x08;
constexpr uint8_t MCR_LOOP = 0x10;
constexpr uint8_t MCR_BITS = MCR_DTR | MCR_RTS | MCR_OUT1 | MCR_OUT2 | MCR_LOOP;

// Line status.
constexpr uint8_t LSR_DATA_READY = 0x01;
constexpr uint8_t LSR_OVERRUN = 0x02;
constexpr uint8_t LSR_PARITY_ERROR = 0x04;
constexpr uint8_t LSR_FRAMING_ERROR = 0x08;
constexpr uint8_t LSR_BREAK = 0x10;
constexpr uint8_t LSR_TRANSMIT_HOLDING_EMPTY = 0x20;
constexpr uint8_t LSR_TRANSMITTER_EMPTY = 0x40;

// Modem status: bits 4 to 7 are the inputs (1 while on), bits 0 to 3 their changes since the
// register was last read (for RI only its trailing edge), each change bit MSR_DELTA_SHIFT below
// its input.
constexpr uint8_t MSR_DELTA_CTS = 0x01;
constexpr uint8_t MSR_DELTA_DSR = 0x02;
constexpr uint8_t MSR_TRAILING_RI = 0x04;
constexpr uint8_t MSR_DELTA_DCD = 0x08;
constexpr uint8_t MSR_CTS = 0x10;
constexpr uint8_t MSR_DSR = 0x20;
constexpr uint8_t MSR_RI = 0x40;
constexpr uint8_t MSR_DCD = 0x80;
constexpr uint8_t MSR_INPUTS = MSR_CTS | MSR_DSR | MSR_RI | MSR_DCD;
constexpr uint8_t MSR_DELTA_SHIFT = 4;

// The divisor of 9600 baud, from the 1.8432 MHz clock.
constexpr uint16_t DIVISOR_9600_BAUD = 12;
