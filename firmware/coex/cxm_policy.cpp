// The policy engine: from `btState`, the BLE and ANT activity and the WLAN
// sessions it derives a pair of settings (BTC, WLAN), asks WLAN to enter the
// WLAN setting, and applies the pair once WLAN acknowledges it.
#include <initializer_list>

#include "cxm_interval.h"
#include "cxm_named_only.h"
#include "cxm_state.h"

namespace {
// Decides a BTC setting from 0 to 17, maps it to a WLAN setting and stores both as pending.
// CxM_CP_RequestWlanMode() asks WLAN for the mode, marks the request outstanding and puts the
// temporary pair 2/2 in force. An acknowledgement leads through CxM_CP_ProcModeAck() to
// CxM_CP_EnterPolicySetting(), which switches the interval scheduler, 3-wire line and priority
// threshold; a refusal or the mode timeout takes the same road with BTC setting 3.
// CXM_SETTING_NONE marks an empty pending slot, and the previous pair is kept so that the ack
// timeout can restore it.
constexpr const char* kLogSource = "cxm_policy";

// The row is the BTC setting, the column the interval state: setting 5 in state 2 gives 8, setting
// 4 gives 3 in all four states.
constexpr uint8_t kThresholdTable[18][4] = {
    {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 8, 8, 8}, {0, 0, 0, 0}, {3, 3, 3, 3}, {0, 3, 8, 0},
    {0, 3, 8, 0}, {0, 8, 8, 0}, {0, 0, 0, 0}, {0, 0, 8, 0}, {0, 3, 8, 3}, {0, 3, 8, 3},
    {0, 8, 3, 0}, {0, 8, 3, 0}, {0, 3, 8, 0}, {0, 8, 8, 0}, {0, 3, 8, 0}, {0, 3, 8, 0}};

bool in(uint8_t v, std::initializer_list<uint8_t> set) {
  for (uint8_t s : set)
    if (s == v) return true;
  return false;
}
// Settings run by the interval scheduler.
bool interval_setting(uint8_t b) { return in(b, {2, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17}); }
bool rescheduled_setting(uint8_t b) { return in(b, {5, 7, 12, 14, 15, 16, 17}); }
// The settings whose chain stops when the temporary pair 2/2 takes over, and is initialised again
// if that pair is undone.
bool dynamic_setting(uint8_t b) { return in(b, {5, 6, 7, 12, 14, 15, 16, 17}); }

// WLAN sees fewer settings, so an acknowledgement of 5 may belong to BTC 7, 14, 15, 16 or 17.
// Mapping twice changes nothing, as 5 and 3 map to themselves.
uint8_t map_for_wlan(uint8_t s) {
  if (in(s, {7, 14, 15, 16, 17})) return 5;
  if (s == 12) return 3;
  return s;
}

uint32_t W(uint32_t s) { return CxM_WlanSession.state[s]; }
bool wlan_powered_off() { return CxM_WlanAux.power & AUX_POWERED_OFF; }

bool any_acl_active_without_a2dp() {
  for (const CxM_AclEntry& e : CxM_State.acl)
    if (e.handle && e.aclActive && !(e.profile & ACL_PROFILE_A2DP)) return true;
  return false;
}

bool any_session_active() { return CxM_CP_SessionActive(0) || CxM_CP_SessionActive(1); }

void uapsd_indication() {
  uint16_t g = CxM_WlanSession.governing < CXM_SESSIONS ? CxM_WlanSession.governing : 0;
  if (!(W(g) & W_STA) || !cxm_is_24ghz(CxM_WlanSession.channel)) return;
  uint32_t s = CxM_State.btState;
  // 1 only when Bluetooth is idle or just scanning with no BLE flag set; ANT activity turns it
  // back to 0.
  uint32_t on = ((s == 0 || s == BT_SCAN) && CxM_State.noa.bleFlags == 0) ? 1 : 0;
  if (cxm_registered(REG_ANT | REG_WLAN) && CxM_State.antActivity) on = 0;
  CxM_WlanCallbacksRecord.coexWlanDisableUapsd(on);
}

bool same_band(uint16_t a, uint16_t b) { return cxm_is_24ghz(a) == cxm_is_24ghz(b); }

// Compares with the last snapshot in its stored width, so only the low 8 bits of lteFlags and
// antActivity and the low 16 of btState count. The channel matters only while session 0 scans or a
// state equals 16, and then by band: 1 to 6 is no change, 6 to 36 is.
bool inputs_unchanged() {
  const CxM_PolicyInputs& p = CxM_PolicySnapshot;
  const CxM_WlanSessionType& w = CxM_WlanSession;
  if (p.lteLow != static_cast<uint8_t>(CxM_State.lteFlags) || p.bleFlags != CxM_State.noa.bleFlags ||
      p.antLow != static_cast<uint8_t>(CxM_State.antActivity) || p.btLow != static_cast<uint16_t>(CxM_State.btState))
    return false;
  for (int s = 0; s < CXM_SESSIONS; ++s)
    if (p.state[s] != w.state[s] || p.sessionChannel[s] != w.sessionChannel[s]) return false;
  if (((w.state[0] & W_SCAN) || w.state[0] == 16 || w.state[1] == 16) && !same_band(p.channel, w.channel))
    return false;
  return true;
}

void snapshot_inputs() {
  CxM_PolicyInputs& p = CxM_PolicySnapshot;
  p.lteLow = static_cast<uint8_t>(CxM_State.lteFlags);
  p.bleFlags = CxM_State.noa.bleFlags;
  p.antLow = static_cast<uint8_t>(CxM_State.antActivity);
  p.btLow = static_cast<uint16_t>(CxM_State.btState);
  for (int s = 0; s < CXM_SESSIONS; ++s) {
    p.state[s] = CxM_WlanSession.state[s];
    p.sessionChannel[s] = CxM_WlanSession.sessionChannel[s];
  }
  p.channel = CxM_WlanSession.channel;
}

// Falls back to 0, so the result can index the session arrays.
uint8_t governing() { return CxM_WlanSession.governing < CXM_SESSIONS ? static_cast<uint8_t>(CxM_WlanSession.governing) : 0; }

// The pending pair differs from the decision (or, with nothing pending, the current one does).
bool pair_changes(uint8_t wlan, uint8_t btc) {
  const auto& p = CxM_State.policy;
  // A pending value stands in for the current one, so a decision already asked for is not asked
  // for again.
  bool w = p.pendWlan != CXM_SETTING_NONE ? p.pendWlan != wlan : p.curWlan != wlan;
  bool b = p.pendBtc != CXM_SETTING_NONE ? p.pendBtc != btc : p.curBtc != btc;
  return w || b;
}

// 0 means no active session, or none that counts on 2.4 GHz. Two channels with one on 2.4 GHz, say
// 6 and 36, give 1; two sessions sharing channel 6 give 2. A lone governing session on channel 6
// gives 1, or 2 if it is a soft AP, group owner or IBSS.
uint8_t concurrency_class() {
  if (!any_session_active()) return 0;
  bool mcc = CxM_CP_IsMcc(), scc = CxM_CP_IsScc();
  uint8_t g = governing();
  bool g24 = cxm_is_24ghz(CxM_WlanSession.sessionChannel[g]);
  bool either24 = cxm_is_24ghz(CxM_WlanSession.sessionChannel[0]) || cxm_is_24ghz(CxM_WlanSession.sessionChannel[1]);
  if ((mcc || g24) && (!mcc || either24))
    return ((mcc || !(W(g) & (W_SOFTAP | W_GO | W_IBSS | W_IBSS2))) && !scc) ? 1 : 2;
  return 0;
}

// Stores the new class on each call, so a change is reported once. Under BTC setting 5 a move
// between classes 0 and 1 is stored but not reported.
bool assess_mode_reentry_needs() {
  uint8_t c = concurrency_class();
  uint8_t old = CxM_WlanAux.concurrency;
  bool result = c != old;
  if (result && c <= 1 && old <= 1 && CxM_State.policy.curBtc == 5) result = false;
  CxM_WlanAux.concurrency = c;
  CXM_LOG(CXM_DBG, "CxM_CP_assessModeReEntryNeeds() (%u %u)", static_cast<uint32_t>(c), result ? 1u : 0u);
  return result;
}

void policy_update(uint8_t w, uint8_t b) {
  auto& p = CxM_State.policy;
  cxm_lock(p.policyMutex);
  p.prevWlan = p.curWlan;
  p.prevBtc = p.curBtc;
  p.curWlan = w;
  p.curBtc = b;
  // Looked up after the caller has initialised the interval scheduler, whose state picks the
  // column.
  p.threshold = CxM_CP_GetPriorityThreshold(b, CxM_IntervalInfo.state, CxM_WlanAux.mode);
  cxm_unlock(p.policyMutex);
}

void autonomous_policy_entry() {
  auto& p = CxM_State.policy;
  // If 2/2 is already in force only the timer restarts, so the saved previous pair is not
  // overwritten with 2/2.
  if (!(p.curWlan == 2 && p.curBtc == 2)) {
    CXM_LOG(CXM_KEY, "CxM CP - Autonomously entering policy setting 0x%x", 2u);
    if (dynamic_setting(p.curBtc)) {
      CxM_INTERVAL_Stop();
      CXM_LOG(CXM_KEY, "CxM Exiting Dynamic Policy Setting 0x%02x", static_cast<uint32_t>(p.curBtc));
    }
    cxm_lock(p.policyMutex);
    p.prevWlan = p.curWlan;
    p.prevBtc = p.curBtc;
    p.curWlan = p.curBtc = 2;
    if (!any_session_active())
      p.threshold = 0;
    else if ((CxM_State.btState & BT_SCO) && CxM_State.btWindow.mode == 2)
      p.threshold = 3;
    else
      p.threshold = 8;
    cxm_unlock(p.policyMutex);
  }
  CxM_CP_StartWlanAckTimer(120000);
}

void fallback_pending() {
  CxM_State.policy.pendWlan = CxM_CP_WLAN_ResolvePolicy(3);
  CxM_State.policy.pendBtc = 3;
}
}  // namespace

bool CxM_CP_SessionActive(uint32_t s) { return s < CXM_SESSIONS && (CxM_WlanSession.state[s] & W_ACTIVE_MASK); }
bool CxM_CP_IsMcc(void) {
  return CxM_CP_SessionActive(0) && CxM_CP_SessionActive(1) &&
         CxM_WlanSession.sessionChannel[0] != CxM_WlanSession.sessionChannel[1];
}
bool CxM_CP_IsScc(void) {
  return CxM_CP_SessionActive(0) && CxM_CP_SessionActive(1) &&
         CxM_WlanSession.sessionChannel[0] == CxM_WlanSession.sessionChannel[1];
}

uint8_t CxM_CP_GetPriorityThreshold(uint8_t btc, uint8_t interval_state, uint32_t wlan_mode) {
  if (btc > 17 || interval_state > 3) return 0;
  switch (wlan_mode) {
    case 0: case 1: case 3: case 5: case 7: case 8: return kThresholdTable[btc][interval_state];
    default: return 0;
  }
}

uint8_t CxM_CP_ThresholdNow(void) {
  return CxM_CP_GetPriorityThreshold(CxM_State.policy.curBtc, CxM_IntervalInfo.state, CxM_WlanAux.mode);
}

uint8_t CxM_CP_WLAN_ResolvePolicy(uint8_t btc) { return CxM_CP_LTE_ResolveWlanPolicy(btc, map_for_wlan(btc)); }

static uint32_t session_priority(uint32_t s) {
  uint32_t w = W(s);
  if (w & W_CONNECTING) return 6;
  if (w & W_POST_CONN) return 5;
  if (w & W_P2P_SETUP) return 4;
  if (w & W_GO) return 3;
  if ((w & W_STA) && !(w & W_P2P_CLIENT)) return 2;
  return 1;
}

// A tie goes to session 1.
uint16_t CxM_CP_HighestPrioritySession(void) { return session_priority(1) >= session_priority(0) ? 1 : 0; }

// Session 0 wins within each pass, but a connecting or ordinary station session 1 beats, say, a
// soft AP in session 0, because the first pass covers both sessions.
uint16_t CxM_CP_SelectGoverningSession(void) {
  for (uint16_t s = 0; s < CXM_SESSIONS; ++s)
    if ((W(s) & (W_CONNECTING | W_POST_CONN)) || ((W(s) & W_STA) && !(W(s) & W_P2P_CLIENT))) return s;
  for (uint16_t s = 0; s < CXM_SESSIONS; ++s)
    if (W(s) & (W_EV8A | W_EV8B | W_SOFTAP | W_P2P_SETUP | W_P2P_CLIENT | W_GO | W_DHCP_DONE | (1u << 14)))
      return s;
  return 0;
}

// The first match decides, so the order of the tests is the order of precedence; moving one
// changes the outcome for overlapping states. A session with no state gives 3 unless a setting is
// forced.
uint8_t CxM_CP_ResolveSessionPolicy(uint32_t s) {
  const CxM_StateType& st = CxM_State;
  uint32_t S = st.btState, w = W(s), A = st.antActivity;
  uint8_t B = st.noa.bleFlags;
  if (st.policy.forcedBtc == 1) return 2;
  if (st.policy.forcedBtc == 2) return 3;
  if (w == 0) return 3;
  bool ant_wlan = cxm_registered(REG_ANT | REG_WLAN);
  bool overlap = CxM_ANT_OverlapsWlan() != 0;
  if (ant_wlan && A == 0 && S == 0 && B == 0 && !overlap) return 3;
  // ANT alone: 4 for WLAN work such as scanning, connecting or DHCP, 1 for activity bit 0x10, else
  // 14. An overlap with WLAN gives 14 in all these cases.
  if (ant_wlan && A != 0 && S == 0 && B == 0) {
    uint8_t r;
    if (!overlap && ((w & (W_EV8A | W_POST_CONN | W_DHCP)) || ((w & W_SCAN) && !wlan_powered_off()) ||
                     (w & W_CONNECTING)))
      r = 4;
    else if (!overlap && (A & 0x10))
      r = 1;
    else
      r = 14;
    CXM_LOG(CXM_KEY, "[CXM] Setting up ANT policy as [%d] ", r);
    return r;
  }
  const uint32_t* d = st.durations;  // inquiry 4, page 5, connection setup 6, LE scan 7
  bool le_scan = B & BLE_HEAVY_SCAN;
  if (S & BT_RECOVERY) return 7;
  // A duration of 0 ends in setting 1 here. Paging alone with d[5] at 0 gives 1; with d[5] at 20,
  // no W_EV8A and no SCO it reaches setting 7 below.
  if ((S & BT_CONN_EST) && d[6] == 0) return 1;
  if (((S & BT_INQUIRY) && d[4] == 0) || ((S & BT_PAGE) && d[5] == 0) || (le_scan && d[7] == 0)) return 1;
  if (w & W_EV8A) return 2;
  if (S & BT_SCO) {
    if ((S & BT_CONN_EST) || ((S & BT_PAGE) && !(S & BT_PAGE_LOW))) return 1;
    if (st.profile.btcFastWlanConnPreffered && (w & (W_CONNECTING | W_POST_CONN | W_DHCP))) return 7;
    return 6;
  }
  // Activities with a zero duration have returned by now, so this catches what remains of the
  // four.
  if (((S & BT_CONN_EST) && d[6]) || (le_scan && d[7]) || ((S & BT_PAGE) && d[5]) || ((S & BT_INQUIRY) && d[4]))
    return 7;
  if (S & BT_ACL) {
    if ((w & W_P2P_SETUP) && (w & W_P2P_CLIENT)) return 7;
    if (any_acl_active_without_a2dp() && !CxM_CP_AclA2dpCritical()) return 7;
    if (A & 0x10) return 1;
    return 5;
  }
  if (S & BT_HDC) return 15;
  if (w & W_CONNECTING) {
    // While connecting, a shortest BLE interval of 30000 us still gives 2 and one of 60000 us
    // gives 3; sniff as the only Bluetooth state gives 3 as well.
    if (S != BT_SNIFF && (!(B & (BLE_CONN | BLE_CONN2)) || CxM_IntervalInfo.shortestBleIntervalUs < 50000))
      return 2;
    return 3;
  }
  if (B & (BLE_CONN | BLE_CONN2)) return 16;
  return 3;
}

uint8_t CxM_CP_ResolveBtPolicy(void) {
  cxm_lock(CxM_State.antMutex);
  // Cleared before ANT activity is read, so a change during the decision can raise it again.
  CxM_State.antChanged = 0;
  cxm_unlock(CxM_State.antMutex);
  const CxM_WlanSessionType& ws = CxM_WlanSession;
  uint32_t S = CxM_State.btState;
  uint8_t result;
  bool both = CxM_CP_SessionActive(0) && CxM_CP_SessionActive(1);
  // With session 0 merely scanning and no session connecting, the two are not treated as
  // concurrent; the current channel decides in the branch below.
  if (both && !((W(0) & W_SCAN) && !(W(0) & W_CONNECTING) && !(W(1) & W_CONNECTING))) {
    bool c0 = cxm_is_24ghz(ws.sessionChannel[0]), c1 = cxm_is_24ghz(ws.sessionChannel[1]);
    bool m0 = (W(0) & W_STA) && !(W(0) & W_P2P_CLIENT), m1 = (W(1) & W_STA) && !(W(1) & W_P2P_CLIENT);
    bool p2p0 = W(0) & (W_GO | W_P2P_CLIENT), p2p1 = W(1) & (W_GO | W_P2P_CLIENT);
    // A station on 2.4 GHz with a P2P session on 5 GHz: Bluetooth work gets MCC setting 13, except
    // SCO without paging, inquiry or the like while neither session connects, which gets 6.
    if ((c0 && m0 && !c1 && p2p1) || (c1 && m1 && !c0 && p2p0)) {
      if ((S & BT_CONN_EST) || (CxM_State.noa.bleFlags & BLE_HEAVY_SCAN) || (S & BT_PAGE) || (S & BT_INQUIRY))
        result = 13;
      else if (S & BT_SCO)
        result = (!(W(0) & W_CONNECTING) && !(W(1) & W_CONNECTING)) ? 6 : 13;
      else if (S & (BT_ACL | BT_ACTIVITY13))
        result = 13;
      else
        result = 3;
    } else if (c0 != c1) {
      result = CxM_CP_ResolveSessionPolicy(c0 ? 0 : 1);
    } else if (c0 && c1) {
      result = CxM_CP_ResolveSessionPolicy(ws.sessionChannel[0] == ws.sessionChannel[1]
                                               ? CxM_CP_HighestPrioritySession()
                                               : CxM_CP_SelectGoverningSession());
    } else {
      // Both sessions are off 2.4 GHz: setting 0, for which the 3-wire line is switched on.
      result = 0;
    }
  } else {
    uint16_t g = CxM_CP_SelectGoverningSession();
    result = cxm_is_24ghz(ws.channel) ? CxM_CP_ResolveSessionPolicy(g) : 0;
  }
  uapsd_indication();
  return result;
}

void CxM_CP_Set3Wire(uint32_t on) {
  CxM_WlanAux.threeWire = static_cast<uint16_t>(on);
  if (CxM_BtCallbacks.ConfigCoex_helper) CxM_BtCallbacks.ConfigCoex_helper(on);
  CXM_LOG(CXM_KEY, "CxM - 3-Wire %d", on);
}

// WLAN not being registered counts as a refusal: the result stays -1 and a negative
// acknowledgement is posted.
int32_t CxM_CP_RequestWlanMode(uint8_t setting) {
  uint8_t mapped = map_for_wlan(setting);
  int32_t r = -1;
  if (cxm_registered(REG_WLAN)) r = CxM_WlanCallbacksRecord.coexWlanMsgCp2WlanEnterCoex(mapped);
  if (r == 0) {
    CxM_State.policy.outstanding = 1;
    // The old setting gives way at once, not when the answer comes. Of the two timers the 120000
    // one restores the old pair while the request still waits; the 250000 one ends the request.
    autonomous_policy_entry();
    CxM_CP_StopCoexModeTimer();
    CxM_CP_StartCoexModeTimer(250000);
  } else {
    // The refusal ends through the negative acknowledgement, which must find the
    // request outstanding to fall back.
    CxM_State.policy.outstanding = 1;
    if (CxM_MSG_WLAN2CP_ModeAck(1, mapped) != 0) CXM_LOG(CXM_ERR, "Failed to Post a Message to SLM");
  }
  return r;
}

void CxM_CP_CheckPolicySetting(void) {
  if (wlan_powered_off()) {
    uapsd_indication();
    return;
  }
  uint8_t g = governing();
  if (inputs_unchanged() && CxM_State.noa.disableReason == CxM_State.noa.disableReasonApplied &&
      CxM_WlanSession.pendingBand[g] == CxM_WlanSession.appliedBand[g] && !CxM_State.lteUpdate)
    return;
  // Taken before the decision, so an input that changes meanwhile differs at the next check.
  snapshot_inputs();
  uint8_t btc = CxM_CP_ResolveBtPolicy();
  uint8_t wlan = CxM_CP_WLAN_ResolvePolicy(btc);
  CxM_CP_ResolveNoaStatus();
  CxM_State.noa.disableReasonApplied = CxM_State.noa.disableReason;
  g = governing();
  CxM_WlanSession.appliedBand[g] = CxM_WlanSession.pendingBand[g];
  CXM_LOG(CXM_KEY, "CxM_CP_CheckPolicySetting(), New Policy Setting: BTC: %d, WLAN: %d", btc, wlan);
  bool request = pair_changes(wlan, btc) || (any_session_active() && CxM_State.noa.changed == 1);
  // A statement of its own: joined to the condition above by || it could be skipped, leaving the
  // stored class stale.
  if (assess_mode_reentry_needs()) request = true;
  if (!request) return;
  CxM_State.noa.changed = 0;
  auto& p = CxM_State.policy;
  bool queued = false;
  // WLAN setting 9 may not replace a request still waiting: with 5 pending, 9 goes to lteQueue and
  // is sent after 5 is acknowledged. The pending BTC setting is replaced at once.
  if (wlan == 9 && p.pendWlan != CXM_SETTING_NONE) {
    CxM_State.lteQueue = 9;
    queued = true;
    CXM_LOG(CXM_KEY, "[LTE Coex] Queue %d policy request before the pending %d is complete.", 9, p.pendWlan);
  } else {
    p.pendWlan = wlan;
  }
  p.pendBtc = btc;
  if (p.curBtc == 13) CxM_INTERVAL_mcc_Stop();
  if (!queued) (void)CxM_CP_RequestWlanMode(wlan);
}

// Skips the snapshot and decides afresh. WLAN is asked only if the last setting sent to it
// differs; otherwise, or with WLAN powered off, a changed pair is applied without an
// acknowledgement.
void CxM_CP_ReevaluatePolicySetting(void) {
  uint8_t btc = CxM_CP_ResolveBtPolicy();
  uint8_t wlan = CxM_CP_WLAN_ResolvePolicy(btc);
  auto& p = CxM_State.policy;
  bool sent_differs = !wlan_powered_off() && CxM_State.lastSentWlan != wlan;
  if (!pair_changes(wlan, btc) && !sent_differs) return;
  p.pendWlan = wlan;
  p.pendBtc = btc;
  if (sent_differs)
    (void)CxM_CP_RequestWlanMode(wlan);
  else
    CxM_CP_EnterPolicySetting();
}

void CxM_CP_EnterPolicySetting(void) {
  auto& p = CxM_State.policy;
  uint8_t w = p.pendWlan, b = p.pendBtc;
  p.pendWlan = p.pendBtc = CXM_SETTING_NONE;
  CXM_LOG(CXM_KEY, "CxM Entering Policy Setting - 0x%02x(0x%02x). Exiting Setting:0x%02x(0x%02x)", w, b,
          p.curWlan, p.curBtc);
  CxM_PolicyHistory.btcIndex = (CxM_PolicyHistory.btcIndex + 1) % 8;
  CxM_PolicyHistory.btc[CxM_PolicyHistory.btcIndex] = b;
  if (w == p.curWlan && b == p.curBtc) {
    // Setting 2 is also the temporary setting of an outstanding request, entered
    // without its chain: applying it for real starts the chain when none runs.
    if (b == 2 && ((CxM_State.btState & BT_SCO) || !CxM_IntervalInfo.running)) {
      if (p.curBtc == 0 && !wlan_powered_off()) CxM_CP_Set3Wire(0);
      CxM_INTERVAL_Stop();
      CXM_INTERVAL_Init(2);
      policy_update(w, b);
      CxM_INTERVAL_Reschedule();
    }
    return;
  }
  if (w == CXM_SETTING_NONE && b == CXM_SETTING_NONE) return;
  if (p.curBtc == 0 && !wlan_powered_off()) CxM_CP_Set3Wire(0);
  if (interval_setting(p.curBtc)) {
    CxM_INTERVAL_Stop();
    if (p.curBtc == 13) CxM_INTERVAL_mcc_Stop();
  }
  if (interval_setting(b)) {
    CXM_INTERVAL_Init(b);
    if (b == 13) CxM_INTERVAL_mcc_Start();
  }
  policy_update(w, b);
  // Bit 0x80 waits while a request sits in lteQueue; otherwise it is exchanged for bit 0x2, and a
  // set bit 0x40 has the SAR back-off reset.
  if ((CxM_State.pbFlags & 0x80) && CxM_State.lteQueue == CXM_SETTING_NONE) {
    CxM_State.pbFlags = static_cast<uint16_t>((CxM_State.pbFlags & ~0x80) | 0x2);
    if (CxM_State.pbFlags & 0x40) {
      CXM_LOG(CXM_KEY, "[SAR] Disabling. TDM is active.");
      CxM_State.pbFlags &= static_cast<uint16_t>(~0x40);
      if (cxm_registered(REG_WLAN) && CxM_WlanCallbacksRecord.coexWlanSetResetSARBackoff(0) != 0)
        CXM_LOG(CXM_ERR, "CxM - ERROR - coexWlanSetResetSARBackoff(0) failed. Cannot Set/Reset SAR backoff !");
    }
  }
  CxM_CP_ResolveNoAPolicy();
  if (rescheduled_setting(b)) CxM_INTERVAL_Reschedule();
  if (b == 0) CxM_CP_Set3Wire(1);
}

// Swaps the current and previous pairs. From 5/5 a request puts 2/2 in force with 5/5 as previous;
// the timeout brings 5/5 back. outstanding stays set, so a late acknowledgement still counts.
void CxM_CP_WlanAckTimeout(void) {
  auto& p = CxM_State.policy;
  bool differ = p.curWlan != p.prevWlan || p.curBtc != p.prevBtc;
  if (differ && p.outstanding && !(p.prevWlan == CXM_SETTING_NONE && p.prevBtc == CXM_SETTING_NONE)) {
    if (dynamic_setting(p.prevBtc)) {
      CXM_INTERVAL_Init(p.prevBtc);
      CXM_LOG(CXM_KEY, "CxM Autonomously Entering Dynamic Policy Setting 0x%02x", static_cast<uint32_t>(p.prevBtc));
    }
    cxm_lock(p.policyMutex);
    uint8_t w = p.curWlan, b = p.curBtc;
    p.curWlan = p.prevWlan;
    p.curBtc = p.prevBtc;
    p.prevWlan = w;
    p.prevBtc = b;
    p.threshold = CxM_CP_ThresholdNow();
    cxm_unlock(p.policyMutex);
    if (rescheduled_setting(p.curBtc)) CxM_INTERVAL_Reschedule();
  }
  CXM_LOG(CXM_KEY, "CxM - Wait For Wlan Ack Mode timed out");
}

void CxM_CP_ModeRequestTimeout(void) {
  CXM_LOG(CXM_KEY, "CxM - Coex Mode Request has timed out");
  if (!CxM_State.policy.outstanding) return;
  CxM_State.policy.outstanding = 0;
  fallback_pending();
  CxM_CP_EnterPolicySetting();
}

void CxM_CP_ProcModeAck(uint32_t status, uint32_t setting) {
  auto& p = CxM_State.policy;
  CXM_LOG(CXM_KEY, "CxM - WLAN Mode ACK Rx'd - Success = 0x%02x, Mode Ack'd = 0x%02x", status, setting);
  bool match = setting == p.pendWlan || (setting == 5 && (p.pendBtc == 15 || p.pendBtc == 17));
  if (status == 0 && match && p.outstanding) {
    CxM_CP_StopCoexModeTimer();
    CxM_CP_StopWlanAckTimer();
    p.outstanding = 0;
    CxM_CP_EnterPolicySetting();
    CXM_LOG(CXM_KEY, "Wlan Ack'd 0x%x Successfully", setting);
    // Sent only after the entry above, which empties the pending pair. While lteQueue is filled,
    // that entry also leaves bit 0x80 alone.
    if (CxM_State.lteQueue != CXM_SETTING_NONE) {
      uint8_t queued = CxM_State.lteQueue;
      CXM_LOG(CXM_KEY, "[LTE Coex] enterCoexModem for queued %d", queued);
      (void)CxM_CP_RequestWlanMode(queued);
      p.pendWlan = queued;
      CxM_State.lteQueue = CXM_SETTING_NONE;
    }
  } else if (status != 0 && match && p.outstanding) {
    CxM_CP_StopCoexModeTimer();
    CxM_CP_StopWlanAckTimer();
    p.outstanding = 0;
    // Both halves go to the setting 3 fallback, not back to the previous pair.
    fallback_pending();
    CxM_CP_EnterPolicySetting();
    CXM_LOG(CXM_KEY, "CxM - Wlan Nack'd 0x%x, forced PTA mode", setting);
  } else if (status != 0) {
    CXM_LOG(CXM_KEY, "CxM - WLANModeACK - WLAN enter mode failed. Pending = 0x%x", p.pendWlan);
  } else {
    CXM_LOG(CXM_KEY, "CxM - WLANModeACK - Mode mismatch, Pending=0x%x,Ack'd=0x%x", p.pendWlan, setting);
  }
}

// The first rule that fits wins: a governing group owner in MCC gives 1, a P2P client in MCC gives
// 0. Otherwise shortPrefer of the selected session decides, 1 meaning no protection.
uint32_t CxM_CP_WlanNeedsProtection(void) {
  uint32_t g = W(governing());
  if ((g & (W_SOFTAP | W_GO | W_IBSS | W_IBSS2)) || CxM_CP_IsScc()) return 1;
  if ((g & W_P2P_CLIENT) || CxM_CP_IsMcc() || CxM_State.durations[17] == 1) return 0;
  uint16_t s = CxM_CP_SelectGoverningSession();
  return CxM_WlanSession.shortPrefer[s] == 1 ? 0 : 1;
}
