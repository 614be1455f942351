// portcheck: whether a device can carry the sensor box, in plain words, for a technician. It goes
// the programs' own way to the port (the serial build's hardware operations), so what it finds is
// what station, thermo and fixture will meet there.
#include <signal.h>
#include <stdlib.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "base/exit_status.h"
#include "base/signal_handling.h"
#include "core/count_report.h"
#include "core/counting.h"
#include "core/hw.h"
#include "core/program_info.h"
#include "core/quoted_text.h"
#include "core/sensor.h"
#include "core/standard_streams.h"
#include "pc_facts/pc_io_map.h"
#include "providers/provider.h"
#include "providers/serial/port_check.h"

namespace {

constexpr uint16_t COM1 = COM_BASES[0];
constexpr int DEFAULT_SECONDS = 3;
constexpr int MAX_SECONDS = 3600;
constexpr int READINGS_PER_SECOND = 100;
// The anemometer's pulses come at tens of hertz.
constexpr double ANEMOMETER_TOP_HZ = 100;

volatile sig_atomic_t interrupted = 0;

void OnInterrupt(int) { interrupted = 1; }

void HandleInterrupts() {
  // No restart: the wait must see the signal.
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) InstallHandler(sig, OnInterrupt);
}

// A wait of ns, or less when a signal ends it: then the program ends, the port given back.
void WaitFor(long ns) {
  timespec left{ns / 1'000'000'000, ns % 1'000'000'000};
  while (!interrupted && nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  if (interrupted) std::exit(EXIT_STOPPED);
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
  std::exit(EXIT_USAGE);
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

std::string Micros(uint64_t ns) { return std::to_string((ns + 500) / 1000) + " us"; }

// The rates of rises from the driver's counters, once a second, and whether the counters follow
// the lines: the running counts are read a hundred times a second, and each reading checks that
// the changes counted since the one before fit the levels then and now.
void ShowLiveRates(int seconds) {
  RiseCounts before{};
  if (!ReadRiseCounts(before)) return;
  std::printf("Live rates of rises from the driver's counters, each second:\n");
  RiseCounts now = before;
  for (int second = 1; second <= seconds; ++second) {
    for (int reading = 0; reading < READINGS_PER_SECOND; ++reading) {
      WaitFor(1'000'000'000 / READINGS_PER_SECOND);
      if (!ReadRiseCounts(now)) {
        std::printf("The driver's counters did not follow the lines: they cannot be trusted.\n");
        return;
      }
    }
    const double elapsed_s = static_cast<double>(now.time_ns - before.time_ns) * 1e-9;
    std::printf("  %2d s: DSR %s, CTS %s\n", second,
                Hertz(static_cast<double>(now.dsr - before.dsr) / elapsed_s).c_str(),
                Hertz(static_cast<double>(now.cts - before.cts) / elapsed_s).c_str());
    std::fflush(stdout);
    before = now;
  }
  std::printf("The driver's counters followed the lines over %d s%s.\n", seconds,
              now.doubtful > 0 ? " (some readings could not be taken as one)" : "");
}

// The kind of port, and the latency timer that some USB adapters' drivers expose: the adapter
// reports its lines only that often. The kit reads it and never changes it. Returns the kind.
PortKind ShowPortKind(const std::string& device) {
  const PortIdentity port = IdentifyPort(device);
  std::printf("Kind of port: %s.\n", DescribePortKind(port).c_str());
  if (!port.latency_timer_ms) return port.kind;
  std::printf(
      "Its driver's latency timer is %d ms: the adapter may report its lines only that often.\n"
      "1 ms is the least (the kit never changes it):\n"
      "  echo 1 | sudo tee %s\n",
      *port.latency_timer_ms, port.latency_timer_path.c_str());
  return port.kind;
}

// The box's inputs, and whether a port whose counts stay sound up to sound_hz serves each.
void ShowInputsServed(double sound_hz) {
  const auto served = [sound_hz](double needed_hz) { return sound_hz >= needed_hz ? "yes" : "no"; };
  std::printf(
      "  DSR, the temperature (about 1 kHz and up to a few kHz): %s\n"
      "  CTS, the anemometer (tens of Hz): %s\n",
      served(TEMPERATURE_LEAST_HZ), served(ANEMOMETER_TOP_HZ));
}

// How often the driver reported the lines while the port was opened, and what that lets the
// port count: the ceiling that each count on it is judged by.
void ShowReportPace(PortKind kind) {
  const std::optional<ReportPace> pace = PaceOfCom(0);
  if (!pace || !pace->measured) {
    std::printf(
        "Only %u line changes came in %.1f s, too few to measure how often the driver reports\n"
        "the lines: with the box connected and running, its inputs show it.\n",
        pace ? pace->changes : 0, static_cast<double>(REPORT_PACE_SPELL_NS) * 1e-9);
    return;
  }
  std::printf("Line changes were reported down to %s apart", Micros(pace->shortest_ns).c_str());
  if (pace->interval_ns == 0) {
    std::printf(
        ";\nthey showed no reporting interval of the driver's own (they came at the inputs' "
        "pace),\nso as far as can be seen its reports limit no count.\n");
    if (kind == PortKind::kUsb) {
      std::printf(
          "A USB adapter reports its lines in packets all the same: inputs that meet its\n"
          "reports evenly hide their pace, so which of the box's inputs it serves is not known;\n"
          "check its live rates against a known input.\n");
      return;
    }
    std::printf("The box's inputs it serves:\n");
    ShowInputsServed(std::numeric_limits<double>::infinity());
    return;
  }
  const double ceiling = pace->CeilingHz();
  std::printf(
      ";\nthe driver reports the lines every %s, so the port counts at most %s.\n"
      "Counts stay sound up to half that, %s; above it they are said to be doubtful.\n"
      "The box's inputs it serves:\n",
      Micros(pace->interval_ns).c_str(), Hertz(ceiling).c_str(), Hertz(ceiling / 2).c_str());
  ShowInputsServed(ceiling / 2);
}

const char* WayName(CountingWay way) {
  return way == CountingWay::kDriver ? "the driver's counters" : "the sampling loop";
}

const char* WayReason(CountingWay way) {
  if (CountingChoiceInForce() == CountingChoice::kLoop) return "SENSORKIT_COUNTING=loop";
  if (way == CountingWay::kDriver) return "its driver keeps counters that follow the lines";
  return "its driver keeps no counters that follow the lines";
}

}  // namespace

int main(int argc, char** argv) {
  ReserveStandardStreams();
  const auto [device, seconds] = ReadArguments(argc, argv);
  HandleInterrupts();
  CheckCountingChoice();
  InstallProvider();
  ReportCountsAtEnd();
  UseCom1Device(device);
  ComBase = COM1;
  // Opens the device as the programs do; a device that cannot be used ends the check with the
  // programs' reason and status. Like the programs, the check switches the port's outputs off.
  ResetPortLines();
  const uint8_t status = ReadPortByte(COM1 + UART_MODEM_STATUS);
  std::printf("%s is a serial port with readable modem lines: DSR %s, CTS %s, DCD %s, RI %s.\n",
              QuotedText(device, '"').c_str(), OnOff(status, UART_MSR_DSR),
              OnOff(status, UART_MSR_CTS), OnOff(status, UART_MSR_DCD), OnOff(status, UART_MSR_RI));
  ShowReportPace(ShowPortKind(device));
  std::fflush(stdout);

  // The loop's pass time, whichever way the counts will take.
  StartGate();
  const int16_t count = CountPulsesByLoop(DSR_CHANNEL);
  StopGate();
  const CountWindow& window = LastCountWindow();
  // Each pass of the counting loop takes one sample; the reference sample is not a pass.
  const double pass_s =
      GATE_WINDOW_S / static_cast<double>(window.samples > 1 ? window.samples - 1 : 1);
  std::printf(
      "One pass of the counting loop (one sample of the lines) takes %.2f us here;\n"
      "a count of DSR found %d rises in %.5f s.\n",
      pass_s * 1e6, count, GATE_WINDOW_S);
  const double highest = 1 / (2 * pass_s);
  std::printf("Highest frequency it can count: about %s%s.\n", Hertz(highest).c_str(),
              highest > COUNT_LIMIT ? " (a count holds at most 32767)" : "");
  std::printf("Real-time scheduling for the sampling loop: %s.\n",
              !RealTimeBudgetCoversCount()
                  ? "not used (the kernel's real-time budget, kernel.sched_rt_runtime_us, is "
                    "less than a count)"
                  : (RealTimeGranted() ? "granted"
                                       : "not granted (the note at the end says how to grant it)"));
  if (window.driver) {
    std::printf(
        "The driver counts line changes: yes; in that count DSR changed %u times, the "
        "samples saw %u.\n",
        window.driver->dsr, window.seen.dsr);
  } else {
    std::printf("The driver counts line changes: no (it keeps no counters, TIOCGICOUNT).\n");
  }
  std::fflush(stdout);
  if (CountingWayOfPort() == CountingWay::kDriver) ShowLiveRates(seconds);
  const CountingWay way = CountingWayOfPort();
  StartGate();
  const int16_t by_way = CountPulses(DSR_CHANNEL);
  StopGate();
  std::printf("The counts on this port use %s (%s): a count of DSR that way found %d rises.\n",
              WayName(way), WayReason(way), by_way);
  ResetPortLines();
  return 0;
}
