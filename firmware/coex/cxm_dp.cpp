// Bluetooth data plane: the per-slot checks, the priority tests, the activity
// event, the scan windows, the SCO window decision, the enhanced A2DP burst and
// the SCO protection helpers. These run on the Bluetooth controller's threads
// and interrupts, answer from CxM_State without posting (but the check-policy
// message) and lock only around the read-modify-write of btState.
#include "cxm_interval.h"
#include "cxm_state.h"

namespace {
// Answers whether a Bluetooth activity may use the air and turns SCO and A2DP timing into interval
// descriptors. A check passes through registration, for transmit the LTE subframe level, and then
// the shared decision on beacon guard, threshold and interval state. Activity events update
// btState and the scan timing, which the SCO decision later reads through the two scan-window
// tests. The SCO and A2DP schedulers each fill one descriptor and hand it to CxM_INTERVAL_setup.
// Clock arithmetic is in 19.2 MHz ticks that may wrap, so times are compared with cxm_before and
// cxm_ahead, while descriptor lengths are in microseconds.
constexpr const char* kLogSource = "cxm_dp";


// Survives between calls: the SCO turn counter and the latch that limits the scan notice to one
// per scan.
struct {
  uint8_t scoSkip;
  uint8_t scanNotified;
  uint32_t tsfLow;
} scratch;

// An out-of-range governing session falls back to 0, so the result can index the session arrays.
uint8_t governing() {
  return CxM_WlanSession.governing < CXM_SESSIONS ? static_cast<uint8_t>(CxM_WlanSession.governing) : 0;
}
uint32_t gov_state() { return CxM_WlanSession.state[governing()]; }
bool both_registered() { return cxm_registered(REG_BT | REG_WLAN); }

// The link's piconet clock, or the native clock when the link has none.
uint32_t bt_clock(uint32_t handle) {
  uint32_t clk = 0;
  uint8_t i = handle ? CxM_CP_FindAclEntry(handle) : 0xff;
  // Handle 0, an unknown handle and a failed piconet read all end at the native clock.
  if (i == 0xff || !CxM_BtCallbacks.getBtPiconetClkN(&clk, handle)) CxM_BtCallbacks.getBtClkN(&clk);
  return clk;
}

bool sniff_not_hdc(uint32_t handle) {
  uint8_t i = handle ? CxM_CP_FindAclEntry(handle) : 0xff;
  return i != 0xff && CxM_State.acl[i].sniff && !CxM_State.acl[i].sniff->hdc;
}

// The shared part of both checks once the LTE test and the samples are done.
uint32_t decide(uint32_t priority, uint32_t type, uint32_t handle, bool rx) {
  auto& st = CxM_State;
  if (CxM_WlanAux.beaconGuard) return 0;
  uint8_t b = st.policy.curBtc, state = CxM_IntervalInfo.state;
  if (priority < st.policy.threshold) {
    // Exceptions below the threshold: with setting 5, state 1 and threshold 3, a type 3 request of
    // priority 0 passes on a non-HDC sniff link. It returns here, so it is neither sampled nor
    // counted.
    if ((b == 5 || b == 7) && state == 1 && type == 3 && sniff_not_hdc(handle)) return 1;
    if (b == 16 && state == 1 && ((type >= 16 && type <= 18) || (type >= 10 && type <= 12))) return 1;
    return 0;
  }
  if (rx) {
    auto& s = CxM_BtSamples;
    if (s.rxFlag != 1) {
      s.rxFirst = bt_clock(handle);
      // Must run before rxLatest is overwritten below, or the previous sample is lost. Clearing
      // txFlag lets the next transmit check take a new sample.
      s.rxPrev = s.rxLatest;
      s.rxFlag = 1;
      s.txFlag = 0;
    }
    s.rxLatest = bt_clock(handle);
  }
  // The callback is optional; without it no link counts as critical.
  uint32_t critical = CxM_BtCallbacks.IsBTLinkCritical ? CxM_BtCallbacks.IsBTLinkCritical() : 0;
  if (critical) {
    bool recovery = st.btState & BT_RECOVERY;
    if (b == 5 && state == 1 && !recovery) ++CxM_IntervalStats.usageInWlan;
    if (b == 7 && state == 0 && recovery) ++CxM_IntervalStats.usageInBt;
  }
  // Comes after sampling and counting, so a type 4 request denied here has already updated both.
  if (state == 1 && (st.btState & BT_HDC) && type == 4) return 0;
  return 1;
}
}  // namespace

// Five bands; the other rows stay empty.
CxM_LteBand CxM_LteBandTable[10] = {{2300, 2370, 10}, {2370, 2380, 0}, {2380, 2390, -10}, {2390, 2400, -20},
                                    {2496, 2690, 10}};
// The first three values are lengths in ticks: 960000 is 50 ms for the pre-scan window, 288000 is
// 15 ms for the post-scan window and the guard.
CxM_BtScanTimingType CxM_BtScanTiming = {0xea600, 0x46500, 0x46500, 0, 0, 0, 0, 0};

// --- LTE subframe level ------------------------------------------------------------------------
int32_t CxM_DP_lteBandLevel(uint32_t frequency_khz) {
  // The division drops the fraction before the band test: 2380999 kHz becomes 2380 and gives 0,
  // while 2381000 gives -10. Empty rows match nothing, since no value is above 0 and at most 0.
  uint32_t f = frequency_khz / 1000;  // the table is in MHz
  for (const CxM_LteBand& b : CxM_LteBandTable)
    if (b.lower < f && f <= b.upper) return b.level;
  return 10;
}

int32_t CxM_DP_btMaxPowerBackoff(uint32_t, uint32_t) { return CxM_DP_lteBandLevel(CxM_State.lteUlFreqKhz); }

uint32_t CxM_DP_lteCurrentSubframe(const uint8_t** row) {
  uint32_t now = CxM_CLOCK_GetLive();
  const auto& r = CxM_TddFrameTiming;
  uint64_t since = static_cast<uint64_t>(now) - r.capturedCount;
  // A subframe is 19200 ticks (1 ms). With an offset of 3, 48000 ticks after the capture is 2
  // whole subframes, so subframe 5.
  uint8_t sub = static_cast<uint8_t>(since / 19200 + r.subframeOffset);
  if (row) *row = CxM_TddPatternTable[CxM_State.tddIndex < 7 ? CxM_State.tddIndex : 0];
  return sub % 10;
}

const uint8_t* CxM_DP_lteTddFrameInfo(uint8_t* index) {
  const uint8_t* row = nullptr;
  const uint32_t sub = CxM_DP_lteCurrentSubframe(&row);
  if (index) *index = static_cast<uint8_t>(sub);
  return row;
}

// The lock keeps a concurrent update from losing bits. Unlike the activity event, this asks for no
// policy check.
void CxM_DP_btActivityUpdate(uint32_t bits, uint32_t set) {
  auto& st = CxM_State;
  cxm_lock(st.sharedMutex);
  if (set) st.btState |= bits;
  else st.btState &= ~bits;
  cxm_unlock(st.sharedMutex);
}

CxM_BtPeriodicWindow CxM_btPeriodicWindows[CXM_BT_PERIODIC_HANDLES];

void CxM_DP_btPeriodicWindow(uint16_t handle, uint32_t instant, uint16_t value) {
  // A handle past the table is dropped silently.
  if (handle >= CXM_BT_PERIODIC_HANDLES) return;
  auto& st = CxM_State;
  cxm_lock(st.sharedMutex);
  CxM_btPeriodicWindows[handle] = {instant, value, 1};
  cxm_unlock(st.sharedMutex);
}

int32_t CxM_DP_lteSubframeLevel(uint32_t subframe, uint32_t uplink) {
  int32_t band = CxM_DP_lteBandLevel(CxM_State.lteUlFreqKhz);
  if (uplink) return band;
  if (CxM_State.wwanFeature & 0x1) {
    // Must precede the row access. Subframe kinds start at byte 3 of a row, and 1 there marks a
    // downlink subframe.
    if (subframe > 9) return 10;
    const uint8_t* row = CxM_TddPatternTable[CxM_State.tddIndex < 7 ? CxM_State.tddIndex : 0];
    return row[3 + subframe] == 1 ? band : 10;
  }
  return (CxM_State.lteFlags & 0x20) ? band : 10;
}

// --- The checks --------------------------------------------------------------------------------
uint32_t CxM_DP_btCheckActivityAllowed(uint32_t priority, uint32_t type, uint32_t level, uint32_t handle) {
  // With either radio unregistered the answer is yes, before the beacon guard, the threshold or
  // any sampling.
  if (!both_registered()) return 1;
  if (CxM_State.lteFlags & 0x400) {
    uint32_t sub = CxM_DP_lteCurrentSubframe(nullptr);
    // A requested level above the subframe's is denied: 11 against 10 fails, 10 against 10 passes.
    // This return precedes the transmit sample.
    if ((CxM_State.wwanFeature & 0x1) && (type == 1 || type == 2) &&
        CxM_DP_lteSubframeLevel(sub, 0) < static_cast<int32_t>(level))
      return 0;
  }
  auto& s = CxM_BtSamples;
  // Sampled once until a receive check clears the flag. It happens before the decision, so a
  // request then denied still leaves a sample.
  if (s.txFlag != 1) {
    s.tx = bt_clock(handle);
    s.txFlag = 1;
  }
  return decide(priority, type, handle, false);
}

uint32_t CxM_DP_btCheckRxActivityAllowed(uint32_t priority, uint32_t type, uint32_t handle) {
  if (!both_registered()) return 1;
  return decide(priority, type, handle, true);
}

// Compares priority alone: the beacon guard, interval state and samples play no part, and type 23
// passes at any threshold.
uint32_t CxM_DP_btCheckPriority(uint32_t, uint32_t priority, uint32_t type) {
  return (type == 23 || priority >= CxM_State.policy.threshold) ? 1 : 0;
}

uint32_t CxM_DP_btCheckPriorityEx(uint32_t handle, uint32_t priority, uint32_t type) {
  // The BLE data start is recorded before the priority test, so it counts even when the answer is
  // 0.
  if (type == 22) CXM_DP_bleDataStart(handle);
  return CxM_DP_btCheckPriority(handle, priority, type);
}

// The order sets precedence: connecting wins over a scan, and a scan wins over DHCP.
uint32_t CxM_DP_getBtCoexMode(void) {
  uint32_t W = gov_state(), S = CxM_State.btState;
  if (W & (W_CONNECTING | W_POST_CONN)) return 0;
  if (W & W_SCAN) return 1;
  if ((W & (W_DHCP | W_DHCP_DONE)) && (S & (BT_SCO | BT_ACL | BT_ACTIVITY13))) return 1;
  return 2;
}

void CxM_DP_btUpdateLinkParams(uint32_t flag, uint32_t, uint32_t, uint32_t second, uint32_t first, uint32_t handle) {
  CxM_State.linkParamFlag = static_cast<uint8_t>(flag);
  uint8_t i = handle ? CxM_CP_FindAclEntry(handle) : 0xff;
  if (i == 0xff) return;
  CxM_State.acl[i].linkParam[0] = static_cast<uint8_t>(first);
  CxM_State.acl[i].linkParam[1] = static_cast<uint8_t>(second);
}

// Slot 16 collects every index from 16 up, so the array needs 17 entries.
void CxM_DP_btCountEvent(uint32_t index) { ++CxM_State.counters[index < 16 ? index : 16]; }

// --- Activity event and scan windows -----------------------------------------------------------
uint32_t CxM_DP_btNextScanEnd(uint32_t activity, uint32_t now, uint32_t d) {
  auto& t = CxM_BtScanTiming;
  uint32_t end = now + d;
  if (activity != 0x10000 && activity != 0x20000) return end;
  (activity == 0x10000 ? t.end10000 : t.end20000) = end;
  uint32_t a = t.end10000, b = t.end20000;
  uint32_t earlier = cxm_before(a, b) ? a : b, later = earlier == a ? b : a;
  return cxm_ahead(earlier, now) && earlier != now ? earlier : later;
}

void CxM_MSG_BT2CP_Event(uint32_t activity, uint32_t on, uint32_t, uint32_t slots, uint32_t extra) {
  auto& st = CxM_State;
  auto& t = CxM_BtScanTiming;
  uint32_t old = st.btState & 0xffff;
  // Slots of 625 us become ticks: 16 slots give 192000 (10 ms). Zero slots stand for 1.28 s.
  uint32_t D = slots ? static_cast<uint32_t>(static_cast<uint64_t>(slots * 625.0 * 19.2)) : 24576000u;
  // Both scan activities share one bit, so a second start while it is set is no new scan and
  // leaves the timing alone.
  uint32_t bit = (activity == 0x10000 || activity == 0x20000) ? BT_SCAN : activity;
  cxm_lock(st.sharedMutex);
  uint32_t before = st.btState;
  if (on) st.btState |= bit;
  else st.btState &= ~bit;
  uint32_t after = st.btState;
  cxm_unlock(st.sharedMutex);
  uint32_t now = CxM_CLOCK_Get();
  bool scan_set = !(before & BT_SCAN) && (after & BT_SCAN);
  bool scan_cleared = (before & BT_SCAN) && !(after & BT_SCAN);
  // A start inside the 15 ms guard after the last scan end is not recorded: 14 ms after is
  // ignored, 16 ms after counts.
  if (scan_set && !cxm_before(now, t.scanEnd + t.postGuard)) {
    uint32_t next = CxM_DP_btNextScanEnd(activity, now, D);
    t.nextEnd = next;
    // Centres the pre-scan window on the expected end, 25 ms to each side.
    t.preStart = next - t.preLen / 2;
    CXM_LOG(CXM_DBG, "[BT scan] CxM_MSG_BT2CP_Event() BT scan starting (%u %u %u 0x%x %u)", next, t.preStart, slots,
            activity, extra);
  }
  if (scan_cleared) t.scanEnd = now;
  // Compares the low 16 activity bits, so a repeated report posts nothing.
  if ((after & 0xffff) != old) CxM_CP_PostCheckPolicy();
}

namespace {
// 1 when now lies strictly inside (start, start + length); logs the text then.
uint32_t in_scan_window(uint32_t start, uint32_t length, const char* text) {
  uint32_t now = CxM_CLOCK_Get();
  if (!(cxm_before(start, now) && cxm_before(now, start + length))) return 0;
  // The text is used as the format, so it must take exactly these three unsigned values.
  CXM_LOG(CXM_DBG, text, 1u, now, start);
  return 1;
}
}  // namespace

uint32_t CxM_inBtPreScanWindow(void) {
  return in_scan_window(CxM_BtScanTiming.preStart, CxM_BtScanTiming.preLen,
                        "[BT scan] CxM_inBtPreScanWindow() (%u, %u %u)");
}

uint32_t CxM_inBtPostScanWindow(void) {
  return in_scan_window(CxM_BtScanTiming.scanEnd, CxM_BtScanTiming.postLen,
                        "[BT scan] CxM_inBtPostScanWindow() (%u, %u %u)");
}

// --- SCO windows --------------------------------------------------------------------------------
namespace {
bool protect_sco() {
  uint32_t w = gov_state();
  return CxM_CP_IsScc() || CxM_CP_IsMcc() || (w & (W_SOFTAP | W_GO | W_P2P_CLIENT | W_IBSS | W_IBSS2)) ||
         CxM_State.durations[17] == 1;
}
uint8_t mcc_context() { return static_cast<uint8_t>(CxM_WlanSession.mccContext); }
// Limits are exclusive: a GO at 28000 us needs nothing, at 28001 it does. SCC is settled first
// with the 14000 us limit, whatever the sessions' roles.
bool needs_bt_protection() {
  uint32_t acc = CxM_IntervalInfo.btAccumulatedTime;
  if (CxM_CP_IsScc()) return acc > 14000;
  for (int s = 0; s < CXM_SESSIONS; ++s) {
    if (CxM_WlanSession.sessionChannel[s] > 15) continue;
    uint32_t w = CxM_WlanSession.state[s];
    if ((w & (W_IBSS | W_IBSS2)) && acc > 14000) return true;
    if ((w & (W_SOFTAP | W_GO | W_P2P_CLIENT)) && acc > 28000) return true;
  }
  return false;
}
}  // namespace

// Under protection a 2500 us window gives 3125.
uint32_t CxM_DP_scoProtectLength(void) { return protect_sco() ? CxM_State.sco.windowUs + 625u : 1875u; }

uint32_t CxM_DP_scoWindowEnd(void) {
  return CxM_State.scoWindow.start + (protect_sco() ? CxM_State.profile.scoWindowTicks : 24000u);
}

void CxM_DP_btComputeNextWindow(uint32_t force, uint32_t n) {
  auto& st = CxM_State;
  CxM_ScoWindow& w = st.scoWindow;
  if (w.suppress[0] || w.suppress[1] || st.policy.curBtc != 6 || CxM_IntervalInfo.state != 0 ||
      (CxM_WlanAux.power & AUX_POWERED_OFF))
    return;
  CxM_TIMER_StopByCallback(CxM_INTERVAL_dyn_short_bt_hlr);
  uint32_t now = CxM_CLOCK_Get();
  // Windows start n - 1 half slots ahead: n = 5 gives 1250 us, or 24000 ticks. Both 0 and 1 mean
  // now, and the test keeps 0 from wrapping.
  w.start = now + cxm_us_to_ticks((n ? n - 1 : 0) * 312.5);
  w.end = w.start + st.profile.scoWindowTicks;
  CxM_DP_scoScheduleWindow(force);
}

// Bluetooth gets the time up to the window unless a scan, sniff instant, BLE anchor, inquiry,
// low-priority page or used-up turn stands in the way; needed protection overrides all of these.
// Otherwise WLAN gets it to the window's end.
void CxM_DP_scoScheduleWindow(uint32_t force) {
  auto& st = CxM_State;
  CxM_ScoWindow& w = st.scoWindow;
  uint32_t now = CxM_CLOCK_Get();
  CxM_IntervalDescriptor d = {};
  CxM_INTERVAL_InitDescriptor(&d);

  bool active_without_a2dp = false;
  for (const CxM_AclEntry& e : st.acl)
    if (e.handle && e.aclActive && !(e.profile & ACL_PROFILE_A2DP)) active_without_a2dp = true;
  // k is the skip count from which WLAN takes the turn. An active link without A2DP forces 4.
  uint8_t k = ((st.profile.aclActiveCount + st.profile.sniffCount > 1 || st.sco.betweenUs <= 1250) &&
               !active_without_a2dp)
                  ? 3
                  : 4;
  if (st.btState & BT_ACL) {
    // Counts 1, 2, 3, 4, 0 while ACL is active. With k = 4, count 4 goes to WLAN; with k = 3,
    // counts 3 and 4 do.
    if (++scratch.scoSkip >= 5) scratch.scoSkip = 0;
  } else {
    scratch.scoSkip = 0;
  }
  uint32_t T = (cxm_ahead(w.start, now) && w.start != now) ? cxm_ticks_to_us(w.start - now) : st.sco.betweenUs;
  // The test prevents unsigned underflow: 5000 becomes 4550, but 400 stays 400.
  if (T > 450) T -= 450;

  bool scan = force || CxM_inBtPreScanWindow() || CxM_inBtPostScanWindow();
  if (scan && scratch.scanNotified == 0) {
    scratch.scanNotified = 1;
    if (cxm_registered(REG_WLAN) && CxM_WlanCallbacksRecord.coexWlanTriggerWlanActivityChangeStatus(0x500) == 2)
      scan = false;
  } else {
    scratch.scanNotified = scan ? 1 : 0;
  }
  // Placed after the latch, so WLAN's own activity does not re-arm the scan notice.
  if (CxM_WlanAux.activity || (gov_state() & W_SCAN)) scan = false;
  uint32_t span = cxm_us_to_ticks(T);
  uint32_t found = 0;
  bool conflict = CxM_INTERVAL_FindSniffInWindow(now, span, 0, &found) != nullptr;
  bool busy = scan || conflict;
  bool overlap = CxM_INTERVAL_ble_anchor_available(now, now + span) != 0;
  bool bt = (!busy && scratch.scoSkip < k && !overlap && !(st.btState & (BT_INQUIRY | BT_PAGE_LOW))) ||
            needs_bt_protection();
  bool protect = false;
  if (bt) {
    (void)CxM_CP_WlanTxAllowed(1);
    d.type = 0;
    d.owner = CXM_OWNER_BT;
    d.firstWlan = 0;
    d.prot = CxM_DP_scoProtectLength();
    d.cts2s = ((gov_state() & W_GO) && !(st.noa.active & 1)) ? 1 : 0;
    // The last Bluetooth turn before WLAN's extends protection by one SCO interval, for example
    // 1875 + 3750 = 5625.
    if ((st.btState & BT_ACL) && scratch.scoSkip == k - 1) d.prot += st.sco.intervalUs;
    d.duration = d.max = d.nominal = T;
  } else {
    d.type = 1;
    d.owner = CXM_OWNER_WLAN;
    d.firstWlan = 0;
    d.duration = cxm_ticks_to_us(w.end - now) + 175;
    protect = CxM_CP_WlanNeedsProtection() == 1;
    if (protect) {
      d.max = d.nominal = 0;
      uint32_t to_end = cxm_ticks_to_us(CxM_DP_scoWindowEnd() - now) + 175;
      // Protection covers the later of the two ends.
      d.prot = d.duration > to_end ? d.duration : to_end;
    }
    ++w.counter;
  }
  uint8_t ctx = mcc_context();
  // Contexts 0 and 1 grant a Bluetooth part or a protected WLAN part; 7 and 8 grant the protected
  // WLAN part alone.
  d.grant = ((bt || protect) && (ctx == 0 || ctx == 1)) || (!bt && protect && (ctx == 7 || ctx == 8)) ? 1 : 0;
  CxM_INTERVAL_setup(&d, 0);
}

// --- Enhanced A2DP ------------------------------------------------------------------------------
void CxM_DP_btEnhA2dpSchedule(uint32_t handle, uint32_t instant, uint32_t slots) {
  uint8_t i = handle ? CxM_CP_FindAclEntry(handle) : 0xff;
  if (i == 0xff) return;
  auto& st = CxM_State;
  uint32_t clk = bt_clock(handle);
  // The Bluetooth clock has 28 bits; the extra bit and the mask carry the difference across its
  // wrap. Instant 2 with clock 0x0ffffffe gives 4 half slots.
  uint32_t gap = ((instant | 0x10000000u) - clk) & 0x0fffffffu;
  uint32_t gap_ticks = cxm_half_slots_to_ticks(gap);
  uint32_t G = cxm_ticks_to_us(gap_ticks);
  if (st.policy.curBtc != 17 || (CxM_WlanAux.power & AUX_POWERED_OFF)) return;
  uint32_t now = CxM_CLOCK_Get();
  CxM_IntervalDescriptor d = {};
  CxM_INTERVAL_InitDescriptor(&d);
  // Exactly 5000 us (16 half slots) still goes to WLAN; 10000 us gives Bluetooth 8500.
  if (G > 5000) {
    d.type = 20;
    d.owner = CXM_OWNER_BT;
    CxM_TIMER_StopByCallback(CxM_INTERVAL_static_long_enh_a2dp_wlan_hlr);
    CxM_TIMER_StopByCallback(CxM_INTERVAL_static_long_enh_a2dp_bt_hlr);
    d.duration = d.max = d.nominal = G - 1500;
    d.grant = 1;
    // Tick time of the burst's end plus 175 us. For 32 half slots and a 4-slot burst: now + 192000
    // + 48000 + 3360.
    st.acl[i].a2dpNext = now + gap_ticks + cxm_us_to_ticks(slots * 625.0) + 3360;
    uint32_t w = gov_state();
    // Tested before the soft AP case, so a session that is both takes this branch while NoA is
    // enabled and gets no added protection length.
    if ((w & W_GO) && st.noa.enabled) {
      d.cts2s = (st.noa.active & 1) ? 0 : 1;
    } else if (w & W_SOFTAP) {
      d.prot = slots * 625 + 1675;
      d.cts2s = 1;
    }
  } else {
    d.type = 21;
    d.owner = CXM_OWNER_WLAN;
  }
  CxM_INTERVAL_setup(&d, 0);
}
