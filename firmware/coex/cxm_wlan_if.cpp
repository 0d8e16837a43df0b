// The WLAN interface: the 22-slot callback record with its "_stub" defaults,
// registration and deregistration, the profile configuration, the thin wrappers,
// the notice-of-absence control, the direct WLAN entry points, and the hardware
// block and unblock of WLAN.
#include <cstring>

#include "chip_io.h"
#include "cxm_interval.h"
#include "cxm_named_only.h"
#include "cxm_state.h"
#include "wlan_util_io.h"

CxM_WlanCallbacks CxM_WlanCallbacksRecord;

namespace {
constexpr const char* kLogSource = "cxm_wlan_if";
constexpr uint32_t kCxmHwBase = 0xfb208000u;
constexpr uint32_t kCxmHwControl = kCxmHwBase + 8;
constexpr uint32_t kWlanStatusReg = 0xfb080178u;
constexpr uint32_t kBeaconGuardSlot = 0x19000;

#define STUB0(ret, name) \
  ret name##_stub() { return CXM_LOG(CXM_DBG, #name "_stub"), ret{}; }
#define STUB1(ret, name, t1) \
  ret name##_stub(t1) { return CXM_LOG(CXM_DBG, #name "_stub"), ret{}; }
#define STUB2(ret, name, t1, t2) \
  ret name##_stub(t1, t2) { return CXM_LOG(CXM_DBG, #name "_stub"), ret{}; }
STUB0(uint32_t, coexWlanGetPolledDIDStatus)
uint32_t coexWlanStartInterval_stub(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  return CXM_LOG(CXM_DBG, "coexWlanStartInterval_stub"), 0;
}
STUB1(int32_t, coexWlanMsgCp2WlanEnterCoex, uint32_t)
uint32_t coexWlanReadTsf_stub(uint32_t* low, uint32_t* high) {
  CXM_LOG(CXM_DBG, "coexWlanReadTsf_stub");
  if (low) *low = 0;
  if (high) *high = 0;
  return 0;
}
uint32_t coexWlanMsgCp2WlanNoaOn_stub(uint32_t, uint32_t, uint32_t) {
  return CXM_LOG(CXM_DBG, "coexWlanMsgCp2WlanNoaOn_stub"), 0;
}
STUB0(uint32_t, coexWlanMsgCp2WlanNoaOFF)
STUB2(uint32_t, coexWlanGetProfileConfig, CxM_WlanProfileConfig*, CxM_VictimConfig*)
STUB1(uint32_t, coexWlanChangeThreeWireSetting, const void*)
STUB1(uint32_t, coexWlanChangePmControlSetting, const void*)
STUB1(uint32_t, coexWlanChangeQueueControlSetting, uint32_t)
STUB1(uint32_t, coexWlanMccCoexSchedGuidance, const void*)
STUB0(uint32_t, coexWlanDynamicGrant)
STUB1(int32_t, coexWlanSetResetSARBackoff, uint32_t)
STUB0(uint32_t, coexWlanGetCurrentWlanTxPower)
STUB2(int32_t, coexWlanSetResetWlanTxPowerGlobalConstraint, uint32_t, uint32_t)
STUB2(int32_t, coexWlanSendCommand, uint32_t, const void*)
STUB0(uint32_t, coexWlanCoexTimer)
int32_t coexWlanSendProtection_stub(uint32_t) { return CXM_LOG(CXM_DBG, "coexWlanSendCommand_stub"), 0; }
STUB1(uint32_t, coexWlanDisableBmps, uint32_t)
STUB1(uint32_t, coexWlanDisableUapsd, uint32_t)
STUB1(uint32_t, coexWlanTriggerWlanActivityChangeStatus, uint32_t)
STUB1(uint32_t, coexWlanNotifyBTConnState, uint32_t)

const CxM_WlanCallbacks kWlanDefaults = {
    coexWlanGetPolledDIDStatus_stub, coexWlanStartInterval_stub, coexWlanMsgCp2WlanEnterCoex_stub,
    coexWlanReadTsf_stub, coexWlanMsgCp2WlanNoaOn_stub, coexWlanMsgCp2WlanNoaOFF_stub,
    coexWlanGetProfileConfig_stub, coexWlanChangeThreeWireSetting_stub, coexWlanChangePmControlSetting_stub,
    coexWlanChangeQueueControlSetting_stub, coexWlanMccCoexSchedGuidance_stub, coexWlanDynamicGrant_stub,
    coexWlanSetResetSARBackoff_stub, coexWlanGetCurrentWlanTxPower_stub,
    coexWlanSetResetWlanTxPowerGlobalConstraint_stub, coexWlanSendCommand_stub, coexWlanCoexTimer_stub,
    coexWlanSendProtection_stub, coexWlanDisableBmps_stub, coexWlanDisableUapsd_stub,
    coexWlanTriggerWlanActivityChangeStatus_stub, coexWlanNotifyBTConnState_stub};

bool registered() { return cxm_registered(REG_WLAN); }
uint8_t governing() { return CxM_WlanSession.governing < CXM_SESSIONS ? static_cast<uint8_t>(CxM_WlanSession.governing) : 0; }
uint32_t gov_state() { return CxM_WlanSession.state[governing()]; }
bool single_channel() { return !CxM_CP_IsMcc() && !CxM_CP_IsScc(); }
bool any_go() { return (CxM_WlanSession.state[0] | CxM_WlanSession.state[1]) & W_GO; }

uint32_t clamp(uint32_t v, uint32_t lo, uint32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

void copy_profile(const CxM_WlanProfileConfig& c) {
  CxM_StateType& st = CxM_State;
  st.policy.forcedBtc = static_cast<uint8_t>(c.forcedBtc);
  CxM_IntervalInfo.limits[0] = c.intervalLimits[0];
  CxM_IntervalInfo.limits[1] = c.intervalLimits[1];
  for (int i = 0; i < 18; ++i) {
    uint32_t v = c.durations[i];
    if (i < 4) v = clamp(v, 5000, 500000);
    else if (i < 8) v = v ? clamp(v, 5000, 500000) : 0;  // 0: the activity is not interval-served
    else if (i == 8) v = clamp(v, 25000, 500000);
    else if (i == 9) v = clamp(v, 15000, 500000);
    else if (i == 10) v = clamp(v, 0, 100);
    st.durations[i] = v;
  }
  static const uint32_t kSelectorMax[4] = {2, 1, 1, 3};
  for (int i = 0; i < 4; ++i) st.profile.selectors[i] = clamp(c.selectors[i], 0, kSelectorMax[i]);
  st.profile.selector = st.profile.selectors[0];
  st.profile.btcFastWlanConnPreffered = c.btcFastWlanConnPreffered;
  st.profile.extraDurations[0] = c.extraDurations[0];
  st.profile.extraDurations[1] = c.extraDurations[1];
  CxM_IntervalInfo.dynLongBtExtAllowedDHCP = c.extraDurations[0];
  CxM_IntervalInfo.scoBlankingThresholdDHCP = c.extraDurations[1];
  st.profile.lastWord = c.lastWord;
}

void set_noa(uint32_t on) {
  if (!on) {
    CxM_CP_WlanNoaOff();
    return;
  }
  uint8_t btc = CxM_State.policy.curBtc;
  if (btc == 6) {
    CxM_CP_WlanNoaOn(CxM_State.sco.windowUs, CxM_State.sco.intervalUs, 255);
  } else if (btc == 5) {
    CxM_CP_WlanNoaOn(CxM_IntervalInfo.btWindowUs, CxM_IntervalInfo.btWindowUs + CxM_IntervalInfo.wlanWindowUs,
                     255);
  } else {
    CXM_LOG(CXM_ERR, "\n !!! Falling into incorrect state for setting NoA. BT_State:%d", CxM_State.btState);
    CXM_LOG(CXM_ERR, "\n Set NoA Msg Received for Unexpected Policy Setting! Not sent to SLM.");
  }
}

void beacon_rx_timeout(uint32_t);

void close_beacon_window() {
  cxm_lock(CxM_State.policy.policyMutex);
  CxM_State.policy.threshold = CxM_CP_ThresholdNow();
  cxm_unlock(CxM_State.policy.policyMutex);
  CxM_WlanAux.power &= static_cast<uint16_t>(~AUX_BEACON_WINDOW);
}

void beacon_rx_timeout(uint32_t) {
  if ((CxM_WlanAux.power & (AUX_BEACON_WINDOW | AUX_POWERED_OFF)) == (AUX_BEACON_WINDOW | AUX_POWERED_OFF))
    close_beacon_window();
}
}  // namespace

void CxM_CP_WlanCallbacksDefault(void) { CxM_WlanCallbacksRecord = kWlanDefaults; }

void CxM_CP_WriteBuiltInVictims(void) {
  CxM_VictimConfig& v = CxM_State.victims;
  static const uint32_t kRanges[10][2] = {{2299, 2350}, {2350, 2370}, {2370, 2400}, {2495, 2520}, {2499, 2524},
                                          {2524, 2561}, {2561, 2567}, {2567, 2569}, {1900, 1920}, {0, 0}};
  static const uint32_t kChan[10] = {0xf, 0x3f, 0x1fff, 0x1e00, 0x1e1f, 0x3ff, 0xffe, 0x1ffc,
                                     0x80000000u | 5805u << 16 | 5745u, 0};
  static const uint32_t kParams[10] = {0, 0, 0, 0x20000000, 0x20000000, 0, 0, 0, 0, 0};
  static const uint32_t kFlags[10] = {0, 0, 0, 0x100000, 0x204000, 0x204000, 0x200000, 0x200000, 0, 0};
  for (int i = 0; i < CXM_VICTIM_ENTRIES; ++i) {
    v.lteRange[i] = kRanges[i][1] << 16 | kRanges[i][0];
    v.wlanChan[i] = kChan[i];
    v.params[i] = kParams[i];
    v.flags[i] = kFlags[i];
  }
}

uint32_t CxM_DP_wlanCallback_getProfileConfig(void) {
  if (!registered()) return 0;
  CxM_WlanProfileConfig cfg = {};
  uint32_t r = CxM_WlanCallbacksRecord.coexWlanGetProfileConfig(&cfg, &CxM_State.victims);
  CXM_LOG(CXM_KEY, "CxM - CxM_WlanCallbacks.coexWlanGetProfileConfig return status: %d", r);
  if (r == 1) {
    CxM_State.victimValid = 1;
    copy_profile(cfg);
    CxM_INTERVAL_SetDurations(CxM_State.profile.selector);
    if (CxM_State.victims.lteRange[0] == 0) CxM_CP_WriteBuiltInVictims();
    if (CxM_State.victims.txActiveMode == 0) CxM_State.victims.txActiveMode = 1;
    if (CxM_State.victims.tdmWindow == 0) CxM_State.victims.tdmWindow = 0x652ac94c;
    CXM_LOG(CXM_KEY, "CxM - pProfile:%d. dynLongBtExtAllowedDHCP:%d. scoBlankingThresholdDHCP:%d",
            CxM_State.profile.selector, CxM_IntervalInfo.dynLongBtExtAllowedDHCP,
            CxM_IntervalInfo.scoBlankingThresholdDHCP);
    CXM_LOG(CXM_KEY, "CxM - static BT params: inquiry (%u) paging (%u) connection setup (%u) LE (%u)",
            CxM_State.durations[4], CxM_State.durations[5], CxM_State.durations[6], CxM_State.durations[7]);
  }
  return r;
}

int CxM_CP_wlanRegister(const CxM_WlanCallbacks* record) {
  cxm_lock(CxM_State.sharedMutex);
  if (record) {
    using Slot = void (*)();
    auto* dst = reinterpret_cast<Slot*>(&CxM_WlanCallbacksRecord);
    auto* src = reinterpret_cast<const Slot*>(record);
    auto* def = reinterpret_cast<const Slot*>(&kWlanDefaults);
    for (size_t i = 0; i < sizeof(CxM_WlanCallbacks) / sizeof(Slot); ++i) dst[i] = src[i] ? src[i] : def[i];
  }
  CxM_State.profile.regFlags |= REG_WLAN;
  CXM_LOG(CXM_KEY, "calling CxM_DP_wlanCallback_getProfileConfig ");
  uint32_t profile = CxM_DP_wlanCallback_getProfileConfig();
  cxm_unlock(CxM_State.sharedMutex);
  CxM_CP_Set3Wire(0);
  CxM_WlanAux.scan = CxM_WlanAux.scanSub[0] = CxM_WlanAux.scanSub[1] = 0;
  CxM_CP_ResumeLinkRoles();
  CxM_CP_PostCheckPolicy();
  if (CxM_State.bufferedRange) {
    CXM_LOG(CXM_KEY, "[LTE Coex] sending buffered range with count = %d", CxM_State.avoid.count);
    if (CxM_WlanCallbacksRecord.coexWlanSendCommand(4, &CxM_State.avoid) == 0)
      CxM_State.bufferedRange = 0;
    else
      CXM_LOG(CXM_ERR, "Coex -- Error in coexWlanSendCommand for Freq Avoid after WLAN Register");
  }
  if (profile == 1)
    CXM_LOG(CXM_KEY, "CxM - Profile Setting 0x%02x Retrieved", CxM_State.profile.selector);
  else
    CXM_LOG(CXM_ERR, "CxM ERROR - Profile Setting Could Not be Retrieved");
  (void)CxM_CP_AntRegistered();
  CXM_LOG(CXM_KEY, "CxM - CxM_WWANCoex_Init()");
  out_dword(kCxmHwBase, 0);
  CxM_DP_lte_Wlan_UnBlock();
  CXM_LOG(CXM_ERR, "CxM WLAN Registered");
  return 0;
}

int CxM_CP_wlanDeregister(void) {
  CXM_LOG(CXM_ERR, "CxM WLAN Deregistered");
  cxm_lock(CxM_State.sharedMutex);
  CxM_State.profile.regFlags &= static_cast<uint8_t>(~REG_WLAN);
  CxM_WlanSession.state[0] = CxM_WlanSession.state[1] = 0;
  CxM_WlanAux.scan = CxM_WlanAux.scanSub[0] = CxM_WlanAux.scanSub[1] = 0;
  CxM_State.lastSentWlan = CXM_SETTING_NONE;
  CxM_State.lastSentCompanion = 0;
  CxM_State.policy.pendWlan = CxM_CP_WLAN_ResolvePolicy(3);
  CxM_State.policy.pendBtc = 3;
  CxM_CP_EnterPolicySetting();
  CxM_WlanSession.btStomp = 0;
  CxM_WlanAux.beaconGuard = 0;
  CxM_BtCallbacks.ForcePTALowPriority(0);
  cxm_unlock(CxM_State.sharedMutex);
  CxM_CP_Set3Wire(1);
  CxM_CP_ResetLinkLps();
  (void)CxM_CP_AntDeregistered();
  CxM_State.bufferedRange = 1;
  return 0;
}

// --- Thin wrappers ---------------------------------------------------------------------
uint32_t CxM_CP_WlanPolledDidStatus(void) {
  return registered() ? CxM_WlanCallbacksRecord.coexWlanGetPolledDIDStatus() : 0;
}
void CxM_CP_WlanReadTsf(uint32_t* low, uint32_t* high) {
  *low = *high = 0;
  if (registered()) CxM_WlanCallbacksRecord.coexWlanReadTsf(low, high);
}
void CxM_CP_WlanNoaOn(uint32_t absent, uint32_t interval, uint32_t count) {
  if (!registered()) {
    CXM_LOG(CXM_ERR, "\n WLAN not Registered!");
    return;
  }
  CxM_State.noa.active |= 1;
  CXM_LOG(CXM_KEY, "CxM - Call back coexWlanMsgCp2WlanNoaOn");
  CxM_WlanCallbacksRecord.coexWlanMsgCp2WlanNoaOn(absent, interval, count);
}
void CxM_CP_WlanNoaOff(void) {
  if (!registered()) {
    CXM_LOG(CXM_ERR, "\n WLAN not Registered!");
    return;
  }
  CxM_State.noa.active = 0;
  CXM_LOG(CXM_KEY, "CxM - Call back coexWlanMsgCp2WlanNoaOFF");
  CxM_WlanCallbacksRecord.coexWlanMsgCp2WlanNoaOFF();
}
void CxM_CP_WlanDynamicGrant(void) {
  if (registered()) CxM_WlanCallbacksRecord.coexWlanDynamicGrant();
}
uint32_t CxM_CP_WlanSetRxMonitoring(uint32_t on) {
  if (!registered()) return 1;
  return static_cast<uint32_t>(CxM_WlanCallbacksRecord.coexWlanSendCommand(on ? 1 : 0, nullptr));
}
uint32_t CxM_CP_WlanTxAllowed(uint32_t allowed) {
  if (!registered()) return 1;
  return static_cast<uint32_t>(CxM_WlanCallbacksRecord.coexWlanSendCommand(allowed ? 3 : 2, nullptr));
}
uint32_t CxM_CP_WlanCommand6(void) {
  if (!registered()) return 1;
  return static_cast<uint32_t>(CxM_WlanCallbacksRecord.coexWlanSendCommand(6, nullptr));
}

// --- Notice of absence -------------------------------------------------------------------
void CxM_CP_ResolveNoAPolicy(void) {
  CxM_NoaRecord& n = CxM_State.noa;
  bool go = gov_state() & W_GO;
  uint8_t btc = CxM_State.policy.curBtc;
  if (single_channel()) {
    if (go && n.enabled) {
      if (btc == 5 || btc == 6) {
        if (n.active & 1)
          CXM_LOG(CXM_DBG, "[CxM] CxM_CP_ResolveNoAPolicy: No Change in NoA Status since NoA is already Active");
        else
          set_noa(1);
      } else if (n.active & 1) {
        set_noa(0);
      } else {
        CXM_LOG(CXM_DBG, "[CxM] CxM_CP_ResolveNoAPolicy: No Change in NoA Status since NoA is already InActive");
      }
    } else if (n.active & 1) {
      set_noa(0);
    } else {
      CXM_LOG(CXM_DBG, "[CxM] CxM_CP_ResolveNoAPolicy: NoA Not Active when not allowed");
    }
  } else if (any_go()) {
    if (n.active & 1)
      set_noa(0);
    else
      CXM_LOG(CXM_DBG, "[CxM] CxM_CP_ResolveNoAPolicy: No Change in NoA Status since MCC/SCC is running");
  }
  if (!any_go()) CXM_LOG(CXM_DBG, "[CxM] CxM_CP_ResolveNoAPolicy: P2p GO is OFF");
  CXM_LOG(CXM_DBG, "[CxM] CxM_CP_ResolveNoAPolicy: WLAN_Concurency:(%d) GO_ON(%d) CxM_Policy:(%d) ",
          single_channel() ? 0 : 1, go ? 1 : 0, btc);
  CXM_LOG(CXM_DBG, "[CxM] CxM_CP_ResolveNoAPolicy: NoA Status: Enabled(%d) Active(%d) DisReason:(%d) ", n.enabled,
          n.active, n.disableReason);
}

void CxM_CP_ResolveNoaStatus(void) {
  CxM_NoaRecord& n = CxM_State.noa;
  bool go = gov_state() & W_GO;
  if (single_channel()) {
    bool changed = false;
    if (n.disableReason != n.disableReasonApplied || n.restartPending) {
      if (n.disableReason == 0 && go) {
        n.enabled = 1;
        n.changed = 1;
        changed = true;
      } else if (n.disableReason != 0 && go) {
        n.enabled = 0;
        n.changed = 1;
        changed = true;
      }
      n.restartPending = 0;
    }
    if (!changed) CXM_LOG(CXM_DBG, "No NoaStatus Change in Single Session");
  } else if (any_go()) {
    if (n.enabled) {
      n.enabled = 0;
      n.changed = 1;
    } else {
      CXM_LOG(CXM_DBG, "[CxM] CxM_CP_ResolveNoaStatus:MCC/SCC: NoA already disabled");
    }
  }
  if (!any_go()) {
    CXM_LOG(CXM_DBG, "[CxM] CxM_CP_ResolveNoaStatus:P2p GO Is not Active");
  } else {
    CXM_LOG(CXM_DBG, "[CxM] CxM_CP_ResolveNoaStatus: WLAN_Concurency:(%d) noaEnabled(%d) noaDisableReason:(%d) noaActive(%d) ",
            single_channel() ? 0 : 1, n.enabled, n.disableReason, n.active);
  }
}

// --- Direct WLAN entry points ---------------------------------------------------------------
void CxM_DP_wlanEarlyGrantRelease(void) {
  cxm_lock(CxM_State.intervalMutex);
  uint8_t b = CxM_State.policy.curBtc;
  bool acts = b == 6 || b == 14 || b == 15 || b == 17 ||
              ((b == 5 || b == 7) && !CxM_IntervalInfo.earlyReleaseInhibit &&
               !(CxM_State.noa.bleFlags & (BLE_CONN | BLE_CONN2)));
  if (acts && CxM_IntervalInfo.d.endHandler && CxM_IntervalInfo.running) {
    CxM_INTERVAL_StopEarlyReleaseHandlers();
    CxM_CP_RaiseEndInterval();
  }
  cxm_unlock(CxM_State.intervalMutex);
  CXM_LOG(CXM_DBG, "CxM - Received WLAN Early Grant Release");
}

int CxM_DP_wlanClientStatus(uint32_t value, uint32_t session) {
  if (session >= CXM_SESSIONS) return -1;
  uint32_t w = CxM_WlanSession.state[session];
  if (w & (W_IBSS | W_IBSS2)) {
    uint32_t low, high;
    CxM_CP_WlanReadTsf(&low, &high);
    cxm_lock(CxM_State.sharedMutex);
    CxM_WlanSession.beacon[session].beaconTsf = low;
    cxm_unlock(CxM_State.sharedMutex);
  }
  if (w & (W_SOFTAP | W_GO)) {
    if ((w & W_DHCP) && (WLAN_Util_RegRead(kWlanStatusReg) & (1u << 12))) (void)CxM_MSG_WLAN2CP_Event(15, session);
    uint8_t b = CxM_State.policy.curBtc;
    if (b == 7 || b == 5) {
      uint32_t low, high;
      CxM_CP_WlanReadTsf(&low, &high);
      uint32_t delay = kBeaconGuardSlot - low % kBeaconGuardSlot;
      if (delay > 1000) delay -= 1000;
      (void)CxM_TIMER_Assign(delay, 0, CxM_DP_wlanBeaconGuardStart, 0, 0);
    }
  }
  CXM_LOG(CXM_DBG, "CLIENT_STATUS (%x)", value);
  return 0;
}

void CxM_DP_wlanBeaconGuardStart(uint32_t) {
  if (CxM_TIMER_Assign(4000, 0, CxM_DP_wlanBeaconGuardEnd, 0, 0) == 0) CxM_WlanAux.beaconGuard = 1;
}
void CxM_DP_wlanBeaconGuardEnd(uint32_t) { CxM_WlanAux.beaconGuard = 0; }

void CxM_DP_wlanMccInd(uint32_t type, uint32_t value, uint32_t time) {
  auto& ph = CxM_WlanAux.mccPhase;
  uint32_t now = CxM_CLOCK_Get();
  if (type <= 1) {
    ph = {type, value, now, ph.end};
  } else if (type == 2) {
    ph = {2, value, now, now + cxm_us_to_ticks(time)};
  }
  if (type <= 2) {
    // The MCC type and the session it names; the context is computed anew.
    CxM_WlanSession.mccType = static_cast<uint16_t>(type);
    CxM_WlanSession.mccSession = static_cast<uint16_t>(value);
    CxM_WlanSession.mccResolved = 0;
  }
  if (!CxM_CP_IsMcc()) return;
  CXM_LOG(CXM_DBG, "[MCC] CxM_DP_wlanMccInd() type (%u) (%u, %u) new context (%u)", type, value, time,
          static_cast<uint32_t>(CxM_WlanSession.mccContext));
  uint8_t b = CxM_State.policy.curBtc;
  if (b == 13) {
    if (type == 4 || type == 5)
      CxM_INTERVAL_mcc_RunContextHandler(type, 0);
    else
      CxM_DP_wlanMccRestart();
    return;
  }
  auto& aux = CxM_WlanAux;
  auto recompute = [] {
    cxm_lock(CxM_State.policy.priorityMutex);
    CxM_State.policy.threshold = CxM_CP_ThresholdNow();
    cxm_unlock(CxM_State.policy.priorityMutex);
  };
  if (type == 4 || type == 2) {
    recompute();
    if (!(aux.mccState[0] == 1 && aux.mccState[1] == 1)) CxM_INTERVAL_mcc_SetThreeWire(1, 1);
    if (aux.mccQueueState) {
      CxM_WlanCallbacksRecord.coexWlanChangeQueueControlSetting(1);
      aux.mccQueueState = 0;
    }
  } else if (type == 5 || type == 1) {
    recompute();
    if (!(aux.mccState[0] == 0 && aux.mccState[1] == 0)) CxM_INTERVAL_mcc_SetThreeWire(0, 0);
    uint8_t st = CxM_IntervalInfo.state;
    if (b == 2 || b == 3 || b == 0 || b == 4 || ((b == 5 || b == 7) && (st == 1 || st == 2))) {
      CxM_WlanCallbacksRecord.coexWlanChangeQueueControlSetting(1);
      if (aux.mccQueueState) aux.mccQueueState = 0;
    } else {
      CxM_WlanCallbacksRecord.coexWlanChangeQueueControlSetting(0);
      if (aux.mccQueueState != 1) aux.mccQueueState = 1;
    }
  }
  CXM_LOG(CXM_DBG, "[MCC] CxM_DP_wlanMccInd() Tx (%u) 3 wire (%u, %u)", static_cast<uint32_t>(aux.mccQueueState),
          static_cast<uint32_t>(aux.mccState[0]), static_cast<uint32_t>(aux.mccState[1]));
  CXM_LOG(CXM_DBG, "[MCC sched] CxM_DP_wlanMccInd() starting (%u, %u) last steady state time (%u)", type, value, ph.at);
}

uint32_t CxM_DP_getHBMonStatus(void) {
  uint32_t status = CxM_State.policy.curBtc != 1 ? 1 : 0;
  CXM_LOG(CXM_DBG, "[HB] CxM_DP_getHBMonStatus() status (%u) policy (%u)", status,
          static_cast<uint32_t>(CxM_State.policy.curBtc));
  return status;
}

uint32_t CxM_DP_isBtConnected(void) {
  for (const CxM_AclEntry& e : CxM_State.acl)
    if (e.handle) return 1;
  return CxM_CP_countBleConnections() ? 1 : 0;
}

void CxM_DP_wlanScanState(uint32_t on) {
  CxM_WlanAux.scan = on == 1 ? 1 : 0;
  CxM_WlanAux.scanSub[0] = CxM_WlanAux.scanSub[1] = 0;
}

void CxM_DP_wlanPowerEvent(uint32_t event) {
  auto& aux = CxM_WlanAux;
  bool three_wire_on = false;
  cxm_lock(CxM_State.sharedMutex);
  uint8_t b = CxM_State.policy.curBtc;
  if (event == 1) {
    if (!(aux.power & AUX_POWERED_OFF)) {
      aux.power |= AUX_POWERED_OFF;
      CxM_State.lastSentWlan = CxM_State.policy.curWlan;
      if (b == 2 || (b >= 5 && b <= 7) || (b >= 9 && b <= 17)) CxM_INTERVAL_wlan_power_off_hlr();
      CxM_CP_ReevaluatePolicySetting();
      three_wire_on = !(CxM_State.btState & BT_SCO);
    } else if (aux.power & AUX_BEACON_WINDOW) {
      close_beacon_window();
    }
  } else if (event == 2) {
    if ((aux.power & AUX_POWERED_OFF) && cxm_is_24ghz(CxM_WlanSession.channel)) {
      cxm_lock(CxM_State.policy.policyMutex);
      CxM_State.policy.threshold = (b == 7 || b == 14 || b == 12) ? 8 : 3;
      cxm_unlock(CxM_State.policy.policyMutex);
      CXM_LOG(CXM_DBG, "Power - Beacon Rx priority threshold (%u)", static_cast<uint32_t>(CxM_State.policy.threshold));
      aux.power |= AUX_BEACON_WINDOW;
      CxM_TIMER_StopByCallback(beacon_rx_timeout);
      (void)CxM_TIMER_Assign((b == 7 || b == 5) ? 50000 : 10000, 0, beacon_rx_timeout, 0, 0);
    } else {
      CXM_LOG(CXM_DBG, "CxM - Rx'd Wlan Beacon Rx Power Event while WLAN is not in power off state");
    }
  } else if (event == 3) {
    if ((aux.power & (AUX_BEACON_WINDOW | AUX_POWERED_OFF)) == (AUX_BEACON_WINDOW | AUX_POWERED_OFF)) {
      CxM_TIMER_StopByCallback(beacon_rx_timeout);
      close_beacon_window();
      CXM_LOG(CXM_DBG, "POWER BEACON RX Complete msg from SLM");
    }
  } else if (aux.power & AUX_POWERED_OFF) {
    aux.power &= static_cast<uint16_t>(~(AUX_POWERED_OFF | AUX_BEACON_WINDOW));
    CxM_TIMER_StopByCallback(beacon_rx_timeout);
    close_beacon_window();
    cxm_lock(CxM_State.policy.policyMutex);
    CxM_State.policy.threshold = CxM_CP_ThresholdNow();
    cxm_unlock(CxM_State.policy.policyMutex);
    (void)b;
    CxM_INTERVAL_wlan_power_on_hlr();
  }
  cxm_unlock(CxM_State.sharedMutex);
  if (three_wire_on) CxM_CP_Set3Wire(1);
}

int CxM_DP_wlanIbssBeacon(uint32_t value, uint32_t session) {
  if (session >= CXM_SESSIONS) return -1;
  cxm_lock(CxM_State.sharedMutex);
  CxM_WlanSession.ibss[session].beacon = value;
  cxm_unlock(CxM_State.sharedMutex);
  CXM_LOG(CXM_DBG, "CxM - IBSS IBSS beacon %u", value);
  return 0;
}

// --- Hardware block of WLAN by LTE ------------------------------------------------------------
void CxM_DP_lte_Wlan_Block(void) {
  out_dword(kCxmHwBase, 0);
  out_dword_masked(kCxmHwControl, 0x2, 0);
  out_dword_masked(kCxmHwControl, 0x1, 0x1);
  CxM_State.wwanFeature |= 0x400;
  CXM_LOG(CXM_DBG, "[PB]CxM_DP_lte_Wlan_Block()");
}

void CxM_DP_lte_Wlan_UnBlock(void) {
  out_dword_masked(kCxmHwControl, 0x2, 0x2);
  out_dword_masked(kCxmHwControl, 0x1, 0x1);
  CxM_State.wwanFeature &= static_cast<uint16_t>(~0x400);
  CXM_LOG(CXM_DBG, "[PB]CxM_DP_lte_Wlan_UnBlock()");
}
