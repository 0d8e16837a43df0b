// The HAL entries that only the WMI vdev layer uses: the RTS threshold, the beacon
// and probe-response rate override, the exclude-unencrypted setting, and the BSS
// table's protection word and channel record.
#pragma once

#include <cstdint>

struct tHalMacContext;
struct tHalStaParams;

// Programs the TPE control upper field with the threshold; 0, or 5 when that failed.
uint32_t halMsg_SetRtsThreshold(tHalMacContext* pMac, uint32_t threshold);
uint32_t halMsg_OverrideBcnPrbRspRates(tHalMacContext* pMac, uint8_t selfStaIdx, const tHalStaParams* staCtx,
                                       uint16_t rateIdx);
// A 15-byte request: the value at 8, the BSSID at 9; owns and frees it; 0, or 7 for an unknown BSSID.
uint32_t halMsg_ConfigExcludeUnencrypt(tHalMacContext* pMac, void* msg, uint32_t len);
// The BSS entry's protection word (bit 1 11g, bit 2 11b coexistence); 16 on a bad or free index.
uint32_t halTable_GetBssProtWord(tHalMacContext* pMac, uint8_t bssIdx, uint8_t* out);
// Stores channel and bonding state in the BSS entry; 7 on a bad or free index.
uint32_t halTable_SetBssChannelInfo(tHalMacContext* pMac, uint8_t bssIdx, uint8_t channel, uint8_t cbState);
