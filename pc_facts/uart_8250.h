// The 8250 serial controller of the PC's COM ports: its registers, as offsets from the port's
// base, and their bits.
#pragma once

#include <cstdint>

constexpr uint16_t UART_REGISTER_COUNT = 8;

// Offsets 0 and 1 are the baud rate divisor while the line control's bit 7 is set.
constexpr uint8_t UART_RECEIVE_BUFFER = 0;    // read
constexpr uint8_t UART_TRANSMIT_HOLDING = 0;  // write
constexpr uint8_t UART_DIVISOR_LOW = 0;
constexpr uint8_t UART_INTERRUPT_ENABLE = 1;
constexpr uint8_t UART_DIVISOR_HIGH = 1;
constexpr uint8_t UART_INTERRUPT_IDENTIFICATION = 2;  // read-only on the 8250
constexpr uint8_t UART_LINE_CONTROL = 3;
constexpr uint8_t UART_MODEM_CONTROL = 4;
constexpr uint8_t UART_LINE_STATUS = 5;
constexpr uint8_t UART_MODEM_STATUS = 6;
constexpr uint8_t UART_SCRATCH = 7;

// Interrupt enable: the four sources, bits 0 to 3; the others read 0.
constexpr uint8_t UART_IER_RECEIVED_DATA = 0x01;
constexpr uint8_t UART_IER_TRANSMITTER_EMPTY = 0x02;
constexpr uint8_t UART_IER_LINE_STATUS = 0x04;
constexpr uint8_t UART_IER_MODEM_STATUS = 0x08;
constexpr uint8_t UART_IER_SOURCES = UART_IER_RECEIVED_DATA | UART_IER_TRANSMITTER_EMPTY |
                                     UART_IER_LINE_STATUS | UART_IER_MODEM_STATUS;

// Interrupt identification: bit 0 set while no interrupt is pending.
constexpr uint8_t UART_IIR_NONE_PENDING = 0x01;

// Line control: bits 0 and 1 the word length (5 to 8 data bits), then:
constexpr uint8_t UART_LCR_WORD_LENGTH = 0x03;
constexpr uint8_t UART_LCR_EIGHT_DATA_BITS = 0x03;
constexpr uint8_t UART_LCR_TWO_STOP_BITS = 0x04;
constexpr uint8_t UART_LCR_PARITY_ENABLE = 0x08;
constexpr uint8_t UART_LCR_EVEN_PARITY = 0x10;
constexpr uint8_t UART_LCR_STICK_PARITY = 0x20;
constexpr uint8_t UART_LCR_BREAK = 0x40;
constexpr uint8_t UART_LCR_DIVISOR_LATCH = 0x80;

// Modem control: the outputs and loop-back; bits 5 to 7 read 0.
constexpr uint8_t UART_MCR_DTR = 0x01;
constexpr uint8_t UART_MCR_RTS = 0x02;
constexpr uint8_t UART_MCR_OUT1 = 0x04;
constexpr uint8_t UART_MCR_OUT2 = 0x08;
constexpr uint8_t UART_MCR_LOOP = 0x10;
constexpr uint8_t UART_MCR_BITS =
    UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT1 | UART_MCR_OUT2 | UART_MCR_LOOP;

// Line status.
constexpr uint8_t UART_LSR_DATA_READY = 0x01;
constexpr uint8_t UART_LSR_OVERRUN = 0x02;
constexpr uint8_t UART_LSR_PARITY_ERROR = 0x04;
constexpr uint8_t UART_LSR_FRAMING_ERROR = 0x08;
constexpr uint8_t UART_LSR_BREAK = 0x10;
constexpr uint8_t UART_LSR_TRANSMIT_HOLDING_EMPTY = 0x20;
constexpr uint8_t UART_LSR_TRANSMITTER_EMPTY = 0x40;

// Modem status: bits 4 to 7 are the inputs (1 while on), bits 0 to 3 their changes since the
// register was last read (for RI only its trailing edge), each change bit UART_MSR_DELTA_SHIFT
// below its input.
constexpr uint8_t UART_MSR_DELTA_CTS = 0x01;
constexpr uint8_t UART_MSR_DELTA_DSR = 0x02;
constexpr uint8_t UART_MSR_TRAILING_RI = 0x04;
constexpr uint8_t UART_MSR_DELTA_DCD = 0x08;
constexpr uint8_t UART_MSR_CTS = 0x10;
constexpr uint8_t UART_MSR_DSR = 0x20;
constexpr uint8_t UART_MSR_RI = 0x40;
constexpr uint8_t UART_MSR_DCD = 0x80;
constexpr uint8_t UART_MSR_INPUTS = UART_MSR_CTS | UART_MSR_DSR | UART_MSR_RI | UART_MSR_DCD;
constexpr uint8_t UART_MSR_DELTA_SHIFT = 4;

// The divisor of 9600 baud, from the 1.8432 MHz clock.
constexpr uint16_t UART_DIVISOR_9600_BAUD = 12;
