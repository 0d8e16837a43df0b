// The link manager's handlers of the HAL's power-save messages (enter and exit
// BMPS, suspend and resume, enter and exit U-APSD, speculative PS-Poll, register
// access and power-up), the jobs that end a BMPS period (16 exit, 17 suspend and
// resume), the wake-up and power-up jobs (27, 31), the timers started after a BMPS
// entry, link idle and the keep-alive timer helpers.
#include "pwrsave_txptrn.h"
#include "pwrsave_slm_msgs.h"

#include <cstring>
#include <initializer_list>

#include "cli_log.h"
#include "err.h"
#include "hal_cfg.h"
#include "hal_feat_caps.h"
#include "hal_internal.h"
#include "hal_intr_regs.h"
#include "hal_ps.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_chip.h"
#include "pwrsave_engine.h"
#include "pwrsave_imps.h"
#include "pwrsave_ntbtt.h"
#include "pwrsave_lock.h"
#include "pwrsave_lphb.h"
#include "slm_coex.h"
#include "pwrsave_uapsd.h"
#include "pwrsave_rxframes.h"
#include "pwrsave_rssi.h"
#include "pwrsave_rssi_mon.h"
#include "pwrsave_beacon.h"
#include "pwrsave_settings.h"
#include "pwrsave_timer.h"
#include "pwrsave_adu_table.h"
#include "pwrsave_bmps_tsf.h"
#include "slm_rxp_intr.h"
#include "slm_common.h"
#include "slm_fw_rx_wq.h"
#include "slm_link.h"
#include "slm_main.h"
#include "slm_callees.h"
#include "slm_pm_frm.h"
#include "slm_sw_templates.h"
#include "hal_ra_core.h"
#include "wlan_util_io.h"

namespace {

using hal_bytes::ld16;
using hal_bytes::ld32;
using hal_bytes::st16;
using hal_bytes::st32;

constexpr uint32_t kLog = 4;
constexpr uint32_t kCapLinkMon = 8;
constexpr uint32_t kRegBet = 0xFB080B48, kRegHostIntr = 0xFB080EB8, kRegRxpTim0 = 0xFB0808F4,
                   kRegRxpTim1 = 0xFB0808F0, kRegMacCtrl = 0xFB08008C, kRegBmpsExit = 0xFB080920;
constexpr uint32_t kMutexAwake = 0x80000700;
constexpr uint32_t kRefreshStamp = 0xFFFFFFFF;
constexpr uint32_t kFwdWqBmps = 24;
constexpr uint32_t kIntrRegulate = 60, kIntrBmpsExit = 106;
constexpr uint32_t kRxReasonPs = 1;
constexpr uint8_t kJobForward = 12, kJobExit = 16, kJobSuspend = 17;

// A response job: job type, then the response message from byte 4.
struct RspJob {
  uint8_t job[SLM_JOB_LEN];
  uint8_t* msg() { return job + 4; }
  RspJob(uint8_t type, uint16_t id, uint16_t len, const void* req) {
    std::memset(job, 0, sizeof job);
    job[0] = type;
    st16(job + 4, id);
    st16(job + 6, len);
    st32(job + 8, ld32(static_cast<const uint8_t*>(req) + 4) & 0xffff);
  }
  void bss_status(uint32_t bss, uint32_t status) {
    st32(job + 12, bss);
    st32(job + 16, status);
  }
  uint32_t post() { return slmJobPost(job, 1); }
};

// The BSS a request names: its entry when the index is below 2 and the entry is
// valid, else null.
tHalBssEntry* valid_bss(uint32_t bssIdx) {
  if (bssIdx >= SLM_NUM_BSS) return nullptr;
  tHalBssEntry* b = halBssTableGetBssInfo(static_cast<uint8_t>(bssIdx));
  return b && (b->flags & 1) ? b : nullptr;
}

PwrSaveBssPsInfo& ps_of(const tHalBssEntry* b) { return *PwrSave_GetBssPsInfo(b->bssIdx); }
bool in_bmps(const PwrSaveBssPsInfo& p) { return (p.uBssPsFlags & BSS_PS_BMPS) != 0; }

void beacon_intrs(const tHalBssEntry* b, bool on) {
  const uint8_t slot = b->tsfSlot;
  const uint32_t first = slot == 1 ? 149 : slot == 3 ? 153 : 0;
  if (!first) return;
  if (on) {
    halIntrEnable(first, 0, 0);
    halIntrEnable(first + 1, 0, 0);
    halIntrDisable(first + 2, 0, 0);
    halIntrDisable(first + 3, 0, 0);
  } else {
    for (uint32_t i = 0; i < 4; ++i) halIntrDisable(first + i, 0, 0);
  }
}

// BSSes a suspend or resume puts to sleep: valid, not an AP-like role, and in BMPS
// when a station role.
bool suspend_target(const tHalBssEntry* b) {
  if (!b || !(b->flags & 1) || PwrSave_IsNoSleepRole(b->systemRole)) return false;
  return !PwrSave_IsStaRole(b->systemRole) || in_bmps(ps_of(b));
}

void restart_keep_alive(tHalBssEntry* b) {
  PwrSaveBssPsInfo& p = ps_of(b);
  if (p.keepAlive.bNullKaEnabled) {
    slmPsStartNullKeepAliveTimer(b);
  } else if (p.keepAlive.bArpKaEnabled) {
    slmPsStartArpKeepAliveTimer(b);
  } else if (b->psParams.uPsFeatures & PS_FEAT_KEEP_ALIVE) {
    StartStaKeepAliveTimer(b);
  }
}

uint32_t keep_alive_period_s(const tHalBssEntry* b) { return (b->psParams.keepAliveWord >> 8) & 0xffff; }

// 0 for a valid station BSS in BMPS, else the refusal's status (17 for the index or the
// role, 7 outside BMPS), logged as "<what> Failed, ..."; outside BMPS the log names the
// role or says "NotInBMPS".
uint32_t refusal_outside_bmps(const tHalBssEntry* b, uint32_t bssIdx, const char* what, bool roleWhenNotInBmps) {
  if (!b) {
    cliLogPrintf(kLog, 1, "%s Failed, BssIdx: %d\n", what, bssIdx);
    return 17;
  }
  if (!PwrSave_IsStaRole(b->systemRole)) {
    cliLogPrintf(kLog, 1, "%s Failed, BssRole: %d\n", what, b->systemRole);
    return 17;
  }
  if (in_bmps(ps_of(b))) return 0;
  if (roleWhenNotInBmps) cliLogPrintf(kLog, 1, "%s Failed, BssRole: %d\n", what, b->systemRole);
  else cliLogPrintf(kLog, 2, "%s Failed, NotInBMPS\r\n", what);
  return 7;
}

}  // namespace

// PMU progress code of the BMPS jobs: bits 1-8 of the PMU scratch register.
void PwrSave_SetPmuProgress(uint32_t code) {
  constexpr uint32_t kPmuScratch = 0xFB21C088;
  WLAN_Util_RegWrite(kPmuScratch, (WLAN_Util_RegRead(kPmuScratch) & ~0x1FEu) | (code & 0xFF) << 1);
}

// --- Forwarding (job 12) ----------------------------------------------------------------
uint32_t slmJobForwardMsgToHal(void* job) {
  auto* m = static_cast<uint8_t*>(job);
  return slmSendMsgToHal(m, ld32(m) >> 16, 0, 1);
}

// --- Enter BMPS -------------------------------------------------------------------------
uint32_t slmPsEnterBmpsMsgHandler(void* msg, uint32_t, uint8_t* handled) {
  *handled = 1;
  const auto* req = static_cast<const uint8_t*>(msg);
  const uint32_t bssIdx = req[8];
  cliLogPrintf(kLog, 2, "Enter Bmps Msg BssIdx: %d", bssIdx);
  slmCommonLogPsMsg(11, bssIdx, 0);
  const uint32_t token = PwrSaveUtility_EnterLock();
  RspJob rsp(kJobForward, 521, 16, msg);
  uint32_t status = 0, ret = 0;
  tHalBssEntry* b = valid_bss(bssIdx);
  uint64_t tsf = 0;
  uint64_t lastDtim = 0, refDtim = 0;
  std::memcpy(&lastDtim, req + 12, 8);
  std::memcpy(&refDtim, req + 20, 8);
  if (!b) {
    status = 17;
  } else {
    PwrSaveBssPsInfo& p = ps_of(b);
    p.bEnterNullPending = 0;
    p.bBcastPending = 0;
    if (!PwrSave_IsStaRole(b->systemRole)) {
      status = 17;
    } else if (in_bmps(p)) {
      status = 7;
      ret = 6;
    } else if (b->peerStaIdx == b->selfStaIdx || slmCommonGetStaBssCtx(b->peerStaIdx) != b) {
      // The PM1 NULL goes to the BSS's peer station, and its completion answers the
      // request: without a peer the NULL is never sent and the host would wait for
      // good, so the entry is refused at once.
      status = 17;
    } else {
      PwrSave_SetBssTsfReg(b);
      tsf = PwrSave_GetBssTsf(b);
      if (tsf < lastDtim || tsf < refDtim) status = 12;
    }
  }
  rsp.bss_status(bssIdx, status);
  if (status != 0) {
    cliLogPrintf(kLog, 2, "BMPS JOB ENQUEUED");
    const uint32_t posted = rsp.post();
    slmCommonLogPsMsg(13, posted, 0);
    PwrSaveUtility_ExitLock(token);
    return ret ? ret : posted;
  }
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  PwrSaveBssPsInfo& p = ps_of(b);
  slmCoexMsgWlanEvent(b->bssIdx, 14);
  g.uPsFlags &= ~PS_FLAG_REGULATE_INTR;
  p.ullLastDtimTbtt = lastDtim;
  if (p.ullRefTbtt == 0) p.ullRefTbtt = refDtim;
  if (p.ullBcnDtimTbtt == 0) p.ullBcnDtimTbtt = lastDtim;
  PwrSave_LoadWakeLead(b->bssIdx);
  g.uWakeLeadUs += 2000;
  PwrSave_ResetRssiSamples(b);
  p.ullBcnTsfReserved = 0;
  slmUpdatePsPollTemplate(PwrSave_GetSecHdrLen(b), b->bssIdx);
  slmCoexDynActiveProbeOff(b->bssIdx);
  StopStaKeepAliveTimer(b);
  if (slmCoexBssRecord* coex = slmCoexGetBssRecord(b->bssIdx)) coex->bmps = 1;
  std::memcpy(p.enterJob.job, rsp.job, sizeof rsp.job);
  p.enterJob.pending = 1;
  p.uBssPsFlags |= BSS_PS_BMPS | BSS_PS_ENTER_NULL;
  p.bmpsState = BMPS_STATE_DOZE;
  p.ullLastBcnTsf = tsf;
  p.uPsPollRetryWord &= ~0x100u;
  slmCommonLogPsMsg(12, bssIdx, 0);
  slmPmSendFrm(PM_SRC_BMPS, 1, 0, 0, nullptr, nullptr, 0, b->selfStaIdx, b->peerStaIdx);
  g.uPsFlags2 |= PS_FLAG2_ADU_REFRESH;
  g.uDxeListKey = kRefreshStamp;
  g.uPsFlags &= ~PS_FLAG_LINK_LOSS;
  p.ucTimCount = 0;
  p.uBssPsCtrl &= ~0x3FFu;
  p.uConsBcnMiss = 0;
  p.uEarlyWakeMs = b->psParams.ucBcnRxWindowMs;
  const uint32_t level = (p.uBssPsCtrl >> 10) & 0xF;
  const uint32_t li = level < 3 ? p.aLiLevel[level].listenInterval : 0;
  p.uBcnWaitBudget = li < 2 ? 3 : li + 3;
  p.ucBcnFltPeriod = (b->psParams.uPsFeatures & PS_FEAT_BCN_FILTER) ? b->psParams.bcnFilterPeriod : 0xFF;
  PwrSave_StopPeriodicTxPtrnTimer(b);
  if (!PwrSaveUtility_FindRegInAduReinitTable(PwrSave_GetAduReinitTable()))
    err_fatal_core(__LINE__, "pwrsave_slm_msgs.cpp", "Cannot find RXP BET and BMU registers in RRI list", 0, 0, 0);
  PwrSaveUtility_RefreshBetEntries(b);
  WLAN_Util_RegWrite(kRegBet, 15);
  p.uBssPsCtrl |= BSS_PS_CTRL_BET_OFF;
  PwrSaveBmps_BetOn(0, b);
  g.uHostIntrMask = WLAN_Util_RegRead(kRegHostIntr);
  g.uFwdWq = kFwdWqBmps;
  g.uSavedRxpTim0 = WLAN_Util_RegRead(kRegRxpTim0);
  g.uSavedRxpTim1 = WLAN_Util_RegRead(kRegRxpTim1);
  p.uBssPsCtrl &= ~(0xFu << 10);
  p.aLiLevel[0].listenInterval = b->psParams.fwListenInterval;
  p.aLiLevel[0].enteredTsf = tsf;
  g.uPsFlags &= ~PS_FLAG_TELESCOPIC_AWAKE;
  const uint64_t bi = b->beaconInterval;
  if (b->psParams.uPsFeatures & PS_FEAT_TELESCOPIC) {
    p.aLiLevel[1].listenInterval = b->psParams.telTransLI;
    p.aLiLevel[2].listenInterval = b->psParams.telMaxLI;
    p.aLiLevel[0].dwellUs = bi * b->psParams.telTransIdleBcns * b->psParams.fwListenInterval * 1024;
    p.aLiLevel[1].dwellUs = uint64_t{b->psParams.telTransLI} * bi * b->psParams.telMaxIdleBcns * 1024;
  } else {
    p.aLiLevel[1].listenInterval = 0;
    p.aLiLevel[2].listenInterval = 0;
  }
  p.bcnFilterQuietState &= ~0x3u;
  beacon_intrs(b, true);
  WLAN_Util_RegWrite(HAL_PS_CCU_MUTEX7, kMutexAwake);
  halCcu_Nop(nullptr);
  cliLogPrintf(kLog, 2, "BMPS JOB DEFERRED ENQUEUED");
  slmCommonLogPsMsg(14, bssIdx, 0);
  PwrSaveUtility_ExitLock(token);
  return 0;
}

// --- Exit BMPS --------------------------------------------------------------------------
uint32_t slmPsExitBmpsMsgHandler(void* msg, uint32_t, uint8_t* handled) {
  *handled = 1;
  const auto* req = static_cast<const uint8_t*>(msg);
  const uint32_t word = ld32(req + 8);
  const uint32_t bssIdx = word & 0xff;
  const bool sendNull = (word & 0x100) != 0, sync = (word & 0x200) != 0;
  cliLogPrintf(kLog, 2, "Exit Bmps Msg BssIdx: %d\r\n", bssIdx);
  slmCommonLogPsMsg(18, bssIdx, 0);
  const uint32_t token = PwrSaveUtility_EnterLock();
  RspJob rsp(kJobExit, 522, 16, msg);
  st32(rsp.job + 8, ld32(rsp.job + 8) | (ld32(req + 4) & 0x80000000u));
  tHalBssEntry* b = valid_bss(bssIdx);
  uint32_t status = 0, ret = 0;
  if (bssIdx >= SLM_NUM_BSS) {
    status = 17;
    ret = 6;
  } else if (!b) {
    status = 17;
  } else if (!PwrSave_IsStaRole(b->systemRole)) {
    status = 17;
    ret = 6;
  } else if (!in_bmps(ps_of(b))) {
    status = 7;
    ret = 6;
  }
  rsp.bss_status(bssIdx, status);
  if (status != 0) {
    rsp.job[0] = kJobForward;
    PwrSaveUtility_ExitLock(token);
    const uint32_t r = sync ? slmJobForwardMsgToHal(rsp.msg()) : rsp.post();
    return ret ? ret : r;
  }
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  PwrSaveBssPsInfo& p = ps_of(b);
  PwrSave_HandleWakeState(3);
  PwrSave_UpdateDpuRouting(b);
  halIntrDisable(kIntrBmpsExit, 0, 0);
  CorexTimer_Stop(&g.retryTimer);
  CorexTimer_Stop(&g.dxeKeepTimer);
  for (CorexTimer* t : {&p.nullPm1BcnMissTimer, &p.bdataTimer, &p.udataTimer, &p.bcnRxTimer}) CorexTimer_Stop(t);
  const uint32_t elapsed = PwrSave_GetTimestamp(nullptr) - p.keepAlive.startTimeUs;
  p.keepAlive.residualUs = keep_alive_period_s(b) * 1000000u - elapsed;
  if (PwrSaveBssTimers* t = PwrSave_GetBssTimers(b->bssIdx)) {
    PwrSave_NtbttTimerUnregister(&t->keepAlive1);
    PwrSave_NtbttTimerUnregister(&t->keepAlive2);
    PwrSave_PmTimerUnregister(&t->ntbtt);
  }
  CorexTimer_Stop(&p.ntbttBcnMissTimer);
  p.uBssPsCtrl &= ~(BSS_PS_CTRL_TIM | BSS_PS_CTRL_TIM_CLR | BSS_PS_CTRL_DTIM);
  g.uPsFlags |= PS_FLAG_LINK_LOSS;
  p.uPsPollRetryWord &= ~0x100u;
  beacon_intrs(b, false);
  if (p.bcnFilterQuietState & 1) {
    slmResetBeaconFilterConfiguration(b);
    p.bcnFilterQuietState &= ~1u;
  }
  if (p.bcnFilterQuietState & 2) {
    slmQuietStop(b->bssIdx);
    p.bcnFilterQuietState &= ~2u;
  }
  if (!slmCoexIsActiveForCurrentSession()) slmPmUpdateStaPmState(static_cast<uint8_t>(0), b->selfStaIdx, b->peerStaIdx);
  WLAN_Util_RegWrite(kRegMacCtrl, WLAN_Util_RegRead(kRegMacCtrl) & ~0x1000008u);
  bool deferred = false;
  if (sendNull && p.bmpsState != BMPS_STATE_ACTIVE) {
    std::memcpy(p.exitJob.job, rsp.job, sizeof rsp.job);
    p.exitJob.pending = 1;
    p.uBssPsFlags |= BSS_PS_EXIT_NULL;
    p.bmpsState = BMPS_STATE_DOZE;
    slmCommonLogPsMsg(19, bssIdx, 0);
    slmPmSendFrm(PM_SRC_BMPS, 2, 0, 0, nullptr, nullptr, 0, b->selfStaIdx, b->peerStaIdx);
    deferred = true;
  } else {
    p.uBssPsFlags &= ~BSS_PS_BMPS;
  }
  if (g.bRegulateUseIntr) {
    g.uPsFlags |= PS_FLAG_REGULATE_INTR;
    halIntrEnable(kIntrRegulate, 0, 0);
  } else {
    // The polled regulation: rate adaptation's 100 ms engine timer and the periodic
    // regulation timer, from a flowing state.
    ra_StartPeriodicTimer();
    g.ucRegulateState = 0;
    g.uRegulateTime = 0;
    CorexTimer_Stop(&g.regulateTimer);
    CorexTimer_Start(&g.regulateTimer, gHalFwConfig.regulatePeriodMs, 1, 0, 0,
                     PwrSave_RegulateTrafficFlowHandler, nullptr);
  }
  p.bmpsState = BMPS_STATE_DOZE;
  p.uBssPsFlags &= ~BSS_PS_BCN_WAIT;
  restart_keep_alive(b);
  g.uPsFlags2 &= ~PS_FLAG2_SCAN_RUNNING;
  if (halMsg_GetHostWlanFeatCaps(kCapLinkMon)) {
    RssiMonTmrStart(b);
    PeerLinkMonStart(b);
  }
  if (p.specPsPoll.specPsPollEn == 1) {
    p.specPsPoll.specPsPollEn = 0;
    p.uBssPsCtrl &= ~BSS_PS_CTRL_USE_PS_POLL;
    if (PwrSaveBssTimers* t = PwrSave_GetBssTimers(b->bssIdx)) PwrSave_NtbttTimerUnregister(&t->specPsPoll);
    if (PwrSaveUtility_DeinitBssSpecPsPollTimers(b) != 0) cliLogPrintf(kLog, 2, "DeInit timers failed in Exit");
  }
  WLAN_Util_RegWrite(kRegBmpsExit, WLAN_Util_RegRead(kRegBmpsExit) & ~(1u << 21));
  p.uBssPsCtrl &= ~BSS_PS_CTRL_BET_OFF;
  PwrSaveBmps_BetOff(1);
  p.uBssPsFlags |= BSS_PS_EXIT_IN_PROG;
  PwrSave_StartPeriodicTxPtrnTimer(b);
  if (deferred) {
    cliLogPrintf(kLog, 2, "BMPS EXIT DEFERRED ENQUEUED");
    slmCommonLogPsMsg(22, bssIdx, 0);
  } else if (sync) {
    // The answer reaches the HAL before its send returns.
    slmCommonLogPsMsg(20, slmPsBmpsExit(rsp.msg()), 0);
  } else {
    cliLogPrintf(kLog, 2, "BMPS EXIT ENQUEUED");
    slmCommonLogPsMsg(21, rsp.post(), 0);
  }
  ra_StartPeriodicTimer();
  PwrSaveUtility_ExitLock(token);
  return 0;
}

// --- Link idle --------------------------------------------------------------------------
void slmPsBmpsLinkIdle(uint8_t bssIdx) {
  tHalBssEntry* b = valid_bss(bssIdx);
  if (!b) return;
  PwrSaveBssPsInfo& p = ps_of(b);
  cliLogPrintf(kLog, 2, "BMPS link idle: idx %d state %d %d %d\n", bssIdx, (p.uBssPsFlags & BSS_PS_BMPS) != 0,
               (p.uBssPsFlags & BSS_PS_EXIT_NULL) != 0, (p.uBssPsFlags & BSS_PS_EXIT_IN_PROG) != 0);
  const uint32_t token = PwrSaveUtility_EnterLock();
  p.uBssPsFlags &= ~BSS_PS_ENTER_NULL;
  if (slmCoexBssRecord* coex = slmCoexGetBssRecord(bssIdx)) coex->bmps = 0;
  PwrSaveUtility_ExitLock(token);
  if (in_bmps(p) && !(p.uBssPsFlags & BSS_PS_EXIT_NULL)) {
    uint8_t req[12] = {};
    st16(req, 0x111);
    st16(req + 2, 12);
    st32(req + 8, bssIdx | 0x200u);
    uint8_t handled = 0;
    slmPsExitBmpsMsgHandler(req, sizeof req, &handled);
  } else if (p.uBssPsFlags & BSS_PS_EXIT_IN_PROG) {
    p.uBssPsFlags &= ~(BSS_PS_BMPS | BSS_PS_EXIT_NULL);
    uint8_t rsp[16] = {};
    st16(rsp, 522);
    st16(rsp + 2, 16);
    st32(rsp + 8, bssIdx);
    slmPsBmpsExit(rsp);
  }
  slmPmFlushPsEntryFromDeferQueue(bssIdx);
}

// --- Job 16: the end of a BMPS exit ------------------------------------------------------
uint32_t slmPsBmpsExit(void* params) {
  auto* m = static_cast<uint8_t*>(params);
  const uint8_t bssIdx = m[8];
  PwrSave_SetPmuProgress(0xC8);
  tHalBssEntry* b = valid_bss(bssIdx);
  if (!b) {
    PwrSave_SetPmuProgress(0xC9);
    return 0;
  }
  PwrSaveBssPsInfo& p = ps_of(b);
  PwrSave_ClearPm1Bss(bssIdx);
  slmCommonLogPsEvent(15, bssIdx, p.uBssPsFlags & BSS_PS_BMPS);
  cliLogPrintf(kLog, 2, "Exit BMPS Job: Bmps %d NullFrmSent %d ExitInProg %d", (p.uBssPsFlags & BSS_PS_BMPS) != 0,
               (p.uBssPsFlags & BSS_PS_EXIT_NULL) != 0, (p.uBssPsFlags & BSS_PS_EXIT_IN_PROG) != 0);
  if (!(p.uBssPsFlags & (BSS_PS_BMPS | BSS_PS_EXIT_NULL)) && (p.uBssPsFlags & BSS_PS_EXIT_IN_PROG)) {
    const uint32_t token = PwrSaveUtility_EnterLock();
    slmRxWqRemoveFwFromDataPath(kRxReasonPs);
    PwrSaveUtility_ExitLock(token);
    if (ld32(m + 4) & 0x80000000u) {
      const uint32_t r = slmJobForwardMsgToHal(m);
      slmCommonLogPsEvent(16, r, 0);
      if (r == 1) cliLogPrintf(kLog, 2, "slmPsBmpsExit: Mbox send message failure");
    }
    p.bmpsState = BMPS_STATE_DOZE;
    gPwrSaveGlobalCtx.uPwrDownStep = 0;
    p.uBssPsFlags &= ~(BSS_PS_PM1_RETRY | BSS_PS_EXIT_IN_PROG);
    if (b->ucSessionId == 2) {
      std::memset(p.abMccAcTrg, 0, sizeof p.abMccAcTrg);
      p.bMccTrg = p.bMccPsPoll = p.bMccBcast = 0;
    }
    PwrSave_UpdateDpuRouting(b);
    cliLogPrintf(kLog, 2, "BmpsExit: RWLAN_DXE_0_DMA_CSR_REG 0x%x", WLAN_Util_RegRead(0xFB202000));
    WLAN_Util_RegWrite(kRegBmpsExit, WLAN_Util_RegRead(kRegBmpsExit) & ~(1u << 21));
    PwrSaveBmps_BetOff(1);
  } else {
    slmCommonLogPsEvent(17, (p.uBssPsFlags & BSS_PS_EXIT_NULL) != 0, (p.uBssPsFlags & BSS_PS_EXIT_IN_PROG) != 0);
  }
  PwrSave_SetPmuProgress(0xC9);
  return 0;
}

// --- Suspend and resume -----------------------------------------------------------------
uint32_t slmPsSuspendBmpsMsgHandler(void* msg, uint32_t, uint8_t* handled) {
  *handled = 1;
  const auto* req = static_cast<const uint8_t*>(msg);
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  g.uPsFlags2 &= ~PS_FLAG2_FORCED_TX_COMPL;
  RspJob rsp(kJobSuspend, 523, 12, msg);
  bool any = false;
  for (uint8_t i = 0; i < SLM_NUM_BSS; ++i) {
    const tHalBssEntry* b = valid_bss(i);
    any = any || (b && PwrSave_IsStaRole(b->systemRole) && in_bmps(ps_of(b)));
  }
  if (!any) {
    rsp.job[0] = kJobForward;
    st32(rsp.job + 12, 18);
    rsp.post();
    return 6;
  }
  PwrSave_HandleWakeState(3);
  const uint32_t token = PwrSaveUtility_EnterLock();
  g.uPsFlags |= PS_FLAG_LINK_LOSS;
  g.uPsFlags2 |= PS_FLAG2_SCAN_RUNNING;
  CorexTimer_Stop(&g.dxeKeepTimer);
  WLAN_Util_RegWrite(kRegMacCtrl, WLAN_Util_RegRead(kRegMacCtrl) & ~0x1000008u);
  std::memcpy(g.suspendJob.job, rsp.job, sizeof rsp.job);
  g.suspendJob.pending = 1;
  bool deferred = false;
  for (uint8_t i = 0; i < SLM_NUM_BSS; ++i) {
    tHalBssEntry* b = valid_bss(i);
    if (!suspend_target(b)) continue;
    PwrSaveBssPsInfo& p = ps_of(b);
    p.uBssPsCtrl &= ~(BSS_PS_CTRL_TIM | BSS_PS_CTRL_TIM_CLR | BSS_PS_CTRL_DTIM);
    const uint32_t old = p.bmpsState;
    p.bmpsState = BMPS_STATE_DOZE;
    slmCoexBssRecord* coex = slmCoexGetBssRecord(i);
    const bool coexNull = coex && coex->state == 1;
    const bool needNull = old == BMPS_STATE_ACTIVE || old == BMPS_STATE_PM1_SENT || old == BMPS_STATE_PM0_SENT ||
                          ((p.uBssPsFlags & BSS_PS_UAPSD) && p.bDynWmmPs && p.uUapsdCurrentPmMode == 0) ||
                          (p.uBssPsFlags & BSS_PS_PM1_RETRY) || coexNull;
    if (needNull) {
      slmCoexDynActiveProbeOff(i);
      if (coex) coex->bmps = 1;
      if (ld32(req + 8) & 1) g.uPsFlags2 |= PS_FLAG2_FORCED_TX_COMPL;
      p.uBssPsFlags |= BSS_PS_SCAN_PM1;
      if (!(old == BMPS_STATE_PM1_SENT && !coexNull)) {
        if (old == BMPS_STATE_PM0_SENT) p.bEnterNullPending = 1;
        slmCommonLogPsEvent(2, i, 0);
        slmPmSendFrm(PM_SRC_BMPS, 1, 0, 0, nullptr, nullptr, 0, b->selfStaIdx, b->peerStaIdx);
      }
      deferred = true;
    } else {
      p.uBssPsFlags &= ~BSS_PS_SCAN_PM1;
    }
    if (p.uBssPsFlags & BSS_PS_BCN_WAIT) {
      p.uBssPsFlags &= ~BSS_PS_BCN_WAIT;
      if (b->psParams.uPsFeatures & PS_FEAT_BCN_FILTER) p.ucBcnFltPeriod = b->psParams.bcnFilterPeriod;
      CorexTimer_Stop(&p.bcnRxTimer);
    }
    const uint64_t tsf = PwrSave_GetBssTsf(halBssTableGetBssInfo(i));
    p.uSuspendBcnAgeUs = tsf > p.ullLastBcnTsf ? static_cast<uint32_t>(tsf - p.ullLastBcnTsf) : 0;
    p.uBssPsCtrl &= ~BSS_PS_CTRL_BET_OFF;
  }
  if (const tHalBssEntry* b1 = halBssTableGetBssInfo(1)) PwrSave_UpdateDpuRouting(b1);
  PwrSaveUtility_ExitLock(token);
  PwrSaveBmps_BetOff(0);
  if (deferred) {
    cliLogPrintf(kLog, 2, "BMPS SUSPEND DEFERRED ENQUEUED");
    return 0;
  }
  cliLogPrintf(kLog, 2, "BMPS SUSPEND ENQUEUED");
  g.suspendJob.pending = 0;
  return slmJobPost(g.suspendJob.job, 1);
}

uint32_t slmPsResumeBmpsMsgHandler(void* msg, uint32_t, uint8_t* handled) {
  *handled = 1;
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  RspJob rsp(kJobForward, 524, 12, msg);
  if (!(g.uPsFlags2 & PS_FLAG2_SCAN_RUNNING)) {
    st32(rsp.job + 12, 7);
    return rsp.post();
  }
  g.uPsFlags2 &= ~PS_FLAG2_SCAN_RUNNING;
  g.uPsFlags &= ~PS_FLAG_LINK_LOSS;
  for (uint8_t i = 0; i < SLM_NUM_BSS; ++i) {
    tHalBssEntry* b = valid_bss(i);
    if (!suspend_target(b)) continue;
    PwrSaveBssPsInfo& p = ps_of(b);
    slmCoexDynActiveProbeOff(i);
    if (slmCoexBssRecord* coex = slmCoexGetBssRecord(i)) coex->bmps = 0;
    p.ullLastBcnTsf = PwrSave_GetBssTsf(halBssTableGetBssInfo(i)) - p.uSuspendBcnAgeUs;
    p.uBssPsCtrl |= BSS_PS_CTRL_BET_OFF | BSS_PS_CTRL_TIM | BSS_PS_CTRL_TIM_CLR | BSS_PS_CTRL_DTIM;
  }
  PwrSaveBmps_BetOn(0, halBssTableGetBssInfo(1));
  const uint32_t r = rsp.post();
  PwrSaveUtility_RequestPwrDown();
  return r;
}

// --- Job 17: the end of a suspend or resume ---------------------------------------------
uint32_t slmPsBmpsSuspend(void* params) {
  auto* m = static_cast<uint8_t*>(params);
  if (slmCoexBssRecord* coex = slmCoexGetBssRecord(slmCoex_getActiveSessionBssIdx())) coex->resume = 0;
  if (m[8] != 0 && ld16(m) != 523) {
    PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
    g.uPsFlags2 &= ~PS_FLAG2_SCAN_RUNNING;
    g.uPsFlags &= ~PS_FLAG_LINK_LOSS;
    for (uint8_t i = 0; i < SLM_NUM_BSS; ++i) {
      tHalBssEntry* b = valid_bss(i);
      if (!suspend_target(b)) continue;
      PwrSaveBssPsInfo& p = ps_of(b);
      p.ullLastBcnTsf = PwrSave_GetBssTsf(halBssTableGetBssInfo(i)) - p.uSuspendBcnAgeUs;
      p.uBssPsCtrl |= BSS_PS_CTRL_BET_OFF;
    }
    PwrSaveUtility_SetTimIntrArmBits(1);
  }
  if (slmJobForwardMsgToHal(m) == 1) cliLogPrintf(kLog, 2, "slmPsBmpsSuspend: Mbox send message failure");
  return 0;
}

// --- U-APSD -----------------------------------------------------------------------------
namespace {
// Dynamic WMM power save runs when the host and the firmware both announce the
// capability and the CFG enables it.
constexpr uint32_t kFeatDynWmmPs = 43;
uint8_t dyn_wmm_ps_wanted() {
  return halMsg_GetFwWlanFeatCaps(kFeatDynWmmPs) && halMsg_GetHostWlanFeatCaps(kFeatDynWmmPs) &&
         halCfg_Value(halGetMacContext(), PWRSAVE_CFG_DYN_WMM_PS);
}
}  // namespace

uint32_t slmPsEnterUapsdMsgHandler(void* msg, uint32_t, uint8_t* handled) {
  *handled = 1;
  const uint32_t word = ld32(static_cast<const uint8_t*>(msg) + 8);
  const uint32_t bssIdx = word & 0xff;
  RspJob rsp(kJobForward, 527, 16, msg);
  tHalBssEntry* b = valid_bss(bssIdx);
  uint32_t status = refusal_outside_bmps(b, bssIdx, "EnterUAPSD", false);
  if (status == 0) {
    cliLogPrintf(kLog, 2, "EnterUAPSD, BssIdx: %d\n", bssIdx);
    if (PwrSaveUtility_InitBssUapsdTimers(b) != 0) {
      PwrSaveUtility_DeinitBssUapsdTimers(b);
      cliLogPrintf(kLog, 1, "EnterUAPSD Failed to initialize trigger frame timers\r\n");
      status = 19;
    }
  }
  if (status == 0) {
    PwrSaveBssPsInfo& p = ps_of(b);
    const uint64_t tsf = PwrSave_GetBssTsf(b);
    slmPsSetUapsdTriggerAcs(b, word >> 8 & 1, word >> 9 & 1, word >> 10 & 1, word >> 11 & 1);
    slmPsSetUapsdDeliveryAcs(b, word >> 12 & 1, word >> 13 & 1, word >> 14 & 1, word >> 15 & 1);
    if (!(p.uBssPsFlags & BSS_PS_UAPSD)) PwrSaveUapsd_BuildTrgFrmTemplate(b);
    p.uBssPsFlags |= BSS_PS_UAPSD;
    PwrSaveUapsd_LogDynWmmPsConfig();
    p.bDynWmmPs = dyn_wmm_ps_wanted();
    if (p.bDynWmmPs) PwrSaveUapsd_DynamicWmmPsInit(b->bssIdx);
    p.uBssPsFlags |= BSS_PS_TRIG_TIM;
    PwrSaveBssTimers* t = PwrSave_GetBssTimers(b->bssIdx);
    for (uint32_t n = 0; n < 4 && t; ++n) {
      const uint32_t delay = b->psParams.uapsdAc[n].delayInterval;
      if (!(word & (1u << (12 + n))) || b->psParams.uapsdAc[n].serviceInterval == 0 || delay == 0) continue;
      const uint32_t period = 1000 * delay;
      p.ullAcLastRxTsf[n] = tsf;
      p.uAcSiFlags[n] |= 1;
      CorexDalTsfBasedPeriodicTimer_Start(&t->uapsdTrigger[n], tsf + period, period, kPwrSaveAcTrgTimerCb[n], b);
      p.uBssPsFlags &= ~BSS_PS_TRIG_TIM;
    }
    PwrSaveUapsd_UpdateTimEnabledAc(b->bssIdx);
    gPwrSaveGlobalCtx.uPsFlags2 |= PS_FLAG2_ADU_REFRESH;
    gPwrSaveGlobalCtx.uDxeListKey = kRefreshStamp;
  }
  rsp.bss_status(bssIdx, status);
  return rsp.post();
}

uint32_t slmPsExitUapsdMsgHandler(void* msg, uint32_t, uint8_t* handled) {
  *handled = 1;
  const auto* req = static_cast<const uint8_t*>(msg);
  const uint32_t bssIdx = ld32(req + 8) & 0xff;
  const bool sync = ld16(req) == 0x139;
  RspJob rsp(kJobForward, 528, 16, msg);
  tHalBssEntry* b = valid_bss(bssIdx);
  uint32_t status = 0;
  if (!b || !PwrSave_IsStaRole(b->systemRole)) {
    status = 17;
  } else if (!in_bmps(ps_of(b)) || !(ps_of(b).uBssPsFlags & BSS_PS_UAPSD)) {
    status = 7;
  } else {
    PwrSaveBssPsInfo& p = ps_of(b);
    if (PwrSaveBssTimers* t = PwrSave_GetBssTimers(b->bssIdx))
      for (PwrSaveDalTimer& d : t->uapsdTrigger) PwrSave_NtbttTimerUnregister(&d);
    if (PwrSaveUtility_DeinitBssUapsdTimers(b) != 0) cliLogPrintf(kLog, 2, "DeInit timers failed in Exit");
    p.uBssPsFlags &= ~(BSS_PS_UAPSD | BSS_PS_TRIG_ALL);
    p.uTrigAcMask = 0;
    p.uDelivAcMask = 0;
    if (b->ucSessionId == 2) {
      std::memset(p.abMccAcTrg, 0, sizeof p.abMccAcTrg);
      p.bMccTrg = 0;
    }
    std::memset(p.uAcSiFlags, 0, sizeof p.uAcSiFlags);
    if (p.bDynWmmPs) PwrSaveUapsd_DynamicWmmPsDeInit(b->bssIdx);
    p.bDynWmmPs = 0;
  }
  rsp.bss_status(bssIdx, status);
  return sync ? slmJobForwardMsgToHal(rsp.msg()) : rsp.post();
}

// Records which ACs trigger: 6 bits per AC, and bit 6 of the flags when all four do.
void slmPsSetUapsdTriggerAcs(tHalBssEntry* bss, uint32_t bk, uint32_t be, uint32_t vi, uint32_t vo) {
  PwrSaveBssPsInfo& p = ps_of(bss);
  const uint32_t on[4] = {bk, be, vi, vo};
  p.uTrigAcMask = 0;
  for (uint32_t n = 0; n < 4; ++n)
    if (on[n]) p.uTrigAcMask |= 0x3Fu << (6 * n);
  if (bk && be && vi && vo) p.uBssPsFlags |= BSS_PS_TRIG_ALL;
  else p.uBssPsFlags &= ~BSS_PS_TRIG_ALL;
}

// --- Speculative PS-Poll ----------------------------------------------------------------
uint32_t slmPsStartSpecPsPollMsgHandler(void* msg, uint32_t, uint8_t* handled) {
  *handled = 1;
  const auto* req = static_cast<const uint8_t*>(msg);
  const uint32_t bssIdx = req[8];
  RspJob rsp(kJobForward, 541, 16, msg);
  tHalBssEntry* b = valid_bss(bssIdx);
  uint32_t status = refusal_outside_bmps(b, bssIdx, "Start Spec Ps-Poll", true);
  if (status == 0) {
    cliLogPrintf(kLog, 2, "Start Spec Ps-Poll, BssIdx: %d\n", bssIdx);
    PwrSaveBssPsInfo& p = ps_of(b);
    PwrSaveSpecPsPoll& s = p.specPsPoll;
    const bool already = s.specPsPollEn != 0;
    if (already) {
      cliLogPrintf(kLog, 2, "Spec Ps-Poll Request when already enabled for BSS:%d", bssIdx);
    } else if (PwrSaveUtility_InitBssSpecPsPollTimers(b) != 0) {
      PwrSaveUtility_DeinitBssSpecPsPollTimers(b);
      cliLogPrintf(kLog, 1, "Start Spec Ps-Poll Failed to initialize timer\n");
      status = 19;
    }
    if (status == 0) {
      s.serviceInterval = ld16(req + 12);
      s.suspendInterval = static_cast<uint16_t>(ld32(req + 16));
      s.acMask = req[9];
      if (!already) {
        s.specPsPollEn = 1;
        s.bSpecPsPollRestart = 1;
        p.uBssPsCtrl |= BSS_PS_CTRL_USE_PS_POLL;
        if (p.bmpsState != BMPS_STATE_ACTIVE && p.bmpsState != BMPS_STATE_PM0_SENT) {
          const uint32_t token = PwrSaveUtility_EnterLock();
          slmRxWqPlaceFwInDataPath(kRxReasonPs);
          PwrSaveUtility_ExitLock(token);
        }
      }
    }
  }
  rsp.bss_status(bssIdx, status);
  return rsp.post();
}

uint32_t slmPsStopSpecPsPollMsgHandler(void* msg, uint32_t, uint8_t* handled) {
  *handled = 1;
  const uint32_t bssIdx = static_cast<const uint8_t*>(msg)[8];
  tHalBssEntry* b = valid_bss(bssIdx);
  if (!b) {
    cliLogPrintf(kLog, 1, "Stop Spec Ps-Poll Ind Failed, BssIdx: %d\n", bssIdx);
    return 25;
  }
  if (!PwrSave_IsStaRole(b->systemRole)) {
    cliLogPrintf(kLog, 1, "Stop Spec Ps-Poll Ind Failed, bssRole: %d bssIdx:%d\n", b->systemRole, bssIdx);
    return 6;
  }
  PwrSaveBssPsInfo& p = ps_of(b);
  if (!in_bmps(p) || !p.specPsPoll.specPsPollEn) {
    cliLogPrintf(kLog, 1, "Stop Spec Ps-Poll Ind Failed, BMPS: %d specPsPollEn:%d\n", in_bmps(p),
                 p.specPsPoll.specPsPollEn);
    return 6;
  }
  cliLogPrintf(kLog, 2, "Stop Spec Ps-Poll Ind, BssIdx: %d\n", bssIdx);
  std::memset(&p.specPsPoll, 0, sizeof p.specPsPoll);
  p.uBssPsCtrl &= ~BSS_PS_CTRL_USE_PS_POLL;
  if (PwrSaveBssTimers* t = PwrSave_GetBssTimers(b->bssIdx)) PwrSave_NtbttTimerUnregister(&t->specPsPoll);
  if (PwrSaveUtility_DeinitBssSpecPsPollTimers(b) != 0) cliLogPrintf(kLog, 2, "DeInit timers failed in Exit");
  return 0;
}

// --- Register access, power-up ----------------------------------------------------------
uint32_t slmPsRegAccessMsgHandler(void*, uint32_t, uint8_t* handled) {
  *handled = 1;
  PwrSave_HandleWakeState(4);
  return 0;
}

uint32_t slmPsPwrUpMsgHandler(void*, uint32_t, uint8_t* handled) {
  *handled = 1;
  PwrSave_HandleWakeState(2);
  return 0;
}

uint32_t slmPsPwrUpJob(void*) {
  const uint32_t token = PwrSaveUtility_EnterLock();
  PwrSave_HandleWakeState(0);
  PwrSaveUtility_ExitLock(token);
  return 0;
}

// --- Job 27 -----------------------------------------------------------------------------
uint32_t slmPsWakeupJob(void* params) {
  const auto* j = static_cast<const uint8_t*>(params);
  const uint8_t bssIdx = j[0];
  const uint8_t reason = j[1] & 0xF;
  if (reason == 14) {
    if (gPwrSaveGlobalCtx.uPsFlags2 & PS_FLAG2_IMPS) slmPsImpsWakeSeq();
    else PwrSaveUtility_WlanChipPwrUp();
    return 0;
  }
  PwrSaveUtility_WlanChipPwrUp();
  tHalBssEntry* b = halBssTableGetBssInfo(bssIdx);
  if (!b) return 0;
  switch (reason) {
    case 1: PwrSaveBmps_RssiMonitor(b); break;
    case 2: case 3: case 4: case 5: PwrSaveUtility_AcTrigTimerWork(reason - 2u, b); break;
    case 6: PwrSave_KeepAliveTimerHandler(b); break;
    case 7: PwrSave_ArpTimerHandler(b); break;
    case 8: SpecPsPollTimerHandler(b); break;
    case 9: PwrSave_LphbUdpGenerateJob(b); break;
    case 10: PwrSave_LphbUdpTimeoutJob(b); break;
    case 11: PwrSave_LphbTcpTimeoutJob(b); break;
    case 12: PwrSave_SendPeriodicTxPtrn(b->selfStaIdx); break;
    case 13: PwrSave_LphbTcpGenerateJob(b); break;
    default: break;
  }
  return 0;
}

// --- Timers after a BMPS entry ----------------------------------------------------------
void slmPsStartTimersPostEnterBmps(uint8_t bssIdx) {
  tHalBssEntry* b = halBssTableGetBssInfo(bssIdx);
  if (!b) {
    cliLogPrintf(kLog, 1, "slmPsStartTimersPostEnterBmps :Unknown Bss Ctxt");
    return;
  }
  if (!(b->flags & 1)) {
    cliLogPrintf(kLog, 1, "slmPsStartTimersPostEnterBmps :Invalid Bss Indx");
    return;
  }
  PwrSaveBssPsInfo& p = ps_of(b);
  PwrSave_SetBssTsfReg(b);
  const uint64_t tsf = PwrSave_GetBssTsf(halBssTableGetBssInfo(bssIdx));
  const uint32_t li = b->psParams.fwListenInterval ? b->psParams.fwListenInterval : 1;
  const uint32_t bi = b->beaconInterval;
  p.ullNextWakeTbtt = PwrSave_GetNextTbtt(p.ullRefTbtt, tsf, li * bi, nullptr);
  // The early-wake margin: the left adjustment still owed and one wake-up step for
  // each beacon missed in a row.
  const uint32_t margin = p.uLeftAdjust + p.uConsBcnMiss * (b->psParams.earlyWakeWord & 0xFFFF);
  const uint32_t extra = p.ucBcnFltPeriod > 2 * li ? 0 : margin + 300;
  const uint32_t period = li * bi * 1024;
  if (PwrSaveBssTimers* t = PwrSave_GetBssTimers(bssIdx)) {
    CorexPmTsfBasedPeriodicTimer_Start(&t->ntbtt, p.ullNextWakeTbtt - gPwrSaveGlobalCtx.uWakeLeadUs - extra, period,
                                       PwrSaveUtility_NtbttTimerHandler, b);
    PwrSaveKeepAlive& k = p.keepAlive;
    if (k.bNullKaEnabled) {
      slmPsStartNullKeepAliveTimer(b);
    } else if (k.bArpKaEnabled) {
      slmPsStartArpKeepAliveTimer(b);
    } else if (b->psParams.uPsFeatures & PS_FEAT_KEEP_ALIVE) {
      const uint32_t P = keep_alive_period_s(b) * 1000000u;
      uint32_t first = P;
      if (k.residualUs != 0 && k.residualUs < P) {
        cliLogPrintf(kLog, 2, "Residual Count Value is %d", k.residualUs);
        first = k.residualUs;
      }
      if (P) CorexDalTsfBasedPeriodicTimer_Start(&t->keepAlive1, tsf + first, P, PwrSave_KeepAliveTimerCb, b);
      k.startTimeUs = PwrSave_GetTimestamp(nullptr);
      k.residualUs = 0;
    }
  }
}

// --- Keep-alive timers ------------------------------------------------------------------
namespace {
// A keep-alive helper's BSS: missing or invalid ones are logged under the helper's name.
bool ka_bss_ok(const tHalBssEntry* bss, const char* name) {
  if (!bss) {
    cliLogPrintf(kLog, 1, "%s: Unknown Bss Ctxt", name);
    return false;
  }
  if (!(bss->flags & 1)) {
    cliLogPrintf(kLog, 1, "%s: Invalid Bss Indx", name);
    return false;
  }
  return true;
}

uint32_t start_ka(tHalBssEntry* bss, bool arp, const char* name) {
  if (!ka_bss_ok(bss, name)) return 25;
  PwrSaveBssPsInfo& p = ps_of(bss);
  const uint32_t bi = bss->beaconInterval ? bss->beaconInterval : 1;
  const uint32_t periodS = arp ? p.keepAlive.uArpKaPeriodS : p.keepAlive.uNullKaPeriodS;
  const uint32_t n = 1000 * periodS / bi;
  const uint32_t floor = bss->psParams.bcnFilterPeriod > bss->psParams.telTransLI ? bss->psParams.bcnFilterPeriod
                                                                                  : bss->psParams.telTransLI;
  if (floor > n) return 0;
  PwrSaveTimerHandler cb = arp ? PwrSave_KeepAliveTimer2Cb : PwrSave_KeepAliveTimerCb;
  if ((p.uBssPsFlags & BSS_PS_BMPS) && !(p.uBssPsFlags & BSS_PS_EXIT_NULL)) {
    PwrSaveBssTimers* t = PwrSave_GetBssTimers(bss->bssIdx);
    const uint32_t periodUs = n * bi * 1024;
    if (t) CorexDalTsfBasedPeriodicTimer_Start(arp ? &t->keepAlive2 : &t->keepAlive1,
                                               PwrSave_GetBssTsf(bss) + periodUs, periodUs, cb, bss);
    cliLogPrintf(kLog, 2, arp ? "KAT for ARP trig %d" : "KAT for NULL trig %d", n);
  } else {
    CorexTimer_Start(arp ? &p.keepAlive.arpTimer : &p.keepAlive.nullTimer, n * bi, 1, 0, 0, cb, bss);
  }
  return 0;
}

uint32_t stop_ka(tHalBssEntry* bss, bool arp, const char* name) {
  if (!ka_bss_ok(bss, name)) return 25;
  PwrSaveBssPsInfo& p = ps_of(bss);
  if (PwrSaveBssTimers* t = PwrSave_GetBssTimers(bss->bssIdx))
    PwrSave_NtbttTimerUnregister(arp ? &t->keepAlive2 : &t->keepAlive1);
  CorexTimer_Stop(arp ? &p.keepAlive.arpTimer : &p.keepAlive.nullTimer);
  cliLogPrintf(kLog, 2, arp ? "KAT for ARP stopped \r\n" : "KAT for NULL stopped \r\n");
  return 0;
}
}  // namespace

uint32_t slmPsStartArpKeepAliveTimer(tHalBssEntry* bss) { return start_ka(bss, true, "slmPsStartArpKeepAliveTimer"); }
uint32_t slmPsStopArpKeepAliveTimer(tHalBssEntry* bss) { return stop_ka(bss, true, "slmPsStopArpKeepAliveTimer"); }
uint32_t slmPsStartNullKeepAliveTimer(tHalBssEntry* bss) {
  return start_ka(bss, false, "slmPsStartNullKeepAliveTimer");
}
uint32_t slmPsStopNullKeepAliveTimer(tHalBssEntry* bss) { return stop_ka(bss, false, "slmPsStopNullKeepAliveTimer"); }
