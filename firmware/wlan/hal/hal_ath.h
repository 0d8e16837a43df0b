// Adaptive receive threshold ("ATH module"): measures the false-detection rate of
// the OFDM and 802.11b detectors about every 160 ms and steps the AGC detection
// thresholds TH_CD20 and TH_D0_B within limits, moves CS20 with the weakest
// station's RSSI, and puts the defaults back while peers are far, during scans and
// before a power-down. Runs while one 2.4 GHz channel carries the registered BSSes.
// Built into the link manager's library (it runs on the corex timers); the HAL's
// module table and dump command reach it through slm_links.h.
#pragma once

#include <cstdint>

#include "corex_timer.h"

struct tHalMacContext;

constexpr uint32_t ATH_BSS_SLOTS = 4;
constexpr uint32_t ATH_TRAFFIC_COUNTERS = 12;
constexpr uint32_t ATH_TH_CD20_DEFAULT = 0, ATH_TH_D0_B_DEFAULT = 140;
constexpr uint32_t ATH_SAMPLE_WINDOW_MS = 10;
constexpr uint32_t ATH_DATA_PATH_REASON = 9;
// Fixed registers (the AGC ones go through the AGC register map).
constexpr uint32_t ATH_REG_SIGNAL_INVALID = 0xfb00f084;
constexpr uint32_t ATH_REG_CCA_CTRL = 0xfb081538;
constexpr uint32_t ATH_REG_CCA_BUSY = 0xfb0814d4;
constexpr uint32_t ATH_REG_US_TIMER = 0xfb0815d4;
extern const uint32_t athTrafficRegs[ATH_TRAFFIC_COUNTERS];

struct tAthLimits {
  uint32_t min, max, upStep, downStep;
};

struct tAthContext {
  tHalMacContext* pMac;
  uint8_t running, paused;
  uint32_t adjustMask;  // bit 0 TH_CD20, bit 1 TH_D0_B
  uint32_t samplePeriod;
  uint32_t fdrHigh, fdrLow, Ra;
  tAthLimits cd20;
  uint32_t d0aMin, d0aMax;
  tAthLimits d0b;
  uint32_t d0nMin, d0nMax;
  CorexTimer periodTimer, sampleTimer;
  uint32_t thCd20, thD0A, thD0B, thD0N;
  uint32_t prev16To1, prev10To1, prevSignalInvalid, prev14To1;
  uint32_t cs20Current;
  uint32_t cd20Up, cd20Down, d0bUp, d0bDown;
  uint8_t debugLog;
  uint32_t trafficTotal;
  uint32_t prevTraffic[ATH_TRAFFIC_COUNTERS];
  uint32_t prevTimer, curTimer, prevCcaBusy;
  int8_t minBcnRssi, rssiThreshold;
  uint8_t farCount;
  uint32_t maxFarCount;
  int8_t bssSlot[ATH_BSS_SLOTS];
  uint8_t armed;
  uint32_t cs20Margin;
  int8_t cs20RssiFloor;
  uint8_t cs20Min;
  uint8_t mode;  // 1 with an 802.11b station, else 3
  // The last sample's rates (detections per 1,000,000 us).
  uint64_t aFdr, bFdr;
};
extern tAthContext athContext;

uint32_t ath_ModuleStart(tHalMacContext* pMac, void* parameter);
uint32_t ath_ModuleStop(tHalMacContext* pMac, void* parameter);
uint32_t ath_AddBss(tHalMacContext* pMac, uint8_t bssIdx);
uint32_t ath_DelBss(tHalMacContext* pMac, uint8_t bssIdx);
void ath_SuspendForScan(tHalMacContext* pMac);
void ath_ResumeAfterScan(tHalMacContext* pMac);
void ath_Enable(tHalMacContext* pMac, uint32_t disable);
// The PHY's power-save wake hook: the same routine under the name the wake-up sequence
// calls it by, (pMac, 0) after each BMPS wake-up.
void phyPsWakeHook(tHalMacContext* pMac, uint32_t disable);
void ath_WriteDefaultThresholds(void);
void ath_setDefaultCs20(void);
uint32_t ath_HandleDebugCmd(tHalMacContext* pMac, uint8_t subCmd, uint32_t a1, uint32_t a2, uint32_t a3);

void ath_initialize(tHalMacContext* pMac, uint32_t mode);
void ath_StopAdaptation(tHalMacContext* pMac);
void ath_StartPeriodTimer(void);
void ath_PeriodTimerHandler(void* arg);
void ath_adjustAdaptiveThresholdOnGoodRssi(void* arg);
void ath_adjustCs20OnRssi(tHalMacContext* pMac, int8_t rssi);
uint32_t ath_isAdjustmentRequired(tHalMacContext* pMac, uint64_t aFdr, uint64_t bFdr, uint32_t high, uint32_t low);
void ath_adjustThCD(tHalMacContext* pMac, uint64_t aFdr, uint64_t bFdr, uint32_t high, uint32_t low);
void ath_adjustThD0(tHalMacContext* pMac, uint64_t aFdr, uint64_t bFdr);
void ath_UpdateTrafficCount(tHalMacContext* pMac);
int32_t ath_FindBssSlot(const int8_t* slots, uint8_t bssIdx, uint32_t* count);
