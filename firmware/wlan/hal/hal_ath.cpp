// Adaptive receive threshold (see hal_ath.h).
#include "hal_ath.h"

#include "agc_reg_map.h"
#include "hal_cfg.h"
#include "hal_context.h"
#include "hal_table_entries.h"
#include "hal_internal.h"
#include "hal_phy.h"
#include "hal_table.h"
#include "pwrsave_lock.h"
#include "slm_fw_rx_wq.h"
#include "slm_links.h"
#include "slm_mcc.h"
#include "slm_rx.h"
#include "slm_tx.h"
#include "wlan_log.h"
#include "wlan_util_io.h"

// Raises and lowers receiver thresholds so that the rate of false detections stays inside a band.
// Registered BSSes on a single 2.4 GHz channel start a cycle of two timers: the period timer opens
// a short sample window, and the window's timer closes it, evaluates RSSI and detection counters,
// writes new thresholds and arms the period again. The cycle's state lives in one static context,
// where "running" permits the cycle and "armed" says that a period or window is outstanding. Scans
// pause the adjustment without stopping the timers. Module start must come first, because the
// handlers find the context through the MAC context.
tAthContext athContext;

// The order matters: ath_UpdateTrafficCount treats the first two registers as 32-bit counters and
// the others as 16-bit ones.
const uint32_t athTrafficRegs[ATH_TRAFFIC_COUNTERS] = {0xfb080858, 0xfb08085c, 0xfb012078, 0xfb012098,
                                                       0xfb01209c, 0xfb01207c, 0xfb012080, 0xfb012084,
                                                       0xfb012088, 0xfb01208c, 0xfb012090, 0xfb012094};

namespace {

constexpr char kLogSource[] = "ath_if.cpp";
constexpr uint32_t kStations = 41;
constexpr uint8_t kOpMode11b = 3;
constexpr uint32_t kDataPathBit = 1u << ATH_DATA_PATH_REASON;
// Passed as skipBss to mean that no station is skipped.
constexpr uint32_t kNoBssIdx = 0xff;

// Null before ath_ModuleStart and after ath_ModuleStop, which is how a late timer callback or scan
// notice finds out that there is nothing to do.
tAthContext* ctx() {
  tHalMacContext* pMac = halGetMacContext();
  return pMac ? static_cast<tAthContext*>(pMac->hal.athCtx) : nullptr;
}

// ath_core's lines go to the HAL module.
#define ATH_CORE_LOG(level, ...) WLAN_Log("ath_core.cpp", __LINE__, WLAN_MODULE_HAL, (level), __VA_ARGS__)

uint32_t diff32(uint32_t cur, uint32_t prev) { return cur >= prev ? cur - prev : 0xffffffffu - prev + cur; }
// A reading below the previous one counts as a single wrap: 10 after 65530 gives 16.
uint32_t diff16(uint32_t cur, uint32_t prev) { return cur >= prev ? cur - prev : cur + 0x10000u - prev; }
uint32_t read16(uint32_t address) { return WLAN_Util_RegRead(address) & 0xffff; }

// The CS20 default: the reset value of its map slot (address, then its one field's
// mask, shift and default, then the reset value).
uint32_t cs20_default() { return agcRegMap[RWLAN_AGC_TH_CS20_REG + 4]; }

// 1 when an 802.11b station is present (skipping the stations of `skipBss`).
uint32_t mode_of_stations(tHalMacContext* pMac, uint32_t skipBss) {
  uint32_t present = 0;
  for (uint32_t s = 0; s < kStations; ++s) {
    uint8_t mode = 0;
    if (halTable_GetStaOpMode(pMac, static_cast<uint8_t>(s), &mode) != 0) continue;
    // On removal the leaving BSS's stations may still be in the table and must not influence the
    // mode.
    if (skipBss != kNoBssIdx && hal_table::g_sta[s].bssIdx == skipBss) continue;
    WLAN_LOG(WLAN_MODULE_SLM, 2, "sta %d opmode %d", s, mode);
    if (mode == kOpMode11b) {
      present = 1;
      break;
    }
  }
  WLAN_LOG(WLAN_MODULE_SLM, 2, "is11bStaPresent %d", present);
  // The value becomes adjustMask, where bit 0 allows the CD20 threshold to move and bit 1 the D0_B
  // threshold. With an 802.11b station present only CD20 adapts; without one both do.
  return present ? 1 : 3;
}

bool single_2g_channel() { return mcc_GetNumChannels() == 1 && mcc_GetCurSlotBand() == 1; }

// With registered BSSes on one 2.4 GHz channel the cycle runs, else it stops on the
// default thresholds (the addition and the removal log in their own words).
void run_or_stop(tHalMacContext* pMac, tAthContext& c, uint32_t count, uint32_t mode, const char* started,
                 const char* stopped) {
  if (count && single_2g_channel()) {
    // Must be set before ath_initialize, whose last step arms the period timer only while running
    // is 1.
    c.running = 1;
    ath_initialize(pMac, mode);
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s", started);
  } else {
    // Called while running still has its old value, because end_sample_window does nothing once
    // running is 0 and the window would stay open.
    ath_StopAdaptation(pMac);
    c.running = 0;
    WLAN_LOG(WLAN_MODULE_SLM, 2, "%s", stopped);
  }
}

// Takes the baselines that the next evaluation subtracts, so counts from before the cycle do not
// appear as new false detections.
void read_detection_counters(tAthContext& c) {
  c.prev16To1 = read16(agcAddr(RWLAN_AGC_REB4_REG));
  c.prev10To1 = read16(agcAddr(RWLAN_AGC_REB8_REG));
  c.prev14To1 = read16(agcAddr(RWLAN_AGC_REBC_REG));
  c.prevSignalInvalid = read16(ATH_REG_SIGNAL_INVALID);
}

// Ends an open sample window (or a pending period) of a running, armed cycle.
void end_sample_window(tAthContext& c) {
  if (c.running != 1 || !c.armed) return;
  CorexTimer_Stop(&c.periodTimer);
  // The bit is set only while a window is open. The mask is shared with other reasons, so it
  // changes under the lock and the firmware leaves the data path only when no reason is left.
  if (slmFwDataPathMask & kDataPathBit) {
    const uint32_t token = PwrSaveUtility_EnterLock();
    slmFwDataPathMask &= ~kDataPathBit;
    if (slmFwDataPathMask == 0) slmRxWqRemoveFwFromDataPath(ATH_DATA_PATH_REASON);
    PwrSaveUtility_ExitLock(token);
    Common_SetRxpCfgBit21(0);
  }
  CorexTimer_Stop(&c.sampleTimer);
  // Lets ath_StartPeriodTimer arm the next period; it refuses while this is set.
  c.armed = 0;
}

void write_thresholds(uint32_t cd20, uint32_t d0b) {
  agcWrite(RWLAN_AGC_TH_CD20_REG, cd20);
  agcWrite(RWLAN_AGC_TH_D0_B_REG, d0b);
}

// Both arrays hold the counters in the order 16To1, 10To1, 14To1, signalInvalid, the order in
// which the caller fills them.
void diagnostic_block(tAthContext& c, tHalMacContext* pMac, uint32_t interval, const uint32_t* now,
                      const uint32_t* delta) {
  HAL_LOG(pMac, 3, "**********  Adaptive Threshold:  Sampling every %d us (%d)************ \n", interval,
          c.samplePeriod);
  HAL_LOG(pMac, 3, "                         Current   Difference \n");
  HAL_LOG(pMac, 3, "aMode: 10To1:          %5d       %5d     \n", now[1], delta[1]);
  HAL_LOG(pMac, 3, "aMode: signalInvalid: %5d       %5d     \n", now[3], delta[3]);
  HAL_LOG(pMac, 3, "bMode: 14To1:          %5d       %5d     \n", now[2], delta[2]);
  HAL_LOG(pMac, 3, "bMode: 16To1:          %5d       %5d     \n", now[0], delta[0]);
  HAL_LOG(pMac, 3, "Time interval = %d (%d)\n", interval, c.samplePeriod);
  HAL_LOG(pMac, 3, "Total aModeFDR + bModeFDR: %d \n", static_cast<uint32_t>(c.aFdr + c.bFdr));
  HAL_LOG(pMac, 3, "Total bModeFDR: %d \n", static_cast<uint32_t>(c.bFdr));
  HAL_LOG(pMac, 3, "Total tx/rx = %u, CCAbusy[%%] = %d,FDR=%u, persistentCnt=%u, falseDetFlag=%u", c.trafficTotal,
          0, static_cast<uint32_t>(c.aFdr + c.bFdr), 0u, 0u);
  HAL_LOG(pMac, 3, "False Detect Threshold:  low %d,  high %d,  for Ra %d\n", c.fdrLow, c.fdrHigh, c.Ra);
  HAL_LOG(pMac, 3, "TH_CD:    current hal:  %4d  (min %4d, max %4d) \n", c.thCd20, c.cd20.min, c.cd20.max);
  HAL_LOG(pMac, 3, "TH_D0_A:  current hal:  %4d  (min %4d, max %4d) \n", c.thD0A, c.d0aMin, c.d0aMax);
  HAL_LOG(pMac, 3, "TH_D0_B:   current hal: %4d  (min %4d, max %4d) \n", c.thD0B, c.d0b.min, c.d0b.max);
  HAL_LOG(pMac, 3, "TH_D0_N:   current hal: %4d  (min %4d, max %4d) \n", c.thD0N, c.d0nMin, c.d0nMax);
}

}  // namespace

// A second start returns at once and keeps the existing context. The context is the static
// athContext, so nothing is allocated.
uint32_t ath_ModuleStart(tHalMacContext* pMac, void*) {
  if (pMac->hal.athCtx) return 0;
  tAthContext& c = athContext;
  pMac->hal.athCtx = &c;
  c.running = 0;
  c.pMac = pMac;
  // The configuration value is inverted: 0 enables the feature, anything else disables it.
  pMac->hal.athEnable = halCfg_GetAthCfg(pMac) == 0 ? 1 : 0;
  // Free slots are marked -1 because 0 is a usable BSS index.
  for (int8_t& s : c.bssSlot) s = -1;
  return 0;
}

uint32_t ath_ModuleStop(tHalMacContext* pMac, void*) {
  if (!pMac->hal.athCtx) return 0;
  tAthContext& c = *static_cast<tAthContext*>(pMac->hal.athCtx);
  c.running = 0;
  // The timers stop with the module: a context that is gone has no cycle.
  CorexTimer_Stop(&c.periodTimer);
  CorexTimer_Stop(&c.sampleTimer);
  c.armed = 0;
  pMac->hal.athEnable = 0;
  // From here on ctx() returns null, so a callback that still arrives ends at its first check.
  pMac->hal.athCtx = nullptr;
  return 0;
}

// Returns the slot holding bssIdx, or -1, and sets count to the number of occupied slots. The loop
// does not stop at a match, since the count has to cover the whole table.
int32_t ath_FindBssSlot(const int8_t* slots, uint8_t bssIdx, uint32_t* count) {
  int32_t found = -1;
  *count = 0;
  for (uint32_t i = 0; i < ATH_BSS_SLOTS; ++i) {
    if (slots[i] < 0) continue;
    ++*count;
    if (static_cast<uint8_t>(slots[i]) == bssIdx) found = static_cast<int32_t>(i);
  }
  return found;
}

uint32_t ath_AddBss(tHalMacContext* pMac, uint8_t bssIdx) {
  tAthContext* c = static_cast<tAthContext*>(pMac->hal.athCtx);
  if (!c) return 5;
  if (!pMac->hal.athEnable) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "ATH disabled in INI");
    return 5;
  }
  WLAN_LOG(WLAN_MODULE_SLM, 2, "Ath AddBss %d", bssIdx);
  // Set here because ath_adjustCs20OnRssi uses it and ath_initialize does not set it.
  c->cs20Margin = 5;
  ath_setDefaultCs20();
  const uint32_t mode = mode_of_stations(pMac, kNoBssIdx);
  uint32_t count = 0;
  const int32_t slot = ath_FindBssSlot(c->bssSlot, bssIdx, &count);
  // A BSS that is already registered leaves the cycle as it is, although CS20 has gone back to its
  // default above.
  if (slot >= 0) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "ATH ADD BSS REG %d", slot);
    return 0;
  }
  // Takes the first free slot. With none free the count stays unchanged and the start decision is
  // still made for the BSSes already registered.
  for (uint32_t i = 0; i < ATH_BSS_SLOTS; ++i) {
    if (c->bssSlot[i] >= 0) continue;
    c->bssSlot[i] = static_cast<int8_t>(bssIdx);
    ++count;
    WLAN_LOG(WLAN_MODULE_SLM, 2, "ATH ADD %d", i);
    break;
  }
  run_or_stop(pMac, *c, count, mode, "Ath start", "ATH Stop");
  return 0;
}

uint32_t ath_DelBss(tHalMacContext* pMac, uint8_t bssIdx) {
  tAthContext* c = static_cast<tAthContext*>(pMac->hal.athCtx);
  if (!c) return 5;
  if (!pMac->hal.athEnable) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "ATH disabled in INI");
    return 5;
  }
  ath_setDefaultCs20();
  const uint32_t mode = mode_of_stations(pMac, bssIdx);
  uint32_t count = 0;
  const int32_t slot = ath_FindBssSlot(c->bssSlot, bssIdx, &count);
  if (slot < 0) return 5;
  c->bssSlot[slot] = -1;
  // The count was taken with this BSS still in its slot. Going from 2 to 1 starts the adaptation
  // afresh for the remaining BSS, given a single 2.4 GHz channel; going from 1 to 0 stops it.
  --count;
  run_or_stop(pMac, *c, count, mode, "ATH start", "ATH stop");
  return 0;
}

// The live thresholds are read before the defaults overwrite them, and ath_ResumeAfterScan writes
// them back. While paused is set the timers keep running but the evaluation does not adjust
// thresholds, so the saved pair is not tuned against scan conditions.
void ath_SuspendForScan(tHalMacContext*) {
  tAthContext* c = ctx();
  if (!c || !c->running) return;
  c->paused = 1;
  c->thCd20 = agcRead(RWLAN_AGC_TH_CD20_REG);
  c->thD0B = agcRead(RWLAN_AGC_TH_D0_B_REG);
  ath_WriteDefaultThresholds();
}

void ath_ResumeAfterScan(tHalMacContext*) {
  tAthContext* c = ctx();
  // Without a preceding suspend nothing is written, so stale saved values cannot replace the live
  // ones.
  if (!c || !c->running || !c->paused) return;
  write_thresholds(c->thCd20, c->thD0B);
  c->paused = 0;
}

// The argument is inverted: nonzero stops the cycle. Stopping only clears running; a pending timer
// is not cancelled here.
void ath_Enable(tHalMacContext*, uint32_t disable) {
  tAthContext* c = ctx();
  if (!c) return;
  if (disable) {
    c->running = 0;
    return;
  }
  c->running = 1;
  // A period timer that expired while the cycle was disabled returned without doing anything and
  // left armed set. ath_StartPeriodTimer would refuse in that condition, so the timer is restarted
  // directly, with a short delay of 10.
  if (c->armed) CorexTimer_Start(&c->periodTimer, 10, 0, 0, 0, ath_PeriodTimerHandler, c);
}

void phyPsWakeHook(tHalMacContext* pMac, uint32_t disable) { ath_Enable(pMac, disable); }

void ath_WriteDefaultThresholds(void) { write_thresholds(ATH_TH_CD20_DEFAULT, ATH_TH_D0_B_DEFAULT); }

// Keeps cs20Current equal to the register, which lets ath_adjustCs20OnRssi skip writes that would
// change nothing.
void ath_setDefaultCs20(void) {
  tAthContext* c = ctx();
  if (!c) return;
  c->cs20Current = cs20_default();
  agcWrite(RWLAN_AGC_TH_CS20_REG, c->cs20Current);
}

// Loads limits and defaults, takes a baseline of each counter the evaluation compares, and arms
// the period timer last, when everything it uses is set. If a cycle is already armed its pending
// timer is kept.
void ath_initialize(tHalMacContext*, uint32_t mode) {
  tAthContext& c = athContext;
  c.cd20Up = c.cd20Down = c.d0bUp = c.d0bDown = 0;
  agcWrite(RWLAN_AGC_RE84_REG, 0x431);
  agcWrite(RWLAN_AGC_RE88_REG, 0x428);
  agcWrite(RWLAN_AGC_RE8C_REG, 0x430);
  read_detection_counters(c);
  c.adjustMask = mode;
  c.mode = static_cast<uint8_t>(mode);
  // Rates from fdrLow to fdrHigh, both ends included, call for no CD20 change; only values outside
  // that band move the threshold.
  c.fdrHigh = 120, c.fdrLow = 64, c.Ra = 384;
  c.paused = 0;
  c.debugLog = 0;
  c.samplePeriod = 150;
  // Limits and steps for the CD20 threshold, which may range from 0 to 40. The next line does the
  // same for D0_B, from 140 to 240.
  c.cd20 = {0, 40, 5, 1};
  c.d0b = {140, 240, 5, 1};
  c.maxFarCount = 3;
  // The peer counts as far only when the station RSSI and the beacon average are both below -55.
  c.minBcnRssi = c.rssiThreshold = -55;
  agcWrite(RWLAN_AGC_TH_D0_B_REG, ATH_TH_D0_B_DEFAULT);
  agcWrite(RWLAN_AGC_TH_CD20_REG, ATH_TH_CD20_DEFAULT);
  c.cs20RssiFloor = -100;
  c.cs20Min = 8;
  WLAN_Util_RegWrite(ATH_REG_CCA_CTRL, WLAN_Util_RegRead(ATH_REG_CCA_CTRL) | (1u << 19) | (1u << 16));
  // Read back after the defaults are written, so the software copies start from what the registers
  // hold.
  c.thCd20 = agcRead(RWLAN_AGC_TH_CD20_REG);
  c.thD0B = agcRead(RWLAN_AGC_TH_D0_B_REG);
  c.prevCcaBusy = WLAN_Util_RegRead(ATH_REG_CCA_BUSY);
  c.trafficTotal = 0;
  c.prevTimer = c.curTimer = WLAN_Util_RegRead(ATH_REG_US_TIMER);
  c.farCount = 0;
  ath_StartPeriodTimer();
}

// Ends the window first, then puts the defaults into both the registers and the software copies.
// Clearing adjustMask makes ath_isAdjustmentRequired answer 0 until the next ath_initialize.
void ath_StopAdaptation(tHalMacContext*) {
  tAthContext& c = athContext;
  end_sample_window(c);
  c.thCd20 = ATH_TH_CD20_DEFAULT;
  c.thD0B = ATH_TH_D0_B_DEFAULT;
  ath_WriteDefaultThresholds();
  c.adjustMask = 0;
}

// Does nothing while a period or window is outstanding, so calling it from several places cannot
// start a second cycle.
void ath_StartPeriodTimer(void) {
  tAthContext& c = athContext;
  if (c.running != 1 || c.armed) return;
  // A period of 0 (the dump command refuses it) would let the cycle spin.
  CorexTimer_Start(&c.periodTimer, c.samplePeriod ? c.samplePeriod : 150, 0, 0, 0, ath_PeriodTimerHandler, &c);
  c.armed = 1;
}

// Opens the sample window. The firmware enters the data path only if no other reason already holds
// it there, and the bit records this module's share so that end_sample_window can release it. The
// sample timer then leads to the evaluation.
void ath_PeriodTimerHandler(void*) {
  tAthContext* c = ctx();
  if (!c || c->running != 1) return;
  const uint32_t token = PwrSaveUtility_EnterLock();
  if (slmFwDataPathMask == 0) slmRxWqPlaceFwInDataPath(ATH_DATA_PATH_REASON);
  slmFwDataPathMask |= kDataPathBit;
  PwrSaveUtility_ExitLock(token);
  Common_SetRxpCfgBit21(1);
  CorexTimer_Start(&c->sampleTimer, ATH_SAMPLE_WINDOW_MS, 0, 0, 0, ath_adjustAdaptiveThresholdOnGoodRssi, c);
}

// Closes the window and evaluates it: CS20 follows the weakest station, a far peer skips the rest,
// and otherwise false-detection rates decide whether CD20 and D0_B move. Each path after the
// context check ends in ath_StartPeriodTimer, without which the cycle would stop.
void ath_adjustAdaptiveThresholdOnGoodRssi(void*) {
  tAthContext* cp = ctx();
  if (!cp) return;
  tAthContext& c = *cp;
  tHalMacContext* pMac = c.pMac;
  // Done first because it clears armed, and the re-arming at the end depends on that.
  end_sample_window(c);
  // Beacon RSSI: the weakest average of the valid BSSes.
  int8_t minAvg = 0;
  for (uint8_t b = 0; b < 2; ++b) {
    tHalBssEntry* bss = halBssTableGetBssInfo(b);
    if (!bss || !(bss->flags & 1)) continue;
    int8_t avg = -100;
    if (PwrSave_GetAvgRssi) PwrSave_GetAvgRssi(bss, &avg);
    ATH_CORE_LOG(4, "BCN: %d min: %d", avg, c.minBcnRssi);
    if (avg < minAvg) minAvg = avg;
  }
  int8_t cur = -100;
  slmRxWqGetMinStaRssi(&cur);
  // Cleared after reading so that the next window's minimum does not include this window's
  // stations.
  slmRxWqResetStaRssi();
  if (c.debugLog) ATH_CORE_LOG(4, "RTh %d Cur: %d", c.rssiThreshold, cur);
  const bool adapting = c.running && c.samplePeriod != 0 && !c.paused;
  // Runs ahead of the far test, so CS20 is adjusted even for a distant peer.
  if (adapting) ath_adjustCs20OnRssi(pMac, cur);
  if (c.rssiThreshold > cur && c.minBcnRssi > minAvg) {
    ++c.farCount;
    ATH_CORE_LOG(4, "Peer is far, return");
    // With maxFarCount at 3, the fourth far window in a row restores the defaults and the count
    // starts over. One window that is not far resets it.
    if (c.farCount > c.maxFarCount) {
      ath_WriteDefaultThresholds();
      c.farCount = 0;
      // The copies are updated with the registers, so a later scan resume or comparison does not
      // bring back the old values.
      c.thCd20 = ATH_TH_CD20_DEFAULT;
      c.thD0B = ATH_TH_D0_B_DEFAULT;
      ATH_CORE_LOG(4, "Peer is far for 1sec, restore default TH values");
    }
    ath_StartPeriodTimer();
    return;
  }
  c.farCount = 0;
  if (!adapting) {
    ath_StartPeriodTimer();
    return;
  }
  c.curTimer = WLAN_Util_RegRead(ATH_REG_US_TIMER);
  // Far and paused windows return before this point without touching the baselines, so the
  // interval and the counter differences both reach back to the last full evaluation.
  const uint32_t interval = diff32(c.curTimer, c.prevTimer);
  c.prevTimer = c.curTimer;
  const uint32_t now[4] = {read16(agcAddr(RWLAN_AGC_REB4_REG)), read16(agcAddr(RWLAN_AGC_REB8_REG)),
                           read16(agcAddr(RWLAN_AGC_REBC_REG)), read16(ATH_REG_SIGNAL_INVALID)};
  const uint32_t delta[4] = {diff16(now[0], c.prev16To1), diff16(now[1], c.prev10To1), diff16(now[2], c.prev14To1),
                             diff16(now[3], c.prevSignalInvalid)};
  c.prev16To1 = now[0], c.prev10To1 = now[1], c.prev14To1 = now[2], c.prevSignalInvalid = now[3];
  // Two counters feed each rate: 10To1 and signalInvalid the first, 14To1 and 16To1 the second.
  const uint64_t aCount = delta[1] + delta[3];
  const uint64_t bCount = delta[2] + delta[0];
  // Guards the divisions below. The baselines have already moved on, so the next window starts
  // clean.
  if (interval == 0) {
    ath_StartPeriodTimer();
    return;
  }
  const uint32_t ccaNow = WLAN_Util_RegRead(ATH_REG_CCA_BUSY);
  const uint32_t rxTime = diff32(ccaNow, c.prevCcaBusy);
  if (c.debugLog) {
    HAL_LOG(pMac, 3, "ccacntrl %x", WLAN_Util_RegRead(ATH_REG_CCA_CTRL));
    HAL_LOG(pMac, 3, "ccaDiff %d", rxTime);
    HAL_LOG(pMac, 3, "RxTime %d", rxTime);
  }
  // Busy share of the interval in percent; it becomes 0 when the busy time is zero or not shorter
  // than the interval.
  const uint32_t busy =
      rxTime != 0 && interval > rxTime ? static_cast<uint32_t>(100ull * rxTime / interval) : 0;
  // 64-bit products: 1,000,000 times a count overflows 32 bits beyond 4294 events.
  if (busy >= 1 && busy <= 89) {
    HAL_LOG(pMac, 4, "FDR Adjusted");
    // Counts are scaled to events per million timer units. From 1 to 89 percent busy the divisor
    // is the busy time, which is then certainly not zero. For example, 6 events with 50000 busy
    // out of 200000 give 120, while dividing by the whole interval would give 30.
    c.aFdr = 1000000ull * aCount / rxTime;
    c.bFdr = 1000000ull * bCount / rxTime;
  } else {
    HAL_LOG(pMac, 4, "no FDR Adjustment");
    c.aFdr = 1000000ull * aCount / interval;
    c.bFdr = 1000000ull * bCount / interval;
  }
  c.prevCcaBusy = WLAN_Util_RegRead(ATH_REG_CCA_BUSY);
  ath_UpdateTrafficCount(pMac);
  if (c.debugLog) diagnostic_block(c, pMac, interval, now, delta);
  if (ath_isAdjustmentRequired(pMac, c.aFdr, c.bFdr, c.fdrHigh, c.fdrLow)) {
    // Each bit of the mask from mode_of_stations opens one threshold to adjustment.
    if (c.adjustMask & 1) {
      if (c.debugLog) HAL_LOG(pMac, 3, "cd20 adj");
      ath_adjustThCD(pMac, c.aFdr, c.bFdr, c.fdrHigh, c.fdrLow);
    }
    if (c.adjustMask & 2) {
      if (c.debugLog) HAL_LOG(pMac, 3, "d0 adj");
      ath_adjustThD0(pMac, c.aFdr, c.bFdr);
    }
  }
  ath_StartPeriodTimer();
}

// Sets CS20 to the RSSI on the plus-100 scale less the margin, but only where that falls below the
// default. With a margin of 5 and a default above 10, an RSSI of -85 gives 10, and -90 gives 5,
// which is raised to the minimum of 8. An RSSI at or below the floor, such as the initial -100,
// brings back the default.
void ath_adjustCs20OnRssi(tHalMacContext*, int8_t rssi) {
  tAthContext& c = athContext;
  const int32_t def = static_cast<int32_t>(cs20_default());
  const int32_t margin = static_cast<int32_t>(c.cs20Margin);
  if (rssi < def - 100 + margin && rssi > c.cs20RssiFloor) {
    int32_t value = rssi - margin + 100;
    if (value < c.cs20Min) value = c.cs20Min;
    // The register is written only on a change, which also keeps the log quiet.
    if (static_cast<uint32_t>(value) != c.cs20Current) {
      ATH_CORE_LOG(2, "Rssi %d Adjust CS20 to %d", rssi, value);
      c.cs20Current = static_cast<uint32_t>(value);
      agcWrite(RWLAN_AGC_TH_CS20_REG, c.cs20Current);
    }
  } else if (c.cs20Current != static_cast<uint32_t>(def)) {
    ATH_CORE_LOG(2, "Set Default Cs20");
    ath_setDefaultCs20();
  }
}

// For CD20 only the summed rate counts: with a band of 64 to 120, 63 needs an adjustment and 64
// does not. For D0_B the second rate counts only if the threshold still has room in that
// direction, while a high first rate is enough by itself.
uint32_t ath_isAdjustmentRequired(tHalMacContext* pMac, uint64_t aFdr, uint64_t bFdr, uint32_t high, uint32_t low) {
  const tAthContext& c = athContext;
  const uint64_t sum = aFdr + bFdr;
  if ((c.adjustMask & 1) && (sum < low || sum > high)) return 1;
  if ((c.adjustMask & 2) &&
      (aFdr > high || (bFdr > high && c.thD0B < c.d0b.max) || (bFdr < low && c.thD0B > c.d0b.min))) {
    if (c.debugLog) HAL_LOG(pMac, 3, "\t !!!!!!!!!!! Adjustment Needed !!!!!!!!! \n");
    return 1;
  }
  return 0;
}

// Too many false detections raise the threshold by upStep and too few lower it by downStep,
// stopping at the limits. With a maximum of 40 and an upStep of 5, 38 becomes 40. At a limit the
// value just read is written back.
void ath_adjustThCD(tHalMacContext* pMac, uint64_t aFdr, uint64_t bFdr, uint32_t high, uint32_t low) {
  tAthContext& c = athContext;
  const uint64_t sum = aFdr + bFdr;
  if (sum >= low && sum <= high) return;
  c.thCd20 = agcRead(RWLAN_AGC_TH_CD20_REG);
  if (c.debugLog) HAL_LOG(pMac, 3, "Current TH_CD before adjust: %x \n", c.thCd20);
  if (sum > high && c.thCd20 < c.cd20.max) {
    ++c.cd20Up;
    if (c.debugLog) HAL_LOG(pMac, 3, "TH_CD: Adjusting UP\n");
    c.thCd20 = c.thCd20 + c.cd20.upStep > c.cd20.max ? c.cd20.max : c.thCd20 + c.cd20.upStep;
  } else if (sum < low && c.thCd20 > c.cd20.min) {
    ++c.cd20Down;
    if (c.debugLog) HAL_LOG(pMac, 3, "TH_CD: Adjusting DOWN\n");
    // Compared before subtracting, so a step larger than the distance to the minimum lands on the
    // minimum instead of passing below zero.
    c.thCd20 = c.thCd20 < c.cd20.min + c.cd20.downStep ? c.cd20.min : c.thCd20 - c.cd20.downStep;
  }
  agcWrite(RWLAN_AGC_TH_CD20_REG, c.thCd20);
  if (c.debugLog) HAL_LOG(pMac, 3, "New TH_CD: %x\n", c.thCd20);
}

// Follows the second rate alone. When bit 1 of the bandwidth register is set no step is taken, and
// the value read is written back unchanged.
void ath_adjustThD0(tHalMacContext* pMac, uint64_t, uint64_t bFdr) {
  tAthContext& c = athContext;
  c.thD0B = agcRead(RWLAN_AGC_TH_D0_B_REG);
  if (!(agcRead(RWLAN_AGC_BANDWIDTH_CONFIG_REG) & 2)) {
    if (bFdr > c.fdrHigh && c.thD0B < c.d0b.max) {
      ++c.d0bUp;
      if (c.debugLog) HAL_LOG(pMac, 3, "TH_D0_B: Adjusting UP\n");
      c.thD0B = c.thD0B + c.d0b.upStep > c.d0b.max ? c.d0b.max : c.thD0B + c.d0b.upStep;
    } else if (bFdr < c.fdrLow && c.thD0B > c.d0b.min) {
      ++c.d0bDown;
      if (c.debugLog) HAL_LOG(pMac, 3, "TH_D0_B: Adjusting DOWN\n");
      c.thD0B = c.thD0B < c.d0b.min + c.d0b.downStep ? c.d0b.min : c.thD0B - c.d0b.downStep;
    }
  }
  agcWrite(RWLAN_AGC_TH_D0_B_REG, c.thD0B);
  if (c.debugLog) HAL_LOG(pMac, 3, "New TH_D0_B:   0x%x (%d)\n", c.thD0B, c.thD0B);
}

// Adds up how far the counters moved since the last call and keeps the new readings as baselines.
// Within this code the total is only logged; it does not influence the thresholds.
void ath_UpdateTrafficCount(tHalMacContext*) {
  tAthContext& c = athContext;
  uint32_t total = 0;
  for (uint32_t i = 0; i < ATH_TRAFFIC_COUNTERS; ++i) {
    const uint32_t now = WLAN_Util_RegRead(athTrafficRegs[i]);
    if (i < 2) {
      total += diff32(now, c.prevTraffic[i]);
    } else {
      // Only the low half counts here, and the baseline is stored masked too, so the next
      // comparison uses the same width.
      const uint32_t v = now & 0xffff;
      total += v >= c.prevTraffic[i] ? v - c.prevTraffic[i] : 0xffffu - c.prevTraffic[i] + v;
      c.prevTraffic[i] = v;
      continue;
    }
    c.prevTraffic[i] = now;
  }
  c.trafficTotal = total;
}

uint32_t ath_HandleDebugCmd(tHalMacContext* pMac, uint8_t subCmd, uint32_t a1, uint32_t a2, uint32_t a3) {
  halLog(pMac, 1, "ATH_DEBUG CMD %d %d %d %d", subCmd, a1, a2, a3);
  tAthContext* c = static_cast<tAthContext*>(pMac->hal.athCtx);
  if (!c) return 0;
  switch (subCmd) {
    case 0:
      if (a1 == 1) {
        // The window must be closed while running is still 1; ath_Enable(pMac, 1) clears it, and
        // end_sample_window would then do nothing.
        end_sample_window(*c);
        ath_Enable(pMac, 1);
        ath_WriteDefaultThresholds();
      } else {
        // Enabling comes first because ath_StartPeriodTimer refuses while running is 0. If a
        // period was still armed, ath_Enable restarts the timer itself and the second call does
        // nothing.
        ath_Enable(pMac, 0);
        ath_StartPeriodTimer();
      }
      break;
    case 1: c->fdrHigh = a1, c->fdrLow = a2, c->Ra = a3; break;
    // The third argument carries two 16-bit values, low half first: 0x00010005 supplies 5 and then
    // 1.
    case 2: c->d0b = {a1, a2, a3 & 0xffff, a3 >> 16}; break;
    case 3: c->cd20 = {a1, a2, a3 & 0xffff, a3 >> 16}; break;
    case 4:
      // A period of 0 would run the period timer at 0 ms: refused, the period kept.
      if (a1 == 0) {
        halLog(pMac, 2, "ATH: sample period 0 refused, kept %u ms", c->samplePeriod);
        break;
      }
      // Takes effect when the next period is armed; a timer already running keeps its old length.
      c->samplePeriod = a1;
      break;
    case 5: c->debugLog = static_cast<uint8_t>(a1); break;
    default: break;
  }
  return 0;
}
