// Monitor mode, the transport's queue flush, the MAC-spoofed scan address, the
// beacon-miss and firmware-statistics queries, and the WLAN word of the
// chip-information record.
#pragma once

#include <cstdint>

struct tHalMacContext;

#pragma pack(push, 1)
// The monitor-mode parameters (40 bytes) and the two push queues behind them.
struct tHalMonitorParams {
  uint8_t channel;
  uint32_t cbState;
  uint32_t maxAmpduLen;       // capped at 0x1FFFF
  uint32_t maxMpduInAmpduLen;  // capped at 0xED4
  uint8_t crcNeeded;          // 0: frames with a bad CRC too
  uint8_t numMacFilters;
  uint8_t filterMac[6];
  uint8_t isA1Filter, isA2Filter, isA3Filter;
  uint64_t typeSubtypeBitmap;
  uint8_t unused[8];
  uint8_t defaultPushWq;
  uint8_t unknownAddrPushWq;
};
#pragma pack(pop)
static_assert(sizeof(tHalMonitorParams) == 42);
extern tHalMonitorParams gHalMonitor;
extern uint8_t gHalSpoofMac[6];

constexpr uint32_t HAL_MONITOR_BLOCK_LEN = 40;

uint32_t halMsg_EnableMonitorModeReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_DisableMonitorModeReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_EnableMonitorMode(tHalMacContext* pMac, tHalMonitorParams* block);
void halMsg_DisableMonitorMode(tHalMacContext* pMac, tHalMonitorParams* block);
uint32_t halTLProcessFlushReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halTLSendFlushResponse(tHalMacContext* pMac, uint8_t staIdx, uint8_t echoed, uint32_t status);
uint32_t halMsg_MacSpoofedScanReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_GetBcnMissRateReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_FwStatsReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t fwUpdateStats(tHalMacContext* pMac, uint8_t type);
void WLAN_ReportChipStatus(uint8_t flags);
