// A BSS's beacon RSSI: the sample ring, the sliding-window average with penalty
// samples for missed beacons, the average in dBm and its host event, and the
// beacon-filter override that makes the firmware wake for and filter every beacon.
#pragma once

#include <cstdint>

struct tHalBssEntry;

constexpr uint32_t PWRSAVE_REG_BCN_RSSI = 0xFB21C03C;  // bits 16-23: RSSI dBm + 100 of the beacon
constexpr uint8_t PWRSAVE_RSSI_PENALTY = 7;
constexpr uint32_t PWRSAVE_RSSI_MAX_AVG = 20;
constexpr uint32_t PWRSAVE_RSSI_EVENT = 2507;

// The sample ring and the averaging block emptied (BMPS entry).
void PwrSave_ResetRssiSamples(tHalBssEntry* bss);
void PwrSaveUtility_RecordRssiSample(tHalBssEntry* bss);
// A listen interval without a beacon goes into the sample ring as this value.
constexpr uint8_t PWRSAVE_RSSI_MISS_SAMPLE = 8;
void PwrSaveUtility_RecordRssiMiss(tHalBssEntry* bss);
// One beacon's sample (penalty 0) or a missed beacon's penalty into the average.
void PwrSaveUtilitySaveAvgRssi(tHalBssEntry* bss, uint32_t penalty, uint32_t force);
// The average in dBm; 25 (and -100) without samples.
uint32_t PwrSave_GetAvgRssi(tHalBssEntry* bss, int8_t* avgDbm);
void PwrSaveUtility_ReportRssiEvent(uint8_t rssi, uint32_t samples);
void slmConfigureFwToFilterAllBcns(tHalBssEntry* bss);
void slmResetBeaconFilterConfiguration(tHalBssEntry* bss);
// After a wake-up: the quiet periods of both BSSs picked up where they stand.
void PwrSaveUtility_ResumeQuietProcessing(void);
// The indoor-navigation code's log: `text` goes to the WLAN logger (module 2, the
// severity of its level) when the level is at most the threshold (2).
constexpr uint16_t PWRSAVE_LEVEL_LOG_THRESHOLD = 2;
void PwrSaveUtility_LevelLog(uint32_t ignored, uint32_t level, const char* text);
