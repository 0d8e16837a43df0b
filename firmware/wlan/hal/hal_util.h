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
