// The PHY's calibration, power-control and production-test declarations, and the
// HAL's dump command handler that the production test reaches.
#pragma once

#include <cstdint>

#include "phy_cal.h"
#include "phy_clpc.h"

struct tHalMacContext;
struct tHalPhyGroup;

// The production test's entries the PHY calls.
#include "ptt.h"
// The HAL's dump command handler (firmware/wlan/hal/hal_dump.h). The HAL sits above the
// PHY, so the reference is weak; it takes over the request buffer.
__attribute__((weak)) uint32_t halMsg_DumpCommandReq(tHalMacContext* pMac, void* msg, uint32_t len);
