// Clock driver (device 0x02000145): clocks by name with reference-counted
// enables, per-domain frequency plans, the sources behind them, the core rail
// votes in a required and a suppressible table, resets, measurement and the
// power domain. Register programming is the hardware layer's.
#include "clock_driver.h"

#include "clock.h"

#include <cstring>

#include "busywait.h"
#include "chip_info.h"
#include "chip_io.h"
#include "dal_chipinfo.h"
#include "dal_hwio.h"
#include "dal_props.h"
#include "dalsys_log.h"
#include "driver_slots.h"
#include "hw_wait.h"
#include "npa.h"
#include "sys_m.h"
#include "tracer.h"

namespace {

// The single driver context. Helpers such as VoltageRequest, EnableDomain, Clock_EnableSource and
// Clock_SetDomainConfig take no lock of their own, so a caller must already hold drv.sync, as
// EnableClock and SetClockFrequency do through Locked.
ClockDrvCtxt g_drv;

constexpr uint32_t kOnPolls = 150;  // 1 us apart

void Fatal(const char* fmt, uint32_t a = 0, uint32_t b = 0) {
  DALSYS_LogEvent(DALDEVICEID_CLOCK, DALSYS_LOGEVENT_FATAL_ERROR, fmt, a, b);
}

// The same kind of event can have one bit in an object's own flags and a different one in the
// driver-wide word, hence the two masks. Either one turns the log line on.
bool LogFlag(const ClockDrvCtxt& drv, uint32_t own, uint32_t global, uint32_t bit) {
  return (own & bit) || (drv.flags & global);
}

// nargs says how many of a, b and c carry data; the unused ones go out as 0.
void Trace(uint32_t event, uint32_t nargs, uint32_t a, uint32_t b = 0, uint32_t c = 0) {
  tracer_event_simple_vargs(event, nargs, a, b, c);
}

// --- Voltage --------------------------------------------------------------------------
ClockVoteTableType& Table(ClockDrvCtxt& drv, bool suppressible) {
  return suppressible ? drv.suppressible : drv.required;
}

// Brings one table's rail request in line with its counts. The result is the highest level above
// floor that still has a voter, or floor itself. With t.level 5, count[4] at 1 and floor 3 the
// loop stops at 4; with no voter above 3 it would settle on 3.
void UpdateRail(ClockVoteTableType& t, uint32_t floor) {
  uint32_t level = floor;
  if (floor <= t.level) {
    // Nothing above t.level can have a voter unless it is the floor being requested now, so the
    // scan starts there and goes down. The clamp keeps the index inside count.
    for (uint32_t l = t.level < CLOCK_VOLTAGE_LEVELS ? t.level : CLOCK_VOLTAGE_LEVELS - 1; l > floor; --l) {
      if (t.count[l]) {
        level = l;
        break;
      }
    }
  }
  if (level != t.level && t.client) {
    // A drop may go out without waiting, since a rail that falls late is still high enough. A
    // raise is sent without this attribute because the caller goes on to switch hardware that
    // depends on the new level.
    if (level < t.level) npa_set_request_attribute(t.client, NPA_REQUEST_FIRE_AND_FORGET);
    npa_issue_scalar_request(t.client, level);
  }
  // The level is recorded even while there is no client; RailAvailable sends the recorded value
  // once the client exists.
  t.level = level;
}

// Moves one voter from its old level and table to the wanted ones. The vote structure remembers
// what was counted, so it must be changed nowhere else while it is live, or the decrement would
// hit the wrong slot. Level 0 means no vote and is not counted.
DALResult VoltageRequest(ClockDrvCtxt& drv, ClockVoteType* vote, ClockVoteType want) {
  if (want.level >= CLOCK_VOLTAGE_LEVELS) return DAL_ERROR;
  if (want.level == vote->level && want.suppressible == vote->suppressible) return DAL_SUCCESS;
  ClockVoteTableType& next = Table(drv, want.suppressible);
  ClockVoteTableType& prev = Table(drv, vote->suppressible);
  // Before the rail client exists, levels 1 to 4 are merely recorded, but 5 and above are refused
  // because the rail cannot yet be raised for them. The old vote stays untouched on this path.
  if (!next.client && want.level >= 5) {
    Fatal("Clock_VoltageRequest received [%d] prior to communication with RPM", want.level);
    return DAL_ERROR;
  }
  // The counts are changed before either rail update, so both scans see the final state. When both
  // votes are in the same table, next and prev are the same object and the second update simply
  // recomputes the maximum.
  if (prev.count[vote->level] > 0) --prev.count[vote->level];
  if (want.level) ++next.count[want.level];
  *vote = want;
  // The table that gains the vote is updated first and the losing one second. A vote that moves
  // from required to suppressible is therefore already covered by its new table when the old
  // request falls.
  UpdateRail(next, want.level);
  UpdateRail(prev, 0);
  return DAL_SUCCESS;
}

// --- Sources ------------------------------------------------------------------------
void SwitchSource(ClockDrvCtxt& drv, ClockSourceNodeType* s, bool on, bool suppressible) {
  if (on) {
    // Voltage comes before the source starts. Going the other way, the vote is dropped after the
    // source has been stopped, so the source does not run below its configured level.
    VoltageRequest(drv, &s->vote, {s->config.voltage, suppressible});
    if (s->client) npa_issue_scalar_request(s->client, suppressible ? 0 : 2);
    else if (s->config.options & CLOCK_SOURCE_VOTABLE) HAL_clk_EnableSourceVote(s->id);
    else HAL_clk_EnableSource(s->id);
  } else {
    if (s->client) npa_issue_scalar_request(s->client, 0);
    else if (s->config.options & CLOCK_SOURCE_VOTABLE) HAL_clk_DisableSourceVote(s->id);
    else HAL_clk_DisableSource(s->id);
  }
  if (LogFlag(drv, s->flags, CLOCK_FLAG_LOG_SOURCE_STATE_CHANGE, CLOCK_FLAG_LOG_STATE_CHANGE))
    ULogFront_RealTimePrintf(drv.log, 2, "source_%d (Enabled: %d)", s->id, on ? 1 : 0);
  if (!on) VoltageRequest(drv, &s->vote, {0, suppressible});
  Trace(CLOCK_EVENT_SOURCE_STATUS, 2, s->id, on ? 1 : 0);
}

// --- Domains --------------------------------------------------------------------------
DALResult EnableDomain(ClockDrvCtxt& drv, ClockDomainNodeType* d, uint32_t clock_flags) {
  // The kind comes from the clock's flags and the domain's flags together. DisableDomain works it
  // out the same way, so these flags must not change between an enable and its disable, or the
  // wrong count would drop.
  bool suppressible = ((clock_flags | d->flags) & CLOCK_FLAG_SUPPRESSIBLE) != 0;
  // A domain without a row has no known voltage need and places no vote; Clock_SetDomainConfig
  // votes once a row is chosen while the domain is in use.
  bool votes = !(d->flags & CLOCK_FLAG_DOMAIN_NO_VOLTAGE) && d->row;
  if (suppressible) {
    if (d->ref_suppressible == 0) {
      if (d->source && Clock_EnableSource(drv, d->source, true) != DAL_SUCCESS) return DAL_ERROR;
      // If required references exist, the domain's vote already sits in the required table and
      // must not be weakened to a suppressible one.
      if (d->ref == 0 && votes) VoltageRequest(drv, &d->vote, {d->row->voltage, true});
    }
    ++d->ref_suppressible;
  } else {
    if (d->ref == 0) {
      if (d->source && Clock_EnableSource(drv, d->source, false) != DAL_SUCCESS) return DAL_ERROR;
      // This also upgrades an existing suppressible vote: VoltageRequest takes it out of that
      // table and counts it in the required one.
      if (votes) VoltageRequest(drv, &d->vote, {d->row->voltage, false});
    }
    ++d->ref;
  }
  return DAL_SUCCESS;
}

// Undoes EnableDomain: the source reference goes first and the voltage vote after it. A call with
// the count at 0 changes nothing.
void DisableDomain(ClockDrvCtxt& drv, ClockDomainNodeType* d, uint32_t clock_flags) {
  bool suppressible = ((clock_flags | d->flags) & CLOCK_FLAG_SUPPRESSIBLE) != 0;
  bool votes = !(d->flags & CLOCK_FLAG_DOMAIN_NO_VOLTAGE) && d->row;
  if (suppressible) {
    if (d->ref_suppressible == 1) {
      if (d->source) Clock_DisableSource(drv, d->source, true, false);
      if (d->ref == 0 && votes) VoltageRequest(drv, &d->vote, {0, true});
    }
    if (d->ref_suppressible > 0) --d->ref_suppressible;
  } else {
    if (d->ref == 1) {
      if (d->source) Clock_DisableSource(drv, d->source, false, false);
      if (votes) {
        // Suppressible users remain, so the vote changes table instead of vanishing. At row
        // voltage 3, required count[3] loses one and suppressible count[3] gains one.
        if (d->ref_suppressible) VoltageRequest(drv, &d->vote, {d->row->voltage, true});
        else VoltageRequest(drv, &d->vote, {0, false});
      }
    }
    if (d->ref > 0) --d->ref;
  }
}

// --- Plans ----------------------------------------------------------------------------
const ClockMuxConfigType* FindConfig(const ClockDrvCtxt& drv, const ClockMuxConfigType* plan, uint32_t hz,
                                     uint32_t rule) {
  if (!plan || rule > CLOCK_FREQUENCY_HZ_CLOSEST) return nullptr;
  const ClockMuxConfigType* higher = nullptr;
  const ClockMuxConfigType* lower = nullptr;
  for (const ClockMuxConfigType* r = plan; r->freq_hz; ++r) {
    if (!Clock_RowPasses(drv, r)) continue;
    // Rows for the three external inputs are left to SelectExternalSource, since they need an
    // input and dividers that the caller supplies.
    if (r->source >= HAL_CLK_SOURCE_EXTERNAL && r->source <= HAL_CLK_SOURCE_EXTERNAL + 2) continue;
    if (r->freq_hz == hz) return r;
    if (r->freq_hz > hz && (!higher || r->freq_hz < higher->freq_hz)) higher = r;
    if (r->freq_hz < hz && (!lower || r->freq_hz > lower->freq_hz)) lower = r;
  }
  if (rule == CLOCK_FREQUENCY_HZ_AT_LEAST) return higher;
  if (rule == CLOCK_FREQUENCY_HZ_AT_MOST) return lower;
  // Closest with candidates on one side alone takes that side, and null if there are none at all.
  if (!higher || !lower) return higher ? higher : lower;
  // The comparison is strict, so a tie goes to the lower frequency: 250 between 200 and 300 gives
  // 200.
  return (higher->freq_hz - hz) < (hz - lower->freq_hz) ? higher : lower;
}

// The unit flags share the match word with the rule, which sits in the low four bits. If both unit
// flags are set, MHz wins; with neither, the frequency is in Hz.
uint32_t UnitOf(uint32_t match) {
  if (match & CLOCK_FREQUENCY_MHZ) return 1000000;
  if (match & CLOCK_FREQUENCY_KHZ) return 1000;
  return 1;
}

// An id is the chip address of a record in one of the driver's arrays; anything
// else is no record.
template <typename T>
T* Record(T* array, uint32_t count, uint32_t id) {
  uint32_t base = 0;
  // The id < base test must come before the subtraction, which would otherwise wrap around to a
  // huge offset.
  if (!id || !array || !host_to_chip(array, &base) || id < base) return nullptr;
  uint32_t offset = id - base;
  // The offset must fall on the start of a record within the count. With 20-byte records and a
  // count of 3, offset 40 is record 2, while 30 (mid-record) and 60 (past the end) are refused.
  if (offset % sizeof(T) != 0 || offset / sizeof(T) >= count) return nullptr;
  return &array[offset / sizeof(T)];
}
ClockNodeType* Node(ClockIdType id) { return Record(g_drv.clocks, g_drv.clock_count, id); }
ClockPowerDomainNodeType* PowerDomain(ClockPowerDomainIdType id) {
  return Record(g_drv.power_domains, g_drv.power_domain_count, id);
}

// Holds the driver lock for a scope, so that the many early error returns below release it too.
struct Locked {
  explicit Locked(ClockDrvCtxt& d) : drv(d) { DALSYS_SyncEnter(drv.sync); }
  ~Locked() { DALSYS_SyncLeave(drv.sync); }
  ClockDrvCtxt& drv;
};

// --- Interface ------------------------------------------------------------------------
DALResult GetClockId(DalDeviceHandle*, const char* name, ClockIdType* id) {
  ClockNodeType* c = name ? Clock_FindClock(g_drv, name) : nullptr;
  *id = Clock_Id(c);
  return c ? DAL_SUCCESS : DAL_ERROR;
}

bool OnPollDone(void* p) { return HAL_clk_IsClockOn(static_cast<ClockNodeType*>(p)->hal); }

// The first enable brings up source and voltage through the domain, then the clock itself, and
// then waits for it to report on. Later enables add to the count without touching the hardware.
DALResult EnableClock(DalDeviceHandle*, ClockIdType id) {
  ClockNodeType* c = Node(id);
  if (!c) return DAL_ERROR;
  Locked lock(g_drv);
  if (c->ref == 0) {
    // On failure here the clock's count has not been raised and its hardware has not been touched.
    if (c->domain && EnableDomain(g_drv, c->domain, c->flags) != DAL_SUCCESS) return DAL_ERROR;
    HAL_clk_EnableClock(c->hal);
    if (LogFlag(g_drv, c->flags, CLOCK_FLAG_LOG_STATE_CHANGE, CLOCK_FLAG_LOG_STATE_CHANGE))
      ULogFront_RealTimePrintf(g_drv.log, 1, "%s (Enabled: 1)", ulog_address(c->name));
    // Clocks whose hardware offers no on-status are taken as running without a poll.
    if (HAL_clk_IsClockSupported(c->hal, HAL_CLK_CLOCK_API_ISON) && !hw_wait_polls(OnPollDone, c, 1, kOnPolls - 1)) {
      // A clock that stays off is reported, and the enable fails; the count is
      // kept so that the caller's disable still balances it.
      DALSYS_LogEvent(DALDEVICEID_CLOCK, DALSYS_LOGEVENT_WARNING, "Unable to turn ON clock: %s.", c->name);
      ++c->ref;
      Trace(CLOCK_EVENT_CLOCK_STATUS, 3, HAL_clk_GetClockDebugId(c->hal), 1, c->ref);
      return DAL_ERROR;
    }
  }
  ++c->ref;
  Trace(CLOCK_EVENT_CLOCK_STATUS, 3, HAL_clk_GetClockDebugId(c->hal), 1, c->ref);
  return DAL_SUCCESS;
}

DALResult DisableClock(DalDeviceHandle*, ClockIdType id) {
  ClockNodeType* c = Node(id);
  if (!c) return DAL_ERROR;
  Locked lock(g_drv);
  // The hardware is switched off on the last reference, and not at all when the clock or the whole
  // driver is flagged to stay on. The count still falls in that case.
  if (c->ref == 1 && !((c->flags | g_drv.flags) & CLOCK_FLAG_LEAVE_ALWAYS_ON)) {
    // The clock stops before its domain is released; the reverse order could take source or
    // voltage away from a running clock.
    HAL_clk_DisableClock(c->hal);
    if (LogFlag(g_drv, c->flags, CLOCK_FLAG_LOG_STATE_CHANGE, CLOCK_FLAG_LOG_STATE_CHANGE))
      ULogFront_RealTimePrintf(g_drv.log, 1, "%s (Enabled: 0)", ulog_address(c->name));
    if (c->domain) DisableDomain(g_drv, c->domain, c->flags);
  }
  if (c->ref > 0) --c->ref;
  Trace(CLOCK_EVENT_CLOCK_STATUS, 3, HAL_clk_GetClockDebugId(c->hal), 0, c->ref);
  return DAL_SUCCESS;
}

// Converts the request to Hz, picks a plan row and applies it to the clock's domain, so it changes
// the rate for all clocks that share the domain. The result is the frequency of the chosen row,
// not the one asked for.
DALResult SetClockFrequency(DalDeviceHandle*, ClockIdType id, uint32_t freq, uint32_t match, uint32_t* result) {
  if (result) *result = 0;
  ClockNodeType* c = Node(id);
  if (!c || !c->domain) return DAL_ERROR;
  uint32_t unit = UnitOf(match);
  uint64_t hz = uint64_t{freq} * unit;
  // The product is formed in 64 bits and capped. A request for 5000 MHz would be 5000000000 Hz,
  // more than 32 bits hold, and becomes 4294967295; unclamped it would wrap to a low frequency and
  // match the wrong row.
  if (hz > 0xFFFFFFFFu) hz = 0xFFFFFFFFu;
  const ClockMuxConfigType* row = FindConfig(g_drv, c->domain->plan, static_cast<uint32_t>(hz), match & 0xF);
  if (!row) return DAL_ERROR;
  {
    Locked lock(g_drv);
    // Reapplying the current row would reprogram the mux for nothing, so it is skipped and the
    // call still succeeds.
    if (row != c->domain->row) {
      if (Clock_SetDomainConfig(g_drv, c->domain, row) != DAL_SUCCESS) return DAL_ERROR;
      if (LogFlag(g_drv, c->flags, CLOCK_FLAG_LOG_FREQ_CHANGE, CLOCK_FLAG_LOG_FREQ_CHANGE))
        ULogFront_RealTimePrintf(g_drv.log, 2, "%s (Freq: %lu)", ulog_address(c->name), row->freq_hz);
    }
  }
  // Reported in the caller's unit and rounded down: a 19200000 Hz row asked for in MHz gives 19.
  if (result) *result = row->freq_hz / unit;
  Trace(CLOCK_EVENT_CLOCK_FREQ, 2, HAL_clk_GetClockDebugId(c->hal), row->freq_hz);
  return DAL_SUCCESS;
}

// Programs the clock's own divider. The domain's row stays as it was, so GetClockFrequency goes on
// reporting the domain rate without this division.
DALResult SetClockDivider(DalDeviceHandle*, ClockIdType id, uint32_t divider) {
  ClockNodeType* c = Node(id);
  if (!c) return DAL_ERROR;
  Locked lock(g_drv);
  HAL_clk_ConfigClockDivider(c->hal, divider);
  if (LogFlag(g_drv, c->flags, CLOCK_FLAG_LOG_CONFIG_CHANGE, CLOCK_FLAG_LOG_CONFIG_CHANGE))
    ULogFront_RealTimePrintf(g_drv.log, 2, "%s (Divider: %lu)", ulog_address(c->name), divider);
  return DAL_SUCCESS;
}

DALResult InvertClock(DalDeviceHandle*, ClockIdType, uint32_t) { return DAL_ERROR; }

// A pulse runs both blocks, assert and then deassert. Any other value than the three known ones
// leaves the hardware alone and still returns success.
DALResult ResetClock(DalDeviceHandle*, ClockIdType id, uint32_t reset) {
  ClockNodeType* c = Node(id);
  if (!c) return DAL_ERROR;
  Locked lock(g_drv);
  bool log = LogFlag(g_drv, c->flags, CLOCK_FLAG_LOG_RESET, CLOCK_FLAG_LOG_RESET);
  if (reset == CLOCK_RESET_ASSERT || reset == CLOCK_RESET_PULSE) {
    HAL_clk_ResetClock(c->hal, true);
    if (log) ULogFront_RealTimePrintf(g_drv.log, 1, "%s (Reset: 1)", ulog_address(c->name));
  }
  if (reset == CLOCK_RESET_DEASSERT || reset == CLOCK_RESET_PULSE) {
    HAL_clk_ResetClock(c->hal, false);
    if (log) ULogFront_RealTimePrintf(g_drv.log, 1, "%s (Reset: 0)", ulog_address(c->name));
  }
  return DAL_SUCCESS;
}

DALResult IsClockEnabled(DalDeviceHandle*, ClockIdType id, uint8_t* on) {
  if (on) *on = 0;
  ClockNodeType* c = Node(id);
  if (!c || !on) return DAL_ERROR;
  *on = HAL_clk_IsClockEnabled(c->hal) ? 1 : 0;
  return DAL_SUCCESS;
}

DALResult IsClockOn(DalDeviceHandle*, ClockIdType id, uint8_t* on) {
  if (on) *on = 0;
  ClockNodeType* c = Node(id);
  if (!c || !on) return DAL_ERROR;
  *on = HAL_clk_IsClockOn(c->hal) ? 1 : 0;
  return DAL_SUCCESS;
}

// Gives the planned rate if a row has been applied. Otherwise it is worked out from the mux
// setting found in hardware, which covers domains still running as they were at start-up. A result
// of 0 means no domain or an unlisted source.
uint32_t FrequencyOf(ClockDrvCtxt& drv, ClockNodeType* c) {
  ClockDomainNodeType* d = c->domain;
  if (!d) return 0;
  if (d->row) return d->row->freq_hz;
  HAL_clk_ClockMuxConfig cfg;
  HAL_clk_DetectClockMuxConfig(d->hal, &cfg);
  ClockSourceNodeType* s = Clock_Source(drv, cfg.source);
  if (!s) return 0;
  uint64_t hz = s->config.freq_hz;
  // The divider is held in half steps, so it is twice the real ratio: 3 divides by 1.5 and 8 by 4.
  // Values 0 to 2 leave the rate as it is. A 800000000 Hz source with divider 8 gives 200000000,
  // and m 1 with n 4 then gives 50000000.
  if (cfg.divider > 2) hz = hz * 2 / cfg.divider;
  // Multiplying by m before dividing by n keeps the precision, and the 64-bit value leaves room
  // for the product.
  if (cfg.m > 1) hz *= cfg.m;
  if (cfg.n > 1) hz /= cfg.n;
  return static_cast<uint32_t>(hz);
}

DALResult GetClockFrequency(DalDeviceHandle*, ClockIdType id, uint32_t* hz) {
  if (hz) *hz = 0;
  ClockNodeType* c = Node(id);
  if (!c || !hz) return DAL_ERROR;
  *hz = FrequencyOf(g_drv, c);
  return DAL_SUCCESS;
}

// Feeds the domain from one of three external inputs. The index and divider settings come from the
// caller; the plan's external rows serve to find the voltage and the frequency to record.
DALResult SelectExternalSource(DalDeviceHandle*, ClockIdType id, uint32_t freq, uint32_t index, uint32_t divider,
                               uint32_t m, uint32_t n, uint32_t dval) {
  ClockNodeType* c = Node(id);
  if (!c || !c->domain || index >= 3 || freq == 0) return DAL_ERROR;
  ClockDomainNodeType* d = c->domain;
  const ClockMuxConfigType* found = nullptr;
  const ClockMuxConfigType* last = nullptr;
  for (const ClockMuxConfigType* r = d->plan; r && r->freq_hz; ++r) {
    if (r->source < HAL_CLK_SOURCE_EXTERNAL || r->source > HAL_CLK_SOURCE_EXTERNAL + 2) continue;
    if (!Clock_RowPasses(g_drv, r)) continue;
    last = r;
    // Takes the first row in plan order that reaches freq, not the smallest, so the external rows
    // need to be in ascending order. If none reaches it, the last usable one stands in.
    if (!found && r->freq_hz >= freq) found = r;
  }
  if (!found) found = last;
  if (!found) return DAL_ERROR;
  Locked lock(g_drv);
  bool votes = (d->ref || d->ref_suppressible) && !(d->flags & CLOCK_FLAG_DOMAIN_NO_VOLTAGE);
  // A raise happens before the mux is switched and a drop after it, so the level covers both the
  // old and the new setting during the change.
  if (votes && found->voltage > d->vote.level) VoltageRequest(g_drv, &d->vote, {found->voltage, d->vote.suppressible});
  HAL_clk_ClockMuxConfig cfg = {HAL_CLK_SOURCE_EXTERNAL + index, divider, m, n, dval};
  HAL_clk_ConfigClockMux(d->hal, &cfg);
  if (votes && found->voltage < d->vote.level) VoltageRequest(g_drv, &d->vote, {found->voltage, d->vote.suppressible});
  if (d->source && d->ref) Clock_DisableSource(g_drv, d->source, (d->flags & CLOCK_FLAG_SUPPRESSIBLE) != 0, false);
  // An external input has no source node, so a later EnableDomain has no source to enable.
  d->source = nullptr;
  // From here on GetClockFrequency reports this row's frequency, which may differ from the freq
  // passed in.
  d->row = found;
  return DAL_SUCCESS;
}

DALResult GetPowerDomainId(DalDeviceHandle*, const char* name, ClockPowerDomainIdType* id) {
  *id = 0;
  for (uint32_t i = 0; name && i < g_drv.power_domain_count; ++i) {
    if (std::strcmp(g_drv.power_domains[i].name, name) == 0) {
      (void)host_to_chip(&g_drv.power_domains[i], id);
      return DAL_SUCCESS;
    }
  }
  return DAL_ERROR;
}

DALResult EnablePowerDomain(DalDeviceHandle*, ClockPowerDomainIdType id) {
  ClockPowerDomainNodeType* pd = PowerDomain(id);
  if (!pd) return DAL_ERROR;
  Locked lock(g_drv);
  // The enabled field is filled from hardware at start-up, so a power domain that was already on
  // gains its first reference without being enabled again.
  if (pd->ref == 0 && !pd->enabled) {
    HAL_clk_EnablePowerDomain(pd->hal);
    pd->enabled = true;
    if (LogFlag(g_drv, pd->flags, CLOCK_FLAG_LOG_POWER_DOMAIN_STATE_CHANGE, CLOCK_FLAG_LOG_STATE_CHANGE))
      ULogFront_RealTimePrintf(g_drv.log, 1, "%s (Enabled: 1)", ulog_address(pd->name));
  }
  ++pd->ref;
  return DAL_SUCCESS;
}

DALResult DisablePowerDomain(DalDeviceHandle*, ClockPowerDomainIdType id) {
  ClockPowerDomainNodeType* pd = PowerDomain(id);
  if (!pd) return DAL_ERROR;
  Locked lock(g_drv);
  // A count of 0 passes as well as 1, so a disable without an earlier enable turns off a power
  // domain that was on at start-up. The domain's own stay-on flag or the bit tested in the
  // driver-wide flags keeps it powered while the count still falls.
  if (pd->ref < 2 && !(pd->flags & CLOCK_FLAG_LEAVE_ALWAYS_ON) && !(g_drv.flags & CLOCK_FLAG_DOMAIN_NO_VOLTAGE) &&
      pd->enabled) {
    HAL_clk_DisablePowerDomain(pd->hal);
    pd->enabled = false;
    if (LogFlag(g_drv, pd->flags, CLOCK_FLAG_LOG_POWER_DOMAIN_STATE_CHANGE, CLOCK_FLAG_LOG_STATE_CHANGE))
      ULogFront_RealTimePrintf(g_drv.log, 1, "%s (Enabled: 0)", ulog_address(pd->name));
  }
  if (pd->ref > 0) --pd->ref;
  return DAL_SUCCESS;
}

DALResult EnableDCVS(DalDeviceHandle*) { return Clock_EnableDCVSResource(g_drv); }
DALResult Unsupported(DalDeviceHandle*) { return DAL_ERROR; }
DALResult Nothing(DalDeviceHandle*) { return DAL_SUCCESS; }

DALResult CalcClockFrequency(DalDeviceHandle*, ClockIdType id, uint32_t* hz) {
  if (hz) *hz = 0;
  ClockNodeType* c = Node(id);
  if (!c || !hz || !HAL_clk_IsClockSupported(c->hal, HAL_CLK_CLOCK_API_CALCFREQ)) return DAL_ERROR;
  Locked lock(g_drv);
  *hz = HAL_clk_CalcClockFreq(c->hal);
  return DAL_SUCCESS;
}

// Configurations 1..5 are accepted; the branch control of this target has no
// configure operation behind them, so the hardware is left as it is.
DALResult ConfigClock(DalDeviceHandle*, ClockIdType id, uint32_t config) {
  if (!Node(id) || config < 1 || config > 5) return DAL_ERROR;
  return DAL_SUCCESS;
}


// Builds a mux row at run time for a serial rate that the fixed plan need not contain. The source
// and multiplier come from one property, and the other supplies the voltages. *hz receives the
// rate reached.
DALResult SetUARTBaudClock(DalDeviceHandle*, ClockIdType id, uint32_t num, uint32_t den, uint32_t* hz) {
  if (hz) *hz = 0;
  ClockNodeType* c = Node(id);
  DALSYSPropertyVar sim, uart;
  if (!c || !c->domain || !hz ||
      DALSYS_GetPropertyValue(&g_drv.props, "SIMClockConfig", 0, &sim) != DAL_SUCCESS ||
      DALSYS_GetPropertyValue(&g_drv.props, "UARTClockConfig", 0, &uart) != DAL_SUCCESS)
    return DAL_ERROR;
  const auto* simcfg = static_cast<const ClockSIMConfigType*>(sim.Val.pStruct);
  const auto* plan = static_cast<const ClockMuxConfigType*>(uart.Val.pStruct);
  ClockSourceNodeType* s = simcfg ? Clock_Source(g_drv, simcfg->source) : nullptr;
  uint32_t m = 0, n = 0;
  if (!s || Clock_UartDivider(num, den, simcfg->multiplier, &m, &n) != DAL_SUCCESS) return DAL_ERROR;
  // The product is formed in 64 bits before the division. With m 3, n 4 and a 100000000 Hz source
  // the clock runs at 75000000 Hz.
  uint32_t freq = static_cast<uint32_t>(uint64_t{m} * s->config.freq_hz / n);
  Locked lock(g_drv);
  // The row lives on the heap because the domain keeps the pointer after this call returns.
  ClockMuxConfigType* row = nullptr;
  if (DALSYS_Malloc(sizeof *row, reinterpret_cast<void**>(&row)) != DAL_SUCCESS || !row) {
    Fatal("Unable to allocate %lu bytes for UART clock configuration.", sizeof *row);
    return DAL_ERROR;
  }
  // Used when the plan is empty or has no row as fast as freq. Otherwise the first row that
  // reaches freq supplies the level, so that plan must be in ascending order too.
  uint32_t voltage = 4;
  for (const ClockMuxConfigType* r = plan; r && r->freq_hz; ++r) {
    if (r->freq_hz >= freq) {
      voltage = r->voltage;
      break;
    }
  }
  *row = {freq, s->id, 0, m, n, n, voltage, 0, 0, 0};
  if (Clock_SetDomainConfig(g_drv, c->domain, row) != DAL_SUCCESS) {
    // Clock_SetDomainConfig fails before it stores the pointer, so the row still belongs to this
    // function.
    DALSYS_Free(row);
    return DAL_ERROR;
  }
  // Hands the row over to the domain: the next Clock_SetDomainConfig that replaces it will free
  // it. The flag has to be set after the call above, which clears it while freeing an earlier
  // run-time row.
  c->domain->flags |= CLOCK_FLAG_DOMAIN_DYNAMIC_CONFIG;
  if (LogFlag(g_drv, c->flags, CLOCK_FLAG_LOG_FREQ_CHANGE, CLOCK_FLAG_LOG_FREQ_CHANGE))
    ULogFront_RealTimePrintf(g_drv.log, 2, "%s (Freq: %lu)", ulog_address(c->name), freq);
  *hz = freq;
  return DAL_SUCCESS;
}

DALResult LogStateSlot(DalDeviceHandle*, void* log, uint32_t flags) {
  return Clock_LogState(g_drv, static_cast<ULogHandle>(log), flags);
}

// --- Initialisation -----------------------------------------------------------------
bool GetProperty(ClockDrvCtxt& drv, const char* name, const void** out) {
  DALSYSPropertyVar var;
  if (DALSYS_GetPropertyValue(&drv.props, name, 0, &var) != DAL_SUCCESS || !var.Val.pStruct) return false;
  *out = var.Val.pStruct;
  return true;
}

// The memory is zeroed, and the driver relies on it: counts, flags, votes, rows and plans all
// start out as 0 or null without being set one by one.
void* Alloc(uint32_t bytes) {
  void* p = nullptr;
  if (DALSYS_Malloc(bytes, &p) != DAL_SUCCESS) return nullptr;
  std::memset(p, 0, bytes);
  return p;
}

// Builds the source nodes from a list that ends at the first row with a zero source or zero
// frequency, and a map from source id to array index. If an id is listed twice, the map points to
// the later row.
DALResult InitSources(ClockDrvCtxt& drv) {
  const void* p;
  if (!GetProperty(drv, "ClockSources", &p)) {
    Fatal("Clock_GetPropertyValue failed.");
    return DAL_ERROR;
  }
  const auto* rows = static_cast<const ClockSourceConfigType*>(p);
  uint32_t n = 0;
  while (rows[n].source && rows[n].freq_hz) ++n;
  if (n == 0) {
    Fatal("Clock_InitSources found 0 sources.");
    return DAL_ERROR;
  }
  drv.sources = static_cast<ClockSourceNodeType*>(Alloc(n * sizeof(ClockSourceNodeType)));
  if (!drv.sources) {
    Fatal("Unable to allocate %d bytes for %d sources.", n * 36, n);
    return DAL_ERROR;
  }
  // Ids without a row keep this marker, for which Clock_Source returns null.
  std::memset(drv.source_map, CLOCK_SOURCE_NONE, sizeof drv.source_map);
  for (uint32_t i = 0; i < n; ++i) {
    drv.sources[i].id = rows[i].source;
    drv.sources[i].config = rows[i];
    if (rows[i].source < HAL_CLK_NUM_SOURCES) drv.source_map[rows[i].source] = static_cast<uint8_t>(i);
  }
  drv.source_count = n;
  // Parents need a second pass, since a row may name an input that is listed after it and is not
  // in the map until the first loop ends.
  for (uint32_t i = 0; i < n; ++i) drv.sources[i].parent = Clock_Source(drv, rows[i].input);
  return DAL_SUCCESS;
}

// Sizes the arrays from the hardware layer's counts and fills them by walking its descriptors.
// More entries than announced stop initialisation, as do too few domains or power domains; fewer
// clocks are accepted and clock_count takes the real number.
DALResult InitCore(ClockDrvCtxt& drv) {
  uint32_t domains = HAL_clk_GetNumberOfClockDomains();
  uint32_t clocks = HAL_clk_GetNumberOfClocks();
  uint32_t pds = HAL_clk_GetNumberOfPowerDomains();
  drv.domains = static_cast<ClockDomainNodeType*>(Alloc(domains * sizeof(ClockDomainNodeType)));
  if (!drv.domains) Fatal("Unable to allocate %lu bytes for %lu clock domains.", domains * 36, domains);
  if (clocks == 0) Fatal("HAL_clk_GetNumberOfClocks returned 0.");
  drv.clocks = static_cast<ClockNodeType*>(Alloc(clocks * sizeof(ClockNodeType)));
  if (!drv.clocks) Fatal("Unable to allocate %lu bytes for %lu clocks.", clocks * 20, clocks);
  // With no power domains one spare record is allocated, so that a null pointer here can mean
  // nothing but a failed allocation.
  drv.power_domains = static_cast<ClockPowerDomainNodeType*>(Alloc((pds ? pds : 1) * sizeof(ClockPowerDomainNodeType)));
  if (!drv.power_domains) Fatal("Unable to allocate %lu bytes for %lu power domains.", pds * 20, pds);
  // Checked after all three attempts, so the log shows each allocation that failed.
  if (!drv.domains || !drv.clocks || !drv.power_domains) return DAL_ERROR;
  if (InitSources(drv) != DAL_SUCCESS) return DAL_ERROR;

  uint32_t di = 0, ci = 0;
  for (HAL_clk_ClockDomainDesc* hd = HAL_clk_GetNextClockDomain(nullptr); hd; hd = HAL_clk_GetNextClockDomain(hd)) {
    if (di >= domains) {
      Fatal("Clock_InitCore exceeded its memory allocation for clock domains.");
      return DAL_ERROR;
    }
    ClockDomainNodeType& d = drv.domains[di];
    d.hal = hd;
    HAL_clk_ClockDesc* hc = HAL_clk_GetNextClockInDomain(hd, 0);
    if (!hc)
      DALSYS_LogEvent(DALDEVICEID_CLOCK, DALSYS_LOGEVENT_WARNING,
                      "HAL_clk_GetNextClockInDomain returned 0 (ClockDomain Index: %lu).", di);
    for (uint32_t k = 0; hc; hc = HAL_clk_GetNextClockInDomain(hd, ++k)) {
      if (ci >= clocks) {
        Fatal("Clock_InitCore exceeded its memory allocation for clocks.");
        return DAL_ERROR;
      }
      drv.clocks[ci] = {HAL_clk_GetClockName(hc), hc, 0, 0, &d};
      const void* plan;
      // A plan is a property named after a clock. The first clock in the domain that has one
      // supplies the plan for the whole domain.
      if (!d.plan && GetProperty(drv, drv.clocks[ci].name, &plan)) d.plan = static_cast<const ClockMuxConfigType*>(plan);
      ++ci;
    }
    HAL_clk_ClockMuxConfig cfg;
    HAL_clk_DetectClockMuxConfig(hd, &cfg);
    // The source found in hardware is noted without taking a reference, and row stays null because
    // the running setting is not matched to the plan.
    d.source = Clock_Source(drv, cfg.source);
    ++di;
  }
  if (di < domains) {
    Fatal("Clock_InitCore received too few clock domains from the HAL.");
    return DAL_ERROR;
  }
  drv.domain_count = di;
  drv.clock_count = ci;
  uint32_t pi = 0;
  for (HAL_clk_PowerDomainDesc* hp = HAL_clk_GetNextPowerDomain(nullptr); hp; hp = HAL_clk_GetNextPowerDomain(hp)) {
    if (pi >= pds) {
      Fatal("Clock_InitCore exceeded its memory allocation for power domains.");
      return DAL_ERROR;
    }
    drv.power_domains[pi++] = {HAL_clk_GetPowerDomainName(hp), hp, 0, HAL_clk_IsPowerDomainEnabled(hp), 0};
  }
  if (pi < pds) {
    Fatal("Clock_InitCore received too few power domains from the HAL.");
    return DAL_ERROR;
  }
  drv.power_domain_count = pi;
  return DAL_SUCCESS;
}

// Runs from ResourceAvailable with the driver lock held, once the rail resource can be used. It
// creates both clients and sends each the level its table has gathered so far, so votes cast
// earlier take effect now.
void RailAvailable(void* arg) {
  auto& drv = *static_cast<ClockDrvCtxt*>(arg);
  drv.required.client = npa_create_sync_client("/pmic/client/rail_cx", "/clkregim/rail_cx", NPA_CLIENT_REQUIRED);
  drv.suppressible.client =
      npa_create_sync_client("/pmic/client/rail_cx", "/clkregim/rail_cx", NPA_CLIENT_SUPPRESSIBLE);
  if (drv.required.client) npa_issue_scalar_request(drv.required.client, drv.required.level);
  if (drv.suppressible.client) npa_issue_scalar_request(drv.suppressible.client, drv.suppressible.level);
}

void InitFlags(ClockDrvCtxt& drv) {
  const void* p;
  if (!GetProperty(drv, "ClockInitFlags", &p)) {
    DALSYS_LogEvent(DALDEVICEID_CLOCK, DALSYS_LOGEVENT_INFO, "Clock_GetPropertyValue failed in Clock_InitFlags.");
    return;
  }
  // Entries run up to type 0. Types 1 and 2 name a clock, and 2 applies to that clock's domain; 3
  // gives a source number and 4 a power domain name. A bad entry is logged and skipped. Flags are
  // replaced, not merged, so the last entry for a target wins.
  for (const auto* e = static_cast<const ClockFlagInitType*>(p); e->type != 0; ++e) {
    if (e->type >= 5) {
      DALSYS_LogEvent(DALDEVICEID_CLOCK, DALSYS_LOGEVENT_INFO, "ClockInitFlags contains invalid flags target.");
      continue;
    }
    if (e->type == 3) {
      ClockSourceNodeType* s = e->target.source < HAL_CLK_NUM_SOURCES
                                   ? Clock_Source(drv, static_cast<uint32_t>(e->target.source))
                                   : nullptr;
      if (s) s->flags = e->flags;
      else DALSYS_LogEvent(DALDEVICEID_CLOCK, DALSYS_LOGEVENT_INFO, "Invalid source[%d] specified for flag init",
                           static_cast<uint32_t>(e->target.source));
      continue;
    }
    if (e->type == 4) {
      ClockPowerDomainIdType id;
      if (GetPowerDomainId(nullptr, e->target.name, &id) == DAL_SUCCESS) PowerDomain(id)->flags = e->flags;
      else DALSYS_LogEvent(DALDEVICEID_CLOCK, DALSYS_LOGEVENT_INFO, "Unable to get power domain ID[%s]", e->target.name);
      continue;
    }
    ClockNodeType* c = e->target.name ? Clock_FindClock(drv, e->target.name) : nullptr;
    if (!c) {
      DALSYS_LogEvent(DALDEVICEID_CLOCK, DALSYS_LOGEVENT_INFO, "Unable to get clock ID[%s]", e->target.name);
      continue;
    }
    if (e->type == 1) c->flags = e->flags;
    else if (c->domain) c->domain->flags = e->flags;
  }
}

// Allocated for one registration by Clock_RegisterResourceCallback and freed by ResourceAvailable
// after its single use.
struct CallbackContext {
  void (*fn)(void*);
  void* arg;
  ClockDrvCtxt* drv;
};

// Signals through smp2p once the last outstanding initial vote is gone. DriverInit holds one vote
// and each registered callback adds another: with three callbacks pending the count is 4, and the
// fourth call sends the signal. Further calls find 0 and do nothing.
void CountDownInitialVotes(ClockDrvCtxt& drv) {
  if (drv.initial_votes > 0 && --drv.initial_votes == 0 && sys_m_smp2p_set_state(4) != 0)
    DALSYS_LogEvent(DALDEVICEID_CLOCK, DALSYS_LOGEVENT_WARNING, "Unable to signal that the clock driver is done initial votes.");
}

void ResourceAvailable(void* context, uint32_t, void*, uint32_t) {
  auto* ctx = static_cast<CallbackContext*>(context);
  if (!ctx || !ctx->drv) {
    Fatal("NPA callback context and/or driver context is null!");
    return;
  }
  ClockDrvCtxt& drv = *ctx->drv;
  Locked lock(drv);
  if (ctx->fn) ctx->fn(ctx->arg);
  // fn has already run, so nothing needs the context any more. The vote is counted down last, so
  // that the done signal cannot precede this callback's work.
  DALSYS_Free(ctx);
  CountDownInitialVotes(drv);
}

// For resources that must merely be waited for: their arrival counts down the initial votes and
// nothing else.
void NoAction(void*) {}

// Brings the driver up in dependency order: properties, lock, log, register bases, chip identity,
// hardware layer, node arrays, rail, flags, image hook. Each attach calls it, so a finished set-up
// returns at once.
DALResult DriverInit(DalDeviceHandle* h) {
  ClockDrvCtxt& drv = g_drv;
  if (drv.initialised) return DAL_SUCCESS;
  drv = {};
  drv.self = h;
  if (DALSYS_GetDALPropertyHandle(DALDEVICEID_CLOCK, &drv.props) != DAL_SUCCESS) return DAL_ERROR;
  DalDeviceHandle* hwio = nullptr;
  (void)DAL_DeviceAttach(DALDEVICEID_HWIO, &hwio);
  if (DALSYS_SyncCreate(DALSYS_SYNC_ATTR_RESOURCE, &drv.sync, nullptr) != DAL_SUCCESS) {
    Fatal("DALSYS_SyncCreate failed.");
    return DAL_ERROR;
  }
  const void* p;
  uint32_t log_size = 0;
  if (GetProperty(drv, "ClockLogDefaults", &p)) {
    const auto* defaults = static_cast<const ClockLogType*>(p);
    log_size = defaults->log_size;
    drv.flags |= defaults->global_flags;
  } else {
    DALSYS_LogEvent(DALDEVICEID_CLOCK, DALSYS_LOGEVENT_WARNING, "Missing clock log defaults. Logging is disabled.");
  }
  ULogFront_RealTimeInit(&drv.log, "Clock Log", log_size, ULOG_MEMORY_DEFAULT, ULOG_LOCK_OS);
  ULogCore_HeaderSet(drv.log, "Content-Type: text/tagged-log-1.0;");
  for (uint32_t i = 0; i < HAL_clk_GetRegionCount(); ++i) {
    uint32_t phys, size, virt = 0;
    HAL_clk_GetRegion(i, &phys, &size);
    // Without a mapping service, or when mapping fails, the physical address itself serves as the
    // register base.
    if (!hwio || DalHWIO_MapRegionAtBase(hwio, phys, &virt) != DAL_SUCCESS) virt = phys;
    // The bases are set before HAL_clk_Init and InitCore, whose mux detection reads the hardware.
    HAL_clk_SetRegionBase(i, virt);
  }
  DalDeviceHandle* chipinfo = nullptr;
  DalDeviceHandle* chipinfo_id = nullptr;
  if (DAL_DeviceAttach(0x0200006F, &chipinfo) == DAL_SUCCESS) DalChipInfo_GetChipVersion(chipinfo, &drv.chip_version);
  if (DAL_DeviceAttach(0x0200006F, &chipinfo_id) == DAL_SUCCESS) DalChipInfo_GetChipId(chipinfo_id, &drv.chip_id);
  HAL_clk_Init(busywait, drv.chip_version);
  // The driver's own vote. It keeps the count above 0 while callbacks are being registered, even
  // if one fires straight away, and is given back near the end.
  drv.initial_votes = 1;
  if (InitCore(drv) != DAL_SUCCESS) return DAL_ERROR;
  if (Clock_RegisterResourceCallback(drv, "/pmic/client/rail_cx", RailAvailable, &drv) != DAL_SUCCESS) {
    Fatal("Clock_InitVoltage failed.");
    return DAL_ERROR;
  }
  // Flags name clocks, sources and power domains, so InitCore must have built them first.
  InitFlags(drv);
  if (Clock_InitImage(drv) != DAL_SUCCESS) {
    Fatal("Clock_InitImage failed.");
    return DAL_ERROR;
  }
  Clock_RegisterResourceCallback(drv, "/ssr/smp2p/inited", NoAction, nullptr);
  Clock_RegisterResourceCallback(drv, "/ssr/Keltro_PM/inited", NoAction, nullptr);
  {
    Locked lock(drv);
    CountDownInitialVotes(drv);
  }
  // Set after the steps that can fail, so that a later attach tries again after a failure.
  drv.initialised = true;
  if (drv.run_bist) Clock_RunBIST(drv);
  return DAL_SUCCESS;
}

// Frees the node arrays, which makes the ids handed out before unusable: an id is the address of a
// record in them.
DALResult DriverDeInit(DalDeviceHandle*) {
  ClockDrvCtxt& drv = g_drv;
  if (!drv.initialised) return DAL_SUCCESS;
  DALSYS_Free(drv.domains);
  DALSYS_Free(drv.clocks);
  DALSYS_Free(drv.power_domains);
  DALSYS_Free(drv.sources);
  DALSYS_DestroySyncObject(drv.sync);
  drv.initialised = false;
  return DAL_SUCCESS;
}

struct ClockDrv {
  DALDrvCtxt base;
  DALDevCtxt dev;
};
ClockDrv g_dal = {{nullptr, nullptr, 1, sizeof(DALDevCtxt), 0, 0}, {}};
DALClientCtxt g_client;

DALResult Attach(const char*, DALDEVICEID id, DalDeviceHandle** ph);
// The entries are matched to slots by position, so their order must follow DalClockInterface.
const DalClockInterface kInterface = {
    {Attach, driver_slots::Detach, DriverInit, DriverDeInit, driver_slots::Open, driver_slots::Zero,
     driver_slots::Info<0x00010000>, driver_slots::Power, driver_slots::SysRequest},
    GetClockId, EnableClock, DisableClock, SetClockFrequency, SetClockDivider, InvertClock, ResetClock,
    IsClockEnabled, IsClockOn, GetClockFrequency, SelectExternalSource, GetPowerDomainId, EnablePowerDomain,
    DisablePowerDomain, EnableDCVS, Unsupported, Unsupported, Nothing, Nothing, CalcClockFrequency, ConfigClock,
    SetUARTBaudClock, Nothing, Nothing, LogStateSlot};

// On a platform of type 15 the clocks are not this processor's: the driver is
// never set up and every operation (SysRequest on) succeeds without an effect.
constexpr uint32_t kPlatformWithoutClocks = 15;
template <typename Slot>
struct Inert;
// Takes the argument types from the slot's own type, so each inert function fits its slot exactly.
// Output arguments are not written; a caller must not read them on the strength of the success
// code.
template <typename... Args>
struct Inert<DALResult (*)(DalDeviceHandle*, Args...)> {
  static DALResult Call(DalDeviceHandle*, Args...) { return DAL_SUCCESS; }
};
#define INERT(slot) Inert<decltype(DalClockInterface::slot)>::Call
const DalClockInterface kInertInterface = {
    {Attach, driver_slots::Detach, driver_slots::Zero, driver_slots::Zero, driver_slots::Open, driver_slots::Zero,
     driver_slots::Info<0x00010000>, driver_slots::Power, Inert<decltype(DalDevice::SysRequest)>::Call},
    INERT(GetClockId), INERT(EnableClock), INERT(DisableClock), INERT(SetClockFrequency), INERT(SetClockDivider),
    INERT(InvertClock), INERT(ResetClock), INERT(IsClockEnabled), INERT(IsClockOn), INERT(GetClockFrequency),
    INERT(SelectExternalSource), INERT(GetPowerDomainId), INERT(EnablePowerDomain), INERT(DisablePowerDomain),
    INERT(EnableDCVS), INERT(Unsupported24), INERT(Unsupported25), INERT(ImageHook26), INERT(ImageHook27),
    INERT(CalcClockFrequency), INERT(ConfigClock), INERT(SetUARTBaudClock), INERT(Nothing31), INERT(Nothing32),
    INERT(LogState)};
#undef INERT

// Picks the table by platform. The inert one skips DriverInit, so neither the context nor any
// clock hardware is touched; the real one returns the result of the set-up.
DALResult Attach(const char*, DALDEVICEID id, DalDeviceHandle** ph) {
  const bool inert = platform_info_type() == kPlatformWithoutClocks;
  const DalClockInterface& table = inert ? kInertInterface : kInterface;
  if (driver_slots::AttachShared(id, &g_dal.base, &g_client, &table.common, ph) != DAL_SUCCESS) return DAL_ERROR;
  return inert ? DAL_SUCCESS : DriverInit(*ph);
}

const DALDEVICEID kIds[] = {DALDEVICEID_CLOCK};

}  // namespace

const DALREG_DriverInfo DALClock_DriverInfo = {Attach, 1, kIds};

// The context is returned without its lock; a caller that changes it has to take drv.sync itself.
ClockDrvCtxt& Clock_Driver(void) { return g_drv; }

// Reduces 16 * num over den * multiplier / 2 to lowest terms. For num 3, den 2 and multiplier 64
// that is 48 over 64, and the greatest common divisor 16 leaves m 3 and n 4. The halving rounds
// down, so a den * multiplier of 1 becomes 0 and is refused.
DALResult Clock_UartDivider(uint32_t num, uint32_t den, uint32_t multiplier, uint32_t* m, uint32_t* n) {
  uint64_t mm = uint64_t{16} * num;
  uint64_t nn = uint64_t{den} * multiplier / 2;
  // A divider of 0 (or one past 32 bits) cannot be programmed: refused.
  if (mm == 0 || nn == 0 || mm > 0xFFFFFFFFu || nn > 0xFFFFFFFFu) return DAL_ERROR;
  uint32_t a = static_cast<uint32_t>(mm), b = static_cast<uint32_t>(nn);
  // Euclid's algorithm; a ends as the common divisor. It is at least 1 because both inputs are
  // nonzero. An a smaller than b merely swaps them in the first round.
  while (b) {
    uint32_t t = a % b;
    a = b;
    b = t;
  }
  *m = static_cast<uint32_t>(mm / a);
  *n = static_cast<uint32_t>(nn / a);
  return DAL_SUCCESS;
}

ClockSourceNodeType* Clock_Source(ClockDrvCtxt& drv, uint32_t id) {
  // The range test guards the map lookup, so callers may pass an id straight from hardware or a
  // property.
  if (id >= HAL_CLK_NUM_SOURCES || drv.source_map[id] == CLOCK_SOURCE_NONE) return nullptr;
  return &drv.sources[drv.source_map[id]];
}

ClockIdType Clock_Id(ClockNodeType* c) {
  uint32_t id = 0;
  if (c) (void)host_to_chip(c, &id);
  return id;
}

// An exact, case-sensitive search. It finds nothing until InitCore has set clock_count.
ClockNodeType* Clock_FindClock(ClockDrvCtxt& drv, const char* name) {
  for (uint32_t i = 0; i < drv.clock_count; ++i)
    if (std::strcmp(drv.clocks[i].name, name) == 0) return &drv.clocks[i];
  return nullptr;
}

// A chip id of 0 fits any chip, and the version is a lower bound: a row with minimum version 2 is
// passed over on version 1 and used on 2 and above.
bool Clock_RowPasses(const ClockDrvCtxt& drv, const ClockMuxConfigType* r) {
  return (r->chip_id == 0 || r->chip_id == drv.chip_id) && r->min_chip_version <= drv.chip_version;
}

// Keeps separate counts for required and suppressible users. The first user of a kind takes a
// reference of that kind on the parent before this source is switched, so the input is running
// first.
DALResult Clock_EnableSource(ClockDrvCtxt& drv, ClockSourceNodeType* s, bool suppressible) {
  if (suppressible) {
    if (s->ref_suppressible == 0) {
      if (s->parent) Clock_EnableSource(drv, s->parent, true);
      // With a required user present the source is already on at the stronger vote, so there is
      // nothing to switch.
      if (s->ref == 0) SwitchSource(drv, s, true, true);
    }
    ++s->ref_suppressible;
    return DAL_SUCCESS;
  }
  if (s->ref == 0) {
    if (s->parent) Clock_EnableSource(drv, s->parent, false);
    if (s->ref_suppressible) {
      // The source is already running for suppressible users. It is not enabled again; its request
      // and voltage vote are just raised to the required kind.
      if (s->client) npa_issue_scalar_request(s->client, 2);
      VoltageRequest(drv, &s->vote, {s->config.voltage, false});
    } else {
      SwitchSource(drv, s, true, false);
    }
  }
  ++s->ref;
  return DAL_SUCCESS;
}

// Mirrors Clock_EnableSource, child before parent. A count already at 0 is accepted as success and
// changes nothing.
DALResult Clock_DisableSource(ClockDrvCtxt& drv, ClockSourceNodeType* s, bool suppressible, bool keep) {
  // A source held on needs its inputs, so keep is passed up to the parents: their counts fall too,
  // but their hardware stays on. The source's own flag, the bit tested in the driver-wide flags or
  // the caller can set it.
  keep = keep || (s->flags & CLOCK_FLAG_LEAVE_ALWAYS_ON) || (drv.flags & CLOCK_FLAG_SUPPRESSIBLE);
  if (suppressible) {
    if (s->ref_suppressible == 0) return DAL_SUCCESS;
    if (--s->ref_suppressible == 0 && !keep && s->ref == 0) SwitchSource(drv, s, false, true);
    if (s->ref_suppressible == 0 && s->parent) Clock_DisableSource(drv, s->parent, true, keep);
    return DAL_SUCCESS;
  }
  if (s->ref == 0) return DAL_SUCCESS;
  if (--s->ref == 0) {
    if (!keep) {
      if (s->ref_suppressible) {
        // The last required user has left but suppressible ones remain, so request and voltage
        // vote are weakened instead of the source being stopped.
        if (s->client) npa_issue_scalar_request(s->client, 0);
        VoltageRequest(drv, &s->vote, {s->config.voltage, true});
      } else {
        SwitchSource(drv, s, false, false);
      }
    }
    if (s->parent) Clock_DisableSource(drv, s->parent, false, keep);
  }
  return DAL_SUCCESS;
}

// Switches a domain to another row while it may be running. The new source and any higher voltage
// come first, then the mux, and the lower voltage and old source follow, so the domain has a
// running input on both sides of the switch. The domain keeps the row pointer, so the row must
// outlive its use.
DALResult Clock_SetDomainConfig(ClockDrvCtxt& drv, ClockDomainNodeType* d, const ClockMuxConfigType* row) {
  if (row->source >= HAL_CLK_NUM_SOURCES) return DAL_ERROR;
  ClockSourceNodeType* next = Clock_Source(drv, row->source);
  ClockSourceNodeType* prev = d->source;
  if (next != prev && next) {
    // References are moved by kind to match what EnableDomain holds: one for required users, one
    // for suppressible users, and none for an idle domain, whose source is enabled later.
    if (d->ref) Clock_EnableSource(drv, next, false);
    if (d->ref_suppressible) Clock_EnableSource(drv, next, true);
  }
  bool votes = (d->ref || d->ref_suppressible) && !(d->flags & CLOCK_FLAG_DOMAIN_NO_VOLTAGE);
  // With the level at 3, a row needing 5 raises it here; a row needing 2 waits until the mux has
  // moved off the old setting.
  if (votes && row->voltage > d->vote.level) VoltageRequest(drv, &d->vote, {row->voltage, d->vote.suppressible});
  HAL_clk_ClockMuxConfig cfg = {row->source, row->divider, row->m, row->n, row->d};
  HAL_clk_ConfigClockMux(d->hal, &cfg);
  if (votes && row->voltage < d->vote.level) VoltageRequest(drv, &d->vote, {row->voltage, d->vote.suppressible});
  if (next != prev && prev) {
    if (d->ref) Clock_DisableSource(drv, prev, false, false);
    if (d->ref_suppressible) Clock_DisableSource(drv, prev, true, false);
  }
  const ClockMuxConfigType* old = d->row;
  d->source = next;
  d->row = row;
  // The replaced row was built by SetUARTBaudClock and belongs to the domain, so it is freed here
  // after d->row has moved on. The flag is cleared because the new row may come from a fixed plan,
  // which must not be freed.
  if ((d->flags & CLOCK_FLAG_DOMAIN_DYNAMIC_CONFIG) && old != row) {
    d->flags &= ~CLOCK_FLAG_DOMAIN_DYNAMIC_CONFIG;
    DALSYS_Free(const_cast<ClockMuxConfigType*>(old));
  }
  return DAL_SUCCESS;
}

DALResult Clock_RegisterResourceCallback(ClockDrvCtxt& drv, const char* resource, void (*fn)(void*), void* arg) {
  CallbackContext* ctx = nullptr;
  if (DALSYS_Malloc(sizeof *ctx, reinterpret_cast<void**>(&ctx)) != DAL_SUCCESS || !ctx) {
    Fatal("Unable to allocate %lu bytes for Clock NPA callback Context.", 12);
    return DAL_ERROR;
  }
  *ctx = {fn, arg, &drv};
  // Counted before the call below, so that a callback that runs straight away finds its vote in
  // place.
  ++drv.initial_votes;
  // The context now belongs to ResourceAvailable, which frees it; it must not be touched after
  // this call.
  npa_resource_available(resource, ResourceAvailable, ctx);
  return DAL_SUCCESS;
}

// Attaches so that the driver sets itself up. The handle is not kept, as the nodes live in the
// shared context, and a failure is logged without being returned.
void Clocks(void) {
  DalDeviceHandle* h = nullptr;
  DALResult r = DAL_DeviceAttach(DALDEVICEID_CLOCK, &h);
  if (r != DAL_SUCCESS) DALSYS_LogEvent(DALDEVICEID_CLOCK, DALSYS_LOGEVENT_ERROR, "Unable to attach to clock DAL: %d", r);
}
