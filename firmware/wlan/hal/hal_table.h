// The HAL's station and BSS tables ("Tables" module): life cycle, allocation,
// lookups, the field accessors, direct record access, system roles, dumps and
// the reliable-multicast leader blacklist. Results: 7 bad or free station, 16 bad
// or free BSS, 18 signature accessors, 13 BSS by address, 14 station by address,
// 11 station table full, 17 BSS table full, 12 and 15 the entry exists.
#pragma once

#include <cstdint>

struct tHalMacContext;
struct tHalStaEntry;
struct tHalBssEntry;

uint32_t halTable_Open(tHalMacContext* pMac, void* openParms);
uint32_t halTable_Start(tHalMacContext* pMac, void* parameter);
uint32_t halTable_Stop(tHalMacContext* pMac, void* parameter);
uint32_t halTable_Close(tHalMacContext* pMac, void* parameter);

// Allocation and release. Type 3 takes index 0 only; the others 1..40, never
// 12..15, and 16..40 only with virtual-station support.
uint32_t halTable_GetStaId(tHalMacContext* pMac, uint8_t staType, const uint8_t* bssid, const uint8_t* staMac,
                           uint8_t* staIdx, uint8_t hwFlag);
uint32_t halTable_ClearSta(tHalMacContext* pMac, uint8_t staIdx);
uint32_t halTable_GetBssIndex(tHalMacContext* pMac, const uint8_t* bssid, uint8_t* bssIdx);
uint32_t halTable_ClearBss(tHalMacContext* pMac, uint8_t bssIdx);
uint32_t halTable_IsOtherBssInfraFree(tHalMacContext* pMac, uint8_t bssIdx);

// Lookups (valid entries only, index order, the first match wins).
uint32_t halTable_FindStaidByAddr(tHalMacContext* pMac, const uint8_t* mac, uint8_t* staIdx);
uint32_t halTable_FindStaByAddrAndBssid(tHalMacContext* pMac, const uint8_t* bssid, const uint8_t* mac,
                                        uint8_t* staIdx);
uint32_t halTable_FindStaByAddrAndType(tHalMacContext* pMac, const uint8_t* mac, uint8_t* staIdx, uint8_t type);
uint32_t halTable_FindBssidByAddr(tHalMacContext* pMac, const uint8_t* bssid, uint8_t* bssIdx);
uint32_t halTable_FindStaInBss(tHalMacContext* pMac, uint8_t bssIdx, uint8_t* staIdx);
uint32_t halTable_FindAddrByBssid(tHalMacContext* pMac, uint8_t bssIdx, uint8_t* out);
uint8_t halTable_GetFirstValidBssIdx(tHalMacContext* pMac);
uint32_t halTable_GetBssIndexForSta(tHalMacContext* pMac, uint8_t* bssIdx, uint8_t staIdx);
uint32_t halTable_GetNumActiveBss(tHalMacContext* pMac, uint8_t* count, uint8_t* list);
uint32_t halTable_GetNumConnectedBss(tHalMacContext* pMac, uint8_t* count, uint8_t* list);
uint32_t halIsBssTableEmpty(tHalMacContext* pMac);
uint32_t halTable_GetOtherBssWithRxpMode(tHalMacContext* pMac, uint8_t* list, uint8_t bssIdx);
uint32_t halTable_GetBssValueForBand(tHalMacContext* pMac, uint32_t band, uint32_t* value);
uint32_t halTable_BssHasMembers(tHalMacContext* pMac, uint8_t bssIdx);
uint32_t halTable_GetCountOfSelfSta(tHalMacContext* pMac);
uint32_t halTable_GetCountOfFreeHwSta(tHalMacContext* pMac);
uint32_t halTable_GetCountOfVsta(tHalMacContext* pMac);
// Fatal for a BSS index of 2 or more and for a missing `count`.
void halTable_GetBssTdlsPeerInfo(uint8_t bssIdx, uint8_t* flags, uint32_t* count);
uint8_t halGetSelfStaIdFromIface(tHalMacContext* pMac, uint8_t iface);
uint32_t halTable_GetBssLinkState(tHalMacContext* pMac, uint8_t bssIdx, uint32_t* state);
void halMsg_storeBssLinkState(tHalMacContext* pMac, uint32_t linkState, uint8_t bssIdx);

// Direct record access: fatal on an index past the table.
tHalStaEntry* halGetStaTableGetStaInfo(uint8_t staIdx);
tHalBssEntry* halBssTableGetBssInfo(uint8_t bssIdx);
// Non-zero when the BSS has been set up: its station member bitmap is not all zero.
uint32_t halBss_IsSetUp(tHalMacContext* pMac, uint8_t bssIdx);

// Station fields.
uint32_t halTable_GetStaEntryPtr(tHalMacContext* pMac, uint8_t staIdx, tHalStaEntry** entry);
uint32_t halTable_GetStaMac(tHalMacContext* pMac, uint8_t staIdx, uint8_t* mac);
uint32_t halTable_GetStaBssid(tHalMacContext* pMac, uint8_t staIdx, uint8_t* bssid);
uint32_t halTable_GetStaType(tHalMacContext* pMac, uint8_t staIdx, uint8_t* type);
uint32_t halTable_SetStaType(tHalMacContext* pMac, uint8_t staIdx, uint8_t type);
uint32_t halTable_SetStaIface(tHalMacContext* pMac, uint8_t staIdx, uint8_t iface);
uint32_t halTable_GetStaDpuIdx(tHalMacContext* pMac, uint8_t staIdx, uint8_t* value);
uint32_t halTable_SetStaDpuIdx(tHalMacContext* pMac, uint8_t staIdx, uint8_t value);
uint32_t halTable_GetStaBcastDpuIdx(tHalMacContext* pMac, uint8_t staIdx, uint8_t* value);
uint32_t halTable_SetStaBcastDpuIdx(tHalMacContext* pMac, uint8_t staIdx, uint8_t value);
uint32_t halTable_GetStaBcastMgmtDpuIdx(tHalMacContext* pMac, uint8_t staIdx, uint8_t* value);
uint32_t halTable_SetStaBcastMgmtDpuIdx(tHalMacContext* pMac, uint8_t staIdx, uint8_t value);
uint32_t halTable_GetStaUmaIdx(tHalMacContext* pMac, uint8_t staIdx, uint8_t* value);
uint32_t halTable_SetStaUmaIdx(tHalMacContext* pMac, uint8_t staIdx, uint8_t value);
uint32_t halTable_GetStaAddByte(tHalMacContext* pMac, uint8_t staIdx, uint8_t* value);
uint32_t halTable_SetStaAddByte(tHalMacContext* pMac, uint8_t staIdx, uint8_t value);
uint32_t halTable_GetStaIdx2(tHalMacContext* pMac, uint8_t staIdx, uint8_t* value);
uint32_t halTable_SetStaIdx2(tHalMacContext* pMac, uint8_t staIdx, uint8_t value);
uint32_t halTable_GetStaAssocId(tHalMacContext* pMac, uint8_t staIdx, uint16_t* aid);
uint32_t halTable_SetStaAssocId(tHalMacContext* pMac, uint8_t staIdx, uint16_t aid);
// The signature nibble (bits 4-7 of the signature byte); its bit 2 is the
// authenticated flag.
uint32_t halTable_GetStaSignature(tHalMacContext* pMac, uint8_t staIdx, uint8_t* nibble);
uint32_t halTable_SetStaSignature(tHalMacContext* pMac, uint8_t staIdx, uint8_t nibble);
uint32_t halTable_SetStaAuthState(tHalMacContext* pMac, uint8_t staIdx, uint8_t on);
uint32_t halTable_GetStaParamWord(tHalMacContext* pMac, uint8_t staIdx, uint32_t* value);
uint32_t halTable_SetStaParamWord(tHalMacContext* pMac, uint8_t staIdx, uint32_t value);
uint32_t halTable_GetStaOpMode(tHalMacContext* pMac, uint8_t staIdx, uint8_t* mode);
uint32_t halTable_SetStaQos(tHalMacContext* pMac, uint8_t staIdx, uint8_t on);
uint32_t halTable_SetStaHtCap(tHalMacContext* pMac, uint8_t staIdx, uint8_t htCapable, uint8_t extFlag);
// Capability bits 0 and 1 from flags bits 0 and 1 of the add request.
uint32_t halTable_SetStaCapBits(tHalMacContext* pMac, uint8_t staIdx, uint8_t addFlags);
uint32_t halTable_SetStaBssIdx(tHalMacContext* pMac, uint8_t staIdx, uint8_t bssIdx);
uint32_t halTable_SetStaEncType(tHalMacContext* pMac, uint8_t staIdx, uint32_t encType);
// The 88-byte rate-information block; the setter also rewrites the entry's index.
uint32_t halTable_GetStaRateInfo(tHalMacContext* pMac, uint8_t staIdx, void* out);
void* halTable_GetStaRateInfoPtr(tHalMacContext* pMac, uint8_t staIdx);
uint32_t halTable_SetStaRateInfo(tHalMacContext* pMac, uint8_t staIdx, const void* in);
uint32_t halTable_SetStaRaByte(tHalMacContext* pMac, uint8_t staIdx, uint8_t value);
// The new self-station reference count (0 for an index past the table).
uint32_t halTable_UpdateSelfStaRefCount(tHalMacContext* pMac, uint8_t staIdx, uint8_t up);
uint32_t halTable_SetStaBaSessionIdx(tHalMacContext* pMac, uint8_t staIdx, uint8_t tid, uint16_t value);
uint32_t halTable_SetStaBaRecord(tHalMacContext* pMac, uint8_t staIdx, uint8_t tid, const uint32_t* words);
uint32_t halTable_SetStaBcastRateFlag(tHalMacContext* pMac, uint8_t staIdx, uint8_t on);

// BSS fields.
uint32_t halTable_IsBssValid(tHalMacContext* pMac, uint8_t bssIdx);
uint32_t halTable_IsStaValid(tHalMacContext* pMac, uint8_t staIdx);
uint32_t halTable_GetBssDpuIdx(tHalMacContext* pMac, uint8_t bssIdx, uint8_t* value);
uint32_t halTable_SetBssDpuIdx(tHalMacContext* pMac, uint8_t bssIdx, uint8_t value);
uint32_t halTable_GetBssMgmtDpuIdx(tHalMacContext* pMac, uint8_t bssIdx, uint8_t* value);
uint32_t halTable_SetBssMgmtDpuIdx(tHalMacContext* pMac, uint8_t bssIdx, uint8_t value);
uint32_t halTable_GetStaIndexForBss(tHalMacContext* pMac, uint8_t bssIdx, uint8_t* staIdx);
uint32_t halTable_SetStaIndexForBss(tHalMacContext* pMac, uint8_t bssIdx, uint8_t staIdx);
uint32_t halTable_GetBssSelfStaIdxForBss(tHalMacContext* pMac, uint8_t bssIdx, uint8_t* staIdx);
uint32_t halTable_SetBssSelfStaIdx(tHalMacContext* pMac, uint8_t bssIdx, uint8_t staIdx);
uint32_t halTable_GetBssBcastStaIdx(tHalMacContext* pMac, uint8_t bssIdx, uint8_t* value);
uint32_t halTable_SetBssBcastStaIdx(tHalMacContext* pMac, uint8_t bssIdx, uint8_t value);
uint32_t halTable_BssAddSta(tHalMacContext* pMac, uint8_t bssIdx, uint8_t staIdx);
uint32_t halTable_BssDelSta(tHalMacContext* pMac, uint8_t bssIdx, uint8_t staIdx);
uint32_t halTable_GetBssSsid(tHalMacContext* pMac, uint8_t bssIdx, uint8_t* ssid);
uint32_t halTable_SetBssSsid(tHalMacContext* pMac, uint8_t bssIdx, const uint8_t* ssid);
uint32_t halTable_GetBssBeaconInterval(tHalMacContext* pMac, uint8_t bssIdx, uint16_t* bi);
uint32_t halTable_SetBeaconIntervalForBss(tHalMacContext* pMac, uint8_t bssIdx, uint16_t bi);
uint32_t halTable_GetBssDtimPeriod(tHalMacContext* pMac, uint8_t bssIdx, uint8_t* value);
uint32_t halTable_SetBssDtimPeriod(tHalMacContext* pMac, uint8_t bssIdx, uint8_t value);
// The BSS settings the receive and timing units read, as one record of the BSS's entry:
// its band, network type, EDCA-valid flag, operating mode, TSF mode and the full
// receive mode. 7 for a BSS index of 2 or more (the record is left alone).
struct tHalBssUnitInfo {
  uint8_t band;          // 1 2.4 GHz, 2 5 GHz (0 none yet)
  uint32_t nwType;       // 1: 11b
  uint8_t edcaValid;     // the BSS carries EDCA parameters (the HAL context's block)
  uint8_t operMode;      // the operating-mode byte
  uint8_t tsfMode;       // RXP TSF mode (0 none)
  uint32_t rxpModeWord;  // the stored receive mode (the modes reach past the entry's RXP-mode byte)
};
uint32_t halTable_GetBssUnitInfo(tHalMacContext* pMac, uint8_t bssIdx, tHalBssUnitInfo* info);
uint32_t halTable_SetBssUnitInfo(tHalMacContext* pMac, uint8_t bssIdx, const tHalBssUnitInfo* info);
uint32_t halTable_GetBssOperFlags(tHalMacContext* pMac, uint8_t bssIdx, uint8_t* out);
uint32_t halTable_GetBssOperFlagsWord(tHalMacContext* pMac, uint8_t bssIdx, uint32_t* flags);
uint32_t halTable_SetBssOperFlags(tHalMacContext* pMac, uint32_t flags, uint8_t bssIdx);
uint32_t halTable_GetBssRxpMode(tHalMacContext* pMac, uint8_t bssIdx, uint8_t* value);
uint32_t halTable_SetBssRxpMode(tHalMacContext* pMac, uint8_t bssIdx, uint8_t value);
uint32_t halTable_GetBssExtFlag(tHalMacContext* pMac, uint8_t bssIdx, uint8_t* value);
uint32_t halTable_SetBssExtFlag(tHalMacContext* pMac, uint8_t bssIdx, uint8_t value);
uint32_t halTable_GetBssCfgByte(tHalMacContext* pMac, uint8_t bssIdx, uint8_t* value);
uint32_t halTable_SetBssCfgByte(tHalMacContext* pMac, uint8_t bssIdx, uint8_t value);
// The BSS's channel and channel-bonding state.
uint32_t halTable_GetBssTimingPair(tHalMacContext* pMac, uint8_t bssIdx, uint16_t* channel, uint16_t* cbState);
uint32_t halTable_SetBssTimingPair(tHalMacContext* pMac, uint8_t bssIdx, uint16_t channel, uint16_t cbState);

// System roles (1 AP, 2 IBSS, 3 infrastructure station, 4 BT-AMP station, 5 BT-AMP
// AP; the global role also 6, more than one BSS) and personas.
uint8_t halGetBssSystemRole(tHalMacContext* pMac, uint8_t bssIdx);
uint8_t halGetBssPersona(tHalMacContext* pMac, uint8_t bssIdx);
// The persona of a station's BSS; 255 for index 255 or a station without a valid BSS.
uint8_t halTable_GetStaBssRole(tHalMacContext* pMac, uint8_t staIdx);
void halSetBssRoleAndPersona(tHalMacContext* pMac, uint8_t role, uint8_t bssIdx, uint8_t persona);
uint8_t halGetSystemRoleForSta(tHalMacContext* pMac, uint8_t staIdx);
uint8_t halGetPersonaForSta(tHalMacContext* pMac, uint8_t staIdx);
uint32_t halTable_GetOtherBssRole(tHalMacContext* pMac, uint8_t bssIdx, uint8_t* role);
void halSetPersonaMaskBit(tHalMacContext* pMac, uint8_t persona);
uint8_t halGetPersonaMask(tHalMacContext* pMac);
void halClearPersonaMaskBit(tHalMacContext* pMac, uint8_t persona);
void halSetGlobalSystemRole(tHalMacContext* pMac, uint8_t role, uint8_t bssIdx);

// Dumps (level 3).
void halTableDbg_dumpStaTable(tHalMacContext* pMac);
void halTableDbg_dumpBssTable(tHalMacContext* pMac);

// The reliable-multicast leader blacklist of the leader-election block.
uint32_t halLbp_InsertBlackListLeader(tHalMacContext* pMac);
uint32_t halLbp_DeleteBlackListLeader(tHalMacContext* pMac, uint8_t staIdx);
void halLbp_ClearBlackList(tHalMacContext* pMac);
uint8_t halLbp_GetMinBadPeriod(void);

// Test and set-up access: a valid self station on an interface, a valid peer.
uint32_t halTable_AddSelfSta(tHalMacContext* pMac, uint8_t staIdx, const uint8_t* mac, uint8_t iface);
uint32_t halTable_AddPeerSta(tHalMacContext* pMac, uint8_t staIdx, const uint8_t* mac, const uint8_t* bssid);
