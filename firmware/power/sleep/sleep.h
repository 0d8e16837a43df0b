// The sleep framework: low-power resources (LPRs) and their modes, the modes
// synthesized from them, the registry that tracks which are usable, the lookup-table
// solver that picks one for the time to the next deadline, the idle plug-in that
// chooses the idle routine, and the six sleep logs.
#pragma once

#include <cstdint>

#include "npa.h"

// --- Sleep logs --------------------------------------------------------------------------
constexpr int SLEEP_LOG_WARNING_ERROR = 0;
constexpr int SLEEP_LOG_REQUESTS = 1;
constexpr int SLEEP_LOG_INFO = 2;
constexpr int SLEEP_LOG_PROFILING = 3;
constexpr int SLEEP_LOG_AUTO_LATENCY = 4;
constexpr int SLEEP_LOG_DEBUG = 5;
constexpr int SLEEP_LOG_COUNT = 6;

void sleep_log_init(void);
// Writes into log `log` (0..5; a larger index is ignored). Returns 0.
int sleep_log_printf(int log, int nargs, const char* format, ...);

// --- Data model ----------------------------------------------------------------------------
constexpr uint32_t SLEEP_LATENCY_TABLE = 1;     // latency kind: a table per frequency point
constexpr uint32_t SLEEP_LATENCY_FUNCTION = 2;  // latency kind: a function of the index

constexpr uint32_t SLEEP_LPRM_SHARED = 0x1;
constexpr uint32_t SLEEP_LPRM_NO_LOCK = 0x2;
constexpr uint32_t SLEEP_LPRM_SELF_TIMED = 0x8;
constexpr uint32_t SLEEP_LPRM_AUTO_BACKOFF = 0x10;

struct sleep_lpr;
struct sleep_synth_lprm;

struct sleep_latency {
  uint32_t kind;
  uint32_t count;
  const uint32_t* table;
  uint32_t (*func)(uint32_t freq_index);
};

struct sleep_time_stats {
  uint32_t count;
  uint64_t total;
  uint64_t total_freq;
  uint32_t min;
  uint32_t max;
};

constexpr int SLEEP_LPRM_MAX_PARENTS = 3;

struct sleep_lprm {
  const char* name;
  sleep_latency enter;
  sleep_latency exit;
  void (*enter_func)(uint64_t deadline);
  void (*exit_func)(void);
  uint32_t backoff_count;  // 0: no backoff of its own
  const uint32_t* backoff;
  uint32_t attributes;
  // run-time
  uint8_t enabled;
  uint8_t disabled_by_config;
  int32_t core_ref_count;
  sleep_time_stats enter_stats;
  sleep_time_stats exit_stats;
  uint32_t entry_count;
  sleep_lpr* parent_lpr;
  uint64_t last_enter_time;
  uint64_t total_time;
  uint32_t parent_count;
  sleep_synth_lprm* parents[SLEEP_LPRM_MAX_PARENTS];
};

struct sleep_client_record {
  sleep_lpr* lpr;
  uint32_t mode_mask;
};

struct sleep_lpr {
  const char* name;
  uint32_t mode_count;
  sleep_lprm* modes;
  uint32_t shared_cores_mask;
  void (*init_func)(void);
  // run-time
  uint8_t registered;
  uint32_t entry_count;
  sleep_client_record client;
};

// Backoff statistics of one synthesized mode (one frequency point).
struct sleep_backoff_stats {
  int32_t max_error;
  int32_t min_error;
  int64_t total;
  uint32_t count;
  uint32_t period;
};

struct sleep_latency_cache {
  uint32_t cycle_id;
  uint32_t enter;
  uint32_t exit;
  uint32_t backoff;
};

constexpr uint32_t SLEEP_CACHE_ENTER = 0x1;
constexpr uint32_t SLEEP_CACHE_EXIT = 0x8;
constexpr uint32_t SLEEP_CACHE_BACKOFF = 0x10;
constexpr int SLEEP_SYNTH_MAX_COMPONENTS = 5;

struct CLprRegistry;
struct CLpr;

struct sleep_synth_lprm {
  uint32_t enter_latency;
  uint32_t exit_latency;
  uint32_t backoff_latency;
  uint32_t cache_flags;
  uint32_t attributes;
  sleep_lprm* entered[SLEEP_SYNTH_MAX_COMPONENTS];
  uint64_t deadline;
  const char* name;
  CLprRegistry* registry;
  CLpr* owner;
  uint8_t disabled;
  sleep_lprm* components[SLEEP_SYNTH_MAX_COMPONENTS];
  uint32_t component_count;
  uint32_t enabled_component_count;
  sleep_backoff_stats backoff_stats;
  sleep_latency_cache cache[SLEEP_SYNTH_MAX_COMPONENTS];
};

// The pre-synthesized LPR's static definition.
struct sleep_synth_def {
  const char* name;
  uint32_t component_count;
  const char* const* components;  // "lpr.mode"
};
struct sleep_presynth_def {
  const char* name;
  uint32_t mode_count;
  const sleep_synth_def* modes;
  uint32_t shared_cores_mask;
};

constexpr int SLEEP_SYNTH_MODES = 3;

struct CLpr {
  sleep_synth_lprm* modes[SLEEP_SYNTH_MODES];
  int32_t enabled_count;
  CLprRegistry* registry;
  uint32_t shared_cores_mask;
  const sleep_presynth_def* def;
};

struct CLprRegistry {
  sleep_synth_lprm* modes[SLEEP_SYNTH_MODES];  // core 0
  uint32_t mode_count;
  sleep_synth_lprm* quickest;
  uint32_t issued_latency;
  CLpr* lpr;
  npa_client_handle registry_client;  // "SleepRegistryClient", type 0x40
  npa_client_handle latency_client;   // "SleepRegistryModeLatencyClient", type 4
};

// --- LPRs ------------------------------------------------------------------------------------
void sleep_define_lpr_node(void);
void sleep_lpr_register(sleep_lpr* lpr);
// Registers the built-in LPR `name` and ties the "/sleep/lpr" client to it.
void sleep_lpr_register_by_name(const char* name, npa_client_handle client);
void sleep_define_lpr_str(const char* lpr, npa_client_handle client);
sleep_lpr* sleep_lpr_find(const char* name);
sleep_lprm* sleep_lprm_find(const char* lpr, const char* mode);
// Mode enable/disable for the LPR's new mask of enabled modes.
void sleep_lpr_set_modes(sleep_lpr* lpr, uint32_t old_mask, uint32_t new_mask);

// --- Registry and synthesized modes --------------------------------------------------------
CLprRegistry* sleep_registry(void);
void sleep_registry_init(void);
void sleep_registry_register_presynth(const sleep_presynth_def* def);
void sleep_registry_mode_changed(sleep_synth_lprm* mode);
// The synthesized mode's latencies for the cycle (enter, exit, backoff).
uint32_t sleep_synth_enter_latency(sleep_synth_lprm* mode, uint32_t cycle_id);
uint32_t sleep_synth_exit_latency(sleep_synth_lprm* mode, uint32_t cycle_id);
uint32_t sleep_synth_backoff_latency(sleep_synth_lprm* mode, uint32_t cycle_id);
uint32_t sleep_registry_enabled_count(void);
void sleep_synth_enter(sleep_synth_lprm* mode, uint64_t deadline, uint32_t freq_index, int freq_match);
void sleep_synth_exit(sleep_synth_lprm* mode, uint32_t freq_index, int freq_match);
uint32_t sleep_lprm_enter_latency(const sleep_lprm* m, uint32_t freq_index);
uint32_t sleep_lprm_exit_latency(const sleep_lprm* m, uint32_t freq_index);
uint32_t sleep_lprm_backoff_latency(const sleep_lprm* m, uint32_t freq_index);

// Saturating sums.
uint64_t sleep_add64(uint64_t a, uint64_t b);
uint32_t sleep_narrow32(uint64_t v);

// --- Solver ------------------------------------------------------------------------------------
struct sleep_solver_input {
  uint32_t latency_budget;
  uint64_t hard_duration;
  uint64_t soft_duration;
  CLprRegistry* registry;
  uint32_t cycle_id;
  uint32_t freq_index;
  uint32_t rpm_down;  // non-zero: the resource-power processor is not up (its modes are unsuitable)
};
struct sleep_solver_output {
  sleep_synth_lprm* modes[1];
  uint32_t count;
  uint32_t backoff;
  uint32_t enter_latency;
  uint32_t exit_latency;
};
struct sleep_solver_type {
  void (*init)(void);
  void (*deinit)(void);
  void (*solve)(const sleep_solver_input* in, sleep_solver_output* out);
  const char* name;
};
void sleep_solver_set(const sleep_solver_type* solver);
const sleep_solver_type* sleep_solver_get(void);
void sleep_solver_run(const sleep_solver_input* in, sleep_solver_output* out);
extern const sleep_solver_type sleep_lookup_table_solver;
// Matches the current frequency; 1 when it is the table's.
int sleep_solver_match_frequency(uint32_t freq_khz);

// Lookup-table entries (for statistics read-back).
struct sleep_lut_stats {
  uint32_t count;
  uint64_t total;
  uint64_t min;
  uint64_t max;
};
const sleep_lut_stats* sleep_lut_entry_stats(int entry);

// --- Power scheduler deadline ----------------------------------------------------------------
void sleep_npa_scheduler_set_deadline(uint64_t deadline);
void sleep_npa_scheduler_clear_deadline(void);
uint64_t sleep_npa_scheduler_duration(uint64_t now);
// The scheduler asks to move its wake-up to `new_time`.
void sleep_npa_scheduler_adjust(uint64_t new_time);

// --- Idle plugin -------------------------------------------------------------------------------
constexpr uint32_t SLEEP_IDLE_DEFAULT = 0;
constexpr uint32_t SLEEP_IDLE_SWFI = 1;
constexpr uint32_t SLEEP_IDLE_HOLDOFF = 2;

struct sleep_idle_state {
  uint32_t custom_plugin;
  uint32_t restricted;
  int32_t holdoff_count;
  uint32_t min_mode_latency;
  uint32_t latency_budget;
  uint32_t min_sleep_latency;
  uint32_t plugin;  // the index installed
  uint32_t holdoff_released;
  uint32_t holdoff_runs;
};
const sleep_idle_state* sleep_idle_plugin_state(void);
void sleep_idle_plugin_init(void);
void sleep_holdoff_init(void);
void sleep_latency_nodes_init(void);
// The idle routines by index and the function that installs one (sleep entry).
typedef uint32_t (*sleep_idle_fn)(void);
void sleep_os_set_idle_function(uint32_t index);

// --- Framework start-up -------------------------------------------------------------------------
void sleep_framework_init(void);

// --- Sleep entry ----------------------------------------------------------------------------------
// The sleep start-up entry and the sleep task (priority 1).
void sleep_init(void);
void sleep_task(uintptr_t param);
uint64_t sleep_now(void);
// The plain wait for interrupt.
void sleep_swfi(void);
// The full sleep entry (idle routine 0); returns 0.
uint32_t sleep_os_enter(void);
uint32_t sleep_os_idle_index(void);
uint64_t sleep_os_timer_deadline(void);
void sleep_os_adjust_deadline(uint64_t offset);
const uint32_t* sleep_target_latency(void);
// The power-collapse entry: true when the core really powered down and was resumed,
// false when its wait for interrupt returned.
bool sleep_power_collapse(void);
// Programs the local wake-up timer for the deadline.
void sleep_target_set_wakeup(uint64_t deadline);
// 1 once when the "cpu_vdd" exit found that the low-power image ran this cycle.
uint32_t sleep_cpu_vdd_take_ubsp_ran(void);
// The low-power image's mode record (CMEM record 7) that "cpu_vdd" took.
uint32_t sleep_cpu_vdd_mode_record(void);
// Statistics duration slots (0..2): the value a self-timed mode left, read and cleared.
// Setting a slot that is already set, or taking one that is not, is fatal.
void sleep_stats_set_duration(uint32_t slot, uint32_t value);
uint32_t sleep_stats_take_duration(uint32_t slot);
// Time slots (0 wake-up, 1 before the collapse, 2 after it) and words (0 wake reason,
// 1 statistics row); taking one clears it.
void sleep_stats_set_time(uint32_t slot, uint64_t value);
uint64_t sleep_stats_take_time(uint32_t slot);
void sleep_stats_set_word(uint32_t index, uint32_t value);
uint32_t sleep_stats_take_word(uint32_t index);
// The wake-up accumulators, per statistics row (the synthesized mode) and frequency
// point: 0 the wake-up latency (back after the collapse against the programmed wake
// time), 1 the resource-power processor's own wake latency.
constexpr uint32_t SLEEP_STATS_ROWS = SLEEP_SYNTH_MODES;
constexpr uint32_t SLEEP_STATS_FREQS = 1;
constexpr uint32_t SLEEP_STATS_WAKEUP = 0;
constexpr uint32_t SLEEP_STATS_RPM_WAKEUP = 1;
struct sleep_latency_accumulator {
  uint32_t count;
  uint64_t total;  // saturating
  uint64_t min;
  uint64_t max;
};
// Adds one latency; a row or frequency out of range is ignored.
void sleep_stats_accumulate(uint32_t row, uint32_t freq, uint32_t which, uint64_t latency);
const sleep_latency_accumulator* sleep_stats_accumulator(uint32_t row, uint32_t freq, uint32_t which);
// One wake-up error (ticks) of a mode with automatic backoff adjustment.
void sleep_stats_adjust_backoff(sleep_synth_lprm* mode, int64_t error);
// SPM: the start-up entry "spm" (loads the command sequences), and the selection of
// a low-power mode's sequence (mode 0..6; handshake 1 patches its byte to 3, else 7).
void spm_init(void);
void HAL_spm_SetLowPowerMode(uint32_t core, uint32_t mode, uint32_t handshake);
