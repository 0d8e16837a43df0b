// The power-save engine's fields of the link manager's per-BSS record
// (`slmCommonBssPrivInfo::pwr`), in their fixed order, with the deferred
// completions, the keep-alive block and the speculative PS-Poll block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "corex_timer.h"
#include "pwrsave_ctx.h"

// One telescopic listen-interval level: its interval, the TSF it was entered at
// and how long it lasts (us).
struct PwrSaveLiLevel {
  uint32_t listenInterval;
  uint64_t enteredTsf;
  uint64_t dwellUs;
};

struct PwrSaveKeepAlive {
  uint8_t bNullKaEnabled;
  uint8_t bArpKaEnabled;
  uint8_t bNullKaSuspended;
  uint32_t uNullKaPeriodS;
  uint32_t uArpKaPeriodS;
  uint32_t arpHostIp;
  uint32_t arpDestIp;
  uint16_t arpDestMac[3];
  CorexTimer nullTimer, arpTimer;  // while the BSS is awake
  uint32_t residualUs;             // left of the periodic keep-alive when BMPS was left
  uint32_t startTimeUs;            // when its TSF timer was started
};

struct PwrSaveSpecPsPoll {
  uint8_t specPsPollEn;
  uint8_t enabledMark;
  uint16_t serviceInterval;
  uint16_t suspendInterval;  // low 16 bits
  uint8_t acMask;
};

struct PwrSaveBssPsInfo {
  uint32_t uBcnIntvWord;  // bits 13-28: beacon interval, TU
  uint32_t uBssPsFlags;   // BSS_PS_* bits; bits 19-26 the DTIM period
  uint32_t bmpsState;     // BMPS_STATE_*
  uint32_t uapsdAcState;  // 2 while a service period is open
  uint64_t ullLastDtimTbtt, ullRefTbtt, ullBcnDtimTbtt, ullNextWakeTbtt;
  uint32_t uLastLeftAdjUs;
  uint64_t ullLastBcnTsf;
  uint64_t ullBcnTsfReserved;  // cleared at BMPS entry
  uint32_t uMissedAtLastCheck, uMissedWord;
  uint32_t uSuspendBcnAgeUs;
  uint8_t ucBcnFltPeriod;
  CorexTimer udataTimer, bdataTimer, bcnRxTimer, ntbttBcnMissTimer, pm1AckTimer, nullPm1BcnMissTimer, uapsdTimer;
  uint32_t uBssPsCtrl;  // BSS_PS_CTRL_* bits
  uint8_t ucTimCount;
  uint8_t ucPsPollMoreData, ucPsPollMoreData2;
  uint8_t ucDtimSkip;
  uint32_t uPsPollRetryWord;  // bits 0-7 ucPsPollRetry, bit 8 beacon miss declared
  uint32_t uDroppedMgmt;
  uint32_t uTrafficSnapshot;
  PwrSaveLiLevel aLiLevel[3];
  uint32_t uConsBcnMiss;
  uint32_t uBcnWaitBudget;
  uint32_t uEarlyWakeMs;
  uint32_t pTsfLoReg;
  uint64_t ullLastTimTsf, ullPrevTimTsf;
  uint32_t uBcnSinceReset, uLeftAdjust, uMaxBcnAirUs;
  uint8_t bMccPaused, abMccAcTrg[4], bMccTrg, bMccPsPoll, bMccBcast, bMccResumePending, mccSeen;
  uint32_t uTrigAcMask, uDelivAcMask;
  uint32_t earlyWakeHist[50];
  uint8_t earlyWakeHistIdx;
  uint32_t uRxAcFlags;
  uint32_t uPsPollCount;
  uint32_t uWakeState;
  uint8_t bEnterNullPending;
  uint8_t bBcastPending;
  // The dynamic WMM power-save block: configured for the BSS, the PM mode the
  // U-APSD session is in, the PM0 and PM1 switches in progress.
  uint8_t bDynWmmPs;
  uint32_t uUapsdCurrentPmMode;
  uint8_t bPm0InProgress, bPm1InProgress;
  uint8_t bcnFilterQuietState;  // bit 0 beacon filter configured, bit 1 quiet period running
  CorexTimer bcnFilterTimer;
  // The deferred completions, the keep-alive and the speculative PS-Poll blocks.
  PwrSaveDeferredJob enterJob, exitJob;
  PwrSaveKeepAlive keepAlive;
  PwrSaveSpecPsPoll specPsPoll;
  uint32_t unexpectedTxCompl;  // completions in a state that expects none
};

static_assert(offsetof(PwrSaveBssPsInfo, uBcnIntvWord) == 0);
static_assert(offsetof(PwrSaveBssPsInfo, bmpsState) < offsetof(PwrSaveBssPsInfo, ullLastDtimTbtt));
static_assert(offsetof(PwrSaveBssPsInfo, ullLastBcnTsf) < offsetof(PwrSaveBssPsInfo, uSuspendBcnAgeUs));
static_assert(offsetof(PwrSaveBssPsInfo, udataTimer) < offsetof(PwrSaveBssPsInfo, uBssPsCtrl));
static_assert(offsetof(PwrSaveBssPsInfo, uBcnWaitBudget) < offsetof(PwrSaveBssPsInfo, pTsfLoReg));
static_assert(offsetof(PwrSaveBssPsInfo, bEnterNullPending) < offsetof(PwrSaveBssPsInfo, bBcastPending));

// bmpsState.
constexpr uint32_t BMPS_STATE_DOZE = 0x1, BMPS_STATE_PS_POLL = 0x4, BMPS_STATE_BCAST = 0x8, BMPS_STATE_ACTIVE = 0x10,
                   BMPS_STATE_PM1_SENT = 0x20, BMPS_STATE_PM0_SENT = 0x40;
// uBssPsFlags.
constexpr uint32_t BSS_PS_BMPS = 0x1, BSS_PS_ENTER_NULL = 0x2, BSS_PS_EXIT_NULL = 0x4, BSS_PS_PM1_RETRY = 0x8,
                   BSS_PS_BCN_WAIT = 0x10, BSS_PS_UAPSD = 0x20, BSS_PS_TRIG_ALL = 0x40, BSS_PS_TRIG_TIM = 0x80,
                   BSS_PS_SCAN_PM1 = 0x100, BSS_PS_STARTED = 0x200, BSS_PS_EXIT_IN_PROG = 0x400;
// uBssPsCtrl.
constexpr uint32_t BSS_PS_CTRL_USE_PS_POLL = 1u << 9, BSS_PS_CTRL_BET_OFF = 1u << 20, BSS_PS_CTRL_TIM = 1u << 21,
                   BSS_PS_CTRL_TIM_CLR = 1u << 22, BSS_PS_CTRL_DTIM = 1u << 23, BSS_PS_CTRL_REGULATE_NULL = 1u << 26;
