// The HAL's interrupt layer: the controller reset and the handlers' registration
// at open, the HAL interrupt sync, the chip-level ASIC interrupt switch, and the
// CCU and bus-bridge helpers of the power-down path.
#include <cstring>

#include "dal_interrupt.h"
#include "dalsys.h"
#include "err.h"
#include "hal_clock.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_intr_regs.h"
#include "hal_bmu.h"
#include "hw_wait.h"
#include "wlan_pal.h"
#include "wlan_bal.h"
#include "wlan_mtp.h"
#include "wlan_util_io.h"

namespace {

// Opening masks and acknowledges the core's sources, then hands two dispatch entries and an error
// entry to the bus layer. The CCU line switches and the FIQ priority change depend on that open,
// because they take the controller handle from g_intr_reg and log a failure while it is null.
// halSyncEnter and halSyncLeave likewise share g_intr_sync with halIntrInit. Helpers for the CCU,
// bus bridge, PMU and DXE work on registers directly.
DALSYSSyncHandle g_intr_sync;
DALSYSSyncObj g_intr_sync_obj;
// Stays set after halIntrInit(0), so a second open masks and clears the registers again without
// registering the handlers twice.
bool g_isrs_registered;
WLANBAL_IntrRegistration g_intr_reg;

struct CcuRecord {
  uint32_t count;
  uint64_t last;
} g_ccu_record;
struct A2xbRecord {
  uint32_t views[8];
  uint8_t idle;
} g_a2xb_record;

void class1_loop(void*);
void class0_loop(void*);
void error_capture(void*);

}  // namespace

uint32_t halIntrInit(uint32_t on) {
  if (!on) {
    if (g_intr_sync) DALSYS_DestroyObject(g_intr_sync);
    g_intr_sync = nullptr;
    return 0;
  }
  if (!g_intr_sync && DALSYS_SyncCreate(0x80, &g_intr_sync, &g_intr_sync_obj) != DAL_SUCCESS)
    ERR_FATAL_FILE("halIntr", "halIntrInit: sync object creation failed", 0, 0, 0);
  // Masking comes before the acknowledge and the registration; in another order a source left
  // enabled could interrupt while the callback table still waits to be emptied.
  for (uint32_t r : kHalIntrEnableRegs) WLAN_Util_RegWrite(r, 0);
  for (uint32_t r : kHalIntrClearRegs) WLAN_Util_RegWrite(r, 0xFFFFFFFFu);
  if (!g_isrs_registered) {
    // Both classes are levels the core holds while a source is pending.
    g_intr_reg = WLANBAL_IntrRegistration{nullptr, class1_loop, class0_loop, error_capture,
                                          DALINTRCTRL_ENABLE_LEVEL_HIGH_TRIGGER};
    if (!WLANBAL_RegisterInterrupts(&g_intr_reg)) {
      halLog(halGetMacContext(), 2, "Hal_RegisterIntrController: HAL Registration failed ");
      return 5;
    }
    g_isrs_registered = true;
  }
  halIntrResetCallbacks();
  return 0;
}

void halSyncEnter(void) {
  // Before open and after close there is no object: both calls return at once and give no
  // exclusion.
  if (g_intr_sync) DALSYS_SyncEnter(g_intr_sync);
}
void halSyncLeave(void) {
  if (g_intr_sync) DALSYS_SyncLeave(g_intr_sync);
}

uint32_t halIntChipEnable(tHalMacContext* pMac) {
  HAL_LOG(pMac, 3, "halIntChipEnable");
  pMac->hal.intChipEnabled = 1;
  // Touches bit 11 alone: 0x5001 becomes 0x5801, and halIntChipDisable turns it back.
  WLAN_Util_RegSetBits(HAL_CCU_ASIC_INT_ENABLE, HAL_CCU_ASIC_WLAN_BIT);
  return 0;
}

uint32_t halIntChipDisable(tHalMacContext* pMac) {
  HAL_LOG(pMac, 3, "halIntChipDisable");
  pMac->hal.intChipEnabled = 0;
  WLAN_Util_RegClearBits(HAL_CCU_ASIC_INT_ENABLE, HAL_CCU_ASIC_WLAN_BIT);
  return 0;
}

void halCcu_ClearWlanIntr(tHalMacContext*) {
  ++g_ccu_record.count;
  g_ccu_record.last = halSysTimerGetTicks();
  WLAN_Util_RegWrite(HAL_CCU_WLAN_INT_CLEAR, 0x7ff);
  // The acknowledge is a pulse: bit 2 goes up, then down, and would stay set without the second
  // write.
  WLAN_Util_RegSetBits(HAL_CCU_ACK, 1u << 2);
  WLAN_Util_RegClearBits(HAL_CCU_ACK, 1u << 2);
}

// The CCU takes a no-op after a mutex write; nothing is written for it.
void halCcu_Nop(tHalMacContext*) {}

void halCcu_WaitA2xbIdle(tHalMacContext*) {
  WLAN_Util_RegWrite(HAL_A2XB_DEBUG_SELECT, 5);
  for (uint32_t i = 0; i < HAL_A2XB_MAX_READS; ++i) {
    if (WLAN_Util_RegRead(HAL_A2XB_DEBUG_STATUS) & 0x80000000u) {
      g_a2xb_record.idle = 1;
      return;
    }
  }
  static const uint32_t kViews[8] = {11, 7, 9, 5, 261, 15, 3, 0};
  // Reached when none of the reads had bit 31 set. views[3] is the status under select 5, the view
  // the poll watched, and is the word the fatal error reports.
  for (uint32_t i = 0; i < 7; ++i) {
    WLAN_Util_RegWrite(HAL_A2XB_DEBUG_SELECT, kViews[i]);
    g_a2xb_record.views[i] = WLAN_Util_RegRead(HAL_A2XB_DEBUG_STATUS);
  }
  ERR_FATAL_FILE("halIntr", "halCcu_WaitA2xbIdle: bus bridge not idle 0x%x", g_a2xb_record.views[3], 0, 0);
}

namespace {
constexpr uint32_t kCcuIrqLine = 123, kCcuFiqLine = 122;

void ccu_line(uint32_t line, bool on, const char* failure) {
  // A null handle becomes DAL_ERROR and so ends in the same log line as a refused switch.
  DalDeviceHandle* intc = g_intr_reg.intc;
  DALResult r = intc ? (on ? DalInterruptController_InterruptEnable(intc, line)
                           : DalInterruptController_InterruptDisable(intc, line))
                     : DAL_ERROR;
  if (r != DAL_SUCCESS) halLog(halGetMacContext(), 2, "%s", failure);
}
}  // namespace

void halEnableCcuWlanIrq(void) { ccu_line(kCcuIrqLine, true, "halEnableCcuWlanIrq: Failed to enable WLAN CCU IRQ "); }
void halEnableCcuWlanFiq(void) { ccu_line(kCcuFiqLine, true, "halEnableCcuWlanFiq: Failed to enable WLAN CCU FIQ "); }
void halDisableCcuWlanIrq(void) {
  ccu_line(kCcuIrqLine, false, "halDisableCcuWlanIrq: Failed to disable WLAN CCU IRQ ");
}
void halDisableCcuWlanFiq(void) {
  ccu_line(kCcuFiqLine, false, "halDisableCcuWlanFiq: Failed to disable WLAN CCU FIQ ");
}

void halChangeFiqCcuWlanPriority(tHalMacContext* pMac, uint32_t priority) {
  DalDeviceHandle* intc = g_intr_reg.intc;
  // The line has to be unregistered before it can take new flags; if that fails, nothing is
  // registered anew.
  if (!intc || DalInterruptController_Unregister(intc, kCcuFiqLine) != DAL_SUCCESS) {
    halLog(pMac, 1, "failed to deregister FIQ_CCU_WLAN");
    return;
  }
  // Five bits survive the mask: priority 5 gives 0x28000000, and 33 gives the same as 1, joined
  // with the trigger flag.
  const uint32_t flags = (priority & 0x1Fu) << 27 | DALINTRCTRL_ENABLE_LEVEL_HIGH_TRIGGER;
  if (DalInterruptController_RegisterISR(intc, kCcuFiqLine, g_intr_reg.routine_b, nullptr, flags) != DAL_SUCCESS)
    halLog(pMac, 1, "failed to re-register FIQ_CCU_WLAN");
}

namespace {

// Channel 2's done bit, looked at up to `polls` more times 10 us apart.
bool dxe_ch2_done(uint32_t polls) {
  return hw_wait_polls(
      [](void*) { return (WLAN_Util_RegRead(HAL_DXE_CH2_BASE + HAL_DXE_CH_STATUS) & 4u) != 0; }, nullptr, 10,
      polls);
}

uint32_t wq0_count(tHalMacContext* pMac) {
  uint32_t n = 0;
  bmuCommand_read_wq_nr(pMac, 0, &n);
  return n;
}

}  // namespace

// Returns 5 before writing any DXE register when neither valid bit is set. Otherwise returns 0,
// even if channel 2 does not report done: both waits are bounded.
uint32_t halDxe_CleanUp(tHalMacContext* pMac, uint32_t desc, uint32_t size) {
  halLog(pMac, 5, "wq0=%d before dxe clnup", wq0_count(pMac));
  // Read up front because this value is written back after the BMU release and the sleep.
  const uint32_t config = WLAN_Util_RegRead(HAL_DXE_CONFIG);
  const uint32_t pfBd = WLAN_Util_RegRead(HAL_DXE_PF_BD), pfPdu = WLAN_Util_RegRead(HAL_DXE_PF_PDU);
  halLog(pMac, 5, "Before pf_bd=%x pf_pdu=%x", pfBd, pfPdu);
  const bool bd = (pfBd & 0x10000u) != 0, pdu = (pfPdu & 0x10000u) != 0;
  if (!bd && !pdu) {
    halLog(pMac, 5, "no PF BD/PDUs");
    return 5;
  }
  // With one of the two held, the size is cut to seven bits: 0x1ff becomes 0x7f. With both held it
  // stays 0x1ff.
  if (bd != pdu) size &= 0x7Fu;
  halLog(pMac, 5, "pf=%d sz=%d", (bd ? 1 : 0) + (pdu ? 1 : 0), size);
  halLog(pMac, 5, "Before BMU stat=%x", WLAN_Util_RegRead(HAL_BMU_ERR_STATUS));
  WLAN_Util_RegWrite(HAL_DXE_CH2_BASE + HAL_DXE_CH_DESC, desc);
  WLAN_Util_RegWrite(HAL_DXE_CH2_BASE + HAL_DXE_CH_CTRL2, 27);
  WLAN_Util_RegWrite(HAL_DXE_CH2_BASE + HAL_DXE_CH_SIZE, size);
  // The control word goes in last, so the descriptor, second control word and size are already in
  // place when it changes.
  WLAN_Util_RegWrite(HAL_DXE_CH2_BASE + HAL_DXE_CH_CTRL, 2637);
  dxe_ch2_done(3);
  halLog(pMac, 5, "MID: pf_bd=%x pf_pdu=%x", WLAN_Util_RegRead(HAL_DXE_PF_BD), WLAN_Util_RegRead(HAL_DXE_PF_PDU));
  halLog(pMac, 5, "MID: SB = %x CH2 status = %x\n", WLAN_Util_RegRead(HAL_DXE_CONFIG),
         WLAN_Util_RegRead(HAL_DXE_CH2_BASE + HAL_DXE_CH_STATUS));
  WLAN_Util_RegWrite(HAL_BMU_RELEASE_CMD, 2046);
  WLAN_Util_RegWrite(HAL_BMU_RELEASE_MASK, 0x7ff07ff);
  halLog(pMac, 5, "stat2=%x", WLAN_Util_RegRead(HAL_BMU_ERR_STATUS));
  palSleepUs(5);
  WLAN_Util_RegWrite(HAL_DXE_CONFIG, config);
  // This result is kept for the log lines alone.
  const bool second = dxe_ch2_done(4);
  halLog(pMac, 5, "stat3 = %d pf_bd=%x pf_pdu=%x", second ? 1 : 0, WLAN_Util_RegRead(HAL_DXE_PF_BD),
         WLAN_Util_RegRead(HAL_DXE_PF_PDU));
  halLog(pMac, 5, "SB = %x\n", WLAN_Util_RegRead(HAL_DXE_CONFIG));
  halLog(pMac, 5, "wq0=%d after dxe clnup i=%d", wq0_count(pMac), second ? 1 : 0);
  return 0;
}

uint32_t halIntrTriggerEvent(void) {
  if (gWlanMtpCtx.hWLHalIntrEvent) DALSYS_EventCtrl(gWlanMtpCtx.hWLHalIntrEvent, DALSYS_EVENT_CTRL_TRIGGER);
  return 0;
}

void halCcu_DumpWmacInterruptStatus(tHalMacContext* pMac) {
  halLog(pMac, 2, "RWLAN_CCU_CCU_ASIC_INT_ENABLE_REG 0x%x", WLAN_Util_RegRead(HAL_CCU_ASIC_INT_ENABLE));
  halLog(pMac, 2, "RWLAN_CCU_CCU_ASIC_INT_STATUS_REG 0x%x", WLAN_Util_RegRead(HAL_CCU_ASIC_INT_STATUS));
  halLog(pMac, 2, "RWLAN_MCU_MAC_HOST_INT_STATUS_REG 0x%x", WLAN_Util_RegRead(HAL_INTR_MAIN_STATUS[1]));
  halLog(pMac, 2, "RWLAN_MCU_COMBINED_HOST_INT_MASKED_STATUS_REG 0x%x", WLAN_Util_RegRead(HAL_INTR_MAIN_STATUS[0]));
}

// Keeps the low eight bits of the register. The 256 that halIntrSetPmuSpare writes is bit 8, so
// its low byte is 0.
void halIntrLogPmuSpare(tHalMacContext*, uint8_t* value) {
  *value = static_cast<uint8_t>(WLAN_Util_RegRead(HAL_PMU_SPARE_REG));
}
void halIntrSetPmuSpare(tHalMacContext*) { WLAN_Util_RegWrite(HAL_PMU_SPARE_REG, 256); }
void halIntrSetRegIndexed(tHalMacContext*, uint32_t index, uint32_t value) {
  // Registers are four bytes apart: index 3 is 0xfb2060bc. The value's top eight bits are shifted
  // out and bit 31 is forced on, so 0x3f0001 is written as 0xbf000100. The index is not
  // range-checked.
  WLAN_Util_RegWrite(HAL_PMU_INDEXED_REGS + 4 * index, value << 8 | 0x80000000u);
}

uint32_t halPmuStart(tHalMacContext* pMac, void*) {
  halWriteRegister(pMac, HAL_REG_PMU_CBC, 0xFEFF);
  return 0;
}

namespace {
// The class is fixed by which entry runs; the pointer argument is ignored. The entries are
// declared near the top because halIntrInit takes their addresses.
void class1_loop(void*) { halIntrDispatch(1); }
void class0_loop(void*) { halIntrDispatch(0); }
void error_capture(void*) { halIntrErrorCapture(); }
}  // namespace
