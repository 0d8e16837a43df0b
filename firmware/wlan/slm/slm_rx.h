// The receive management route (frame diversion to the scan client, the
// scan-result work queue's interrupt), the SLM's current channel record and the
// PHY test-mode messages 0x101-0x103.
#pragma once

#include <cstdint>

// One bit per module that keeps the firmware in the receive data path; changed
// under the power-save lock. Bit 4 is the PHY test mode.
extern uint32_t slmFwDataPathMask;

struct SlmChannelRecord {
  uint32_t channel;
  uint32_t secondary;
};
extern SlmChannelRecord slmCurrentChannel;

constexpr uint32_t SLM_SCAN_RESULT_WQ_SOURCE = 121;

void WlanRxMgmtRt2Hal_Init(void);
void WlanRxMgmtRt2Hal_Deinit(void);
void WlanRxMgmtRt2Hal_SetDivergeMask(uint32_t mask);
uint32_t WlanRxMgmtRt2Hal_IsDivertEnabled(void);
uint32_t WlanRxMgmtRt2Hal_IsDiverted(uint32_t type, uint32_t subtype);
typedef uint32_t (*WlanRxMgmtRt2Hal_RxHook)(uint32_t value);
uint32_t WlanRxMgmtRt2Hal_InvokeRxHook(uint32_t value);
void WlanRxMgmtRt2Hal_IntrEnableScanResultWq(void);
uint32_t WlanRxMgmtRt2Hal_ScanResultWQHandler(void* ignored, uint32_t source);
void WlanRxMgmtRt2Hal_ReadRxCounters(uint32_t* out);
// Bits 16-27 of word 16 of the 128-byte BD at chip address `bd` take the low 12
// bits of `value`.
void WlanRxMgmtRt2Hal_SetBdWord16Field(uint32_t bd, uint32_t value);

uint32_t slmFtmStartStopMsgHandler(void* msg, uint32_t length, uint8_t* freeFlag);
uint32_t slmSetChannelMsgHandler(void* msg, uint32_t length, uint8_t* freeFlag);
uint32_t slmFtmInfoMsgHandler(void* msg, uint32_t length, uint8_t* freeFlag);
void slmSetChannelRecord(uint32_t channel, uint32_t secondary, uint8_t bssIdx, uint32_t role);
// The HAL's channel change that does not go through message 0x102 (an MCC switch):
// the channel record takes the channel and bonding state; the requester's code and
// word are not used. 0.
struct tHalMacContext;
uint32_t WlanRxMgmtRt2Hal_SetChannel(tHalMacContext* pMac, uint8_t channel, uint32_t cbState, uint8_t requesterCode,
                                     uint32_t requesterWord);
uint32_t slmBssChannelUpdate(uint8_t bssIdx, uint16_t channel, uint16_t secondary);
uint32_t slmRxpConfigForFtm(void);
