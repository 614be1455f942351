// The calls of a serial driver that the register view of a port needs: the modem lines (TIOCMGET,
// TIOCMBIS, TIOCMBIC), the line settings (termios), break (TIOCSBRK, TIOCCBRK) and the driver's
// counters of input line changes (TIOCGICOUNT). A device does not return from a call that failed.
#pragma once

#include <sys/ioctl.h>
#include <termios.h>

#include <cstdint>
#include <optional>

// The driver's modem-line bits for the second and third outputs and loop-back, which the C
// library's headers leave out. The kit never sets them: they are the driver's (SetDtrAndRts).
constexpr int TIOCM_OUT1_LINE = 0x2000;
constexpr int TIOCM_OUT2_LINE = 0x4000;
constexpr int TIOCM_LOOP_LINE = 0x8000;

// How many times the driver's interrupt handler has seen each input change, either way, since
// some moment of its own. Only differences between two readings mean anything; they wrap around.
struct LineChanges {
  uint32_t dsr = 0;
  uint32_t cts = 0;
};

class ModemDevice {
 public:
  virtual ~ModemDevice() = default;

  // TIOCM_* bits.
  virtual int GetModemLines() = 0;
  // DTR and RTS on or off; every other output stays as the driver has it. On a PC's UART the
  // driver raises OUT2 because it gates the UART's interrupt line, which the driver's counters of
  // line changes need, and loop-back would cut the inputs off from the box.
  virtual void SetDtrAndRts(bool dtr, bool rts) = 0;
  virtual termios GetAttributes() = 0;
  virtual void SetAttributes(const termios& attributes) = 0;
  virtual void SetBreak(bool on) = 0;
  // Nothing when the driver keeps no such counters.
  virtual std::optional<LineChanges> GetLineChanges() = 0;
};
