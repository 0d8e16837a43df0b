// Beacon early termination and the BSS's beacon-tracking state at BMPS entry.
#pragma once

#include <cstdint>

#include "pwrsave_adu_table.h"

struct tHalBssEntry;

constexpr uint32_t PWRSAVE_REG_RXP_CFG = 0xFB080A5C, PWRSAVE_REG_BET = 0xFB080B48;
constexpr uint32_t PWRSAVE_RXP_CFG_BET = 1u << 30;
constexpr uint32_t PWRSAVE_BET_ON = 3, PWRSAVE_BET_OFF = 15;
constexpr uint8_t PWRSAVE_HW_EVENT_BET_ON = 18, PWRSAVE_HW_EVENT_BET_OFF = 19;


void PwrSaveBmps_BetOn(uint32_t updateRestore, const tHalBssEntry* bss);
void PwrSaveBmps_BetOff(uint32_t updateRestore);
void PwrSaveBmps_InitBssPsState(tHalBssEntry* bss);

struct PwrSaveBcnStats {
  uint8_t rssiFilterOff;  // RSSI filter asked for without its parameters
  uint8_t bcnFilterOff;   // beacon filter asked for without its period
};
extern PwrSaveBcnStats gPwrSaveBcnStats;
