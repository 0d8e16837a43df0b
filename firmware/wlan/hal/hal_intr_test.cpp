// The HAL's interrupt layer on the WLAN core's interrupt model: registration,
// enable and disable with the group registers, dispatch in the class's context.
#include <gtest/gtest.h>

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

}  // namespace
