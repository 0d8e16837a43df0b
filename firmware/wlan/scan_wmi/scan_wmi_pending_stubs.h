// Handlers of the console commands whose HAL and PHY unit tests are not built
// yet: each prints "<command> : not available" so that dispatch and help are
// complete. The issues that build those unit tests replace them.
#pragma once

#include <cstdint>

#define CLI_PENDING_HANDLERS(X)                                                                                   \
  X(cliHalTestStart) X(cliHalTestInitScan) X(cliHalTestStartScan) X(cliHalTestEndScan) X(cliHalTestFinishScan)  \
  X(cliHalTestJoin) X(cliHalTestConfigBss) X(cliHalTestPostAssoc) X(cliHalTestDumpReg) X(cliHalTestWriteReg)    \
  X(cliHalTestDumpRateIndex) X(cliHalTestDumpRateTable) X(cliHalTestConfigLoopback) X(cliHalTestDumpMtuParams)  \
  X(cliHalTestSetBssKey) X(cliHalTestSetStaKey) X(cliHalTestRmvBssKey) X(cliHalTestRmvStaKey)                   \
  X(cliHalTestUpdateCfg) X(cliHalTestDump) X(cliHalTestStop) X(cliPhyTestRead) X(cliPhyTestWrite)              \
  X(cliPhyTestStart) X(cliPhyTestSetChannel) X(cliPhyTestRunUnitTest) X(cliPhyTestRfRead) X(cliPhyTestRfWrite)

#define CLI_DECLARE_HANDLER(name) void name(uint32_t argc, char** argv, const uint32_t* argn);
CLI_PENDING_HANDLERS(CLI_DECLARE_HANDLER)
#undef CLI_DECLARE_HANDLER
