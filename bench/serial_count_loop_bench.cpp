// The counting loop over a real serial port: how long one pass of the loop takes on the device
// given on the command line, and so the highest frequency it can count there.
//
//   serial_count_loop_bench /dev/ttyUSB0
//
// The device stands in for COM1. Like the programs, the bench first turns the port's outputs off.
// The loop's reads of the modem status register are counted through the provider's read observer.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "base/exit_status.h"
#include "core/count_report.h"
#include "core/hw.h"
#include "core/sensor.h"
#include "pc_facts/pc_io_map.h"
#include "providers/provider.h"
#include "providers/serial/serial_pc.h"

namespace {

constexpr uint16_t COM1 = COM_BASES[0];
constexpr uint16_t COM1_MODEM_STATUS = COM1 + UART_MODEM_STATUS;
constexpr double WINDOW_NS = GATE_WINDOW_S * 1e9;
constexpr int WINDOWS = 5;

uint64_t status_reads = 0;

void CountStatusReads(uint16_t port, uint8_t /*value*/) {
  if (port == COM1_MODEM_STATUS) ++status_reads;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: %s DEVICE\n"
                 "Times the counting loop on DEVICE (for example /dev/ttyS0 or /dev/ttyUSB0).\n",
                 argv[0]);
    return EXIT_USAGE;
  }
  InstallProvider();
  ReportCountsAtEnd();
  UseCom1Device(argv[1]);
  ComBase = COM1;
  ObservePortReads(CountStatusReads);
  // Opens the device; one that is missing or no serial port ends the bench with the reason.
  ResetPortLines();
  std::printf("%s as COM1, %d windows of %.5f s on DSR\n", argv[1], WINDOWS, WINDOW_NS / 1e9);

  double fastest_ns = WINDOW_NS;
  StartGate();
  for (int window = 1; window <= WINDOWS; ++window) {
    status_reads = 0;
    const int16_t rises = CountPulsesByLoop(DSR_CHANNEL);
    // The first read is the reference sample before the loop; each pass reads once.
    const uint64_t passes = status_reads - 1;
    const double pass_ns = WINDOW_NS / static_cast<double>(passes);
    fastest_ns = std::min(fastest_ns, pass_ns);
    std::printf("window %d: %llu passes, %.0f ns per pass, %d rises\n", window,
                static_cast<unsigned long long>(passes), pass_ns, rises);
  }
  StopGate();
  ResetPortLines();

  // A rise is counted only if one pass samples the input off and the next one on.
  std::printf("highest countable square wave at %.0f ns per pass: about %.0f Hz\n", fastest_ns,
              1e9 / (2 * fastest_ns));
  std::printf("(a USB adapter may report its lines far less often: see docs/serial-port.md)\n");
  return 0;
}
