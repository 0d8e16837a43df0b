// The power manager's virtual and physical resources: the nine vote fields with their
// aggregates and resolves, the 21 physical resources with their requests, resolves,
// applies and inits, and the low-power request table.
#include <cstring>

#include "chip_io.h"
#include "clock_driver.h"
#include "dal_clock.h"
#include "icbarb.h"
#include "pm_btclk.h"
#include "pmic_props.h"
#include "sleep.h"
#include "sleep_internal.h"
#include "ubsp.h"

namespace {

// --- Aggregates -----------------------------------------------------------------------
uint32_t AggregateBy(pm_vres* v, uint32_t client, bool maximum) {
  // Zero means no vote. The search starts from the calling client's own vote and lets the other
  // three replace it, so the result is the largest or smallest nonzero vote, or 0 when nobody
  // votes. Votes {0, 3, 1, 0} give 3 as the maximum and 1 as the minimum, whichever client calls.
  uint32_t s = v->votes[client];
  for (uint32_t c = 0; c < PM_CLIENT_COUNT; ++c) {
    const uint32_t o = v->votes[c];
    if (c == client || o == 0) continue;
    if (s == 0 || (maximum ? o > s : o < s)) s = o;
  }
  return s;
}
uint32_t AggregateMax(pm_vres* v, uint32_t client) { return AggregateBy(v, client, true); }
uint32_t AggregateMin(pm_vres* v, uint32_t client) { return AggregateBy(v, client, false); }

// PM_RES_NONE equals PM_RES_COUNT, so an empty target entry comes back as null here and fails
// Present().
pm_resource* Res(uint8_t id) { return id < PM_RES_COUNT ? &pm_resource_table()[id] : nullptr; }
bool Present(const pm_resource* r) { return r && (r->attributes & PM_RES_PRESENT); }

// A request to a resource without PM_RES_PRESENT is dropped silently; the table's kvt1, rail_cx
// and rail_mx entries rely on this.
void Request(uint8_t id, pm_vres* from, uint32_t value) {
  pm_resource* r = Res(id);
  if (Present(r) && r->request) r->request(r, from, value);
}

// --- Resolves of the virtual resources -------------------------------------------------
uint32_t PwrResolve(pm_vres* v, uint32_t client) {
  pm_vres* table = pm_vres_table();
  // The loop starts after PM_VRES_PWR, so the client's power vote itself stays. Just the votes are
  // cleared here; the aggregated state of those virtual resources is not recomputed in this
  // function.
  if (v->votes[client] == 1)  // a client that disables itself loses all its field votes
    for (uint32_t i = PM_VRES_LATENCY; i < PM_VRES_COUNT; ++i) table[i].votes[client] = 0;
  uint32_t mask = 0;
  // The request is inverted with respect to the vote: full power (3) asks for 0, which
  // ResolveLatency turns into state 2, and a lower vote asks for 1, which it turns into state 0.
  Request(PM_RES_CPU_LATENCY, v, v->state == 3 ? 0 : 1);
  mask |= 1u << PM_RES_CPU_LATENCY;
  const uint32_t bt = v->votes[0], wlan = v->votes[1], fm = v->votes[2];
  pm_resource* bt32 = Res(PM_RES_BT_32M_CLK);
  // Votes 0 (none) and 1 (disabled) both count as off. Bluetooth or WLAN at 2 or more asks for the
  // clock's initial 32000 kHz; FM has no say in this clock.
  const uint32_t bt32_request = bt <= 1 && wlan <= 1 ? 0 : bt32->initial;
  // This clock joins the mask on a change of request alone, unlike the other two, which are
  // requested and reported on every call. A first request of 0 also counts as no change, because
  // pm_request_from returns 0 when nothing is held.
  if (bt32_request != pm_request_from(bt32, PM_VRES_PWR)) {
    Request(PM_RES_BT_32M_CLK, v, bt32_request);
    mask |= 1u << PM_RES_BT_32M_CLK;
  }
  pm_resource* btfm = Res(PM_RES_BTFM_19M_CLK);
  // The 19.2 MHz clock serves Bluetooth and FM, so the WLAN vote is left out of this test.
  Request(PM_RES_BTFM_19M_CLK, v, bt <= 1 && fm <= 1 ? 0 : btfm->initial);
  mask |= 1u << PM_RES_BTFM_19M_CLK;
  pm_log_printf(2, 2, "-pm_vres_pwr_resolve:%s, res_mask:%x", SLEEP_S(v->name), mask);
  return mask;
}

// Requests on the resolve's targets: a simple resolve the aggregate less one (when
// there is one) on those driven by simple resolves, an override the aggregate itself.
uint32_t RequestTargets(pm_vres* v, bool simple) {
  uint32_t mask = 0;
  for (uint8_t id : v->targets) {
    pm_resource* r = Res(id);
    // PM_RES_NOT_SIMPLE keeps bimc and snoc (attributes 0xB) out of a bus_bw vote, which therefore
    // reaches the arbiter alone. Empty entries stop here too, before their id is used as a shift
    // count.
    if (!Present(r) || (simple && (r->attributes & PM_RES_NOT_SIMPLE))) continue;
    // An override passes an aggregate of 0 on as a request. A simple resolve uses 0 for "no vote"
    // and sends nothing then, so the target keeps the request it had; votes from 1 up become
    // requests from 0 up, for example bus vote 2 becomes request 1.
    if (!simple) Request(id, v, v->state);
    else if (v->state) Request(id, v, v->state - 1);
    // The bit is set even when no request was sent. A latency vote reports ldo11 and ldo19 as
    // 1<<19 | 1<<20 = 0x180000.
    mask |= 1u << id;
  }
  return mask;
}

uint32_t SimpleResolve(pm_vres* v, uint32_t) {
  const uint32_t mask = RequestTargets(v, true);
  pm_log_printf(2, 2, "-pm_vres_simple_resolve:%s, res_mask:%x", SLEEP_S(v->name), mask);
  return mask;
}

uint32_t OverrideResolve(pm_vres* v, uint32_t) {
  const uint32_t mask = RequestTargets(v, false);
  pm_log_printf(2, 2, "-pm_vres_override_resolve:%s,res_mask:%x", SLEEP_S(v->name), mask);
  return mask;
}

constexpr uint8_t N = PM_RES_NONE;
// Indexed by virtual resource id, so the rows must keep the order of pm_vres_id. The mask gives a
// field's bits in place and the shift brings them down: 0x8000 under mask 0x18000 and shift 15 is
// latency vote 1. The two voltage rows share bits 24 to 27 and are told apart by their match
// value, 1 or 2. The ubsp and cmem fields take the lowest nonzero vote, the others the highest.
pm_vres g_vres[PM_VRES_COUNT] = {
    {"pwr", PM_VRES_PWR, 0, 0x3, 0, {}, 0, AggregateMax, PwrResolve, {N, N, N}, nullptr},
    {"latency", PM_VRES_LATENCY, 15, 0x18000, 0, {}, 0, AggregateMax, SimpleResolve, {PM_RES_LDO11, PM_RES_LDO19, N}, nullptr},
    {"ubsp", PM_VRES_UBSP, 13, 0x6000, 0, {}, 0, AggregateMin, SimpleResolve, {PM_RES_KVT_UBSP, N, N}, nullptr},
    {"cpu_clk", PM_VRES_CPU_CLK, 10, 0x1C00, 0, {}, 0, AggregateMax, SimpleResolve, {PM_RES_CPU_CLK, N, N}, nullptr},
    {"bus_bw", PM_VRES_BUS_BW, 7, 0x380, 0, {}, 0, AggregateMax, SimpleResolve, {PM_RES_ICB_ARBITER, PM_RES_BIMC, PM_RES_SNOC}, nullptr},
    {"cmem", PM_VRES_CMEM, 2, 0xC, 0, {}, 0, AggregateMin, SimpleResolve, {PM_RES_CMEM, N, N}, nullptr},
    {"txon", PM_VRES_TXON, 4, 0x70, 0, {}, 0, AggregateMax, SimpleResolve, {PM_RES_LDO19, N, N}, nullptr},
    {"core_volt", PM_VRES_CORE_VOLT, 24, 0xF000000, 1, {}, 0, AggregateMax, OverrideResolve, {PM_RES_LDO11, N, N}, nullptr},
    {"pa_volt", PM_VRES_PA_VOLT, 24, 0xF000000, 2, {}, 0, AggregateMax, OverrideResolve, {PM_RES_LDO19, N, N}, nullptr},
};

// --- Resource data --------------------------------------------------------------------------
struct CpuClkData {
  struct Level {
    uint32_t khz, corner;
  } levels[3];
  uint32_t map[4];
};
CpuClkData g_cpu_clk = {{{60000, 1}, {120000, 1}, {240000, 2}}, {0, 1, 2, 2}};

struct ClockData {
  uint32_t branch;  // the clock branch control register
  ClockIdType id;
  // False until InitClock has found the id in the clock driver; pm_apply_clock leaves the driver
  // alone until then.
  bool have_id;
};
ClockData g_slp_clk = {0xFB21B184, 0, false};
ClockData g_bt32_clk = {0xFB21B144, 0, false};
ClockData g_btfm_clk = {0xFB21B164, 0, false};

// Bandwidth of one bus master at one level, in bytes per second.
struct Bandwidth {
  uint64_t ib, ab;
};
constexpr uint32_t kBusMasters = 7;
constexpr uint32_t kBusLevels = 4;
// Rows are masters, columns are levels. ResolveBus takes the largest ib of a column but the sum of
// its ab values, so level 3 resolves to ib 0x32000000 and ab 0x17280000.
constexpr Bandwidth kBusTable[kBusMasters][kBusLevels] = {
    {{0xA000000, 0x5000000}, {0x28000000, 0xC800000}, {0x28000000, 0x19000000}, {0x32000000, 0xC800000}},
    {{0, 0}, {0x9BCAD0, 0x18ED40}, {0, 0}, {0, 0}},
    {{0, 0}, {0x1220000, 0xC80000}, {0x2580000, 0x1B80000}, {0x6C40000, 0x3700000}},
    {{0, 0}, {0x920000, 0x6E0000}, {0x12C0000, 0xDC0000}, {0x3620000, 0x1B80000}},
    {{0, 0}, {0x920000, 0x6E0000}, {0x12C0000, 0xDC0000}, {0x3620000, 0x1B80000}},
    {{0, 0}, {0x1E0000, 0x160000}, {0x500000, 0x2C0000}, {0x780000, 0x580000}},
    {{0, 0}, {0x14A0000, 0x1220000}, {0x3700000, 0x3200000}, {0x6C40000, 0x3700000}},
};
struct BusData {
  // Written by ResolveBus and read by ApplyBus, which is how the bandwidth gets past the single
  // 32-bit state word of a resource.
  Bandwidth vector;  // resolved
  Bandwidth last;    // last issued
  bool issued;
};
BusData g_bus = {};
// The connectivity subsystem's master towards main memory.
constexpr ICBArb_MasterSlaveType kBusRoute[] = {{30, 0}};

// A rail: which PMIC modes its active and sleep records take for a latency and an
// on/off requirement. Latency 0 = no vote, 1 = low latency, 2 = high latency.
struct RailRow {
  // Bit n of a mask admits value n, so latency_mask 0x3 accepts latency 0 and 1, and on_mask 0x2
  // accepts "on" but not "off".
  uint32_t latency_mask;
  uint32_t on_mask;
  uint32_t active_mode;
  uint32_t sleep_mode;
};
constexpr uint32_t kRecordWords = PM_SMPS_WORDS;
// Word 14 of a record. In a linear regulator's record of {key, length, value} triples that is the
// value word of the fifth triple (words 12, 13, 14).
constexpr uint32_t kVoltageWord = 0x38 / 4;
struct RailData {
  const char* regulator;  // part of the PMIC regulator resource's name
  const RailRow* rows;
  uint32_t row_count;
  uint8_t kind;  // PMIC type: 0 linear, 1 switching, 4 clock
  const uint32_t* modes;
  uint32_t records[2][kRecordWords];  // 0 sleep, 1 active
  // Borrowed from the PMIC client node by InitRail, not created here. The index matches that of
  // records, so entry i of one goes with entry i of the other.
  npa_client_handle clients[2];       // 0 sleep (suppressible vector), 1 active (required vector)
  uint32_t override_volt;
  uint32_t latency, on;
  pm_ldo_desc ldo;  // the regulator's voltage and status registers
};
// Row order matters because the first match wins. Between them the rows cover latency 0 to 2 for
// both on and off; a gap would make RailRowFor return the row count, which ApplyRail refuses.
constexpr RailRow kCoreRows[] = {{0x3, 0x2, 3, 1}, {0x4, 0x2, 3, 4}, {0x7, 0x1, 0, 0}};
constexpr RailRow kPaRows[] = {{0x7, 0x2, 4, 2}, {0x7, 0x1, 0, 0}};
// The kind and the null mode table are placeholders until InitRail fills them from the PMIC
// client. While the table is null, ApplyRail issues nothing and pm_ldo_set_request returns null.
RailData g_core_rail = {"/ldo11/", kCoreRows, 3, 0, nullptr, {}, {}, 0, 0, 0, {1, 0x4A40, 0x4A09, 750000, 12500}};
RailData g_pa_rail = {"/ldo19/", kPaRows, 2, 0, nullptr, {}, {}, 0, 0, 0, {1, 0x5240, 0x5209, 1750000, 50000}};

// An unknown kind gives 0 words, which ApplyRail takes as "nothing can be issued".
uint32_t RecordWords(uint8_t kind) {
  switch (kind) {
    case PM_KIND_LDO: return PM_LDO_WORDS;
    case PM_KIND_SMPS: return PM_SMPS_WORDS;
    case PM_KIND_CLK: return PM_CLK_WORDS;
    default: return 0;
  }
}

// --- Resolves of the physical resources ----------------------------------------------------
void LogResolve(pm_resource* r) { pm_log_printf(2, 2, "pm_resolve %s state=%d", SLEEP_S(r->name), r->resolved); }

// The level map's third entry is used for every vote, so every CPU clock vote gives
// 240000 kHz; the peers and the test suites rely on that frequency.
void ResolveCpuClk(pm_resource* r) {
  const CpuClkData& d = *static_cast<CpuClkData*>(r->data);
  uint32_t level = d.map[2];
  // There are three levels, so an index of 3 or more would read beyond them; level 0, 60000 kHz,
  // is the fallback.
  if (level >= 3) {
    pm_log_printf(1, 1, "pm_resolve_cpu_clk - invalid clock level=%d.", level);
    level = 0;
  }
  r->resolved = d.levels[level].khz;
  LogResolve(r);
}

void ResolveBt32m(pm_resource* r) {
  r->resolved = r->initial;
  LogResolve(r);
}

// The request is a frequency in kHz, but it is used as on/off here; the rate comes from the
// resource's initial value, 19200.
void ResolveBtFm19m(pm_resource* r) {
  r->resolved = pm_request_from(r, PM_VRES_PWR) == 0 ? 0 : r->initial;
  LogResolve(r);
}

// Simple resolves subtract one, so cmem vote 1 arrives as request 0 and gives state 0, while votes
// 2 and 3 give state 1.
void ResolveCmem(pm_resource* r) {
  r->resolved = pm_request_from(r, PM_VRES_CMEM) ? 1 : 0;
  LogResolve(r);
}

void ResolveLatency(pm_resource* r) {
  if (pm_request_from(r, PM_VRES_PWR) == 0) {
    r->resolved = 2;
    pm_event_hook(2, 1);
  } else {
    r->resolved = 0;
    pm_event_hook(2, 0);
  }
  LogResolve(r);
}

void ResolveUbsp(pm_resource* r) {
  // Any nonzero request sets all 32 mask bits, so ubsp vote 1 (request 0) clears the mask and
  // votes 2 and 3 set it whole.
  r->resolved = pm_request_from(r, PM_VRES_UBSP) ? 0xFFFFFFFFu : 0;
  LogResolve(r);
}

// Bus votes 1..4 address levels 0..3; higher votes (levels 4..6) do not exist in the
// master table and are clamped to level 3.
void ResolveBus(pm_resource* r) {
  BusData& d = *static_cast<BusData*>(r->data);
  uint32_t level = pm_request_from(r, PM_VRES_BUS_BW);
  if (level >= kBusLevels) {
    pm_log_printf(1, 1, "pm_resolve_bus_bw - bandwidth level %d clamped to 3", level);
    level = kBusLevels - 1;
  }
  // Must be cleared first, since the loop below accumulates into it and the previous result would
  // otherwise be added in.
  d.vector = {};
  for (uint32_t m = 0; m < kBusMasters; ++m) {
    if (kBusTable[m][level].ib > d.vector.ib) d.vector.ib = kBusTable[m][level].ib;
    d.vector.ab += kBusTable[m][level].ab;
  }
  // ApplyBus tests this state for zero or nonzero and nothing else; the bandwidth itself travels
  // in d.vector.
  r->resolved = 0x10;
  if (pm_request_from(r, PM_VRES_UBSP)) {
    r->resolved = 0;
    d.vector = {};
  }
  LogResolve(r);
}

// The first row whose masks admit the latency and on requirement.
uint32_t RailRowFor(const RailData& d) {
  for (uint32_t i = 0; i < d.row_count; ++i)
    if ((d.rows[i].latency_mask >> d.latency & 1) && (d.rows[i].on_mask >> d.on & 1)) return i;
  // One past the last row stands for "no match".
  return d.row_count;
}

void ResolveRail(pm_resource* r, uint8_t override_from, bool pa) {
  RailData& d = *static_cast<RailData*>(r->data);
  d.override_volt = pm_request_from(r, override_from);
  bool have_latency = false;
  // pm_request_from gives 0 both for "no request" and for request 0, so the slots are searched to
  // tell them apart. Without a latency request the latency is 0; vote 1 (request 0) gives 1, vote
  // 2 gives 2, and vote 3 comes out as 3 and is cut to 2.
  for (const pm_request_slot& s : r->requests) have_latency |= s.from && s.from->id == PM_VRES_LATENCY;
  d.latency = have_latency ? pm_request_from(r, PM_VRES_LATENCY) + 1 : 0;
  if (d.latency > 2) d.latency = 2;
  // The core rail is held on. The PA rail follows txon, where vote 1 arrives as request 0 and
  // means off. With txon vote 2 the PA rail takes row 0 (active mode 4, sleep mode 2), with vote 1
  // row 1 (both modes 0).
  d.on = pa ? (pm_request_from(r, PM_VRES_TXON) ? 1 : 0) : 1;
  pm_log_printf(3, 3, pa ? "pm_resolve_pa_rail_mode: volt: %d, latency: %d, on: %d"
                         : "pm_resolve_core_rail_mode: volt: %d, latency: %d, on: %d",
                d.override_volt, d.latency, d.on);
  r->resolved = RailRowFor(d);
  pm_log_printf(2, 2, "New %s rail state: %d", SLEEP_S(r->name), r->resolved);
}
void ResolveCoreRail(pm_resource* r) { ResolveRail(r, PM_VRES_CORE_VOLT, false); }
void ResolvePaRail(pm_resource* r) { ResolveRail(r, PM_VRES_PA_VOLT, true); }

// --- Applies ------------------------------------------------------------------------------------
void ApplyScalar(pm_resource* r, uint32_t state) {
  // The client may not exist yet, since it is created in a callback. Returning before applied is
  // touched keeps the state from being recorded as issued.
  if (!r->client) return;
  const bool issue_zero = r->client_type & PM_CLIENT_TYPE_ISSUE_ZERO;
  // A repeated state is skipped, except for a type with PM_CLIENT_TYPE_ISSUE_ZERO, which issues
  // every time. Without that bit state 0 withdraws the request instead of issuing a zero.
  if (state == r->applied && !issue_zero) return;
  pm_log_printf(2, 2, "pm_handle_npa_resource: %s , state%d", SLEEP_S(r->name), state);
  if (state == 0 && !issue_zero) npa_complete_request(r->client);
  else npa_issue_scalar_request(r->client, state);
  r->applied = state;
}

}  // namespace

// A clock: 0 disables it, another state (kHz) sets that frequency and enables it. The
// clock driver counts enables, so only a change between off and on enables or
// disables, and an unchanged state does nothing.
void pm_apply_clock(pm_resource* r, uint32_t state) {
  ClockData& d = *static_cast<ClockData*>(r->data);
  pm_context* ctx = pm_get_context();
  // The Bluetooth calibration makes the same comparison before it calls here, so applied must keep
  // the old state until this function has run; setting it earlier would leave the clock
  // unswitched.
  if (state == r->applied) return;
  if (d.have_id && ctx->clock) {
    if (state == 0) {
      DalClock_DisableClock(ctx->clock, d.id);
    } else {
      uint32_t result = 0;
      // States are in kHz and this call takes Hz: 32000 becomes 32000000.
      DalClock_SetClockFrequency(ctx->clock, d.id, state * 1000, 3, &result);
      // Going from one running frequency to another must not enable again, or a single later
      // disable would leave the driver's count above zero and the clock running.
      if (r->applied == 0) DalClock_EnableClock(ctx->clock, d.id);
    }
  }
  r->applied = state;
}

namespace {

// The Bluetooth 32 MHz clock switches through the sleep-clock calibration.
void ApplyBt32m(pm_resource* r, uint32_t state) { pm_pfal_handle_bt_clock_cal(r, state); }

void ApplySleepMask(pm_resource* r, uint32_t state) {
  if (!r->client || state == r->applied) return;
  if (state == 0) npa_complete_request(r->client);
  else npa_issue_scalar_request(r->client, state);
  r->applied = state;
}

void ApplyBus(pm_resource* r, uint32_t state, uint32_t, void*) {
  BusData& d = *static_cast<BusData*>(r->data);
  if (!r->client) return;
  if (state) {
    // The issued flag is part of the test so that the same bandwidth is sent again after the
    // request has been completed.
    if (d.issued && d.vector.ib == d.last.ib && d.vector.ab == d.last.ab) return;
    d.last = d.vector;
    d.issued = true;
    pm_log_printf(2, 2, "icbarb_issue_request Ib=%d, Ab=%d", static_cast<uint32_t>(d.last.ib), static_cast<uint32_t>(d.last.ab));
    if (r->attributes & PM_RES_REQUEST_ATTRIBUTE) npa_set_request_attribute(r->client, 1);
    // The 64-bit ab value is passed as its low and high 32-bit halves, while ib goes as one 64-bit
    // value.
    const ICBArb_RequestType req = {2, 0, d.last.ib, static_cast<uint32_t>(d.last.ab), static_cast<uint32_t>(d.last.ab >> 32)};
    icbarb_issue_request(r->client, &req, 1);
  } else {
    if (r->attributes & PM_RES_REQUEST_ATTRIBUTE) npa_set_request_attribute(r->client, 1);
    pm_log_printf(0, 0, "icbarb_complete_request.");
    icbarb_complete_request(r->client);
    d.issued = false;
  }
  r->applied = state;
}

void ApplyRail(pm_resource* r, uint32_t state) {
  RailData& d = *static_cast<RailData*>(r->data);
  pm_log_printf(2, 2, "pm_pfal_handle_rail_resource:lut idx:%d, override_volt:%d", state, d.override_volt);
  // A voltage override can change while the row stays the same, so a nonzero override is issued
  // even for an unchanged state.
  if (state == r->applied && !d.override_volt) return;
  r->applied = state;
  const uint32_t words = RecordWords(d.kind);
  if (!d.modes || !words || state >= d.row_count) return;
  // Ordered like records and clients: index 0 sleep, index 1 active.
  const uint32_t modes[2] = {d.rows[state].sleep_mode, d.rows[state].active_mode};
  // Runs from 1 to 0, so the active set is issued before the sleep set.
  for (int i = 1; i >= 0; --i) {
    // The mode table is a flat array of records, so mode 3 of a linear regulator with nine triples
    // starts at word 3 * 27 = 81. Copying before the override is written means the voltage lands
    // in this rail's own record and the shared table stays unchanged.
    std::memcpy(d.records[i], d.modes + modes[i] * words, words * 4);
    if (d.override_volt) d.records[i][kVoltageWord] = d.override_volt;
    if (d.clients[i]) npa_issue_vector_request(d.clients[i], words, d.records[i]);
  }
  pm_log_printf(3, 3, "New %s PAM modes set, active: %d, sleep: %d", SLEEP_S(r->name), modes[1], modes[0]);
}

// --- Inits ---------------------------------------------------------------------------------------
uint32_t ClientType(const pm_resource* r) {
  // The suppressible bit is tested first. The vector type needs both bits of 0x1400; a word with
  // neither match, such as 0x40 or 0, becomes a required client.
  if (r->client_type & PM_CLIENT_TYPE_SUPPRESSIBLE) return NPA_CLIENT_SUPPRESSIBLE;
  if ((r->client_type & PM_CLIENT_TYPE_VECTOR) == PM_CLIENT_TYPE_VECTOR) return NPA_CLIENT_SUPPRESSIBLE_VECTOR;
  return NPA_CLIENT_REQUIRED;
}

// Called by NPA once the resource exists, which can be during InitClient or later. It issues the
// initial state itself, because pm_resources_init may by then have tried to apply it and been
// turned away for want of a client.
void ClientAvailable(void* context, uint32_t, void*, uint32_t) {
  pm_resource* r = static_cast<pm_resource*>(context);
  r->client = npa_create_sync_client(r->name, "/pyxa_pm", ClientType(r));
  if (!r->client) {
    pm_log_printf(1, 1, "pm: client creation failed on %s", SLEEP_S(r->name));
    return;
  }
  if (r->attributes & PM_RES_REQUEST_ATTRIBUTE) npa_set_request_attribute(r->client, 1);
  if (r->attributes & PM_RES_APPLY_INITIAL) {
    npa_issue_scalar_request(r->client, r->initial);
    // Recording the state makes a following initial apply of the same value a no-op.
    r->applied = r->initial;
  }
}
void InitClient(pm_resource* r) { npa_resource_available(r->name, ClientAvailable, r); }

void InitClock(pm_resource* r) {
  ClockData& d = *static_cast<ClockData*>(r->data);
  pm_context* ctx = pm_get_context();
  if (!ctx->clock || DalClock_GetClockId(ctx->clock, r->name, &d.id) != DAL_SUCCESS) {
    pm_log_printf(1, 1, "DalClock_GetClockId failed, clock %s", SLEEP_S(r->name));
    return;
  }
  d.have_id = true;
  uint32_t result = 0;
  // The initial value goes in as kHz, with 0x13 as the fourth argument, whereas pm_apply_clock
  // passes Hz with 3.
  DalClock_SetClockFrequency(ctx->clock, d.id, r->initial, 0x13, &result);
  DalClock_EnableClock(ctx->clock, d.id);
  // Keeps the initial apply from enabling the clock a second time. For the Bluetooth 32 MHz clock
  // it also makes the calibrated switch return at once, so no calibration sample is taken at
  // start-up.
  r->applied = r->initial;
}

void InitSleepClient(pm_resource* r) {
  // Both kvt resources open their client on the same sleep resource; the registration by name
  // below is what ties each client to its own low-power resource.
  r->client = npa_create_sync_client("/sleep/lpr", "/pm/client/", NPA_CLIENT_REQUIRED);
  if (!r->client) {
    pm_log_printf(1, 1, "pm: client creation failed on %s", SLEEP_S("/sleep/lpr"));
    return;
  }
  sleep_lpr_register_by_name(r->name, r->client);
  // With 0 taken as applied, kvt_pm's initial state 1 is issued by the first apply, while
  // kvt_ubsp's initial 0 issues nothing.
  r->applied = 0;
}

void BusAvailable(void* context, uint32_t, void*, uint32_t) {
  pm_resource* r = static_cast<pm_resource*>(context);
  const uint32_t count = sizeof kBusRoute / sizeof kBusRoute[0];
  // The arbiter's suppressible client is a suppressible vector client: the 0x1400 type
  // word asks for one as the plain suppressible bit does; only a required type does not.
  r->client = ClientType(r) != NPA_CLIENT_REQUIRED ? icbarb_create_suppressible_client("/pyxa_pm", kBusRoute, count)
                                                   : icbarb_create_client("/pyxa_pm", kBusRoute, count);
  if (!r->client) {
    pm_log_printf(1, 1, "pm: client creation failed on %s", SLEEP_S(r->name));
    return;
  }
  // The first issue happens here if the arbiter appears after pm_resources_init has run. If it
  // appears during the init, the later apply finds an equal vector already issued and returns.
  if (r->attributes & PM_RES_APPLY_INITIAL) r->apply_vector(r, r->initial, r->vector_length, nullptr);
}
void InitBus(pm_resource* r) { npa_resource_available("/icb/arbiter", BusAvailable, r); }

// The rail shares the clients its sibling PMIC client resource holds on the
// regulator, and the mode records of that regulator.
void InitRail(pm_resource* r) {
  RailData& d = *static_cast<RailData*>(r->data);
  // The sibling id sits in bits 8 to 15 of the attributes: 0xF03 gives 15, kvt_core, and 0x1103
  // gives 17, kvt_pa.
  pm_resource* sibling = Res(pm_res_sibling(r->attributes));
  npa_resource* pmic = sibling ? npa_find_resource(sibling->name) : nullptr;
  if (!pmic || !pmic->node || !pmic->node->data) {
    pm_log_printf(1, 1, "pm: no PMIC resource for rail %s", SLEEP_S(r->name));
    return;
  }
  const auto* desc = static_cast<const pm_client_resource_desc*>(pmic->node->data);
  // Dependencies come in pairs, the active handle first and the sleep handle second, and pair i /
  // 2 belongs to the descriptor of that index: dependencies 4 and 5 go with descriptor 2. The i +
  // 1 bound drops an incomplete last pair.
  for (uint32_t i = 0; i + 1 < pmic->node->dependency_count; i += 2) {
    const npa_node_dependency* dep = &pmic->node->dependencies[i];
    // The slashes in the regulator string make this match a whole path element, so a name that
    // merely begins with the same digits is not taken.
    if (!dep->name || !std::strstr(dep->name, d.regulator) || i / 2 >= desc->descriptor_count) continue;
    d.kind = desc->descriptors[i / 2].kind;
    d.modes = desc->descriptors[i / 2].table;
    d.clients[1] = dep[0].handle;
    d.clients[0] = dep[1].handle;
    const uint32_t words = RecordWords(d.kind);
    // Row 0's modes are loaded so that the records hold valid content before the first apply.
    std::memcpy(d.records[1], d.modes + d.rows[0].active_mode * words, words * 4);
    std::memcpy(d.records[0], d.modes + d.rows[0].sleep_mode * words, words * 4);
    // The initial state is row 0, so leaving applied at 0 would make ApplyRail skip the first
    // request.
    r->applied = 0xFFFFFFFFu;  // nothing issued yet
    return;
  }
  pm_log_printf(1, 1, "pm: no PMIC resource for rail %s", SLEEP_S(r->name));
}

// The arguments skip the run-time fields, which start as zero, empty or null. All entries share
// pm_resources_request.
#define RES(name, id, attr, ctype, initial, data, init, resolve, apply, vapply) \
  {name, id, attr, ctype, initial, 0, 0, 0, {}, nullptr, data, init, resolve, pm_resources_request, apply, vapply, nullptr, nullptr}
// Indexed by physical resource id, so the rows must keep the order of pm_res_id. Two entries may
// share a name, as with kvt_core: one holds a required client, the other a suppressible one with
// its own initial state. The cmem entry has a resolve but no apply, so its state is recorded and
// goes no further here.
pm_resource g_res[PM_RES_COUNT] = {
    RES("/core/cpu/vdd", PM_RES_CPU_VDD, 0x3, 0x40, 0, nullptr, InitClient, nullptr, ApplyScalar, nullptr),
    RES("/clk/cpu", PM_RES_CPU_CLK, 0x3, 0x40, 240000, &g_cpu_clk, InitClient, ResolveCpuClk, ApplyScalar, nullptr),
    RES("slvs_common_slp_clk", PM_RES_SLP_CLK, 0x3, 0, 32, &g_slp_clk, InitClock, nullptr, pm_apply_clock, nullptr),
    RES("slvs_common_bt_32m_clk", PM_RES_BT_32M_CLK, 0x3, 0, 32000, &g_bt32_clk, InitClock, ResolveBt32m, ApplyBt32m, nullptr),
    RES("slvs_common_bt_fm_19m_clk", PM_RES_BTFM_19M_CLK, 0x3, 0, 19200, &g_btfm_clk, InitClock, ResolveBtFm19m, pm_apply_clock, nullptr),
    RES("/core/cmem", PM_RES_CMEM, 0x3, 0, 1, nullptr, nullptr, ResolveCmem, nullptr, nullptr),
    RES("/icb/arbiter", PM_RES_ICB_ARBITER, 0x7, PM_CLIENT_TYPE_VECTOR, 16, &g_bus, InitBus, ResolveBus, nullptr, ApplyBus),
    RES("/clk/bimc", PM_RES_BIMC, 0xB, PM_CLIENT_TYPE_SUPPRESSIBLE, 20000, nullptr, InitClient, nullptr, ApplyScalar, nullptr),
    RES("/clk/snoc", PM_RES_SNOC, 0xB, PM_CLIENT_TYPE_SUPPRESSIBLE, 20000, nullptr, InitClient, nullptr, ApplyScalar, nullptr),
    RES("/pmic/client/kvt1", PM_RES_KVT1, 0, 0, 2, nullptr, nullptr, nullptr, nullptr, nullptr),
    RES("/pmic/client/rail_cx", PM_RES_RAIL_CX, 0, 0, 4, nullptr, nullptr, nullptr, nullptr, nullptr),
    RES("/pmic/client/rail_mx", PM_RES_RAIL_MX, 0, 0, 5, nullptr, nullptr, nullptr, nullptr, nullptr),
    RES("/core/cpu/latency", PM_RES_CPU_LATENCY, 0x3, 0x40, 2, nullptr, InitClient, ResolveLatency, ApplyScalar, nullptr),
    RES("kvt_ubsp", PM_RES_KVT_UBSP, 0x3, 0, 0, nullptr, InitSleepClient, ResolveUbsp, ApplySleepMask, nullptr),
    RES("kvt_pm", PM_RES_KVT_PM, 0x3, 0, 1, nullptr, InitSleepClient, nullptr, ApplySleepMask, nullptr),
    RES("/pmic/client/kvt_core", PM_RES_KVT_CORE, 0x3, 0x40, 0, nullptr, InitClient, nullptr, ApplyScalar, nullptr),
    RES("/pmic/client/kvt_core", PM_RES_KVT_CORE_SLEEP, 0x3, PM_CLIENT_TYPE_SUPPRESSIBLE, 3, nullptr, InitClient, nullptr, ApplyScalar, nullptr),
    RES("/pmic/client/kvt_pa", PM_RES_KVT_PA, 0x3, 0x40, 0, nullptr, InitClient, nullptr, ApplyScalar, nullptr),
    RES("/pmic/client/kvt_pa", PM_RES_KVT_PA_SLEEP, 0x3, PM_CLIENT_TYPE_SUPPRESSIBLE, 4, nullptr, InitClient, nullptr, ApplyScalar, nullptr),
    RES("ldo11", PM_RES_LDO11, 0xF03, 0, 0, &g_core_rail, InitRail, ResolveCoreRail, ApplyRail, nullptr),
    RES("ldo19", PM_RES_LDO19, 0x1103, 0, 0, &g_pa_rail, InitRail, ResolvePaRail, ApplyRail, nullptr),
};
#undef RES

// The low-power image's requests: {kind, resource id, restore value}; kind 1 "clk2",
// 2 "clk1", 3 a "bmas" bus master, 4 a "bslv" bus slave.
struct UbspRequest {
  uint8_t kind;
  uint32_t id;
  uint32_t restore;
};
constexpr UbspRequest kUbspRequests[] = {{1, 0, 0}, {2, 1, 0}, {3, 3, 60000000}, {4, 0, 60000000}, {4, 24, 60000000}};
constexpr uint32_t kUbspAckMask = 0x60;

// Writes the word byte by byte, lowest byte first, because the record fields do not fall on word
// boundaries: 5 is stored as 05 00 00 00.
void PutWord(uint32_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out_byte(at + i, static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

pm_resource* pm_resource_table(void) { return g_res; }
pm_vres* pm_vres_table(void) { return g_vres; }

void pm_event_hook(uint32_t, uint32_t) {}
void pm_pfal_event_hook(uint32_t client, uint32_t state) { pm_event_hook(client, state); }

void pm_resources_request(pm_resource* r, pm_vres* from, uint32_t value) {
  pm_log_printf(3, 3, "  pm_resources_request: %s, from:%s, request:%d", SLEEP_S(r->name), SLEEP_S(from->name), value);
  pm_request_slot* free_slot = nullptr;
  // The whole list is searched for the source before a free slot is used, so one virtual resource
  // cannot hold two slots. A slot is not released: a request of 0 stays in place, which
  // ResolveRail relies on to see a latency vote.
  for (pm_request_slot& s : r->requests) {
    if (s.from == from) {
      s.value = value;
      return;
    }
    if (!s.from && !free_slot) free_slot = &s;
  }
  if (free_slot) *free_slot = {from, value};  // a fifth source is ignored
}

// A result of 0 can also mean that the source holds a request of 0; a caller that must know the
// difference has to look at the slots.
uint32_t pm_request_from(const pm_resource* r, uint8_t vres_id) {
  for (const pm_request_slot& s : r->requests)
    if (s.from && s.from->id == vres_id) return s.value;
  return 0;
}

void pm_apply_resources(pm_context* ctx, uint32_t mask) {
  pm_log_printf(1, 1, "+pm_apply_resources res_mask=%x", mask);
  // Ids are applied in ascending order, whatever order the votes came in. The resolved state is
  // used as it stands, so the resolves must have run before this call.
  for (uint32_t id = 0; id < PM_RES_COUNT; ++id) {
    pm_resource* r = ctx->res[id];
    if (!(mask >> id & 1) || !r) continue;
    if (r->apply) {
      pm_log_printf(2, 2, "  pm_apply resource %s,state=%d", SLEEP_S(r->name), r->resolved);
      r->apply(r, r->resolved);
    } else if (r->apply_vector) {
      pm_log_printf(2, 2, "  pm_apply resource%s,vector size=%d", SLEEP_S(r->name), r->vector_length);
      r->apply_vector(r, r->resolved, r->vector_length, nullptr);
    }
  }
}

void pm_resources_init(pm_context* ctx) {
  for (uint32_t id = 0; id < PM_RES_COUNT; ++id) {
    pm_resource* r = ctx->res[id];
    if (!r) continue;
    r->owner = ctx;
    // Before the first resolve, an apply then uses the starting state.
    r->resolved = r->initial;
    if (r->init) r->init(r);
    if (!(r->attributes & PM_RES_APPLY_INITIAL)) continue;
    // This follows the init, which may already have applied the same state; the applies compare
    // with what they recorded and skip it. Where the client is still to come, they return and the
    // availability callback issues the state.
    if (r->apply_vector) r->apply_vector(r, r->initial, r->vector_length, nullptr);
    else if (r->apply) r->apply(r, r->initial);
  }
}

bool pm_bus_vector(uint64_t* ib, uint64_t* ab) {
  *ib = g_bus.last.ib;
  *ab = g_bus.last.ab;
  // The two outputs are written in both cases; after a completed request they still show the last
  // issued bandwidth.
  return g_bus.issued;
}

void pm_copy_ubsp_requests(pm_context* ctx) {
  if (!ctx->ubsp_buffer) return;
  const uint32_t count = sizeof kUbspRequests / sizeof kUbspRequests[0];
  // The first three bytes of the buffer are left alone. The count is at offset 3, the acknowledge
  // mask at 7, and records of 9 bytes follow from 11, so five records end at 11 + 45 = 56, within
  // the 101-byte buffer.
  PutWord(ctx->ubsp_buffer + 3, count);
  PutWord(ctx->ubsp_buffer + 7, kUbspAckMask);
  uint32_t at = ctx->ubsp_buffer + 11;
  for (const UbspRequest& q : kUbspRequests) {
    out_byte(at, q.kind);
    PutWord(at + 1, q.id);
    PutWord(at + 5, q.restore);
    at += 9;
  }
}

// --- What the unit test reads ---------------------------------------------------------------
namespace {
bool IsRail(const pm_resource* r) { return r && (r->id == PM_RES_LDO11 || r->id == PM_RES_LDO19) && r->data; }
bool IsClock(const pm_resource* r) {
  return r && (r->id == PM_RES_SLP_CLK || r->id == PM_RES_BT_32M_CLK || r->id == PM_RES_BTFM_19M_CLK) && r->data;
}
}  // namespace

const pm_ldo_desc* pm_ldo_descriptor(const pm_resource* r) {
  return IsRail(r) ? &static_cast<const RailData*>(r->data)->ldo : nullptr;
}

// The records are kept as the rail issued them: index 0 the sleep set, 1 the active set.
const uint32_t* pm_ldo_set_request(const pm_resource* r, uint32_t set) {
  // The public numbering is the reverse of the storage: set 0 (active) reads records[1] and set 1
  // (sleep) reads records[0].
  if (!IsRail(r) || set > 1) return nullptr;
  const RailData& d = *static_cast<const RailData*>(r->data);
  if (!d.modes || RecordWords(d.kind) != PM_LDO_WORDS) return nullptr;
  return d.records[set == 0 ? 1 : 0];
}

bool pm_resource_clock_id(const pm_resource* r, ClockIdType* id) {
  // On failure *id is left as it was.
  if (!IsClock(r) || !id) return false;
  const ClockData& d = *static_cast<const ClockData*>(r->data);
  if (!d.have_id) return false;
  *id = d.id;
  return true;
}

// The mux of the clock's domain: M and N of its counter (M 0 when it has none), the
// integer divider, and L as the multiple of the 19.2 MHz reference its source runs at
// (1 for the crystal, the PLL's L value for the PLL).
const pm_clk_mux_config* pm_detect_clk_mux_config(const pm_resource* r) {
  // One static result is shared by all calls, so a caller must copy what it needs before asking
  // about another clock.
  static pm_clk_mux_config config;
  if (!IsClock(r)) return nullptr;
  ClockDrvCtxt& drv = Clock_Driver();
  ClockNodeType* clock = drv.initialised ? Clock_FindClock(drv, r->name) : nullptr;
  if (!clock || !clock->domain || !clock->domain->hal) return nullptr;
  HAL_clk_ClockMuxConfig mux{};
  HAL_clk_DetectClockMuxConfig(clock->domain->hal, &mux);
  uint32_t l = 0;
  if (mux.source == HAL_CLK_SOURCE_XO) l = 1;
  else if (mux.source == HAL_CLK_SOURCE_PLL) {
    HAL_clk_PLLConfig pll{};
    HAL_clk_DetectPLLConfig(HAL_CLK_SOURCE_PLL, &pll);
    l = pll.l;
  }
  // N of 0 means the domain has no counter in use, and M is then reported as 0 whatever the
  // register held.
  config.m = static_cast<uint16_t>(mux.n ? mux.m : 0);
  config.n = static_cast<uint16_t>(mux.n);
  config.l = static_cast<uint16_t>(l);
  // The hardware layer's divider value counts half steps, so 12 is reported as 6; an odd value
  // loses its half.
  config.divider = static_cast<uint16_t>(mux.divider / 2);
  return &config;
}
