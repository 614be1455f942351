// portcheck: whether a device can carry the sensor box, in plain words, for a technician. It goes
// the programs' own way to the port (the serial build's hardware operations), so what it finds is
// what station, thermo and fixture will meet there.
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/build_facts.h"
#include "core/hw.h"
#include "core/pc_io_map.h"
#include "core/sensor.h"
#include "providers/serial/realtime_count.h"
#include "providers/serial/serial_pc.h"

namespace {

constexpr uint16_t COM1 = COM_BASES[0];
constexpr int DEFAULT_SECONDS = 3;
constexpr int MAX_SECONDS = 3600;
constexpr int INTERRUPTED = 255;

volatile sig_atomic_t interrupted = 0;

void OnInterrupt(int) { interrupted = 1; }

void HandleInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: the wait must see the signal
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

// One second, or less when a signal ends it: then the program ends, the port given back.
void WaitOneSecond() {
  timespec left{1, 0};
  while (!interrupted && nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  if (interrupted) std::exit(INTERRUPTED);
}

void Usage(FILE* to) {
  std::fprintf(to,
               "Usage: portcheck DEVICE [SECONDS]\n"
               "       portcheck --help | --version\n"
               "Checks that DEVICE (for example /dev/ttyS0 or /dev/serial/by-id/...) is a serial\n"
               "port with readable modem lines, measures one sample of its lines and the driver's\n"
               "counters of line changes, and shows the DSR and CTS rates for SECONDS seconds\n"
               "(%d if not given). See the manual page portcheck(1).\n",
               DEFAULT_SECONDS);
}

const char* OnOff(uint8_t status, uint8_t bit) { return (status & bit) ? "on" : "off"; }

std::string Hertz(double hertz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f Hz", hertz);
  return text;
}

void ShowLiveRates(int seconds) {
  std::optional<LineChanges> before = Com1LineChanges();
  if (!before) {
    std::printf(
        "The driver keeps no counters of line changes: no live rates, and the programs\n"
        "cannot see a short count on this port.\n");
    return;
  }
  std::printf("Live rates of rises from the driver's counters (half its changes), each second:\n");
  for (int second = 1; second <= seconds; ++second) {
    WaitOneSecond();
    const std::optional<LineChanges> now = Com1LineChanges();
    if (!now) return;
    std::printf("  %2d s: DSR %s, CTS %s\n", second, Hertz((now->dsr - before->dsr) / 2.0).c_str(),
                Hertz((now->cts - before->cts) / 2.0).c_str());
    std::fflush(stdout);
    before = now;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--help") {
    Usage(stdout);
    return 0;
  }
  if (argc >= 2 && std::string_view(argv[1]) == "--version") {
    std::printf("portcheck %s\n", KIT_VERSION);
    return 0;
  }
  int seconds = DEFAULT_SECONDS;
  if (argc == 3) {
    char* end = nullptr;
    const long value = std::strtol(argv[2], &end, 10);
    seconds = *end == '\0' && value >= 1 && value <= MAX_SECONDS ? static_cast<int>(value) : 0;
  }
  if (argc < 2 || argc > 3 || seconds == 0 || argv[1][0] == '-') {
    Usage(stderr);
    return 1;
  }
  HandleInterrupts();
  const std::string device = argv[1];
  UseCom1Device(device);
  ComBase = static_cast<int16_t>(COM1);
  // Opens the device as the programs do; a device that cannot be used ends the check with the
  // programs' reason and status. Like the programs, the check switches the port's outputs off.
  ResetPortLines();
  const uint8_t status = ReadPortByte(COM1 + MODEM_STATUS);
  std::printf("%s is a serial port with readable modem lines: DSR %s, CTS %s, DCD %s, RI %s.\n",
              device.c_str(), OnOff(status, MSR_DSR), OnOff(status, MSR_CTS), OnOff(status, MSR_DCD),
              OnOff(status, MSR_RI));
  std::fflush(stdout);

  StartGate();
  const int16_t count = CountPulses(DSR_CHANNEL);
  StopGate();
  const CountWindow& window = LastCountWindow();
  // Each pass of the counting loop takes one sample; the reference sample is not a pass.
  const double pass_s = GATE_WINDOW_S / static_cast<double>(window.samples > 1 ? window.samples - 1 : 1);
  std::printf(
      "One pass of the counting loop (one sample of the lines) takes %.2f us here;\n"
      "a count of DSR found %d rises in %.5f s.\n",
      pass_s * 1e6, count, GATE_WINDOW_S);
  const double highest = 1 / (2 * pass_s);
  std::printf("Highest frequency it can count: about %s%s.\n", Hertz(highest).c_str(),
              highest > COUNT_LIMIT ? " (a count holds at most 32767)" : "");
  std::printf(
      "Real-time scheduling for the counts: %s.\n",
      RealTimeGranted() ? "granted" : "not granted (the note at the end says how to grant it)");
  if (window.driver) {
    std::printf(
        "The driver counts line changes: yes; in that count DSR changed %u times, the "
        "samples saw %u.\n",
        window.driver->dsr, window.seen.dsr);
  }
  std::fflush(stdout);
  ShowLiveRates(seconds);
  ResetPortLines();
  return 0;
}
