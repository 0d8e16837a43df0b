// MCC scheduler: forcing and event registration, the slice-by-slice decision
// (dwell-time and event deciders, conflicts by weight, priority and a seeded
// pseudo-random pick) and the two timer handlers that carry it out.
#include "slm_mcc.h"

#include <cstring>

#include "ran.h"
#include "slm_callees.h"
#include "wlan_log.h"

namespace {
constexpr char kLogSource[] = "slm_mcc_sched.cpp";
// Indexed by event id, higher ranks first. The rank picks the event that names a merged claim and
// limits which weights are aged or restored; between two BSSs the weight decides, not this.
constexpr uint8_t kPriority[MCC_EVENTS] = {1, 2, 1, 0};
mccScheduler& S() { return mccContext.sched; }
bool slot_valid(uint8_t s) { return mcc_IsSlotValid(s) != 0; }

// One BSS's claim on the radio: the summed weight of its merged events, the absolute tick of the
// event that opened the claim and the microseconds to stay for it.
struct Candidate {
  uint8_t bss, ev;
  uint32_t weight, tick, window;
};

// Every decision starts from here, so a branch that leaves nextSlot alone means "stay", and one
// that leaves sliceMs alone gets the configured slice.
void reset_decision() {
  S().nextSlot = MCC_NONE;
  S().delayMs = 0;
  S().sliceMs = mcc_CfgGetScheduleTimeSlice();
  S().reason = 9;
}
void reset_event(mccSchedEvent& e) {
  std::memset(&e, 0, sizeof e);
  e.count = 1;
  e.nextTick = MCC_NO_TICK;
}
bool event_usable(uint8_t b, uint8_t k) {
  const mccSchedEvent& e = S().bss[b].ev[k];
  return e.valid && !e.ignore;
}
// Until its beacons are synced, a BSS has no trustworthy event ticks, so the event decider passes
// over it.
bool bss_usable(uint8_t b) { return S().bss[b].bcnSynced && S().bss[b].ignoreEvents != 1; }
// At the start of an absence the BSS's own channel has nothing to offer, so such an event asks for
// the other slot; the rest ask for the BSS's own slot.
uint8_t target_slot(uint8_t b, uint8_t k) {
  const uint8_t s = S().bss[b].slotIdx;
  return S().bss[b].ev[k].isAbsenceStart ? mcc_OtherSlot(s) : s;
}
// gcd(0, x) is x, so a running result may start at 0.
uint32_t gcd(uint32_t a, uint32_t b) {
  while (b) {
    const uint32_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// Folds further usable events of the same BSS into the claim when they ask for the same slot and
// lie close enough. The weights add up, the longest stay wins and the highest-ranked event gives
// its id, but c.tick stays that of the opening event. With a TBTT and a DTIM on one tick, the
// claim ends up as a DTIM with the DTIM's longer window.
void merge(Candidate& c) {
  uint8_t best = kPriority[c.ev];
  const uint8_t first = c.ev;
  const mccSchedBss& sb = S().bss[c.bss];
  for (uint8_t k = 0; k < MCC_EVENTS; ++k) {
    if (k == first || !event_usable(c.bss, k)) continue;
    if (sb.ev[k].isAbsenceStart != sb.ev[first].isAbsenceStart) continue;
    if (!mcc_SchedEventsConflict(sb.slotIdx, sb.ev[k].nextTick, sb.ev[first].nextTick, c.window, 2)) continue;
    const uint32_t w = (sb.ev[k].nextTick - sb.ev[first].nextTick) + mcc_SchedEventStayUs(c.bss, k);
    if (w > c.window) c.window = w;
    c.weight += sb.ev[k].curWeight;
    if (kPriority[k] > best) {
      best = kPriority[k];
      c.ev = k;
    }
  }
}

// Takes one adjustFactor off the current weight and stops at the floor. With factor 10 and floor
// 10, a weight of 30 goes to 20, then 10, and stays there.
void age(mccSchedEvent& e) {
  if (e.curWeight == e.floorWeight) return;
  const uint16_t f = S().adjustFactor;
  e.curWeight = e.curWeight < f || e.curWeight - f < e.floorWeight ? e.floorWeight : static_cast<uint16_t>(e.curWeight - f);
}

// Reads S().nextSlot, so the target must be stored before the call. d is the time to the event in
// microseconds.
void set_delay(uint8_t cur, uint8_t eventId, int32_t d, uint32_t window) {
  // Already on the right slot: wait until the event and its window are over, so that the next
  // decision doesn't cut into it.
  if (S().nextSlot == cur) {
    S().delayMs = mcc_ActionAfterUsToMs(static_cast<int32_t>(d + window + 1));
    return;
  }
  const uint32_t cost = mcc_GetSwitchCost(cur);
  // Lead time for being on the channel ahead of the event: the configured park time for a TBTT or
  // DTIM, a fixed 1000 or 100 microseconds for the others.
  const uint32_t p = eventId <= MCC_EV_DTIM ? mcc_CfgGetParkBeforeTbttTime(S().nextSlot) * 1000u
                     : eventId == MCC_EV_NOA_END ? 1000u : 100u;
  // The switch must start early by its own cost plus the lead. With d 30000, cost 5000 and a park
  // time of 2 ms, 23000 remain, so the delay is 23 ms; a negative rest becomes 0, which means
  // switch now.
  S().delayMs = d == static_cast<int32_t>(MCC_NO_TICK) ? 0 : mcc_ActionAfterUsToMs(static_cast<int32_t>(d - cost - p));
  S().sliceMs = mcc_ActionAfterUsToMs(static_cast<int32_t>(window));
}
}  // namespace

void mcc_SchedInit(void) {
  mccScheduler& s = S();
  s.forceSlot = MCC_NONE;
  s.forceCount = 0;
  s.preferSlot = MCC_NONE;
  s.preferCount = 0;
  // After init only the dwell-time decider runs; events are still looked up, but they merely
  // shorten its delay until the event scheduler is enabled.
  s.eventSchedEnabled = 0;
  s.dwellSchedEnabled = 1;
  s.scheme = 0;
  s.curSlot = MCC_NONE;
  // A factor of 1 keeps ageing effective before the first event is registered.
  s.adjustFactor = 1;
  reset_decision();
  for (uint8_t b = 0; b < MCC_MAX_BSS; ++b) mcc_SchedResetBss(b);
}

void mcc_SchedResetBss(uint8_t b) {
  if (b >= MCC_MAX_BSS) return;
  mccSchedBss& e = S().bss[b];
  e.bssIdx = e.slotIdx = MCC_NONE;
  e.bcnSynced = e.yield = e.exclude = e.ignoreEvents = 0;
  for (mccSchedEvent& ev : e.ev) reset_event(ev);
}

// --- Entry points ---------------------------------------------------------------------------
uint32_t mcc_ForceBssIdx(uint8_t bssIdx, uint8_t count) {
  if (bssIdx >= MCC_MAX_BSS) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Invalid bssIdx %d. (count=%d)\n", __func__, bssIdx, count);
    return 1;
  }
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: new bssIdx %d count %d. %s bcnMiss\n", __func__, bssIdx, count,
           count ? "disable" : "enable");
  // With the radio held on one slot, the other BSS's beacons can't be heard, so their misses
  // mustn't count. A count of 0 lifts this again; when a force runs out by itself,
  // mcc_SchedMakeDecision lifts it.
  mcc_SetBcnMissSuppressAllBut(bssIdx, count ? 0 : 1, MCC_SUPPRESS_FORCE);
  mcc_SchedForceBssIdx(bssIdx, count);
  return 0;
}

// Indexes bss[] without a range check; mcc_ForceBssIdx does that for its callers. A count of 1 to
// 254 is used up one decision at a time, 255 holds until cancelled and 0 cancels.
void mcc_SchedForceBssIdx(uint8_t bssIdx, uint8_t count) {
  const uint8_t s = S().bss[bssIdx].slotIdx;
  if (!slot_valid(s)) {
    WLAN_LOG(WLAN_MODULE_SLM, 3, "%s: given bssIdx %d (count=%d) has invalid slotIdx -> enforcement ignored\n",
             __func__, bssIdx, count);
    // A BSS without a valid slot turns the request into a cancel, which also ends a force set
    // earlier for another BSS.
    count = 0;
  }
  if (count == 255) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: Attention !!! force BssIdx %d until it is canceled (slot %d, curActive=%d)\n",
             __func__, bssIdx, s, S().curSlot);
    S().forceSlot = s;
  } else if (count) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: force BssIdx %d till %d time(s) of scheduler slice (slot %d, curActive=%d)\n",
             __func__, bssIdx, count, s, S().curSlot);
    S().forceSlot = s;
  } else {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: force BssIdx %d cancelled (slot %d, curActive=%d)\n", __func__, bssIdx, s,
             S().curSlot);
    S().forceSlot = MCC_NONE;
  }
  S().forceCount = count;
}

void mcc_PreferBssIdx(uint8_t bssIdx, uint8_t count) {
  if (bssIdx >= MCC_MAX_BSS) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Invalid bssIdx %d. (count=%d)\n", __func__, bssIdx, count);
    return;
  }
  mcc_SchedPreferBssIdx(bssIdx, count);
}

// Same count convention and same missing-slot rule as mcc_SchedForceBssIdx; bssIdx must be in
// range here too.
void mcc_SchedPreferBssIdx(uint8_t bssIdx, uint8_t count) {
  const uint8_t s = S().bss[bssIdx].slotIdx;
  if (!slot_valid(s)) {
    WLAN_LOG(WLAN_MODULE_SLM, 3, "%s: given bssIdx %d (count=%d) has invalid slotIdx -> preference ignored\n",
             __func__, bssIdx, count);
    count = 0;
  }
  if (count == 255)
    WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: prefer BssIdx %d until it is canceled (slot %d, curActive=%d)\n", __func__,
             bssIdx, s, S().curSlot);
  else if (count)
    WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: prefer BssIdx %d till %d times of scheduler slice (slot %d, curActive=%d)\n",
             __func__, bssIdx, count, s, S().curSlot);
  else
    WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: prefer BssIdx %d cancelled (slot %d, curActive=%d)\n", __func__, bssIdx, s,
             S().curSlot);
  S().preferSlot = count ? s : MCC_NONE;
  S().preferCount = count;
}

namespace {
// Shared body of the three flag setters; the member pointer selects the flag. It returns 1 and
// changes nothing for a bad index or a BSS whose beacon info isn't valid. Any non-zero en is
// stored as 1, the value bss_usable compares with.
uint32_t set_flag(const char* fn, uint8_t bssIdx, uint32_t en, uint8_t mccSchedBss::*field) {
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: bssIdx %d. (en=%d)\n", fn, bssIdx, en);
  if (bssIdx >= MCC_MAX_BSS) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Invalid bssIdx %d. (en=%d)\n", fn, bssIdx, en);
    return 1;
  }
  const uint8_t valid = mccContext.bssInfo[bssIdx].beaconInfo.valid;
  if (!valid) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: bssIdx %d invalid %d\n", fn, bssIdx, valid);
    return 1;
  }
  S().bss[bssIdx].*field = en ? 1 : 0;
  return 0;
}
}  // namespace
uint32_t mcc_YieldBssIdx(uint8_t b, uint32_t en) { return set_flag(__func__, b, en, &mccSchedBss::yield); }
uint32_t mcc_ExcludeBssIdx(uint8_t b, uint32_t en) { return set_flag(__func__, b, en, &mccSchedBss::exclude); }
uint32_t mcc_IgnoreEventsBssIdx(uint8_t b, uint32_t en) {
  return set_flag("mcc_SchedIgnoreEventsBssIdx", b, en, &mccSchedBss::ignoreEvents);
}

// For a TBTT or DTIM, count multiplies the weight: at 102400 us (100 TU) a TBTT with count 1
// weighs 10 and a DTIM with period 3 weighs 30. For the absence events a non-zero count gives a
// tenth of the TUs (10) and zero gives all of them (100).
uint16_t mcc_SchedEventWeight(uint8_t eventId, uint32_t periodUs, uint8_t count) {
  const uint32_t tu = periodUs / 1024;
  if (eventId <= MCC_EV_DTIM) return static_cast<uint16_t>((count ? count : 1) * (tu / 10));
  return static_cast<uint16_t>(count ? tu / 10 : tu);
}

// Ageing steps by the greatest common divisor of all valid weights, so weights of 10, 20 and 30
// move in steps of 10 and can meet exactly. Unless both BSSs are synced the step is 1.
void mcc_SchedComputeAdjustFactor(void) {
  uint32_t g = 0;
  if (S().bss[0].bcnSynced && S().bss[1].bcnSynced) {
    for (const mccSchedBss& b : S().bss)
      for (const mccSchedEvent& e : b.ev)
        if (e.valid) g = gcd(g, e.weight);
  }
  S().adjustFactor = static_cast<uint16_t>(g ? g : 1);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: adjustFactor %d\n", __func__, S().adjustFactor);
}

// Sets weight and period but not nextTick: the event takes no part in decisions until
// mcc_UpdateNextEventTick supplies a tick, and that needs a synced BSS. Registering again also
// undoes any ageing.
void mcc_RegisterSchedEvent(uint8_t bssIdx, uint8_t eventId, uint32_t periodUs, uint8_t count, uint8_t isAbsenceStart) {
  if (bssIdx >= MCC_MAX_BSS || eventId >= MCC_EVENTS) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: invalid bssIdx %d or eventId %d\n. Ignore", __func__, bssIdx, eventId);
    return;
  }
  mccSchedBss& b = S().bss[bssIdx];
  mccSchedEvent& e = b.ev[eventId];
  e.count = count;
  e.period = periodUs;
  e.weight = e.curWeight = mcc_SchedEventWeight(eventId, periodUs, count);
  const uint16_t tbtt = b.ev[MCC_EV_TBTT].weight;
  // A DTIM is also a TBTT, so ageing may not push it below the plain TBTT's weight. This reads the
  // TBTT's weight at this moment; if the TBTT is registered later, the floor stays 0.
  e.floorWeight = eventId == MCC_EV_DTIM && e.weight != tbtt ? tbtt : 0;
  e.isAbsenceStart = isAbsenceStart;
  e.valid = 1;
  mcc_SchedComputeAdjustFactor();
}

void mcc_UnRegisterSchedEvent(uint8_t bssIdx, uint8_t eventId) {
  if (bssIdx >= MCC_MAX_BSS || eventId >= MCC_EVENTS) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: invalid bssIdx %d or eventId %d\n. Ignore", __func__, bssIdx, eventId);
    return;
  }
  reset_event(S().bss[bssIdx].ev[eventId]);
  mcc_SchedComputeAdjustFactor();
}

void mcc_UpdateNextEventTick(uint8_t bssIdx, uint8_t eventId, uint32_t tick) {
  if (bssIdx >= MCC_MAX_BSS || eventId >= MCC_EVENTS) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: invalid bssIdx %d or eventId %d\n. Ignore", __func__, bssIdx, eventId);
    return;
  }
  mccSchedBss& b = S().bss[bssIdx];
  // Ticks for an unsynced BSS or an unregistered event are dropped silently, so callers register
  // and sync first.
  if (b.bcnSynced && b.ev[eventId].valid) b.ev[eventId].nextTick = tick;
}

uint32_t mcc_SchedGetNextEventTick(uint8_t bssIdx, uint8_t eventId, uint32_t now) {
  if (bssIdx >= MCC_MAX_BSS || eventId >= MCC_EVENTS) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: bssIdx %d or eventId %d not valid range\n", __func__, bssIdx, eventId);
    return MCC_NO_TICK;
  }
  const mccSchedEvent& e = S().bss[bssIdx].ev[eventId];
  if (!e.valid) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: bssIdx %d[eventId %d] is not valid\n", __func__, bssIdx, eventId);
    return MCC_NO_TICK;
  }
  // Returns a time to go, not a tick. An event that has passed is moved on by one period: 3000 us
  // ago with a period of 102400 gives 99400.
  const int32_t d = static_cast<int32_t>(e.nextTick - now);
  return d > 0 ? static_cast<uint32_t>(d) : e.period + static_cast<uint32_t>(d);
}

void mcc_SchedEnableEventScheduler(uint32_t en) {
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: %s\n", __func__, en ? "enabled" : "disabled");
  S().eventSchedEnabled = en ? 1 : 0;
}
void mcc_SchedEnableDwellTimeScheduler(uint32_t en) {
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: %s\n", __func__, en ? "enabled" : "disabled");
  S().dwellSchedEnabled = en ? 1 : 0;
}
void mcc_SchedSetBcnSynced(uint8_t b) {
  if (b < MCC_MAX_BSS) S().bss[b].bcnSynced = 1;
}

// --- Decision ---------------------------------------------------------------------------------
uint8_t mcc_ActionAfterUsToMs(int32_t us) {
  // Negative means the moment has passed, so act at once. Fractions are cut off (23999 gives 23),
  // which makes the timer fire early rather than late.
  if (us < 0) return 0;
  const uint32_t ms = static_cast<uint32_t>(us) / 1000;
  if (ms >= 256) {
    WLAN_LOG(WLAN_MODULE_SLM, 3, "%s: Oops! overflow happened (%d) -> forced to 255. Check if this is acceptable.\n",
             __func__, ms);
    return 255;
  }
  return static_cast<uint8_t>(ms);
}

// A stay window below 1 ms leaves sliceMs at 0, and then the configured slice is used.
uint8_t mcc_SchedNextSliceMs(void) { return S().sliceMs ? S().sliceMs : mcc_CfgGetScheduleTimeSlice(); }

// The radio arrives the park time ahead of the TBTT, so only the rest of the minimum channel time
// is still needed after it, but never less than the park time itself. Minimum 30 ms with park 5
// gives 25000 us; minimum 8 gives 5000. A DTIM may lengthen this for the traffic that follows it.
uint32_t mcc_SchedEventStayUs(uint8_t bssIdx, uint8_t eventId) {
  const uint8_t s = S().bss[bssIdx].slotIdx;
  const int32_t park = mcc_CfgGetParkBeforeTbttTime(s);
  int32_t w = static_cast<int32_t>(mcc_CfgGetMinChannelTime(s)) - park;
  if (w < park) w = park;
  uint32_t us = static_cast<uint32_t>(w) * 1000;
  const uint32_t dtim = mcc_CfgGetMinChannelTimeAfterDtimTbtt(s) * 1000u;
  if (eventId == MCC_EV_DTIM && dtim > us) us = dtim;
  return us;
}

// Tells whether event A, with its stay window, leaves too little time to reach event B; A must not
// be later than B, or the answer is 0. With switch costs of 5000 each, margin 2 ms, window 25000,
// park 5 ms and factor 1, the limit is 32000: a gap of 30000 conflicts, 32000 doesn't.
uint32_t mcc_SchedEventsConflict(uint8_t s, uint32_t tickA, uint32_t tickB, uint32_t windowA, uint32_t factor) {
  const int32_t d = static_cast<int32_t>(tickA - tickB);
  if (d > 0) return 0;
  if (d == 0) return 1;
  const uint8_t cur = S().curSlot < MCC_MAX_SLOTS ? S().curSlot : 0;
  // Computed in 64 bits because the park time can exceed margin plus window, which would wrap in
  // unsigned arithmetic.
  const int64_t limit = int64_t{mcc_GetSwitchCost(cur)} + mcc_GetSwitchCost(mcc_OtherSlot(cur)) +
                        int64_t{factor} * (int64_t{mcc_CfgGetTooCloseMargin(s)} * 1000 + windowA -
                                           int64_t{mcc_CfgGetParkBeforeTbttTime(s)} * 1000);
  return -int64_t{d} < limit ? 1 : 0;
}

// Returns 1 when the outcome is settled, even if that is to stay, and 0 when the dwell-time
// decider may act. *nextEvent is written whenever a future event exists, also on a return of 0,
// because the caller limits its delay by it.
uint32_t mcc_SchedEventDecision(uint32_t now, uint8_t cur, uint32_t* nextEvent) {
  int32_t best = 0;
  uint8_t bb = MCC_NONE, be = 0;
  for (uint8_t b = 0; b < MCC_MAX_BSS; ++b) {
    if (!bss_usable(b)) continue;
    for (uint8_t k = 0; k < MCC_EVENTS; ++k) {
      if (!event_usable(b, k)) continue;
      const int32_t d = static_cast<int32_t>(S().bss[b].ev[k].nextTick - now);
      // Past events don't count. On equal distance the lower BSS index and then the lower event id
      // wins, as the comparison is strict.
      if (d >= 1 && (bb == MCC_NONE || d < best)) best = d, bb = b, be = k;
    }
  }
  if (bb == MCC_NONE) {
    S().reason = 12;
    return 0;
  }
  *nextEvent = static_cast<uint32_t>(best);
  if (!S().eventSchedEnabled) {
    S().reason = 13;
    return 0;
  }
  const uint32_t cost = mcc_GetSwitchCost(cur);
  // A switch couldn't finish before the event, so the radio stays; returning 1 also keeps the
  // dwell-time decider from switching.
  if (static_cast<uint32_t>(best) < cost) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "%lu: too short to switch within %lu\n.", static_cast<unsigned long>(best),
             static_cast<unsigned long>(cost));
    S().reason = 15;
    return 1;
  }
  WLAN_LOG(WLAN_MODULE_SLM, 5, "sched: remT %d advT %d", best, cost);
  // Too far off for this slice: a later decision can still reach it. With a 30 ms slice and cost
  // 5000 this holds beyond 35000 us.
  if (static_cast<uint32_t>(best) > mcc_CfgGetScheduleTimeSlice() * 1000u + cost) {
    S().reason = 14;
    return 0;
  }
  Candidate c[2];
  uint32_t n = 1;
  c[0] = {bb, be, S().bss[bb].ev[be].curWeight, S().bss[bb].ev[be].nextTick, mcc_SchedEventStayUs(bb, be)};
  merge(c[0]);
  // Relies on there being exactly two BSS indices, 0 and 1.
  const uint8_t ob = bb ^ 1;
  if (bss_usable(ob)) {
    for (uint8_t k = 0; k < MCC_EVENTS; ++k) {
      if (!event_usable(ob, k)) continue;
      const mccSchedEvent& e = S().bss[ob].ev[k];
      if (!mcc_SchedEventsConflict(S().bss[bb].slotIdx, e.nextTick, c[0].tick, c[0].window, 1)) continue;
      c[1] = {ob, k, e.curWeight, e.nextTick, mcc_SchedEventStayUs(ob, k)};
      merge(c[1]);
      n = 2;
      break;
    }
  }
  // No rival claim: 16 means stay and 17 means switch.
  if (n == 1) {
    S().nextSlot = target_slot(c[0].bss, c[0].ev);
    set_delay(cur, c[0].ev, best, c[0].window);
    S().reason = S().nextSlot != cur ? 17 : 16;
    WLAN_LOG(WLAN_MODULE_SLM, 4, "sched: NC-EV: %d", c[0].ev);
    return 1;
  }
  uint32_t win = 0;
  bool random = false;
  if (c[0].weight == c[1].weight) {
    random = true;
    // A seed of 0 means not yet seeded; the current tick supplies the first one. The low bit of
    // the next value picks the claim.
    if (mccStatic.seed == 0) mccStatic.seed = now;
    rt_RandStep(&mccStatic.seed);
    win = mccStatic.seed & 1;
    S().reason = 18;
  } else {
    win = c[1].weight >= c[0].weight ? 1 : 0;
    S().reason = 20;
  }
  const Candidate& W = c[win];
  const Candidate& L = c[win ^ 1];
  const uint8_t pw = kPriority[W.ev];
  // The loser's events of no higher priority get their full weight back at the floor.
  for (uint8_t k = 0; k < MCC_EVENTS; ++k) {
    // Restoring the loser and ageing the winner makes the BSSs take turns. Take lone TBTTs of
    // weight 20 and 10 with factor 10: the first wins and drops to 10; if it also wins the tie it
    // drops to 0; then the second wins and the first is back at 20.
    mccSchedEvent& e = S().bss[L.bss].ev[k];
    if (kPriority[k] <= pw && e.curWeight == e.floorWeight) e.curWeight = e.weight;
  }
  const uint8_t pl = kPriority[L.ev];
  // Beating a lower but non-zero rank costs only the winning event its weight; otherwise all the
  // winner's events up to that rank are aged.
  if (pl != 0 && pl < pw && !random) {
    age(S().bss[W.bss].ev[W.ev]);
  } else {
    for (uint8_t k = 0; k < MCC_EVENTS; ++k)
      if (kPriority[k] <= pw) age(S().bss[W.bss].ev[k]);
  }
  S().nextSlot = target_slot(W.bss, W.ev);
  const int32_t dw = static_cast<int32_t>(W.tick - now);
  *nextEvent = static_cast<uint32_t>(dw < 0 ? -dw : dw);
  set_delay(cur, W.ev, static_cast<int32_t>(*nextEvent), W.window);
  // The base reasons 18 (random) and 20 (weight) become 19 and 21 when the slot changes.
  if (S().nextSlot != cur) ++S().reason;
  return 1;
}

// Order of authority with two valid slots: a force, then the event decider, then the dwell time.
// The result is left in nextSlot, delayMs, sliceMs and reason for the timer handlers.
void mcc_SchedMakeDecision(uint32_t now) {
  reset_decision();
  const uint8_t cur = S().curSlot;
  const uint32_t cost = mcc_GetSwitchCost(cur);
  uint32_t nextEvent = MCC_NO_TICK;
  if (mcc_NumValidSlots() == 2) {
    if (S().forceSlot != MCC_NONE && S().forceCount != 0) {
      if (S().forceSlot != cur) {
        S().reason = 4;
        S().nextSlot = S().forceSlot;
      } else {
        S().reason = 8;
      }
      // The slot was chosen above, so the last counted decision still obeys the force. MCC_NONE as
      // the exception then re-enables miss counting for both BSSs.
      if (S().forceCount < 255 && --S().forceCount == 0) {
        WLAN_LOG(WLAN_MODULE_SLM, 4, "ForceSlot %d expired. Re-enable bcnMiss logic\n", S().forceSlot);
        S().forceSlot = MCC_NONE;
        mcc_SetBcnMissSuppressAllBut(MCC_NONE, 1, MCC_SUPPRESS_FORCE);
      }
    } else if (!mcc_SchedEventDecision(now, cur, &nextEvent) && S().dwellSchedEnabled == 1 && cur < MCC_MAX_SLOTS) {
      const mccChannelSlot& c = mccContext.ChannelInfo.slot[cur];
      const int64_t sw = mcc_CfgGetChannelSwitchTime() * 1000;
      const int64_t acc = c.time.channelStayTick;
      // Asks whether staying one more slice would exceed the slot's maximum dwell time. Slice 30
      // ms, cost 5000, switch time 3 ms and 40000 already spent give 72000; against a maximum of
      // 60000 the radio must leave, after 60000 - 40000 + 3000 - 5000 = 18000 us.
      if (int64_t{mcc_CfgGetScheduleTimeSlice()} * 1000 + cost - sw + acc > int64_t{c.maxChannelDwellTime}) {
        S().nextSlot = mcc_OtherSlot(cur);
        int64_t d = int64_t{c.maxChannelDwellTime} - acc + sw - cost;
        if (nextEvent != MCC_NO_TICK) {
          // An earlier event pulls the switch forward, with 2000 us to spare: an event in 15000 us
          // gives 8000 here, so 8 ms instead of 18.
          const int64_t e = int64_t{nextEvent} - cost - 2000;
          if (e < d) d = e;
        }
        S().delayMs = mcc_ActionAfterUsToMs(d > INT32_MAX ? INT32_MAX : d < INT32_MIN ? INT32_MIN
                                                                                        : static_cast<int32_t>(d));
        S().reason = 2;
      } else {
        S().reason = 11;
      }
    }
  } else if (!slot_valid(cur)) {
    S().reason = 5;
    // Without a usable current slot, 1 stands in so that mcc_OtherSlot gets an index in range.
    S().nextSlot = mcc_OtherSlot(cur < MCC_MAX_SLOTS ? cur : 1);
  } else {
    S().reason = 7;
  }
  if (S().nextSlot == cur) S().nextSlot = MCC_NONE;
  // When staying with no delay set, wake up ahead of the next event if that comes before the slice
  // ends, so that the event gets a decision of its own.
  if (S().nextSlot == MCC_NONE && S().delayMs == 0 && nextEvent != MCC_NO_TICK) {
    const int64_t e = int64_t{nextEvent} - cost - 2000;
    if (int64_t{mcc_CfgGetScheduleTimeSlice()} * 1000 > e) S().delayMs = mcc_ActionAfterUsToMs(static_cast<int32_t>(e));
  }
}

// --- Timer handlers ---------------------------------------------------------------------------
void mcc_SchedulerSliceTimerHandler(void*) {
  const uint32_t now0 = mcc_Now();
  // The beacon check moves passed TBTT and absence ticks forward and the slot times are brought up
  // to date; both feed the decision, so they must come first. The clock is read again because the
  // checks take time.
  for (uint8_t b = 0; b < MCC_MAX_BSS; ++b) mcc_BeaconPeriodicCheck(b, now0);
  const uint32_t now = mcc_Now();
  for (uint8_t s = 0; s < MCC_MAX_SLOTS; ++s) mcc_SlotTimeUpdate(s, now);
  mcc_SchedMakeDecision(now);
  WLAN_LOG(WLAN_MODULE_SLM, 5, "%s: Next Decision reason %u\n", __func__, S().reason);
  // Coexistence is told of the coming switch together with the delay, before the wait begins.
  if (S().nextSlot < MCC_MAX_SLOTS && S().nextSlot != S().curSlot) {
    uint8_t active = MCC_NONE;
    const uint32_t r = mcc_GetCurrentActiveBss(&active);
    if (r == 0)
      slmCoexMccIndicationHandler(0, active, mcc_FirstBss(S().nextSlot), S().delayMs);
    else
      WLAN_LOG(WLAN_MODULE_SLM, 2, "%s: Failure in getting currentActiveBSS (%u)\n", __func__, r);
  }
  // With no delay the second handler runs directly. It can't call back into this one, as it does
  // so only for a non-zero delayMs.
  if (S().delayMs == 0)
    mcc_SchedulerWaitActionTimerHandler(&mccContext);
  else
    CorexTimer_Start(&mccContext.timer[0], S().delayMs, 0, 0, 0, mcc_SchedulerWaitActionTimerHandler, &mccContext);
}

void mcc_SchedulerWaitActionTimerHandler(void*) {
  const uint8_t cur = S().curSlot, next = S().nextSlot;
  if (next < MCC_MAX_SLOTS && next != cur) {
    const uint32_t now = mcc_Now();
    // Counts the first three switches and then stands still; the first one inserts the notice of
    // absence for an adjustable own beacon.
    if (mccContext.numSwitch < 3) {
      ++mccContext.numSwitch;
      WLAN_LOG(WLAN_MODULE_SLM, 4, "%s: numSwitch %d (curSlot %d nextSlot %d)\n", __func__, mccContext.numSwitch, cur,
               next);
      const uint8_t g = mccContext.selfBeaconBssIdx;
      if (mccContext.numSwitch == 1 && g < MCC_MAX_BSS &&
          (mccContext.bssInfo[g].beaconInfo.bcnProperty & MCC_BCN_ADJUSTABLE))
        mcc_InsertNoA(&mccContext.bssInfo[g].beaconInfo, g, 1);
    }
    // The time for the slot being left is handled before the switch. This path returns without
    // arming the timer.
    mcc_SlotTimeStart(cur, now);
    mcc_SwitchBss(cur, next);
    return;
  }
  if (S().delayMs != 0) {
    S().delayMs = 0;  // the wait was the time to the next decision
    mcc_SchedulerSliceTimerHandler(&mccContext);
  } else {
    CorexTimer_Start(&mccContext.timer[0], mcc_SchedNextSliceMs(), 0, 0, 0, mcc_SchedulerSliceTimerHandler,
                     &mccContext);
  }
}
