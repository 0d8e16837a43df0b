// The sleep task and its idle routines: the holdoff routine before start-up ends,
// the plain wait for interrupt, and the full entry that asks the solver for a
// synthesized mode and enters and leaves it. Also the sleep start-up and the
// "/core/cpu/vdd" supply node.
#include "chip.h"
#include "chip_io.h"
#include "dal_interrupt.h"
#include "oru.h"
#include "rcinit.h"
#include "rpmclient.h"
#include "sleep_internal.h"
#include "sleep_modes.h"
#include "sleep_target.h"
#include "timer.h"
#include "timetick.h"

namespace {

// Decides, when the core has nothing to run, how deeply it may sleep and until when. sleep_task
// calls the routine chosen by an index that starts at holdoff and moves through
// sleep_os_set_idle_function. The full routine, sleep_os_enter, turns the timer and scheduler
// durations into a hard deadline, drops sleeps too short to pay, asks the solver for a mode and
// has the registry enter and exit it. The steps share g_os, whose handles come from sleep_init and
// the resource callbacks; until sleep_init ends, sleep_os_enter merely waits for an interrupt.
constexpr const char* kFile = "sleep_os";

// Target latency record: the least duration worth sleeping, the margin added to the
// quickest mode, and the two limits handed out on request.
constexpr uint32_t kTargetLatency[4] = {0x2934, 0x149A, 0x2710, 0x3A980};

constexpr uint32_t kSpmControl = 0xFB219030;
constexpr uint32_t kWfiControl = 0xFB21C130;
constexpr uint32_t kRpmSleepRecord = 0xFC429F50;

// State of the one idle path. The two deadlines are absolute timer ticks, not durations, so the
// time left can be worked out again after each slow step. current_mode is set only from the
// solver's choice until the mode has been entered.
struct SleepOs {
  uint8_t enabled;
  uint32_t cycle_id;
  uint32_t idle_index;
  npa_query_handle latency_query;
  npa_query_handle lpr_query;
  npa_query_handle cpu_query;
  npa_client_handle lockless_client;
  npa_client_handle os_latency_client;
  sleep_synth_lprm* current_mode;
  uint64_t hard_deadline;
  uint64_t timer_deadline;
  DalDeviceHandle* intc;
};
SleepOs g_os = {0, 0, SLEEP_IDLE_HOLDOFF, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr};

const char* Bool(bool b) { return b ? "true" : "false"; }

// Before sleep_init attaches the controller the answer is false, so a caller then learns nothing
// about pending interrupts.
bool InterruptPending() {
  if (!g_os.intc) return false;
  uint32_t pending = 0;
  DalInterruptController_IsAnyInterruptPending(g_os.intc, &pending);
  return pending != 0;
}

// Shared way out for the paths that take the locks but enter no mode. It undoes the entry steps in
// reverse: lockless request, interrupt lock, task lock. Interrupts are opened only if this pass
// closed them, so a caller that came in with them locked keeps them locked.
void EarlyExit(uint32_t was_locked) {
  if (g_os.lockless_client) npa_complete_request(g_os.lockless_client);
  if (!was_locked) oru_int_free();
  oru_task_free();
  sleep_log_printf(SLEEP_LOG_PROFILING, 2, "Early exit (STM exit: 0x%llx)", SLEEP_U64(sleep_now()));
}

// Without a handle or a successful query the budget is 0xFFFFFFFF, that is, no limit. The product
// is formed in 64 bits and then saturated, because a large state would otherwise wrap to a small
// budget and rule out modes for no reason.
uint32_t QueryLatencyBudget() {
  npa_query_type q{};
  if (!g_os.latency_query || npa_query(g_os.latency_query, 0, &q) != NPA_QUERY_SUCCESS) return 0xFFFFFFFFu;
  return sleep_narrow32(uint64_t{q.data.state} * TIMETICK_XO_PER_SCLK);
}

// Gives 0 until "/clk/cpu" exists and CpuAvailable has made the handle. Once the handle is there,
// a failed query is fatal.
uint32_t CpuFrequency() {
  npa_query_type q{};
  if (!g_os.cpu_query) return 0;
  if (npa_query(g_os.cpu_query, 0, &q) != NPA_QUERY_SUCCESS) SLEEP_FATAL(kFile, "CPU frequency query failed", 0, 0, 0);
  return q.data.state;
}

const char* ReasonName(uint32_t reason) {
  static const char* const kNames[] = {"Timer", "Rude", "Unknown", "Timer", "Rude"};
  return reason < 5 ? kNames[reason] : "Unknown";
}

// After a sleep that entered a mode: the wake-up latencies, the wake-up against the
// programmed wake time, the exit against the deadline, and the backoff adjustment for
// timer wakes. `after` is the time just after the collapse (slot 2), `row` the
// statistics row (word 1).
void WakeupStats(sleep_synth_lprm* mode, uint64_t expected_wakeup, uint64_t expected_exit, uint64_t after,
                 uint32_t row) {
  const uint32_t reason = sleep_stats_take_word(0);
  const uint64_t actual_wakeup = sleep_stats_take_time(0);
  const uint64_t before = sleep_stats_take_time(1);
  const uint64_t actual_exit = sleep_now();
  // The unsigned difference read as signed gives lateness as positive and earliness as negative: a
  // wake-up at 1000 against an expected 1040 gives -40.
  const int64_t wakeup_error = static_cast<int64_t>(actual_wakeup - expected_wakeup);
  // Joins two 32-bit reads of the record into one 64-bit time, low word at the offset and high
  // word four bytes above it.
  auto u64 = [](uint32_t at) { return in_dword(kRpmSleepRecord + at) | uint64_t{in_dword(kRpmSleepRecord + at + 4)} << 32; };
  // A zero time after the collapse counts as no measurement and is left out. An early wake-up is
  // booked as 0, since the difference would otherwise wrap to a huge value.
  if (reason <= 3 && after) {
    sleep_stats_accumulate(row, 0, SLEEP_STATS_WAKEUP, after > expected_wakeup ? after - expected_wakeup : 0);
    const uint64_t rpm_wake = u64(0x20);
    if (reason <= 2 && before)
      sleep_stats_accumulate(row, 0, SLEEP_STATS_RPM_WAKEUP, rpm_wake > before ? rpm_wake - before : 0);
  }
  if (reason <= 2) {
    // Reported by the resource-power processor: its record holds its own timings.
    sleep_log_printf(SLEEP_LOG_PROFILING, 8,
                     "RPM stats (wakeup_ind: 0x%llx) (bringup_req: 0x%llx) (bringup_ack: 0x%llx) (sleep trans time: %d) (wake trans time: %d)",
                     SLEEP_U64(u64(0x00)), SLEEP_U64(u64(0x08)), SLEEP_U64(u64(0x10)), in_dword(kRpmSleepRecord + 0x18),
                     in_dword(kRpmSleepRecord + 0x1C));
  }
  sleep_log_printf(SLEEP_LOG_INFO, 8, "Master wakeup stats (reason: %s) (int pending: %d) (Actual: 0x%llx) (Expected: 0x%llx) (Err: %lld)",
                   SLEEP_S(ReasonName(reason)), InterruptPending() ? 1 : 0, SLEEP_U64(actual_wakeup), SLEEP_U64(expected_wakeup),
                   SLEEP_U64(wakeup_error));
  const int64_t exit_error = static_cast<int64_t>(actual_exit - expected_exit);
  // Only a late exit is warned about. The factor 10/192 turns ticks of 19.2 MHz into microseconds
  // in whole numbers: 1920 ticks late is logged as 100 us.
  if (exit_error > 0)
    sleep_log_printf(SLEEP_LOG_WARNING_ERROR, 8,
                     "WARNING (message: \"Late sleep exit\") (Actual: 0x%llx) (Expected: 0x%llx) (diff ticks: %lld) (diff us: %lld)",
                     SLEEP_U64(actual_exit), SLEEP_U64(expected_exit), SLEEP_U64(exit_error), SLEEP_U64(exit_error * 10 / 192));
  // Subtracting the wake-up error leaves how far the exit itself missed its allowance. With a
  // backoff of 500, a wake-up 40 late and an exit 100 late, the exit took 560 and the adjustment
  // is 60, provided the hard deadline was not moved meanwhile.
  if (reason <= 3) sleep_stats_adjust_backoff(mode, exit_error - wakeup_error);
}

uint32_t IdleHoldoff() {
  // Start-up is not finished: note that idle ran. The simulated core moves time on
  // only while it waits, so the routine then waits for the next interrupt.
  ++const_cast<sleep_idle_state*>(sleep_idle_plugin_state())->holdoff_runs;
  sim::Chip::current().core().wait_for_interrupt();
  return 0;
}

uint32_t IdleSwfi() {
  sleep_swfi();
  return 0;
}

uint32_t IdleDefault() { return sleep_os_enter(); }

// Indexed by g_os.idle_index, so the order must match the SLEEP_IDLE_ values.
// sleep_os_set_idle_function accepts indexes up to SLEEP_IDLE_HOLDOFF, which therefore has to stay
// the last entry.
constexpr sleep_idle_fn kIdle[3] = {IdleDefault, IdleSwfi, IdleHoldoff};

// --- "/core/cpu/vdd": the supply held on (1) or free to collapse (0) ----------------------
npa_resource_state CpuVddDriver(npa_resource* resource, npa_client* client, npa_resource_state state) {
  // The node's only dependency is its client on "/sleep/lpr"; the requests below travel through
  // that handle.
  npa_client_handle lpr = resource->node->dependencies[0].handle;
  if (client->type == NPA_CLIENT_RESERVED1) {
    sleep_lpr_register_by_name("cpu_vdd", lpr);
  }
  // State 0 enables the two modes in bits 0 and 1; any other state withdraws the request, and with
  // it this node's consent to a collapse.
  if (state == 0) npa_issue_scalar_request(lpr, 0x3);
  else npa_complete_request(lpr);
  return state;
}
// The max plugin lets one client hold the supply on: requests of 0 and 1 combine to 1, and the
// driver sees 0 only when no client asks for 1.
npa_resource_definition g_vdd_resource = {"/core/cpu/vdd", "on/off", 1, &npa_max_plugin, 0, nullptr, nullptr, nullptr};
npa_node_dependency g_vdd_dep = {"/sleep/lpr", NPA_CLIENT_REQUIRED, nullptr};
npa_node_definition g_vdd_node = {"/node/core/cpu/vdd", CpuVddDriver, 0, nullptr, 1, &g_vdd_dep, 1, &g_vdd_resource};

void CpuAvailable(void*, uint32_t, void*, uint32_t) { g_os.cpu_query = npa_create_query_handle("/clk/cpu"); }
// The "rpm" LPR is configured in this build: its client enables its one mode.
void LprAvailable(void*, uint32_t, void*, uint32_t) {
  // The handle is tied to the name "rpm" before the request is issued, so that the request can be
  // matched to that LPR.
  npa_client_handle c = npa_create_sync_client("/sleep/lpr", "core/power/sleep/rpm", NPA_CLIENT_REQUIRED);
  if (!c) SLEEP_FATAL(kFile, "Sleep rpm client not created", 0, 0, 0);
  sleep_lpr_register_by_name("rpm", c);
  npa_issue_scalar_request(c, 0xFFFFFFFFu);
}
void LocklessAvailable(void*, uint32_t, void*, uint32_t) {
  g_os.lockless_client = npa_create_sync_client("/core/mutex/lockless_mode", "SleepLocklessClient", NPA_CLIENT_REQUIRED);
}

}  // namespace

// Takes effect when the routine now running returns, because sleep_task reads the index afresh on
// each pass.
void sleep_os_set_idle_function(uint32_t index) {
  if (index > SLEEP_IDLE_HOLDOFF) SLEEP_FATAL(kFile, "Invalid idle routine", index, 0, 0);
  g_os.idle_index = index;
}
uint32_t sleep_os_idle_index(void) { return g_os.idle_index; }
uint64_t sleep_os_timer_deadline(void) { return g_os.timer_deadline; }
// Moves the hard deadline and the deadline of a mode being entered by the same amount.
// sleep_synth_enter reads the mode's deadline again for each component, so components still to be
// entered get the moved value. Both sums saturate, so a deadline without limit stays so.
void sleep_os_adjust_deadline(uint64_t offset) {
  g_os.hard_deadline = sleep_add64(g_os.hard_deadline, offset);
  if (g_os.current_mode) g_os.current_mode->deadline = sleep_add64(g_os.current_mode->deadline, offset);
}

void sleep_swfi(void) {
  out_dword_masked(kSpmControl, 0x1, 0x1);
  // Bits 4 and 5 are set for the wait and cleared again after it, and only the low byte is kept:
  // 0x01 becomes 0x31 and then 0x01 again.
  out_dword(kWfiControl, (in_dword(kWfiControl) & 0xFF) | 0x30);
  HAL_spm_SetLowPowerMode(0, 0, 1);
  // The simulated core wakes only for an interrupt it may take: the wait opens the
  // interrupt window, as the real core's wake-up on a masked line then takes it.
  const uint32_t was_locked = oru_int_free();
  sim::Chip::current().core().wait_for_interrupt();
  // Callers such as sleep_os_enter still hold the interrupt lock and go on to EarlyExit, so the
  // state found on entry has to be restored here.
  if (was_locked) oru_int_lock();
  out_dword(kWfiControl, in_dword(kWfiControl) & 0xCF & 0xFF);
  out_dword_masked(kSpmControl, 0x1, 0x0);
}

// Returns 0 on all paths. The checks run from cheap to costly, and each one that fails ends in a
// plain wait or an immediate return through EarlyExit.
uint32_t sleep_os_enter(void) {
  if (!g_os.enabled) {
    sim::Chip::current().core().wait_for_interrupt();
    return 0;
  }
  // The earlier lock state is kept for the way out. With interrupts locked, one that arrives
  // during the decision stays pending, where the InterruptPending checks can see it.
  const uint32_t was_locked = oru_int_lock();
  oru_task_lock();
  if (g_os.lockless_client) npa_issue_scalar_request(g_os.lockless_client, 1);
  sleep_log_printf(SLEEP_LOG_PROFILING, 0, "Sleep entry");
  if (!rpm_is_mq_empty()) {
    sleep_log_printf(SLEEP_LOG_DEBUG, 0, "Short SWFI (reason: RPM message in flight)");
    sleep_swfi();
    EarlyExit(was_locked);
    return 0;
  }
  uint64_t now = sleep_now();
  const uint64_t timer_duration = timer_get_time_till_first_non_deferrable_timer();
  g_os.timer_deadline = sleep_add64(now, timer_duration);
  const uint64_t sched_duration = sleep_npa_scheduler_duration(now);
  sleep_log_printf(SLEEP_LOG_DEBUG, 4, "Hard wakeup durations (Timer Duration: 0x%llx) (NPA Scheduler Duration: 0x%llx)",
                   SLEEP_U64(timer_duration), SLEEP_U64(sched_duration));
  // The nearer event sets the limit: a timer 50000 ticks away and a scheduler event 40000 away
  // give 40000. The soft duration starts without limit, so here the hard one decides min_duration.
  uint64_t hard = timer_duration < sched_duration ? timer_duration : sched_duration;
  uint64_t soft = ~0ull;
  const uint32_t budget = QueryLatencyBudget();
  g_os.hard_deadline = sleep_add64(now, hard);
  const uint64_t soft_deadline = sleep_add64(now, soft);
  const uint64_t min_duration = hard < soft ? hard : soft;
  const bool pending = InterruptPending();
  // Something is already due, so there is no wait at all; a pending interrupt can be taken as soon
  // as the lock is released.
  if (min_duration == 0 || pending) {
    sleep_log_printf(SLEEP_LOG_DEBUG, 3, "Early Exit (min_duration: 0x%llx) (ints pending: %s)", SLEEP_U64(min_duration),
                     SLEEP_S(Bool(pending)));
    EarlyExit(was_locked);
    return 0;
  }
  CLprRegistry* reg = sleep_registry();
  const uint32_t freq = CpuFrequency();
  // Zero is skipped on wrap because the registry reads cycle 0 as a demand for fresh latencies;
  // every real cycle needs another number for its cached ones to be reused.
  if (++g_os.cycle_id == 0) g_os.cycle_id = 1;
  const int match = sleep_solver_match_frequency(freq);
  const uint32_t quickest = reg->quickest ? sleep_narrow32(uint64_t{sleep_synth_enter_latency(reg->quickest, g_os.cycle_id)} +
                                                           sleep_synth_exit_latency(reg->quickest, g_os.cycle_id))
                                          : 0;
  // The sleep must outlast the minimum, the margin and the quickest mode's entry and exit. With a
  // quickest mode of 3000 ticks the bound is 10548 + 5274 + 3000 = 18822, and only 18823 or more
  // reaches the solver.
  if (!sleep_registry_enabled_count() || min_duration <= kTargetLatency[0] ||
      min_duration <= uint64_t{kTargetLatency[0]} + kTargetLatency[1] + quickest) {
    sleep_log_printf(SLEEP_LOG_DEBUG, 6,
                     "Short SWFI (hard duration: 0x%llx) (soft duration: 0x%llx) (latency budget: 0x%08x)(num enabled LPRs: %d)",
                     SLEEP_U64(hard), SLEEP_U64(soft), budget, sleep_registry_enabled_count());
    sleep_swfi();
    EarlyExit(was_locked);
    return 0;
  }
  // The queries and logging above took time, so the durations are taken again from the absolute
  // deadlines; a deadline already passed gives 0 instead of wrapping.
  now = sleep_now();
  hard = g_os.hard_deadline > now ? g_os.hard_deadline - now : 0;
  // A soft deadline that saturated stays without limit.
  if (soft_deadline != ~0ull) soft = soft_deadline > now ? soft_deadline - now : 0;
  sleep_log_printf(SLEEP_LOG_INFO, 6, "Solver entry (cpu frequency: %d) (hard duration: 0x%llx) (soft duration: 0x%llx) (latency budget: 0x%x)",
                   freq, SLEEP_U64(hard), SLEEP_U64(soft), budget);
  sleep_solver_input in = {budget, hard, soft, reg, g_os.cycle_id, 0, rpm_is_up() ? 0u : 1u};
  sleep_solver_output out{};
  sleep_solver_run(&in, &out);
  sleep_log_printf(SLEEP_LOG_INFO, 0, "Solver exit");
  if (out.count == 0) {
    sleep_log_printf(SLEEP_LOG_DEBUG, 5,
                     "Short SWFI (reason: no modes chosen) (hard duration: 0x%llx) (soft duration: 0x%llx) (latency budget: 0x%08x)",
                     SLEEP_U64(hard), SLEEP_U64(soft), budget);
    sleep_swfi();
    EarlyExit(was_locked);
    return 0;
  }
  if (out.count > 1) SLEEP_FATAL(kFile, "More than one mode chosen", out.count, 0, 0);
  // The solver ran with interrupts locked, so one may have arrived since the first check; entering
  // a mode would then be wasted.
  if (InterruptPending()) {
    sleep_log_printf(SLEEP_LOG_DEBUG, 0, "Early Exit (ints pending: true)");
    EarlyExit(was_locked);
    return 0;
  }
  g_os.current_mode = out.modes[0];
  now = sleep_now();
  const uint64_t til = g_os.hard_deadline > now ? g_os.hard_deadline - now : 0;
  // A last check against the chosen mode's own figures. Entry 2000 and exit 3000 need more than
  // 5005 ticks; at 5005 the core only waits. It also shields the log and the entry from a deadline
  // that has passed.
  if (til <= uint64_t{out.enter_latency} + out.exit_latency + 5) {
    sleep_log_printf(SLEEP_LOG_DEBUG, 4,
                     "Short SWFI (reason: not enough time to enter and exit) (enter time: 0x%08x) (exit time: 0x%08x) (time til deadline: 0x%llx)",
                     out.enter_latency, out.exit_latency, SLEEP_U64(til));
    g_os.current_mode = nullptr;
    sleep_swfi();
    EarlyExit(was_locked);
    return 0;
  }
  // The wake-up is set ahead of the hard deadline by the backoff, to leave room for the exit: a
  // deadline of 1000000 with a backoff of 3000 wakes at 997000.
  const uint64_t backoff_deadline = g_os.hard_deadline - out.backoff;
  sleep_log_printf(SLEEP_LOG_INFO, 7,
                   "Entering modes (hard deadline: 0x%llx) (backoff deadline: 0x%llx) (backoff: 0x%x) (sleep duration: 0x%llx)",
                   SLEEP_U64(g_os.hard_deadline), SLEEP_U64(backoff_deadline), out.backoff, SLEEP_U64(til));
  sleep_synth_lprm* mode = g_os.current_mode;
  sleep_synth_enter(mode, backoff_deadline, 0, match);
  sleep_log_printf(SLEEP_LOG_INFO, 0, "Exiting modes");
  // Cleared before the exit, so a later sleep_os_adjust_deadline moves only the hard deadline; the
  // local pointer still names the mode to leave.
  g_os.current_mode = nullptr;
  sleep_synth_exit(mode, 0, match);
  // Locks are released in the same order as in EarlyExit and before the statistics, which keeps
  // that slower work out of the locked stretch.
  if (g_os.lockless_client) npa_complete_request(g_os.lockless_client);
  if (!was_locked) oru_int_free();
  oru_task_free();
  const uint64_t after = sleep_stats_take_time(2);
  const uint32_t row = sleep_stats_take_word(1);
  if (sleep_cpu_vdd_take_ubsp_ran()) {
    sleep_log_printf(SLEEP_LOG_INFO, 0, "Exiting uBSP mode - check uBSP ulog");
    // WakeupStats, which otherwise takes this time, is skipped on this path, so it is taken here
    // and dropped.
    sleep_stats_take_time(1);
  } else {
    WakeupStats(mode, backoff_deadline, g_os.hard_deadline, after, row);
  }
  sleep_log_printf(SLEEP_LOG_PROFILING, 3, "Sleep exit (Enter ticks: %d) (STM exit: 0x%llx)", out.enter_latency,
                   SLEEP_U64(sleep_now()));
  return 0;
}

const uint32_t* sleep_target_latency(void) { return kTargetLatency; }

void sleep_framework_init(void) {
  sleep_log_init();
  sleep_idle_plugin_init();
  sleep_latency_nodes_init();
  // The synthesized modes exist before "/sleep/lpr": nodes waiting for it (the
  // crystal's) are created inside its definition and enable their modes at once, and
  // an enable that finds no synthesized mode is counted nowhere.
  sleep_registry_init();
  sleep_registry_register_presynth(&sleep_synth_def_table);
  sleep_define_lpr_node();
  sleep_solver_set(&sleep_lookup_table_solver);
}

// Order matters: the framework defines "/sleep/lpr" before the query handle on it is made, and the
// interrupt controller is attached before sleep_target_init receives it. "/clk/cpu" and the
// lockless mutex may appear later, so callbacks fill in their handles.
void sleep_init(void) {
  sleep_framework_init();
  if (DAL_DeviceAttach(DALDEVICEID_INTERRUPTCONTROLLER, &g_os.intc) != DAL_SUCCESS)
    SLEEP_FATAL(kFile, "Interrupt controller attach failed", 0, 0, 0);
  npa_resource_available("/sleep/lpr", LprAvailable, nullptr);
  sleep_target_init(g_os.intc);
  sleep_holdoff_init();
  g_os.lpr_query = npa_create_query_handle("/sleep/lpr");
  g_os.latency_query = npa_create_query_handle("/core/cpu/latency");
  if (!g_os.lpr_query || !g_os.latency_query) SLEEP_FATAL(kFile, "Sleep query handles not created", 0, 0, 0);
  npa_resource_available("/clk/cpu", CpuAvailable, nullptr);
  npa_resource_available("/core/mutex/lockless_mode", LocklessAvailable, nullptr);
  g_os.os_latency_client = npa_create_sync_client("/sleep/idle/plugin", "SleepOsLatencyClient", NPA_CLIENT_CUSTOM3);
  if (!g_os.os_latency_client) SLEEP_FATAL(kFile, "Sleep OS latency client not created", 0, 0, 0);
  // Asks for 10548 + 5274 = 15822 ticks, the same minimum and margin that sleep_os_enter applies
  // before it calls the solver.
  npa_issue_scalar_request(g_os.os_latency_client, kTargetLatency[0] + kTargetLatency[1]);
  const npa_resource_state vdd_initial = 0;
  npa_define_node(&g_vdd_node, &vdd_initial, nullptr, nullptr);
  // Set last, since it opens the full path in sleep_os_enter, which relies on everything prepared
  // above.
  g_os.enabled = 1;
}

void sleep_task(oru_task_param_type) {
  rcinit_handshake_ready();
  for (;;) kIdle[g_os.idle_index]();
}
