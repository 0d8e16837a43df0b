// U-APSD service periods and dynamic WMM power save: the trigger frame and its
// template, the service-period timeout, the per-AC service-interval periods, the
// activity tests that move a busy BSS to PM0 and the inactivity test that brings it
// back to PM1.
#include "pwrsave_uapsd.h"

#include <cstring>

#include "cli_log.h"
#include "hal_bmu.h"
#include "hal_cfg.h"
#include "hal_core.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_bmps_tsf.h"
#include "pwrsave_chip.h"
#include "slm_p2p.h"
#include "slm_tx.h"
#include "pwrsave_dma.h"
#include "pwrsave_engine.h"
#include "pwrsave_lock.h"
#include "slm_coex.h"
#include "pwrsave_pwrdown_seq.h"
#include "pwrsave_timer.h"
#include "slm_callees.h"
#include "slm_tx.h"
#include "wlan_util_io.h"

namespace {

constexpr uint32_t kLog = 4;
constexpr uint32_t kSessionMcc = 2;
constexpr uint32_t kRegNextFreeBd = 0xFB81082C, kRegPushWq6 = 0xFB800600;
constexpr uint32_t kTrgHdrOff = 44, kTrgHdrLen = 26, kTrgQueue = 9;
constexpr uint32_t kTxCntMax = 0xFFFF;

tHalBssEntry* entry(uint32_t bssIdx) { return bssIdx < 2 ? halBssTableGetBssInfo(static_cast<uint8_t>(bssIdx)) : nullptr; }
bool valid(const tHalBssEntry* bss) { return bss && bss->bssIdx < 2 && (bss->flags & 1); }
PwrSaveBssPsInfo& ps_of(const tHalBssEntry* bss) { return *PwrSave_GetBssPsInfo(bss->bssIdx); }
bool uapsd(const PwrSaveBssPsInfo& p) { return (p.uBssPsFlags & BSS_PS_UAPSD) != 0; }
uint32_t cfg(uint32_t id) { return halCfg_Value(halGetMacContext(), id); }
uint64_t tsf_of(const tHalBssEntry* bss) { return PwrSave_GetBssTsf(bss); }

void set_bits(uint8_t* b, uint32_t word, uint32_t shift, uint32_t width, uint32_t value) {
  uint32_t w;
  std::memcpy(&w, b + 4 * word, 4);
  const uint32_t mask = ((1u << width) - 1) << shift;
  w = (w & ~mask) | (value << shift & mask);
  std::memcpy(b + 4 * word, &w, 4);
}
// Frame byte n of a frame stored from `hdr` in the BD's big-endian words.
uint8_t& stored(uint8_t* b, uint32_t hdr, uint32_t n) {
  const uint32_t at = hdr + n;
  return b[(at & ~3u) + 3 - (at & 3)];
}

// Logs an index of 2 or more for `fn`; true when the index names a BSS record.
bool index_ok(uint32_t bssIdx, const char* fn) {
  if (bssIdx < 2) return true;
  cliLogPrintf(kLog, 2, "WMMPS %s : %d is Invalid BSSIDX", fn, bssIdx);
  return false;
}

void start_sp_timer(PwrSaveBssPsInfo& p, tHalBssEntry* bss) {
  CorexTimer_Stop(&p.uapsdTimer);
  CorexTimer_Start(&p.uapsdTimer, bss->psParams.ucUapsdSpTimeoutMs, 0, 1, 0, PwrSaveUapsd_UapsdTimerHandler, bss);
}

uint32_t read_rx_count() { return WLAN_Util_RegRead(PWRSAVE_REG_RX_DMA_CNT); }

// Registers the service-interval timer of every in-use AC with a service interval.
void arm_ac_timers(tHalBssEntry* bss, PwrSaveBssPsInfo& p) {
  PwrSaveBssTimers* t = PwrSave_GetBssTimers(bss->bssIdx);
  if (!t) return;
  for (uint32_t ac = 0; ac < 4; ++ac) {
    const uint32_t si = bss->psParams.uapsdAc[ac].serviceInterval;
    if (!(p.uAcSiFlags[ac] & 1) || si == 0) continue;
    const uint64_t now = tsf_of(bss);
    p.ullAcLastRxTsf[ac] = now;
    CorexDalTsfBasedPeriodicTimer_Start(&t->uapsdTrigger[ac], now + si * 1000ull, si * 1000u, kPwrSaveAcTrgTimerCb[ac],
                                        bss);
  }
}

const char* kDisabled = "WMMPS: %s Dyn. WMM PS Disabled";

}  // namespace

uint32_t PwrSaveUapsd_TxCountAfterWrapRule(const char* caller) {
  const uint32_t low = WLAN_Util_RegRead(PWRSAVE_REG_DPU_TX_CNT) & kTxCntMax;
  if (low == kTxCntMax) {
    WLAN_Util_RegWrite(PWRSAVE_REG_DPU_TX_CNT, 0);
    cliLogPrintf(kLog, 4, "WMMPS: %s : DPU Tx Pkt Cnt reset here", caller);
  } else if (kTxCntMax - low <= cfg(PWRSAVE_CFG_TX_ACT_THRESH)) {
    WLAN_Util_RegWrite(PWRSAVE_REG_DPU_TX_CNT, 0);
    cliLogPrintf(kLog, 4, "WMMPS: %s : DPU Tx Pkt Cnt reset here as its very close to max", caller);
  }
  return WLAN_Util_RegRead(PWRSAVE_REG_DPU_TX_CNT);
}

// --- Trigger frames ----------------------------------------------------------------------
void PwrSaveBmps_SendTrgFrm(const tHalBssEntry* bss, uint32_t ac) {
  if (!valid(bss) || ac > 3) return;
  PwrSaveBssPsInfo& p = ps_of(bss);
  if (p.uapsdAcState == 2) return;  // a service period is open
  if (p.bDynWmmPs && uapsd(p) && p.uUapsdCurrentPmMode == 0) return;
  const uint32_t bd = WLAN_Util_RegRead(kRegNextFreeBd) & 0x7ff;
  halBmu_TraceCommand("PwrSaveBmps_SendTrgFrm", __LINE__, 0xDEAD, bd, 0xDEAD);
  if (!bd) return;
  uint8_t b[128] = {};
  std::memcpy(b, p.trgFrmTemplate, PWRSAVE_TRG_FRM_LEN);
  set_bits(b, 5, 7, 5, kTrgQueue);
  const uint32_t up = bss->psParams.uapsdAc[ac].userPriority & 0xf;
  stored(b, kTrgHdrOff, 24) = static_cast<uint8_t>((stored(b, kTrgHdrOff, 24) & 0xf0) | up);
  set_bits(b, 4, 8, 4, up);
  slmCommonWriteBd(bd, b);
  halBmu_TraceCommand("PwrSaveBmps_SendTrgFrm", __LINE__, kRegPushWq6, bd, 6);
  WLAN_Util_RegWrite(kRegPushWq6, bd);
  p.ullPrevTrgTsf = p.ullLastTrgTsf;
  p.ullLastTrgTsf = PwrSave_ReadTsf1();
  ++p.uTrgFrmCnt;
}

void PwrSaveUapsd_BuildTrgFrmTemplate(tHalBssEntry* bss) {
  if (!valid(bss)) return;
  PwrSaveBssPsInfo& p = ps_of(bss);
  uint8_t* t = p.trgFrmTemplate;
  std::memset(t, 0, PWRSAVE_TRG_FRM_LEN);
  const tHalStaEntry* peer = halGetStaTableGetStaInfo(bss->peerStaIdx);
  const tHalStaEntry* self = halGetStaTableGetStaInfo(bss->selfStaIdx);
  t[3] = 25;
  set_bits(t, 0, 3, 1, 1);
  t[22] = bss->peerStaIdx;
  t[14] = kTrgHdrOff;
  set_bits(t, 4, 12, 2, 1);
  if (bss->ucSessionId == kSessionMcc) set_bits(t, 5, 12, 2, 1);
  if (peer) {
    set_bits(t, 0, 21, 3, peer->signature & 7);
    t[23] = peer->dpuIdx;
  }
  t[15] = kTrgHdrLen;
  set_bits(t, 4, 16, 16, kTrgHdrLen);
  set_bits(t, 3, 7, 9, PWRSAVE_TRG_FRM_LEN);
  // QoS NULL, To DS and Power Management; addresses AP, own, AP.
  stored(t, kTrgHdrOff, 0) = 0xC8;
  stored(t, kTrgHdrOff, 1) = 0x11;
  for (uint32_t i = 0; i < 6; ++i) {
    const uint8_t ap = peer ? peer->mac[i] : 0;
    stored(t, kTrgHdrOff, 4 + i) = ap;
    stored(t, kTrgHdrOff, 10 + i) = self ? self->mac[i] : 0;
    stored(t, kTrgHdrOff, 16 + i) = ap;
  }
}

void PwrSaveUapsd_UapsdTimerHandler(void* arg) {
  auto* bss = static_cast<tHalBssEntry*>(arg);
  if (!bss) {
    cliLogPrintf(kLog, 1, "UapsdTimer :Unknown Bss Ctxt");
    return;
  }
  if (!valid(bss)) {
    cliLogPrintf(kLog, 1, "UapsdTimer :Invalid Bss Indx");
    return;
  }
  PwrSaveBssPsInfo& p = ps_of(bss);
  if (p.uapsdAcState == 2) {
    p.uapsdAcState = 0;
    if (bss->ucSessionId == kSessionMcc && p.bMccResumePending) {
      Common_PauseResumeBssTimers(3, 0, 2, 1);
      p.bMccPaused = 1;
      p.bMccResumePending = 0;
    }
  }
  PwrSaveUtility_RequestPwrDown();
}

// --- Service-interval periods ------------------------------------------------------------
uint32_t PwrSaveUapsd_GetAcSiPeriod(tHalBssEntry* bss, uint32_t ac, uint32_t* periodUs) {
  if (!valid(bss) || ac > 3) return 0;
  PwrSaveBssTimers* t = PwrSave_GetBssTimers(bss->bssIdx);
  const PwrSaveBssPsInfo& p = ps_of(bss);
  const tHalUapsdAcParams& a = bss->psParams.uapsdAc[ac];
  // The AC record's words: the service interval, the inactivity time before the AC is
  // suspended, and the suspension interval used then.
  const uint32_t si = a.serviceInterval * 1000u, inact = a.suspendInterval, susp = a.delayInterval * 1000u;
  const uint32_t current = t ? t->uapsdTrigger[ac].uPeriodUs : 0;
  if (current != si && current != susp) {
    *periodUs = si;
    return 1;
  }
  const uint64_t now = tsf_of(bss);
  if (inact == 0 || p.ullAcLastRxTsf[ac] >= now || now - p.ullAcLastRxTsf[ac] < inact * 1000ull) return 0;
  if (current == susp) return 0;
  *periodUs = susp;
  return 1;
}

uint32_t PwrSaveUapsd_AcSiTimeout(uint32_t ac, tHalBssEntry* bss, uint32_t* periodUs) {
  if (!valid(bss) || ac > 3) return 0;
  PwrSaveBssPsInfo& p = ps_of(bss);
  const bool mcc = bss->ucSessionId == kSessionMcc;
  if (mcc && p.bMccPaused) {
    const uint32_t r = PwrSaveUapsd_GetAcSiPeriod(bss, ac, periodUs);
    p.abMccAcTrg[ac] = 1;
    if (p.uapsdAcState == 2) cliLogPrintf(kLog, 0, "WMMPS: FATAL uapsdAcState inconsistent %d", p.uapsdAcState);
    return r;
  }
  if (mcc) p.abMccAcTrg[ac] = 0;
  PwrSave_SuppressRxpTim(0);
  PwrSaveBmps_SendTrgFrm(bss, ac);
  p.uapsdAcState = 2;
  start_sp_timer(p, bss);
  return PwrSaveUapsd_GetAcSiPeriod(bss, ac, periodUs);
}

// --- Activity tests (PM1 to PM0) ---------------------------------------------------------
void PwrSaveUapsd_StartTxActivityTimer(uint32_t bssIdx, uint32_t reRef) {
  if (!index_ok(bssIdx, __func__)) return;
  tHalBssEntry* bss = entry(bssIdx);
  PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(bssIdx);
  const bool ok = valid(bss) && uapsd(p) && p.uUapsdCurrentPmMode == 1 && (p.uSwitchToPm0Alg & 2);
  if (!ok) {
    cliLogPrintf(kLog, 4, "WMMPS: %s failed to start bssId %d valid %d uapsdSession %d uapsdCurMode %d switch_to_pm0_algo %d",
                 __func__, bssIdx, valid(bss), uapsd(p), p.uUapsdCurrentPmMode, p.uSwitchToPm0Alg);
    return;
  }
  if (reRef) {
    p.uUapsdConsecTxCntRef = PwrSaveUapsd_TxCountAfterWrapRule(__func__);
    cliLogPrintf(kLog, 4, "WMMPS: uUapsdConsecTxCntRef = %d", p.uUapsdConsecTxCntRef);
  }
  CorexTimer_Stop(&p.txActTimer);
  CorexTimer_Start(&p.txActTimer, cfg(PWRSAVE_CFG_TX_ACT_PERIOD), 0, 0, 0, PwrSaveUapsd_TxActivityTimerHandler, bss);
}

void PwrSaveUapsd_StartRxActivityTimer(uint32_t bssIdx, uint32_t reRef) {
  if (!index_ok(bssIdx, __func__)) return;
  tHalBssEntry* bss = entry(bssIdx);
  PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(bssIdx);
  const bool ok = valid(bss) && uapsd(p) && p.uUapsdCurrentPmMode == 1 && (p.uSwitchToPm0Alg & 4);
  if (!ok) {
    cliLogPrintf(kLog, 4, "WMMPS: %s failed to start bssId %d valid %d uapsdSession %d uapsdCurMode %d switch_to_pm0_algo %d",
                 __func__, bssIdx, valid(bss), uapsd(p), p.uUapsdCurrentPmMode, p.uSwitchToPm0Alg);
    return;
  }
  if (reRef) {
    p.uUapsdConsecRxCntRef = read_rx_count();
    cliLogPrintf(kLog, 4, "WMMPS: uUapsdConsecRxCntRef = %d", p.uUapsdConsecRxCntRef);
  }
  CorexTimer_Stop(&p.rxActTimer);
  CorexTimer_Start(&p.rxActTimer, cfg(PWRSAVE_CFG_RX_ACT_PERIOD), 0, 0, 0, PwrSaveUapsd_RxActivityTimerHandler, bss);
}

void PwrSaveUapsd_StopActivityTimers(tHalBssEntry* bss) {
  if (!bss || bss->bssIdx >= 2) return;
  PwrSaveBssPsInfo& p = ps_of(bss);
  CorexTimer_Stop(&p.rxActTimer);
  CorexTimer_Stop(&p.txActTimer);
}

void PwrSaveUapsd_TxActivityTimerHandler(void* arg) {
  auto* bss = static_cast<tHalBssEntry*>(arg);
  if (!valid(bss)) return;
  PwrSaveBssPsInfo& p = ps_of(bss);
  if (p.uSwitchToPm0Alg == 0) {
    cliLogPrintf(kLog, 4, "WMMPS: Tx Activity Timer Aborted");
    return;
  }
  if (gPwrSaveGlobalCtx.uPsFlags2 & PS_FLAG2_SCAN_RUNNING) {
    PwrSaveUapsd_StartTxActivityTimer(bss->bssIdx, 0);
    cliLogPrintf(kLog, 4, "WMMPS: DYN WMM PS Tx Activity Timer bypassed (Scan in progress)");
    return;
  }
  uint32_t count = WLAN_Util_RegRead(PWRSAVE_REG_DPU_TX_CNT);
  uint32_t delta = 0;
  if (p.uUapsdConsecTxCntRef > count)
    cliLogPrintf(kLog, 0, "WMMPS: FATAL %s inconsistent counter value", __func__);
  else
    delta = count - p.uUapsdConsecTxCntRef;
  count = PwrSaveUapsd_TxCountAfterWrapRule(__func__);
  cliLogPrintf(kLog, 4, "WMMPS: U-Tx-Activity B %d Tsf LO[%x] RefCnt [%d] uDpuTxPktCnt [%d] TxCntDelta [%d]",
               bss->bssIdx, static_cast<uint32_t>(tsf_of(bss)), p.uUapsdConsecTxCntRef, count, delta);
  const uint32_t thresh = cfg(PWRSAVE_CFG_TX_ACT_THRESH);
  if (thresh > delta) {
    p.uUapsdConsecTxCntRef = count;
    PwrSaveUapsd_StartTxActivityTimer(bss->bssIdx, 0);
    return;
  }
  cliLogPrintf(kLog, 2, "TVK: Tx Activity %d Surpassed Limit of %d for BSS %d", delta, thresh, bss->bssIdx);
  if (p.bPm1InProgress == 0) {
    CorexTimer_Stop(&p.rxActTimer);
    PwrSaveUapsd_PrepareSwitchToPm0Mode(bss->bssIdx, 1);
  } else {
    p.uUapsdConsecTxCntRef = count;
    PwrSaveUapsd_StartTxActivityTimer(bss->bssIdx, 0);
    cliLogPrintf(kLog, 0, "WMMPS: FATAL pm1 in progress, aborted the entry to pm0 mode");
  }
}

void PwrSaveUapsd_RxActivityTimerHandler(void* arg) {
  auto* bss = static_cast<tHalBssEntry*>(arg);
  if (!valid(bss)) return;
  PwrSaveBssPsInfo& p = ps_of(bss);
  if (p.uSwitchToPm0Alg == 0) {
    cliLogPrintf(kLog, 4, "WMMPS: Rx Activity Timer Aborted");
    return;
  }
  if (gPwrSaveGlobalCtx.uPsFlags2 & PS_FLAG2_SCAN_RUNNING) {
    PwrSaveUapsd_StartRxActivityTimer(bss->bssIdx, 0);
    cliLogPrintf(kLog, 4, "WMMPS: DYN WMM PS Rx Activity Timer bypassed (Scan in progress)");
    return;
  }
  const uint32_t count = read_rx_count();
  uint32_t delta = 0;
  if (p.uUapsdConsecRxCntRef > count)
    cliLogPrintf(kLog, 0, "WMMPS: FATAL %s inconsistent counter value", __func__);
  else
    delta = count - p.uUapsdConsecRxCntRef;
  cliLogPrintf(kLog, 4, "WMMPS: U-Rx-Activity  B %d Tsf LO[%x] RefCnt [%d] uRxpDmaCnt [%d] RxCntDelta [%d]",
               bss->bssIdx, static_cast<uint32_t>(tsf_of(bss)), p.uUapsdConsecRxCntRef, count, delta);
  const uint32_t thresh = cfg(PWRSAVE_CFG_RX_ACT_THRESH);
  // Unlike the TX test, a delta equal to the threshold is not yet heavy traffic.
  if (delta <= thresh) {
    p.uUapsdConsecRxCntRef = count;
    PwrSaveUapsd_StartRxActivityTimer(bss->bssIdx, 0);
    return;
  }
  cliLogPrintf(kLog, 2, "WMMPS: Rx Activity %d Surpassed Limit of %d for BSS %d", delta, thresh, bss->bssIdx);
  if (p.bPm1InProgress == 0) {
    CorexTimer_Stop(&p.txActTimer);
    PwrSaveUapsd_PrepareSwitchToPm0Mode(bss->bssIdx, 1);
  } else {
    p.uUapsdConsecRxCntRef = count;
    PwrSaveUapsd_StartRxActivityTimer(bss->bssIdx, 0);
    cliLogPrintf(kLog, 0, "WMMPS: FATAL pm1 in progress, aborted the entry to pm0 mode");
  }
}

void PwrSaveUapsd_ReInitDynWmmPsOperation(uint32_t bssIdx) {
  if (!index_ok(bssIdx, __func__)) return;
  PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(bssIdx);
  if (!p.bDynWmmPs) cliLogPrintf(kLog, 2, kDisabled, __func__);
  PwrSaveUapsd_StartRxActivityTimer(bssIdx, 1);
  PwrSaveUapsd_StartTxActivityTimer(bssIdx, 1);
  if (!uapsd(p)) return;
  if (p.uUapsdCurrentPmMode == 0) {
    cliLogPrintf(kLog, 0, "WMMPS: FATAL BssIdx %d in inconsistent Dyn WMM PS State", bssIdx);
    return;
  }
  if (p.uSwitchToPm0Alg & 1) p.uConsecSpCnt = 0;
  if (p.uSwitchToPm0Alg & 8) p.ucPsPollMoreData = 0;
  cliLogPrintf(kLog, 2, "WMMPS: BssIdx %d - Consec. SP & PS POLL sent counters reset", bssIdx);
}

// --- Data inactivity (PM0 to PM1) ---------------------------------------------------------
void PwrSaveUapsd_StartDataInactivityTimer(uint32_t bssIdx, uint32_t reRef) {
  if (!index_ok(bssIdx, __func__)) return;
  tHalBssEntry* bss = entry(bssIdx);
  PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(bssIdx);
  const bool ok = valid(bss) && uapsd(p) && p.uUapsdCurrentPmMode == 0 && p.uSwitchToPm0Alg == 0 &&
                  p.uSwitchToPm1Alg != 0 && p.ucDiPeriodMs != 0;
  if (!ok) {
    cliLogPrintf(kLog, 4, "WMMPS: %s failed to start B %d V %d UAPSD %d Mode %d pm0_algo %d pm1_algo %d DI-Period %d",
                 __func__, bssIdx, valid(bss), uapsd(p), p.uUapsdCurrentPmMode, p.uSwitchToPm0Alg, p.uSwitchToPm1Alg,
                 p.ucDiPeriodMs);
    return;
  }
  if (reRef) {
    p.uInactTxRef = PwrSaveUapsd_TxCountAfterWrapRule(__func__);
    p.uInactRxRef = read_rx_count();
    p.uInactEvalCnt = 0;
    cliLogPrintf(kLog, 4, "WMMPS: Inactivty Ref TxCnt = %d RxCnt = %d", p.uInactTxRef, p.uInactRxRef);
  }
  CorexTimer_Stop(&p.inactTimer);
  CorexTimer_Start(&p.inactTimer, p.ucDiPeriodMs, 0, 0, 0, PwrSaveUapsd_DataInactivityTimerHandler, bss);
}

void PwrSaveUapsd_DataInactivityTimerHandler(void* arg) {
  auto* bss = static_cast<tHalBssEntry*>(arg);
  if (!bss || bss->bssIdx >= 2) return;
  PwrSaveBssPsInfo& p = ps_of(bss);
  cliLogPrintf(kLog, 4, "WMMPS: U IA Timer [%x]", p.bmpsState);
  if (!valid(bss) || !uapsd(p) || p.uSwitchToPm0Alg != 0 || p.uUapsdCurrentPmMode != 0 || p.uSwitchToPm1Alg == 0)
    return;
  if (p.bPm0InProgress) {
    PwrSaveUapsd_StartDataInactivityTimer(bss->bssIdx, 1);
    return;
  }
  ++p.uInactEvalCnt;
  if (gPwrSaveGlobalCtx.uPsFlags2 & PS_FLAG2_SCAN_RUNNING) {
    cliLogPrintf(kLog, 4, "WMMPS: U IA Eval bypassed- Scan in progress");
    PwrSaveUapsd_StartDataInactivityTimer(bss->bssIdx, 0);
    return;
  }
  if (!(p.uBssPsFlags & BSS_PS_TRIG_TIM) && p.uInactEvalCnt >= cfg(PWRSAVE_CFG_MAX_INACT_EVALS)) {
    PwrSaveUapsd_StartDataInactivityTimer(bss->bssIdx, 0);
    return;
  }
  const uint32_t tx = WLAN_Util_RegRead(PWRSAVE_REG_DPU_TX_CNT), rx = read_rx_count();
  cliLogPrintf(kLog, 4, "WMMPS: U IA Eval RefCnt Tx %d Rx %d CurTxCnt %d curRxCnt %d", p.uInactTxRef, p.uInactRxRef,
               tx, rx);
  bool failed = false;
  if (p.uSwitchToPm1Alg & 1) {
    if (p.uInactTxRef > tx) {
      cliLogPrintf(kLog, 0, "WMMPS: FATAL U IA Eval - Inconsis. Tx IA Ref");
      failed = true;
    } else if (tx - p.uInactTxRef <= p.uInactThresh) {
      cliLogPrintf(kLog, 4, "WMMPS: Tx Inactivity pass -prepare PM1 B %d TxDelta %d", bss->bssIdx, tx - p.uInactTxRef);
    } else {
      cliLogPrintf(kLog, 4, "WMMPS: Tx Inactivity fail - B %d TxDelta %d", bss->bssIdx, tx - p.uInactTxRef);
      failed = true;
    }
  }
  if (!failed && (p.uSwitchToPm1Alg & 2)) {
    if (p.uInactRxRef > rx) {
      cliLogPrintf(kLog, 0, "WMMPS: FATAL U IA Eval - Inconsis. Tx IA Ref");
      failed = true;
    } else if (rx - p.uInactRxRef <= p.uInactThresh) {
      cliLogPrintf(kLog, 4, "WMMPS: Rx Inactivity pass -prepare PM1 B %d RxDelta %d", bss->bssIdx, rx - p.uInactRxRef);
    } else {
      cliLogPrintf(kLog, 4, "WMMPS: Rx Inactivity fail - B %d RxDelta %d", bss->bssIdx, rx - p.uInactRxRef);
      failed = true;
    }
  }
  if (failed)
    PwrSaveUapsd_StartDataInactivityTimer(bss->bssIdx, 1);
  else
    PwrSaveUapsd_PrepareSwitchToPm1Mode(bss->bssIdx, 1);
}

// --- The switches -------------------------------------------------------------------------
void PwrSaveUapsd_PrepareSwitchToPm0Mode(uint32_t bssIdx, uint32_t sendNull) {
  if (!index_ok(bssIdx, __func__)) return;
  tHalBssEntry* bss = entry(bssIdx);
  PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(bssIdx);
  if (!p.bDynWmmPs) cliLogPrintf(kLog, 2, kDisabled, __func__);
  cliLogPrintf(kLog, 2, "WMMPS: prepare pm0 :: Current BMPS STATE:: %d", p.bmpsState);
  PwrSaveUtility_MacIntrHoldEnter();
  const uint64_t before = bss ? tsf_of(bss) : 0;
  if (valid(bss) && uapsd(p) && p.uUapsdCurrentPmMode == 1 && p.bPm1InProgress == 0 && p.uSwitchToPm0Alg != 0) {
    cliLogPrintf(kLog, 2, "WMMPS: Preparing PM-0");
    p.uSwitchToPm0Alg = 0;
    p.uSwitchToPm1Alg = 3;
    p.uUapsdCurrentPmMode = 0;
    p.bPm0InProgress = 1;
    if (PwrSaveBssTimers* t = PwrSave_GetBssTimers(bssIdx))
      for (uint32_t ac = 0; ac < 4; ++ac)
        if (p.uAcSiFlags[ac] & 1) PwrSave_NtbttTimerUnregister(&t->uapsdTrigger[ac]);
    PwrSaveBmps_FwInDataPath(false);
    cliLogPrintf(kLog, 2, "WMMPS: PM0 removed FW in DataPath");
    PwrSaveUapsd_StartDataInactivityTimer(bssIdx, 1);
    if (p.uapsdAcState == 2) {
      PwrSaveUapsd_UapsdTimerHandler(bss);
      cliLogPrintf(kLog, 2, "WMMPS: Graceful UAPSD session abort");
    }
  } else {
    cliLogPrintf(kLog, 2, "WMMPS: prepare to pm0 failed");
    cliLogPrintf(kLog, 2, "WMMPS: bss %d valid %d uapsd %d uapsd_pm_ode %d pm1_progress %d pm0_algo %d", bssIdx,
                 valid(bss), uapsd(p), p.uUapsdCurrentPmMode, p.bPm1InProgress, p.uSwitchToPm0Alg);
  }
  const uint64_t after = bss ? tsf_of(bss) : 0;
  PwrSaveUtility_MacIntrHoldExit();
  cliLogPrintf(kLog, 4, "WMMPS: Pm0 prep Lock Time = profileTsfHi = %x profileTsfLo = %x",
               static_cast<uint32_t>((after - before) >> 32), static_cast<uint32_t>(after - before));
  if (!sendNull || !bss) return;
  PwrSave_ClearPm1Bss(static_cast<uint8_t>(bssIdx));
  PwrSaveUapsd_TxCountAfterWrapRule(__func__);
  p.ucPsPollMoreData = 0;
  p.ucPsPollMoreData2 = 0;
  p.uTrafficSnapshot = read_rx_count() + WLAN_Util_RegRead(PWRSAVE_REG_DPU_TX_CNT);
  p.bmpsState = BMPS_STATE_PM0_SENT;
  PwrSaveBmps_SendNull(bss, 0);
}

void PwrSaveUapsd_PrepareSwitchToPm1Mode(uint32_t bssIdx, uint32_t sendNull) {
  if (!index_ok(bssIdx, __func__)) return;
  tHalBssEntry* bss = entry(bssIdx);
  PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(bssIdx);
  if (!p.bDynWmmPs) cliLogPrintf(kLog, 2, kDisabled, __func__);
  cliLogPrintf(kLog, 2, "WMMPS: prepare pm1 :: Current BMPS STATE:: %d", p.bmpsState);
  PwrSaveUtility_MacIntrHoldEnter();
  const uint64_t before = bss ? tsf_of(bss) : 0;
  if (valid(bss) && uapsd(p) && p.uUapsdCurrentPmMode == 0 && p.bPm0InProgress == 0 && p.uSwitchToPm1Alg != 0) {
    cliLogPrintf(kLog, 2, "WMMPS: Preparing PM-1");
    CorexTimer_Stop(&p.inactTimer);
    p.uSwitchToPm1Alg = 0;
    p.uSwitchToPm0Alg = 15;
    p.uUapsdCurrentPmMode = 1;
    p.bPm1InProgress = 1;
    PwrSaveUapsd_ReInitDynWmmPsOperation(bssIdx);
    arm_ac_timers(bss, p);
    PwrSaveBmps_FwInDataPath(true);
    cliLogPrintf(kLog, 2, "WMMPS: prepare PM1 wants FW in DataPath");
    if (p.uapsdAcState == 2) {
      cliLogPrintf(kLog, 0, "WMMPS: FATAL :: During prepare pm1 state, inconsisten uapsdAcState seen");
      cliLogPrintf(kLog, 0, "WMMPS: This mostly means in pm0 mode, some logic trigger a UAPSD period");
    }
  } else {
    cliLogPrintf(kLog, 2, "WMMPS: prepare to pm1 failed");
    cliLogPrintf(kLog, 4, "WMMPS: %s failed to start B %d V %d UAPSD %d Mode %d pm0_algo %d pm1_algo %d DI-Period %d",
                 __func__, bssIdx, valid(bss), uapsd(p), p.uUapsdCurrentPmMode, p.uSwitchToPm0Alg, p.uSwitchToPm1Alg,
                 p.ucDiPeriodMs);
  }
  const uint64_t after = bss ? tsf_of(bss) : 0;
  PwrSaveUtility_MacIntrHoldExit();
  cliLogPrintf(kLog, 4, "WMMPS: Pm1 prep Lock Time = profileTsfHi = %x profileTsfLo = %x",
               static_cast<uint32_t>((after - before) >> 32), static_cast<uint32_t>(after - before));
  if (!sendNull || !bss) return;
  p.bmpsState = BMPS_STATE_PM1_SENT;
  p.uBssPsFlags &= ~BSS_PS_PM1_RETRY;
  p.uBssPsCtrl &= ~BSS_PS_CTRL_REGULATE_NULL;
  PwrSaveBmps_SendNull(bss, 1);
  PwrSave_SetPm1Bss(static_cast<uint8_t>(bssIdx));
}

uint32_t PwrSaveUapsd_ResetToPm1Mode(uint32_t wakeUp) {
  const uint32_t token = PwrSaveUtility_EnterLock();
  for (uint32_t i = 0; i < 2; ++i) {
    tHalBssEntry* bss = entry(i);
    if (!valid(bss)) continue;
    PwrSaveBssPsInfo& p = ps_of(bss);
    if (wakeUp == 1) Common_RestoreBtqmOnWakeUp(bss->bssIdx);
    if (bss->ucSessionId == kSessionMcc) {
      if (wakeUp == 1) P2P_PowerUp(bss->bssIdx);
      if (wakeUp == 0) P2P_PowerDownHook(bss->bssIdx);
    }
    if (wakeUp != 0 || !p.bDynWmmPs || !uapsd(p)) continue;
    if (p.uUapsdCurrentPmMode != 0 && p.uSwitchToPm0Alg != 0) continue;
    p.uUapsdCurrentPmMode = 1;
    p.uSwitchToPm1Alg = 0;
    p.uSwitchToPm0Alg = 15;
    p.bPm1InProgress = 0;
    p.uConsecSpCnt = 0;
    arm_ac_timers(bss, p);
    cliLogPrintf(kLog, 2, "WMMPS: DYN WMM PS reset to PM1 mode");
  }
  PwrSaveUtility_ExitLock(token);
  return 1;
}

void PwrSaveUapsd_ScanStartStop(uint32_t scanEnded) {
  PwrSaveUtility_MacIntrHoldEnter();
  for (uint8_t b = 0; b < 2; ++b) {
    const tHalBssEntry* bss = halBssTableGetBssInfo(b);
    if (!valid(bss) || !uapsd(ps_of(bss))) continue;
    if (scanEnded)
      cliLogPrintf(kLog, 4, "WMMPS: DYN WMM PS SCAN ENDS");
    else
      cliLogPrintf(kLog, 4, "WMMPS: DYN WMM PS SCAN STARTS");
  }
  PwrSaveUtility_MacIntrHoldExit();
}
