// The start event's neighbours in the same module: default and multicast rates,
// the postponed station deletion on a deauthentication acknowledgement, the
// listen-mode hook.
#pragma once

#include <cstdint>

struct tHalMacContext;

uint32_t halGetDefaultAndMulticastRates(tHalMacContext* pMac, uint32_t band, uint16_t* defaultRate,
                                        uint16_t* multicastRate);
uint32_t halSetMcastRateCfg(tHalMacContext* pMac, uint32_t band, uint32_t rate);
uint32_t hal_HandleDeauthDisassocRspAckStatus(tHalMacContext* pMac, uint32_t ackStatus);
uint32_t halConfigListenMode(tHalMacContext* pMac);
// Drops a deleted station's thermal-mitigation backup (stations below 16).
void halThermalMitigationClearSta(tHalMacContext* pMac, uint8_t staIdx);
