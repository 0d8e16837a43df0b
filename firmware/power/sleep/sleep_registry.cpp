// The registry of synthesized modes: the pre-synthesized LPR "synth" with its three
// modes, their cached latencies, the count of usable modes, the quickest usable mode,
// and entering and leaving a synthesized mode component by component.
#include <cstring>

#include "sleep_internal.h"
#include "timetick.h"

namespace {

// Turns tables of component names into synthesized modes and runs those modes. Registration
// resolves each name to a component, links the two both ways and sums the latencies. Enabling or
// disabling a mode then passes through sleep_registry_mode_changed, which keeps the usable count,
// the quickest mode and the requests on "/sleep/idle/plugin" in step. Entry walks the components
// forwards and exit walks them backwards. The state is static, so sleep_registry_init and one
// registration must come before use.
constexpr const char* kFile = "CLprRegistry";

// The order in these lists is the order of entry, and exit reverses it. "cpu_vdd" stands last in
// each list, so it is entered after the others have prepared and is left first.
const char* const kMode0[] = {"cxo.shutdown", "kvt_ubsp.execution", "kvt_pm.powercollapse", "rpm.sync",
                              "cpu_vdd.headswitched_handshake"};
const char* const kMode1[] = {"cxo.shutdown", "rpm.sync", "kvt_pm.powercollapse", "cpu_vdd.headswitched_handshake"};
const char* const kMode2[] = {"kvt_pm.powercollapse", "cpu_vdd.headswitched"};
const sleep_synth_def kSynthModes[SLEEP_SYNTH_MODES] = {
    {"cxo.shutdown + kvt_ubsp.execution + kvt_pm.powercollapse + rpm.sync + cpu_vdd.headswitched_handshake", 5, kMode0},
    {"cxo.shutdown + rpm.sync + kvt_pm.powercollapse + cpu_vdd.headswitched_handshake", 4, kMode1},
    {"kvt_pm.powercollapse + cpu_vdd.headswitched", 2, kMode2}};

CLprRegistry g_registry;
CLpr g_clpr;
sleep_synth_lprm g_synth[SLEEP_SYNTH_MODES];
DalDeviceHandle* g_timer;

// Attaches the timer on first use, so no separate set-up call is needed; a failed attach is fatal.
uint64_t Now() {
  if (!g_timer && DAL_DeviceAttach(DALDEVICEID_SYSTEMTIMER, &g_timer) != DAL_SUCCESS)
    SLEEP_FATAL(kFile, "Sleep could not attach the system timer", 0, 0, 0);
  uint64_t t = 0;
  DalTimetick_GetTimetick64(g_timer, &t);
  return t;
}

void AddTime(sleep_time_stats& st, uint32_t took) {
  ++st.count;
  st.total = sleep_add64(st.total, took);
  if (took < st.min) st.min = took;
  if (took > st.max) st.max = took;
}

// A missing table or function, an index past the table's end and an unknown kind all count as 0
// ticks.
uint32_t LatencyOf(const sleep_latency& l, uint32_t freq_index) {
  if (l.kind == SLEEP_LATENCY_TABLE) return l.table && freq_index < l.count ? l.table[freq_index] : 0;
  if (l.kind == SLEEP_LATENCY_FUNCTION) return l.func ? l.func(freq_index) : 0;
  return 0;
}

void BuildSynth(sleep_synth_lprm& s, const sleep_synth_def& def, CLpr* owner) {
  std::memset(&s, 0, sizeof s);
  s.name = def.name;
  s.owner = owner;
  s.registry = &g_registry;
  // Modes start disabled, in line with an enabled count of 0; each is counted once it is enabled.
  s.disabled = 1;
  if (def.component_count > SLEEP_SYNTH_MAX_COMPONENTS) SLEEP_FATAL(kFile, "Too many components", def.component_count, 0, 0);
  s.component_count = def.component_count;
  bool tables = true;
  uint64_t enter = 0, exit = 0, backoff = 0;
  for (uint32_t i = 0; i < def.component_count; ++i) {
    char lpr[32];
    // Splits at the first dot: "rpm.sync" gives the LPR "rpm" and the mode "sync". The LPR part
    // may have at most 31 characters, since the buffer also holds the closing zero.
    const char* dot = std::strchr(def.components[i], '.');
    if (!dot || static_cast<size_t>(dot - def.components[i]) >= sizeof lpr) SLEEP_FATAL(kFile, "Bad component name", i, 0, 0);
    std::memcpy(lpr, def.components[i], dot - def.components[i]);
    lpr[dot - def.components[i]] = 0;
    sleep_lprm* m = sleep_lprm_find(lpr, dot + 1);
    if (!m) SLEEP_FATAL(kFile, "Unknown component mode", i, 0, 0);
    s.components[i] = m;
    // Each synthesized mode takes one place in its component's parent list, so a component used by
    // all three needs three places.
    if (m->parent_count >= SLEEP_LPRM_MAX_PARENTS) SLEEP_FATAL(kFile, "Mode in too many synthesized modes", i, 0, 0);
    m->parents[m->parent_count++] = &s;
    tables = tables && m->enter.kind == SLEEP_LATENCY_TABLE && m->exit.kind == SLEEP_LATENCY_TABLE;
    enter = sleep_add64(enter, LatencyOf(m->enter, 0));
    exit = sleep_add64(exit, LatencyOf(m->exit, 0));
    backoff = sleep_add64(backoff, sleep_lprm_backoff_latency(m, 0));
  }
  // Sums from tables cannot change between cycles and are stored once. If any component's entry or
  // exit is not table-driven, no sum is stored and SynthLatency works it out on demand.
  if (tables) {
    s.enter_latency = sleep_narrow32(enter);
    s.exit_latency = sleep_narrow32(exit);
    s.backoff_latency = sleep_narrow32(backoff);
    s.cache_flags = SLEEP_CACHE_ENTER | SLEEP_CACHE_EXIT | SLEEP_CACHE_BACKOFF;
  }
  s.backoff_stats = {static_cast<int32_t>(0x80000000u), 0x7FFFFFFF, 0, 0, 1};
}

// kind 0 enter, 1 exit, 2 backoff.
uint32_t SynthLatency(sleep_synth_lprm* s, uint32_t cycle_id, int kind) {
  static const uint32_t kFlag[] = {SLEEP_CACHE_ENTER, SLEEP_CACHE_EXIT, SLEEP_CACHE_BACKOFF};
  if (s->cache_flags & kFlag[kind]) return kind == 0 ? s->enter_latency : kind == 1 ? s->exit_latency : s->backoff_latency;
  uint64_t sum = 0;
  for (uint32_t i = 0; i < s->component_count; ++i) {
    sleep_latency_cache& c = s->cache[i];
    // A new cycle number refreshes all three figures of the component, so asking for entry and
    // then exit in cycle 7 evaluates the component once. Cycle 0 refreshes on each call.
    if (c.cycle_id != cycle_id || !cycle_id) {
      c.cycle_id = cycle_id;
      c.enter = sleep_lprm_enter_latency(s->components[i], 0);
      c.exit = sleep_lprm_exit_latency(s->components[i], 0);
      c.backoff = sleep_lprm_backoff_latency(s->components[i], 0);
    }
    sum = sleep_add64(sum, kind == 0 ? c.enter : kind == 1 ? c.exit : c.backoff);
  }
  return sleep_narrow32(sum);
}

// Uses cycle 0, so comparisons between modes rest on current latencies and not on those of an
// earlier sleep.
uint32_t EnterExit(sleep_synth_lprm* s) {
  return sleep_narrow32(sleep_add64(sleep_synth_enter_latency(s, 0), sleep_synth_exit_latency(s, 0)));
}

// Holds a request of 1 while no mode is usable and withdraws it when one is. Before
// sleep_registry_init there is no client and nothing is sent.
void UpdateRegistryClient() {
  if (!g_registry.registry_client) return;
  if (g_clpr.enabled_count == 0) npa_issue_scalar_request(g_registry.registry_client, 1);
  else npa_complete_request(g_registry.registry_client);
}

// Losing the quickest mode needs a scan of all modes; any other disabled mode leaves the choice
// alone. The comparisons are strict, so on a tie the current choice or the lower index stays.
void UpdateQuickest(sleep_synth_lprm* changed) {
  if (changed->disabled) {
    if (g_registry.quickest == changed) {
      g_registry.quickest = nullptr;
      for (uint32_t i = 0; i < g_registry.mode_count; ++i) {
        sleep_synth_lprm* m = g_registry.modes[i];
        if (!m->disabled && (!g_registry.quickest || EnterExit(m) < EnterExit(g_registry.quickest))) g_registry.quickest = m;
      }
    }
  } else if (!g_registry.quickest) {
    if (changed->owner == g_registry.lpr) g_registry.quickest = changed;
  } else if (EnterExit(changed) < EnterExit(g_registry.quickest)) {
    g_registry.quickest = changed;
  }
  const uint32_t latency = g_registry.quickest ? EnterExit(g_registry.quickest) : 0;
  // A request goes out only when the figure differs from the last one issued, which spares
  // needless requests; with no usable mode the figure is 0.
  if (latency != g_registry.issued_latency && g_registry.latency_client) {
    g_registry.issued_latency = latency;
    npa_issue_scalar_request(g_registry.latency_client, latency);
  }
}

}  // namespace

const sleep_presynth_def sleep_synth_def_table = {"synth", SLEEP_SYNTH_MODES, kSynthModes, 1};

// An unsigned sum that wraps is smaller than its operand, which reveals the overflow. The result
// then stays at the maximum, so a deadline without limit does not become an early one.
uint64_t sleep_add64(uint64_t a, uint64_t b) { return a + b < a ? ~0ull : a + b; }
// Saturates instead of cutting off the high word: 0x100000005 becomes 0xFFFFFFFF, where a plain
// cast would give 5.
uint32_t sleep_narrow32(uint64_t v) { return v >> 32 ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }
uint64_t sleep_now(void) { return Now(); }

uint32_t sleep_lprm_enter_latency(const sleep_lprm* m, uint32_t f) { return LatencyOf(m->enter, f); }
uint32_t sleep_lprm_exit_latency(const sleep_lprm* m, uint32_t f) { return LatencyOf(m->exit, f); }
// Without a backoff table the exit latency serves as the backoff; with one, an index past its end
// gives 0.
uint32_t sleep_lprm_backoff_latency(const sleep_lprm* m, uint32_t f) {
  if (!m->backoff_count || !m->backoff) return LatencyOf(m->exit, f);
  return f < m->backoff_count ? m->backoff[f] : 0;
}

uint32_t sleep_synth_enter_latency(sleep_synth_lprm* m, uint32_t cycle) { return SynthLatency(m, cycle, 0); }
uint32_t sleep_synth_exit_latency(sleep_synth_lprm* m, uint32_t cycle) { return SynthLatency(m, cycle, 1); }
uint32_t sleep_synth_backoff_latency(sleep_synth_lprm* m, uint32_t cycle) { return SynthLatency(m, cycle, 2); }

CLprRegistry* sleep_registry(void) { return &g_registry; }

void sleep_registry_init(void) {
  // A second call changes nothing. The first issues the request that UpdateRegistryClient keeps up
  // for as long as no mode is usable.
  if (g_registry.registry_client) return;
  g_registry.registry_client = npa_create_sync_client("/sleep/idle/plugin", "SleepRegistryClient", NPA_CLIENT_REQUIRED);
  g_registry.latency_client = npa_create_sync_client("/sleep/idle/plugin", "SleepRegistryModeLatencyClient", NPA_CLIENT_CUSTOM1);
  if (!g_registry.registry_client || !g_registry.latency_client) SLEEP_FATAL(kFile, "Registry clients not created", 0, 0, 0);
  npa_issue_scalar_request(g_registry.registry_client, 1);
}

void sleep_registry_register_presynth(const sleep_presynth_def* def) {
  if (!def) {
    sleep_log_printf(SLEEP_LOG_WARNING_ERROR, 0, "ERROR (message: \"NULL Pre-Synthesized Lpr\")");
    SLEEP_FATAL(kFile, "NULL Pre-Synthesized Lpr", 0, 0, 0);
  }
  if (def->mode_count != SLEEP_SYNTH_MODES) SLEEP_FATAL("CLpr", "Pre-synthesized LPR needs three modes", def->mode_count, 0, 0);
  uint32_t mask = def->shared_cores_mask ? def->shared_cores_mask : 1;
  // Clearing the lowest set bit must leave nothing, so one core passes and several do not: 4 & 3
  // is 0, but 6 & 5 is 4. A mask of 0 has already become 1.
  if (mask & (mask - 1)) SLEEP_FATAL(kFile, "Pre-synthesized LPR shared by several cores", mask, 0, 0);
  if (g_registry.lpr) SLEEP_FATAL(kFile, "Second pre-synthesized LPR for the core", 0, 0, 0);
  sleep_log_printf(SLEEP_LOG_DEBUG, 2, "Registering pre-synthesized LPR (Name: \"%s\") (Sharing Cores: 0x%08x)",
                   SLEEP_S(def->name), mask);
  // Filled before the loop, because each synthesized mode keeps a pointer to this object as its
  // owner.
  g_clpr = {{}, 0, &g_registry, mask, def};
  g_registry.lpr = &g_clpr;
  for (uint32_t i = 0; i < SLEEP_SYNTH_MODES; ++i) {
    BuildSynth(g_synth[i], def->modes[i], &g_clpr);
    g_clpr.modes[i] = &g_synth[i];
    g_registry.modes[i] = &g_synth[i];
  }
  g_registry.mode_count = SLEEP_SYNTH_MODES;
}

// Call once per real change, after the mode's disabled flag has been updated: the flag picks the
// direction of the count, and a repeated call would count the mode twice. The range check catches
// this only when the count leaves 0 to 3.
void sleep_registry_mode_changed(sleep_synth_lprm* mode) {
  CLpr* lpr = mode->owner;
  if (!lpr) return;
  const int32_t before = lpr->enabled_count;
  lpr->enabled_count += mode->disabled ? -1 : 1;
  if (lpr->enabled_count < 0 || lpr->enabled_count > SLEEP_SYNTH_MODES)
    SLEEP_FATAL("CLpr", "Enabled mode count out of range", lpr->enabled_count, 0, 0);
  // The request depends only on whether any mode is usable, so it is touched when the count leaves
  // or reaches 0.
  if (before == 0 || lpr->enabled_count == 0) UpdateRegistryClient();
  UpdateQuickest(mode);
}

uint32_t sleep_registry_enabled_count(void) { return g_clpr.enabled_count > 0 ? static_cast<uint32_t>(g_clpr.enabled_count) : 0; }

void sleep_synth_enter(sleep_synth_lprm* s, uint64_t deadline, uint32_t freq_index, int freq_match) {
  (void)freq_index;
  s->deadline = deadline;
  for (uint32_t i = 0; i < s->component_count; ++i) {
    sleep_lprm* m = s->components[i];
    // Noted before the shared test, so that exit also restores the reference count of a component
    // this core did not itself enter.
    s->entered[i] = m;
    if (m->attributes & SLEEP_LPRM_SHARED) {
      // Only the last core to go down enters a shared component: with a count of 2, the first core
      // makes it 1 and skips, the second makes it 0 and enters.
      if (--m->core_ref_count != 0) continue;
    }
    ++m->entry_count;
    if (m->parent_lpr) ++m->parent_lpr->entry_count;
    m->last_enter_time = Now();
    sleep_log_printf(SLEEP_LOG_PROFILING, 4, "Mode entering (lpr: %s) (lprm: %s) (Enter Time 0x%llx)",
                     SLEEP_S(m->parent_lpr ? m->parent_lpr->name : ""), SLEEP_S(m->name), SLEEP_U64(m->last_enter_time));
    const uint64_t start = m->last_enter_time;
    if (m->enter_func) m->enter_func(s->deadline);
    uint32_t took = sleep_narrow32(Now() - start);
    // A self-timed component supplies its own duration, which replaces the one measured around the
    // call.
    if (m->attributes & SLEEP_LPRM_SELF_TIMED) took = sleep_stats_take_duration(0);
    if (freq_match) AddTime(m->enter_stats, took);
  }
}

void sleep_synth_exit(sleep_synth_lprm* s, uint32_t freq_index, int freq_match) {
  (void)freq_index;
  for (uint32_t k = s->component_count; k-- > 0;) {
    sleep_lprm* m = s->entered[k];
    if (!m) continue;
    const uint64_t start = Now();
    sleep_log_printf(SLEEP_LOG_PROFILING, 4, "Mode exiting (lpr: %s) (lprm: %s) (Exit Time 0x%llx)",
                     SLEEP_S(m->parent_lpr ? m->parent_lpr->name : ""), SLEEP_S(m->name), SLEEP_U64(start));
    bool leave = true;
    // The mirror of entry: the first core back raises the count from 0 to 1 and runs the exit,
    // later ones only count themselves.
    if (m->attributes & SLEEP_LPRM_SHARED) leave = ++m->core_ref_count == 1;
    if (leave) {
      if (m->exit_func) m->exit_func();
      uint32_t took = sleep_narrow32(Now() - start);
      if (m->attributes & SLEEP_LPRM_SELF_TIMED) took = sleep_stats_take_duration(2);
      if (freq_match) AddTime(m->exit_stats, took);
      // The span runs from the start of the component's entry to the end of its exit, so both
      // transitions are included.
      m->total_time = sleep_add64(m->total_time, Now() - m->last_enter_time);
    }
    // Cleared so that a repeated exit finds nothing to leave and does not raise the reference
    // count again.
    s->entered[k] = nullptr;
  }
}
