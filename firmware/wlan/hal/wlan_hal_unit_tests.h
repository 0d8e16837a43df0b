// The HAL commands of the WLAN debug console: single register reads and
// writes, the receive counters, the transmit engine's rate table, the timing
// unit's parameters, configuration updates and single HAL requests built as a
// host would send them. Each handler is called by the console as
// handler(word count, word texts, word values), word 0 being the command; it
// returns nothing and reports through the WLAN logger (module HAL, source
// "wlan_hal_unit_test").
#pragma once

#include <cstdint>

#define WLAN_HAL_UNIT_TEST_HANDLERS(X)                                                                           \
  X(cliHalTestStart) X(cliHalTestInitScan) X(cliHalTestStartScan) X(cliHalTestEndScan) X(cliHalTestFinishScan)  \
  X(cliHalTestJoin) X(cliHalTestConfigBss) X(cliHalTestPostAssoc) X(cliHalTestDumpReg) X(cliHalTestDumpCounters) \
  X(cliHalTestWriteReg) X(cliHalTestDumpRateIndex) X(cliHalTestDumpRateTable) X(cliHalTestConfigLoopback)       \
  X(cliHalTestDumpMtuParams) X(cliHalTestSetBssKey) X(cliHalTestSetStaKey) X(cliHalTestRmvBssKey)               \
  X(cliHalTestRmvStaKey) X(cliHalTestUpdateCfg) X(cliHalTestDump) X(cliHalTestSendBeacon)                       \
  X(cliHalTestSendProbeRsp) X(cliHalTestStop)

#define WLAN_HAL_UNIT_TEST_DECLARE(name) void name(uint32_t argc, char** argv, const uint32_t* argn);
WLAN_HAL_UNIT_TEST_HANDLERS(WLAN_HAL_UNIT_TEST_DECLARE)
#undef WLAN_HAL_UNIT_TEST_DECLARE

// The console commands' argument checks: the count between low and high ("Wrong
// Number of Arguments." otherwise), a whole word inside the register windows
// ("Invalid address" otherwise).
bool cliArgCountIs(uint32_t argc, uint32_t low, uint32_t high);
bool cliRegisterOk(uint32_t address);

// The test peer address of the fixed requests.
extern const uint8_t kHalUnitTestAddr[6];
// The receive counters of "dumpcounters", in dump order.
struct tHalUnitTestCounter {
  const char* name;
  uint32_t address;
};
constexpr uint32_t HAL_UNIT_TEST_COUNTERS = 16;
extern const tHalUnitTestCounter kHalUnitTestCounters[HAL_UNIT_TEST_COUNTERS];
constexpr uint32_t HAL_UNIT_TEST_LOOPBACK_REG = 0xFB080C04;
// The largest list "updatecfg" passes on: the list of one UPDATE_CFG request
// in the largest command buffer.
constexpr uint32_t HAL_UNIT_TEST_CFG_MAX = 4096 - 12;
