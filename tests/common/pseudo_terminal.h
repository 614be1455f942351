// A pseudo-terminal for the tests that need a terminal device without modem lines: a device that
// exists and opens, yet is no serial port.
#pragma once

#include <string>

class PseudoTerminal {
 public:
  // Throws std::system_error when the system gives none.
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  // The device a program opens, e.g. /dev/pts/3.
  const std::string& path() const { return path_; }

 private:
  int master_;
  std::string path_;
};
