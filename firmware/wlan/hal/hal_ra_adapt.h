// Rate adaptation's per-station algorithm on the link manager's side: one period of a
// station (statistics, link watch, window, sampling and steady-state decisions, TX PER
// check), the automatic and fixed starts, the parameter updates and fixed rates of the
// RA control job, and the transition log. Built into the link manager's library with the
// core's control (hal_ra_core.cpp).
#pragma once

#include <cstdint>

struct tHalMacContext;

// Transition log codes.
enum : uint32_t {
  RA_LOG_INIT_FIXED_RATE = 1, RA_LOG_INIT_AUTO_RATE = 2, RA_LOG_LINK_FAILED = 3, RA_LOG_ACCEPT_NEW_SAMPLE_RATE = 4,
  RA_LOG_BACK_TO_CURRENT_RATE = 5, RA_LOG_JUMP_TO_RETRY_RATE = 6, RA_LOG_STAY_DUE_TO_NO_BETTER_RATE = 7,
  RA_LOG_TRY_OTHER_SAMPLE_RATE = 8, RA_LOG_START_SAMPLE_NEW_RATE = 10, RA_LOG_LOWER_RATE_ON_HIGH_PER = 12,
  RA_LOG_START_SAMPLE_ON_LOW_PER = 13, RA_LOG_STAY_BEST_RATE_ON_LOW_PER = 14, RA_LOG_TRY_AGAIN_B4_JUMP_TO_RETRY = 16,
  RA_LOG_BAR_TX_FAILURES = 18,
};
const char* ra_LogCodeName(uint32_t code);

constexpr uint8_t RA_JOB_WEAK_LINK = 57;

bool ra_IsStaActive(tHalMacContext* pMac, uint32_t staIdx);
// One period of the tick for an adapted station (the power-save lock for 16..40).
void ra_AdaptSta(tHalMacContext* pMac, uint32_t staIdx);
void ra_doRateAdapt(tHalMacContext* pMac, uint8_t staIdx);
uint32_t ra_ParamUpdate(tHalMacContext* pMac, uint32_t item, uint32_t value);
uint32_t ra_SetFixedRates(tHalMacContext* pMac, uint32_t staIdx, uint32_t slot, uint32_t rate1, uint32_t rate2,
                          uint32_t rate3);
// The station's start: fixed at its configured rate or automatic.
uint32_t ra_InitSta(uint8_t staIdx);
void ra_StartAutoRate(uint8_t staIdx);
void ra_SetFixedRate(uint8_t staIdx, uint32_t rate, bool program);
void ra_SetStaMinRates(uint16_t minHt, uint16_t minOfdm, uint16_t min11b, uint8_t staIdx, uint32_t requester);
void ra_ApplyToAllStas(uint16_t minHt, uint16_t minOfdm, uint16_t min11b);
// The window PER check of TX PER tracking for one station.
void ra_CheckTxPer(tHalMacContext* pMac, uint8_t staIdx);
// The link capacity in 100 kb/s for the host statistics.
uint32_t ra_GetStaStats(uint8_t staIdx, uint32_t print);
