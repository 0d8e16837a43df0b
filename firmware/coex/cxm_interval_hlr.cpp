// The interval handlers: at the end of each interval the handler of its type
// builds the next one (who owns the air, for how long, with which WLAN grant and
// protection) and starts it; and the lookups they share (next sniff instant,
// BLE anchors, static long lengths, the SCO blocking rule). They run in the
// coexistence timer interrupt, one at a time.
#include "cxm_interval.h"
#include "cxm_state.h"

namespace {
constexpr const char* kLogSource = "cxm_interval_hlr";

// An out-of-range governing index falls back to session 0, so the state, beacon and IBSS arrays
// indexed with this value stay within bounds.
uint8_t governing() {
  return CxM_WlanSession.governing < CXM_SESSIONS ? static_cast<uint8_t>(CxM_WlanSession.governing) : 0;
}
uint32_t gov_state() { return CxM_WlanSession.state[governing()]; }
bool gov_go() { return gov_state() & W_GO; }
bool go_streaming() { return gov_go() && CxM_State.a2dp.streaming; }
// The subtraction is modulo 2^32, so a wrapped clock still gives the right gap, but `to` must not
// lie before `from`: a difference of -1 tick would come out as about 223 seconds.
uint32_t us_between(uint32_t from, uint32_t to) { return cxm_ticks_to_us(to - from); }
void start(CxM_IntervalDescriptor& d) { CxM_INTERVAL_setup(&d, 0); }
// The descriptor is zeroed and then initialised, so a handler has to set only the fields that
// matter to it. A handler that sets no duration starts the interval with whatever InitDescriptor
// left there.
CxM_IntervalDescriptor fresh() {
  CxM_IntervalDescriptor d = {};
  CxM_INTERVAL_InitDescriptor(&d);
  return d;
}
uint32_t mcc_context() { return CxM_WlanSession.mccContext; }

// The session of the DHCP beacon case, or -1.
int dhcp_beacon_session() {
  // The beacon case needs a critical link and a session that is in DHCP, is not a group owner and
  // has a flagged beacon record. The non-zero period is part of the test because to_next_tbtt
  // steps by it. The first matching session wins.
  if (!CxM_IntervalStats.linkCritical) return -1;
  for (int s = 0; s < CXM_SESSIONS; ++s) {
    uint32_t w = CxM_WlanSession.state[s];
    const CxM_BeaconRecord& r = CxM_WlanSession.beacon[s];
    if (CxM_WlanSession.sessionChannel[s] < 16 && (w & W_DHCP) && !(w & W_GO) && r.dhcpFlag == 1 && r.periodUs)
      return s;
  }
  return -1;
}
// Microseconds from the TSF to session s's next beacon, advancing it past the TSF.
uint32_t to_next_tbtt(int s) {
  CxM_BeaconRecord& r = CxM_WlanSession.beacon[s];
  uint32_t low, high;
  CxM_CP_WlanReadTsf(&low, &high);
  // A beacon at or before the TSF is stepped on by whole periods, and the result stays in the
  // shared record so later calls start from there. With beaconTsf 1000, period 102400 and TSF
  // 250000, three steps give 308200 and the function returns 58200. The low words are compared
  // modulo 2^32, and the loop is limited to 1000 steps so that a very old record cannot hold the
  // interrupt.
  for (int i = 0; i < 1000 && !(r.beaconTsf - low - 1 < 0x7fffffffu); ++i) r.beaconTsf += r.periodUs;
  return r.beaconTsf - low;
}

// Rolls the SCO window forward by `step` ticks until its start is ahead of now;
// after 101 steps the window is re-based to `rebase`.
void roll_sco(uint32_t now, uint32_t step, uint32_t rebase, bool log_late) {
  CxM_ScoWindow& w = CxM_State.scoWindow;
  int steps = 0;
  // A start equal to now counts as already reached, so the window left by this loop starts
  // strictly later than now. Start and end move together, which keeps the width of the window.
  while (!cxm_ahead(w.start, now) || w.start == now) {
    // A zero step could not advance the window, so it re-bases at once. After a re-base the window
    // is exactly one step wide, whatever width it had before.
    if (++steps > 101 || !step) {
      w.start = rebase;
      w.end = rebase + step;
      return;
    }
    if (log_late) CXM_LOG(CXM_DBG, "CxM - SCO HLR LATE - Rolling Anchors FWD 1 Interval");
    w.start += step;
    w.end += step;
  }
}

// A group owner protects the SCO gap unless A2DP protection is switched off. Of the other roles,
// only the two IBSS states ask for it.
uint8_t sco_cts2s() {
  uint32_t w = gov_state();
  if (w & W_GO) return CxM_State.a2dp.noProtection ? 0 : 1;
  return (w & (W_IBSS | W_IBSS2)) ? 1 : 0;
}

CxM_AclEntry* a2dp_link() {
  for (CxM_AclEntry& e : CxM_State.acl)
    if (e.handle && (e.profile & ACL_PROFILE_A2DP)) return &e;
  return nullptr;
}
}  // namespace

void CxM_INTERVAL_empty_hlr(uint32_t) {}

// The position in this table is the interval type, and the handlers write those types as plain
// numbers, so entries must not be reordered. Chains alternate through it: type 3 runs
// dyn_long_bt_hlr, which normally starts type 4, whose handler dyn_long_wlan_hlr starts type 3
// again. Types 2, 9 and 10 end in the empty handler and start nothing.
const CxM_TimerCallback CxM_INTERVAL_HandlerTable[22] = {
    CxM_INTERVAL_dyn_short_wlan_hlr, CxM_INTERVAL_dyn_short_bt_hlr, CxM_INTERVAL_empty_hlr,
    CxM_INTERVAL_dyn_long_bt_hlr, CxM_INTERVAL_dyn_long_wlan_hlr, CxM_INTERVAL_static_long_wlan_hlr,
    CxM_INTERVAL_static_long_bt_hlr, CxM_INTERVAL_sniff_wlan_hlr, CxM_INTERVAL_sniff_bt_hlr,
    CxM_INTERVAL_empty_hlr, CxM_INTERVAL_empty_hlr, CxM_INTERVAL_lte_wlan_grant_hlr,
    CxM_INTERVAL_dyn_hid_long_wlan_hlr, CxM_INTERVAL_dyn_hid_long_bt_hlr, CxM_INTERVAL_ant_wlan_hlr,
    CxM_INTERVAL_ant_hlr, CxM_INTERVAL_hid_active_wlan_hlr, CxM_INTERVAL_hid_active_bt_hlr,
    CxM_INTERVAL_long_sniff_protect_scheduling_hlr, CxM_INTERVAL_ble_hlr,
    CxM_INTERVAL_static_long_enh_a2dp_wlan_hlr, CxM_INTERVAL_static_long_enh_a2dp_bt_hlr};

// --- Sniff lookups ----------------------------------------------------------------------------
namespace {
// Calls f for each sniff record: every ACL entry is looked at (a link in sniff
// may sit at any entry), and the scan stops after as many records as the
// profile counts.
template <typename F>
void for_each_sniff(F f) {
  // Only entries with both a handle and a sniff record count towards the limit, so empty slots
  // between links do not use it up. A sniffCount of zero visits nothing.
  uint32_t seen = 0, limit = CxM_State.profile.sniffCount;
  for (CxM_AclEntry& e : CxM_State.acl) {
    if (seen >= limit) break;
    if (!e.handle || !e.sniff) continue;
    ++seen;
    f(e.sniff);
  }
}
}  // namespace

// Returns the sniff closest ahead of now, or null when no link is in sniff or every record lies
// behind. The search can change the records it looks at, so a call is not a pure query.
CxM_SniffRecord* CxM_INTERVAL_GetNextSniff(uint32_t now) {
  if (!(CxM_State.btState & BT_SNIFF)) return nullptr;
  CxM_SniffRecord* best = nullptr;
  for_each_sniff([&](CxM_SniffRecord* r) {
    // A record moves on by one interval only within 1.5 ms (28800 ticks) after its sniff has
    // ended. While the sniff is still running, the subtraction wraps to a huge value and the
    // record stays put. Records that remain behind now are passed over by the comparison below.
    if (!cxm_ahead(r->nextSniff, now) && now - (r->nextSniff + r->duration) < 28800u) {
      r->nextSniff += r->interval;
      CXM_LOG(CXM_DBG, "CxM - updating sniff anchor point by one interval");
    }
    if (cxm_ahead(r->nextSniff, now) && (!best || r->nextSniff - now < best->nextSniff - now)) best = r;
  });
  return best;
}

// Finds the earliest sniff that fits completely between start and start + length, both in clock
// ticks. Unlike GetNextSniff it leaves the records unchanged, and the third parameter has no
// effect.
CxM_SniffRecord* CxM_INTERVAL_FindSniffInWindow(uint32_t start, uint32_t length, uint32_t, uint32_t* found) {
  if (found) *found = 0;
  if (!(CxM_State.btState & BT_SNIFF)) return nullptr;
  CxM_SniffRecord* best = nullptr;
  for_each_sniff([&](CxM_SniffRecord* r) {
    CXM_LOG(CXM_TMR, "CurrCxmTime:%u , Sniff->nextScheduledCxmClk:%u \n", start, r->nextSniff);
    uint32_t off = r->nextSniff - start;
    // A sniff in the past gives a huge unsigned offset and fails the length test. With a length of
    // 192000 ticks, a sniff at offset 150000 lasting 48000 is rejected because it would end at
    // 198000.
    bool inside = off != 0 && off < length && off + r->duration <= length;
    if (inside && (!best || off < best->nextSniff - start)) best = r;
  });
  if (best) {
    if (found) *found = 1;
    CXM_LOG(CXM_DBG, "Sniff Found in Next WLAN Interval. pSniff:(%u). pNextSniff:(%u)", best->nextSniff,
            best->nextSniff + best->interval);
  } else {
    CXM_LOG(CXM_DBG, "No Sniff Found in Next WLAN Interval!!");
  }
  return best;
}

uint32_t CxM_INTERVAL_SniffEnd(const CxM_SniffRecord* r, uint32_t with_length) {
  return with_length ? r->nextSniff + r->duration : r->nextSniff;
}

// --- SCO --------------------------------------------------------------------------------------
uint32_t CxM_INTERVAL_blockSCO(void) {
  auto& iv = CxM_IntervalInfo;
  auto& sc = CxM_State.scoSlots;
  auto& aux = CxM_WlanAux;
  uint32_t shift = iv.scoBlock[0] & 31, exponent = iv.scoBlock[1] & 31;
  // The credit decays on each call and grows by 2^(exponent - shift) on each blocked one. With
  // shift 3 and exponent 5, a credit of 64 drops to 56, and a block then makes it 60. Under
  // constant blocking it settles near 2^exponent, so comparing it with the limit bounds how often
  // SCO can be blocked.
  uint32_t dec = sc.credit >> shift;
  sc.credit = dec > sc.credit ? 0 : sc.credit - dec;
  bool blocked = false;
  uint32_t ctx = mcc_context();
  // In the other contexts nothing can set `blocked`, but the decay above has already been applied.
  if (ctx == 0 || ctx == 1 || ctx == 7 || ctx == 8) {
    uint32_t w = gov_state();
    if (w & W_DHCP) {
      const CxM_BeaconRecord& r = CxM_WlanSession.beacon[governing()];
      // Without the beacon flag, a run of owner-WLAN parts longer than the threshold forces a
      // block, and a threshold of zero turns that rule off. With the flag, the block depends on a
      // critical link, a role other than group owner and the beacon window bit.
      if (r.dhcpFlag != 1 && iv.scoBlankingThreshold && sc.consecutiveWlan > iv.scoBlankingThreshold)
        blocked = true;
      else
        blocked = r.dhcpFlag == 1 && CxM_IntervalStats.linkCritical && !(w & W_GO) &&
                  (aux.power & AUX_BEACON_WINDOW);
      if (blocked && r.dhcpFlag == 1) CXM_LOG(CXM_DBG, "CxM_INTERVAL_checkWlanBeaconWindow(): in the window");
    } else {
      if (CxM_CP_WlanPolledDidStatus() == 2) blocked = sc.credit < iv.scoBlock[2];
      uint32_t S = CxM_State.btState;
      bool excluded = aux.scan == 0 || CxM_CP_IsScc() || CxM_CP_IsMcc() ||
                      CxM_State.profile.aclActiveCount + CxM_State.profile.sniffCount != 1 ||
                      (CxM_State.btWindow.mode & 0x7) || (S & (BT_INQUIRY | BT_PAGE | BT_SCAN | BT_CONN_EST));
      // Clearing aux.scan as well as the counters shuts this path until something sets aux.scan
      // again, so a later scan begins with a new count.
      if (excluded) {
        aux.scan = aux.scanSub[0] = aux.scanSub[1] = 0;
      } else {
        // From zero the level climbs 40, 80, 100, so two calls pass before blocking starts. The
        // next nine calls block, and the tenth resets both counters and lets SCO through, even if
        // the credit test above had chosen to block. That makes a cycle of twelve calls.
        aux.scanSub[1] = static_cast<uint8_t>(aux.scanSub[1] + 40 > 100 ? 100 : aux.scanSub[1] + 40);
        if (aux.scanSub[1] == 100 || aux.scanSub[0]) {
          ++aux.scanSub[0];
          blocked = true;
          if (aux.scanSub[0] > 9) {
            aux.scanSub[0] = aux.scanSub[1] = 0;
            blocked = false;
            CXM_LOG(CXM_DBG, "blocked continously 10 times");
          }
        }
      }
    }
  }
  if (blocked) {
    if (exponent >= shift) sc.credit += 1u << (exponent - shift);
    // The block count lasts across calls, and every fourth block clears it together with the run
    // length that the DHCP threshold is compared with.
    if (++sc.blocks > 3) {
      sc.consecutiveWlan = 0;
      sc.blocks = 0;
    }
  }
  CXM_LOG(CXM_DBG, "CxM_INTERVAL_blockSCO() blocked (%u) (%u %u %u %u) wlanlink critical(%u)", blocked ? 1 : 0,
          sc.credit, static_cast<uint32_t>(sc.consecutiveWlan), static_cast<uint32_t>(sc.blocks), iv.scoBlock[2],
          CxM_IntervalStats.linkCritical);
  return blocked ? 1 : 0;
}

void CxM_INTERVAL_dyn_short_wlan_hlr(uint32_t) {
  auto& st = CxM_State;
  auto& sc = st.scoSlots;
  CxM_ScoWindow& w = st.scoWindow;
  // The flag covers the whole handler and is cleared on its last line, so an early return added in
  // between would leave it set.
  sc.busy[0] = 1;
  uint8_t ending_owner = CxM_IntervalInfo.d.owner;
  CXM_LOG(CXM_DBG, "CxM_INTERVAL_dyn_short_wlan_hlr(), owner (%u)", ending_owner);
  CxM_IntervalDescriptor d = fresh();
  uint32_t now = CxM_CLOCK_Get();
  uint32_t tsco = st.profile.scoIntervalTicks;
  // Fills the gap before the next SCO window and stops 450 us short of it: a gap of 2950 us gives
  // 2500. A gap of 450 us or less is used whole, because subtracting would give zero or wrap. The
  // window must already start later than now.
  auto bt_part = [&](uint8_t owner) {
    d.type = 0;
    d.owner = owner;
    uint32_t us = us_between(now, w.start);
    d.duration = d.nominal = us > 450 ? us - 450 : us;
    d.prot = CxM_DP_scoProtectLength();
    d.cts2s = sco_cts2s();
  };
  // Covers the SCO window itself, up to its end plus 175 us. The end must lie ahead of now, which
  // is why the callers below check or roll the window first.
  auto wlan_part = [&] {
    d.type = 1;
    d.owner = CXM_OWNER_WLAN;
    d.duration = us_between(now, w.end) + 175;
    ++sc.consecutiveWlan;
  };
  // With no SCO link there is no window to aim at, so a 10 ms type 0 interval runs and this
  // handler looks again when it ends.
  if (!(st.btState & BT_SCO)) {
    d.type = 0;
    d.owner = CXM_OWNER_BT;
    d.duration = d.nominal = 10000;
  } else if (ending_owner == CXM_OWNER_BT || ending_owner == CXM_OWNER_SCO) {
    // A block gives up one SCO window: the window moves on by one SCO interval and the gap then
    // reaches to the later start. blockSCO reads the run length, so it is cleared only afterwards.
    if (CxM_INTERVAL_blockSCO()) {
      w.start += tsco;
      w.end += tsco;
      roll_sco(now, tsco, now, false);
      bt_part(CXM_OWNER_SCO);
      sc.consecutiveWlan = 0;
    } else if (!cxm_before(now, w.end)) {
      // The window is already over, so it is rolled forward. If the next one starts within 1 ms
      // (19200 ticks), the gap is too short for an interval of its own and the window part starts
      // immediately.
      roll_sco(now, tsco, now, true);
      if (w.start - now < 19201u) wlan_part();
      else bt_part(CXM_OWNER_BT);
    } else {
      wlan_part();
    }
  } else {
    d.type = 1;
    d.owner = CXM_OWNER_WLAN;
    ++sc.consecutiveWlan;
  }
  if (d.owner == CXM_OWNER_BT || d.owner == CXM_OWNER_SCO) {
    uint32_t ctx = mcc_context();
    if (ctx == 0 || ctx == 1 || ctx == 7) {
      d.grant = 1;
      d.max = d.duration;
    }
  }
  start(d);
  sc.busy[0] = 0;
}

void CxM_INTERVAL_dyn_short_bt_hlr(uint32_t) {
  auto& st = CxM_State;
  st.scoSlots.busy[1] = 1;
  if ((st.btState & BT_SCO) && st.policy.curBtc == 6 && CxM_IntervalInfo.d.owner == CXM_OWNER_WLAN &&
      !(CxM_WlanAux.power & AUX_POWERED_OFF)) {
    uint32_t now = CxM_CLOCK_Get();
    // The fallback anchor is used only if rolling cannot bring the window ahead of now. Rolling
    // has to come before scoScheduleWindow, which works on the shared window. This handler starts
    // no interval itself.
    uint32_t anchor = now + cxm_us_to_ticks(st.sco.betweenUs);
    roll_sco(now, st.profile.scoIntervalTicks, anchor, false);
    CxM_DP_scoScheduleWindow((st.btState & (BT_SCAN | BT_INQUIRY)) ? 1 : 0);
  }
  st.scoSlots.busy[1] = 0;
}

// --- Dynamic long ----------------------------------------------------------------------------
uint32_t CxM_INTERVAL_GetBtUsageLen(void) {
  // Both bits must be set: a group owner outside P2P setup uses the default length.
  return (gov_state() & (W_P2P_SETUP | W_GO)) == (W_P2P_SETUP | W_GO) ? 45000 : CxM_IntervalStats.dflt[1];
}
// The Bluetooth part of the dynamic long setting: the A2DP nominal, and no
// longer than the Bluetooth budget while recovery has not taken it.
uint32_t CxM_INTERVAL_GetBtLongLen(void) {
  uint32_t n = CxM_IntervalInfo.a2dpNominal;
  return n ? n : CxM_IntervalStats.dflt[1];
}

uint32_t CxM_Interval_grantBtExt(void) {
  auto& iv = CxM_IntervalInfo;
  uint32_t r = 0;
  // An extension is considered only if Bluetooth was found busy by checkBtRx, the first ACL slot
  // is empty, a scan runs or flagWord is 1. A group owner is then limited by accumulated time, 100
  // ms during P2P setup or DHCP and 250 ms otherwise, and other roles by the number of extensions.
  // event31 is tested last and overrules all of this.
  bool evaluate = iv.btBusy || CxM_State.acl[0].handle == 0 || (CxM_State.btState & BT_SCAN) || iv.flagWord == 1;
  if (evaluate) {
    uint32_t w = gov_state();
    if (w & W_GO) {
      uint32_t cap = (w & (W_P2P_SETUP | W_DHCP)) ? 100000 : 250000;
      r = iv.btAccumulatedTime < cap ? 1 : 0;
    } else {
      r = iv.extCounter < iv.limits[0] ? 1 : 0;
    }
  }
  if (CxM_WlanAux.event31) r = 0;
  CXM_LOG(CXM_DBG, "CxM_Interval_grantBtExt() (%u) (%u %u %u %u) ExtCount(%u)", r, static_cast<uint32_t>(iv.btBusy),
          iv.btAccumulatedTime, iv.extCounter, iv.limits[0], iv.extCount);
  return r;
}

void CxM_Interval_checkBtRx(void) {
  auto& iv = CxM_IntervalInfo;
  uint32_t S = 0;
  for (int i = 3; i <= 15; ++i) {
    uint32_t v = CxM_State.counters[i];
    // Each counter's growth is weighted by the slots its packets take: 1 for counters 3 to 9, 3
    // for 10 to 13 and 5 for 14 and 15. A counter that went backwards adds nothing, but its new
    // value is still kept as the base for the next call.
    if (v >= iv.prevCounters[i]) S += (v - iv.prevCounters[i]) * (i <= 9 ? 1 : (i <= 13 ? 3 : 5));
    iv.prevCounters[i] = v;
  }
  uint32_t L = iv.wlanDefaultLen + iv.extCounter * iv.extStep;
  iv.slotRing[iv.btRxIndex] = S;
  iv.lenRing[iv.btRxIndex] = L;
  iv.btRxIndex = static_cast<uint8_t>((iv.btRxIndex + 1) % 10);
  uint64_t slots = 0, lens = 0;
  for (int i = 0; i < 10; ++i) {
    slots += iv.slotRing[i];
    lens += iv.lenRing[i];
  }
  // Bluetooth counts as busy when its slots, at 625 us each, fill more than half of the time in
  // the last ten samples. With ten lengths of 40000 us the limit is 200000 us, so 321 slots are
  // busy and 320 are not. The 64-bit sums keep the product from overflowing.
  iv.btBusy = (lens >> 1) < slots * 625 ? 1 : 0;
  CXM_LOG(CXM_DBG, "[COEX A2DP] CxM_Interval_checkBtRx (%u) (%u %u %u %u)", static_cast<uint32_t>(iv.btBusy), S, L,
          static_cast<uint32_t>(slots), static_cast<uint32_t>(lens));
}

void CxM_Interval_roleWorkaround(void) {
  auto& iv = CxM_IntervalInfo;
  uint32_t A = 0, P = 0;
  for (const CxM_AclEntry& e : CxM_State.acl) {
    if (e.handle && e.aclActive) A = 1;
    if (e.handle) P |= e.profile;
  }
  uint32_t w = gov_state();
  if ((P & 0x1) && !(w & (W_P2P_CLIENT | W_GO))) {
    if (iv.dynLongWlanNomLenUs > 20000) iv.maxWlanRun = 20000;
  } else {
    iv.maxWlanRun = iv.dynLongWlanNomLenUs;
  }
  if (iv.wlanRun > iv.maxWlanRun) iv.wlanRun = iv.maxWlanRun;
  CXM_LOG(CXM_DBG, "[COEX A2DP] role workaround maxRun (%u %u %u)", A, P, iv.maxWlanRun);
  // The cap above applies even without an active link, but the rings and the step decision do not,
  // so idle calls cannot push real samples out of the ten-entry history.
  if (!A) return;
  iv.extRing[iv.roleIndex] = iv.extCounter;
  iv.dRing[iv.roleIndex] = 0;  // no measurement flags are kept: d is 0
  iv.roleIndex = static_cast<uint8_t>((iv.roleIndex + 1) % 10);
  uint32_t c1 = 0, c2 = 0;
  for (int i = 0; i < 10; ++i) {
    c1 += iv.extRing[i] >= iv.limits[0];
    c2 += iv.dRing[i] >= 32;
  }
  uint32_t changed = 0;
  if ((c1 >= 4 && c2 >= 4) || c1 >= 10) {
    // Lowered by 5000: a result below 20000 becomes 20000 (no change), any other is one.
    changed = iv.wlanRun >= 25000;
    iv.wlanRun = changed ? iv.wlanRun - 5000 : 20000;
  } else if (c1 == 0 && c2 == 0) {
    // The run grows by 5000 only when none of the ten samples hit either limit. A rise cut off at
    // the maximum counts as no change: 38000 with a maximum of 40000 becomes 40000 and `changed`
    // stays 0.
    uint32_t up = iv.wlanRun + 5000;
    iv.wlanRun = up > iv.maxWlanRun ? iv.maxWlanRun : up;
    changed = up <= iv.maxWlanRun;
  }
  if (w & W_GO) {
    CXM_LOG(CXM_DBG, "CxM_Interval_updateDynLongNoaUsage wlanNomLenChangeFlag(%u), contIntrvlWoutNomLenChange:(%u)",
            changed, iv.noaCounter);
    // For a group owner, status 0x20 is sent after more than 400 unchanged passes with no NoA
    // active, and the count starts over. A changed length clears the count and, if NoA is active,
    // sends status 2 first.
    if (!changed && !CxM_State.noa.active) {
      if (iv.noaCounter > 400) {
        (void)CxM_MSG_WLAN2CP_SetNoaStatus(0x20);
        iv.noaCounter = 0;
      }
      ++iv.noaCounter;
    } else if (changed) {
      if (CxM_State.noa.active) (void)CxM_MSG_WLAN2CP_SetNoaStatus(2);
      iv.noaCounter = 0;
    }
  }
}

void CxM_INTERVAL_dyn_long_wlan_hlr(uint32_t) {
  auto& iv = CxM_IntervalInfo;
  CxM_CP_ResetEndInterval();
  CxM_Interval_checkBtRecoveryMode();
  CxM_IntervalDescriptor d = fresh();
  d.type = 3;
  d.owner = CXM_OWNER_WLAN;
  int s = dhcp_beacon_session();
  if (s >= 0) {
    // The interval ends 5 ms before the next beacon: a beacon 58200 us away gives 53200. The
    // signed 64-bit value lets a beacon closer than 5 ms show up as negative, and 100 us is used
    // instead.
    int64_t t = int64_t{to_next_tbtt(s)} - 5000;
    d.duration = t <= 0 ? 100 : static_cast<uint32_t>(t);
    d.cts2s = 1;
  } else if (go_streaming()) {
    // a2dpRemainder is the time dyn_hid_long_bt_hlr worked out as left over when it cut its
    // interval short for a sniff.
    d.duration = iv.wlanDefaultLen + iv.a2dpRemainder;
    d.cts2s = CxM_State.a2dp.noProtection ? 0 : 1;
  } else {
    d.duration = iv.wlanDefaultLen;
    d.cts2s = 1;
  }
  d.nominal = d.duration;
  if (gov_go() && d.cts2s && !CxM_CP_IsMcc()) d.max = 0;
  else d.max = d.duration;
  if (go_streaming() && !iv.firstInterval) {
    CXM_LOG(CXM_DBG, "duration before drift correction:%u", d.duration);
    // The correction compares with the end time of the interval that is still in iv.d, so it must
    // run before start(), which replaces that descriptor. nominal and max were taken earlier and
    // keep the uncorrected length. The first interval has no earlier end to compare with.
    CxM_INTERVAL_driftCorrection(iv.d.endTime, &d.duration);
  }
  CxM_INTERVAL_CopyTimes(&d);
  start(d);
}

void CxM_INTERVAL_dyn_long_bt_hlr(uint32_t) {
  auto& iv = CxM_IntervalInfo;
  // The parameters are resolved before W is read; a copy taken earlier could be out of date for
  // this interval.
  CxM_Interval_resolveDynamicLongParams();
  CxM_IntervalDescriptor d = fresh();
  const uint32_t W = iv.wlanDefaultLen;
  uint32_t period = W + CxM_IntervalStats.dflt[1];
  // r is how far the accumulated time has come into the current cycle. With W 40000, a default of
  // 60000 and 130000 accumulated, the cycle is 100000, r is 30000 and 70000 remain. A zero cycle
  // length would divide by zero and is caught here.
  uint32_t r = period ? iv.btAccumulatedTime % period : 0;
  int s = dhcp_beacon_session();
  if (s >= 0) {
    d.type = 4;
    d.owner = CXM_OWNER_BT;
    d.duration = d.nominal = iv.dflt[0];
    // Protection covers the rest of the beacon period less 5 ms: a 102400 us period with a 40000
    // us interval gives 57400. The signed type lets a negative result be cut to zero.
    int64_t p = int64_t{CxM_WlanSession.beacon[s].periodUs} - d.duration - 5000;
    d.prot = p > 0 ? static_cast<uint32_t>(p) : 0;
    iv.extCounter = 0;
  } else if (!CxM_Interval_grantBtExt()) {
    iv.extCounter = 0;
    CxM_Interval_checkBtRx();
    CxM_Interval_roleWorkaround();
    d.type = 4;
    d.owner = CXM_OWNER_BT;
    if (go_streaming()) {
      // A streaming group owner gets only the rest of the cycle, so the cycle boundaries stay in
      // place even after extensions have used part of it.
      d.nominal = d.duration = period - r;
      d.cts2s = CxM_State.a2dp.noProtection ? 0 : 1;
      d.prot = d.cts2s ? W + 5000 : 0;
    } else {
      d.duration = CxM_INTERVAL_GetBtLongLen();
      d.nominal = CxM_INTERVAL_GetBtUsageLen();
      d.prot = W + 5000;
    }
  } else {
    ++iv.extCounter;
    d.type = 3;
    d.owner = CXM_OWNER_WLAN;
    if (go_streaming()) {
      // If this extension would leave less than 5 ms of the cycle, it takes the rest of the cycle
      // and the following W too. With a cycle of 100000, W 40000, r 80000 and a step of 20000, it
      // lasts 60000 us. It counts as three extensions, which brings the limit closer. With r at
      // 70000 it is a normal 20000 us step.
      if (period - 5000 < r + iv.extStep) {
        CXM_LOG(CXM_DBG, "Next WLAN Interval to be skipped");
        d.prot = period - r + (CxM_State.a2dp.noProtection ? 0 : W);
        d.duration = W + (period - r);
        iv.extCounter += 2;
      } else {
        d.duration = d.prot = iv.extStep;
      }
      d.prot += 2000;
      d.cts2s = 1;
    } else {
      d.duration = iv.extStep;
      d.prot = d.duration + 5000;
      d.cts2s = 1;
    }
  }
  if (d.owner == CXM_OWNER_BT) {
    d.grant = 1;
    d.max = d.duration;
  } else {
    uint32_t w = gov_state();
    if ((w & (W_SOFTAP | W_GO | W_IBSS)) || CxM_WlanSession.shortPrefer[governing()] || CxM_CP_IsScc() ||
        CxM_CP_IsMcc() || CxM_State.acl[0].workaround == 1) {
      d.grant = 1;
      d.max = d.nominal = 0;
    }
  }
  if (go_streaming()) {
    CXM_LOG(CXM_DBG, "duration before drift correction:%u", d.owner == CXM_OWNER_BT ? d.nominal : d.duration);
    // For owner BT the drift goes into nominal, while duration, which was already copied to max,
    // stays as it was. For owner WLAN the duration itself is corrected.
    if (d.owner == CXM_OWNER_BT && !iv.firstInterval) CxM_INTERVAL_driftCorrection(iv.d.endTime, &d.nominal);
    else if (d.owner == CXM_OWNER_WLAN) CxM_INTERVAL_driftCorrection(iv.d.endTime, &d.duration);
  }
  CxM_INTERVAL_CopyTimes(&d);
  // A non-zero result means a BLE interval has already been started in place of this one and its
  // values saved, so calling start() as well would replace the BLE interval.
  if (!CxM_INTERVAL_StartBleIfDue(&d, 0)) start(d);
}

// --- Static long -----------------------------------------------------------------------------
namespace {
// The opportunistic IBSS schedule: WLAN and Bluetooth lengths from the beacon.
uint32_t ibss_lengths(uint32_t& wlan, uint32_t& bt) {
  uint8_t s = governing();
  CxM_IbssRecord& r = CxM_WlanSession.ibss[s];
  const CxM_BeaconRecord& b = CxM_WlanSession.beacon[s];
  // Without a beacon period or a last beacon there is nothing to line up with, so a fixed 70 ms
  // and 30 ms split is used and the record is cleared. The result is still 1, so the caller treats
  // this split as opportunistic too.
  if (!b.periodUs || !r.beacon) {
    CXM_LOG(CXM_DBG, "CxM IbssOppStaticLongParams NO BEACON INTERVAL %u or !lastTBTT", b.periodUs);
    wlan = 70000;
    bt = 30000;
    r = {};
    return 1;
  }
  uint32_t half = b.periodUs / 2;
  uint32_t low, high;
  CxM_CP_WlanReadTsf(&low, &high);
  CXM_LOG(CXM_DBG, "CxM IbssOppStaticLongParams currTsf Lo %u Hi %u lastTbtt.Lo %u Hi %u", low, high, r.beacon, 0u);
  uint32_t since = low - r.beacon;
  // `dist` is 1 to a full period. A beacon due exactly now therefore counts as a whole period
  // away.
  uint32_t dist = b.periodUs - since % b.periodUs;
  if (since > b.periodUs)
    CXM_LOG(CXM_DBG, "CxM IbssOppStaticLongParams miss TBTT! lastTbtt2Now %u %u state %d cnt %d", since, dist, 0, 0);
  int32_t offset = dist < 5000 ? -static_cast<int32_t>(5000 - dist) : static_cast<int32_t>(dist - 5000);
  CXM_LOG(CXM_DBG, "CxM IbssOppStaticLongParams synced t2NextTbtt %u", dist);
  // The two lengths together end 5 ms before the beacon after next. With a period of 102400 and a
  // beacon in 30000 us, wlan is 51200 + 25000 + 20000 = 96200 and bt is 31200, in total 127400 =
  // 30000 + 102400 - 5000. The 20 ms shift from bt to wlan is made only when half a period exceeds
  // 30 ms.
  wlan = static_cast<uint32_t>(static_cast<int32_t>(half) + offset) + (half > 30000 ? 20000 : 0);
  bt = half > 30000 ? half - 20000 : half;
  CXM_LOG(CXM_DBG, "CxM IbssOppStaticLongParams synced wlan %d; bt %d; delta %d", wlan, bt, offset);
  return 1;
}
}  // namespace

// The first matching condition decides, so the order of the branches is their priority: connection
// setup comes before paging, recovery before SCO, and HID before other ACL traffic. The lengths go
// into CxM_IntervalStats, where both static long handlers read them. The result is 1 if the
// lengths follow the IBSS schedule.
uint32_t CxM_Interval_resolveStaticLongParams(void) {
  auto& s = CxM_IntervalStats;
  uint32_t S = CxM_State.btState, w = gov_state();
  uint32_t wl = s.staticWlanLen, bl = s.staticBtLen, opportunistic = 0;
  bool activity = CxM_WlanAux.activity;
  if (S & BT_CONN_EST) {
    wl = CxM_INTERVAL_Configured(CXM_CFG_SETUP_WLAN);
    bl = CxM_INTERVAL_Configured(CXM_CFG_SETUP_BT);
  } else if ((CxM_State.btWindow.mode & 1) || (S & BT_INQUIRY)) {
    // unchanged
  } else if (S & BT_PAGE) {
    wl = CxM_INTERVAL_Configured(CXM_CFG_PAGE_WLAN);
    bl = CxM_INTERVAL_Configured(CXM_CFG_PAGE_BT);
  } else if (S & BT_RECOVERY) {
    wl = bl = 60000;
  } else if (S & BT_SCO) {
    wl = bl = (w & W_DHCP) ? 15000 : 25000;
  } else if (CxM_CP_AclActiveHid() && !CxM_CP_AclA2dpCritical() && !(w & (W_CONNECTING | W_DHCP | W_POST_CONN)) &&
             !CxM_WlanAux.event31) {
    uint32_t ws = w & ~W_DHCP_DONE;
    if (ws == 2 || ws == 16) {
      wl = 80000;
      bl = 20000;
    } else if (activity) {
      wl = CxM_INTERVAL_Configured(CXM_CFG_HID_PAIR_WLAN);
      bl = CxM_INTERVAL_Configured(CXM_CFG_HID_PAIR_BT);
    } else {
      wl = 30000;
      bl = 120000;
    }
    // The IBSS schedule replaces the HID lengths just chosen, whichever of the three pairs was
    // picked.
    if (w & (W_IBSS | W_IBSS2)) opportunistic = ibss_lengths(wl, bl);
    CXM_LOG(CXM_DBG, "CxM - Wlan Active : WLAN (%u) BT (%u)", wl, bl);
  } else if (CxM_CP_AclActiveNoA2dp() && !CxM_CP_AclA2dpCritical()) {
    wl = activity ? 50000 : 45000;
    bl = 40000;
    // This also affects other chains, because dhcp_beacon_session accepts a session only while
    // linkCritical is set.
    s.linkCritical = 1;
    CXM_LOG(CXM_DBG, "CxM - Wlan Active : WLAN (%u) BT (%u)", wl, bl);
  } else if (CxM_CP_AclActiveHid() && CxM_CP_AclA2dpCritical()) {
    wl = 40000;
    bl = 250000;
  } else {
    wl = bl = 50000;
  }
  s.staticWlanLen = wl;
  s.staticBtLen = bl;
  CXM_LOG(CXM_DBG, "CxM_Interval_resolveStaticLongParams() wlan (%u) bt (%u)", wl, bl);
  return opportunistic;
}

void CxM_INTERVAL_static_long_bt_hlr(uint32_t) {
  CxM_Interval_checkBtRecoveryMode();
  uint32_t opportunistic = CxM_Interval_resolveStaticLongParams();
  CxM_IntervalDescriptor d = fresh();
  d.type = 5;
  d.owner = CXM_OWNER_BT;
  d.nominal = CxM_IntervalStats.staticWlanLen;
  // The end timer normally runs 10 ms past the nominal length: 50000 gives 60000. IBSS lengths are
  // aimed at a beacon, so the extra time is left out to keep the schedule in step with it.
  d.duration = d.nominal + (opportunistic ? 0 : 10000);
  d.max = d.duration;
  d.prot = CxM_IntervalStats.staticBtLen;
  d.cts2s = gov_go() ? 1 : 0;
  d.grant = 1;
  if (!CxM_INTERVAL_StartBleIfDue(&d, 0)) start(d);
}

// Uses the staticBtLen that static_long_bt_hlr resolved for the interval before it. Resolving
// again here could give the two halves of one cycle different settings.
void CxM_INTERVAL_static_long_wlan_hlr(uint32_t) {
  CxM_IntervalDescriptor d = fresh();
  d.type = 6;
  d.owner = CXM_OWNER_WLAN;
  d.duration = CxM_IntervalStats.staticBtLen;
  start(d);
}

// --- Sniff -----------------------------------------------------------------------------------
void CxM_INTERVAL_sniff_wlan_hlr(uint32_t) {
  CxM_IntervalDescriptor d = fresh();
  d.type = 8;
  d.owner = CXM_OWNER_WLAN;
  d.duration = 30000;
  start(d);
}

void CxM_INTERVAL_sniff_bt_hlr(uint32_t) {
  CxM_IntervalDescriptor d = fresh();
  d.type = 7;
  d.owner = CXM_OWNER_BT;
  uint32_t now = CxM_CLOCK_Get(), found = 0;
  uint32_t t = 350000;
  // The search window of 0x668a00 ticks is 350 ms, the same as the default and the upper limit of
  // t. The interval stops 5 ms before the sniff: one 120 ms away gives 115 ms, and none gives 345
  // ms. A value of 5 ms or less is used whole.
  CxM_SniffRecord* s = CxM_INTERVAL_FindSniffInWindow(now, 0x668a00, 0, &found);
  if (s && cxm_ahead(s->nextSniff, now)) t = us_between(now, s->nextSniff);
  if (t > 350000) t = 350000;
  if (t > 5000) t -= 5000;
  CXM_LOG(CXM_DBG, "CxM - pSniff:%u", s ? s->nextSniff : 0u);
  CXM_LOG(CXM_DBG, "CxM - WLAN Interval duration:%u", t);
  d.duration = t;
  start(d);
}

// --- HID long --------------------------------------------------------------------------------
void CxM_INTERVAL_dyn_hid_long_wlan_hlr(uint32_t) {
  CxM_IntervalDescriptor d = fresh();
  uint32_t now = CxM_CLOCK_Get(), found = 0;
  // Only a sniff that fits into the next 10 ms (192000 ticks) matters here. Otherwise a 15 ms type
  // 12 interval runs and this handler is entered again at its end.
  CxM_SniffRecord* s = CxM_INTERVAL_FindSniffInWindow(now, 192000, 0, &found);
  if (!s || !cxm_ahead(s->nextSniff, now)) {
    CXM_LOG(CXM_DBG, s ? "Sniff Arrival NOT Detected at Start of BT Interval. Early Arrival"
                       : "Sniff Arrival NOT Detected within 25ms of BT Interval");
    d.type = 12;
    d.owner = CXM_OWNER_BT;
    d.duration = d.nominal = d.max = 15000;
  } else {
    d.type = 13;
    d.owner = CXM_OWNER_WLAN;
    // Lasts until the sniff is over, plus 500 us: a sniff 4000 us away that takes 2500 us gives
    // 7000.
    d.duration = us_between(now, s->nextSniff) + cxm_ticks_to_us(s->duration) + 500;
    CXM_LOG(CXM_DBG, "Sniff Arrival Detected at Start of BT Interval. duration:(%u)us", d.duration);
  }
  start(d);
}

void CxM_INTERVAL_dyn_hid_long_bt_hlr(uint32_t) {
  auto& iv = CxM_IntervalInfo;
  CxM_IntervalDescriptor d = fresh();
  uint32_t now = CxM_CLOCK_Get(), found = 0;
  CxM_SniffRecord* s = CxM_INTERVAL_FindSniffInWindow(now, 0x3a9800, 0, &found);
  CxM_SniffRecord* s2 = nullptr;
  // The first search reaches 200 ms ahead. With BT_HDC set, GetNextSniff is then tried, which has
  // no such limit and may move a record on.
  if (!s && (CxM_State.btState & BT_HDC)) s = s2 = CxM_INTERVAL_GetNextSniff(now);
  CXM_LOG(CXM_DBG, "CxM_INTERVAL_dyn_hid_long_bt_hlr: Verifying pSniff:(%u) pSniff2:(%u)", s ? s->nextSniff : 0u,
          s2 ? s2->nextSniff : 0u);
  if (!s || !cxm_ahead(s->nextSniff, now)) {
    d.type = 12;
    d.owner = CXM_OWNER_BT;
    d.duration = d.nominal = d.max = 15000;
  } else {
    uint32_t t = us_between(now, s->nextSniff);
    // With more than 3 ms left, the interval ends 1.5 ms before the sniff. Closer than that, one
    // type 13 interval runs through to the end of the sniff.
    if (t > 3000) {
      d.type = 12;
      d.owner = CXM_OWNER_BT;
      d.duration = d.nominal = d.max = t - 1500;
      if (go_streaming()) {
        // What the shortened interval leaves of the default length is kept for dyn_long_wlan_hlr.
        // With a default of 60000, a duration of 40000 and W 40000, the protection and the
        // remainder are both 20000 + 40000 = 60000. A duration longer than the default leaves zero
        // instead of wrapping.
        uint32_t rest = CxM_IntervalStats.dflt[1] > d.duration ? CxM_IntervalStats.dflt[1] - d.duration : 0;
        d.prot = iv.a2dpRemainder = rest + (CxM_State.a2dp.noProtection ? 0 : iv.wlanDefaultLen);
        d.cts2s = 1;
      }
    } else {
      d.type = 13;
      d.owner = CXM_OWNER_WLAN;
      d.duration = cxm_ticks_to_us(s->duration) + t;
    }
  }
  start(d);
}

// --- HID active ------------------------------------------------------------------------------
namespace {
// Serves both halves of the chain: type 16 ends in the call with false and type 17 in the call
// with true. With no sniff ahead, it runs a 2 ms type 17 interval and then searches again.
void hid_active(bool from_wlan_part) {
  CxM_IntervalDescriptor d = fresh();
  uint32_t now = CxM_CLOCK_Get();
  CxM_SniffRecord* s = CxM_INTERVAL_GetNextSniff(now);
  if (!s || !cxm_ahead(s->nextSniff, now)) {
    CXM_LOG(CXM_DBG, "CXM - Cannot find next sniff, assigning it to BT");
    d.type = 17;
    d.owner = CXM_OWNER_WLAN;
    d.duration = d.nominal = 2000;
  } else {
    uint32_t t = us_between(now, s->nextSniff);
    // After a type 17 interval the target is put off by `attempts` whole sniff intervals, so the
    // next long interval can pass over those sniffs.
    if (from_wlan_part) t += s->attempts * cxm_ticks_to_us(s->interval);
    bool near = from_wlan_part ? t <= 5000 : t < 5000;
    if (near) {
      CXM_LOG(CXM_DBG, "CXM - Next sniff is very close, assigning to BT");
      d.type = 17;
      d.owner = CXM_OWNER_WLAN;
      d.duration = d.nominal = cxm_ticks_to_us(s->duration) + t + 175;
    } else {
      // The length is capped at 200 ms and ends 1 ms before the target: 12000 us gives 11000.
      // Protection is set only after a type 17 interval and covers the sniff plus 1 ms.
      if (t > 200000) t = 200000;
      d.type = 16;
      d.owner = CXM_OWNER_BT;
      d.duration = d.nominal = d.max = t - 1000;
      if (from_wlan_part) {
        d.prot = cxm_ticks_to_us(s->duration) + 1000;
        d.cts2s = 1;
      }
    }
  }
  if (from_wlan_part)
    CXM_LOG(CXM_DBG, "hid_active_bt_hlr, setting Owner:(%u), duration:(%u)us, pSniff=%u", d.owner, d.duration,
            s ? s->nextSniff : 0u);
  else
    CXM_LOG(CXM_DBG, "hid_active_wlan_hlr, setting Owner:(%u), duration:(%u)us, nominal:(%u) pSniff=%u", d.owner,
            d.duration, d.nominal, s ? s->nextSniff : 0u);
  start(d);
}
}  // namespace

void CxM_INTERVAL_hid_active_wlan_hlr(uint32_t) { hid_active(false); }
void CxM_INTERVAL_hid_active_bt_hlr(uint32_t) { hid_active(true); }

// --- Enhanced A2DP ---------------------------------------------------------------------------
void CxM_INTERVAL_static_long_enh_a2dp_wlan_hlr(uint32_t) {
  CXM_LOG(CXM_DBG, "ENH_A2DP - CxM_INTERVAL_static_long_enh_a2dp_wlan_hlr entered");
  CxM_AclEntry* e = a2dp_link();
  // With another owner running or no A2DP link, the handler returns without starting anything, so
  // the chain does not continue from here.
  if (CxM_IntervalInfo.d.owner != CXM_OWNER_BT || !e) return;
  CxM_IntervalDescriptor d = fresh();
  uint32_t now = CxM_CLOCK_Get();
  // The difference is taken modulo 2^28. Values up to half that range are ahead; zero and the
  // upper half mean the instant has been reached or passed, and a type 20 interval follows.
  uint32_t diff = (e->a2dpNext - now) & 0x0fffffffu;
  if (diff && diff <= 0x7ffffffu) {
    uint32_t t = cxm_ticks_to_us(diff);
    d.type = 21;
    d.owner = CXM_OWNER_WLAN;
    d.duration = t + 1000;
    int s = dhcp_beacon_session();
    // If the DHCP beacon comes before the A2DP instant, the interval loses its extra 1 ms, is
    // protected for its full length and carries a grant.
    if (s >= 0 && to_next_tbtt(s) < t) {
      d.duration = d.prot = t;
      d.grant = 1;
    }
    d.max = d.nominal = d.duration;
  } else {
    d.type = 20;
    d.owner = CXM_OWNER_BT;
    d.grant = 1;
  }
  start(d);
}

void CxM_INTERVAL_static_long_enh_a2dp_bt_hlr(uint32_t) {
  if (CxM_IntervalInfo.d.owner != CXM_OWNER_WLAN) return;
  CxM_IntervalDescriptor d = fresh();
  d.type = 21;
  d.owner = CXM_OWNER_WLAN;
  start(d);
}

// --- Long sniff protection -------------------------------------------------------------------
void CxM_INTERVAL_long_sniff_protect_scheduling_hlr(uint32_t) {
  auto& iv = CxM_IntervalInfo;
  CXM_LOG(CXM_DBG, "CxM- in CxM_INTERVAL_long_sniff_protect_scheduling_hlr");
  if (iv.d.owner != CXM_OWNER_BT) return;
  uint32_t now = CxM_CLOCK_Get();
  uint8_t b = CxM_State.policy.curBtc;
  // Restores the normal threshold after a sniff pass has set it to 0. Both writes hold the
  // priority mutex.
  auto recompute = [] {
    cxm_lock(CxM_State.policy.priorityMutex);
    CxM_State.policy.threshold = CxM_CP_ThresholdNow();
    cxm_unlock(CxM_State.policy.priorityMutex);
  };
  // A value in the upper half of the range means protectEnd has passed. With fewer than 5000 ticks
  // (about 260 us) left, the protection phase ends, and the time still remaining is added to prot.
  uint32_t left = iv.d.protectEnd - now;
  if (left >= 0x80000000u || left < 5000) {
    iv.sniffProtectInProgress = 0;
    if (left < 0x80000000u) iv.d.prot += cxm_ticks_to_us(left);
    if (b == 5 || b == 6 || b == 7) (void)CxM_CP_WlanStartInterval(0, 0, iv.d.prot, 1);
    return;
  }
  CxM_SniffRecord* s = CxM_INTERVAL_GetNextSniff(now);
  if (s && cxm_before(s->nextSniff, iv.d.protectEnd)) {
    uint32_t t = us_between(now, s->nextSniff);
    // The previous pass held the air for this same sniff, so the target moves on by its attempts
    // and the mark is cleared. Without the mark, the handler would pick the near sniff again.
    if (s->blocked) {
      t += s->attempts * cxm_ticks_to_us(s->interval);
      s->blocked = 0;
      CXM_LOG(CXM_DBG, "CxM - Number of Sniffs blocked during A2DP: %d", s->attempts);
    }
    // A far sniff leaves WLAN time until 1175 us before it. The timer then brings this handler
    // back with less than 3 ms to go, and the other branch sets the threshold to 0 until 175 us
    // after the sniff.
    if (t > 3000) {
      recompute();
      (void)CxM_CP_WlanStartInterval(t - 1175, t - 1175, cxm_ticks_to_us(s->duration) + 350, 1);
      (void)CxM_TIMER_Assign(t - 1175, 0, CxM_INTERVAL_long_sniff_protect_scheduling_hlr, 0, 0);
      CXM_LOG(CXM_DBG, "CxM- long_sniff_wlan, WLAN granted till %u us, setting:(%u)", t - 1175, b);
    } else {
      cxm_lock(CxM_State.policy.priorityMutex);
      CxM_State.policy.threshold = 0;
      cxm_unlock(CxM_State.policy.priorityMutex);
      s->blocked = 1;
      uint32_t until = cxm_ticks_to_us(s->duration) + t + 175;
      (void)CxM_TIMER_Assign(until, 0, CxM_INTERVAL_long_sniff_protect_scheduling_hlr, 0, 0);
      CXM_LOG(CXM_DBG, "CxM- long_sniff_wlan, BT sniff protect until %u us", until);
    }
    return;
  }
  // No sniff falls before protectEnd, so WLAN gets all the time that is left and no timer is set
  // to come back here.
  recompute();
  uint32_t until = cxm_ticks_to_us(left);
  (void)CxM_CP_WlanStartInterval(until, until, iv.d.prot, iv.d.cts2s);
  CXM_LOG(CXM_DBG, "CxM- long_sniff_wlan, no sniff found, WLAN until %u us, setting:(%u)", until, b);
}

// --- BLE -------------------------------------------------------------------------------------
uint32_t CxM_INTERVAL_ble_earliest_anchor(uint32_t now) {
  uint32_t best = 0;
  bool have = false;
  for (CxM_BleEntry& e : CxM_State.ble) {
    if (e.handle == CXM_BLE_FREE || !e.intervalUs) continue;
    uint32_t step = cxm_us_to_ticks(e.intervalUs);
    // Each anchor is stepped until it is strictly ahead of now, at most 4096 times, and the new
    // value is stored. Entries without an interval were skipped above because they could not move.
    for (int i = 0; i < 4096 && !(cxm_ahead(e.nextAnchor, now) && e.nextAnchor != now); ++i) e.nextAnchor += step;
    if (!have || e.nextAnchor - now < best - now) best = e.nextAnchor;
    have = true;
  }
  // Zero means that no BLE link has an anchor; in that case a pending scan end or a sniff is not
  // considered either.
  if (!have) return 0;
  // The end of the interrupted interval and the next sniff each replace the result if they come
  // earlier, so callers get the first event of any of the three kinds.
  if (CxM_State.bleInterval.scanEnd && cxm_before(CxM_State.bleInterval.scanEnd, best) &&
      cxm_ahead(CxM_State.bleInterval.scanEnd, now)) {
    CXM_LOG(CXM_DBG, "Scan before BLE Anchor - Scan(%u) Anchor(%u)", CxM_State.bleInterval.scanEnd, best);
    best = CxM_State.bleInterval.scanEnd;
  }
  CxM_SniffRecord* s = CxM_INTERVAL_GetNextSniff(now);
  if (s && cxm_before(s->nextSniff, best)) {
    CXM_LOG(CXM_DBG, "Sniff before BLE Anchor - Sniff(%u) Anchor(%u)", s->nextSniff, best);
    best = s->nextSniff;
  }
  return best;
}

uint32_t CxM_INTERVAL_ble_anchor_available(uint32_t start, uint32_t end) {
  uint32_t e = CxM_INTERVAL_ble_earliest_anchor(start);
  uint32_t r = 0;
  // An end of zero means no upper limit. Otherwise an event exactly at `end` still counts as
  // available.
  if (e) r = end == 0 ? (cxm_ahead(e, start) ? 1 : 0) : (e - start <= end - start ? 1 : 0);
  CXM_LOG(CXM_DBG, "CxM_INTERVAL_ble_anchor_available (%u) start(%u) end(%u)", r, start, end);
  return r;
}

namespace {
bool dhcp_beacon_due() {
  // This case applies only when the shortest BLE interval is under 15 ms.
  if (CxM_IntervalInfo.shortestBleIntervalUs >= 15000) return false;
  for (int s = 0; s < CXM_SESSIONS; ++s)
    if (CxM_WlanSession.sessionChannel[s] < 16 && (CxM_WlanSession.state[s] & W_DHCP)) return true;
  return false;
}
// Brings back what StartBleIfDue saved. With the saved type, the interval's end leads to the
// handler of the interrupted chain and not to ble_hlr.
void take_back_saved(CxM_IntervalDescriptor* d) {
  d->type = CxM_State.bleInterval.type;
  d->prot = CxM_State.bleInterval.prot;
  d->cts2s = CxM_State.bleInterval.cts2s;
  CxM_INTERVAL_CopyTimes(d);
}
}  // namespace

void CxM_INTERVAL_StartBle(CxM_IntervalDescriptor* d, uint32_t from_scan, uint32_t force) {
  auto& bi = CxM_State.bleInterval;
  uint32_t now = CxM_CLOCK_Get();
  int64_t dur = 5000;
  d->type = 19;
  if (!from_scan) {
    CxM_State.bleFound = 2;
    d->owner = CXM_OWNER_BT;
    uint32_t e = CxM_INTERVAL_ble_earliest_anchor(now);
    // The BLE phase ends when forced, or when the saved end lies no more than 5 ms (96000 ticks)
    // after the next event. The last interval stops at the saved end or 2 ms before the event,
    // whichever is first: an end 30 ms away and an event 28 ms away give 26 ms. The saved end is
    // cleared only after it has been used.
    if (force == 1 || (bi.scanEnd && bi.scanEnd - e < 96000u)) {
      int64_t to_scan = cxm_ticks_to_us(bi.scanEnd - now);
      int64_t to_anchor = int64_t{cxm_ticks_to_us(e - now)} - 2000;
      dur = to_scan < to_anchor ? to_scan : to_anchor;
      bi.scanEnd = 0;
      CxM_State.bleFound = 0;
      take_back_saved(d);
    } else if (dhcp_beacon_due()) {
      dur = 35000;
      d->prot = 5000;
      d->cts2s = 1;
    } else if (!cxm_ahead(e, now) || e - now < 38400u) {
      d->owner = CXM_OWNER_WLAN;
      dur = 5000;
      d->prot = 0;
      d->cts2s = 0;
      CxM_State.bleFound = 1;
    } else {
      dur = int64_t{cxm_ticks_to_us(e - now)} - 2000;
      d->prot = 5000;
      d->cts2s = 1;
    }
  } else {
    // When there is no saved end, or it is at least 7 ms away, the 5 ms interval needs no
    // protection. Otherwise the saved protection returns; the type restored with it is overwritten
    // just below.
    if (!bi.scanEnd || (cxm_ahead(bi.scanEnd, now) && bi.scanEnd - now >= 134400u)) {
      d->prot = 0;
      d->cts2s = 0;
    } else {
      take_back_saved(d);
    }
    d->type = 19;
    d->owner = CXM_OWNER_WLAN;
    dur = 5000;
    CxM_State.bleFound = 1;
  }
  // Zero, negative, very short or very long results all become 5 ms. This is why dur is signed and
  // why the subtractions above are not checked one by one.
  d->duration = (dur >= 101 && dur <= 4000000) ? static_cast<uint32_t>(dur) : 5000;
  d->max = d->nominal = d->duration;
  if (d->owner == CXM_OWNER_BT) {
    d->grant = 1;
    if ((gov_state() & (W_SOFTAP | W_GO | W_IBSS | W_IBSS2)) || CxM_CP_IsScc()) d->cts2s = 1;
  }
}

void CxM_INTERVAL_ble_hlr(uint32_t) {
  CxM_IntervalDescriptor d = fresh();
  uint32_t now = CxM_CLOCK_Get();
  // The chain moves on only after an interval marked 1, with all BLE data done and no inquiry,
  // page, scan or connection setup in progress. Otherwise another 5 ms interval follows. If no
  // event is left before the saved end, the call is forced, which returns to the interrupted
  // chain.
  if (CxM_State.bleFound == 1 && CxM_DP_bleAllDataDone() &&
      !(CxM_State.btState & (BT_INQUIRY | BT_PAGE | BT_SCAN | BT_CONN_EST))) {
    bool anchor = CxM_State.bleInterval.scanEnd &&
                  CxM_INTERVAL_ble_anchor_available(now, CxM_State.bleInterval.scanEnd);
    CxM_INTERVAL_StartBle(&d, 0, anchor ? 0 : 1);
  } else {
    CxM_INTERVAL_StartBle(&d, 1, 0);
  }
  start(d);
}

uint32_t CxM_INTERVAL_StartBleIfDue(CxM_IntervalDescriptor* d, uint32_t flag) {
  auto& bi = CxM_State.bleInterval;
  uint32_t now = CxM_CLOCK_Get();
  // The anchor must fall within the caller's full duration, but the saved end below is taken from
  // its nominal length.
  if (!(CxM_State.btWindow.mode & 0x6) || d->owner != CXM_OWNER_BT || flag ||
      !CxM_INTERVAL_ble_anchor_available(now, now + cxm_us_to_ticks(d->duration)))
    return 0;
  // These values must be saved before StartBle runs, since it reads scanEnd and may restore the
  // others. A separate descriptor is used, so the caller's own is not altered.
  bi.scanEnd = now + cxm_us_to_ticks(d->nominal);
  bi.prot = d->prot;
  bi.cts2s = d->cts2s;
  bi.type = d->type;
  CxM_State.btWindow.mode = 4;
  CxM_IntervalDescriptor b = fresh();
  CxM_INTERVAL_StartBle(&b, 0, 0);
  start(b);
  // Replaces the value StartBle chose, so ble_hlr begins with its 5 ms interval when this one
  // ends.
  CxM_State.bleFound = 2;
  return 1;
}

// --- ANT -------------------------------------------------------------------------------------
namespace {
// Microseconds to the first ANT channel whose next event lies ahead, or -1.
int64_t next_ant_event(int* index) {
  uint32_t clk = 0;
  cxm_lock(CxM_State.antMutex);
  CxM_BtCallbacks.getBtClkN(&clk);
  cxm_unlock(CxM_State.antMutex);
  CXM_LOG(CXM_DBG, "CXM: ANT btclk %u, ant phase %u ", clk, CxM_State.ant[0].phase);
  for (int i = 0; i < CXM_ANT_ENTRIES; ++i) {
    const CxM_AntEntry& e = CxM_State.ant[i];
    // Only entries in use and in state 4 count. The first one ahead in table order is returned,
    // even if a later entry is due sooner.
    if (e.id < 0 || e.state != 4) continue;
    // The Bluetooth clock is 28 bits wide with a tick of 312.5 us, so the difference is masked to
    // stay right across a wrap. A difference of 100 ticks gives 31250 us, while zero or the upper
    // half of the range means the event is not ahead.
    uint32_t diff = (e.phase - clk) & 0x0fffffffu;
    if (diff && diff <= 0x7ffffffu) {
      if (index) *index = i;
      int64_t t = static_cast<int64_t>(diff * 312.5);
      CXM_LOG(CXM_DBG, "Next Ant interval is expected after %d microseconds, connId %u", static_cast<int32_t>(t),
              static_cast<uint32_t>(e.id));
      return t;
    }
  }
  return -1;
}
bool ant_overlap_case() { return CxM_ANT_OverlapsWlan() && CxM_State.antFlags == 1; }

void ant_by_next_event(CxM_IntervalDescriptor& d) {
  int64_t t = next_ant_event(nullptr);
  bool overlap = ant_overlap_case();
  if (t < 0) {
    d.type = 14;
    d.owner = CXM_OWNER_WLAN;
    d.duration = d.nominal = overlap ? 60000 : CxM_INTERVAL_Configured(CXM_CFG_ANT_LEN);
  } else if (t > 15000) {
    d.type = 15;
    d.owner = CXM_OWNER_BT;
    d.duration = d.max = static_cast<uint32_t>(t);
    d.nominal = static_cast<uint32_t>(t - 10000);
    d.prot = overlap ? 60000 : 30000;
  } else {
    d.type = 14;
    d.owner = CXM_OWNER_WLAN;
    d.duration = d.nominal = overlap ? 60000 : 40000;
  }
}
void ant_finish(CxM_IntervalDescriptor& d) {
  d.cts2s = ((gov_state() & (W_SOFTAP | W_GO)) || CxM_ANT_OverlapsWlan()) ? 1 : 0;
  // Owner-WLAN intervals lose any grant and maximum set earlier, including the 110 ms that
  // ant_wlan_hlr fills in before it knows the owner.
  if (d.owner == CXM_OWNER_WLAN) {
    d.max = 0;
    d.grant = 0;
  }
  CXM_LOG(CXM_DBG, "ANT Interval Next: nominalDuration:%d. cts2sProtectFlag:%d ", d.nominal, d.cts2s);
  start(d);
}
}  // namespace

// Fills the first ANT descriptor and resets the accumulated times, but starts nothing; that is
// left to the caller. The configured length must be at least 10000, or the nominal value would
// wrap.
void CxM_INTERVAL_ant_init(CxM_IntervalDescriptor* d) {
  auto& iv = CxM_IntervalInfo;
  uint32_t A = CxM_INTERVAL_Configured(CXM_CFG_ANT_LEN);
  uint32_t w = gov_state();
  if (w & (W_CONNECTING | W_SCAN | W_EV8A | W_DHCP | W_POST_CONN)) {
    d->type = 15;
    d->owner = CXM_OWNER_BT;
    d->duration = A;
    d->nominal = A - 10000;
    d->prot = A;
  } else if (CxM_State.antActivity & 0x10) {
    d->type = 14;
    d->owner = CXM_OWNER_WLAN;
    d->duration = d->nominal = A;
    d->prot = 0;
  } else {
    d->type = 15;
    d->owner = CXM_OWNER_BT;
    d->duration = A;
    d->nominal = A - 10000;
    // With bit 0x8 set, the protection matches the 180 ms interval that ant_hlr starts next in
    // that mode.
    d->prot = (CxM_State.antActivity & 0x8) ? 180000 : A;
  }
  iv.btAccumulatedTime = iv.accumulated2 = iv.extCounter = 0;
  CXM_LOG(CXM_DBG, " Init Nominal Duration %d Duration %d ", d->nominal, d->duration);
}

void CxM_INTERVAL_ant_hlr(uint32_t) {
  CxM_CP_ResetEndInterval();
  CxM_IntervalDescriptor d = fresh();
  if (CxM_State.antActivity & 0x8) {
    d.type = 14;
    d.owner = CXM_OWNER_WLAN;
    d.duration = d.nominal = 180000;
  } else {
    ant_by_next_event(d);
  }
  ant_finish(d);
}

void CxM_INTERVAL_ant_wlan_hlr(uint32_t) {
  CxM_IntervalInfo.extCounter = 0;
  CxM_IntervalDescriptor d = fresh();
  if (CxM_State.antActivity & 0x8) {
    d.duration = 120000;
    d.max = 110000;
    uint32_t clk = 0;
    CxM_BtCallbacks.getBtClkN(&clk);
    // An owner-BT interval needs both: every channel in use has had its turn, and none is due
    // within 3 ms, which means within 9 ticks. An event in the past wraps to a large difference
    // and does not count as near. With no channel in use, both hold.
    bool all_turned = true, none_near = true;
    CxM_AntEntry* first_clear = nullptr;
    for (CxM_AntEntry& e : CxM_State.ant) {
      if (e.id < 0) continue;
      if (!e.turn) {
        all_turned = false;
        if (!first_clear) first_clear = &e;
      }
      if (((e.phase - clk) & 0x0fffffffu) * 312.5 < 3000) none_near = false;
    }
    // One channel advances per call, and its second skip marks its turn. Because all_turned was
    // decided before this, the mark counts only from the next call: two fresh channels take four
    // calls, and the fifth can choose type 15.
    if (first_clear && ++first_clear->skips >= 2) first_clear->turn = 1;
    d.type = (all_turned && none_near) ? 15 : 14;
    d.owner = d.type == 15 ? CXM_OWNER_BT : CXM_OWNER_WLAN;
    d.nominal = d.duration;
  } else {
    ant_by_next_event(d);
  }
  ant_finish(d);
}
