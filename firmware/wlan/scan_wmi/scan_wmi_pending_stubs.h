// Handlers of the console commands whose PHY unit tests are not built yet:
// each prints "<command> : not available" so that dispatch and help are
// complete. The issue that builds those unit tests replaces them.
#pragma once

#include <cstdint>

struct tHalMacContext;

#define CLI_PENDING_HANDLERS(X)                                                                         \
  X(cliPhyTestRead) X(cliPhyTestWrite) X(cliPhyTestStart) X(cliPhyTestSetChannel) X(cliPhyTestRunUnitTest)   \
  X(cliPhyTestRfRead) X(cliPhyTestRfWrite)

#define CLI_DECLARE_HANDLER(name) void name(uint32_t argc, char** argv, const uint32_t* argn);
CLI_PENDING_HANDLERS(CLI_DECLARE_HANDLER)
#undef CLI_DECLARE_HANDLER


// The power-save look-ups of the group owner are the HAL's (hal_ps_offload.h), through
// the link manager's callees (firmware/wlan/slm/slm_callees.h).
#include "slm_callees.h"

