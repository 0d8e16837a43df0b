// The nTBTT cycle of a BSS in BMPS: the TBTT timer's expiry, the chip power-up at a
// wake TBTT, the beacon-miss timer, job 23's power-down until the next wake TBTT,
// the re-arms, and the beacon tracking they need (telescopic listen interval,
// early-wake history and margin, DTIM skip, beacon-miss tests and link loss).
#pragma once

#include <cstdint>

struct tHalBssEntry;

// The sleep cycle's counters: beacons the wake-ups counted per BSS (the HAL's
// beacon-received counters), the 2506 events sent.
struct PwrSaveNtbttStats {
  uint32_t bcnRx[2];
  uint32_t missEvents;
  uint32_t linkLossDeclared;
};
extern PwrSaveNtbttStats gPwrSaveNtbttStats;
constexpr uint32_t PWRSAVE_EVENT_BCN_MISS = 2506;

// 8.124
uint32_t nTBTTWlanChipPwrDown(const uint32_t* jobParam);
void PwrSaveUtility_NtbttTimerHandler(void* bss);
void PwrSaveUtility_nTbttWlanChipPwrUp(tHalBssEntry* bss);
uint32_t PwrSaveUtility_RearmNtbttTimer(uint32_t recalc, tHalBssEntry* bss);
uint32_t PwrSaveUtility_RearmAllNtbttTimers(void);

// The beacon tracking.
uint32_t PwrSaveBmps_GetNextWakeTbtt(uint32_t a, uint32_t b, tHalBssEntry* bss);
uint16_t PwrSaveBmps_UpdateTelescopicLi(uint64_t tsf, uint32_t traffic, uint32_t missWake, tHalBssEntry* bss);
void PwrSaveBmps_RecordEarlyWake(tHalBssEntry* bss, uint32_t forceMiss, uint8_t kind);
uint32_t PwrSaveBmps_EarlyWakeStats(uint32_t* missCount, uint32_t* minEarly, uint32_t* maxEarly, uint32_t* minByKind,
                                    const tHalBssEntry* bss);
uint32_t PwrSaveBmps_CheckLeftAdjust(tHalBssEntry* bss);
uint32_t PwrSaveBmps_GetEarlyWakeUs(tHalBssEntry* bss);
void PwrSaveBmps_GetDtimSkip(uint32_t* wakeExtUs, tHalBssEntry* bss);
void PwrSaveBmps_BcnFilterTimerHandler(tHalBssEntry* bss);
void PwrSave_BeaconReceptionTimeoutHandler(void* bss);
uint32_t PwrSaveBmps_IsBcnMissed(const tHalBssEntry* bss);
uint32_t PwrSaveBmps_CheckBcnMissAll(uint32_t report);
uint32_t PwrSaveBmps_CheckMaxBcnMissInNextWakeup(void);
void PwrSaveBmps_NtbttBcnMissTimerHandler(void* bss);
void PwrSaveBmps_ReportBcnMissEvent(uint32_t consMiss);
// FW status 10 and the link-loss flag, or coexistence's active probing instead.
void PwrSaveBmps_DeclareLinkLoss(const tHalBssEntry* bss);
// The listen interval of the BSS's current telescopic level (0 outside 0-2).
uint32_t PwrSave_CurrentLi(const tHalBssEntry* bss);

// The reference DTIM TBTT from a beacon's timestamp and DTIM count: 1 when it was
// re-based; the link manager's beacon processing calls it by its own name.
uint32_t PwrSaveBmps_AdjustRefTbtt(tHalBssEntry* bss, uint64_t bcnTimestamp, uint32_t dtimCount);
uint8_t PwrSave_ProcessBcnTim(uint8_t bssIdx, uint32_t tsfLo, uint32_t tsfHi, uint8_t dtimCount);
// The beacon information-element change filter over one element {id, length, data}
// (at most `element[1]` data bytes are read): 16 when a watched byte changed.
uint32_t PwrSaveBmps_CheckIeChange(const uint8_t* element, tHalBssEntry* bss, uint8_t* seenMap);
// The same filter by the name the link manager's beacon processing calls.
uint32_t PwrSave_BcnIeFilterCheck(const uint8_t* element, tHalBssEntry* bss, uint8_t* presence);
void PwrSaveBmps_NullPm1BcnMissTimeoutHandler(void* bss);
