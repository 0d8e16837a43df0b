// SLM jobs: posting at priority 4 of the MTP's message service, the dispatcher
// with its 71-slot table, and the health monitor (job 68).
#include <cstring>

#include "hal_clock.h"
#include "hal_msg.h"
#include "hal_phy.h"
#include "hal_bmu.h"
#include "hal_context.h"
#include "hal_dpu.h"
#include "hal_fw.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "hal_intr_regs.h"
#include "hal_rpe.h"
#include "hal_internal.h"
#include "hal_ind_msgs.h"
#include "hal_ps_offload.h"
#include "hal_power_msgs.h"
#include "hal_ra_core.h"
#include "hal_named_only.h"
#include "hal_start_event.h"
#include "hal_antenna_sel.h"
#include "slm_innav.h"
#include "slm_main.h"
#include "slm_p2p.h"
#include "slm_link.h"
#include "slm_tx.h"
#include "pwrsave_links.h"
#include "slm_callees.h"
#include "slm_rxp_intr.h"
#include "slm_rx.h"
#include "wconn_util.h"
#include "wlan_log.h"
#include "wlan_mtp.h"
#include "wlan_pal.h"
#include "wlan_util_io.h"
#include "scan_links.h"
#include "wmi_links.h"

namespace {
constexpr char kLogSource[] = "slm_main_job.cpp";

// Registers of the health monitor's snapshot after the timing unit's CCA words;
// the AGC ones come from the AGC map of the chip version.
constexpr uint32_t kMidRegs[] = {0xfb081580, 0xfb08158c, 0xfb081444, 0xfb081448, 0xfb08144c, 0xfb081450,
                                 0xfb081454, 0xfb081458, 0xfb08145c, 0xfb081460, 0xfb08040c, 0xfb080410,
                                 0xfb082150, 0xfb0821b8, 0xfb082034, 0xfb082080, 0xfb082104, 0xfb082108,
                                 0xfb0821f4, 0xfb208000, 0xfb208004, 0xfb208008, 0xfb081800, 0xfb080260,
                                 0xfb080084, 0xfb0801c4, 0xfb080194, 0xfb013444, 0xfb01344c, 0xfb013450,
                                 0xfb013454, 0xfb013458, 0xfb01345c, 0xfb013448, 0xfb012058, 0xfb01206c,
                                 0xfb012070, 0xfb012074, 0xfb015c00};
constexpr uint32_t kTailRegs[] = {0xfb0808d8, 0xfb081538, 0xfb080498};
// Snapshot slots of the values the two log lines name.
enum DiagSlot : uint32_t {
  kWmacStatus = 0, kBtcStatus, kAgcCd20, kAgcD0b, kAgcCs20, kBtCtrlCfg, kCcaCounter0, kCcaHistLo, kCcaHistHi,
  kBtqmFrameCount, kBtcConfig, kTxpStatus = 20, kBtcAbortEnable, kAckToBtc, kCxmCtrl, kSwPm,
  kLteTxGrant = 29, kLteRxGrant, kLteTxRxGrant, kDpuTxCount, kBdPduLocal, kBdPdu,
};
static_assert(10 + sizeof kMidRegs / 4 + 1 + sizeof kTailRegs / 4 == SLM_DIAG_REGS, "53 snapshot registers");

void take_snapshot(slmDiagSnapshot& s) {
  s.timestamp = halSysTimerGetTicks();
  uint32_t* r = s.regs;
  r[kWmacStatus] = WLAN_Util_RegRead(0xfb080eb4);
  r[kBtcStatus] = WLAN_Util_RegRead(0xfb080e20);
  // The AGC thresholds at the addresses the chip version's AGC map gives (0 where the
  // chip has no such register).
  r[kAgcCd20] = agcRead(RWLAN_AGC_TH_CD20_REG);
  r[kAgcD0b] = agcRead(RWLAN_AGC_TH_D0_B_REG);
  r[kAgcCs20] = agcRead(RWLAN_AGC_TH_CS20_REG);
  r[kBtCtrlCfg] = WLAN_Util_RegRead(0xfb015014);
  r[kCcaCounter0] = WLAN_Util_RegRead(0xfb0814cc);
  r[kCcaHistLo] = WLAN_Util_RegRead(0xfb081560);
  r[kCcaHistHi] = WLAN_Util_RegRead(0xfb081564);
  uint32_t slot = kBtcConfig;
  for (uint32_t address : kMidRegs) r[slot++] = WLAN_Util_RegRead(address);
  // A fourth AGC register of the record, which no name identifies: its slot stays 0.
  r[slot++] = 0;
  for (uint32_t address : kTailRegs) r[slot++] = WLAN_Util_RegRead(address);
  // The BTQM frame count is read last of all.
  r[kBtqmFrameCount] = WLAN_Util_RegRead(0xfb0801d0);
}

// Job 12: the SLM-to-HAL message carried from byte 4 (u16 id, u16 length).
uint32_t forward_msg_job(void* params) {
  const uint32_t length = hal_bytes::ld16(static_cast<uint8_t*>(params) + 2);
  if (length < 8 || length > SLM_JOB_LEN - 4) return SLM_STATUS_BAD_PARAM;
  return slmForwardMsgToHal(params, length, 0, 1);
}

// Jobs that end in the HAL: the handler, then the interrupt source again.
uint32_t unknown_addr2_job(void*) {
  halBmu_UnknownAddr2FramesHandler(halGetMacContext());
  halIntrClear(HAL_BMU_INT_UNKNOWN_ADDR2);
  halIntrEnable(HAL_BMU_INT_UNKNOWN_ADDR2, 0, 0);
  return 0;
}
uint32_t bmu_error_job(void*) {
  halIntBMUErrorHandler(halGetMacContext());
  halIntrClear(HAL_BMU_INT_ERROR);
  halIntrEnable(HAL_BMU_INT_ERROR, 0, 0);
  return 0;
}
uint32_t del_ba_job(void* params) {
  halMsg_SendDelBdInd(halGetMacContext(), params);
  halIntrClear(HAL_RPE_INT_BAR);
  halIntrEnable(HAL_RPE_INT_BAR, 0, 0);
  return 0;
}
uint32_t dpu_error_job(void*) {
  halIntDPUErrorHandler(halGetMacContext());
  halIntrEnable(HAL_DPU_INT_ERROR, 0, 0);
  return 0;
}
uint32_t sm_event_job(void* params) {
  if (wlan_sm_process_event_job) wlan_sm_process_event_job(halGetMacContext(), params);
  return 0;
}
// Job 52: the scan scheduler's deferred work.
uint32_t scan_sched_job(void* params) {
  if (WLANSCANSCHED_ProcessJob) WLANSCANSCHED_ProcessJob(params);
  return 0;
}

// Job 37: a station to delete (its type, index, BSS and reason from byte 4 on) goes to
// the HAL as the firmware's deletion message 518 (association id at 8, station at 10,
// reason at 12), which the HAL relays to the host.
uint32_t slmHandle_DelStaIndJob(void* params) {
  const uint8_t* j = static_cast<const uint8_t*>(params);
  tHalMacContext* pMac = halGetMacContext();
  uint16_t aid = 0;
  halTable_GetStaAssocId(pMac, j[1], &aid);
  uint8_t m[SLM_DEL_STA_LEN] = {};
  hal_bytes::st16(m, 518);
  hal_bytes::st16(m + 2, SLM_DEL_STA_LEN);
  hal_bytes::st16(m + 8, aid);
  hal_bytes::st16(m + 10, j[1]);
  hal_bytes::st32(m + 12, j[3]);
  return halFW_HandleFwDelStaMsg(pMac, m, sizeof m);
}
// Job 40: the transmit-completion indication, 12 bytes in host format from byte 4.
uint32_t slmHandle_TxComplIndJob(void* params) { return halMsg_SendBdTxComp1Ind(halGetMacContext(), params); }
// Job 61: the acknowledgement status of a deauthentication or disassociation frame.
uint32_t slmDeauthDisassocAckJobHandler(void* params) {
  hal_HandleDeauthDisassocRspAckStatus(halGetMacContext(), static_cast<const uint8_t*>(params)[0]);
  return 0;
}

SlmJobHandler g_jobs[SLM_JOB_TYPES];
bool g_jobs_filled;

void fill_job_table() {
  if (g_jobs_filled) return;
  slmCoexAddJobRows(g_jobs);
  g_jobs[12] = forward_msg_job;
  g_jobs[SLM_JOB_RXP_INTR] = slmRxpIntrIndJob;
  g_jobs[SLM_JOB_RXP_OOM] = slmRxpSysOutOfMemoryJob;
  if (slmPsBmpsPwrDownSeq) g_jobs[15] = slmPsBmpsPwrDownSeq;
  if (nTBTTWlanChipPwrDown)
    g_jobs[23] = [](void* job) -> uint32_t { return nTBTTWlanChipPwrDown(static_cast<const uint32_t*>(job)); };
  if (slmPsBmpsExit) g_jobs[16] = slmPsBmpsExit;
  if (slmPsBmpsSuspend) g_jobs[17] = slmPsBmpsSuspend;
  if (slmPsWakeupJob) g_jobs[27] = slmPsWakeupJob;
  if (slmPsPwrUpJob) g_jobs[31] = slmPsPwrUpJob;
  if (slmPsImpsEnterJob) g_jobs[13] = slmPsImpsEnterJob;
  if (slmPsImpsExitJob) g_jobs[14] = slmPsImpsExitJob;
  if (slmPsImpsPwrDownSeq) g_jobs[64] = slmPsImpsPwrDownSeq;
  if (slmTxDataFrameHandler) g_jobs[67] = slmTxDataFrameHandler;
  if (slmHandleSendDebugInfoJobHandler) g_jobs[SLM_JOB_SEND_DEBUG_INFO] = slmHandleSendDebugInfoJobHandler;
  if (slmHandle_BcnRcvdJob) g_jobs[44] = slmHandle_BcnRcvdJob;
  g_jobs[HAL_SLM_JOB_UNKNOWN_ADDR2] = unknown_addr2_job;
  g_jobs[39] = bmu_error_job;
  g_jobs[HAL_SLM_JOB_DELBA_IND] = del_ba_job;
  g_jobs[HAL_SLM_JOB_DPU_ERROR] = dpu_error_job;
  g_jobs[43] = sm_event_job;
  g_jobs[SLM_JOB_DEAUTH_DISASSOC_ACK] = slmDeauthDisassocAckJobHandler;
  g_jobs[37] = slmHandle_DelStaIndJob;
  g_jobs[40] = slmHandle_TxComplIndJob;
  g_jobs[52] = scan_sched_job;
  g_jobs[53] = forward_msg_job;  // the TDLS indication (542)
  g_jobs[28] = halFW_HandleScanJob;        // the HAL's forwarders of jobs 28, 32 and 35
  g_jobs[32] = halFW_HandleNoAStartedJob;
  g_jobs[35] = halFW_HandleSetKeyDoneJob;
  g_jobs[HAL_PS_INSTALL_KEY_JOB] = halFW_HandleInternalSetKeyJob;  // the group keys of a rekey offload
  g_jobs[P2P_JOB_MSG] = slmP2pJobHandler;
  g_jobs[P2P_JOB_NOA_ATTR] = slmHandle_P2pNoAAttrJob;
  g_jobs[P2P_JOB_CLIENT_TIMER] = P2P_ClientTimerJob;
  g_jobs[HAL_SLM_JOB_RA_CTRL] = ra_HandleCtrlJob;  // rate adaptation's control job
  g_jobs[SLM_JOB_HEALTH_MONITOR] = diagnosticTimerHandler;
  g_jobs[AP_JOB_PROXIMITY] = ApIf_WifiProxJob;
  g_jobs[SLM_JOB_PEER_LINK_MON] = PeerLinkMonHdlr;
  g_jobs[SLM_JOB_COMMON_SEND_NULL_FRAME] = slmCommonSendNullFrameHandler;
  g_jobs[SLM_JOB_WEAK_STA_LINK_IND] = slmHandleWeakStaLinkInd;
  g_jobs[INNAV_JOB_MEAS_DONE] = innav_MeasDoneJob;  // indoor navigation
  g_jobs[INNAV_JOB_REPORT] = innav_ReportJob;
  g_jobs[ANT_JOB_MEAS] = wlanSigQlty_MeasJob;  // antenna selection
  g_jobs[ANT_JOB_EVENT] = wlanAntennaCtrl_EventJob;
  g_jobs_filled = true;
}
}  // namespace

SlmHealthMonitor slmHealthMonitor;

uint32_t slmJobPostEx(const void* buffer, uint32_t copy, uint32_t length) {
  void* queued = const_cast<void*>(buffer);
  if (copy == 1) {
    palAllocateCommandBuff(&queued, length);
    std::memcpy(queued, buffer, length);
  }
  if (WCONN_Util_PostMsg(gWlanMtpCtx.workloop, WLANMTP_PRI_SLM_JOB, queued, length) != 1) {
    palFreeCommandBuff(queued);
    return 1;
  }
  return 0;
}

uint32_t slmJobPost(const void* job, uint32_t copy) { return slmJobPostEx(job, copy, SLM_JOB_LEN); }

SlmJobHandler slmJobSetHandler(uint8_t type, SlmJobHandler handler) {
  fill_job_table();
  if (type >= SLM_JOB_TYPES) return nullptr;
  const SlmJobHandler old = g_jobs[type];
  g_jobs[type] = handler;
  return old;
}

uint32_t slmJobDispatch(void* job) {
  fill_job_table();
  uint32_t result = 0;
  const uint8_t type = static_cast<uint8_t*>(job)[0];
  if (type < SLM_JOB_TYPES && g_jobs[type]) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "CONVG: !!!!!SLM job type=%d \n !!!!!", type);
    halMsgHistoryRecord(SLM_HISTORY_JOB, type);
    const uint32_t status = g_jobs[type](static_cast<uint8_t*>(job) + 4);
    if (status != 0) {
      WLAN_LOG(WLAN_MODULE_SLM, 2, "SLM job type=%d ret=%d\n", type, status);
    } else {
      result = 1;
    }
  }
  palFreeCommandBuff(job);
  return result;
}

void slmJobDispatcher(void* job, uint32_t) {
  if (job) slmJobDispatch(job);
}

// --- Health monitor ---------------------------------------------------------------------
void slmStartDiagTimer(void) {
  if (slmHealthMonitor.running) return;
  slmHealthMonitor.running = 1;
  CorexTimer_Start(&slmHealthMonitor.timer, 1000, 1, 0, 0, slmHealthMonitorTimerCb, nullptr);
}

void slmStopDiagTimer(void) {
  if (!slmHealthMonitor.running) return;
  slmHealthMonitor.running = 0;
  CorexTimer_Stop(&slmHealthMonitor.timer);
}

void slmHealthMonitorTimerCb(void*) {
  WLAN_LOG(WLAN_MODULE_SLM, 2, "Health monitor timer handler");
  uint8_t job[SLM_JOB_LEN] = {SLM_JOB_HEALTH_MONITOR, 0};
  if (slmJobPost(job, 1) != 0) WLAN_LOG(WLAN_MODULE_SLM, 2, "Failed to post a job to slm");
}

uint32_t diagnosticTimerHandler(void*) {
  // The subsystem-down word rate adaptation reads too: both stop their work while it is set.
  if (ra_WlanShutdownFlag()) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "diagnosticTimerHandler():Wlan SS down..Exit");
    return 0;
  }
  if (!slmHealthMonitor.running || !slmHealthMonitor.timer.active) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Health monitor timer deleted");
    return 0;
  }
  slmDiagSnapshot& s = slmHealthMonitor.ring[slmHealthMonitor.index % SLM_DIAG_SNAPSHOTS];
  take_snapshot(s);
  const uint32_t* r = s.regs;
  WLAN_LOG(WLAN_MODULE_SLM, 2,
           "mcuWmacStatus = 0x%x mcuBtcStatus = 0x%x txpStatus = 0x%x tpeCxmCtrl = 0x%x agcCd20 = 0x%x "
           "agcCs20 = 0x%x agcd0b = 0x%x ",
           r[kWmacStatus], r[kBtcStatus], r[kTxpStatus], r[kCxmCtrl], r[kAgcCd20], r[kAgcCs20], r[kAgcD0b]);
  WLAN_LOG(WLAN_MODULE_SLM, 2,
           "diagnosticTimerHandler()tpe.cxm_ctrl: %x rfif.bt_ctrl_cfg: %x mtu.cca_counter0 %x "
           "mtu.primary_cca_histogram_lo %x mtu.primary_cca_histogram_hi %x mtu.btc_config_registers %x "
           "txp.btc_active_abort_enable %x tpe.sw_ack_to_due_to_btc_count %x tpe.sw_pm %x "
           "lte_cxm_cxm_wlan_tx_grant_sel %x lte_cxm_cxm_wlan_rx_grant_sel %x lte_cxm_cxm_wlan_tx_rx_grant_sel "
           "%xDPU tx packet count 0x%xAvailable BD/PDU after rsv in local memory 0x%xAvailable BD/PDU after "
           "reservation 0x%xBTQM frame count 0x%x",
           r[kCxmCtrl], r[kBtCtrlCfg], r[kCcaCounter0], r[kCcaHistLo], r[kCcaHistHi], r[kBtcConfig],
           r[kBtcAbortEnable], r[kAckToBtc], r[kSwPm], r[kLteTxGrant], r[kLteRxGrant], r[kLteTxRxGrant],
           r[kDpuTxCount], r[kBdPduLocal], r[kBdPdu], r[kBtqmFrameCount]);
  slmHealthMonitor.index = static_cast<uint8_t>((slmHealthMonitor.index + 1) % SLM_DIAG_SNAPSHOTS);
  const uint32_t enables = WLAN_Util_RegRead(0xfb080e78);
  if (slmFwDataPathMask != 0 && !(enables & 1u << 16)) {
    WLAN_LOG(WLAN_MODULE_SLM, 1, "Diag timer:: BMU WQ16 INT found inconsistent %x %x %d", enables,
             WLAN_Util_RegRead(0xfb080e7c), 16);
    slmHealthMonitor.wq16Inconsistent = 1;
  }
  return 0;
}
