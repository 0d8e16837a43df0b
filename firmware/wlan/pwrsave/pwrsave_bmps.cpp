// The BMPS doze cycle of a BSS: the TIM, TIM-cleared, DTIM and EOSP interrupt
// handlers, the choice between a trigger frame, PS-Polls and PM0 for buffered
// traffic, the PS-Poll exchange with its data window, the broadcast window after a
// DTIM, the More Data bit of legacy frames and the host's wake to PM0.
#include <cstring>

#include "cli_log.h"
#include "slm_coex.h"
#include "hal_intr_regs.h"
#include "hal_ps.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_bmps_tsf.h"
#include "pwrsave_pktflt.h"
#include "pwrsave_dma.h"
#include "pwrsave_engine.h"
#include "pwrsave_offload.h"
#include "pwrsave_ntbtt.h"
#include "pwrsave_lock.h"
#include "pwrsave_uapsd.h"
#include "pwrsave_rssi.h"
#include "pwrsave_tidelink.h"
#include "slm_common.h"
#include "slm_fw_rx_wq.h"
#include "slm_mcc.h"
#include "slm_callees.h"
#include "slm_pm_frm.h"
#include "slm_rx.h"
#include "slm_rx_route.h"
#include "slm_sw_templates.h"
#include "slm_tx.h"
#include "wlan_util_io.h"

namespace {

// Beacon interrupts, received frames and two timers drive a per-BSS state machine kept in
// bmpsState. From DOZE a TIM goes through fetch_buffered to PS_POLL or PM0_SENT, or sends a U-APSD
// trigger frame; a DTIM can open BCAST. The udata and bdata timers bound the waiting, and their
// expiry or a frame with More Data 0 leads back towards DOZE, from ACTIVE by way of a NULL with
// PM=1. While an MCC session is paused, sends are postponed by marking them in bMccPsPoll or
// bMccTrg. The TIM and DTIM handlers do their state work under the power-save lock.
constexpr uint32_t kLog = 4;
constexpr uint32_t kRegRxDmaCount = 0xFB08248C, kRegDpuTxCount = 0xFB081800;
constexpr uint32_t kRegRxpIntEnable = 0xFB080B20, kRxpPsPollBit = 0x1000;
// Same address and bit as PWRSAVE_REG_RXP_CFG and PWRSAVE_RXP_CFG_BET in pwrsave_beacon.h; that
// header's PWRSAVE_REG_BET is a different register.
constexpr uint32_t kRegBet = 0xFB080A5C, kBetOnBit = 1u << 30;
constexpr uint32_t kCloseIntr = 0x1000818;
constexpr uint32_t kSessionMcc = 2;
constexpr uint32_t kIntrBmpsExit = 106;
constexpr uint32_t kPsPollSrcBmps = 0;
constexpr uint8_t kTraceTim = 187, kTraceTimClear = 170, kTraceDtim = 204;
constexpr uint32_t kTidePsPollDone = 2, kTideHostAwake = 4, kTideActiveWindow = 5;
// uBssPsCtrl bits of the empty-TIM counter, the traffic mark and the EOSP and group
// reception bits.
constexpr uint32_t kEmptyTimCount = 0xff, kEmptyTimRunning = 1u << 8, kTrafficSeen = 1u << 18,
                   kEospArmed = 1u << 24, kDtimGroupRx = 1u << 25;
// uPsFeatures bits that need the firmware's offload processing.
constexpr uint32_t kOffloadMaskTim = 0xE010, kOffloadMaskDtim = 0xE018, kFeatBits1And3 = 0xA;
// The switch-to-PM0 algorithm bit of dynamic WMM power save: the PS-Poll count.
constexpr uint32_t kSwitchPm0PsPollCount = 0x8;

PwrSaveBssPsInfo& ps_of(const tHalBssEntry* bss) { return *PwrSave_GetBssPsInfo(bss->bssIdx); }
bool in_bmps(const PwrSaveBssPsInfo& p) { return (p.uBssPsFlags & BSS_PS_BMPS) != 0; }
bool is_mcc(const tHalBssEntry* bss) { return bss->ucSessionId == kSessionMcc; }
uint64_t tsf_of(const tHalBssEntry* bss) { return PwrSave_GetBssTsf(bss); }
// Absolute sum of the receive and transmit counters. Callers detect traffic by comparing it with
// uTrafficSnapshot, so the snapshot has to be retaken whenever one of the counters is reset.
uint32_t counts() { return WLAN_Util_RegRead(kRegRxDmaCount) + WLAN_Util_RegRead(kRegDpuTxCount); }
uint8_t ps_poll_retry(const PwrSaveBssPsInfo& p) { return static_cast<uint8_t>(p.uPsPollRetryWord); }
// The retry count shares its word with other data: only the low byte is replaced, so 0x12345602
// with v = 3 becomes 0x12345603.
void set_ps_poll_retry(PwrSaveBssPsInfo& p, uint32_t v) { p.uPsPollRetryWord = (p.uPsPollRetryWord & ~0xffu) | (v & 0xff); }
// The broadcast window in milliseconds sits in bits 18 to 25 of earlyWakeWord; the cast drops what
// lies above.
uint8_t bdata_timeout(const tHalBssEntry* bss) { return static_cast<uint8_t>(bss->psParams.earlyWakeWord >> 18); }

// Handlers taking a BSS entry check it first: false (and the log line) when it is
// missing or not valid.
bool check_bss(const tHalBssEntry* bss, const char* name) {
  // The index is tested before anything uses it to look up the power-save record, so handlers must
  // call this before ps_of().
  if (!bss || bss->bssIdx >= SLM_NUM_BSS) {
    cliLogPrintf(kLog, 1, "%s :Unknown Bss Ctxt", name);
    return false;
  }
  if (!(bss->flags & 1)) {
    cliLogPrintf(kLog, 1, "%s :Invalid Bss Indx", name);
    return false;
  }
  return true;
}

void coex_power_event() { slm2CxmPowerEventStub(3); }
void close_intr() { PwrSaveUtility_ClearMacRegBits(kCloseIntr); }

// Restarts beacon-miss accounting after a received beacon. The budget is the listen interval plus
// 3, but intervals 0 and 1 both give 3: an interval of 2 gives 5, and 1 gives 3, not 4.
void bcn_budget(PwrSaveBssPsInfo& p, const tHalBssEntry* bss) {
  const uint32_t li = bss->psParams.fwListenInterval;
  p.uBcnWaitBudget = li < 2 ? 3 : li + 3;
  p.uMissedAtLastCheck = p.uMissedWord = 0;
}

// One timer serves two waits: the answer to a PS-Poll (ucUdataTimeoutMs) and the active window
// (ucActiveWindowMs). The timeout handler tells them apart by bmpsState alone, so the state has to
// match the period started here.
void start_udata(PwrSaveBssPsInfo& p, tHalBssEntry* bss, uint32_t ms) {
  CorexTimer_Start(&p.udataTimer, ms, 0, 1, 0, PwrSaveBmps_UcastDataReceptionTimeoutHandler, bss);
}
void start_bdata(PwrSaveBssPsInfo& p, tHalBssEntry* bss) {
  CorexTimer_Start(&p.bdataTimer, bdata_timeout(bss), 0, 1, 0, PwrSaveBmps_BcastDataReceptionTimeoutHandler, bss);
}

void resume_mcc_timers(PwrSaveBssPsInfo& p) {
  // The pending flag makes this run once per request; it is cleared below, so a second call from
  // another exit of the PS-Poll exchange does nothing.
  if (!p.bMccResumePending) return;
  Common_PauseResumeBssTimers(3, 0, 2, 1);
  p.bMccPaused = 1;
  p.bMccResumePending = 0;
}

// The receive-routing rule: the BSS's frames stay on the firmware path while an
// offload or the packet filter needs them.
void apply_rx_routing(const tHalBssEntry* bss, uint32_t mask) {
  const uint32_t f = bss->psParams.uPsFeatures;
  // Any one bit of mask is enough, whereas bits 1 and 3 count only when both are set. The DTIM
  // mask adds bit 3 to the TIM mask, so that bit alone routes frames to the firmware on a DTIM but
  // not on a TIM. Nothing is undone here when no condition holds.
  if ((f & mask) || (f & kFeatBits1And3) == kFeatBits1And3 || PwrSave_GetOffloadFlags(bss->bssIdx) ||
      slmPktFltIsDisabled(bss->bssIdx) == 0)
    Common_UpdateDpuRxRoutingBitmap(bss->bssIdx, 1, 1);
}

// PM0: the BSS tells its access point it is awake and waits in PM0 SENT.
void go_pm0(PwrSaveBssPsInfo& p, tHalBssEntry* bss, uint8_t pm) {
  // pm goes into the NULL as its PM bit; callers pass the coexistence-active answer, so it is 0
  // only while coexistence is idle. The snapshot is taken before the frame is sent so that traffic
  // arriving afterwards counts as new, and the state is set first so that the frame's completion
  // finds PM0_SENT.
  PwrSave_ClearPm1Bss(bss->bssIdx);
  PwrSaveBmps_FwInDataPath(false);
  p.ucPsPollMoreData = p.ucPsPollMoreData2 = 0;
  p.uTrafficSnapshot = counts();
  p.bmpsState = BMPS_STATE_PM0_SENT;
  slmCommonLogPsEvent(3, 1, 0);
  PwrSaveBmps_SendNull(bss, pm);
}

// The empty-TIM counter after an active window without traffic.
void count_empty_tim(PwrSaveBssPsInfo& p, const tHalBssEntry* bss, uint32_t c) {
  const uint8_t limit = halPS_GetContext(nullptr)->emptyTimLimit;
  // c is the counters' absolute sum, not the growth since the snapshot, so one counted frame ends
  // the run. A limit of 0 turns the feature off, and once PS-Poll has been chosen there is nothing
  // left to count.
  if (c != 0 || limit == 0 || (p.uBssPsCtrl & BSS_PS_CTRL_USE_PS_POLL)) {
    p.uBssPsCtrl &= ~kEmptyTimRunning;
    return;
  }
  // Four listen intervals in TSF microseconds, as one beacon interval unit is 1024 us: listen
  // interval 1 and 100 units give 409600 us. TIMs further apart than this start a new run.
  const uint64_t span = uint64_t{bss->psParams.fwListenInterval} * bss->beaconInterval * 4096;
  // The first empty window only starts the run at 0, so the switch takes one window more than the
  // limit. With a limit of 2, three windows give 0, 1 and 2, and the third sets USE_PS_POLL.
  uint32_t n = p.uBssPsCtrl & kEmptyTimCount;
  if ((p.uBssPsCtrl & kEmptyTimRunning) && p.ullLastTimTsf - p.ullPrevTimTsf < span)
    n = (n + 1) & kEmptyTimCount;
  else
    n = 0;
  p.uBssPsCtrl = (p.uBssPsCtrl & ~kEmptyTimCount) | n | kEmptyTimRunning;
  if (n >= limit) p.uBssPsCtrl |= BSS_PS_CTRL_USE_PS_POLL;
}

// 1.7: how a TIM of a dozing BSS fetches the buffered traffic.
void fetch_buffered(PwrSaveBssPsInfo& p, tHalBssEntry* bss) {
  const uint32_t flags = p.uBssPsFlags;
  const bool uapsd = flags & BSS_PS_UAPSD, trigAll = flags & BSS_PS_TRIG_ALL, trigTim = flags & BSS_PS_TRIG_TIM;
  const bool dyn = p.bDynWmmPs != 0;
  const bool pmMode1 = p.uUapsdCurrentPmMode == 1;
  // With all ACs trigger-enabled, a PS-Poll is useful only if the TIM AC is set; otherwise the AC
  // does not matter.
  const bool timAcOk = !trigAll || p.ucTimAc;
  const bool countAlg = (p.uSwitchToPm0Alg & kSwitchPm0PsPollCount) != 0;
  // A trigger frame needs both TRIG_ALL and TRIG_TIM and, under dynamic WMM power save, the PM1
  // mode. This test comes first, so it wins even when USE_PS_POLL is set.
  if (uapsd && (!dyn || pmMode1) && trigAll && trigTim) {
    if (is_mcc(bss)) {
      // The wish is recorded before the pause check, so a paused MCC session returns without
      // sending but leaves the trigger marked.
      p.bMccTrg = 1;
      if (p.bMccPaused) return;
    }
    PwrSaveBmps_SendTrgFrm(bss, 1);
    p.uapsdAcState = 2;
    CorexTimer_Start(&p.uapsdTimer, bss->psParams.ucUapsdSpTimeoutMs, 0, 1, 0, PwrSaveUapsd_UapsdTimerHandler, bss);
    return;
  }
  // A legacy BSS polls if its maximum is not 0, and U-APSD without dynamic power save if not all
  // ACs are trigger-enabled. Dynamic power save in PM1 also needs a non-zero maximum when the
  // count algorithm is on. USE_PS_POLL overrides all of these. Combinations matching no branch,
  // such as dynamic power save already in PM0 mode, send nothing.
  const bool psPoll = (uapsd && dyn && pmMode1 && timAcOk && (!countAlg || p.ucMaxPsPollInUapsd)) ||
                      (uapsd && !dyn && !trigAll) || (!uapsd && bss->psParams.ucMaxPsPollBeforePm0) ||
                      (p.uBssPsCtrl & BSS_PS_CTRL_USE_PS_POLL);
  if (psPoll) {
    // Must precede the poll: the answer has to pass through the firmware for its More Data bit to
    // steer the exchange. It is done for a paused MCC session too.
    PwrSaveBmps_FwInDataPath(true);
    cliLogPrintf(kLog, 4, "WMMPS: TIM Set wants FW in DataPath TimAC %d", p.ucTimAc);
    if (is_mcc(bss)) {
      p.bMccPsPoll = 1;
      if (p.bMccPaused) return;
    }
    PwrSaveBmps_StartPsPoll(bss);
    return;
  }
  if (!uapsd && bss->psParams.ucMaxPsPollBeforePm0 == 0) {
    go_pm0(p, bss, static_cast<uint8_t>(slmCoexIsActiveForCurrentSession()));
    return;
  }
  // A maximum of 0 under the count algorithm means no PS-Poll at all, so the U-APSD code takes the
  // BSS to PM0 instead.
  if (uapsd && dyn && countAlg && pmMode1 && timAcOk && p.ucMaxPsPollInUapsd == 0) {
    cliLogPrintf(kLog, 2, "WMMPS: TS UMaxPsPoll is 0, so prepare Pm0 %d", p.ucTimAc);
    PwrSaveUapsd_StopActivityTimers(bss);
    PwrSaveUapsd_PrepareSwitchToPm0Mode(bss->bssIdx, 1);
  }
}

}  // namespace

PwrSaveBmpsStats gPwrSaveBmpsStats;

void PwrSaveBmps_SendNull(tHalBssEntry* bss, uint8_t pm) {
  slmPmSendFrm(PM_SRC_BMPS, pm, 1, 0, nullptr, nullptr, 0, bss->selfStaIdx, bss->peerStaIdx);
}

// The firmware is in the data path while any reason bit is set; this function owns only
// SLM_FWDP_PS. The hardware path changes only when the mask leaves or reaches zero, so repeated
// calls are harmless and other users keep the path when power save lets go. The TIM and DTIM
// handlers call it with the lock already held, so the lock has to nest.
void PwrSaveBmps_FwInDataPath(bool on) {
  const uint32_t token = PwrSaveUtility_EnterLock();
  const uint32_t bit = 1u << SLM_FWDP_PS;
  if (on) {
    const bool wasEmpty = slmFwDataPathMask == 0;
    slmFwDataPathMask |= bit;
    if (wasEmpty) slmRxWqPlaceFwInDataPath(SLM_FWDP_PS);
  } else if (slmFwDataPathMask & bit) {
    slmFwDataPathMask &= ~bit;
    if (slmFwDataPathMask == 0) slmRxWqRemoveFwFromDataPath(SLM_FWDP_PS);
  }
  PwrSaveUtility_ExitLock(token);
}

void PwrSaveBmps_TimIntrHandler(const tHalBssEntry* cbss, uint32_t) {
  if (!check_bss(cbss, "TIM Intr")) return;
  tHalBssEntry* bss = const_cast<tHalBssEntry*>(cbss);
  PwrSaveBssPsInfo& p = ps_of(bss);
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  const uint32_t token = PwrSaveUtility_EnterLock();
  // The RSSI samples and the receive hook below run even when the TIM interrupt is not armed; only
  // the state work is skipped then.
  if (!(p.uBssPsFlags & BSS_PS_BCN_WAIT)) coex_power_event();
  PwrSaveUtility_RecordRssiSample(bss);
  PwrSaveUtilitySaveAvgRssi(bss, 0, 0);
  WlanRxMgmtRt2Hal_InvokeRxHook(bss->bssIdx);
  if (!(p.uBssPsCtrl & BSS_PS_CTRL_TIM)) {
    PwrSaveUtility_ExitLock(token);
    return;
  }
  cliLogPrintf(kLog, 2, "+TS");
  CorexTimer_Stop(&p.ntbttBcnMissTimer);
  const uint64_t tsf = tsf_of(bss);
  if (in_bmps(p)) {
    // In the other states an exchange or a NULL is already under way, and starting a second fetch
    // would overwrite its state and timers. BCAST is let through here, unlike in the DTIM and
    // TIM-cleared handlers. Only the beacon time is kept and the interrupt is not closed.
    if ((p.bmpsState != BMPS_STATE_DOZE && p.bmpsState != BMPS_STATE_BCAST) || (g.uPsFlags & PS_FLAG_LINK_LOSS)) {
      p.ullLastBcnTsf = tsf;
      PwrSaveUtility_ExitLock(token);
      return;
    }
    ++gPwrSaveBmpsStats.tims;
    p.ullLastBcnTsf = tsf;
    p.uConsBcnMiss = 0;
    bcn_budget(p, bss);
    ++p.ucTimCount;
    // The old time must move before the new one is stored: count_empty_tim measures the gap
    // between these two when the active window closes.
    p.ullPrevTimTsf = p.ullLastTimTsf;
    p.ullLastTimTsf = tsf;
    PwrSave_TraceEvent(kTraceTim, tsf);
    if (is_mcc(bss)) p.mccSeen |= 1;
    // The beacon arrived, so the guard timer stops. The PM=1 NULL is not repeated here, since the
    // BSS is about to fetch traffic; the TIM-cleared handler is the one that repeats it.
    if (p.bmpsState == BMPS_STATE_DOZE && (p.uBssPsFlags & BSS_PS_PM1_RETRY)) {
      CorexTimer_Stop(&p.nullPm1BcnMissTimer);
      p.uBssPsFlags &= ~BSS_PS_PM1_RETRY;
    }
    if (p.bDynWmmPs && (p.uBssPsFlags & BSS_PS_UAPSD) && (p.uapsdAcState == 2 || p.uUapsdCurrentPmMode == 0))
      cliLogPrintf(kLog, 0, "WMMPS: FATAL uapsdAcState %d uUapsdCurrentPmMode  %d", p.uapsdAcState,
                   p.uUapsdCurrentPmMode);
    fetch_buffered(p, bss);
    apply_rx_routing(bss, kOffloadMaskTim);
  } else {
    p.ullLastBcnTsf = tsf;
  }
  close_intr();
  PwrSaveUtility_ExitLock(token);
}

void PwrSaveBmps_TimClearIntrHandler(const tHalBssEntry* cbss, uint32_t) {
  if (!check_bss(cbss, "TIM Clr Intr")) return;
  tHalBssEntry* bss = const_cast<tHalBssEntry*>(cbss);
  PwrSaveBssPsInfo& p = ps_of(bss);
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  if (p.ucBcnFltPeriod) coex_power_event();
  p.ullLastBcnTsf = tsf_of(bss);
  // With beacon early termination on, no RSSI sample is taken from this beacon.
  if (!(WLAN_Util_RegRead(kRegBet) & kBetOnBit)) {
    PwrSaveUtility_RecordRssiSample(bss);
    PwrSaveUtilitySaveAvgRssi(bss, 0, 0);
  }
  // When the chip woke only for its TBTT, the beacon is settled here without looking at the armed
  // bit or bmpsState. The early wake has to be recorded before uConsBcnMiss is cleared, because
  // the entry carries the misses that came before this beacon.
  if (g.bNtbttWake) {
    p.uEarlyWakeMs = bss->psParams.ucBcnRxWindowMs;
    PwrSaveBmps_RecordEarlyWake(bss, 0, static_cast<uint8_t>(p.uConsBcnMiss));
    p.uConsBcnMiss = 0;
    bcn_budget(p, bss);
    ++p.ucTimCount;
    PwrSave_TraceEvent(kTraceTimClear, p.ullLastBcnTsf);
    ++gPwrSaveBmpsStats.timClears;
    PwrSaveUtility_RearmNtbttTimer(0, bss);
    CorexTimer_Stop(&p.ntbttBcnMissTimer);
    if (!(p.uBssPsFlags & BSS_PS_BCN_WAIT)) PwrSaveUtility_RequestNtbttPwrDown(bss->bssIdx);
    return;
  }
  WlanRxMgmtRt2Hal_InvokeRxHook(bss->bssIdx);
  if (!(p.uBssPsCtrl & BSS_PS_CTRL_TIM_CLR)) return;
  // An earlier PM=1 NULL failed and the access point has nothing buffered, so it is sent again
  // now. The state becomes PM1_SENT, which makes the DOZE test further down return: no power-down
  // is requested until the NULL completes.
  if (in_bmps(p) && p.bmpsState == BMPS_STATE_DOZE && (p.uBssPsFlags & BSS_PS_PM1_RETRY)) {
    CorexTimer_Stop(&p.nullPm1BcnMissTimer);
    p.bmpsState = BMPS_STATE_PM1_SENT;
    p.uBssPsFlags &= ~BSS_PS_PM1_RETRY;
    cliLogPrintf(kLog, 2, "Retrying PM1");
    slmCommonLogPsEvent(1, 0, 0);
    PwrSaveBmps_SendNull(bss, 1);
  }
  CorexTimer_Stop(&p.ntbttBcnMissTimer);
  if (in_bmps(p) && (p.bmpsState != BMPS_STATE_DOZE || (g.uPsFlags & PS_FLAG_LINK_LOSS))) return;
  if (in_bmps(p)) {
    ++gPwrSaveBmpsStats.timClears;
    PwrSave_TraceEvent(kTraceTimClear, p.ullLastBcnTsf);
    p.uConsBcnMiss = 0;
    bcn_budget(p, bss);
    ++p.ucTimCount;
    if (is_mcc(bss)) p.mccSeen &= ~1u;
  }
  close_intr();
  // Outside BMPS the interrupt is closed but the chip is not asked to power down.
  if (in_bmps(p)) PwrSaveUtility_RequestPwrDown();
}

void PwrSaveBmps_DtimIntrHandler(const tHalBssEntry* cbss) {
  if (!check_bss(cbss, "DTIM Intr")) return;
  tHalBssEntry* bss = const_cast<tHalBssEntry*>(cbss);
  PwrSaveBssPsInfo& p = ps_of(bss);
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  const uint32_t token = PwrSaveUtility_EnterLock();
  if (p.uBssPsCtrl & BSS_PS_CTRL_DTIM) {
    if (p.ucBcnFltPeriod) coex_power_event();
    CorexTimer_Stop(&p.ntbttBcnMissTimer);
    PwrSaveUtility_RecordRssiSample(bss);
    // Group traffic is taken up only from DOZE. bBcastPending is cleared on this and every other
    // exit after the BSS check, so a stale mark cannot open a window at a later DTIM.
    if (in_bmps(p) && (p.bmpsState != BMPS_STATE_DOZE || (g.uPsFlags & PS_FLAG_LINK_LOSS))) {
      p.bBcastPending = 0;
      PwrSaveUtility_ExitLock(token);
      return;
    }
    if (in_bmps(p)) {
      PwrSave_TraceEvent(kTraceDtim, tsf_of(bss));
      ++gPwrSaveBmpsStats.dtims;
      // A non-zero answer means the DTIM can be ignored: the chip goes back to sleep with no
      // broadcast window and no firmware in the data path.
      if (PwrSaveBmps_IsDtimCheckAllowed(bss)) {
        PwrSaveUtility_RequestPwrDown();
        p.bBcastPending = 0;
        PwrSaveUtility_ExitLock(token);
        return;
      }
    }
    p.uBssPsCtrl |= kDtimGroupRx;
    PwrSaveBmps_FwInDataPath(true);
    apply_rx_routing(bss, kOffloadMaskDtim);
    // The group-reception bit and the routing above are set even outside BMPS, but the state moves
    // to BCAST only if a broadcast was marked as pending beforehand.
    if (p.bBcastPending == 1) {
      p.bmpsState = BMPS_STATE_BCAST;
      if (is_mcc(bss)) p.bMccBcast = 1;
    }
    close_intr();
  }
  p.bBcastPending = 0;
  PwrSaveUtility_ExitLock(token);
}

void PwrSaveBmps_EospIntrHandler(const tHalBssEntry* cbss) {
  if (!check_bss(cbss, "EOSP Intr")) return;
  PwrSaveBssPsInfo& p = ps_of(cbss);
  if (!(p.uBssPsCtrl & kEospArmed)) return;
  if (in_bmps(p) && (p.bmpsState != BMPS_STATE_DOZE || (gPwrSaveGlobalCtx.uPsFlags & PS_FLAG_LINK_LOSS))) return;
  close_intr();
  if (in_bmps(p)) PwrSaveUtility_RequestPwrDown();
}

// True only for session 0 with the host asleep and mcBcFilter equal to 3. A null BSS gives 0,
// which sends the caller down the full DTIM path.
uint32_t PwrSaveBmps_IsDtimCheckAllowed(const tHalBssEntry* bss) {
  return bss && bss->ucSessionId == 0 && gHalFwConfig.appsAwake == 0 && halPS_GetContext(nullptr)->mcBcFilter == 3;
}

void PwrSaveBmps_SendPsPoll(tHalBssEntry* bss) {
  ++ps_of(bss).uPsPollCount;
  slmSendPsPoll(kPsPollSrcBmps, bss->bssIdx);
}

// Starts a fresh exchange: the frame and retry counts go to 0, whereas uPsPollCount keeps running
// over all exchanges. Follow-up polls use PwrSaveBmps_SendPsPoll directly so that they do not
// reset these counts.
void PwrSaveBmps_StartPsPoll(tHalBssEntry* bss) {
  PwrSaveBssPsInfo& p = ps_of(bss);
  WLAN_Util_RegSetBits(kRegRxpIntEnable, kRxpPsPollBit);
  PwrSaveBmps_SendPsPoll(bss);
  if (is_mcc(bss)) p.bMccPsPoll = 0;
  ++gPwrSaveBmpsStats.psPollExchanges;
  p.bmpsState = BMPS_STATE_PS_POLL;
  p.ucPsPollMoreData = 0;
  set_ps_poll_retry(p, 0);
  start_udata(p, bss, bss->psParams.ucUdataTimeoutMs);
}

void PwrSaveBmps_UcastDataReceptionTimeoutHandler(void* arg) {
  tHalBssEntry* bss = static_cast<tHalBssEntry*>(arg);
  cliLogPrintf(kLog, 2, "UData Timeout...");
  if (!check_bss(bss, "UcastDataReceptionTimer")) return;
  PwrSaveBssPsInfo& p = ps_of(bss);
  // Dynamic WMM power save in PM0 mode has its own algorithm for going back to PM1, so this expiry
  // neither restarts the timer nor sends a NULL. A PS-Poll exchange is exempt and still gets its
  // retries.
  if (p.bDynWmmPs && p.bmpsState != BMPS_STATE_PS_POLL && (p.uBssPsFlags & BSS_PS_UAPSD) && p.uSwitchToPm1Alg &&
      p.uUapsdCurrentPmMode == 0 && p.bPm0InProgress == 0) {
    cliLogPrintf(kLog, 2, "WMMPS: Udata Timeout Aborted due to WMM PS in BMPS STATE %d", p.bmpsState);
    return;
  }
  if (p.bmpsState == BMPS_STATE_PS_POLL) {
    // The comparison is "greater than", so a limit of 1 allows two retries: counts 0 and 1 each
    // send again, and 2 gives up, after three PS-Polls in all.
    bool exhausted = ps_poll_retry(p) > gHalFwConfig.psPollRetryLimit;
    if (!exhausted) {
      set_ps_poll_retry(p, ps_poll_retry(p) + 1u);
      if (!is_mcc(bss)) {
        PwrSaveBmps_SendPsPoll(bss);
        start_udata(p, bss, bss->psParams.ucUdataTimeoutMs);
        return;
      }
      // An absent MCC session gives up at once, whatever retries remain. A paused one returns to
      // DOZE with bMccPsPoll set, so the poll stays marked as owed.
      if (slmMccIsAbsent(bss)) {
        exhausted = true;
      } else if (p.bMccPaused) {
        p.bMccPsPoll = 1;
        p.bmpsState = BMPS_STATE_DOZE;
        PwrSaveUtility_RequestPwrDown();
        return;
      } else {
        PwrSaveBmps_SendPsPoll(bss);
        p.bMccPsPoll = 0;
        start_udata(p, bss, bss->psParams.ucUdataTimeoutMs);
        return;
      }
    }
    if (is_mcc(bss)) {
      p.bMccPsPoll = 0;
      resume_mcc_timers(p);
    }
    const slmCoexBssRecord* c = slmCoexGetBssRecord(slmCoex_getActiveSessionBssIdx());
    // Coexistence state 1 keeps the exchange alive: the retry count restarts from 0 instead of the
    // BSS dozing. The record may be null, which counts as no such request.
    if (c && c->state == 1) {
      set_ps_poll_retry(p, 0);
      PwrSaveBmps_SendPsPoll(bss);
      start_udata(p, bss, bss->psParams.ucUdataTimeoutMs);
      return;
    }
    p.bmpsState = BMPS_STATE_DOZE;
    PwrSaveUtility_RequestPwrDown();
    return;
  }
  if (p.bmpsState != BMPS_STATE_ACTIVE) return;
  const uint32_t c = counts();
  PwrSave_TideLinkEvent(bss, kTideActiveWindow);
  const slmCoexBssRecord* coex = slmCoexGetBssRecord(slmCoex_getActiveSessionBssIdx());
  // Growth since the last snapshot, or coexistence state 1, buys another full window. The snapshot
  // moves up each time, so every window must show traffic of its own.
  if (p.uTrafficSnapshot < c || (coex && coex->state == 1)) {
    p.uTrafficSnapshot = c;
    start_udata(p, bss, bss->psParams.ucActiveWindowMs);
    p.uBssPsCtrl |= kTrafficSeen;
    // The transmit count's low 16 bits are at their top, so the register is cleared. The snapshot
    // is then the receive count alone, matching a sum whose transmit part is now 0; the old sum
    // would hide new traffic.
    if ((WLAN_Util_RegRead(kRegDpuTxCount) & 0xffff) == 0xffff) {
      WLAN_Util_RegWrite(kRegDpuTxCount, 0);
      p.uTrafficSnapshot = WLAN_Util_RegRead(kRegRxDmaCount);
    }
    return;
  }
  // A paused MCC session does not send its NULL now; the window is simply run again.
  if (is_mcc(bss) && p.bMccPaused) {
    p.uTrafficSnapshot = c;
    start_udata(p, bss, bss->psParams.ucActiveWindowMs);
    return;
  }
  p.bmpsState = BMPS_STATE_PM1_SENT;
  CorexTimer_Stop(&gPwrSaveGlobalCtx.dxeKeepTimer);
  slmCommonLogPsEvent(7, 0, 0);
  PwrSaveBmps_SendNull(bss, 1);
  // Reached only when the window closed without new traffic.
  count_empty_tim(p, bss, c);
}

void PwrSaveBmps_BcastDataReceptionTimeoutHandler(void* arg) {
  tHalBssEntry* bss = static_cast<tHalBssEntry*>(arg);
  cliLogPrintf(kLog, 2, "BData Timeout...");
  if (!check_bss(bss, "BcastDataReceptionTimer")) return;
  PwrSaveBssPsInfo& p = ps_of(bss);
  // The state changes only if the window is still open, but the cleanup and the power-down request
  // below happen in any state.
  if (p.bmpsState == BMPS_STATE_BCAST) p.bmpsState = BMPS_STATE_DOZE;
  p.uBssPsCtrl &= ~kDtimGroupRx;
  if (is_mcc(bss)) p.bMccBcast = 0;
  halIntrDisable(kIntrBmpsExit, 0, 0);
  PwrSaveUtility_RequestPwrDown();
}

// Called for a received frame with its More Data bit. stayAwake is written before the BSS check,
// so the caller gets a defined 0 even for an invalid BSS; it becomes 1 only when a paused MCC
// session postpones the next PS-Poll.
void PwrSaveBmps_ProcessLegMoreDataBit(uint32_t moreData, uint8_t* stayAwake, tHalBssEntry* bss) {
  *stayAwake = 0;
  if (!check_bss(bss, "ProcessLegMoreDataBit")) return;
  PwrSaveBssPsInfo& p = ps_of(bss);
  // The frame is counted before the maximum is compared. With a maximum of 3, the first two frames
  // bring another PS-Poll and the third takes a legacy BSS to PM0. Any frame also proves that the
  // access point answers, so the retries start over.
  ++p.ucPsPollMoreData;
  set_ps_poll_retry(p, 0);
  const bool uapsd = p.uBssPsFlags & BSS_PS_UAPSD, trigAll = p.uBssPsFlags & BSS_PS_TRIG_ALL;
  if (moreData) {
    if (!in_bmps(p)) return;
    if (p.bmpsState == BMPS_STATE_PS_POLL) {
      CorexTimer_Stop(&p.udataTimer);
      const bool dyn = p.bDynWmmPs != 0;
      const bool countAlg = (p.uSwitchToPm0Alg & kSwitchPm0PsPollCount) != 0;
      bool another;
      // The count limits polling only for legacy stations and for the dynamic count algorithm; the
      // other U-APSD cases depend on the trigger settings and the TIM AC. USE_PS_POLL then
      // overrides a negative answer, so a legacy BSS at its maximum keeps polling instead of going
      // to PM0.
      if (uapsd && dyn && p.uUapsdCurrentPmMode == 1) {
        another = countAlg ? ((p.ucTimAc || !trigAll) && p.ucPsPollMoreData < p.ucMaxPsPollInUapsd)
                           : (!trigAll || p.ucTimAc);
      } else {
        another = (uapsd && !dyn && !trigAll) || (!uapsd && p.ucPsPollMoreData < bss->psParams.ucMaxPsPollBeforePm0);
      }
      another = another || (p.uBssPsCtrl & BSS_PS_CTRL_USE_PS_POLL);
      if (another) {
        if (is_mcc(bss) && p.bMccPaused) {
          *stayAwake = 1;
          // The exchange is parked: the PS-Poll interrupt bit that PwrSaveBmps_StartPsPoll sets is
          // cleared, and the frame count returns to 0 for the poll that bMccPsPoll marks as owed.
          WLAN_Util_RegClearBits(kRegRxpIntEnable, kRxpPsPollBit);
          CorexTimer_Stop(&p.udataTimer);
          p.ucPsPollMoreData = 0;
          p.bmpsState = BMPS_STATE_DOZE;
          p.bMccPsPoll = 1;
        } else {
          if (is_mcc(bss)) p.bMccPsPoll = 1;
          PwrSaveBmps_SendPsPoll(bss);
          start_udata(p, bss, bss->psParams.ucUdataTimeoutMs);
        }
      } else if (!uapsd && p.ucPsPollMoreData >= bss->psParams.ucMaxPsPollBeforePm0) {
        p.uBssPsCtrl &= ~kDtimGroupRx;
        if (is_mcc(bss)) p.bMccPsPoll = 0;
        go_pm0(p, bss, static_cast<uint8_t>(slmCoexIsActiveForCurrentSession()));
      } else if (uapsd && dyn && countAlg && p.ucPsPollMoreData >= p.ucMaxPsPollInUapsd) {
        cliLogPrintf(kLog, 2, "TVK: TS UMaxPsPoll is 0, PsPoll %d CfgMax %d so prepare Pm0", p.ucPsPollMoreData,
                     p.ucMaxPsPollInUapsd);
        PwrSaveUapsd_StopActivityTimers(bss);
        PwrSaveUapsd_PrepareSwitchToPm0Mode(bss->bssIdx, 1);
      }
    } else if (p.bmpsState == BMPS_STATE_BCAST) {
      if (is_mcc(bss)) p.bMccBcast = 1;
      // More group frames follow, so the broadcast window starts again at its full length.
      CorexTimer_Stop(&p.bdataTimer);
      start_bdata(p, bss);
    }
    return;
  }
  // More Data 0 ends group reception even outside BMPS; the state changes below apply only inside
  // it.
  p.uBssPsCtrl &= ~kDtimGroupRx;
  if (!in_bmps(p)) return;
  if (p.bmpsState == BMPS_STATE_PS_POLL) {
    CorexTimer_Stop(&p.udataTimer);
    p.ucPsPollMoreData = 0;
    p.bmpsState = BMPS_STATE_DOZE;
    if (is_mcc(bss)) {
      resume_mcc_timers(p);
      p.bMccPsPoll = 0;
    }
    PwrSave_TideLinkEvent(bss, kTidePsPollDone);
  } else if (p.bmpsState == BMPS_STATE_BCAST || (p.bmpsState == BMPS_STATE_DOZE && p.bBcastPending == 1)) {
    cliLogPrintf(kLog, 2, "PwrSaveBmps_ProcessLegMoreDataBitlegmore:%x fw=%xbps=%x", moreData, slmFwDataPathMask,
                 p.bmpsState);
    // This also covers a last group frame that arrives in DOZE before the DTIM handler has run.
    // Clearing bBcastPending keeps that handler from opening a window for traffic already
    // received.
    CorexTimer_Stop(&p.bdataTimer);
    p.bBcastPending = 0;
    p.bmpsState = BMPS_STATE_DOZE;
    if (is_mcc(bss)) p.bMccBcast = 0;
  }
}

void PwrSaveBmps_HostAwakeToPm0(void) {
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  if (!g.uPm1BssMap) return;
  for (uint8_t b = 0; b < SLM_NUM_BSS; ++b) {
    tHalBssEntry* bss = halBssTableGetBssInfo(b);
    if (!bss || !(bss->flags & 1)) continue;
    PwrSaveBssPsInfo& p = ps_of(bss);
    const uint32_t scheme = slmCoexContext.opMode;
    // Only a dozing legacy BSS that would use PM0 anyway is woken: no NULL under way, no U-APSD,
    // no running scan, a PS-Poll maximum of 0, no speculative PS-Poll, and a coexistence mode
    // above 2 other than 7.
    if (!in_bmps(p) || p.bmpsState != BMPS_STATE_DOZE ||
        (p.uBssPsFlags & (BSS_PS_ENTER_NULL | BSS_PS_EXIT_NULL | BSS_PS_UAPSD)) ||
        (g.uPsFlags2 & PS_FLAG2_SCAN_RUNNING) || bss->psParams.ucMaxPsPollBeforePm0 != 0 || scheme <= 2 ||
        scheme == 7 || p.specPsPoll.specPsPollEn)
      continue;
    slmCommonLogPsEvent(0, 0, 0);
    // Goes straight to ACTIVE without passing through PM0_SENT, so the window starts here rather
    // than on the NULL's acknowledgement.
    p.bmpsState = BMPS_STATE_ACTIVE;
    PwrSaveBmps_SendNull(bss, 0);
    p.uTrafficSnapshot = counts();
    PwrSaveBmps_FwInDataPath(false);
    // The event comes before the timer start because TideLink can change ucActiveWindowMs, which
    // the next line reads.
    PwrSave_TideLinkEvent(bss, kTideHostAwake);
    start_udata(p, bss, bss->psParams.ucActiveWindowMs);
  }
}
