// The start, stop and configuration-update messages' responses and handlers.
#pragma once

#include <cstdint>

struct tHalMacContext;

constexpr uint32_t HAL_START_RSP_LEN = 144;
constexpr uint32_t HAL_STOP_RSP_LEN = 12;

uint32_t halMsg_SendStartRsp(tHalMacContext* pMac, uint32_t status);
uint32_t halMsg_SendStopRsp(tHalMacContext* pMac, uint32_t status);
uint32_t halMsg_StartReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_StopReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_UpdateCfg(tHalMacContext* pMac, void* msg, uint32_t len);
// The hardware description of the start response, "KVT v%s RadioPhy v%s with %s XO".
void halMsg_HardwareDescription(char* out, uint32_t size);
