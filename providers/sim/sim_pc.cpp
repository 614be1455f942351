// The simulated PC: timer channel 0, four 8250 serial ports with a sensor box each, and the
// interrupt flag, behind the four hardware operations of core/hw.h.
#include <time.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "base/exit_status.h"
#include "core/counting_choice.h"
#include "core/hw.h"
#include "pc/clock.h"
#include "pc/pit8254.h"
#include "pc/signal_interrupts.h"
#include "pc_facts/pc_io_map.h"
#include "providers/provider.h"
#include "providers/sim/sensor_box.h"
#include "providers/sim/sensorbox_parser.h"
#include "providers/sim/sim_control.h"
#include "providers/sim/uart8250.h"

namespace sim {

namespace {

class SimulatedPc {
 public:
  uint8_t Read(uint16_t port, uint64_t now) {
    if (port == PIT_CHANNEL0_PORT) return pit_.ReadCounter(now);
    if (Uart8250* uart = UartAt(port)) return uart->Read(RegisterOf(port), now);
    if (Pit8254::Decodes(port)) return pit_.Read(port, now);
    return OPEN_BUS_BYTE;
  }

  void Write(uint16_t port, uint8_t value, uint64_t now) {
    if (recording_) writes_.push_back({port, value});
    if (Pit8254::Decodes(port)) {
      // The boxes' scripts move on at each gate: each time channel 0 is set up anew as a rate
      // generator (the standard square wave is no gate).
      if (pit_.Write(port, value, now) && pit_.Setting().mode == PIT_MODE_RATE_GENERATOR) {
        box_.CountStartGate();
        DriveBoxInputs(now);
      }
    } else if (Uart8250* uart = UartAt(port)) {
      uart->Write(RegisterOf(port), value, now);
    }
  }

  // The driver's view of the port at com_base; nullptr for no port there.
  bool ReadDriverView(uint16_t com_base, uint64_t now, Uart8250::DriverView& view) {
    Uart8250* uart = UartAt(com_base);
    if (uart == nullptr) return false;
    view = uart->ReadDriverView(now);
    return true;
  }

  void StartRecording() { recording_ = true; }
  std::vector<PortWrite>& writes() { return writes_; }
  const Pit8254& pit() const { return pit_; }

  void UseBox(SensorBox box, uint64_t now) {
    box_ = std::move(box);
    for (auto& driven : box_driven_) driven = {true, true};
    DriveBoxInputs(now);
  }

  void SetBoxWallClock(uint64_t now, int64_t wall_ns) {
    box_.SetWallClock(now, wall_ns);
    DriveBoxInputs(now);
  }

  void Drive(uint16_t com_base, Input input, const Waveform& waveform, uint64_t now) {
    for (size_t i = 0; i < COM_BASES.size(); ++i) {
      if (COM_BASES[i] != com_base) continue;
      if (input == Input::kCts || input == Input::kDsr) box_driven_[i][BoxSlot(input)] = false;
      uarts_[i].Drive(input, waveform, now);
    }
  }

 private:
  static size_t BoxSlot(Input input) { return input == Input::kDsr ? 1 : 0; }

  Uart8250* UartAt(uint16_t port) {
    const int index = ComIndexOfPort(port);
    return index < 0 ? nullptr : &uarts_[static_cast<size_t>(index)];
  }
  static uint8_t RegisterOf(uint16_t port) { return port % UART_REGISTER_COUNT; }

  void DriveBoxInputs(uint64_t now) {
    const BoxOutputs outputs = box_.Outputs(now);
    for (size_t i = 0; i < uarts_.size(); ++i) {
      if (box_driven_[i][BoxSlot(Input::kCts)]) uarts_[i].Drive(Input::kCts, outputs.cts, now);
      if (box_driven_[i][BoxSlot(Input::kDsr)]) uarts_[i].Drive(Input::kDsr, outputs.dsr, now);
    }
  }

  Pit8254 pit_;
  std::array<Uart8250, 4> uarts_;
  SensorBox box_;
  std::array<std::array<bool, 2>, 4> box_driven_{};  // CTS, DSR
  bool recording_ = false;
  std::vector<PortWrite> writes_;
};

// Made when the provider is switched on. Never destroyed, so that exit handlers and static
// destructors of any order still find it.
SimulatedPc* pc = nullptr;

// The machine's time. The simulated PC runs on the real clock, but the process that simulates it
// can be held up by the operating system, which a real PC with its interrupts off never is: the
// samples of a count would miss rises, and a hold-up longer than a gate period would miss a
// reload and stretch the window. A hold-up while the interrupts are off is therefore taken out
// of the machine's time. The virtual clock of the tests has no hold-ups and is left as it is.
class MachineTime {
 public:
  uint64_t Now() {
    GoOnOutsideTimedCount();
    const uint64_t real = PortAccessTime();
    if (interrupts_off_ && real - last_ > HOLD_UP_NS) held_up_ += real - last_;
    last_ = real;
    return real - held_up_;
  }
  void InterruptsOff() {
    interrupts_off_ = !VirtualClockInUse();
    last_ = PortAccessTime();
  }
  void InterruptsOn() { interrupts_off_ = false; }
  // A sleep to a deadline of the machine's time. A real PC wakes at its deadline and reads the
  // driver's counters at once: the machine's time stands at the deadline until the next sleep,
  // or after the timed count until the program next uses the machine (so a StartGate that
  // follows a count comes at its end), however late the operating system runs the process.
  void SleepUntil(uint64_t deadline) {
    SleepUntilClockTime(deadline + held_up_);
    stopped_at_ = deadline;
    stopped_ = true;
  }
  void BeginTimedCount() { timed_count_ = true; }
  void EndTimedCount() { timed_count_ = false; }
  // The time now, taking no step.
  uint64_t Current() {
    GoOnOutsideTimedCount();
    return stopped_ ? stopped_at_ : ClockTime() - held_up_;
  }
  void Reset() { *this = MachineTime{}; }

 private:
  void GoOnOutsideTimedCount() {
    if (!stopped_ || timed_count_) return;
    stopped_ = false;
    if (!VirtualClockInUse() && ClockTime() - held_up_ > stopped_at_) {
      held_up_ = ClockTime() - stopped_at_;
    }
  }

  // A pass of the counting loop takes well under a microsecond; ten are a hold-up.
  static constexpr uint64_t HOLD_UP_NS = 10'000;
  bool interrupts_off_ = false;
  uint64_t last_ = 0;
  uint64_t held_up_ = 0;
  bool stopped_ = false;
  uint64_t stopped_at_ = 0;
  bool timed_count_ = false;
};
MachineTime machine_time;

const char* AccessName(PitAccess access) {
  switch (access) {
    case PitAccess::kLsb: return "lsb";
    case PitAccess::kMsb: return "msb";
    case PitAccess::kLsbMsb: return "lsb-msb";
  }
  return "?";
}

int64_t WallClockNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

uint64_t WeatherSeed(std::string& error) {
  const char* text = std::getenv("SENSORBOX_SEED");
  if (text == nullptr) return DEFAULT_WEATHER_SEED;
  const std::optional<uint64_t> seed = ParseWeatherSeed(text, error);
  return seed.value_or(DEFAULT_WEATHER_SEED);
}

// The boxes as SENSORBOX and SENSORBOX_SEED say; error says what was wrong with them (SENSORBOX
// before the seed), empty when both were sound or not set.
SensorBox BoxesFromEnvironment(std::string& error) {
  SensorBox box(WeatherSeed(error));
  if (const char* text = std::getenv("SENSORBOX")) {
    std::string script_error;
    std::optional<BoxScript> script = ParseSensorBox(text, script_error);
    if (script) box.UseScript(std::move(*script));
    if (!script) error = script_error;
  }
  return box;
}

}  // namespace

void ResetPc(uint64_t ns_per_access) {
  UnblockAsynchronousSignals();
  UseVirtualClock(0, ns_per_access);
  machine_time.Reset();
  delete pc;
  pc = new SimulatedPc;
  SensorBox box;
  box.UseScript({});
  pc->UseBox(std::move(box), machine_time.Current());
  pc->StartRecording();
}

bool ConfigureBoxes(std::string_view sensorbox, std::string* error) {
  std::string message;
  std::optional<BoxScript> script = ParseSensorBox(sensorbox, message);
  if (!script) {
    if (error != nullptr) *error = message;
    return false;
  }
  SensorBox box;
  box.UseScript(std::move(*script));
  pc->UseBox(std::move(box), machine_time.Current());
  return true;
}

void DriveInput(uint16_t com_base, Input input, const Waveform& waveform) {
  pc->Drive(com_base, input, waveform, machine_time.Current());
}

const std::vector<PortWrite>& PortWrites() { return pc->writes(); }

void ClearPortWrites() { pc->writes().clear(); }

// Before the PC is made, that of a timer at power-on.
PitSetting TimerSetting() { return pc != nullptr ? pc->pit().Setting() : Pit8254{}.Setting(); }

uint64_t MachineNow() { return machine_time.Current(); }

bool InterruptsEnabled() { return AsynchronousSignalsUnblocked(); }

std::string HardwareReport() {
  const PitSetting timer = TimerSetting();
  return std::string("timer=") + (timer.standard ? "standard" : "other") +
         " mode=" + std::to_string(timer.mode) + " access=" + AccessName(timer.access) +
         " count=" + (timer.count == 0 ? "none" : std::to_string(timer.count)) +
         " interrupts=" + (InterruptsEnabled() ? "enabled" : "disabled");
}

}  // namespace sim

namespace {

// The boxes follow SENSORBOX in every program on the simulated PC.
void SwitchOn() {
  if (sim::pc != nullptr) return;
  sim::pc = new sim::SimulatedPc;
  std::string ignored;
  sim::SensorBox box = sim::BoxesFromEnvironment(ignored);
  const uint64_t now = sim::machine_time.Current();
  box.SetWallClock(now, sim::WallClockNs());
  sim::pc->UseBox(std::move(box), now);
}

void CheckSettings() {
  CheckCountingChoice();
  std::string error;
  sim::BoxesFromEnvironment(error);
  if (error.empty()) return;
  std::fprintf(stderr, "sensorbox: %s\n", error.c_str());
  std::exit(EXIT_USAGE);
}

// The machine's clock becomes virtual where it stands; the boxes' weather takes the time of the
// simulated days from it.
void StartFastClock(int64_t wall_clock_ns) {
  UseVirtualClock(ClockTime(), 1000);
  sim::pc->SetBoxWallClock(sim::machine_time.Current(), wall_clock_ns);
}

constexpr FastClock SIMULATED_DAYS = {
    .start = StartFastClock,
    .now_ns = ClockTime,
    .advance_ns = AdvanceVirtualClock,
};

bool NoDevices(const std::string& /*path*/) { return false; }

uint8_t ReadPort(uint16_t port) { return sim::pc->Read(port, sim::machine_time.Now()); }

void WritePort(uint16_t port, uint8_t value) {
  sim::pc->Write(port, value, sim::machine_time.Now());
}

void InterruptsOff() {
  BlockAsynchronousSignals();
  sim::machine_time.InterruptsOff();
}

void InterruptsOn() {
  sim::machine_time.InterruptsOn();
  UnblockAsynchronousSignals();
}

bool ReadCounters(uint16_t com_base, DriverCounters& counters) {
  sim::Uart8250::DriverView view{};
  if (!sim::pc->ReadDriverView(com_base, sim::machine_time.Current(), view)) return false;
  counters = {view.dsr_changes, view.cts_changes, view.modem_status};
  return true;
}

uint64_t MachineNs() { return sim::machine_time.Current(); }

void SleepUntil(uint64_t deadline_ns) { sim::machine_time.SleepUntil(deadline_ns); }

void BeginCount() {
  BlockAsynchronousSignals();
  sim::machine_time.BeginTimedCount();
}

void EndCount() {
  sim::machine_time.EndTimedCount();
  UnblockAsynchronousSignals();
}

// The simulated PC takes a hold-up of the process out of its own time, so its counts are exact.
CountDoubts NoDoubts() { return {}; }
std::vector<std::string> NoNotes() { return {}; }
// Its UARTs show every change of their inputs as it comes.
CountCeiling NoCeiling(uint16_t /*com_base*/) { return {}; }

// The machine's time stands at the deadline after a sleep: every wake-up is exact.
constexpr HardwareOps SIMULATED_PC = {
    .read_port_byte = ReadPort,
    .write_port_byte = WritePort,
    .disable_interrupts = InterruptsOff,
    .enable_interrupts = InterruptsOn,
    .read_driver_counters = ReadCounters,
    .monotonic_ns = MachineNs,
    .sleep_until_ns = SleepUntil,
    .sleep_before_ns = SleepUntil,
    .begin_timed_count = BeginCount,
    .end_timed_count = EndCount,
    .doubts = NoDoubts,
    .count_ceiling = NoCeiling,
    .notes_at_end = NoNotes,
};

constexpr Provider SIMULATED_PROVIDER = {
    .hardware = &SIMULATED_PC,
    .switch_on = SwitchOn,
    .check_settings = CheckSettings,
    .port_values = "1 to 4 for COM1 to COM4",
    .use_device_for_com1 = NoDevices,
    .fast_clock = &SIMULATED_DAYS,
};

}  // namespace

const Provider& TheProvider() { return SIMULATED_PROVIDER; }
