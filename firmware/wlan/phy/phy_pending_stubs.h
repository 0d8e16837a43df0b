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

// The TX power lookup restore.
void phyPowerTableRestore(void);
extern uint32_t clpcInitOlOffset;     // init_ol_offset of the power-control table
// The power lookup rebuilt with a temperature adjustment.
void FillPlutFromNvCacheTempCompCorr(int32_t digAdjust);
// Production test.
void pttModuleInitDefaults(tHalMacContext* pMac);
uint32_t pttSetTpcMode(uint32_t mode);
// Set while the production test keeps the TX gain tables as it wrote them.
extern uint8_t pttGainTablesFrozen;
void pttDpdBypassUpdate(void);
// Predistortion, power lookup and production-test calibrations. The predistortion run
// records its call; a test sets the repeat status and counts it leaves in calTable.
struct tPhyDpdStubResult {
  uint8_t repeatStatus;  // written to the band's dpdColdBootRepeatCalStatus (1: no repeat)
  uint8_t addFails;      // added to the band's failure count per run
  int32_t mpiStart;      // written to the band's MpiStart
};
extern tPhyDpdStubResult phyDpdStubResult;
void phyDpdCal(uint32_t gainCode, uint32_t bandParam, uint32_t steps);
extern uint32_t clpcComboGain;  // the combo gain word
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
