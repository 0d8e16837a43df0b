// The host's low-power heartbeat configuration (message 211): checked here and handed
// to the link manager as SLM message 0x13E, answered with 212; the firmware's
// heartbeat indication (SLM 544) becomes host message 213.
#pragma once

#include <cstdint>

struct tHalMacContext;

constexpr uint16_t HAL_LPHB_CFG_REQ = 211, HAL_LPHB_CFG_RSP = 212, HAL_LPHB_IND = 213;
constexpr uint32_t HAL_LPHB_CFG_RSP_LEN = 15, HAL_LPHB_IND_LEN = 12;
constexpr uint32_t HAL_LPHB_SLM_MSG_LEN = 88;
constexpr uint32_t HAL_LPHB_FILTER_MAX = 31;

uint32_t halPS_SetLowPowerHeartBeatInFw(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halPS_HandleFwLowPowerHeartBeatIndication(tHalMacContext* pMac, void* msg, uint32_t len);
