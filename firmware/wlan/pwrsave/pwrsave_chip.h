// The WLAN core's power-down and power-up sequences (BMPS and nTBTT), the TSF save
// and restore around them, the wake-up event sequence, the power votes, the chip
// statistics, and the small queries the power-down jobs use.
#pragma once

#include <cstdint>

struct tHalBssEntry;

// Registers of the collapse.
constexpr uint32_t PWRSAVE_REG_COLLAPSE = 0xFB21C03C;  // bit 9 power request, bit 10 follows it
constexpr uint32_t PWRSAVE_COLLAPSE_REQ = 1u << 9, PWRSAVE_COLLAPSE_ACK = 1u << 10;
constexpr uint32_t PWRSAVE_REG_PMU_PROGRESS = 0xFB21C088;  // bits 1-8 the progress code
constexpr uint32_t PWRSAVE_REG_HW_MUTEX = 0xFB2060CC;
constexpr uint32_t PWRSAVE_HW_MUTEX_DOWN = 0x80000000, PWRSAVE_HW_MUTEX_UP = 0x80000700;
constexpr uint32_t PWRSAVE_REG_ADU_TABLE = 0xFB20503C, PWRSAVE_REG_ADU_START = 0xFB205038;
constexpr uint32_t PWRSAVE_REG_ADU_STATUS = 0xFB016404, PWRSAVE_ADU_DONE = 1u << 9;
constexpr uint32_t PWRSAVE_REG_TSF1_LO = 0xFB081418, PWRSAVE_REG_TSF1_HI = 0xFB08141C;
constexpr uint32_t PWRSAVE_REG_TSF3_LO = 0xFB0815EC, PWRSAVE_REG_TSF3_HI = 0xFB0815F0;
constexpr uint32_t PWRSAVE_REG_MTU_TIMER_LO = 0xFB081658, PWRSAVE_REG_MTU_TIMER_HI = 0xFB08165C;
constexpr uint32_t PWRSAVE_REG_DXE_CSR = 0xFB202000;
// The bound of the collapse handshake and the ADU's init-done wait (virtual time).
constexpr uint32_t PWRSAVE_COLLAPSE_WAIT_US = 10000, PWRSAVE_ADU_WAIT_US = 10000;

// The votes of the type-2 and type-3 power-downs.
constexpr uint32_t PWRSAVE_VOTE_BASE = 0x1000000A, PWRSAVE_VOTE_BASE_LPI = 0x1000400A;
constexpr uint32_t PWRSAVE_VOTE_LOW_LATENCY = 0x8000, PWRSAVE_VOTE_RX_ONLY = 0x10;
// The type-1 (IMPS) vote: power inactive with CMEM off, at high latency.
constexpr uint32_t PWRSAVE_VOTE_IMPS = 0x10000006, PWRSAVE_VOTE_HIGH_LATENCY = 0x10000;
constexpr uint32_t PWRSAVE_VOTE_CHAIN_DUAL = 0x40000, PWRSAVE_VOTE_CHAIN_SINGLE = 0x20000;

// The event ring of the power-down and power-up steps: 256 records {ticks, code},
// the index advanced before each write.
constexpr uint32_t PWRSAVE_HW_EVENT_RING = 256;
struct PwrSaveHwEventRecord {
  uint64_t ticks;
  uint32_t code;
};
struct PwrSaveHwEventRing {
  uint32_t index;
  PwrSaveHwEventRecord rec[PWRSAVE_HW_EVENT_RING];
};
extern PwrSaveHwEventRing psHwEventLog;
void PwrSave_HwEvent(uint32_t code);
// Codes of the ring.
constexpr uint32_t PWRSAVE_EV_WAKE_DONE = 1, PWRSAVE_EV_VOTE2 = 2, PWRSAVE_EV_NTBTT_UP = 5, PWRSAVE_EV_NTBTT_UP_DONE = 6,
                   PWRSAVE_EV_NTBTT_DOWN = 7, PWRSAVE_EV_VOTE3 = 8, PWRSAVE_EV_PWRUP = 9, PWRSAVE_EV_PWRUP_DONE = 11,
                   PWRSAVE_EV_TBTT_TIMER = 12, PWRSAVE_EV_DXE_SUSPEND = 13, PWRSAVE_EV_CORE_UP = 14,
                   PWRSAVE_EV_TSF_RESTORED = 15, PWRSAVE_EV_ADU_POLL = 16, PWRSAVE_EV_ADU_DONE = 17,
                   PWRSAVE_EV_ADU_START = 23,
                   PWRSAVE_EV_IMPS_PWRUP = 24, PWRSAVE_EV_VOTE1 = 25;

// Chip power statistics.
struct PwrSaveChipPwrStats {
  uint32_t bmpsPwrUps;
  uint64_t lastBmpsPwrUpTick;
  uint32_t pwrDowns[4];  // types 1, 3, 2 and 4, in this order
  uint32_t lastType, otherTypes, completed;
  uint64_t lastPwrDownTick[3];  // types 1, 2, 3
  uint32_t wakeDxeCsr, wakeDxeCsrCnt;
  uint32_t sampled[4];  // 0xFB080EB4, 0xFB080FB0, 0xFB08040C, 0xFB080488
  // The power-save side: wake-up sequences, TSF 1 at the last one, the nTBTT awake
  // ticks and the slept ticks of the last power-up.
  uint32_t wakeUps;
  uint64_t wakeTsf1;
  uint64_t ntbttAwakeTicks;
  uint64_t sleptTicks;
  uint64_t sleptTotalTicks;  // summed over every power-up
  uint32_t lastVote, lastVoteArg;  // the last WLAN power vote cast here
  // The IMPS power-up: completed, called while the chip was up, the last tick, the
  // DXE control word found when it was not 0xA000 and how often.
  uint32_t impsPwrUps, impsSpuriousPwrUps;
  uint64_t lastImpsPwrUpTick;
  uint32_t impsDxeCsr, impsDxeCsrCnt;
};
extern PwrSaveChipPwrStats gPwrSaveChipPwrStats;

// The chip-on accounting: power-up and power-down ticks, on and off bytes, the
// total on-time (ms).
struct PwrSaveChipOn {
  uint8_t chipOn, chipOff;
  uint64_t pwrUpTick, pwrDownTick;
  int32_t slot;  // -1 none
  uint32_t totalOnMs;
  uint32_t slotOnMs[4];
  uint64_t slotStart[4], slotEnd[4];
};
extern PwrSaveChipOn gPwrSaveChipOn;

// The saved state of the last power-down.
struct PwrSaveChipSave {
  uint32_t bChipPwrUpBusy;
  uint64_t ullPwrDownTick, ullPwrDownTick2;
  uint64_t ullSavedTsf1, ullSavedTsf3, ullSavedMtuTimer;
  uint32_t uWakeExtUs;  // the wake extension of the current nTBTT wake-up
  void (*pfnCorePwrUp)(void);  // the HAL's core power-up (PwrSaveUtility_InitChipPwrUpHook)
};
extern PwrSaveChipSave gPwrSaveChip;

// The CMEM region an IMPS power-down loses, kept across it.
constexpr uint32_t PWRSAVE_CMEM_BASE = 0xFB292800, PWRSAVE_CMEM_BYTES = 30720;
struct PwrSaveCmemSave {
  uint8_t bytes[PWRSAVE_CMEM_BYTES];
};
extern PwrSaveCmemSave gPwrSaveCmem;
// The CCA busy counter.
constexpr uint32_t PWRSAVE_REG_CCA_BUSY = 0xFB0814CC;

void PwrSaveUtilityPwrDownProcedures(uint32_t type);
// The IMPS power-up: CMEM back, the HAL's core power-up, the ADU replay, the TSFs and
// the timer at 0xFB081658 advanced by the time slept.
void PwrSaveUtilityPwrUpProceduresImps(void);
void PwrSaveUtility_SaveCmem(void);
void PwrSaveUtility_RestoreCmem(void);
void PwrSaveUtility_WlanChipPwrUp(void);
void PwrSaveUtility_BmpsChipPwrUpCore(void);
void PwrSaveUtility_RestoreTsfAfterPwrDown(void);
void PwrSaveUtilityWlanWakeUpEventSeq(uint32_t afterPowerUp);
uint32_t PwrSaveUtility_IsLowPowerImageBcnEligible(void);
// The queries and setters of the power-down jobs over BSS 0 and 1.
uint32_t PwrSaveUtility_IsSlmJobQueueEmpty(void);
// The hardware mutex shared with the host: the owner byte of 0xFB2060CC into `owner`,
// 1 when another master holds it (owner above 1); a non-zero `release` writes 0x100.
uint32_t PwrSaveUtility_IsHwMutexHeld(uint32_t* owner);
void PwrSaveUtility_ReleaseHwMutex(uint32_t release);
// Keeps the HAL's core power-up routine, which the power-ups run after a power-down.
void PwrSaveUtility_InitChipPwrUpHook(void);
uint32_t PwrSaveUtility_AllStaBssInPsState(uint32_t state);
void PwrSaveUtility_SetBssPsCtrlBit18(uint32_t on);
uint32_t PwrSaveUtility_IsBcnFilterActive(void);
void PwrSaveUtility_StopBcnWaitTimers(void);
void PwrSaveUtility_ClearBssPsCounter(void);
void PwrSaveUtility_ClearSleptIntervals(void);
uint32_t PwrSaveUtility_GetLowestBssBwMode(void);
void PwrSaveUtility_WordFill(uint32_t* dst, uint8_t value, uint32_t bytes);
// The TSF of pair 1 now (low word first).
uint64_t PwrSave_ReadTsf1(void);
