// The HAL's RSSI queries and notifications, the P2P group owner's absence and TSF
// requests, the multicast/broadcast receive filters and the host-suspend switch,
// the missed-beacon indication and the debug register dump: see hal_ps_offload.h.
#include <cstring>

#include "hal_context.h"
#include "hal_feat_caps.h"
#include "hal_ind_msgs.h"
#include "hal_internal.h"
#include "hal_msg.h"
#include "hal_ps.h"
#include "hal_ps_offload.h"
#include "hal_pwrsave_links.h"
#include "hal_rxp.h"
#include "hal_cfg.h"
#include "hal_stats.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_util.h"
#include "slm_links.h"
#include "wlan_pal.h"
#include "wlan_util_io.h"
#include "wmi_links.h"

// The roaming module's RSSI indication, the scan module's and the WMI layer's
// beacon-miss entries (the layers above the HAL).
__attribute__((weak)) void WLANWRS_SendRssiIndication(tHalMacContext* pMac, const uint8_t* ind);
__attribute__((weak)) void WLANSCAN_BeaconMissIndication(tHalMacContext* pMac, uint8_t bssIdx);
__attribute__((weak)) uint32_t WLANWMI_SendRoamEvent(tHalMacContext* pMac, uint32_t bssIdx, uint32_t reason,
                                                     uint32_t rssi);

namespace {

using hal_bytes::ld16;
using hal_bytes::ld32;
using hal_bytes::st16;
using hal_bytes::st32;

constexpr uint32_t kCapLinkMon = 8;
constexpr uint16_t kSlmGetRssi = 0x11D, kSlmGetRoamRssi = 0x132;
constexpr uint32_t kGetRssiMsgLen = 20, kRoamRssiMsgLen = 12, kFwRssiRspLen = 24, kFwRoamRssiLen = 14,
                   kFwRssiIndLen = 16, kFwP2pLen = 12, kFwNoaAttrLen = 52, kNoaAttrLen = 48, kDebugInfoLen = 92;
constexpr uint32_t kCfgMcAddrList = 83, kCfgHostSuspendOffload = 105;
constexpr uint32_t kP2pUpdateSingleNoa = 2, kP2pWaitSingleNoa = 4, kP2pTsfSync = 6, kP2pNoaBody = 40;
constexpr uint8_t kPersonaGo = 3;
constexpr uint32_t kHostSuspendReason = 0x10, kMcListReason = 4, kWakeReason = 8;

bool wmi_active() { return WLANWMI_ShouldSendHalRsp && WLANWMI_ShouldSendHalRsp() == 0; }

uint32_t send_host(tHalMacContext* pMac, uint8_t* m, uint32_t len, const char* failure) {
  if (halSendUmacMsg(pMac, m, len) != 0) {
    HAL_LOG(pMac, 2, "%s", failure);
    palFreeCommandBuff(m);
    return 5;
  }
  return 0;
}

// --- Statistics answers held for an RSSI ---------------------------------------------------
// The link manager carries a 32-bit handle of the held answer: a slot here.
constexpr uint32_t kHeldSlots = 4;
struct Held {
  tHalStatsRspHolder* holder;
  uint8_t staIdx;
};
Held g_held[kHeldSlots];

uint32_t hold(tHalStatsRspHolder* h, uint8_t staIdx) {
  for (uint32_t i = 0; i < kHeldSlots; ++i) {
    if (g_held[i].holder) continue;
    g_held[i] = {h, staIdx};
    return i + 1;
  }
  return 0;
}
// Sends the held answer with `status` (and the RSSI when 0), then releases it.
void complete(tHalMacContext* pMac, uint32_t handle, uint32_t status, int32_t rssi) {
  Held h = g_held[handle - 1];
  g_held[handle - 1] = {};
  if (status == 0)
    st32(h.holder->rssi, static_cast<uint32_t>(rssi));
  else
    st32(h.holder->rsp + 8, status);
  halMsg_SendGetStatsRsp(pMac, h.holder->rsp, h.holder->length, h.staIdx);
  palFreeMemory(h.holder);
}
void drop(tHalStatsRspHolder* h) {
  if (!h) return;
  palFreeCommandBuff(h->rsp);
  palFreeMemory(h);
}

// --- Firmware requests with the response timer ----------------------------------------------
uint32_t start_timer(tHalMacContext* pMac) {
  tHalPsContext* ps = halPS_GetContext(pMac);
  if (palTimerStart(static_cast<palTimer*>(ps->rspTimer), ps->rspTimeoutMs) != PAL_STATUS_SUCCESS) {
    HAL_LOG(pMac, 2, "PAL Timer start failed");
    return 26;
  }
  return 0;
}
uint32_t stop_timer(tHalMacContext* pMac) {
  tHalPsContext* ps = halPS_GetContext(pMac);
  const uint32_t r = palTimerStop(static_cast<palTimer*>(ps->rspTimer));
  return r == PAL_STATUS_SUCCESS ? 0 : r;
}

// Starts the timer, stores the callback and sends P2P message `type`.
uint32_t p2p_request(tHalMacContext* pMac, uint32_t type, const uint8_t* body, uint32_t bodyLen,
                     tHalScanPsCallback callback, void* arg, const char* failure) {
  tHalPsContext* ps = halPS_GetContext(pMac);
  if (const uint32_t t = start_timer(pMac)) return t;
  ps->completionCb = callback;
  ps->completionArg = arg;
  ps->lastFwStatus = 0;
  ps->expectedRspType = 120;
  if (halFW_SendP2pMsg(pMac, type, body, bodyLen) != 0) {
    HAL_LOG(pMac, 2, "%s", failure);
    ps->completionCb = nullptr;
    return stop_timer(pMac) != 0 ? 27 : 32;
  }
  return 0;
}

// The answer of a P2P request: timer stopped, status read, the callback called and
// cleared (`clearFirst`: before the call).
uint32_t p2p_answer(tHalMacContext* pMac, const uint8_t* m, uint32_t len, bool clearFirst) {
  tHalPsContext* ps = halPS_GetContext(pMac);
  if (const uint32_t r = stop_timer(pMac)) HAL_LOG(pMac, 2, "VOS Timer stop Failed, status = %d\n", r);
  const uint32_t status = m && len >= kFwP2pLen ? ld32(m + 8) : 5;
  if (status != 0) HAL_LOG(pMac, 2, "FW error status = %d", status);
  ps->lastFwStatus = status;
  tHalScanPsCallback cb = ps->completionCb;
  void* arg = ps->completionArg;
  if (clearFirst) ps->completionCb = nullptr;
  if (cb) {
    cb(pMac, status == 0 ? 0 : 5, arg);
  } else {
    HAL_LOG(pMac, 2, "P2P answer without a request");
  }
  if (!clearFirst && ps->completionCb == cb) ps->completionCb = nullptr;
  return 0;
}

}  // namespace

uint32_t halPS_HeldRssiAnswers(void) {
  uint32_t n = 0;
  for (const Held& h : g_held) n += h.holder ? 1 : 0;
  return n;
}

// --- RSSI --------------------------------------------------------------------------------------
uint32_t halPS_GetRssi(tHalMacContext* pMac, void* msg, uint32_t, uint8_t staIdx, uint32_t mask, uint32_t,
                       tHalStatsRspHolder* pending) {
  uint32_t status = 0;
  if (halUtil_IsPowerSaveActive(pMac) == 0 && halMsg_GetHostWlanFeatCaps(kCapLinkMon) == 0) {
    HAL_LOG(pMac, 2, "This RSSI value can be fetched only in BMPS mode!\n");
    status = 5;
  } else if (const uint32_t handle = hold(pending, staIdx); handle == 0) {
    HAL_LOG(pMac, 2, "FW send GET RSSI request msg failed\n");
    status = 5;
  } else if (uint8_t* m = halUtil_NewSlmMsg(pMac, kSlmGetRssi, kGetRssiMsgLen)) {
    pending = nullptr;  // held: the firmware's answer sends it
    m[8] = staIdx;
    st32(m + 12, mask);
    st32(m + 16, handle);
    if (halSendSlmMsg(pMac, m, kGetRssiMsgLen) != 0) {
      HAL_LOG(pMac, 2, "FW send GET RSSI request msg failed\n");
      if (g_held[handle - 1].holder) {
        pending = g_held[handle - 1].holder;
        g_held[handle - 1] = {};
      }
      status = 5;
    }
  } else {
    pending = g_held[handle - 1].holder;
    g_held[handle - 1] = {};
    status = 28;
  }
  if (msg) palFreeCommandBuff(msg);
  if (status != 0) {
    drop(pending);
    if (uint8_t* r = halUtil_NewHostMsg(pMac, HAL_GET_RSSI_RSP, 13)) {
      st32(r + 8, status);
      send_host(pMac, r, 13, "WLAN_HAL_GET_RSSI_RSP send Failed");
    }
  }
  return status;
}

uint32_t halPS_HandleFwGetRssiRsp(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* f = static_cast<const uint8_t*>(msg);
  if (!f || len < kFwRssiRspLen) {
    HAL_LOG(pMac, 2, "GET RSSI answer of %d bytes refused", len);
    return 5;
  }
  const uint32_t handle = ld32(f + 20);
  if (handle == 0 || handle > kHeldSlots || !g_held[handle - 1].holder) {
    HAL_LOG(pMac, 2, "GET RSSI answer for no held statistics (%d)", handle);
    return 5;
  }
  // A failed reading (the answer's status word or its status byte) still answers the
  // statistics request, with a failure status.
  const bool failed = ld32(f + 8) != 0 || f[14] != 0;
  complete(pMac, handle, failed ? 5 : 0, static_cast<int8_t>(f[12]));
  return 0;
}

uint32_t halPS_GetRoamRssi(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* q = static_cast<const uint8_t*>(msg);
  const uint16_t staIdx = q && len >= HAL_ROAM_RSSI_REQ_LEN ? ld16(q + 8) : 0xffff;
  uint32_t status = 0;
  if (staIdx == 0xffff) {
    HAL_LOG(pMac, 2, "GET_ROAM_RSSI_REQ of %d bytes refused", len);
    status = 5;
  } else {
    HAL_LOG(pMac, 3, "halPS_GetRoamRssi staID=%d\n", staIdx);
    if (uint8_t* m = halUtil_NewSlmMsg(pMac, kSlmGetRoamRssi, kRoamRssiMsgLen)) {
      st16(m + 8, staIdx);
      if (halSendSlmMsg(pMac, m, kRoamRssiMsgLen) != 0) {
        HAL_LOG(pMac, 2, "FW send GET ROAM RSSI request msg failed\n");
        status = 5;
      }
    } else {
      status = 28;
    }
  }
  if (msg) palFreeCommandBuff(msg);
  if (status != 0) {
    if (uint8_t* r = halUtil_NewHostMsg(pMac, HAL_GET_ROAM_RSSI_RSP, 14)) {
      st32(r + 8, status);
      r[12] = static_cast<uint8_t>(staIdx);
      send_host(pMac, r, 14, "WLAN_HAL_GET_ROAM_RSSI_RSP send Failed");
    }
  }
  return status;
}

uint32_t halPS_HandleFwGetRoamRssiRsp(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* f = static_cast<const uint8_t*>(msg);
  if (!f || len < kFwRoamRssiLen) {
    HAL_LOG(pMac, 2, "GET ROAM RSSI answer of %d bytes refused", len);
    return 5;
  }
  const uint32_t status = ld32(f + 8);
  const uint8_t rssi = f[12], staIdx = f[13];
  if (rssi == 0 || status != 0) HAL_LOG(pMac, 2, "ROAM RSSI 0 or uStatus is NOT success");
  uint8_t* m = halUtil_NewHostMsg(pMac, HAL_GET_ROAM_RSSI_RSP, 14);
  if (!m) return 28;
  st32(m + 8, status);
  m[12] = staIdx;
  m[13] = rssi;
  HAL_LOG(pMac, 3, "Sending WLAN_HAL_GET_ROAM_RSSI_RSP : rspStatus %d staId %d rssi=%d", status, staIdx, rssi);
  return send_host(pMac, m, 14, "WLAN_HAL_GET_ROAM_RSSI_RSP send Failed");
}

uint32_t halPS_HandleFwRssiInd(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* f = static_cast<const uint8_t*>(msg);
  if (!f || len < kFwRssiIndLen) {
    HAL_LOG(pMac, 2, "RSSI indication of %d bytes refused", len);
    return 5;
  }
  if (wmi_active()) {
    if (WLANWRS_SendRssiIndication) WLANWRS_SendRssiIndication(pMac, f);
    return 0;
  }
  uint8_t* m = halUtil_NewHostMsg(pMac, HAL_RSSI_NOTIFICATION_IND, 15);
  if (!m) return 28;
  const uint32_t bits = (f[15] & 0x3fu) | static_cast<uint32_t>(f[9]) << 6 | static_cast<uint32_t>(f[8]) << 14;
  st32(m + 8, bits);
  std::memcpy(m + 12, f + 12, 3);
  HAL_LOG(pMac, 3, "Sending WLAN_HAL_RSSI_NOTIFICATION_IND");
  return send_host(pMac, m, 15, "WLAN_HAL_RSSI_NOTIFICATION_IND send Failed");
}

uint32_t halPS_HandleFwMissedBeaconInd(tHalMacContext* pMac, uint8_t bssIdx) {
  halLog(pMac, 2, "HAL received Missed beacon indication from FW for bssIdx:%d", bssIdx);
  if (wmi_active()) {
    if (WLANSCAN_BeaconMissIndication) WLANSCAN_BeaconMissIndication(pMac, bssIdx);
    if (WLANWMI_SendRoamEvent) WLANWMI_SendRoamEvent(pMac, bssIdx, 2, 0);
    return 5;
  }
  uint8_t* m = halUtil_NewHostMsg(pMac, HAL_MISSED_BEACON_IND, 9);
  if (!m) return 28;
  m[8] = bssIdx;
  return send_host(pMac, m, 9, "WLAN_HAL_MISSED_BEACON_IND send Failed");
}

// --- P2P absence and TSF ------------------------------------------------------------------------
uint32_t halPS_UpdateSingleNoA(tHalMacContext* pMac, tHalScanPsCallback callback, void* request, uint32_t waitFlag) {
  HAL_LOG(pMac, 3, "Sending Single NoA message to FW");
  uint8_t body[kP2pNoaBody] = {};
  st32(body, 1u << 31 | 1u << 28 | (waitFlag ? 1u << 27 : 0));
  const auto* q = static_cast<const uint8_t*>(request);
  st32(body + 24, q ? static_cast<uint32_t>(ld16(q + 49)) * 1024 : 0);
  return p2p_request(pMac, kP2pUpdateSingleNoa, body, kP2pNoaBody, callback, request, "FW send Update NOA to FW \n");
}

uint32_t halPS_WaitForSingleNoA(tHalMacContext* pMac, tHalScanPsCallback callback, void* arg) {
  HAL_LOG(pMac, 3, "Sending Wait Single NoA message to FW");
  return p2p_request(pMac, kP2pWaitSingleNoa, nullptr, 0, callback, arg, "FW send Stop NOA to FW Failed\n");
}

uint32_t halPS_TsfSynchRequest(tHalMacContext* pMac, tHalScanPsCallback callback, void* arg) {
  HAL_LOG(pMac, 3, "Sending Tsf Synch Request to FW");
  return p2p_request(pMac, kP2pTsfSync, nullptr, 0, callback, arg, "FW send Tsf Synch Request to FW Failed\n");
}

uint32_t halPS_GetP2pGoBssIdx(tHalMacContext* pMac, uint8_t* bssIdx) {
  for (uint8_t s = 0; s < HAL_NUM_STA; ++s) {
    if (!hal_table::sta_valid(pMac, s)) continue;
    const uint8_t b = hal_table::g_sta[s].bssIdx;
    if (b < HAL_NUM_BSSID && hal_table::bss_valid(pMac, b) && hal_table::g_bss[b].halBssPersona == kPersonaGo) {
      *bssIdx = b;
      return 1;
    }
  }
  *bssIdx = 2;
  return 0;
}

uint32_t halPS_IsNoaActive(tHalMacContext*, uint8_t bssIdx) {
  return bssIdx < HAL_NUM_BSSID && PwrSave_IsNoaScheduled && PwrSave_IsNoaScheduled(bssIdx) ? 1 : 0;
}

void halPS_SendNoAStartIndToHost(tHalMacContext* pMac, const uint8_t* record) {
  HAL_LOG(pMac, 3, "Send NOA start ind to host\n");
  uint8_t* m = halUtil_NewHostMsg(pMac, HAL_NOA_START_IND, 16);
  if (!m) return;
  std::memcpy(m + 8, record + 8, 8);
  send_host(pMac, m, 16, "WLAN_HAL_P2P_NOA_START_IND send Failed");
}

void halPS_HandleFwP2pNoAStarted(tHalMacContext* pMac, const uint8_t* record) {
  p2p_answer(pMac, record, kFwP2pLen + 4, true);
  halPS_SendNoAStartIndToHost(pMac, record);
}

uint32_t halPS_HandleFwP2pNoAStartedMsg(tHalMacContext* pMac, void* msg, uint32_t len) {
  if (!msg || len < kFwP2pLen + 4) {
    HAL_LOG(pMac, 2, "NoA start of %d bytes refused", len);
    return 5;
  }
  halPS_HandleFwP2pNoAStarted(pMac, static_cast<const uint8_t*>(msg));
  return 0;
}

uint32_t halPS_HandleFwP2pNoAStopped(tHalMacContext* pMac, void* msg, uint32_t len) {
  if (!msg || len < kFwP2pLen) return 5;
  return p2p_answer(pMac, static_cast<const uint8_t*>(msg), len, true);
}

uint32_t halPS_HandleFwP2PTsfSynchResp(tHalMacContext* pMac, void* msg, uint32_t len) {
  if (!msg || len < kFwP2pLen) return 5;
  return p2p_answer(pMac, static_cast<const uint8_t*>(msg), len, false);
}

uint32_t halPS_HandleFwP2PNoAAttr(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* f = static_cast<const uint8_t*>(msg);
  if (!f || len < kFwNoaAttrLen) {
    HAL_LOG(pMac, 2, "NoA attribute of %d bytes refused", len);
    return 5;
  }
  auto w = [f](uint32_t i) { return ld32(f + 8 + 4 * i); };
  uint8_t* m = halUtil_NewHostMsg(pMac, HAL_NOA_ATTR_IND, kNoaAttrLen);
  if (!m) return 28;
  m[8] = static_cast<uint8_t>(w(0) >> 24);
  m[9] = static_cast<uint8_t>(w(0) >> 23 & 1);
  m[10] = static_cast<uint8_t>(w(0) >> 16 & 0x7f);
  m[12] = static_cast<uint8_t>(w(1) >> 24);
  st16(m + 14, static_cast<uint16_t>(w(10)));
  st32(m + 16, w(2));
  st32(m + 20, w(3));
  st32(m + 24, w(4));
  m[28] = static_cast<uint8_t>(w(5) >> 24);
  st32(m + 32, w(6));
  st32(m + 36, w(7));
  st32(m + 40, w(8));
  st32(m + 44, w(9));
  return send_host(pMac, m, kNoaAttrLen, "WLAN_HAL_P2P_NOA_ATTR_IND send Failed");
}

// --- Receive filters and the host-suspend switch -----------------------------------------------
void halPS_SetMcastBcastFilter(tHalMacContext* pMac, uint32_t setting, uint32_t value) {
  halRxp_configureRxpFilterMcstBcst(pMac, 0);
  uint32_t hw = setting;
  if (setting == 1 || setting == 2) {
    for (uint8_t b = 0; b < HAL_NUM_BSSID; ++b) {
      if (!hal_table::bss_valid(pMac, b) || !PwrSave_SetSwMcBcFilter) continue;
      PwrSave_SetSwMcBcFilter(b, setting, static_cast<uint8_t>(value));
      HAL_LOG(pMac, 3, "halPS_FwMcastBcastCfg:SW filter - Mcast %d Bcast %d ", setting == 1 ? value : 0,
              setting == 2 ? value : 0);
    }
    hw = 0;
  }
  halRxp_configureRxpFilterMcstBcst(pMac, value);
  HAL_LOG(pMac, 3, "halPS_SetMcastBcastFilter:HW setting %d ", hw);
  gHalFwConfig.mcBcFilterSetting = static_cast<uint8_t>(hw);
}

uint32_t halPS_ConfigureRxpFilter(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* q = static_cast<const uint8_t*>(msg);
  uint32_t status = 0;
  if (!q || len < HAL_RXP_FILTER_LEN) {
    HAL_LOG(pMac, 2, "CONFIGURE_RXP_FILTER_REQ of %d bytes refused", len);
    status = 5;
  } else {
    HAL_LOG(pMac, 3, "halPS_ConfigureRxpFilter: Enabled %d ", q[9]);
    halPS_SetMcastBcastFilter(pMac, q[8], q[9]);
  }
  if (msg) palFreeCommandBuff(msg);
  if (uint8_t* r = halUtil_NewHostMsg(pMac, HAL_RXP_FILTER_RSP, 12)) {
    st32(r + 8, status);
    send_host(pMac, r, 12, "WLAN_HAL_CONFIGURE_RXP_FILTER_RSP send Failed");
  }
  return status;
}

void halPS_UpdateHostSuspendFilters(tHalMacContext* pMac, uint32_t awake) {
  gHalFwConfig.appsAwake = awake;
  const bool suspendOffload = halCfg_Value(pMac, kCfgHostSuspendOffload) == 1 && awake == 0;
  const uint32_t mcList = halCfg_Value(pMac, kCfgMcAddrList);
  const uint16_t psState = halPS_GetContext(pMac)->psState;
  for (uint8_t b = 0; b < HAL_NUM_BSSID; ++b) {
    if (!hal_table::bss_valid(pMac, b)) continue;
    // The flag and routing reason 0x10 (kept on while any offload of the BSS is on).
    if (PwrSave_SetHostSuspendOffload) {
      PwrSave_SetHostSuspendOffload(b, suspendOffload ? 1 : 0);
    } else if (Common_UpdateDpuRxRoutingBitmap) {
      Common_UpdateDpuRxRoutingBitmap(b, kHostSuspendReason, suspendOffload ? 1 : 0);
    }
    HAL_LOG(pMac, 3, "cfgEnableMCAddrList %d", mcList);
    if (mcList && Common_UpdateDpuRxRoutingBitmap) Common_UpdateDpuRxRoutingBitmap(b, kMcListReason, awake == 0);
    // Going to sleep in BMPS: the wake filters saved at the last switch come back.
    tHalBssPsParams& p = hal_table::g_bss[b].psParams;
    if (awake == 0 && (psState & (HAL_PS_IN_BMPS | HAL_PS_BMPS_REQUESTED)) && (p.uPsFeatures & PS_FEAT_WOWL)) {
      uint32_t f = p.uPsFeatures & ~(HAL_WOW_UFF | HAL_WOW_NWF | HAL_WOW_MPF);
      f |= (p.uPsFeatures >> 9 & 1) << 1 | (p.uPsFeatures >> 10 & 1) << 3 | (p.uPsFeatures >> 11 & 1) << 4;
      p.uPsFeatures = f;
      if (Common_UpdateDpuRxRoutingBitmap) Common_UpdateDpuRxRoutingBitmap(b, kWakeReason, 1);
    }
  }
}

uint32_t halPS_HandleAppsAwakeReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* q = static_cast<const uint8_t*>(msg);
  uint32_t status = 0;
  if (!q || len < HAL_APPS_AWAKE_LEN) {
    HAL_LOG(pMac, 2, "CONFIGURE_APPS_CPU_WAKEUP_STATE_REQ of %d bytes refused", len);
    status = 5;
  } else {
    halPS_UpdateHostSuspendFilters(pMac, q[8]);
  }
  if (msg) palFreeCommandBuff(msg);
  if (uint8_t* r = halUtil_NewHostMsg(pMac, HAL_APPS_AWAKE_RSP, 12)) {
    st32(r + 8, status);
    send_host(pMac, r, 12, "WLAN_HAL_CONFIGURE_APPS_CPU_WAKEUP_STATE_RSP send Failed");
  }
  return status;
}

// --- The debug register dump ---------------------------------------------------------------------
void halMsg_SendDebugInfo(uint32_t reason, uint32_t value) {
  tHalMacContext* pMac = halGetMacContext();
  uint8_t* m = halUtil_NewHostMsg(pMac, HAL_PRINT_REG_INFO_IND, kDebugInfoLen);
  if (!m) return;
  const uint32_t* ctx = halPS_GetContext(pMac)->debugInfoRegs;
  const uint32_t regs[9] = {0xfb080eb4, 0xfb080e20, 0xfb08040c, 0xfb0821b8, ctx[0], ctx[1], ctx[2],
                            0xfb0800f4, 0xfb0801d0};
  st32(m + 8, 9);
  st32(m + 12, reason);
  st32(m + 16, value);
  for (uint32_t i = 0; i < 9; ++i) {
    st32(m + 20 + 8 * i, regs[i]);
    st32(m + 24 + 8 * i, regs[i] ? WLAN_Util_RegRead(regs[i]) : 0);
  }
  send_host(pMac, m, kDebugInfoLen, "WLAN_HAL_PRINT_REG_INFO_IND send Failed");
}
