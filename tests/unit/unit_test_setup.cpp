// What the programs do at their start, done once for the unit tests: the simulated PC handed to
// the core, and the console as the core's host, with no terminal until a test gives it one.
#include "console/terminal_port.h"
#include "providers/provider.h"
#include "tests/unit/console_test_port.h"

namespace {

const bool started = [] {
  InstallProvider();
  UseTerminalPort(nullptr, TEST_VISIBLE_CURSOR);
  return true;
}();

}  // namespace
