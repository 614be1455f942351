// The hardware operations of the serial build: timer channel 0 in software, COM1 to COM4 over
// serial devices, interrupts as blocked signals and real-time scheduling. Its notes for the end
// tell what a user cannot see on the screen: counts that ran without real-time scheduling, counts
// that were short, a driver without counters to check them.
#include "providers/serial/serial_pc.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/signal_handling.h"
#include "core/counting_choice.h"
#include "core/host.h"
#include "core/hw.h"
#include "core/number_text.h"
#include "pc/clock.h"
#include "pc/signal_interrupts.h"
#include "pc_facts/pc_io_map.h"
#include "providers/provider.h"
#include "providers/serial/device_failure.h"
#include "providers/serial/io_space.h"
#include "providers/serial/realtime_count.h"
#include "providers/serial/report_pace.h"
#include "providers/serial/tty_device.h"

namespace {

constexpr std::array<const char*, 4> BUILD_DEVICES = {KIT_COM1_DEVICE, KIT_COM2_DEVICE,
                                                      KIT_COM3_DEVICE, KIT_COM4_DEVICE};

// Set on the road out after a device failure, which may begin inside a count.
bool failing = false;

// A device that fails is not counted as an input that never changes: the program ends.
[[noreturn]] void EndOnDeviceFailure(const DeviceFailure& failure) {
  failing = true;
  EndOnFailure(RuntimeCodeOfDeviceFailure(failure), DescribeDeviceFailure(failure));
}

void EnsureEndHook();

// How often each port's driver reports its lines, measured as its device is opened: once, at a
// cost of at most REPORT_PACE_SPELL_NS, so that every count of the port can be judged by it.
std::array<std::optional<ReportPace>, 4> paces;

std::unique_ptr<ModemDevice> OpenComDevice(int index, const std::string& path) {
  EnsureEndHook();
  std::unique_ptr<TtyDevice> device =
      TtyDevice::Open("COM" + std::to_string(index + 1), path, EndOnDeviceFailure);
  paces[index] = MeasureReportPace(*device);
  return device;
}

// Never destroyed, so that exit handlers and static destructors of any order still find it.
SerialIoSpace* const io = new SerialIoSpace(
    {ComDevicePath(0), ComDevicePath(1), ComDevicePath(2), ComDevicePath(3)}, OpenComDevice);

std::string ProgramFile() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : program_invocation_name;
}

constexpr char UNCOUNTED_NOTE[] =
    "the serial driver keeps no counters of DSR and CTS changes, so a short count cannot be seen.";

// What may let a count come out wrong without being seen: counts without real-time scheduling,
// a driver without counters to check them against.
std::string Caveats() {
  std::string caveats = RealTimeNote(ProgramFile());
  if (io->audit().findings().uncounted) {
    if (!caveats.empty()) caveats += " Also: ";
    caveats += UNCOUNTED_NOTE;
  }
  return caveats;
}

std::vector<std::string> NotesAtEnd() {
  std::vector<std::string> notes;
  if (std::string realtime = RealTimeNote(ProgramFile()); !realtime.empty()) {
    notes.push_back(std::move(realtime));
  }
  const CountFindings& found = io->audit().findings();
  if (found.counts == 0) return notes;
  const std::string of = " of " + std::to_string(found.counts) + " counts ";
  if (found.short_counts > 0) {
    notes.push_back(std::to_string(found.short_counts) + of +
                    "were short: their samples missed up to " +
                    std::to_string(found.largest_shortfall) +
                    " rises of DSR or CTS that the serial driver counted.");
  }
  if (found.overlong_counts > 0) {
    notes.push_back(std::to_string(found.overlong_counts) + of +
                    "missed a reload of the gate clock: their windows ran longer than " +
                    GateWindowText() + ".");
  }
  if (found.unchecked_counts > 0) {
    notes.push_back(std::to_string(found.unchecked_counts) + of +
                    "could not be checked: the serial driver counted fewer changes of DSR or CTS "
                    "than their samples saw, so it loses changes that fast.");
  }
  if (found.uncounted) notes.emplace_back(UNCOUNTED_NOTE);
  return notes;
}

CountDoubts Doubts() {
  const CountFindings& found = io->audit().findings();
  return {found.short_counts + found.overlong_counts + found.unchecked_counts, Caveats()};
}

// Runs at every std::exit: the programs' normal end, a break, a run-time error, SIGTERM and
// SIGHUP all leave through it.
void AtProgramEnd() {
  GiveBackRealTime();
  TtyDevice::RestoreOpenPorts();
}

std::array<struct sigaction, FATAL_SIGNALS.size()> found_actions;

// A fatal signal skips the exit handlers: the ports are given back here, then the handler found
// before (the terminal's) or the default action takes the signal.
void OnFatalSignal(int sig) {
  TtyDevice::RestoreOpenPorts();
  for (size_t i = 0; i < FATAL_SIGNALS.size(); ++i) {
    if (FATAL_SIGNALS[i] == sig) sigaction(sig, &found_actions[i], nullptr);
  }
  raise(sig);
}

void EnsureEndHook() {
  static bool hooked = false;
  if (hooked) return;
  hooked = true;
  std::atexit(AtProgramEnd);
  for (size_t i = 0; i < FATAL_SIGNALS.size(); ++i) {
    InstallHandler(FATAL_SIGNALS[i], OnFatalSignal, 0, &found_actions[i]);
  }
}

}  // namespace

std::string ComDevicePath(int index) {
  const std::string name = "SENSORKIT_COM" + std::to_string(index + 1);
  const char* chosen = std::getenv(name.c_str());
  return chosen != nullptr && *chosen != '\0' ? chosen : BUILD_DEVICES[index];
}

void UseCom1Device(std::string path) { io->SetDevicePath(0, std::move(path)); }

void UseCom1Device(std::unique_ptr<ModemDevice> device) { io->SetDevice(0, std::move(device)); }

const CountWindow& LastCountWindow() { return io->audit().last_window(); }

std::optional<ReportPace> PaceOfCom(int index) { return paces[index]; }

namespace {

bool ReadCounters(uint16_t com_base, DriverCounters& counters) {
  const std::optional<DriverCounters> read = io->ReadDriverCounters(com_base);
  if (read) counters = *read;
  return read.has_value();
}

void SleepUntil(uint64_t deadline_ns) { SleepUntilClockTime(deadline_ns); }

// A wake-up from a sleep of a tenth of a second comes 100 to 300 us late and costs a virtual
// machine's processor 60 to 90 us; one from a sleep of a few hundred microseconds comes 30 to 130
// us late for about 25 us. So the last stretch before a deadline is slept in two steps, and what is
// left of it spun. A count moved onto its deadline by the input's rate cannot tell on which side
// of it a rise fell, so the spin is worth its processor time without the grant too.
constexpr uint64_t FIRST_LEAD_NS = 600'000;
constexpr uint64_t LAST_LEAD_NS = 150'000;

void SleepBefore(uint64_t deadline_ns) {
  if (VirtualClockInUse()) return SleepUntilClockTime(deadline_ns);
  for (const uint64_t lead_ns : {FIRST_LEAD_NS, LAST_LEAD_NS}) {
    SleepUntilClockTime(deadline_ns > lead_ns ? deadline_ns - lead_ns : 0);
  }
}

// A count by the counters sleeps between its wake-ups and takes the processor for microseconds
// only, so real-time scheduling never meets the kernel's throttling.
void BeginCount() {
  BlockAsynchronousSignals();
  EnsureEndHook();
  TakeRealTime(MemoryLock::kNone);
  TakePromptWakeUps();
}

void EndCount() {
  GiveBackRealTime();
  UnblockAsynchronousSignals();
}

CountCeiling CeilingOf(uint16_t com_base) {
  const int index = ComIndexOfPort(com_base);
  if (index < 0 || !paces[index] || paces[index]->interval_ns == 0) return {};
  const ReportPace& pace = *paces[index];
  return {pace.CeilingHz(), "COM" + std::to_string(index + 1) + " reports its lines only every " +
                                std::to_string((pace.interval_ns + 500) / 1000) +
                                " us, so it counts at most " +
                                std::to_string(std::lround(pace.CeilingHz())) + " Hz"};
}

uint8_t ReadPort(uint16_t port) { return io->Read(port); }

void WritePort(uint16_t port, uint8_t value) { io->Write(port, value); }

// The sampling loop runs under real-time scheduling only where the kernel lets a real-time
// process keep the processor for a whole count; elsewhere the kernel's throttling would take a
// slice out of nearly every count, which is worse than the normal priority's hold-ups.
void InterruptsOff() {
  BlockAsynchronousSignals();
  EnsureEndHook();
  if (RealTimeBudgetCoversCount()) {
    TakeRealTime();
  } else {
    CountAtNormalPriority();
  }
  io->BeginCount();
}

void InterruptsOn() {
  if (failing) {
    io->AbandonCount();
  } else {
    io->EndCount();
  }
  GiveBackRealTime();
  UnblockAsynchronousSignals();
}

constexpr HardwareOps SERIAL_PORTS = {
    .read_port_byte = ReadPort,
    .write_port_byte = WritePort,
    .disable_interrupts = InterruptsOff,
    .enable_interrupts = InterruptsOn,
    .read_driver_counters = ReadCounters,
    .monotonic_ns = ClockTime,
    .sleep_until_ns = SleepUntil,
    .sleep_before_ns = SleepBefore,
    .begin_timed_count = BeginCount,
    .end_timed_count = EndCount,
    .doubts = Doubts,
    .count_ceiling = CeilingOf,
    .notes_at_end = NotesAtEnd,
};

// The devices are opened when a port is first used.
void SwitchOn() {}

// The serial build checks only the way of counting before a port is chosen: a COM device that
// cannot be used is reported when the port is opened.
void CheckSettings() { CheckCountingChoice(); }

bool UseDevice(const std::string& path) {
  UseCom1Device(path);
  return true;
}

constexpr Provider SERIAL_PROVIDER = {
    .hardware = &SERIAL_PORTS,
    .switch_on = SwitchOn,
    .check_settings = CheckSettings,
    .port_values =
        "1 to 4 for COM1 to COM4, or the path of a serial device, which then stands in for COM1",
    .use_device_for_com1 = UseDevice,
    .fast_clock = nullptr,
};

}  // namespace

const Provider& TheProvider() { return SERIAL_PROVIDER; }
