// The HAL's interrupt layer on the WLAN core's interrupt model: registration,
// enable and disable with the group registers, dispatch in the class's context.
#include <gtest/gtest.h>

#include "dal_interrupt.h"
#include "firmware_test.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_intr_regs.h"
#include "wlan_test_support.h"
#include "wlan_util_io.h"

namespace {

using wlan_test::Rig;

struct Fired {
  uint32_t source;
  uint8_t in_irq, in_fiq;
};
Fired g_fired[8];
uint32_t g_count;

// As a unit's handler does, the callback clears its source.
uint32_t on_source(void*, uint32_t source) {
  if (g_count < 8) g_fired[g_count] = {source, gWlanLogInIrq, gWlanLogInFiq};
  ++g_count;
  return halIntrClear(source);
}

FW_TEST(HalIntr, RaisedSourcesRunTheirCallbackOnceInTheirClass) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);  // the start event lets the core's interrupts out
  uint32_t regs[4] = {};
  rig.host.component([&] {
    regs[0] = halRegisterIntrCback(nullptr, 80, 1, 1, on_source);   // group 79-102, IRQ
    regs[1] = halRegisterIntrCback(nullptr, 20, 0, 1, on_source);   // main bit, FIQ
    regs[2] = halRegisterIntrCback(nullptr, 80, 1, 1, on_source);   // again
    regs[3] = halRegisterIntrCback(nullptr, 12, 1, 1, on_source);   // a group bit
  });
  EXPECT_EQ(regs[0], 0u);
  EXPECT_EQ(regs[1], 0u);
  EXPECT_EQ(regs[2], 10u);
  EXPECT_EQ(regs[3], 5u);
  chip.wlan().raise_source(80);
  chip.run_until_idle();
  chip.wlan().raise_source(20);
  chip.run_until_idle();
  ASSERT_EQ(g_count, 2u);
  EXPECT_EQ(g_fired[0].source, 80u);
  EXPECT_EQ(g_fired[0].in_irq, 1);
  EXPECT_EQ(g_fired[1].source, 20u);
  EXPECT_EQ(g_fired[1].in_fiq, 1);
  EXPECT_FALSE(chip.wlan().source_pending(80));
  // A pending source without a callback is cleared by the dispatcher.
  rig.host.component([] { halIntrEnable(90, 0, 0); });
  chip.wlan().raise_source(90);
  chip.run_until_idle();
  EXPECT_FALSE(chip.wlan().source_pending(90));
  EXPECT_EQ(g_count, 2u);
}

// The CCU's IRQ line off holds a raised source until the line is enabled again.
FW_TEST(HalIntr, CcuLineGatesTheDispatch) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  g_count = 0;
  rig.host.component([] {
    halRegisterIntrCback(nullptr, 81, 1, 1, on_source);
    halDisableCcuWlanIrq();
  });
  chip.wlan().raise_source(81);
  chip.run_until_idle();
  EXPECT_EQ(g_count, 0u);
  rig.host.component([] { halEnableCcuWlanIrq(); });
  chip.run_until_idle();
  EXPECT_EQ(g_count, 1u);
  EXPECT_FALSE(chip.wlan().source_pending(81));
}

// The CCU's two lines at the interrupt controller: the IRQ (123) and the FIQ (122),
// each switched by its own call.
FW_TEST(HalIntr, CcuLinesAtTheInterruptController) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  struct Row {
    void (*call)();
    uint32_t line, enabled;
  } rows[] = {{halDisableCcuWlanFiq, 122, 0}, {halEnableCcuWlanFiq, 122, 1},
              {halDisableCcuWlanIrq, 123, 0}, {halEnableCcuWlanIrq, 123, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.line << " " << r.enabled);
    uint32_t state = 9;
    rig.host.component([&] {
      DalDeviceHandle* intc = nullptr;
      ASSERT_EQ(DAL_DeviceAttach(DALDEVICEID_INTERRUPTCONTROLLER, &intc), DAL_SUCCESS);
      r.call();
      DalInterruptController_IsInterruptEnabled(intc, r.line, &state);
    });
    EXPECT_EQ(state, r.enabled);
  }
}

FW_TEST(HalIntr, EnableDisableAndTheGroupsMainBit) {
  Rig rig(chip);
  struct Result {
    uint32_t invalid, group, main_after_one, main_after_both, clear_group;
  } r{};
  rig.host.component([&] {
    r.invalid = halIntrEnable(166, 0, 0);
    r.group = halIntrEnable(12, 0, 0);
    halIntrEnable(80, 0, 0);
    halIntrEnable(81, 0, 0);
    halIntrDisable(80, 0, 0);
    r.main_after_one = WLAN_Util_RegRead(HAL_INTR_MAIN_ENABLE[0]) >> 13 & 1;
    halIntrDisable(81, 0, 0);
    r.main_after_both = WLAN_Util_RegRead(HAL_INTR_MAIN_ENABLE[0]) >> 13 & 1;
    r.clear_group = halIntrClear(25);
  });
  EXPECT_EQ(r.invalid, 6u);
  EXPECT_EQ(r.group, 6u);
  EXPECT_EQ(r.main_after_one, 1u);
  EXPECT_EQ(r.main_after_both, 0u);
  EXPECT_EQ(r.clear_group, 6u);
  EXPECT_TRUE(wlan_test::logged("halIntrEnable: Invalid Intr_src(166)"));
  EXPECT_TRUE(wlan_test::logged("halIntrEnable: Cannot Enable Group Interrupt(12)"));
}

// A logged source's enables, disables and (with its class's debug flag) dispatches
// are kept in the histories; an unlogged source leaves them alone.
FW_TEST(HalIntr, HistoriesOfLoggedSources) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  g_count = 0;
  uint32_t enables_before = 0, enables_after_unlogged = 0;
  rig.host.component([&] {
    halDeRegisterIntrCback(nullptr, 97, 1);
    halRegisterIntrCback(nullptr, 97, 1, 0, on_source);
    enables_before = gHalIntrHistory.enableIndex;
    halIntrEnable(97, 0x11, 0x22);
    halRegisterIntrCback(nullptr, 82, 1, 1, on_source);  // not on the list
    enables_after_unlogged = gHalIntrHistory.enableIndex;
  });
  EXPECT_TRUE(wlan_test::logged("TVK:: FIQ IRQ Logging Enabled for intr_src 97"));
  EXPECT_FALSE(wlan_test::logged("TVK:: FIQ IRQ Logging Enabled for intr_src 82"));
  ASSERT_EQ(enables_after_unlogged, enables_before + 1);
  const tHalIntrEnableRec& e = gHalIntrHistory.enables[enables_before];
  EXPECT_EQ(e.source, 97);
  EXPECT_EQ(e.enable, 1);
  EXPECT_EQ(e.callerA, 0x11u);
  EXPECT_EQ(e.callerB, 0x22u);
  // Without the class's flag nothing is kept; with it, a record before and after.
  chip.wlan().raise_source(97);
  chip.run_until_idle();
  EXPECT_EQ(gHalIntrHistory.dispatchIndex[1], 0u);
  halGetMacContext()->halDbgFlags |= HAL_DBG_INTR_LOG_CLASS1;
  chip.wlan().raise_source(97);
  chip.run_until_idle();
  chip.wlan().raise_source(82);
  chip.run_until_idle();
  EXPECT_EQ(g_count, 3u);
  ASSERT_EQ(gHalIntrHistory.dispatchIndex[1], 2u);
  const tHalIntrDispatchRec* d = gHalIntrHistory.dispatch[1];
  EXPECT_EQ(d[0].phase, 0);
  EXPECT_EQ(d[1].phase, 1);
  EXPECT_EQ(d[0].callback, d[1].callback);
  EXPECT_NE(d[0].callback, 0u);
  EXPECT_LE(d[0].time, d[1].time);
  EXPECT_EQ(gHalIntrHistory.dispatchIndex[0], 0u);
}

// Deferred-write mode keeps the main enable register as it is and collects the
// change in the class's shadow word.
FW_TEST(HalIntr, DeferredWriteModeCollectsMainBits) {
  Rig rig(chip);
  struct {
    uint32_t reg_before, reg_during, shadow_on, shadow_off, reg_after;
  } r{};
  rig.host.component([&] {
    halRegisterIntrCback(nullptr, 21, 0, 0, on_source);
    r.reg_before = WLAN_Util_RegRead(HAL_INTR_MAIN_ENABLE[0]);
    halIntrSetDeferredWrite(1);
    halIntrEnable(21, 0, 0);
    r.reg_during = WLAN_Util_RegRead(HAL_INTR_MAIN_ENABLE[0]);
    r.shadow_on = halIntrDeferredShadow(0);
    halIntrDisable(21, 0, 0);
    r.shadow_off = halIntrDeferredShadow(0);
    halIntrSetDeferredWrite(0);
    halIntrEnable(21, 0, 0);
    r.reg_after = WLAN_Util_RegRead(HAL_INTR_MAIN_ENABLE[0]);
  });
  EXPECT_EQ(r.reg_during, r.reg_before);
  EXPECT_EQ(r.shadow_on, r.reg_before | 1u << 21);
  EXPECT_EQ(r.shadow_off, r.reg_before & ~(1u << 21));
  EXPECT_EQ(r.reg_after, r.reg_before | 1u << 21);
  EXPECT_TRUE(wlan_test::logged("SET INTR ADDR"));
  EXPECT_TRUE(wlan_test::logged("CLR INTR ADDR fb080e38"));
}

// The FIQ re-registered at another priority still delivers class 0.
FW_TEST(HalIntr, FiqPriorityChangeKeepsTheFiqWorking) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  g_count = 0;
  rig.host.component([] {
    halChangeFiqCcuWlanPriority(halGetMacContext(), 5);
    halRegisterIntrCback(nullptr, 22, 0, 1, on_source);
  });
  EXPECT_FALSE(wlan_test::logged("failed to deregister FIQ_CCU_WLAN"));
  EXPECT_FALSE(wlan_test::logged("failed to re-register FIQ_CCU_WLAN"));
  chip.wlan().raise_source(22);
  chip.run_until_idle();
  ASSERT_EQ(g_count, 1u);
  EXPECT_EQ(g_fired[0].in_fiq, 1);
}

// The chip interrupt switch: bit 11 of the ASIC enable register, read-modify-write,
// and the HAL's record of it.
FW_TEST(HalIntr, ChipEnableAndDisableSwitchBitElevenOnly) {
  Rig rig(chip);
  uint32_t results[2] = {9, 9}, recorded[2] = {9, 9}, reg[2] = {};
  rig.host.component([&] {
    tHalMacContext* pMac = halGetMacContext();
    WLAN_Util_RegWrite(HAL_CCU_ASIC_INT_ENABLE, 0x5001);
    results[0] = halIntChipEnable(pMac);
    recorded[0] = pMac->hal.intChipEnabled;
    reg[0] = WLAN_Util_RegRead(HAL_CCU_ASIC_INT_ENABLE);
    results[1] = halIntChipDisable(pMac);
    recorded[1] = pMac->hal.intChipEnabled;
    reg[1] = WLAN_Util_RegRead(HAL_CCU_ASIC_INT_ENABLE);
  });
  EXPECT_EQ(results[0], 0u);
  EXPECT_EQ(results[1], 0u);
  EXPECT_EQ(recorded[0], 1u);
  EXPECT_EQ(recorded[1], 0u);
  EXPECT_EQ(reg[0], 0x5801u);
  EXPECT_EQ(reg[1], 0x5001u);
}

// The PMU's indexed register i at 0xfb2060b0 + 4 i takes value << 8 with bit 31 set.
FW_TEST(HalIntr, PmuIndexedRegisters) {
  Rig rig(chip);
  struct Case {
    uint32_t index, value, address, word;
  } cases[] = {{0, 0x12, 0xfb2060b0, 0x80001200}, {3, 0x7f, 0xfb2060bc, 0x80007f00}, {1, 0x3f0001, 0xfb2060b4, 0xbf000100}};
  uint32_t words[3] = {};
  rig.host.component([&] {
    tHalMacContext* pMac = halGetMacContext();
    for (int i = 0; i < 3; ++i) {
      halIntrSetRegIndexed(pMac, cases[i].index, cases[i].value);
      words[i] = WLAN_Util_RegRead(cases[i].address);
    }
  });
  for (int i = 0; i < 3; ++i) EXPECT_EQ(words[i], cases[i].word) << cases[i].index;
}

FW_TEST(HalIntr, DxeCleanUpProgramsChannelTwo) {
  Rig rig(chip);
  uint32_t none = 9, one = 9, size = 0, ctrl = 0, ctrl2 = 0, desc = 0, release = 0, mask = 0, config = 0;
  rig.host.component([&] {
    tHalMacContext* pMac = halGetMacContext();
    WLAN_Util_RegWrite(HAL_DXE_PF_BD, 0xffff);  // only bit 16 says a pre-fetch is held
    WLAN_Util_RegWrite(HAL_DXE_PF_PDU, 0xffff);
    none = halDxe_CleanUp(pMac, 0x1000, 0x1ff);
    WLAN_Util_RegWrite(HAL_DXE_PF_PDU, 0);
    WLAN_Util_RegWrite(HAL_DXE_PF_BD, 0x10005);  // one BD pre-fetched
    WLAN_Util_RegWrite(HAL_DXE_CONFIG, 0xabc);
    WLAN_Util_RegWrite(HAL_DXE_CH2_BASE + HAL_DXE_CH_STATUS, 4);
    one = halDxe_CleanUp(pMac, 0x2000, 0x1ff);
    size = WLAN_Util_RegRead(HAL_DXE_CH2_BASE + HAL_DXE_CH_SIZE);
    ctrl = WLAN_Util_RegRead(HAL_DXE_CH2_BASE + HAL_DXE_CH_CTRL);
    ctrl2 = WLAN_Util_RegRead(HAL_DXE_CH2_BASE + HAL_DXE_CH_CTRL2);
    desc = WLAN_Util_RegRead(HAL_DXE_CH2_BASE + HAL_DXE_CH_DESC);
    release = WLAN_Util_RegRead(HAL_BMU_RELEASE_CMD);
    mask = WLAN_Util_RegRead(HAL_BMU_RELEASE_MASK);
    config = WLAN_Util_RegRead(HAL_DXE_CONFIG);
  });
  EXPECT_EQ(none, 5u);
  EXPECT_EQ(one, 0u);
  EXPECT_EQ(size, 0x7fu);  // one pre-fetch alone: 7 bits
  EXPECT_EQ(ctrl, 2637u);
  EXPECT_EQ(ctrl2, 27u);
  EXPECT_EQ(desc, 0x2000u);
  EXPECT_EQ(release, 2046u);
  EXPECT_EQ(mask, 0x7ff07ffu);
  EXPECT_EQ(config, 0xabcu);
  // A BD and a PDU pre-fetched: the size stays whole.
  rig.host.component([&] {
    WLAN_Util_RegWrite(HAL_DXE_PF_BD, 0x10001);
    WLAN_Util_RegWrite(HAL_DXE_PF_PDU, 0x10001);
    one = halDxe_CleanUp(halGetMacContext(), 0x3000, 0x1ff);
    size = WLAN_Util_RegRead(HAL_DXE_CH2_BASE + HAL_DXE_CH_SIZE);
  });
  EXPECT_EQ(one, 0u);
  EXPECT_EQ(size, 0x1ffu);
}

}  // namespace
