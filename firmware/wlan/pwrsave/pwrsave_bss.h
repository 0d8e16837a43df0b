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
  uint64_t ullSpecPsPollLastTsf;  // BSS TSF of the last frame on an AC of the mask
  uint8_t specPsPollEn;
  uint8_t bSpecPsPollRestart;  // 1: stopped; the next frame on an AC of the mask starts it
  uint16_t serviceInterval;
  uint16_t suspendInterval;  // low 16 bits
  uint8_t acMask;
};

// The RSSI stores of a BSS: the sample ring every beacon feeds, the sliding-window
// average over the last numBcnPerRssiAvg beacons (penalty samples 7 for missed ones),
// the beacon-filter settings saved while every beacon is filtered, and the RSSI
// monitor's miss counters the averaging reads.
constexpr uint32_t PWRSAVE_RSSI_SLOTS = 20;
struct PwrSaveRssiBlock {
  uint8_t ucRssiSampleIdx;
  uint8_t aRssiSamples[PWRSAVE_RSSI_SLOTS][2];  // {valid, RSSI dBm + 100}
  uint8_t ucNumRssiSamples;
  uint8_t rssiPtr;
  uint16_t unused;
  int32_t rssiSum;
  int8_t acRssiAvgSamples[PWRSAVE_RSSI_SLOTS];
  uint16_t savedBcnFilterPeriod, savedListenInterval;
  uint8_t savedFlags;  // bit 2: uPsFlags bit 0
  uint32_t consBcnMiss, lastBcnMissPenalty;
};

// The BMPS RSSI monitor of a BSS: the beacon-miss timer, the flag word (bit 30 the
// timer suspended), the BSS TSF at the previous monitor run (0: none yet) and the
// monitor runs since the last threshold evaluation.
struct PwrSaveRssiMonBlock {
  CorexTimer timer;
  uint32_t flagWord;
  uint64_t lastMonTsf;
  uint8_t filterCount;
};

constexpr uint32_t PWRSAVE_IE_FILTER_ENTRIES = 18;
struct PwrSaveIeFilterEntry {
  uint8_t id, checks, reserved[2];
  uint8_t offset[4], value[4], ignoreMask[4], learned[4];
};
static_assert(sizeof(PwrSaveIeFilterEntry) == 20);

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
  uint32_t uRxAcFlags;  // five 6-bit groups: AC0-AC3 and legacy frames (pwrsave_rx.h)
  uint64_t ullAcLastRxTsf[4];
  uint32_t uPsPollCount;
  uint32_t uWakeState;
  uint8_t bEnterNullPending;
  uint8_t bBcastPending;
  // The dynamic WMM power-save block: configured for the BSS, the PM mode the
  // U-APSD session is in, the PM0 and PM1 switches in progress.
  uint8_t bDynWmmPs;
  uint32_t uUapsdCurrentPmMode;
  uint8_t bPm0InProgress, bPm1InProgress;
  uint8_t ucTimAc;              // the TIM named a delivery AC of the session
  uint32_t uSwitchToPm0Alg;     // bit 3: switch to PM0 after a PS-Poll count
  uint32_t uSwitchToPm1Alg;
  uint8_t ucMaxPsPollInUapsd;   // PS-Polls of a U-APSD session before PM0
  uint32_t uConsecSpCnt;        // consecutive service periods that ended with More Data
  uint32_t uInactEvalCnt;       // data-inactivity evaluations since the timer was (re)started
  uint32_t uUapsdConsecRxCntRef, uUapsdConsecTxCntRef;  // the activity tests' counter references
  uint32_t ucDiPeriodMs;        // the data-inactivity period, ms; 0: no PM1 tests
  uint32_t uInactTxRef, uInactRxRef;  // the inactivity test's counter references
  uint32_t uInactThresh;        // the largest counter change that still counts as inactive
  CorexTimer rxActTimer, txActTimer, inactTimer;
  // Per AC: bit 0 its service-interval timer is in use.
  uint32_t uAcSiFlags[4];
  // The trigger frame (BD header and QoS NULL), built at each U-APSD entry, and the
  // trigger statistics: the TSF of the last two triggers and their count.
  uint8_t trgFrmTemplate[70];
  uint64_t ullLastTrgTsf, ullPrevTrgTsf;
  uint32_t uTrgFrmCnt;
  uint8_t bcnFilterQuietState;  // bit 0 beacon filter configured, bit 1 quiet period running
  CorexTimer bcnFilterTimer;
  // The deferred completions, the keep-alive and the speculative PS-Poll blocks.
  PwrSaveDeferredJob enterJob, exitJob;
  PwrSaveKeepAlive keepAlive;
  PwrSaveSpecPsPoll specPsPoll;
  uint32_t unexpectedTxCompl;  // completions in a state that expects none
  PwrSaveRssiBlock rssi;
  PwrSaveRssiMonBlock rssiMon;
  // The offload bytes the received-frame handlers read (non-zero: on): the software
  // broadcast and multicast filters, the group-key offload and the ARP keep-alive.
  uint8_t ucSwBcFilter, ucSwMcFilter, ucGtkOffload, ucArpKeepAlive;
  // The peer's frame count after the last keep-alive NULL (+1; 0: none sent yet).
  uint32_t uKaTxRef;
  // The wake indication: two words of wake state, then the message (32 + 256 bytes).
  uint32_t wakeStateWords[2];
  uint8_t wakeMsg[32 + 256];
  // Listen intervals slept through by nTBTT wake-ups since BET was last switched on.
  uint32_t uSleptLiSum;
  // The beacon information-element change filter: entries of {id, byte checks (at
  // most 4; 0 presence only), two bytes, 4 offsets, 4 learned values, 4 ignore masks,
  // 4 learned flags}.
  uint16_t uBcnIeFilterCount;
  PwrSaveIeFilterEntry aBcnIeFilter[PWRSAVE_IE_FILTER_ENTRIES];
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

// 1 when the BSS is not in power save (BMPS); an index naming no BSS, or an entry that
// is not valid, also gives 1 (logged). pwrsave_bss_state.cpp, in the link manager's
// library.
uint32_t PwrSave_IsBssPwrActive(uint8_t bssIdx);
// The first valid BSS other than `bssIdx` (0 or 1), 2 when there is none; with 2 it
// finds the first valid BSS.
uint32_t PwrSaveUtility_GetOtherActiveBss(uint32_t bssIdx);
// The power-management source word: one bit per module whose frame exchange keeps the
// chip awake (bit 12 the signal-quality measurement), set and cleared under the
// interrupt lock.
constexpr uint32_t PWRSAVE_PM_SOURCE_SIG_QLTY = 1u << 12;
extern uint32_t pwrSavePmSourceMask;
