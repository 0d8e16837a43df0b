// The WLAN core's interrupt registers: the main sets of the two delivery classes,
// the group registers behind eight main bits, the CCU's WLAN interrupt and ASIC
// switch, and the bus bridge's debug view.
#pragma once

#include <cstdint>

struct tHalMacContext;

constexpr uint32_t HAL_INTR_SOURCES = 166;
// Class 0 (FIQ) and class 1 (IRQ) main registers: enable, status, clear.
constexpr uint32_t HAL_INTR_MAIN_ENABLE[2] = {0xfb080e38, 0xfb080e48};
constexpr uint32_t HAL_INTR_MAIN_STATUS[2] = {0xfb080e40, 0xfb080e50};
constexpr uint32_t HAL_INTR_MAIN_CLEAR[2] = {0xfb080e44, 0xfb080e54};

struct tHalIntrGroup {
  uint32_t first, last;
  uint32_t enable, status, clear;
  uint32_t mainBits;  // the main bits that summarise the group
};
// The group registers; status reads the group's pending sources.
constexpr tHalIntrGroup kHalIntrGroups[7] = {
    {32, 46, 0xfb080e58, 0xfb080e60, 0xfb080e64, 1u << 3},
    {47, 78, 0xfb080b20, 0xfb080b1c, 0xfb080b24, 1u << 12 | 1u << 30},
    {79, 102, 0xfb080e68, 0xfb080e70, 0xfb080e74, 1u << 13},
    {103, 127, 0xfb080e78, 0xfb080e80, 0xfb080e84, 1u << 25},
    {128, 140, 0xfb015c0c, 0xfb015c04, 0xfb015c00, 1u << 26},
    {141, 156, 0xfb080bb4, 0xfb080bb0, 0xfb080bb8, 1u << 12 | 1u << 30},
    {157, 165, 0xfb082478, 0xfb082474, 0xfb08247c, 1u << 15},
};
constexpr uint32_t kHalIntrEnableRegs[10] = {0xfb080e38, 0xfb080e48, 0xfb080e58, 0xfb080b20, 0xfb080bb4,
                                             0xfb080bb8, 0xfb080e68, 0xfb080e78, 0xfb2050e4, 0xfb082478};
constexpr uint32_t kHalIntrClearRegs[8] = {0xfb080e44, 0xfb080e54, 0xfb080e64, 0xfb080b24,
                                           0xfb080e74, 0xfb080e84, 0xfb2050e8, 0xfb08247c};

constexpr uint32_t HAL_CCU_ASIC_INT_ENABLE = 0xfb2050d0;
constexpr uint32_t HAL_CCU_ASIC_INT_STATUS = 0xfb2050d4;
constexpr uint32_t HAL_CCU_ASIC_WLAN_BIT = 1u << 11;
constexpr uint32_t HAL_CCU_WLAN_INT_ENABLE = 0xfb2050e4;
constexpr uint32_t HAL_CCU_WLAN_INT_CLEAR = 0xfb2050e8;
constexpr uint32_t HAL_CCU_ACK = 0xfb2050ec;
constexpr uint32_t HAL_PMU_SPARE_REG = 0xfb2060cc;
constexpr uint32_t HAL_PMU_INDEXED_REGS = 0xfb2060b0;
constexpr uint32_t HAL_A2XB_DEBUG_SELECT = 0xfb080d00;
constexpr uint32_t HAL_A2XB_DEBUG_STATUS = 0xfb080d04;  // bit 31: idle
constexpr uint32_t HAL_A2XB_MAX_READS = 1000;
constexpr uint32_t HAL_ERROR_REGS = 0xfb080d40;          // nine error registers
constexpr uint32_t HAL_ERROR_REG_COUNT = 9;

// Debug histories: per class a dispatch ring {time, callback, phase 0 before / 1
// after}, one ring of enables and disables of the logged sources, all written with
// interrupts locked.
constexpr uint32_t HAL_INTR_DISPATCH_RING = 256;
constexpr uint32_t HAL_INTR_ENABLE_RING = 64;
struct tHalIntrDispatchRec {
  uint64_t time;
  uint32_t callback;
  uint8_t phase;
};
struct __attribute__((packed)) tHalIntrEnableRec {
  uint64_t time;
  uint32_t callerA, callerB;
  uint16_t source;
  uint8_t enable;
};
static_assert(sizeof(tHalIntrEnableRec) == 19, "the enable/disable record is 19 bytes");
struct tHalIntrHistory {
  tHalIntrDispatchRec dispatch[2][HAL_INTR_DISPATCH_RING];
  uint32_t dispatchIndex[2];
  tHalIntrEnableRec enables[HAL_INTR_ENABLE_RING];
  uint32_t enableIndex;
  uint32_t logged[6];  // the sources whose enables, disables and dispatches are kept
};
extern tHalIntrHistory gHalIntrHistory;
// HAL debug flag bits that keep the dispatch ring of class 1 and of class 0.
constexpr uint32_t HAL_DBG_INTR_LOG_CLASS1 = 1u << 31;
constexpr uint32_t HAL_DBG_INTR_LOG_CLASS0 = 1u << 30;

// Deferred-write mode: while on, enables and disables of sources 0-31 collect the
// main enable registers' new bits in a shadow word per class instead of writing
// them. Turning it on takes the registers' current values into the shadows.
void halIntrSetDeferredWrite(uint8_t on);
uint32_t halIntrDeferredShadow(uint32_t intrClass);

typedef uint32_t (*tHalIntrCback)(void* context, uint32_t source);
uint32_t halRegisterIntrCback(void* context, uint32_t source, uint32_t intrClass, uint32_t enable,
                              tHalIntrCback callback);
uint32_t halDeRegisterIntrCback(void* context, uint32_t source, uint32_t intrClass);
uint32_t halIntrEnable(uint32_t source, uint32_t callerA, uint32_t callerB);
uint32_t halIntrDisable(uint32_t source, uint32_t callerA, uint32_t callerB);
uint32_t halIntrClear(uint32_t source);
// The dispatch loop of a class, run from its line's handler.
uint32_t halIntrDispatch(uint32_t intrClass);
void halIntrErrorCapture(void);
void halCcu_DumpWmacInterruptStatus(tHalMacContext* pMac);
// The CCU's no-op command.
void halCcu_Nop(tHalMacContext* pMac);
void halIntrLogPmuSpare(tHalMacContext* pMac, uint8_t* value);
void halIntrSetPmuSpare(tHalMacContext* pMac);
void halIntrSetRegIndexed(tHalMacContext* pMac, uint32_t index, uint32_t value);
// Forgets every registration (the interrupt layer's open).
void halIntrResetCallbacks(void);
// The error-capture ring's count of events.
uint32_t halIntrErrorCount(void);
// Re-registers the CCU's WLAN FIQ with the platform interrupt controller at a new
// priority (bits 27-31 of its flags).
void halChangeFiqCcuWlanPriority(tHalMacContext* pMac, uint32_t priority);
// The DXE channel-0 recovery after a power-save failure: 5 when neither a BD nor
// a PDU was pre-fetched.
uint32_t halDxe_CleanUp(tHalMacContext* pMac, uint32_t desc, uint32_t size);
// DXE registers of the recovery: the pre-fetch pair, the saved configuration and
// channel 2 (control, status bit 2 done, length, control-2, descriptor address).
constexpr uint32_t HAL_DXE_PF_BD = 0xfb202050;   // bit 16 valid
constexpr uint32_t HAL_DXE_PF_PDU = 0xfb202054;  // bit 16 valid
constexpr uint32_t HAL_DXE_CONFIG = 0xfb20000c;
constexpr uint32_t HAL_DXE_CH2_BASE = 0xfb202480;
constexpr uint32_t HAL_DXE_CH_CTRL = 0x00, HAL_DXE_CH_STATUS = 0x04, HAL_DXE_CH_SIZE = 0x08,
                   HAL_DXE_CH_CTRL2 = 0x0c, HAL_DXE_CH_DESC = 0x2c;
// The BMU's queue-buffer release: command and mask.
constexpr uint32_t HAL_BMU_RELEASE_CMD = 0xfb080094;
constexpr uint32_t HAL_BMU_RELEASE_MASK = 0xfb080098;
