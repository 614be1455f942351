// The terminal that the screen programs hand to their console (StartConsole): /dev/tty.
#pragma once

#include "console/terminal_port.h"

// Opens /dev/tty; without a terminal writes one line on standard error and ends with status
// EXIT_NOT_DONE.
TerminalPort& OpenTerminal();
