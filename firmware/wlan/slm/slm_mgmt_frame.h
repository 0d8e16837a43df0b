// Beacon parsing of station and P2P-client BSSes (beacon interval, capabilities,
// element presence, DTIM period, SNR samples, malformed-beacon tolerance and the
// decision to forward), the quiet element with its interval and duration timers,
// the VHT group-ID management frame and the average beacon SNR.
#pragma once

#include <cstdint>

struct tHalBssEntry;

constexpr uint32_t SLM_BCN_FORWARD = 16, SLM_BCN_MALFORMED = 17, SLM_BCN_UNPARSEABLE = 25;
constexpr uint32_t SLM_QUIET_MAX_TU = 5000;
constexpr uint16_t SLM_QUIET_DURATION = 1u << 0, SLM_QUIET_INTERVAL = 1u << 1;
constexpr uint32_t SLM_REG_VHT_GROUP = 0xfb00f1a4;  // 4 membership then 8 user-position words
constexpr uint8_t RWLANFW_JOB_BSS_INDICATE_BCN_RCVD = 44;
constexpr uint8_t SLM_JOB_P2P_CLIENT_SCHEDULE = 47;

struct slmQuietElement {
  uint8_t period, count;
  uint16_t offset, duration;  // TU
};

// `bd` is a contiguous copy of the beacon's BD chain (at most 2048 bytes).
uint32_t CommonUtility_ParseBeacon(uint8_t* bd, uint32_t inPowerSave, uint8_t* timResult, tHalBssEntry* bss);
void CommonUtility_ParseActionFrame(uint32_t ignored, const uint8_t* bd);
uint32_t CommonUtility_ClearVhtGroupRegs(void);
uint8_t CommonUtility_getSNR(uint8_t staIdx);
void Common_ProcessQuietElement(tHalBssEntry* bss, const slmQuietElement* element);
void Common_StopQuietProcessing(tHalBssEntry* bss);
void QuietIntervalTimerHandler(void* bss);
void QuietDurationTimerHandler(void* bss);
uint32_t Common_GetQuietState(uint8_t bssIdx, uint64_t* timeLeft);
uint32_t Common_restartQuietProcessing(uint8_t bssIdx);
