// Entries of later PHY parts (calibrations, cold-boot data, temperature and power
// control, production test, antenna-independent error handlers) and of the HAL and
// power-save neighbours that the PHY calls, with their final names and
// signatures. Each temporary version records (name, arguments) in call order in
// phyPendingCalls and returns its success value; the issue that builds the callee
// replaces it.
#pragma once

#include <cstdint>

#include "phy_cal.h"
#include "phy_clpc.h"

struct tHalMacContext;
struct tHalPhyGroup;

constexpr uint32_t PHY_PENDING_KEPT = 1024;
struct tPhyPendingCall {
  const char* name;
  int32_t args[4];
  uint32_t nargs;
};
struct tPhyPendingRecord {
  uint32_t count;  // every call; the first PHY_PENDING_KEPT are kept
  tPhyPendingCall calls[PHY_PENDING_KEPT];
};
extern tPhyPendingRecord phyPendingCalls;
void phyPendingReset(void);
// Calls of `name` since the record was reset, and the arguments of the last one.
uint32_t phyPendingCount(const char* name);
const tPhyPendingCall* phyPendingLast(const char* name);

// The power lookup rebuilt with a temperature adjustment.
void FillPlutFromNvCacheTempCompCorr(int32_t digAdjust);
// Production test.
void pttModuleInitDefaults(tHalMacContext* pMac);
uint32_t pttSetTpcMode(uint32_t mode);
// Set while the production test keeps the TX gain tables as it wrote them.
extern uint8_t pttGainTablesFrozen;
void pttDpdBypassUpdate(void);
// The debug packet generator: the start records the power index and rate and sets bit 0
// of 0xfb004058 (the generator running, which the chip's power detector follows); the
// stop clears it.
uint32_t phyDbgPktgen_Start(uint32_t demandPwr, uint32_t rate, uint32_t payloadLength, uint32_t preamble,
                            uint32_t payloadContents, uint8_t* frameBuffer, uint32_t numTestPackets,
                            uint32_t interFrameSpace, uint32_t payloadFillByte, uint32_t crcMode, uint32_t formatOption,
                            const uint8_t* addr1, const uint8_t* addr2, const uint8_t* addr3, uint32_t crc);
void phyDbgPktgen_Stop(void);
// Power lookup and production-test calibrations.
void pttDpdChannelCal(uint32_t a, uint32_t b, uint32_t c, uint32_t gain, uint32_t x, uint32_t y, uint32_t z);
void FillPlutFromNvCache(void);
void pttCalPlut(int32_t out[2]);
// The RX path check: fails (non-zero) as many times as pttRxLoopbackFailures says.
extern uint32_t pttRxLoopbackFailures;
uint32_t pttRxLoopbackGainCheck(void);
// The HAL's boot-test report of the missing-calibration mask.
void halReportBootTest(const uint8_t* missingCalMask);
// HAL and power-save neighbours.
uint32_t halWlanBridgeAhbError_IntrHandler(void* context, uint32_t source);
uint32_t halTxpError_IntrHandler(void* context, uint32_t source);
void halRegBckup_SelectTables(tHalMacContext* pMac);
void halSetPhyBandwidth(uint8_t channel, uint32_t cbState);
