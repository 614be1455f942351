// The calls of a serial driver that the register view of a port needs: the modem lines (TIOCMGET,
// TIOCMSET), the line settings (termios) and break (TIOCSBRK, TIOCCBRK). A device does not return
// from a call that failed.
#pragma once

#include <sys/ioctl.h>
#include <termios.h>

// The driver's modem-line bits for the second and third outputs and loop-back, which the C
// library's headers leave out.
constexpr int TIOCM_OUT1_LINE = 0x2000;
constexpr int TIOCM_OUT2_LINE = 0x4000;
constexpr int TIOCM_LOOP_LINE = 0x8000;

class ModemDevice {
 public:
  virtual ~ModemDevice() = default;

  // TIOCM_* bits.
  virtual int GetModemLines() = 0;
  virtual void SetModemLines(int lines) = 0;
  virtual termios GetAttributes() = 0;
  virtual void SetAttributes(const termios& attributes) = 0;
  virtual void SetBreak(bool on) = 0;
};
