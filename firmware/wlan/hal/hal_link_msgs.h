// The join and set-link-state requests and the link-state handling they share
// with the scan and WMI layers.
#pragma once

#include <cstdint>

struct tHalMacContext;

uint32_t halMsg_JoinReq(tHalMacContext* pMac, void* msg, uint32_t len);
// The join request kept while its channel change is under way (null when none).
const void* halMsg_PendingJoin(void);
uint32_t halMsg_SetLinkState(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_ProcessSetLinkState(tHalMacContext* pMac, uint32_t linkState, const uint8_t* bssid,
                                    const uint8_t* ownMac);
uint32_t halMsg_handleBssLinkState(tHalMacContext* pMac, uint32_t linkState, const uint8_t* bssid, uint8_t bssIdx,
                                   uint8_t selfStaIdx);
