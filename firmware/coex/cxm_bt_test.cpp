// Bluetooth messages through the link-manager double: role switches and the
// local LPS fallback, sniff and high-duty-cycle sniff, the sniff update across
// the clock's wrap, the SCO window rule, and the HCI reset's bookkeeping.
#include <gtest/gtest.h>

#include "cxm_test_support.h"
#include "firmware_test.h"
#include "memheap.h"
#include "sys_heap.h"

using namespace cxm_test;

FW_TEST(CxmBt, ThreeRoleSwitchRequestsThenTheLocalLpsReset) {
  Rig rig(chip);
  rig.register_both();
  for (int i = 0; i < 4; ++i) rig.run([] { CxM_MSG_BT2CP_ACLConnection(1, 1, 0, 0, 0, 0); });
  EXPECT_EQ(count(bt_calls(), "RoleSwitch2M(1)"), 3u);
  EXPECT_EQ(count(bt_calls(), "SetLocalLps(1,0)"), 1u);
  EXPECT_EQ(bt_calls().back(), "SetLocalLps(1,0)");
}

FW_TEST(CxmBt, SniffBelowTheHdcLimitIsHighDutyCycle) {
  Rig rig(chip);
  rig.register_both();
  struct { uint32_t half_slots; bool a2dp; bool hdc; } cases[] = {
      {47, false, true}, {48, false, false}, {63, true, true}, {64, true, false}};
  uint32_t handle = 1;
  for (const auto& c : cases) {
    uint32_t h = handle++;
    rig.run([&] {
      CxM_MSG_BT2CP_ACLConnection(h, 0, 0, 0, 0, 0);
      if (c.a2dp) CxM_MSG_BT2CP_Profile(h, ACL_PROFILE_A2DP);
      CxM_MSG_BT2CP_Sniff(h, c.half_slots, 4, 1, 0);
    });
    const CxM_AclEntry& e = CxM_State.acl[CxM_CP_FindAclEntry(h)];
    ASSERT_NE(e.sniff, nullptr) << c.half_slots;
    EXPECT_EQ(e.sniff->hdc != 0, c.hdc) << c.half_slots << (c.a2dp ? " with A2DP" : "");
    rig.run([&] { CxM_MSG_BT2CP_Disconnect(h); });
    EXPECT_EQ(CxM_State.btState & (BT_HDC | BT_SNIFF), 0u);
  }
}

FW_TEST(CxmBt, ASniffUpdateBehindTheClockWrapsThrough2To28) {
  Rig rig(chip);
  rig.register_both();
  bt().link_offset[1] = 0x0ffffff0;  // the piconet clock close to its wrap, standing still
  bt().frozen = true;
  rig.run([] {
    CxM_MSG_BT2CP_ACLConnection(1, 0, 0, 0, 0, 0);
    CxM_MSG_BT2CP_Sniff(1, 160, 4, 1, 0);  // 50 ms: not HDC
  });
  uint32_t before = chip.coex_clock();
  rig.run([] { CxM_MSG_BT2CP_Sniff(1, 0x0ffffff0 - 10, 4, 3, 0); });  // 10 half slots behind
  uint32_t after = chip.coex_clock();
  const CxM_SniffRecord* r = CxM_State.acl[CxM_CP_FindAclEntry(1)].sniff;
  ASSERT_NE(r, nullptr);
  // The next instant lies 2^28 - 10 half slots after the handler's clock read.
  uint32_t handler_now = r->nextSniff - cxm_half_slots_to_ticks(0x10000000u - 10);
  EXPECT_LE(handler_now - before, after - before);
  EXPECT_EQ(r->duration, cxm_half_slots_to_ticks(4));
  EXPECT_EQ(CxM_State.btState & BT_HDC, 0u);
}

FW_TEST(CxmBt, ScoWithTsco6AndWindow4CountsAsWindow2) {
  Rig rig(chip);
  rig.register_both();
  rig.run([] { CxM_MSG_BT2CP_xSCOStart(3, 0, 6, 4); });
  EXPECT_EQ(CxM_State.sco.windowUs, 1250);
  EXPECT_EQ(CxM_State.sco.betweenUs, 2500);
  EXPECT_EQ(CxM_State.sco.betweenHs, 8);
  EXPECT_EQ(CxM_State.sco.twoTwo, 1);
  EXPECT_EQ(CxM_State.profile.scoWindowTicks, 24000u);
  EXPECT_NE(CxM_State.btState & BT_SCO, 0u);
}

FW_TEST(CxmBt, AfterAnHciResetTheHeapIsBackAtItsEarlierLevel) {
  Rig rig(chip);
  rig.register_both();
  mem_heap_totals_type before{}, after{};
  rig.run([&] { mem_heap_get_totals(&sys_mem_heap, &before); });
  rig.run([] {
    for (uint32_t h = 1; h <= 3; ++h) {
      CxM_MSG_BT2CP_ACLConnection(h, 0, 0, 0, 0, 0);
      CxM_MSG_BT2CP_Sniff(h, 40, 4, 1, 0);
    }
  });
  EXPECT_NE(CxM_State.btState & BT_HDC, 0u);
  rig.run([] { CxM_MSG_BT2CP_HciReset(); });
  rig.run([&] { mem_heap_get_totals(&sys_mem_heap, &after); });
  EXPECT_EQ(after.used_bytes, before.used_bytes);
  EXPECT_EQ(after.used_blocks, before.used_blocks);
  EXPECT_EQ(CxM_State.btState, 0u);
  EXPECT_TRUE(logged("CxM - Rx'd BT HCI Reset Notification"));
  EXPECT_TRUE(called(bt_calls(), "ConfigCoex_helper(0)"));  // WLAN registered on 2.4 GHz
}
