/*
 * Raises the process's scheduling for the length of a count and puts back what it found. One state
 * record holds what is taken now, the settings to restore and the first refusal of each kind. A
 * count tries real-time scheduling first; the prompt wake-ups are the fallback, so they do nothing
 * once that is held. GiveBackRealTime undoes either, and RealTimeNote later turns the remembered
 * refusals into advice.
 */
#include "providers/serial/realtime_count.h"

#include <cerrno>
#include <cstring>

#include "pc_facts/pc_io_map.h"
#include "providers/serial/system_calls.h"

namespace {

struct {
  bool held = false;
  bool locked = false;
  int policy = SCHED_OTHER;  // as found at the start of the count
  sched_param param{};
  bool granted = false;        // at the last count
  int scheduling_refused = 0;  // the first errno of each kind
  int lock_refused = 0;
  bool prompt = false;  // the wake-ups taken, and as they were found
  WakeUpSettings wake_ups{};
} state;

// The least slice the kernel grants, and a timer slack of a nanosecond (0 would mean the
// default).
constexpr WakeUpSettings PROMPT_WAKE_UPS = {100'000, 1};

}  // namespace

bool RealTimeBudgetCoversCount() {
  const RealTimeBudget budget = System().ReadRealTimeBudget();
  if (budget.fair_server_runtime_ns > 0) return false;
  const auto count_us =
      static_cast<long>(PitClocksToNs(GATE_WINDOW_CLOCKS + GATE_PERIOD_CLOCKS) / 1000);
  // With a period of 1000000 us, a runtime of 950000 passes only if a count takes less than that.
  return budget.runtime_us == -1 || budget.runtime_us >= budget.period_us ||
         budget.runtime_us > count_us;
}

void CountAtNormalPriority() { state.granted = false; }

void TakeRealTime(MemoryLock lock) {
  if (state.held) return;
  SystemCalls& system = System();
  state.granted = false;
  const int policy = system.GetScheduler(state.param);
  const sched_param fifo{COUNT_PRIORITY};
  if (policy < 0 || system.SetScheduler(SCHED_FIFO, fifo) != 0) {
    // Only the first errno is kept, so the note names it even if later counts are granted. Held
    // stays false, so there is no policy to give back.
    if (state.scheduling_refused == 0) state.scheduling_refused = errno;
    return;
  }
  state.held = true;
  state.policy = policy;
  if (lock == MemoryLock::kNone) {
    state.granted = true;
    return;
  }
  // A refused lock does not end the real-time scheduling: the count keeps it and held stays true,
  // but granted becomes false.
  state.locked = system.LockMemory() == 0;
  if (!state.locked && state.lock_refused == 0) state.lock_refused = errno;
  state.granted = state.locked;
}

void TakePromptWakeUps() {
  if (state.prompt || state.held) return;
  SystemCalls& system = System();
  // The found settings must be read before they are changed; without them nothing is taken, as
  // they could not be restored.
  if (system.GetWakeUps(state.wake_ups) != 0) return;
  state.prompt = system.SetWakeUps(PROMPT_WAKE_UPS) == 0;
}

void GiveBackRealTime() {
  SystemCalls& system = System();
  if (state.prompt) {
    state.prompt = false;
    system.SetWakeUps(state.wake_ups);
  }
  if (!state.held) return;
  // Cleared before the calls below, so a further call, such as the one at program exit, does
  // nothing.
  state.held = false;
  if (state.locked) system.UnlockMemory();
  state.locked = false;
  system.SetScheduler(state.policy, state.param);
}

bool RealTimeHeld() { return state.held; }

bool RealTimeGranted() { return state.granted; }

std::string RealTimeNote(std::string_view program) {
  std::string what;
  // Scheduling comes first because the lock is tried only after scheduling was granted.
  if (state.scheduling_refused != 0) {
    what = std::string("ran without real-time scheduling (") +
           std::strerror(state.scheduling_refused) + "), so other programs could hold them up";
  } else if (state.lock_refused != 0) {
    what = std::string("ran with real-time scheduling but without locked memory (") +
           std::strerror(state.lock_refused) + "), so a page fault could hold them up";
  } else {
    return {};
  }
  return "the counts " + what +
         " and a count could come out short. To grant it: sudo setcap "
         "cap_sys_nice,cap_ipc_lock=ep " +
         std::string(program);
}

// This also clears held and the saved policy, so call it only between counts, or GiveBackRealTime
// has nothing left to restore.
void ForgetRealTimeRefusals() { state = {}; }
