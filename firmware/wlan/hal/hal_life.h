// The station and BSS life cycle: the self station, station add and delete
// across the hardware units, BSS configuration and deletion with the EDCA merge,
// the key and block-ack messages, and the response senders with their hand-offs
// to the WMI layer. The request layouts are in hal_life_layouts.h.
#pragma once

#include <cstdint>

#include "hal_life_layouts.h"

struct tHalMacContext;
struct tHalEdcaRecord;

// The life-cycle part of the HAL context.
struct tHalLifeState {
  // TX rate indices: beacon, multicast/management, non-beacon, second non-beacon.
  uint16_t bcnRateIdx, mcastRateIdx, nonBcnRateIdx, nonBcnRateIdx2;
  uint16_t lastMsgVersion;  // of the last config-BSS or config-STA request
  uint8_t selfDpuIdx;       // the self station's DPU descriptor
  uint8_t staCount;         // stations added (self stations not counted)
  uint8_t chanChangePending;
  uint8_t snapshotSwitch;
  uint8_t coex11bTiming;    // 40 while an 11b-coexistence BSS is up, else 0
  uint8_t connMode;         // bit 3: beacons at rate index 8
  uint8_t psBackupMask;     // non-zero: indirect registers are backed up
  uint8_t band;             // band class of the last configured BSS
  uint32_t bssValue;        // the 32-bit BSS value of the last config-BSS
  uint8_t apFlag[2];        // the BSS's AP flag byte
  uint8_t bssTimingBytes[2][2];  // 80/80 with 11b coexistence, else from the configuration
  uint8_t ifaceState[2][6];      // per self station interface: byte 4 and 5 of its record
  uint32_t spectrumWord[2];      // the BSS control word (bit 2, bit 12)
  uint8_t lsigTxop[2];
  uint8_t defWepIdx[2];          // the BSS default WEP key index
  uint8_t coexTimingOn[2];
  uint32_t operFlagStores[2];    // stores with RIFS set, with RIFS clear
  // The deferred delete-station's one-second fallback (virtual time).
  uint8_t delStaTimerArmed;
};

// A station's rate indices, the setters refuse 274.
uint32_t halSetBcnRateIdx(tHalMacContext* pMac, uint16_t index);
uint32_t halSetMulticastRateIdx(tHalMacContext* pMac, uint16_t index);
uint32_t halSetNonBcnRateIdx(tHalMacContext* pMac, uint16_t index);
uint32_t halSetNonBcnRateIdx2(tHalMacContext* pMac, uint16_t index);
uint16_t halGetBcnRateIdx(tHalMacContext* pMac);
uint16_t halGetDefaultMgmtRateIndex(tHalMacContext* pMac);
uint16_t halGetNonBcnRateIdx(tHalMacContext* pMac);
uint16_t halGetNonBcnRateIdx2(tHalMacContext* pMac);
uint32_t halMsg_UpdateRateAndTPEDesc(tHalMacContext* pMac, uint8_t staIdx, const uint8_t* mac, uint32_t band);
uint32_t halMsg_OverrideRates(tHalMacContext* pMac, uint8_t staIdx, uint16_t index);

// Station add and delete.
uint32_t halMsg_AddStaHelper(tHalMacContext* pMac, tHalStaParams* params, tHalAddStaResult* result);
uint32_t halMsg_DelStaHelper(tHalMacContext* pMac, uint8_t* staIdx);
uint32_t halTpe_addStaUpdateTPE(tHalMacContext* pMac, const tHalStaParams* params, uint8_t role);
uint32_t halMsg_addStaUpdateRPE(tHalMacContext* pMac, uint8_t staIdx, uint8_t update);

// Host messages (each owns the request and answers once).
uint32_t halMsg_AddStaSelf(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_DelStaSelf(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_ConfigSta(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_DelSta(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_UpdateEdcaParams(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_ConfigBss(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_DelBss(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_SetBssKey(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_SetStaKey(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_RemoveBssKey(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_RemoveStaKey(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_AddBASession(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_AddBA(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_DelBaReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_TriggerBA(tHalMacContext* pMac, void* msg, uint32_t len);

// Response senders.
void halMsg_SendDelStaRsp(tHalMacContext* pMac, uint32_t status, uint8_t staIdx);
void halMsg_SendDelStaSelfRsp(tHalMacContext* pMac, uint32_t status, const uint8_t* mac);
void halMsg_SendConfigBssRsp(tHalMacContext* pMac, const tHalConfigBssRsp* rsp, const uint8_t* selfMac);
void halMsg_SendDelBssRsp(tHalMacContext* pMac, uint32_t status, uint8_t bssIdx);
void halMsg_HandleTsfSynchRespMsg(tHalMacContext* pMac, uint32_t status, void* rspMsg);

// BSS set-up and its parts.
uint32_t halMsg_ConfigBssHelper(tHalMacContext* pMac, tHalConfigBssReq* req, tHalConfigBssRsp* rsp);
uint32_t halMsg_isChangeChannelReqd(tHalMacContext* pMac, uint8_t channel, uint32_t cbState);
uint32_t halMsg_updateEdcaParamHelper(tHalMacContext* pMac, uint8_t bssIdx, const uint8_t* ac0, const uint8_t* ac1,
                                      const uint8_t* ac2, const uint8_t* ac3);
uint32_t halMsg_mergeEdcaParamMultipleSession(tHalMacContext* pMac, uint16_t channel, tHalEdcaRecord* out);
uint32_t halMsg_ExtBssSetStaKey(tHalMacContext* pMac, tHalSetStaKeyParams* keys);
uint32_t halMsg_sendSetKeyDoneMsg(tHalMacContext* pMac, uint8_t bssIdx, uint8_t encType);
uint32_t halMsg_updateRetryLimit(tHalMacContext* pMac);
uint32_t halmsg_bss_sta_del(tHalMacContext* pMac, uint8_t bssIdx);
void halmsg_bss_sta_clear_queues(tHalMacContext* pMac, uint8_t bssIdx);
// The power-save frame table: the frames power save holds for sleeping stations,
// 40 records with two ring indices at the head. Power save fills it; a BSS's
// deletion releases the records of its stations.
constexpr uint32_t HAL_PS_FRAME_RECORDS = 40;
constexpr uint8_t HAL_PS_FRAME_FREE = 255;
struct tHalPsFrameRecord {
  uint8_t index;  // HAL_PS_FRAME_FREE: not in use
  uint8_t staIdx;
  uint32_t bdChain;  // 0: none
  uint32_t word2;    // logged with the release
  void* cmdBuf;      // an attached command buffer, freed with the record
  uint8_t cmdBufFlag;
};
struct tHalPsFrameTable {
  uint8_t ring[2];
  tHalPsFrameRecord rec[HAL_PS_FRAME_RECORDS];
};
extern tHalPsFrameTable halPsFrameTable;
// The BSS's EDCA records (valid after an EDCA update of the BSS).
const tHalEdcaRecord* halMsg_GetBssEdca(uint8_t bssIdx);
// The TPE switches of the BSS set-up that record the setting (their owner comes later).
uint32_t halTpe_SetLsigTxopProtection(tHalMacContext* pMac, uint8_t bssIdx, uint32_t enable);
uint32_t halTpe_Set11bCoexistTiming(tHalMacContext* pMac, uint8_t bssIdx, uint32_t enable);
// Shared key-path helpers.
uint32_t halKey_InstallStaKeys(tHalMacContext* pMac, tHalSetStaKeyParams* keys, uint32_t* status);
void halKey_InvertKeyBytes(tHalKeyRecord* records, uint32_t count);

// The reliable-multicast clean-up after a station deletion.
void halMsg_LbpDelSta(tHalMacContext* pMac, uint8_t staIdx);
// A pending delete-station whose acknowledgement never came completes after this
// much virtual time.
constexpr uint32_t HAL_DEL_STA_ACK_TIMEOUT_US = 1000000;
