// The HAL utilities: the power-save message decision around every message, the
// fatal hardware-exception entry, the DTIM/TBTT arithmetic and small conversions.
#pragma once

#include <cstdint>

struct tHalMacContext;

uint32_t halUtil_MsgDecisionEnter(tHalMacContext* pMac, uint32_t direction, void* msg, uint32_t len, uint8_t* decision);
void halUtil_MsgDecisionExit(tHalMacContext* pMac, void* msg, uint8_t decision);
[[noreturn]] void macSysResetReq(tHalMacContext* pMac, uint32_t reason);
void halUtil_BigEndianToHost32(tHalMacContext* pMac, uint8_t* buffer, uint32_t length);
uint32_t halUtil_Gcd(uint32_t a, uint32_t b);
void halUtil_GetDtimTbtt(tHalMacContext* pMac, uint32_t ignored, uint32_t tsfLow, uint32_t tsfHigh, uint8_t bssIdx,
                         uint8_t dtimPeriod, uint8_t dtimCount, uint64_t* out);
void halUtil_GetLeastRefDtimTbtt(tHalMacContext* pMac, uint8_t bssIdx, uint64_t tsf, uint64_t* out,
                                 uint8_t dtimPeriod);
void halUtil_GetRegulatoryPower(tHalMacContext* pMac, uint32_t channel, uint8_t reduction, uint8_t* out);
uint32_t halUtil_IsPowerSaveActive(tHalMacContext* pMac);
// 5 for protection setting 1, 2 for 2 and 4, 3 for 3, 7 for 5, else 0.
uint32_t halUtil_GetCfgProtectionCode(tHalMacContext* pMac, uint32_t* code);
// 16 with virtual-station support, else the station table's size.
uint8_t halUtil_GetNumHwStationsSupported(tHalMacContext* pMac);

// Rate-information word of a transmit station descriptor: bits 0-8 rate index,
// 14-18 maximum transmit power index, 19-25 A-MPDU spacing in quarters, 26-28
// protection policy; the other bits keep their value.
void halUtil_SetStaRateInfo(tHalMacContext* pMac, uint32_t* word, uint8_t staIdx, uint8_t bssIdx, uint32_t rate);
// A rate index of 274 leaves that rate as it is.
void halUtil_UpdateStaRates(tHalMacContext* pMac, uint8_t staIdx, uint8_t bssIdx, uint32_t raRate, uint32_t bdRate);
// Every valid BSS or broadcast station (types 2 and 3) of the BSS, or of any BSS for 2.
void halUtil_UpdateBcastStaRates(tHalMacContext* pMac, uint8_t bssIdx, uint32_t raRate, uint32_t bdRate);

// Address/value lists written to device memory as 8-byte records at a running
// offset, which advances by 8 per entry.
struct tHalRegListEntry {
  uint32_t address;
  uint32_t value;
};
constexpr uint32_t HAL_DEFAULT_REG_LIST_LEN = 19;
uint32_t halUtil_WriteRegList(tHalMacContext* pMac, const tHalRegListEntry* list, uint32_t count, uint32_t* offset);
// The 19-entry BMU re-initialisation list.
uint32_t halUtil_WriteDefaultRegList(tHalMacContext* pMac, uint32_t* offset);
const tHalRegListEntry* halUtil_GetDefaultRegList(void);

// Message buffers from the command-buffer pool, zeroed ("Memory Allocation Failed!"
// logged and null when the pool has none): a bare buffer, a host message with its
// type and length words, and a link-manager message with its id and length.
uint8_t* halUtil_NewBuffer(tHalMacContext* pMac, uint32_t len);
uint8_t* halUtil_NewHostMsg(tHalMacContext* pMac, uint16_t type, uint32_t len);
uint8_t* halUtil_NewSlmMsg(tHalMacContext* pMac, uint16_t id, uint32_t len);
