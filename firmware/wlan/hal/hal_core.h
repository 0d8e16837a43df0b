// The HAL's life cycle: the module table and its walker, open, start, stop and
// close, the WLAN power-up and power-down sequences, the chip bring-up check,
// and register and device-memory access through the context's table.
#pragma once

#include <cstdint>

struct tHalMacContext;

typedef uint32_t (*tHalModuleFunc)(tHalMacContext* pMac, void* parameter);
struct tHalModuleEntry {
  tHalModuleFunc func[4];  // open, start, stop, close; null = skipped
  char name[20];
};
extern const tHalModuleEntry halModuleTable[27];
constexpr uint32_t HAL_STAGE_OPEN = 0, HAL_STAGE_START = 1, HAL_STAGE_STOP = 2, HAL_STAGE_CLOSE = 3;

struct tHalMacOpenParms {
  uint16_t maxStation;
  uint16_t maxBssId;
};
extern tHalMacOpenParms macOpenParms;

// Debug record of the life cycle, never cleared by the HAL.
struct tHalLifecycleRecord {
  uint64_t time[4];   // open, close, start, stop
  uint32_t count[4];
  uint32_t dxeAtStart, dxeAtStop;
  uint8_t pwrDownProgress[3];
  uint8_t pwrDownDone;
};
extern tHalLifecycleRecord halLifecycle;

uint16_t halChipPowerOnCheck(void);
int halOpen(void);
int halClose(void);
uint32_t halStart(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halStop(tHalMacContext* pMac, void* msg, uint32_t len);
// True from the host's start until the stop's close and re-open. Before it the
// hardware units have no device tables: the messages that program them refuse.
bool halIsStarted(const tHalMacContext* pMac);
uint32_t halWlanPwrUpSequence(tHalMacContext* pMac);
void halWlanPwrDown(tHalMacContext* pMac);
// The register sequences alone, for the power-save code: no logs, time accounting or
// votes; the power-down writes progress codes 0xE5 and 0xE6 into bits 1-8 of 0xfb21c080.
void halWlanPwrDownNoLog(void);
void halWlanPwrUpNoLog(void);
typedef void (*tHalPwrUpRoutine)(void);
tHalPwrUpRoutine halGetPwrUpRoutine(void);
uint32_t runModuleFunc(tHalMacContext* pMac, void* parameter, uint32_t stage);

uint32_t halReadRegister(tHalMacContext* pMac, uint32_t address, uint32_t* value);
uint32_t halWriteRegister(tHalMacContext* pMac, uint32_t address, uint32_t value);
uint32_t halNormalReadRegister(tHalMacContext* pMac, uint32_t address, uint32_t* value);
uint32_t halNormalWriteRegister(tHalMacContext* pMac, uint32_t address, uint32_t value);
uint32_t halReadDeviceMemory(uint32_t address, void* buffer, uint32_t length);
uint32_t halWriteDeviceMemory(uint32_t address, const void* buffer, uint32_t length);
uint32_t halFillDeviceMemory(uint32_t address, uint8_t value, uint32_t length);
uint32_t halZeroDeviceMemory(uint32_t address, uint32_t length);
uint32_t halWriteRegisterBlock(tHalMacContext* pMac, uint32_t address, const uint32_t* words, uint32_t length);
uint32_t halReadRegisterBlock(tHalMacContext* pMac, uint32_t address, uint32_t* words, uint32_t length);
uint32_t halSaveDeviceInfo(tHalMacContext* pMac, void* parameter);
uint8_t halGetGlobalSystemRole(tHalMacContext* pMac);
uint32_t halSetPowerSaveMode(tHalMacContext* pMac, uint32_t mode);

// Start event and channel change.
uint32_t halProcessCfgDownloadComplete(tHalMacContext* pMac);
uint32_t halProcessStartEvent(tHalMacContext* pMac);
uint32_t halInitWmParam(tHalMacContext* pMac);
// The set-channel answer: the stored completion runs once.
void halChannelChangeComplete(tHalMacContext* pMac, uint32_t status);

// Interrupt layer.
uint32_t halIntrInit(uint32_t on);
void halSyncEnter(void);
void halSyncLeave(void);
uint32_t halIntChipEnable(tHalMacContext* pMac);
uint32_t halIntChipDisable(tHalMacContext* pMac);
void halCcu_ClearWlanIntr(tHalMacContext* pMac);
void halCcu_WaitA2xbIdle(tHalMacContext* pMac);
uint32_t halPmuStart(tHalMacContext* pMac, void* parameter);
void halEnableCcuWlanIrq(void);
void halEnableCcuWlanFiq(void);
void halDisableCcuWlanIrq(void);
void halDisableCcuWlanFiq(void);
// Triggers the HAL interrupt event of the MTP workloop.
uint32_t halIntrTriggerEvent(void);

// Registers the life cycle reaches.
constexpr uint32_t HAL_REG_CHIP_VERSION = 0xfb21c000;
constexpr uint32_t HAL_REG_PMU_CTRL = 0xfb21c004;
constexpr uint32_t HAL_REG_CLAMP = 0xfb21b054;   // bit 0 clamp, bit 31 power good
constexpr uint32_t HAL_REG_CLAMP_OLD = 0xfb21b050;
constexpr uint32_t HAL_REG_CORE_CTRL = 0xfb21c038;
constexpr uint32_t HAL_REG_PWR_B080 = 0xfb21b080;
constexpr uint32_t HAL_REG_PWR_B078 = 0xfb21b078;
constexpr uint32_t HAL_REG_PMU_SPARE = 0xfb21c088;
constexpr uint32_t HAL_REG_DXE_CTRL = 0xfb202000;  // bit 0 enable, bit 1 stop request, bit 14 stopped
constexpr uint32_t HAL_DXE_CTRL_ENABLE = 1u << 0;
constexpr uint32_t HAL_REG_SCRATCH = 0xfb000268;
constexpr uint32_t HAL_REG_MAC_CTRL = 0xfb000000;
constexpr uint32_t HAL_REG_MAC_B008 = 0xfb015008;
constexpr uint32_t HAL_REG_DEBUG_CEC = 0xfb080cec;
constexpr uint32_t HAL_REG_PMU_CBC = 0xfb080cbc;
constexpr uint32_t HAL_REG_PROGRESS = 0xfb21c080;
