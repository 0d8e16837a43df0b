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

// The production test's entries the PHY calls.
#include "ptt.h"
// The hardware-information lookup the production test reads.
uint16_t halGetHwInfoItem(uint32_t item);
// The HAL's dump command handler (firmware/wlan/hal/hal_dump.h). The HAL sits above the
// PHY, so the reference is weak; it takes over the request buffer.
__attribute__((weak)) uint32_t halMsg_DumpCommandReq(tHalMacContext* pMac, void* msg, uint32_t len);
