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

// A sniff update (state 3) against a standing piconet clock: the next instant is the
// gap ahead, the duration B half slots; the guidance follows I - D (0 from 15 ms, 1
// from 5 ms, 2 below); a big gap past T or an interval past T ends HDC, a short gap
// with an interval below T starts it. T is 20 ms with an A2DP link, else 15 ms.
FW_TEST(CxmBt, SniffUpdatesSetGuidanceAndMoveInAndOutOfHdc) {
  struct Case {
    const char* what;
    uint32_t interval_hs;  // A at entry
    bool a2dp_after;       // the A2DP profile arrives after the entry
    uint32_t gap_hs, b_hs;
    uint8_t guidance;
    bool hdc_before, hdc_after;
  } cases[] = {
      {"a long interval: guidance 0, no HDC", 160, false, 100, 4, 0, false, false},
      {"HDC with a short gap stays", 40, false, 20, 4, 1, true, true},
      {"I - D of exactly 5 ms: guidance 1", 40, false, 20, 24, 1, true, true},
      {"I - D of exactly 15 ms: guidance 0", 160, false, 100, 112, 0, false, false},
      {"HDC with a big gap past T ends", 40, false, 100, 30, 2, true, false},
      {"a gap past T that is not big keeps HDC", 40, false, 60, 4, 1, true, true},
      {"A2DP raises T: the interval below it starts HDC", 56, true, 20, 4, 0, false, true},
  };
  Rig rig(chip);
  rig.register_both();
  bt().frozen = true;
  uint32_t handle = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t h = handle++;
    bt().link_offset[h] = 1000;
    rig.run([&] {
      CxM_MSG_BT2CP_ACLConnection(h, 0, 0, 0, 0, 0);
      CxM_MSG_BT2CP_Sniff(h, c.interval_hs, 4, 1, 0);
      if (c.a2dp_after) CxM_MSG_BT2CP_Profile(h, ACL_PROFILE_A2DP);
    });
    const CxM_AclEntry& e = CxM_State.acl[CxM_CP_FindAclEntry(h)];
    ASSERT_NE(e.sniff, nullptr);
    EXPECT_EQ(e.sniff->hdc != 0, c.hdc_before);
    const uint32_t before = chip.coex_clock();
    rig.run([&] { CxM_MSG_BT2CP_Sniff(h, 1000 + c.gap_hs, c.b_hs, 3, 0); });
    const uint32_t after = chip.coex_clock();
    ASSERT_NE(e.sniff, nullptr);
    EXPECT_EQ(e.sniff->guidance, c.guidance);
    EXPECT_EQ(e.sniff->hdc != 0, c.hdc_after);
    EXPECT_EQ((CxM_State.btState & BT_HDC) != 0, c.hdc_after);
    EXPECT_EQ(CxM_State.profile.hdcCount, c.hdc_after ? 1u : 0u);
    EXPECT_EQ(e.sniff->duration, cxm_half_slots_to_ticks(c.b_hs));
    EXPECT_EQ(e.sniff->armed, 1u);
    const uint32_t now = e.sniff->nextSniff - cxm_half_slots_to_ticks(c.gap_hs);
    EXPECT_LE(now - before, after - before);
    rig.run([&] { CxM_MSG_BT2CP_Disconnect(h); });
    EXPECT_EQ(CxM_State.btState & (BT_HDC | BT_SNIFF), 0u);
  }
}

// Leaving sniff (state 2): the counts fall, bit 6 clears with the last HDC link and bit 5
// with the last link in sniff; the link is active again (bit 4) with its budget of 3.
FW_TEST(CxmBt, LeavingSniffClearsTheBitsWithTheLastLink) {
  Rig rig(chip);
  rig.register_both();
  rig.run([] {
    CxM_MSG_BT2CP_ACLConnection(1, 0, 0, 0, 0, 0);
    CxM_MSG_BT2CP_ACLConnection(2, 0, 0, 0, 0, 0);
    CxM_MSG_BT2CP_Sniff(1, 40, 4, 1, 0);  // 12.5 ms: HDC
  });
  EXPECT_EQ(CxM_State.btState & BT_ACL, uint32_t{BT_ACL}) << "link 2 is still active";
  rig.run([] { CxM_MSG_BT2CP_Sniff(2, 40, 4, 1, 0); });
  EXPECT_EQ(CxM_State.profile.hdcCount, 2u);
  EXPECT_EQ(CxM_State.profile.sniffCount, 2u);
  EXPECT_EQ(CxM_State.btState & BT_ACL, 0u);
  rig.run([] { CxM_MSG_BT2CP_Sniff(1, 0, 0, 2, 0); });
  const CxM_AclEntry& e1 = CxM_State.acl[CxM_CP_FindAclEntry(1)];
  EXPECT_EQ(e1.sniff, nullptr);
  EXPECT_EQ(e1.aclActive, 1u);
  EXPECT_EQ(e1.budget, 3u);
  EXPECT_EQ(CxM_State.profile.hdcCount, 1u);
  EXPECT_EQ(CxM_State.profile.sniffCount, 1u);
  EXPECT_EQ(CxM_State.profile.aclActiveCount, 1u);
  EXPECT_EQ(CxM_State.btState & (BT_HDC | BT_SNIFF | BT_ACL), BT_HDC | BT_SNIFF | BT_ACL);
  rig.run([] { CxM_MSG_BT2CP_Sniff(2, 0, 0, 2, 0); });
  EXPECT_EQ(CxM_State.profile.hdcCount, 0u);
  EXPECT_EQ(CxM_State.profile.sniffCount, 0u);
  EXPECT_EQ(CxM_State.profile.aclActiveCount, 2u);
  EXPECT_EQ(CxM_State.btState & (BT_HDC | BT_SNIFF | BT_ACL), uint32_t{BT_ACL});
  EXPECT_TRUE(logged("CxM - exited HDC Sniff"));
  // A link not in sniff leaves nothing.
  rig.run([] { CxM_MSG_BT2CP_Sniff(2, 0, 0, 2, 0); });
  EXPECT_EQ(CxM_State.profile.aclActiveCount, 2u);
}

// A 2-2 SCO link (Tsco 6, window 2) clears the SCO fallback; its end sets it and
// lets WLAN use power save again.
FW_TEST(CxmBt, TheEndOfATwoTwoScoLinkSetsTheFallbackAndReleasesPowerSave) {
  Rig rig(chip);
  rig.register_both();
  rig.run([] {
    CxM_State.scoFallback = 1;
    CxM_MSG_BT2CP_xSCOStart(3, 0, 6, 2);
  });
  EXPECT_EQ(CxM_State.scoFallback, 0);
  EXPECT_EQ(CxM_State.sco.twoTwo, 1);
  wlan_calls().clear();
  rig.run([] { CxM_MSG_BT2CP_Disconnect(3); });
  EXPECT_EQ(CxM_State.btState & BT_SCO, 0u);
  EXPECT_EQ(CxM_State.scoFallback, 1);
  std::string last_bmps;
  for (const std::string& c : wlan_calls())
    if (c.rfind("coexWlanDisableBmps", 0) == 0) last_bmps = c;
  EXPECT_EQ(last_bmps, "coexWlanDisableBmps(0)");
}

// Recovery mode ends by itself 20 s after it started.
FW_TEST(CxmBt, RecoveryModeEndsAfterTwentySeconds) {
  constexpr uint64_t kMs = 19200;
  Rig rig(chip);
  rig.register_both();
  rig.run_for_us([] { CxM_MSG_BT2CP_RecoveryMode(1); }, 1000);
  EXPECT_NE(CxM_State.btState & BT_RECOVERY, 0u);
  chip.run_for(19990 * kMs);
  EXPECT_NE(CxM_State.btState & BT_RECOVERY, 0u);
  chip.run_for(20 * kMs);
  EXPECT_EQ(CxM_State.btState & BT_RECOVERY, 0u);
  EXPECT_TRUE(logged("CxM - BT Recovery Mode Ended, timeout"));
}

// Page messages: 1 starts a page, 2 a low-priority page (both bits), 0 ends either.
FW_TEST(CxmBt, APageOfLowPrioritySetsBothPageBits) {
  Rig rig(chip);
  rig.register_both();
  struct Step {
    uint32_t on, bits;
  } steps[] = {{1, BT_PAGE}, {0, 0}, {2, BT_PAGE | BT_PAGE_LOW}, {0, 0}, {3, 0}};
  for (const Step& s : steps) {
    rig.bt_post([&] { CxM_MSG_BT2CP_Page(s.on); });
    EXPECT_EQ(CxM_State.btState & (BT_PAGE | BT_PAGE_LOW), s.bits) << "page " << s.on;
  }
}

// An HCI reset with WLAN not registered turns the 3-wire arbitration on and hands
// Bluetooth both LTE channel-map words again; a profile message for handle 0 names no
// link and changes none.
FW_TEST(CxmBt, AnHciResetWithoutWlanTurnsTheThreeWireOnAndResendsTheLteMap) {
  Rig rig(chip);
  rig.register_bt();
  rig.bt_post([] { CxM_MSG_BT2CP_ACLConnection(1, 0, 0, 0, 0, 0); });
  rig.bt_post([] { CxM_MSG_BT2CP_Profile(0, 0x4); });
  EXPECT_EQ(CxM_State.acl[0].handle, 1);
  EXPECT_EQ(CxM_State.acl[0].profile, 0);
  bt_calls().clear();
  rig.run([] {
    CxM_LteAfh[0] = 0x11;
    CxM_LteAfh[1] = 0x22;
  });
  rig.bt_post([] { CxM_MSG_BT2CP_HciReset(); });
  EXPECT_TRUE(called(bt_calls(), "ConfigCoex_helper(1)"));
  EXPECT_TRUE(called(bt_calls(), "LTE_AFHChanMap(17,34)"));
}
