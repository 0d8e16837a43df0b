// Rate adaptation's tables and rate programming: the ranking of every usable rate by
// sensitivity and by PHY rate, the per-BSS sampling candidates of every rate, each
// station's retry chains, and the 32-bit rate words of the TPE station descriptor
// (three bandwidth slots of three retry positions each).
#pragma once

#include <cstdint>

#include "hal_ra_sta.h"

struct tHalMacContext;

constexpr uint32_t RA_SENS_BUCKETS = 40;  // (sens + 20) / 10 for sens -20..379
constexpr uint32_t RA_SAMPLING_SLOTS = 20;

extern uint16_t gRaHalRateBySens[HAL_RA_RATES];
extern int8_t gRaHalLastRateRankBySensitivity[RA_SENS_BUCKETS];
// The two rank columns (the constant rate table keeps them zero).
extern uint16_t gRaSensRank[HAL_RA_RATES];
extern uint16_t gRaRateRank[HAL_RA_RATES];
// Row r of BSS b: slot 0 = r, slots 1..19 the candidates, 287 empty.
extern uint16_t gRaSamplingTable[2][HAL_RA_RATES][RA_SAMPLING_SLOTS];

void ra_BuildRateRanks(void);
uint32_t ra_BuildSamplingTable(uint8_t bssIdx, uint8_t staIdx, uint32_t limit);
void ra_BuildRetryChains(uint8_t staIdx);
void ra_ComputeRetryRates(uint8_t staIdx, uint32_t rate, uint16_t* retry1, uint16_t* retry2);
void ra_GetRetryRates(uint8_t staIdx, uint32_t rate, uint16_t* retry1, uint16_t* retry2);

// Whether `rate` is usable: below 286, in both bitmaps, enabled, at most 10 x
// `maxDataRate` (when non-zero) and at least the minimum's PHY rate (287: any).
bool ra_IsRateValid(uint32_t rate, const uint32_t* supported, const uint32_t* valid, uint32_t maxDataRate,
                    uint32_t minRate);
bool ra_IsRateUsable(uint8_t staIdx, uint32_t rate);
uint32_t ra_GetLowestValidRate(const tHalRaInfo& ra);
uint32_t ra_GetHighestValidRate(const tHalRaInfo& ra);
// The WMI layer's rate cap in kb/s (0 clears it); 25 when the station is not adapted,
// 5 when the cap lies outside its usable rates.
uint32_t ra_SetMaxDataRate(uint8_t staIdx, uint32_t kbps);
uint32_t ra_SetStaMaxRate(uint8_t staIdx, uint32_t kbps);  // the WMI layer's name for it

// Rate words.
uint32_t ra_TpeRateForSta(uint8_t staIdx, uint32_t halRate);
uint32_t ra_GetMaxTxPwrIdxForSta(uint8_t staIdx, uint32_t rate, uint8_t* powerIdx);
uint32_t ra_BuildRateWord(uint8_t staIdx, uint32_t slot, uint32_t rate, uint32_t position);
// The descriptor offset of a slot's retry position.
uint32_t ra_RateWordOffset(uint32_t slot, uint32_t position);
uint32_t ra_ProgramRates(uint8_t staIdx, uint32_t slot, uint32_t rate1, uint32_t rate2, uint32_t rate3);
void ra_ApplyRate(uint8_t staIdx, uint32_t rate);
uint32_t ra_GetMaxRetries(uint8_t staIdx);
void ra_SetBwEnables(uint8_t staIdx, uint32_t enable40, uint32_t enable80);
void ra_AddTxPktCount(uint32_t rate, uint32_t count);

// The link manager's set-up: the shared per-rate counters and descriptor tables; clears
// the TX PER tracking record. `ra_InitSharedTable` is the link manager's name for it.
uint32_t ra_InitSharedTables(void* initMsg);
// On wake-up: fresh CCA and counter readings for every adapted peer; the power-save
// layer's name is `ra_ResetStaState`.
void ra_ResetCcaSnapshots(void);
void ra_ResetStaState(void);
