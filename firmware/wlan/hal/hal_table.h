// The HAL's station and BSS tables ("Tables" module).
#pragma once

#include <cstdint>

struct tHalMacContext;

uint32_t halTable_Open(tHalMacContext* pMac, void* openParms);
uint32_t halTable_Start(tHalMacContext* pMac, void* parameter);
uint32_t halTable_Stop(tHalMacContext* pMac, void* parameter);
uint32_t halTable_Close(tHalMacContext* pMac, void* parameter);

// Lookups and fields the HAL core's messages use (valid entries only, index order).
uint32_t halTable_FindStaidByAddr(tHalMacContext* pMac, const uint8_t* mac, uint8_t* staIdx);
uint32_t halTable_FindBssidByAddr(tHalMacContext* pMac, const uint8_t* bssid, uint8_t* bssIdx);
uint32_t halTable_GetBssIndex(tHalMacContext* pMac, const uint8_t* bssid, uint8_t* bssIdx);
uint32_t halTable_ClearBss(tHalMacContext* pMac, uint8_t bssIdx);
uint8_t halGetSelfStaIdFromIface(tHalMacContext* pMac, uint8_t iface);
uint32_t halTable_IsBssValid(tHalMacContext* pMac, uint8_t bssIdx);
uint32_t halTable_GetBssLinkState(tHalMacContext* pMac, uint8_t bssIdx, uint32_t* state);
void halMsg_storeBssLinkState(tHalMacContext* pMac, uint32_t linkState, uint8_t bssIdx);
// Test and set-up access: a valid self station on an interface.
uint32_t halTable_AddSelfSta(tHalMacContext* pMac, uint8_t staIdx, const uint8_t* mac, uint8_t iface);
uint32_t halTable_GetBssBeaconInterval(tHalMacContext* pMac, uint8_t bssIdx, uint16_t* bi);
uint32_t halTable_SetBeaconIntervalForBss(tHalMacContext* pMac, uint8_t bssIdx, uint16_t bi);
// The station's MAC address and BSSID; 7 for an index past the table.
uint32_t halTable_GetStaMac(tHalMacContext* pMac, uint8_t staIdx, uint8_t* mac);
uint32_t halTable_GetStaBssid(tHalMacContext* pMac, uint8_t staIdx, uint8_t* bssid);
uint32_t halTable_SetBssRxpMode(tHalMacContext* pMac, uint8_t bssIdx, uint8_t mode);
uint32_t halTable_AddPeerSta(tHalMacContext* pMac, uint8_t staIdx, const uint8_t* mac, const uint8_t* bssid);
// Allocation of station entries: type 3 takes index 0 only; the others 1..40,
// never 12..15, and 16..40 only with virtual-station support.
uint32_t halTable_GetStaId(tHalMacContext* pMac, uint8_t staType, const uint8_t* bssid, const uint8_t* staMac,
                           uint8_t* staIdx, uint8_t hwFlag);
uint32_t halTable_ClearSta(tHalMacContext* pMac, uint8_t staIdx);
uint32_t halTable_SetStaBcastRateFlag(tHalMacContext* pMac, uint8_t staIdx, uint8_t on);
uint32_t halTable_UpdateSelfStaRefCount(tHalMacContext* pMac, uint8_t staIdx, uint8_t up);
uint8_t halGetBssSystemRole(tHalMacContext* pMac, uint8_t bssIdx);
uint8_t halGetBssPersona(tHalMacContext* pMac, uint8_t bssIdx);
void halSetBssRoleAndPersona(tHalMacContext* pMac, uint8_t role, uint8_t bssIdx, uint8_t persona);
uint32_t halTable_SetBssOperFlags(tHalMacContext* pMac, uint32_t flags, uint8_t bssIdx);
