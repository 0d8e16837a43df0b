// The WLAN bridge's bus-error interrupt: the error counted with its tick, the bridges'
// error and timeout address registers kept and logged with the two bus clocks.
#pragma once

#include <cstdint>

struct npa_resource;

constexpr uint32_t PWRSAVE_BRIDGE_ERR_REGS = 13;
constexpr uint32_t PWRSAVE_REG_BRIDGE_ERR_FIRST = 0xFB080F80;  // then every 4 bytes

struct PwrSaveBridgeErrRecord {
  uint32_t lastTick;   // the system tick of the last error
  uint64_t count;      // errors since boot
  uint32_t regs[PWRSAVE_BRIDGE_ERR_REGS];  // 0xFB080F80-0xFB080FB0 as read at the last error
  npa_resource* snocQuery;  // the bus-clock query handles, made at the first error
  npa_resource* bimcQuery;
  uint32_t snocFreq, bimcFreq;
};
extern PwrSaveBridgeErrRecord gPwrSaveBridgeErr;

uint32_t halWlanBridgeAhbError_IntrHandler(void* context, uint32_t source);
