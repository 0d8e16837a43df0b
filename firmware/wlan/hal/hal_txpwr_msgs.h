// The host's transmit-power messages: set and get the transmit power of a BSS or
// station, and the maximum power per BSS, for every BSS or per band. Each answers
// through its response whether or not the WMI host interface is active.
#pragma once

#include <cstdint>

struct tHalMacContext;

uint32_t halMsg_SetTxPower(tHalMacContext* pMac, void* msg, uint32_t len);              // 134 -> 135
uint32_t halMsg_GetTxPower(tHalMacContext* pMac, void* msg, uint32_t len);              // 136 -> 137
uint32_t halMsg_setTxPowerLimit(tHalMacContext* pMac, void* msg, uint32_t len);         // 115 -> 116
uint32_t halMsg_setTxPowerLimitPerBand(tHalMacContext* pMac, void* msg, uint32_t len);  // 217 -> 218

// Sends a HAL-to-host message of `len` bytes (header included) whose body from offset 8
// is `body`; 28 when no buffer is free, the transport's result otherwise.
uint32_t halMsg_SendBodyMsg(tHalMacContext* pMac, uint16_t type, uint32_t len, const uint8_t* body);

uint32_t halMsg_SendSetTxPowerRsp(tHalMacContext* pMac, uint32_t status);
uint32_t halMsg_SendGetTxPowerRsp(tHalMacContext* pMac, uint32_t status, uint32_t mW);
uint32_t halMsg_sendsetTxPowerLimitRsp(tHalMacContext* pMac, int8_t dBm, uint32_t status);
uint32_t halMsg_sendsetTxPowerLimitPerBandRsp(tHalMacContext* pMac, int8_t dBm, uint32_t status);
