// WMM power-save trigger timers (their expiries post job 27, whose work sends the
// AC's trigger and picks the next period), their restarts on traffic, the
// speculative PS-Poll, and the set-up of dynamic WMM power save at U-APSD entry.
#include <cstdint>
#include <initializer_list>

#include "cli_log.h"
#include "hal_cfg.h"
#include "hal_core.h"
#include "hal_ps.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_uapsd_cfg.h"
#include "pwrsave_bmps_tsf.h"
#include "pwrsave_engine.h"
#include "pwrsave_lock.h"
#include "pwrsave_rx.h"
#include "pwrsave_timer.h"
#include "pwrsave_uapsd.h"
#include "slm_main.h"
#include "slm_callees.h"

namespace {

constexpr uint32_t kLog = 4;
constexpr uint32_t kGroup = 0x3f;

bool valid(const tHalBssEntry* bss) { return bss && bss->bssIdx < 2 && (bss->flags & 1); }
PwrSaveBssPsInfo& ps_of(const tHalBssEntry* bss) { return *PwrSave_GetBssPsInfo(bss->bssIdx); }
uint32_t cfg(uint32_t id) { return halCfg_Value(halGetMacContext(), id); }
uint32_t group_of(uint32_t mask, uint32_t ac) { return mask >> (PWRSAVE_RX_GROUP_BITS * ac) & kGroup; }

void post_job(const tHalBssEntry* bss, uint8_t reason) {
  uint8_t job[SLM_JOB_LEN] = {PWRSAVE_TIMER_JOB};
  job[4] = bss->bssIdx;
  job[5] = reason & 0x0f;
  slmJobPost(job, 1);
}

void trg_expiry(void* arg, uint32_t ac, const char* prefix) {
  auto* bss = static_cast<tHalBssEntry*>(arg);
  if (!bss) {
    cliLogPrintf(kLog, 1, "%sUnknown Bss Ctxt", prefix);
    return;
  }
  if (!valid(bss)) {
    cliLogPrintf(kLog, 1, "%sInvalid Bss Indx", prefix);
    return;
  }
  const PwrSaveBssPsInfo& p = ps_of(bss);
  if (p.bDynWmmPs && p.uUapsdCurrentPmMode == 0) {
    cliLogPrintf(kLog, 4, "WMMPS: %sSI handling skipped", prefix);
    return;  // the timer keeps running
  }
  post_job(bss, static_cast<uint8_t>(PWRSAVE_TIMER_KIND_AC_TRIGGER + ac));
}

PwrSaveDalTimer* ac_timer(const tHalBssEntry* bss, uint32_t ac) {
  PwrSaveBssTimers* t = PwrSave_GetBssTimers(bss->bssIdx);
  return t && ac < 4 ? &t->uapsdTrigger[ac] : nullptr;
}

void start_ac_timer(PwrSaveDalTimer* t, tHalBssEntry* bss, uint32_t ac, uint64_t now, uint32_t periodUs) {
  CorexDalTsfBasedPeriodicTimer_Start(t, now + periodUs, periodUs, kPwrSaveAcTrgTimerCb[ac], bss);
}

}  // namespace

void PwrSave_BkTrgTimerCb(void* bss) { trg_expiry(bss, 0, "BKTrgFrm :"); }
void PwrSave_BeTrgTimerCb(void* bss) { trg_expiry(bss, 1, "BETrgFrm :"); }
void PwrSave_ViTrgTimerCb(void* bss) { trg_expiry(bss, 2, "VITrgFrm :"); }
void PwrSave_VoTrgTimerCb(void* bss) { trg_expiry(bss, 3, "VOTrgFrm :"); }
const PwrSaveAcTrgTimerCb kPwrSaveAcTrgTimerCb[4] = {PwrSave_BkTrgTimerCb, PwrSave_BeTrgTimerCb, PwrSave_ViTrgTimerCb,
                                                     PwrSave_VoTrgTimerCb};

void PwrSave_SpecPsPollTimerCb(void* arg) {
  auto* bss = static_cast<tHalBssEntry*>(arg);
  if (!bss) {
    cliLogPrintf(kLog, 1, "SpecPsPollTimer :Unknown Bss Ctxt");
    return;
  }
  if (!valid(bss)) {
    cliLogPrintf(kLog, 1, "SpecPsPollTimer :Invalid Bss Indx");
    return;
  }
  if (PwrSaveBssTimers* t = PwrSave_GetBssTimers(bss->bssIdx)) PwrSave_NtbttTimerUnregister(&t->specPsPoll);
  post_job(bss, PWRSAVE_TIMER_KIND_SPEC_PS_POLL);
}

void PwrSaveUtility_AcTrigTimerWork(uint32_t ac, tHalBssEntry* bss) {
  if (!bss || ac > 3) return;
  const uint32_t token = PwrSaveUtility_EnterLock();
  const PwrSaveBssPsInfo* p = bss->bssIdx < 2 ? &ps_of(bss) : nullptr;
  const bool wanted = valid(bss) && (!p->bDynWmmPs || ((p->uBssPsFlags & BSS_PS_UAPSD) && p->uUapsdCurrentPmMode == 1));
  if (!wanted) {
    PwrSaveUtility_ExitLock(token);
    cliLogPrintf(kLog, 4, "WMMPS: Trigger Frame dropped %d", bss->bssIdx);
    return;
  }
  uint32_t period = 0;
  if (PwrSaveUapsd_AcSiTimeout(ac, bss, &period) != 0) {
    const uint64_t now = PwrSave_GetBssTsf(bss);
    if (PwrSaveDalTimer* t = ac_timer(bss, ac)) {
      PwrSave_NtbttTimerUnregister(t);
      start_ac_timer(t, bss, ac, now, period);
    }
  }
  PwrSaveUtility_ExitLock(token);
}

void PwrSaveUtility_RestartAcTrigTimer(tHalBssEntry* bss, uint32_t ac, uint32_t mode) {
  if (!valid(bss) || ac > 3 || mode > 2) return;
  const uint32_t token = PwrSaveUtility_EnterLock();
  PwrSaveDalTimer* t = ac_timer(bss, ac);
  if (t && t->bStarted) {
    const uint64_t now = PwrSave_GetBssTsf(bss);
    const tHalUapsdAcParams& a = bss->psParams.uapsdAc[ac];
    const uint32_t s = a.serviceInterval * 1000u, u = a.delayInterval * 1000u;
    const uint32_t current = t->uPeriodUs;
    if (mode == 0 || (mode == 1 && current != s)) {
      PwrSave_NtbttTimerUnregister(t);
      start_ac_timer(t, bss, ac, now, s);
    } else if (mode == 2) {
      PwrSave_NtbttTimerUnregister(t);
      if (current == s)
        start_ac_timer(t, bss, ac, now, s);
      else if (current == u)
        start_ac_timer(t, bss, ac, now, u);
    }
  }
  PwrSaveUtility_ExitLock(token);
}

// --- Speculative PS-Poll -----------------------------------------------------------------
void SpecPsPollTimerHandler(tHalBssEntry* bss) {
  if (!bss) {
    cliLogPrintf(kLog, 1, "SpecPsPollTimerHandler :Unknown Bss Ctxt");
    return;
  }
  if (!valid(bss)) {
    cliLogPrintf(kLog, 1, "SpecPsPollTimerHandler :Invalid Bss Indx");
    return;
  }
  PwrSaveBssPsInfo& p = ps_of(bss);
  if (!(p.uBssPsFlags & BSS_PS_BMPS)) {
    cliLogPrintf(kLog, 2, "SpecPsPollTimerHandler :Bss %d is not in BMPS", bss->bssIdx);
    return;
  }
  PwrSaveSpecPsPoll& s = p.specPsPoll;
  const uint64_t now = PwrSave_GetBssTsf(bss);
  if (s.suspendInterval && s.ullSpecPsPollLastTsf < now &&
      now - s.ullSpecPsPollLastTsf >= s.suspendInterval * 1000ull) {
    cliLogPrintf(kLog, 2, "SpecPsPollTimerHandler :Bss %d, Stop Speculative Ps-Poll timer", bss->bssIdx);
    s.bSpecPsPollRestart = 1;
    return;
  }
  if (p.bmpsState == BMPS_STATE_DOZE)
    PwrSaveBmps_StartPsPoll(bss);
  else
    cliLogPrintf(kLog, 4, "SpecPsPollTimerHandler :Bss:%d BMPS state is %d and so not sending PS-Poll", bss->bssIdx,
                 p.bmpsState);
  PwrSaveBssTimers* t = PwrSave_GetBssTimers(bss->bssIdx);
  if (s.serviceInterval && t) {
    const uint32_t period = s.serviceInterval * 1000u;
    CorexDalTsfBasedPeriodicTimer_Start(&t->specPsPoll, now + period, period, PwrSave_SpecPsPollTimerCb, bss);
  } else {
    s.bSpecPsPollRestart = 1;
  }
}

void PwrSaveUtility_StartSpecPsPollTimer(tHalBssEntry* bss, uint32_t ac) {
  if (!valid(bss)) {
    cliLogPrintf(kLog, 1, "PwrSaveUtility_StartSpecPsPollTimer, Invalid Bss\n");
    return;
  }
  if (!PwrSave_IsStaRole(bss->systemRole)) {
    cliLogPrintf(kLog, 2, "PwrSaveUtility_StartSpecPsPollTimer, Bss:%d BssRole : %d unexpected\n", bss->bssIdx,
                 bss->systemRole);
    return;
  }
  PwrSaveBssPsInfo& p = ps_of(bss);
  if (!(p.uBssPsFlags & BSS_PS_BMPS)) {
    cliLogPrintf(kLog, 2, "PwrSaveUtility_StartSpecPsPollTimer, BSS: %d is not in BMPS\n", bss->bssIdx);
    return;
  }
  PwrSaveSpecPsPoll& s = p.specPsPoll;
  if (ac > 3 || !(s.acMask & (1u << ac))) {
    cliLogPrintf(kLog, 2, "PwrSaveUtility_StartSpecPsPollTimer, AC %d for BSS: %d is notconfigured in spec Ps-Poll AC Mask:%d\n",
                 ac, bss->bssIdx, s.acMask);
    return;
  }
  const uint64_t now = PwrSave_GetBssTsf(bss);
  PwrSaveBssTimers* t = PwrSave_GetBssTimers(bss->bssIdx);
  if (s.bSpecPsPollRestart == 1 && t) {
    const uint32_t period = s.serviceInterval ? s.serviceInterval * 1000u : 1000u;
    CorexDalTsfBasedPeriodicTimer_Start(&t->specPsPoll, now + period, period, PwrSave_SpecPsPollTimerCb, bss);
    cliLogPrintf(kLog, 2, "PwrSaveUtility_StartSpecPsPollTimer, started timer with period:%d for Bss:%d\n", period,
                 bss->bssIdx);
    s.bSpecPsPollRestart = 0;
  }
  s.ullSpecPsPollLastTsf = now;
}

// --- Set-up ------------------------------------------------------------------------------
void slmPsSetUapsdDeliveryAcs(tHalBssEntry* bss, uint32_t ac0, uint32_t ac1, uint32_t ac2, uint32_t ac3) {
  if (!bss || bss->bssIdx >= 2) return;
  ps_of(bss).uDelivAcMask = (ac0 ? 0x3Fu : 0) | (ac1 ? 0xFC0u : 0) | (ac2 ? 0x3F000u : 0) | (ac3 ? 0xFC0000u : 0);
}

uint32_t PwrSaveUapsd_FirstFullAc(uint32_t mask) {
  for (uint32_t ac : {1u, 0u, 2u, 3u})
    if (group_of(mask, ac) == kGroup) return ac;
  return 1;
}

void PwrSaveUapsd_LogDynWmmPsConfig(void) {
  static const char* const kNames[8] = {
      "WMMPS: cfgMaxUapsdConsecSp %d",          "WMMPS: cfgMaxUapsdConsecRxCnt %d",
      "WMMPS: cfgMaxUapsdConsecTxCnt %d",       "WMMPS: cfgMaxUapsdConsecRxCntMeasWindow %d",
      "WMMPS: cfgMaxUapsdConsecTxCntMeasWindow %d", "WMMPS: cfgMaxPsPollInWmmUapsdPsMode %d",
      "WMMPS: cfgMaxUapsdInactivityIntervals %d", "WMMPS: cfgEnableDynamicWmmPs %d"};
  for (uint32_t i = 0; i < 8; ++i) cliLogPrintf(kLog, 2, kNames[i], cfg(PWRSAVE_CFG_MAX_CONSEC_SP + i));
}

void PwrSaveUapsd_DynamicWmmPsInit(uint32_t bssIdx) {
  if (bssIdx >= 2) {
    cliLogPrintf(kLog, 2, "WMMPS %s Invalid BSSIDX passed %d", __func__, bssIdx);
    return;
  }
  tHalBssEntry* bss = halBssTableGetBssInfo(static_cast<uint8_t>(bssIdx));
  if (!valid(bss)) cliLogPrintf(kLog, 2, "WMMPS %s BSS is not valid %d", __func__, bssIdx);
  PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(bssIdx);
  p.uSwitchToPm0Alg = 15;
  p.uSwitchToPm1Alg = 3;
  p.uUapsdCurrentPmMode = 1;
  p.bPm0InProgress = p.bPm1InProgress = 0;
  p.ucTimAc = 0;
  p.uInactEvalCnt = p.uConsecSpCnt = p.uUapsdConsecRxCntRef = p.uUapsdConsecTxCntRef = 0;
  p.uInactTxRef = p.uInactRxRef = p.uInactThresh = 0;
  p.ucMaxPsPollInUapsd = static_cast<uint8_t>(cfg(PWRSAVE_CFG_MAX_PS_POLL));
  // The data-inactivity period: the shortest service interval of a delivery-enabled
  // AC, walked AC0 to AC3 (an AC without one ends the shortening), else the HAL's.
  uint32_t d = 0;
  for (uint32_t ac = 0; ac < 4 && bss; ++ac) {
    if (!group_of(p.uDelivAcMask, ac)) continue;
    const uint32_t si = bss->psParams.uapsdAc[ac].serviceInterval;
    if (d == 0 || d > si) d = si;
  }
  if (d == 0) d = gHalUapsdDefaultDiPeriodMs;
  p.ucDiPeriodMs = d;
  const uint32_t intervals = cfg(PWRSAVE_CFG_MAX_INACT_EVALS);
  for (uint32_t ac = 0; ac < 4 && bss; ++ac) {
    const uint32_t si = bss->psParams.uapsdAc[ac].serviceInterval;
    if (group_of(p.uDelivAcMask, ac) && si) p.uInactThresh += intervals * d / si;
  }
  const struct {
    const char* text;
    uint32_t value;
  } logs[] = {{"WMMPS uUapsdDataInactivityPeriod %d [%x]", p.ucDiPeriodMs},
              {"WMMPS uUapsdInactivityCntThresh %d [%x]", p.uInactThresh},
              {"WMMPS uUapsdCurrentPmMode %d [%x]", p.uUapsdCurrentPmMode},
              {"WMMPS uapsd_switch_to_pm0_mode_algo_control %d [%x]", p.uSwitchToPm0Alg},
              {"WMMPS uUapsdConsecServicePeriods %d [%x]", p.uConsecSpCnt},
              {"WMMPS uUapsdConsecRxCntRef %d [%x]", p.uUapsdConsecRxCntRef},
              {"WMMPS uUapsdConsecTxCntRef %d [%x]", p.uUapsdConsecTxCntRef},
              {"WMMPS switch_to_pm1_mode_algo_control %d [%x]", p.uSwitchToPm1Alg},
              {"WMMPS uUapsdInactivityIntervals %d [%x]", intervals}};
  for (const auto& l : logs) cliLogPrintf(kLog, 2, l.text, l.value, l.value);
  cliLogPrintf(kLog, 2, "WMMPS cfgMaxUapsdConsecRxCntMeasWindow %d", cfg(PWRSAVE_CFG_RX_ACT_PERIOD));
  cliLogPrintf(kLog, 2, "WMMPS cfgMaxUapsdConsecTxCntMeasWindow %d", cfg(PWRSAVE_CFG_TX_ACT_PERIOD));
  CorexTimer_Stop(&p.rxActTimer);
  CorexTimer_Stop(&p.txActTimer);
  PwrSaveUapsd_StartRxActivityTimer(bssIdx, 1);
  PwrSaveUapsd_StartTxActivityTimer(bssIdx, 1);
}

void PwrSaveUapsd_DynamicWmmPsDeInit(uint32_t bssIdx) {
  if (bssIdx >= 2) {
    cliLogPrintf(kLog, 2, "WMMPS %s Invalid BSSIDX passed %d", __func__, bssIdx);
    return;
  }
  if (!valid(halBssTableGetBssInfo(static_cast<uint8_t>(bssIdx))))
    cliLogPrintf(kLog, 2, "WMMPS %s BSS is not valid %d", __func__, bssIdx);
  PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(bssIdx);
  p.uUapsdCurrentPmMode = 1;
  p.uSwitchToPm0Alg = p.uSwitchToPm1Alg = 0;
  p.uInactEvalCnt = p.uConsecSpCnt = p.uUapsdConsecRxCntRef = p.uUapsdConsecTxCntRef = 0;
  p.ucDiPeriodMs = 0;
  p.uInactTxRef = p.uInactRxRef = p.uInactThresh = 0;
  p.bPm0InProgress = p.bPm1InProgress = 0;
  p.ucTimAc = 0;
  CorexTimer_Stop(&p.rxActTimer);
  CorexTimer_Stop(&p.txActTimer);
  CorexTimer_Stop(&p.inactTimer);
}

void PwrSaveUapsd_UpdateTimEnabledAc(uint32_t bssIdx) {
  if (bssIdx >= 2) {
    cliLogPrintf(kLog, 2, "WMMPS %s : %d is Invalid BSSIDX", __func__, bssIdx);
    return;
  }
  PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(bssIdx);
  p.ucTimAc = 0;
  if (!valid(halBssTableGetBssInfo(static_cast<uint8_t>(bssIdx))) || !(p.uBssPsFlags & BSS_PS_UAPSD)) return;
  for (uint32_t ac = 0; ac < 4; ++ac)
    if (!group_of(p.uDelivAcMask, ac)) p.ucTimAc = 1;
}
