// The HAL debug module ("HalDebug", record 0 of the module table): debug
// counters, the dump commands, the crash-time hardware capture and the register
// read-back over GPIO lines.
#pragma once

#include <cstdint>

struct tHalMacContext;
struct DalDeviceHandle;

constexpr uint32_t HAL_DBG_REG_LIST_SIZE = 356;
constexpr uint32_t HAL_DBG_FRAME_FILTER_REGS = 64;
constexpr uint32_t HAL_DBG_FRAME_FILTER_BASE = 0xfb080900;
constexpr uint32_t HAL_DBG_WQ_COUNT = 28;
constexpr uint32_t HAL_DBG_TEST_BUS_PAIRS = 30;
constexpr uint32_t HAL_DBG_BD_CHAIN_QUEUES = 16;
constexpr uint32_t HAL_DBG_BD_CHAIN_ENTRIES = 11;
constexpr uint32_t HAL_DBG_BD_ENTRIES = 2048;
constexpr uint32_t HAL_DBG_COUNTERS = 10;
constexpr uint32_t HAL_DBG_COUNTER_CTRL = 0xfb20207c;
constexpr uint32_t HAL_DBG_EXT_REGS = 255;
constexpr uint32_t HAL_DBG_GPIO_DEVICE_ID = 0x2000020;

// `halDbgFlags`: bits 0..3 debug switches, the upper 16 bits the count of receive
// out-of-memory events.
constexpr uint32_t HAL_DBG_OOM_SHIFT = 16;

struct tHalDbgRegPair {
  uint32_t address, value;
};
struct tHalDbgWq {
  uint16_t head, tail, nr;
};
struct tHalDbgBdChain {
  uint8_t valid;
  uint16_t bd;
  uint32_t next, prev, state;
};
struct tHalDbgBdWords {
  uint32_t data0, data1, data2;
};

// What the capture saves; it lives in the firmware's RAM beside the HAL context
// so that a crash dump holds it.
struct tHalDebugArea {
  uint8_t captureAll;  // the capture flag: steps beyond the register lists run only when set
  tHalDbgRegPair regList[HAL_DBG_REG_LIST_SIZE];
  uint32_t frameFilter[HAL_DBG_FRAME_FILTER_REGS];
  uint32_t testBus[HAL_DBG_TEST_BUS_PAIRS][2];
  tHalDbgWq wq[HAL_DBG_WQ_COUNT];
  tHalDbgBdChain bdChain[HAL_DBG_BD_CHAIN_QUEUES][HAL_DBG_BD_CHAIN_ENTRIES];
  uint32_t bdPointer[HAL_DBG_BD_ENTRIES];
  uint32_t traceBuffer[2][2];
  tHalDbgBdWords bdWords[HAL_DBG_BD_ENTRIES];
  uint16_t extRegs[HAL_DBG_EXT_REGS];
  uint32_t captures;  // capture runs since boot
  DalDeviceHandle* gpio;
  uint32_t countersEnabled;
};
extern tHalDebugArea gHalDebug;

// The register list's addresses, grouped by unit.
extern const uint32_t halDebugRegList[HAL_DBG_REG_LIST_SIZE];
struct tHalDbgCounter {
  uint32_t address;
  char name[20];
};
extern const tHalDbgCounter halDebugCounters[HAL_DBG_COUNTERS];

uint32_t halDebug_Open(tHalMacContext* pMac, void* parameter);
uint32_t halDebug_Start(tHalMacContext* pMac, void* parameter);
uint32_t halDebug_Close(tHalMacContext* pMac, void* parameter);
void halDebug_CrashCapture(void);
void halDebug_RxpOutOfMemory(tHalMacContext* pMac);
// Receive out of memory: the counted snapshot (`halDebug_RxpOutOfMemory` on the HAL's
// context), then the saved register table and the 28 work queues written to the log.
void halDebug_RxpOomSnapshot(void);
void halDebug_DumpRegs(void);
void halDebug_DumpWqs(void);
void halDebug_ReadCounter(tHalMacContext* pMac);
void halDebug_EnableCounters(const void* flag);
void halDebug_ResetCounters(void);
void halDebug_DumpDebugCounters(tHalMacContext* pMac, uint32_t ignored, uint32_t command);
void halDebug_BackNofFrmCntInEachWq(void);
void halDebug_BackUpBmuBdPoinerList(void);
// Reads the 255 external registers into gHalDebug.extRegs; 0, or 1 without the
// GPIO controller or when its lines cannot be configured.
uint32_t halDebug_ReadExtRegs(void);
uint32_t halGetChipRevision(tHalMacContext* pMac);
