// Multi-channel concurrency: the MCC context derived from the two session
// channels, the context handlers (threshold, 3-wire, WLAN power-management and
// queue control, scheduling guidance), the 2.4 GHz alternation and the start,
// stop and set-up callback of BTC setting 13.
#include "cxm_interval.h"
#include "cxm_state.h"

namespace {
// Sorts the two session channels into a context number from 1 to 10 and acts on it.
// CxM_Interval_Mcc_Interval_Setup() resolves the context under intervalMutex, then runs its
// handler from the table with the lock released. Contexts 5 and 1 are linked: the first stores the
// Bluetooth demand in policy24, the second reads it to pick threshold and schedule. Results leave
// through the policy threshold, the 3-wire setting and the WLAN callbacks, which are called only
// while WLAN is registered.
constexpr const char* kLogSource = "cxm_mcc";

bool is_24(uint32_t channel) { return channel < 15; }

void set_threshold(uint8_t t) {
  cxm_lock(CxM_State.policy.priorityMutex);
  CxM_State.policy.threshold = t;
  cxm_unlock(CxM_State.policy.priorityMutex);
}

void context1(uint32_t) {
  // A policy24 of 0 gives threshold 8 and a new look at the schedule guidance; 1 or 2 gives
  // threshold 0 and leaves the guidance as it is.
  bool zero = CxM_MccAlternation.policy24 == 0;
  set_threshold(zero ? 8 : 0);
  if (zero) CxM_INTERVAL_mcc_long_evaluateSchedule();
}
void context2(uint32_t) { set_threshold(0); }
void context4(uint32_t) {
  set_threshold(0);
  CxM_INTERVAL_mcc_SetThreeWire(1, 1);
  CxM_INTERVAL_mcc_SetPmQueueControl(0, 1);
}
void context5(uint32_t) {
  // One call only: the demand may step the alternation, so asking again for the branch below could
  // give a different answer.
  CxM_MccAlternation.policy24 = static_cast<uint8_t>(CxM_INTERVAL_mcc_BtDemand());
  CxM_INTERVAL_mcc_SetThreeWire(0, 0);
  if (CxM_MccAlternation.policy24 == 1) CxM_INTERVAL_mcc_SetPmQueueControl(1, 0);
  else CxM_INTERVAL_mcc_SetPmQueueControl(0, 1);
}

// Indexed by context; a null entry means no action. The length must match the bound in
// CxM_INTERVAL_mcc_RunContextHandler().
const CxM_TimerCallback kContextHandlers[11] = {nullptr,  context1, context2, nullptr, context4, context5,
                                                nullptr,  nullptr,  nullptr,  nullptr, nullptr};

struct { uint32_t context2Tsf, context1Tsf; } switch_times;
}  // namespace

CxM_MccAlternationType CxM_MccAlternation = {0, {1, 1}, {0, 0}, 0};
CxM_MccGuidanceType CxM_MccGuidance;

void CxM_INTERVAL_mcc_Init(void) {
  auto& a = CxM_MccAlternation;
  a.state = 0;
  a.limit[0] = a.limit[1] = 1;
  a.count[0] = a.count[1] = 0;
}

void CxM_INTERVAL_mcc_Start(void) { CxM_MccGuidance = {}; }

void CxM_INTERVAL_mcc_Stop(void) {
  CxM_MccGuidance = {};
  const uint32_t g[4] = {0, 0, 0, 0};
  if (cxm_registered(REG_WLAN)) CxM_WlanCallbacksRecord.coexWlanMccCoexSchedGuidance(g);
}

void CxM_INTERVAL_mcc_ResolveContext(void) {
  auto& ws = CxM_WlanSession;
  // Resolved once and kept while the flag stays set, so a channel change alone does not alter the
  // context.
  if (ws.mccResolved) return;
  if (ws.mccSession < CXM_SESSIONS) {
    // The peer is the other session.
    uint16_t peer = static_cast<uint16_t>(1 - ws.mccSession);
    bool c = is_24(ws.channel), p = is_24(ws.sessionChannel[peer]);
    uint16_t base = ws.mccType == 0 ? 3 : (ws.mccType == 2 ? 7 : 0);
    if (base) {
      // Adds 2 when this channel is outside 2.4 GHz and 1 when the peer's is. Type 0 with channels
      // 6 and 36 gives 3 + 0 + 1 = 4; type 2 with 36 and 149 gives 7 + 2 + 1 = 10.
      ws.mccContext = static_cast<uint16_t>(base + (c ? 0 : 2) + (p ? 0 : 1));
    } else if (ws.mccType == 1) {
      ws.mccContext = p ? 1 : 2;
      ws.governing = ws.mccSession;
    }
  }
  ws.mccResolved = 1;
}

void CxM_INTERVAL_mcc_RunContextHandler(uint32_t context, uint32_t argument) {
  if (context < 11 && kContextHandlers[context]) kContextHandlers[context](argument);
}

void CxM_Interval_Mcc_Interval_Setup(uint32_t a) {
  cxm_lock(CxM_State.intervalMutex);
  CxM_INTERVAL_mcc_ResolveContext();
  uint32_t context = CxM_WlanSession.mccContext;
  // The handlers take priorityMutex and call into WLAN, so the context is copied and this lock
  // dropped first.
  cxm_unlock(CxM_State.intervalMutex);
  CxM_INTERVAL_mcc_RunContextHandler(context, a);
  CXM_LOG(CXM_DBG, "CxM_Interval_Mcc_Interval_Setup: context (%u) 2.4 policy (%u) BT thresh (%u) 3 wire (%u %u)", context,
          static_cast<uint32_t>(CxM_MccAlternation.policy24), static_cast<uint32_t>(CxM_State.policy.threshold),
          static_cast<uint32_t>(CxM_WlanAux.mccState[0]), static_cast<uint32_t>(CxM_WlanAux.mccState[1]));
  if (context == 1 || context == 2) {
    uint32_t low, high;
    CxM_CP_WlanReadTsf(&low, &high);
    if (context == 2) {
      switch_times.context2Tsf = low;
      // Unsigned subtraction keeps the time right across one wrap of the low TSF word.
      CXM_LOG(CXM_DBG, "CxM_Interval_Mcc_Interval_Setup (%u) 2.4 time (%u)", low, low - switch_times.context1Tsf);
    } else {
      switch_times.context1Tsf = low;
      CXM_LOG(CXM_DBG, "CxM_Interval_Mcc_Interval_Setup (%u) 5 time (%u)", low, low - switch_times.context2Tsf);
    }
  }
}

void CxM_DP_wlanMccRestart(void) {
  CxM_TIMER_StopByCallback(CxM_Interval_Mcc_Interval_Setup);
  (void)CxM_TIMER_Assign(100, 0, CxM_Interval_Mcc_Interval_Setup, 0, 0);
}

void CxM_INTERVAL_mcc_SetThreeWire(uint32_t mode, uint32_t on) {
  CxM_MccBytes bytes;
  if (mode == 1) {
    CxM_WlanAux.mccState[0] = 1;
    bytes = {{0, 0, 0}};
  } else {
    CxM_WlanAux.mccState[0] = 0;
    bytes = {{1, 1, 0}};
  }
  CxM_CP_Set3Wire(on);
  if (cxm_registered(REG_WLAN)) CxM_WlanCallbacksRecord.coexWlanChangeThreeWireSetting(&bytes);
}

void CxM_INTERVAL_mcc_SetPmQueueControl(uint32_t pm, uint32_t queue) {
  if (!cxm_registered(REG_WLAN)) return;
  CxM_MccBytes bytes = {{static_cast<uint8_t>(pm), static_cast<uint8_t>(CxM_WlanSession.mccSession), 0}};
  CxM_WlanCallbacksRecord.coexWlanChangePmControlSetting(&bytes);
  CxM_WlanCallbacksRecord.coexWlanChangeQueueControlSetting(queue);
}

void CxM_INTERVAL_mcc_long_evaluateSchedule(void) {
  uint32_t now = CxM_CLOCK_GetLive();
  uint32_t both = CxM_WlanSession.state[0] | CxM_WlanSession.state[1];
  CxM_MccGuidanceType g = {};
  if (!(both & (W_CONNECTING | W_DHCP))) g = {45000, 135000, 2, 1, 0};
  auto& cur = CxM_MccGuidance;
  // Guidance goes to WLAN only when it differs from the last. While a session connects or runs
  // DHCP it is all zeros, otherwise 45000 to 135000, a 1 to 3 split.
  if (g.time24 == cur.time24 && g.time5 == cur.time5 && g.tbtt == cur.tbtt && g.flag == cur.flag) return;
  cur.time24 = g.time24;
  cur.time5 = g.time5;
  cur.tbtt = g.tbtt;
  cur.flag = g.flag;
  cur.lastEval = now;
  const uint32_t words[4] = {g.time24, g.time5, g.tbtt, g.flag};
  if (cxm_registered(REG_WLAN)) CxM_WlanCallbacksRecord.coexWlanMccCoexSchedGuidance(words);
  CXM_LOG(CXM_DBG, "CxM_INTERVAL_mcc_long_evaluateSchedule: flag (%u) 2.4 (%u) 5 (%u) tbtt (%u)",
          static_cast<uint32_t>(g.flag), g.time24, g.time5, g.tbtt);
}

uint32_t CxM_INTERVAL_mcc_Alternate(void) {
  auto& a = CxM_MccAlternation;
  if (a.state == 0) {
    // With both limits at 1 the calls return 1, 0, 1, 0; with limits 2 and 1 they return 0, 1, 0,
    // 0, 1, 0.
    if (++a.count[0] >= a.limit[0]) {
      a.state = 1;
      a.count[0] = 0;
    }
  } else if (++a.count[1] >= a.limit[1]) {
    a.state = 0;
    a.count[1] = 0;
  }
  return a.state;
}

uint32_t CxM_INTERVAL_mcc_BtDemand(void) {
  uint32_t S = CxM_State.btState;
  if ((S & (BT_CONN_EST | BT_PAGE | BT_INQUIRY)) || (CxM_State.btWindow.mode & 1)) return CxM_INTERVAL_mcc_Alternate();
  // An exact match: sniff together with a bit not tested above gives 0.
  return S == BT_SNIFF ? 2 : 0;
}
