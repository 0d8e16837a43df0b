// Peer U-APSD towards a TDLS peer, the sleeping side: after a quiet inactivity period
// the station tells the peer it sleeps (QoS NULL with PM 1 through the PM-frame
// sender); the completion moves the power-save state on.
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_lock.h"
#include "slm_fw_rx_wq.h"
#include "slm_pending_stubs.h"
#include "slm_pm_frm.h"
#include "slm_rx.h"
#include "slm_rx_route.h"
#include "slm_tdls.h"
#include "wlan_log.h"
#include "wlan_util_io.h"

// Power save sits above the link manager: its chip power-down veto is a weak reference.
__attribute__((weak)) void PwrSave_SetNoPwrDownFlag(uint32_t on);

slmTdlsSysCfg gSlmTdlsSysCfg;

namespace {

constexpr char kLogSource[] = "slm_tdls_puapsd.cpp";
// The DPU routing register: a low byte of 7 routes the peers' frames to the firmware queue.
constexpr uint32_t SLM_REG_TDLS_DPU_ROUTING = 0xfb0818f8;
constexpr uint32_t kTdlsReasonBit = 1u << SLM_FWDP_TDLS;

bool sta_valid(uint8_t s) { return s < SLM_TDLS_STAS && (hal_table::g_sta[s].flags & 1); }

// The self station of the peer's BSS (255 when the BSS is unknown).
uint8_t self_of(uint8_t peer) {
  if (!sta_valid(peer)) return 255;
  const uint8_t b = hal_table::g_sta[peer].bssIdx;
  return b < 2 && (hal_table::g_bss[b].flags & 1) ? hal_table::g_bss[b].selfStaIdx : 255;
}

void arm_inactivity(slmTdlsStaPrivInfo& r) {
  CorexTimer_Start(&r.inactivityTimer, uint32_t{gSlmTdlsSysCfg.tdlsPuapsdInactivityTime} * 1000, 0, 0, 0,
                   slmTdlsInactivityTimerHandler, &r);
}

bool any_uapsd_peer() {
  for (uint8_t s = 0; s < SLM_TDLS_STAS; ++s) {
    if (!sta_valid(s) || hal_table::g_sta[s].staType != 4) continue;
    uint16_t del = 0, trig = 0;
    halTable_GetTdlsPeerQidMasks(s, &del, &trig);
    if (del || trig) return true;
  }
  return false;
}

void log_state(uint32_t status, uint8_t sta) {
  WLAN_LOG(WLAN_MODULE_SLM, 2, "[TDLS] txNullFrameStatus:%d staIndex:%d  pTdlsStaPriv->tdlsSelfStaPowerSaveState: %d ",
           status, sta, gSlmTdlsStaPriv[sta].tdlsSelfStaPowerSaveState);
}

}  // namespace

void slmTdlsPuapsdInit(uint8_t sta) {
  if (sta >= SLM_TDLS_STAS) return;
  slmTdlsStaPrivInfo& r = gSlmTdlsStaPriv[sta];
  CorexTimer_Stop(&r.inactivityTimer);  // a running timer must leave the list before the record is cleared
  r = slmTdlsStaPrivInfo{};
  r.staIdx = sta;
  WLAN_LOG(WLAN_MODULE_SLM, 2, "[TDLS] update DPU routing flag to route packets to FW WQ ");
  const uint32_t routing = WLAN_Util_RegRead(SLM_REG_TDLS_DPU_ROUTING);
  if ((routing & 0xff) != 7) {
    Common_ControlDpuRoutingGracefully(0);
    WLAN_Util_RegWrite(SLM_REG_TDLS_DPU_ROUTING, (routing & ~0xffu) | 7);
  }
  const uint8_t bufferSta = halTable_GetTdlsPeerBufferSta(sta);
  WLAN_LOG(WLAN_MODULE_SLM, 2, " [SLM:TDLS] %s called with staid:%d bufferStaCapable:%d  tdlsPuapsdMask:%x", __func__,
           sta, gSlmTdlsSysCfg.bufferStaCapable, gSlmTdlsSysCfg.tdlsPuapsdMask);
  WLAN_LOG(WLAN_MODULE_SLM, 2, "pSysCfg->tdlsPuapsdInactivityTime:%d pSysCfg->tdlsPuapsdRxFrameThresholdInSP:%d",
           gSlmTdlsSysCfg.tdlsPuapsdInactivityTime, gSlmTdlsSysCfg.tdlsPuapsdRxFrameThresholdInSP);
  uint16_t del = 0, trig = 0;
  halTable_GetTdlsPeerQidMasks(sta, &del, &trig);
  if (!(slmFwDataPathMask & kTdlsReasonBit) && (del || trig)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Placing FW in data path from source RWLANFW_TDLS_MODULE");
    PwrSaveUtility_EnterLock();
    if (slmFwDataPathMask == 0) slmRxWqPlaceFwInDataPath(SLM_FWDP_TDLS);
    slmFwDataPathMask |= kTdlsReasonBit;
    PwrSaveUtility_ExitLock();
  }
  if (bufferSta && gSlmTdlsSysCfg.tdlsPuapsdInactivityTime != 0) arm_inactivity(r);
  if (PwrSave_SetNoPwrDownFlag) PwrSave_SetNoPwrDownFlag(1);
}

void slmTdlsPuapsdDeinit(uint8_t sta) {
  if (sta >= SLM_TDLS_STAS) return;
  slmTdlsStaPrivInfo& r = gSlmTdlsStaPriv[sta];
  if ((slmFwDataPathMask & kTdlsReasonBit) && !any_uapsd_peer()) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Removing FW from data path from source RWLANFW_TDLS_MODULE");
    PwrSaveUtility_EnterLock();
    slmFwDataPathMask &= ~kTdlsReasonBit;
    if (slmFwDataPathMask == 0) slmRxWqRemoveFwFromDataPath(SLM_FWDP_TDLS);
    PwrSaveUtility_ExitLock();
  }
  if (PwrSave_SetNoPwrDownFlag) PwrSave_SetNoPwrDownFlag(0);
  CorexTimer_Stop(&r.inactivityTimer);
  WLAN_LOG(WLAN_MODULE_SLM, 2, " Remove FW from Data path ");
}

void slmTdlsInactivityTimerHandler(void* record) {
  slmTdlsStaPrivInfo& r = *static_cast<slmTdlsStaPrivInfo*>(record);
  WLAN_LOG(WLAN_MODULE_SLM, 2, "powersave state:%d currentTxRxFrameCount:%d prevTxRxFrameCount:%d",
           r.tdlsSelfStaPowerSaveState, r.currentTxRxFrameCount, r.prevTxRxFrameCount);
  if (r.tdlsSelfStaPowerSaveState != 0) return;
  if (r.currentTxRxFrameCount != r.prevTxRxFrameCount) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "#### Restart Inactivity timer ####");
    arm_inactivity(r);
  } else {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "#### Met the crieteria to enter TDLS PUAPSD Power save mode #### ");
    slmPmSendFrm(PM_SRC_TDLS_PUAPSD, 1, 1, 0, nullptr, nullptr, 0, self_of(r.staIdx), r.staIdx);
    r.tdlsSelfStaPowerSaveState = 1;
  }
  r.prevTxRxFrameCount = r.currentTxRxFrameCount;
}

void slmTdlsPuapsdTxComplete(uint32_t status, uint8_t sta) {
  if (sta >= SLM_TDLS_STAS) return;
  slmTdlsStaPrivInfo& r = gSlmTdlsStaPriv[sta];
  log_state(status, sta);
  uint8_t& ps = r.tdlsSelfStaPowerSaveState;
  if (status == 0) {
    if (ps == 1) {
      ps = 3;
    } else if (ps == 2) {
      ps = 0;
      arm_inactivity(r);
    }
  } else if (status == 1) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, " PM TRANS tx failed with time out so deliver it through PTI ");
  } else if (ps == 1) {
    ps = 0;
    arm_inactivity(r);
  } else if (ps == 2) {
    ps = 3;
  }
  log_state(status, sta);
}

void slmTdlsTestSendNullFrm(uint8_t sta, uint8_t pm) {
  if (sta >= SLM_TDLS_STAS) return;
  slmPmSendFrm(PM_SRC_TDLS_PUAPSD, pm == 1 ? 1 : 0, 1, 0, nullptr, nullptr, 0, self_of(sta), sta);
  CorexTimer_Stop(&gSlmTdlsStaPriv[sta].inactivityTimer);
}
