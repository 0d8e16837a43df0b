// The control plane's message path: `CxM_State` and its defaults, the "CxM"
// workloop, the posting functions, `CxM_CP_MsgHandler` and the eight
// control-plane timers.
#include <cstring>

#include "cxm_interval.h"
#include "cxm_named_only.h"
#include "cxm_state.h"
#include "dal_device.h"
#include "dal_timer.h"
#include "wconn_util.h"

// Requests to the coexistence control plane arrive as word arrays that cxm_post copies into pooled
// buffers and queues to the "CxM" workloop. There CxM_CP_MsgHandler checks the length, dispatches
// on the identifier's top nibble, frees the buffer, may re-evaluate the policy and records the
// resulting state. Timer events run on the same workloop, and their handlers mostly feed further
// messages or calls back into that path. These globals are the state shared by all of it.
// CxM_CP_Init has to run first, because it fills in the defaults and creates the workloop,
// mutexes, events and timers that the other functions use.
CxM_StateType CxM_State;
CxM_WlanSessionType CxM_WlanSession;
CxM_WlanAuxType CxM_WlanAux;
CxM_PolicyInputs CxM_PolicySnapshot;
CxM_PolicyHistoryType CxM_PolicyHistory;

namespace {
constexpr const char* kLogSource = "cxm_cp_msg";

// Indexes both timerEvent and timer in CxM_CP_Context. T_COUNT has to stay last because it sizes
// those arrays and kTimers.
enum CpTimer { T_DHCP, T_COEX_MODE, T_CPS, T_WLAN_ACK, T_P2P_GO, T_BT_RECOVERY, T_POST_SCAN, T_BT_STOMP,
               T_COUNT };

// The handles stay null until CxM_CP_Init fills them. The timer and end-interval functions test
// for null, so a call made before that does nothing.
struct CxM_CP_ContextType {
  DALSYSWorkLoopHandle workloop;
  DALSYSEventHandle endInterval;
  DALSYSEventHandle timerEvent[T_COUNT];
  DalDeviceHandle* timer[T_COUNT];
};
CxM_CP_ContextType CxM_CP_Context;

// Logs the text and hands back the failure code, so that each step of CxM_CP_Init can report and
// leave in a single return statement.
uint32_t cxm_fail(const char* text) {
  CXM_LOG(CXM_ERR, "%s", text);
  return CXM_CP_INIT_FAILED;
}

// Arranges for the timer's event to be signalled after us microseconds; the handler tied to that
// event in CxM_CP_Init then runs on the workloop, not in the caller. The request is dropped
// silently if the device or the event does not exist yet, and the result of Register is not passed
// on.
void timer_start(CpTimer t, uint32_t us) {
  DalDeviceHandle* h = CxM_CP_Context.timer[t];
  if (!h || !CxM_CP_Context.timerEvent[t]) return;
  (void)reinterpret_cast<const DalTimerInterface*>(h->pVtbl)->Register(h, CxM_CP_Context.timerEvent[t], us);
}
void timer_stop(CpTimer t) {
  DalDeviceHandle* h = CxM_CP_Context.timer[t];
  if (!h || !CxM_CP_Context.timerEvent[t]) return;
  (void)reinterpret_cast<const DalTimerInterface*>(h->pVtbl)->UnRegister(h, CxM_CP_Context.timerEvent[t]);
}


// --- Timer handlers: each runs on "CxM" and first stops its own timer -------------
void CxM_CP_DelayedCheckPolicy(void) {
  timer_stop(T_CPS);
  CXM_LOG(CXM_KEY, "CxM - Sending Delayed Check Policy Setting Message");
  CxM_CP_PostCheckPolicy();
}
void CxM_CP_BtRecoveryTimeout(void) {
  timer_stop(T_BT_RECOVERY);
  // Clearing the bit is a read-modify-write of btState, so it is done under sharedMutex to keep a
  // change made by another holder from being lost. The mutex is released before the policy check
  // is posted.
  cxm_lock(CxM_State.sharedMutex);
  CxM_State.btState &= ~BT_RECOVERY;
  cxm_unlock(CxM_State.sharedMutex);
  CxM_CP_PostCheckPolicy();
  CXM_LOG(CXM_KEY, "CxM - BT Recovery Mode Ended, timeout");
}
void CxM_CP_DHCPTimer_handler(void) {
  timer_stop(T_DHCP);
  // The event names one session. If several have W_DHCP set, the highest index wins; if none has,
  // session 0 is reported.
  uint32_t index = 0;
  for (uint32_t s = 0; s < CXM_SESSIONS; ++s)
    if (CxM_WlanSession.state[s] & W_DHCP) index = s;
  (void)CxM_MSG_WLAN2CP_Event(15, index);
  CXM_LOG(CXM_KEY, "CxM_CP_DHCPTimer_handler() - DHCP timed out");
}
void CxM_CP_P2pGoConnTimeout(void) {
  timer_stop(T_P2P_GO);
  // Only the exact value 1 counts as pending. The status message is queued ahead of event 21, so
  // the handler sees them in that order.
  if (CxM_State.noa.goConnPending == 1) (void)CxM_MSG_WLAN2CP_SetNoaStatus(4);
  (void)CxM_MSG_WLAN2CP_Event(21, 0);
  CXM_LOG(CXM_KEY, "CxM - P2p GO Connection Timer timed out");
}
void CxM_CP_PostScanTimeout(void) {
  timer_stop(T_POST_SCAN);
  CXM_LOG(CXM_KEY, "CxM - Post SCAN has ended");
  (void)CxM_MSG_CP2CP_PostScanEnd();
}
void CxM_CP_BtStompTimeout(void) {
  timer_stop(T_BT_STOMP);
  CXM_LOG(CXM_KEY, "CxM - BT Stomp Timer Handler");
  CxM_CP_ResetBtStomp();
}
// CxM_CP_ModeRequestTimeout does not have to stop the timer itself. Because the stop comes first,
// it cannot cancel a timer started again during that call.
void mode_request_timeout(void) {
  timer_stop(T_COEX_MODE);
  CxM_CP_ModeRequestTimeout();
}
void wlan_ack_timeout(void) {
  timer_stop(T_WLAN_ACK);
  CxM_CP_WlanAckTimeout();
}

// Turns a plain function into the callback signature the workloop expects, with the function fixed
// at compile time. The event and its argument are ignored, which is why every timer needs its own
// instantiation.
template <void (*F)(void)>
uint32_t on_workloop(DALSYSEventHandle, void*) {
  F();
  return 0;
}

// The event may be handled after the interval it was raised for is over, so the end handler is
// called only while an interval is running and a handler is set.
uint32_t CxM_CP_EndIntervalEvent(DALSYSEventHandle, void*) {
  if (CxM_IntervalInfo.d.endHandler && CxM_IntervalInfo.running) CxM_IntervalInfo.d.endHandler(0);
  return 0;
}

// Parameter words each identifier carries; a shorter message is refused.
uint32_t params_of(uint32_t id) {
  switch (id) {
    case 3: return 6;
    case 4: return 5;
    case 5: case 11: case 16: return 4;
    case 6: case 12: case 17: case 18: return 1;
    case 14: case 15: return 2;
    case 0x3006: return 6;
    case 0x3029: case 0x3030: case 0x3031: case 0x300c: case 0x3027: case 0x3036: return 2;
    case 0x3028: return 3;
    case 0x5000: return 3;
    case 0x5001: return 5;
    default:
      // The identifiers in this range that carry more than one word must be listed above, or they
      // would be accepted with only one. For example 0x3006 needs 6 words, while 0x3005 falls
      // through to here and needs 1.
      if (id >= 0x3000 && id <= 0x3038) return 1;
      if (id >= 0x4000 && id <= 0x4009) return 5;
      return 0;
  }
}

void msg_handler_entry(void* data, uint32_t length) { (void)CxM_CP_MsgHandler(static_cast<uint32_t*>(data), length); }
}  // namespace

uint32_t CxM_CP_MsgHandler(uint32_t* message, uint32_t length);

// Takes ownership of the message buffer, so the caller must not touch it afterwards. The return
// value is 1 in every case, even for a refused message; errors show only in the log.
uint32_t CxM_CP_MsgHandler(uint32_t* message, uint32_t length) {
  uint32_t w[8] = {};
  // Handlers work on this zero-filled copy, never on the buffer itself. The copy is capped at 32
  // bytes; the longest message known to params_of has 6 parameters, so 7 words or 28 bytes, and
  // fits. An identifier with more than 7 parameters would need a larger array.
  if (message) std::memcpy(w, message, length < sizeof w ? length : sizeof w);
  CXM_LOG(CXM_DBG, "CXM Message Received (msgType) :0x%x, pMsg[1]: 0x%x, pMsg[2]: 0x%x", w[0], w[1], w[2]);
  // Starting at 1 means that a short or unknown message still leads to a policy check below. Only
  // a processing function that returns 0 suppresses it.
  uint32_t result = 1;
  // The identifier counts as one word. Identifier 15 has 2 parameters and so needs 4 * (1 + 2) =
  // 12 bytes; 8 bytes are refused. A null message also ends up here, logged as identifier 0.
  if (!message || length < 4 * (1 + params_of(w[0]))) {
    CXM_LOG(CXM_ERR, "CxM - MESSAGE ERROR - Short Message 0x%x (%u bytes)", w[0], length);
  } else {
    // The shift binds before the mask, so this picks bits 12 to 15: 0x3006 gives 3 for WLAN, and
    // 13 gives 0 for Bluetooth.
    switch (w[0] >> 12 & 0xf) {
      case 0: result = CxM_CP_ProcBtMessage(w); break;
      case 2: result = CxM_CP_ProcLteMessage(w); break;
      case 3: result = CxM_CP_ProcWlanMessage(w); break;
      case 4: result = CxM_CP_ProcAntMessage(w); break;
      case 5: result = CxM_CP_ProcBleMessage(w); break;
      default: CXM_LOG(CXM_ERR, "CxM - ERROR - Rx'd Unknown Message Type"); break;
    }
  }
  // The buffer can go back this early because everything after this point reads global state, not
  // the message.
  if (message && WCONN_Util_CommandBufferFree(message) != 1)
    CXM_LOG(CXM_ERR, "CxM - MESSAGE ERROR - Cannot Free Message @ CP MsgHandler");
  CxM_LTE_PostMessageHooks();
  // The check comes before the history is written, so the rings record the state as it stands
  // after both the message and the policy check.
  if (result) CxM_CP_CheckPolicySetting();
  CxM_PolicyHistoryType& h = CxM_PolicyHistory;
  // The index moves before the write, so it always points at the newest entry, and the next slot
  // holds the oldest once the ring is full. After 7 it returns to 0.
  h.btIndex = (h.btIndex + 1) % 8;
  // Entries are 16 bits wide, so higher state bits are cut off: 0x14020 is stored as 0x4020.
  h.bt[h.btIndex] = static_cast<uint16_t>(CxM_State.btState);
  h.wlanIndex = (h.wlanIndex + 1) % 8;
  h.wlan[h.wlanIndex][0] = static_cast<uint16_t>(CxM_WlanSession.state[0]);
  h.wlan[h.wlanIndex][1] = static_cast<uint16_t>(CxM_WlanSession.state[1]);
  CXM_LOG(CXM_DBG, "CxM Current State:  BT (0x%02x) WLAN (%u 0x%02x(%u) 0x%02x(%u)) BLE(0x%02x)",
          CxM_State.btState, CxM_WlanSession.governing, CxM_WlanSession.state[0],
          CxM_WlanSession.sessionChannel[0], CxM_WlanSession.state[1], CxM_WlanSession.sessionChannel[1],
          CxM_State.noa.bleFlags);
  return 1;
}

// Copies the words, so the caller's array may live on its stack. Once the post succeeds the buffer
// belongs to CxM_CP_MsgHandler, which frees it; if the post fails it is freed here. Returns 0 when
// queued and -1 otherwise, with the caller's own texts in the log to tell which message was lost.
int cxm_post(const uint32_t* words, uint32_t count, const CxM_PostTexts& texts) {
  void* buffer = nullptr;
  uint32_t bytes = 4 * count;
  if (WCONN_Util_CommandBufferMalloc(bytes, &buffer) != 1 || !buffer) {
    CXM_LOG(CXM_ERR, "%s", texts.malloc_failed);
    return -1;
  }
  std::memcpy(buffer, words, bytes);
  // The 1 matches the value under which CxM_CP_Init registered msg_handler_entry on this workloop;
  // the two have to agree.
  if (WCONN_Util_PostMsg(CxM_CP_Context.workloop, 1, buffer, bytes) != 1) {
    CXM_LOG(CXM_ERR, "%s", texts.notify_failed);
    if (WCONN_Util_CommandBufferFree(buffer) != 1) CXM_LOG(CXM_ERR, "%s", texts.free_failed);
    return -1;
  }
  return 0;
}

// Queues the parameterless message 13 instead of evaluating the policy in the caller's context. A
// failed post is only logged.
void CxM_CP_PostCheckPolicy(void) {
  const uint32_t w[] = {13};
  (void)cxm_post(w, 1, {"CxM - MESSAGE ERROR - CPS Malloc Failed.", "CxM - MESSAGE ERROR - CPS Mssg Notify Failed.",
                        "CxM - MESSAGE ERROR - Cannot Free BT2CP CPS Message"});
}

// --- Control-plane timers -----------------------------------------------------------
void CxM_CP_StartCoexModeTimer(uint32_t us) { timer_start(T_COEX_MODE, us); }
void CxM_CP_StopCoexModeTimer(void) { timer_stop(T_COEX_MODE); }
void CxM_CP_StartWlanAckTimer(uint32_t us) { timer_start(T_WLAN_ACK, us); }
void CxM_CP_StopWlanAckTimer(void) { timer_stop(T_WLAN_ACK); }
void CxM_CP_StartCpsTimer(uint32_t us) { timer_start(T_CPS, us); }
void CxM_CP_StartBtRecoveryTimer(uint32_t us) { timer_start(T_BT_RECOVERY, us); }
void CxM_CP_StopBtRecoveryTimer(void) { timer_stop(T_BT_RECOVERY); }
void CxM_CP_StartPostScanTimer(uint32_t us) { timer_start(T_POST_SCAN, us); }
void CxM_CP_StopPostScanTimer(void) { timer_stop(T_POST_SCAN); }
void CxM_CP_StartDhcpTimer(uint32_t us) { timer_start(T_DHCP, us); }
void CxM_CP_StopDhcpTimer(void) { timer_stop(T_DHCP); }
void CxM_CP_StartP2pGoConnTimer(uint32_t us) {
  CXM_LOG(CXM_KEY, "CxM - P2p GO Connection Timer Started");
  timer_start(T_P2P_GO, us);
}
void CxM_CP_StopP2pGoConnTimer(void) { timer_stop(T_P2P_GO); }

// While a stomp is set up, further calls neither restart nor lengthen it: 5000 us followed by 1000
// us still ends 5000 us after the first call. Only the flag and the timer are handled here;
// ForcePTALowPriority is not called.
void CxM_CP_SetupBtStomp(uint32_t us) {
  if (CxM_WlanSession.btStomp != 0) return;
  CXM_LOG(CXM_KEY, "CxM - MESSAGE Setup BT Stomp timer %u", us);
  CxM_WlanSession.btStomp = 1;
  timer_start(T_BT_STOMP, us);
}

// Reached from the timer as well as from direct calls. The flag makes it run once per setup, so a
// second call does not touch the PTA priority again.
void CxM_CP_ResetBtStomp(void) {
  CXM_LOG(CXM_KEY, "CxM - Reset BTStomp timer %u", static_cast<uint32_t>(CxM_WlanSession.btStomp));
  if (!CxM_WlanSession.btStomp) return;
  CxM_WlanSession.btStomp = 0;
  CxM_BtCallbacks.ForcePTALowPriority(0);
  timer_stop(T_BT_STOMP);
}

// --- Initialisation -----------------------------------------------------------------
namespace {
// One row per timer: the slot it fills, its workloop callback, and the log texts for a failed
// event creation and a failed registration.
struct TimerSetup {
  CpTimer id;
  DALSYSWorkLoopExecute handler;
  const char* init_failed;
  const char* callback_failed;
};
// Slots are found through id, not through the row's position, so the order may differ from
// CpTimer. A new CpTimer without a row would leave a zero-filled one here, with id 0, which is
// T_DHCP, and a null handler.
const TimerSetup kTimers[T_COUNT] = {
    {T_COEX_MODE, on_workloop<mode_request_timeout>, "CxM - CoexMode DALSys Timer Init Failed",
     "CxM - CoexMode DALSys Timer Callback Setup Failed"},
    {T_DHCP, on_workloop<CxM_CP_DHCPTimer_handler>, "CxM - DHCPTimer DALSys Timer Init Failed",
     "CxM - DHCPTimer DALSys Timer Callback Setup Failed"},
    {T_CPS, on_workloop<CxM_CP_DelayedCheckPolicy>, "CxM - CP_CPSTimer DALSys Timer Init Failed",
     "CxM - CP_CPSTimer DALSys Timer Callback Setup Failed"},
    {T_BT_RECOVERY, on_workloop<CxM_CP_BtRecoveryTimeout>, "CxM - BTRecoveryModeTimer DALSys Timer Init Failed",
     "CxM - BTRecoveryModeTimer DALSys Timer Callback Setup Failed"},
    {T_WLAN_ACK, on_workloop<wlan_ack_timeout>, "CxM - WlanAckTimer DALSys Timer Init Failed",
     "CxM - WlanAckTimer DALSys Timer Callback Setup Failed"},
    {T_P2P_GO, on_workloop<CxM_CP_P2pGoConnTimeout>, "CxM - P2pGO Connection DALSys Timer Init Failed",
     "CxM - P2pGO Connection DALSys Callback Setup Failed"},
    {T_POST_SCAN, on_workloop<CxM_CP_PostScanTimeout>, "CxM - Post SCAN DALSys Timer Init Failed",
     "CxM - Post SCAN DALSys Timer Callback Setup Failed"},
    {T_BT_STOMP, on_workloop<CxM_CP_BtStompTimeout>, "CxM - BT Stomp DALSys Timer Init Failed",
     "CxM - BT Stomp DALSys Callback Setup Failed"},
};

// Runs before the workloop and the mutexes exist, so it takes no locks. It relies on
// profile.selector having been set by CxM_CP_Init.
void init_defaults(void) {
  CxM_StateType& st = CxM_State;
  st.policy.curWlan = st.policy.curBtc = 3;
  st.policy.pendWlan = st.policy.pendBtc = st.policy.prevWlan = st.policy.prevBtc = CXM_SETTING_NONE;
  st.policy.outstanding = 0;
  st.profile.btcFastWlanConnPreffered = 1;
  CXM_LOG(CXM_KEY, "CxM - CxM_State.profile.btcFastWlanConnPreffered  %d", st.profile.btcFastWlanConnPreffered);
  CxM_PolicySnapshot = {};
  CxM_PolicySnapshot.antLow = 2;
  // The snapshot's channels start at 0xffff while the live session channels start at 0, so the two
  // differ from the outset.
  CxM_PolicySnapshot.sessionChannel[0] = CxM_PolicySnapshot.sessionChannel[1] = 0xffff;
  CxM_WlanSession.governing = 0;
  CxM_WlanSession.channel = 0;
  for (int s = 0; s < CXM_SESSIONS; ++s) {
    CxM_WlanSession.state[s] = 0;
    CxM_WlanSession.sessionChannel[s] = 0;
    CxM_WlanSession.pendingBand[s] = 1;
    CxM_WlanSession.appliedBand[s] = 0;
  }
  CxM_WlanAux = {};
  st.noa = {};
  st.noa.disableReason = 1;
  st.word2 = 0;
  std::memset(st.counters, 0, sizeof st.counters);
  std::memset(st.counters2, 0, sizeof st.counters2);
  st.policy.forcedBtc = 0;

  CxM_INTERVAL_SetDurations(st.profile.selector);
  CxM_IntervalInfo.limits[0] = 10;
  CxM_IntervalInfo.limits[1] = 15;
  static const uint32_t kDurations[18] = {120000, 10000, 10000, 10000, 30000, 0, 0, 0, 250000,
                                          45000, 1, 1, 0, 60000, 90000, 30000, 30000, 0};
  // The size comes from the source table, so st.durations must hold at least its 18 words.
  std::memcpy(st.durations, kDurations, sizeof kDurations);
  st.profile.selectors[0] = 2;
  st.profile.selectors[1] = 1;
  st.profile.selectors[2] = 0;
  st.profile.selectors[3] = 1;
  st.victimValid = 0;
  st.intervalLimits2[0] = 15000;
  st.intervalLimits2[1] = 20000;
  CxM_IntervalInfo.running = 0;
  CxM_PolicyHistory.btcIndex = CxM_PolicyHistory.btIndex = CxM_PolicyHistory.wlanIndex = 0;
  st.btWindow = {8, 30, 0, 0xa3d70a};
  st.sco = {};
  CxM_CP_ClearBleTable();
  // Has to follow the reset of CxM_WlanAux, whose mode is an input. The 3 is the same setting that
  // curWlan and curBtc start with.
  st.policy.threshold = CxM_CP_GetPriorityThreshold(3, CxM_IntervalInfo.state, CxM_WlanAux.mode);
  st.lteQueue = CXM_SETTING_NONE;
  st.avoid = {};
  st.bufferedRange = 0;
  st.antFlags = 0;
  CxM_CP_ClearAntTable();
  st.lastNoConn = 2;
  st.lastSentWlan = CXM_SETTING_NONE;
}
}  // namespace

// Returns 0 on success; the first step that fails ends the sequence with CXM_CP_INIT_FAILED. The
// workloop comes first because the message service and every event below are attached to its
// handle.
uint32_t CxM_CP_Init(void) {
  // Must be set before init_defaults, which passes it to CxM_INTERVAL_SetDurations.
  CxM_State.profile.selector = 2;
  CxM_State.profile.flags[0] = 1;
  CxM_State.profile.flags[2] = 1;
  CxM_CP_BtCallbacksDefault();
  CxM_CP_WlanCallbacksDefault();
  init_defaults();

  CxM_CP_ContextType& cx = CxM_CP_Context;
  if (DALSYS_RegisterWorkLoopEx("CxM", 5120, 180, 10, &cx.workloop, nullptr) != DAL_SUCCESS)
    return cxm_fail("CxM - CP Workloop Registration Failed");
  (void)WCONN_Util_PriorityMsgInit();
  (void)WCONN_Util_CommandBufferInit();
  if (WCONN_Util_RegisterWorkLoopForPriorityMssgs(cx.workloop, 1) != 1)
    return cxm_fail("CxM - CP Workloop Priority Message Service Registration Failed");
  if (WCONN_Util_AddMssgPriorityToWorkLoop(cx.workloop, msg_handler_entry, 1) != 1)
    return cxm_fail("CxM - CP Workloop Message Priority Registration Failed");

  struct MutexSetup {
    DALSYSSyncHandle* handle;
    uint32_t attribute;
    const char* failed;
  };
  const MutexSetup mutexes[] = {
      {&CxM_State.policy.policyMutex, 0x20, "CxM - Creation of Policy Mutex Failed"},
      {&CxM_State.antMutex, 0x20, "CxM - Creation of ANT Mutex Failed"},
      {&CxM_State.intervalMutex, 0x20, "CxM - Creation of Interval Info Mutex Failed"},
      {&CxM_State.policy.priorityMutex, 0x20, "CxM - Creation of Priority Mutex Failed"},
      {&CxM_State.sharedMutex, 0x20, "CxM - Creation of Shared State Mutex Failed"},
      {&CxM_State.timingMutex, 0x20, "CxM - Creation of timing Mutex Failed"},
      {&CxM_State.rxMonMutex, 0x80, "CxM - Creation of WLAN Rx Monitor Mutex Failed"},
      {&CxM_State.txDutyMutex, 0x80, "CxM - Creation of TX Duty Cycle Mutex Failed"},
      {&CxM_State.hpEventMutex, 0x80, "CxM - Creation of High Priority Event Mutex Failed"},
  };
  for (const MutexSetup& m : mutexes)
    if (DALSYS_SyncCreate(m.attribute, m.handle, nullptr) != DAL_SUCCESS) return cxm_fail(m.failed);

  if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, &cx.endInterval, nullptr) != DAL_SUCCESS)
    return cxm_fail("CxM - Creation of End Interval Event Failed");
  if (DALSYS_AddEventToWorkLoop(cx.workloop, CxM_CP_EndIntervalEvent, nullptr, cx.endInterval, nullptr) !=
      DAL_SUCCESS)
    return cxm_fail("CxM - Registration of End Interval Event with CP Workloop Failed");
  (void)DALSYS_EventCtrl(cx.endInterval, DALSYS_EVENT_CTRL_RESET);

  for (const TimerSetup& t : kTimers) {
    (void)DAL_DeviceAttachEx(nullptr, DALDEVICEID_TIMER, 0x10001, &cx.timer[t.id]);
    // The event carries both attributes because the timer signals it and the workloop waits on it.
    // It has to exist before it can be added to the workloop below.
    if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_WORKLOOP_EVENT | DALSYS_EVENT_ATTR_TIMEOUT_EVENT,
                           &cx.timerEvent[t.id], nullptr) != DAL_SUCCESS)
      return cxm_fail(t.init_failed);
    if (DALSYS_AddEventToWorkLoop(cx.workloop, t.handler, nullptr, cx.timerEvent[t.id], nullptr) != DAL_SUCCESS)
      return cxm_fail(t.callback_failed);
  }

  // Comes last, when the workloop, the mutexes and all events are in place.
  if (CxM_TIMER_Init() != 0) return cxm_fail("CxM - Timer Interrupt Initialization Failed");
  CXM_LOG(CXM_ERR, "CxM - Successfully Initialized");
  return 0;
}

// Raises the end-interval event (the early grant release).
void CxM_CP_ResetEndInterval(void) {
  if (CxM_CP_Context.endInterval) (void)DALSYS_EventCtrlEx(CxM_CP_Context.endInterval, 0x200, 0, nullptr, 0);
}

// Only triggers the event; the interval's end handler runs later on the workloop through
// CxM_CP_EndIntervalEvent, not in the caller.
void CxM_CP_RaiseEndInterval(void) {
  if (CxM_CP_Context.endInterval) (void)DALSYS_EventCtrl(CxM_CP_Context.endInterval, DALSYS_EVENT_CTRL_TRIGGER);
}
