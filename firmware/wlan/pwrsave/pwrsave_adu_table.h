// Look-ups in the register restore list (the ADU re-init table) the HAL lays for the
// wake-up: the value words of the registers whose restore values the engine keeps.
#pragma once

#include <cstdint>

// Value words of the restore list (null until a look-up finds them).
struct PwrSaveAduSlots {
  uint32_t* rxpCfg;     // 0xFB080A5C
  uint32_t* bet;        // 0xFB080B48
  uint32_t* rxpFilt;    // 0xFB080920
  uint32_t* bmuPktMem;  // 0xFB08025C
  uint32_t* bmuThr0;    // 0xFB080014
  uint8_t bmuThr0InBatch;
  uint32_t* tsf1Lo;   // 0xFB081598
  uint32_t* tsf1Hi;   // 0xFB08159C
  uint32_t* bcnIntv;  // 0xFB0815A8
};
extern PwrSaveAduSlots gPwrSaveAduSlots;

// Each returns 1 when every register it looks for was found.
uint32_t PwrSaveUtility_FindRegInAduReinitTable(const uint32_t* table);
uint32_t PwrSaveUtility_FindTsfRegsInAduReinitTable(const uint32_t* table);
// The table the HAL laid (word 0 of the firmware configuration), null when none.
const uint32_t* PwrSave_GetAduReinitTable(void);
// The refresh of the BET entries of the register restore list at BMPS entry
// (pwrsave_named_only.cpp).
struct tHalBssEntry;
void PwrSaveUtility_RefreshBetEntries(tHalBssEntry* bss);
