/*
 * Holds a pseudo-terminal's master side open for the object's lifetime and keeps the path of the
 * slave that programs open.
 */
#include "tests/common/pseudo_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

PseudoTerminal::PseudoTerminal() : master_(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    // Saved first, since close may overwrite errno.
    const int error = errno;
    if (master_ >= 0) close(master_);
    throw std::system_error(error, std::generic_category(), "no pseudo-terminal");
  }
  path_ = ptsname(master_);
}

PseudoTerminal::~PseudoTerminal() { close(master_); }
