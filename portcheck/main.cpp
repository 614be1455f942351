// portcheck: whether a device can carry the sensor box, in plain words, for a technician. It goes
// the programs' own way to the port (the serial build's hardware operations), so what it finds is
// what station, thermo and fixture will meet there.
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/hw.h"
#include "core/program_info.h"
#include "core/quoted_text.h"
#include "core/sensor.h"
#include "core/standard_streams.h"
#include "pc/pit8254.h"
#include "pc/signal_handling.h"
#include "providers/serial/realtime_count.h"
#include "providers/serial/serial_pc.h"

namespace {

constexpr int16_t COM1 = 0x3F8;
constexpr double WINDOW_S = 1.0 * GATE_PERIODS * 0xE900 / PIT_INPUT_HZ;  // 0.99981 s
constexpr int DEFAULT_SECONDS = 3;
constexpr int MAX_SECONDS = 3600;
constexpr int INTERRUPTED = 255;

volatile sig_atomic_t interrupted = 0;

void OnInterrupt(int) { interrupted = 1; }

void HandleInterrupts() {
  // No restart: the wait must see the signal.
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) InstallHandler(sig, OnInterrupt);
}

// One second, or less when a signal ends it: then the program ends, the port given back.
void WaitOneSecond() {
  timespec left{1, 0};
  while (!interrupted && nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  if (interrupted) std::exit(INTERRUPTED);
}

const std::string USAGE =
    "Usage: portcheck DEVICE [SECONDS]\n"
    "       portcheck -h | --help | -V | --version\n"
    "Checks that DEVICE (for example /dev/ttyS0 or /dev/serial/by-id/...) is a serial\n"
    "port with readable modem lines, measures one sample of its lines and the driver's\n"
    "counters of line changes, and shows the DSR and CTS rates for SECONDS seconds\n"
    "(" +
    std::to_string(DEFAULT_SECONDS) + " if not given). See the manual page portcheck(1).\n";

[[noreturn]] void Refuse(const std::string& why) {
  std::fprintf(stderr, "portcheck: %s; see 'portcheck --help'\n", why.c_str());
  std::exit(2);
}

// The device to check, and the seconds of live rates from the command line.
struct Arguments {
  std::string device;
  int seconds = DEFAULT_SECONDS;
};

Arguments ReadArguments(int argc, char** argv) {
  if (argc < 2) Refuse("the device to check is missing");
  const std::string_view first = argv[1];
  if (first == "-h" || first == "--help") Answer("portcheck", USAGE);
  if (first == "-V" || first == "--version") Answer("portcheck", VersionText("portcheck"));
  if (first.starts_with('-')) Refuse("unknown option " + QuotedText(first, '\''));
  if (argc > 3) Refuse("unexpected argument " + QuotedText(argv[3], '\''));
  Arguments arguments{argv[1]};
  if (argc == 3) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0' || errno != 0 || value < 1 || value > MAX_SECONDS) {
      Refuse("SECONDS " + QuotedText(argv[2], '\'') + " is not a whole number from 1 to " +
             std::to_string(MAX_SECONDS));
    }
    arguments.seconds = static_cast<int>(value);
  }
  return arguments;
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
  ReserveStandardStreams();
  const auto [device, seconds] = ReadArguments(argc, argv);
  HandleInterrupts();
  UseCom1Device(device);
  ComBase = COM1;
  // Opens the device as the programs do; a device that cannot be used ends the check with the
  // programs' reason and status. Like the programs, the check switches the port's outputs off.
  ResetPortLines();
  const uint8_t status = ReadPortByte(COM1 + 6);
  std::printf("%s is a serial port with readable modem lines: DSR %s, CTS %s, DCD %s, RI %s.\n",
              QuotedText(device, '"').c_str(), OnOff(status, 0x20), OnOff(status, 0x10),
              OnOff(status, 0x80), OnOff(status, 0x40));
  std::fflush(stdout);

  StartGate();
  const int16_t count = CountPulses(DSR_CHANNEL);
  StopGate();
  const CountWindow& window = LastCountWindow();
  // Each pass of the counting loop takes one sample; the reference sample is not a pass.
  const double pass_s = WINDOW_S / static_cast<double>(window.samples > 1 ? window.samples - 1 : 1);
  std::printf(
      "One pass of the counting loop (one sample of the lines) takes %.2f us here;\n"
      "a count of DSR found %d rises in %.5f s.\n",
      pass_s * 1e6, count, WINDOW_S);
  const double highest = 1 / (2 * pass_s);
  std::printf("Highest frequency it can count: about %s%s.\n", Hertz(highest).c_str(),
              highest > 32767 ? " (a count holds at most 32767)" : "");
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
