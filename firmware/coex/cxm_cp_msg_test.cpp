// The control plane's own path: the defaults start-up gives the state, the
// length check of every message identifier, the history rings written after each
// message, the end-interval event that must leave the workloop running, and the
// BT-stomp and P2P GO timers' handlers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cxm_test_support.h"
#include "firmware_test.h"
#include "wconn_util.h"

using namespace cxm_test;

namespace {

constexpr uint64_t kMs = 19200;

// Hands a message of `bytes` bytes (identifier, then zero parameters) to the
// handler on the component task, as the workloop would.
void deliver(Rig& rig, uint32_t id, uint32_t bytes) {
  rig.run([id, bytes] {
    void* buf = nullptr;
    ASSERT_EQ(WCONN_Util_CommandBufferMalloc(bytes < 4 ? 4 : bytes, &buf), 1u);
    std::memset(buf, 0, bytes < 4 ? 4 : bytes);
    std::memcpy(buf, &id, 4);
    (void)CxM_CP_MsgHandler(static_cast<uint32_t*>(buf), bytes);
  });
}

std::string short_text(uint32_t id, uint32_t bytes) {
  char s[96];
  std::snprintf(s, sizeof s, "Short Message 0x%x (%u bytes)", id, bytes);
  return s;
}

}  // namespace

FW_TEST(CxmControlPlane, StartUpGivesTheStateItsDefaults) {
  Rig rig(chip);  // no radio registered: WLAN's profile has not overwritten anything
  const uint32_t durations[18] = {120000, 10000, 10000, 10000, 30000, 0, 0, 0, 250000,
                                  45000,  1,     1,     0,     60000, 90000, 30000, 30000, 0};
  for (int i = 0; i < 18; ++i) EXPECT_EQ(CxM_State.durations[i], durations[i]) << "duration " << i;
  EXPECT_EQ(CxM_State.profile.selector, 2u);
  EXPECT_EQ(CxM_State.profile.flags[0], 1u);
  EXPECT_EQ(CxM_State.profile.flags[1], 0u);
  EXPECT_EQ(CxM_State.profile.flags[2], 1u);
  EXPECT_EQ(CxM_State.profile.btcFastWlanConnPreffered, 1u);
  const uint32_t selectors[4] = {2, 1, 0, 1};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(CxM_State.profile.selectors[i], selectors[i]) << "selector " << i;
  EXPECT_EQ(CxM_IntervalInfo.limits[0], 10u);
  EXPECT_EQ(CxM_IntervalInfo.limits[1], 15u);
  EXPECT_EQ(CxM_State.intervalLimits2[0], 15000u);
  EXPECT_EQ(CxM_State.intervalLimits2[1], 20000u);
  EXPECT_EQ(CxM_State.btWindow.mode, 8);
  EXPECT_EQ(CxM_State.btWindow.a, 30);
  EXPECT_EQ(CxM_State.btWindow.b, 0);
  EXPECT_EQ(CxM_State.btWindow.c, 0xa3d70au);
  EXPECT_EQ(CxM_State.noa.disableReason, 1);
  EXPECT_EQ(CxM_State.lteQueue, CXM_SETTING_NONE);
  EXPECT_EQ(CxM_State.policy.curWlan, 3);
  EXPECT_EQ(CxM_State.policy.curBtc, 3);
  EXPECT_EQ(CxM_State.policy.pendBtc, CXM_SETTING_NONE);
  EXPECT_EQ(CxM_State.policy.prevWlan, CXM_SETTING_NONE);
  for (int s = 0; s < CXM_SESSIONS; ++s) EXPECT_EQ(CxM_WlanSession.pendingBand[s], 1) << "session " << s;
  // The rest of the policy block and the session record.
  EXPECT_EQ(CxM_State.policy.pendWlan, CXM_SETTING_NONE);
  EXPECT_EQ(CxM_State.policy.prevBtc, CXM_SETTING_NONE);
  EXPECT_EQ(CxM_State.policy.outstanding, 0);
  EXPECT_EQ(CxM_State.policy.forcedBtc, 0);
  EXPECT_EQ(CxM_State.policy.threshold, 0);  // setting 3 has 0 in every interval state
  EXPECT_EQ(CxM_WlanSession.governing, 0);
  EXPECT_EQ(CxM_WlanSession.channel, 0);
  for (int s = 0; s < CXM_SESSIONS; ++s) {
    EXPECT_EQ(CxM_WlanSession.sessionChannel[s], 0) << "session " << s;
  }
  EXPECT_EQ(CxM_State.victimValid, 0);
  EXPECT_EQ(CxM_IntervalInfo.running, 0);
  EXPECT_EQ(CxM_PolicyHistory.btcIndex, 0);
  EXPECT_EQ(CxM_State.bufferedRange, 0);
  EXPECT_EQ(CxM_State.antFlags, 0);
  EXPECT_EQ(CxM_State.lastNoConn, 2);  // never told: the first notice always goes out
  for (int i = 0; i < CXM_COUNTERS; ++i) EXPECT_EQ(CxM_State.counters2[i], 0u) << "counter " << i;
}

// Each identifier's parameter words: one word fewer is refused as short; the
// identifiers without parameters and the unassigned ones need the word 0 only.
FW_TEST(CxmControlPlane, AMessageShorterThanItsParametersIsRefused) {
  Rig rig(chip);
  rig.register_both();
  struct Case {
    uint32_t id, params;
  };
  const Case cases[] = {{3, 6},      {4, 5},      {5, 4},      {6, 1},      {11, 4},     {12, 1},
                        {14, 2},     {15, 2},     {16, 4},     {17, 1},     {18, 1},     {0x3000, 1},
                        {0x3005, 1}, {0x3006, 6}, {0x300c, 2}, {0x3024, 1}, {0x3027, 2}, {0x3029, 2},
                        {0x3030, 2}, {0x3031, 2}, {0x3036, 2}, {0x3038, 1}, {0x4000, 5}, {0x4001, 5},
                        {0x4009, 5}, {0x5000, 3}, {0x5001, 5}};
  for (const Case& c : cases) {
    deliver(rig, c.id, 4 * c.params);
    EXPECT_TRUE(logged(short_text(c.id, 4 * c.params).c_str())) << std::hex << "identifier 0x" << c.id;
  }
  // Without parameters, or unassigned: the identifier alone is a whole message.
  for (uint32_t id : {1u, 2u, 7u, 8u, 13u, 19u, 0x3039u, 0x400au}) {
    deliver(rig, id, 4);
    EXPECT_FALSE(logged(short_text(id, 4).c_str())) << std::hex << "identifier 0x" << id;
  }
  // The A2DP message at its full length goes through.
  deliver(rig, 15, 12);
  EXPECT_FALSE(logged(short_text(15, 12).c_str()));
}

// Each message advances both rings by one (modulo 8) and writes the Bluetooth
// state's low half and the two session words at the new index.
FW_TEST(CxmControlPlane, EveryMessageWritesTheHistoryRings) {
  Rig rig(chip);
  rig.register_both();
  chip.run_for(10 * kMs);  // what the registrations posted is handled
  uint16_t bt[10], wlan[10], last_bt = 0, last_w0 = 0, last_w1 = 0;
  rig.run([&] {
    CxM_State.btState = 0x10020 | (1u << 14);
    CxM_WlanSession.state[0] = 0x30004;
    CxM_WlanSession.state[1] = 0x0100;
    for (int n = 0; n < 10; ++n) {
      bt[n] = CxM_PolicyHistory.btIndex;
      wlan[n] = CxM_PolicyHistory.wlanIndex;
      if (n == 9) break;
      void* buf = nullptr;
      ASSERT_EQ(WCONN_Util_CommandBufferMalloc(4, &buf), 1u);
      *static_cast<uint32_t*>(buf) = 13;
      (void)CxM_CP_MsgHandler(static_cast<uint32_t*>(buf), 4);
    }
    last_bt = CxM_PolicyHistory.bt[CxM_PolicyHistory.btIndex];
    last_w0 = CxM_PolicyHistory.wlan[CxM_PolicyHistory.wlanIndex][0];
    last_w1 = CxM_PolicyHistory.wlan[CxM_PolicyHistory.wlanIndex][1];
  });
  for (int n = 1; n < 10; ++n) {
    EXPECT_EQ(bt[n], (bt[0] + n) % 8) << "after " << n;
    EXPECT_EQ(wlan[n], (wlan[0] + n) % 8) << "after " << n;
  }
  EXPECT_EQ(last_bt, 0x0020 | (1u << 14));
  EXPECT_EQ(last_w0, 0x0004);
  EXPECT_EQ(last_w1, 0x0100);
}

// The end-interval event returns to the workloop without ending it: messages
// posted afterwards are still handled.
// The handler owns the message buffer: whether the message is handled, refused
// as short or of an unknown type, its buffer goes back to the pool.
FW_TEST(CxmControlPlane, TheHandlerReturnsEveryMessageBufferToThePool) {
  Rig rig(chip);
  uint32_t before = 0, after = 0;
  rig.run([&] { before = WCONN_Util_PoolFreeCount(0); });
  const struct {
    uint32_t id, bytes;
  } messages[] = {{13, 4}, {3, 8}, {0xf000, 4}, {0x3000, 4}};
  for (const auto& m : messages) deliver(rig, m.id, m.bytes);
  rig.run([&] { after = WCONN_Util_PoolFreeCount(0); });
  EXPECT_EQ(after, before);
  EXPECT_FALSE(logged("CxM - MESSAGE ERROR - Cannot Free Message @ CP MsgHandler"));
}

FW_TEST(CxmControlPlane, TheWorkloopGoesOnAfterTheEndIntervalEvent) {
  Rig rig(chip);
  rig.register_both();
  rig.run([] { CxM_CP_RaiseEndInterval(); });
  chip.run_for(kMs);
  uint16_t before = CxM_PolicyHistory.btIndex;
  rig.run([] { CxM_CP_PostCheckPolicy(); });
  chip.run_for(kMs);
  EXPECT_EQ(CxM_PolicyHistory.btIndex, (before + 1) % 8);
}

FW_TEST(CxmControlPlane, TheBtStompTimerReleasesThePtaPriority) {
  Rig rig(chip);
  rig.register_both();
  bt_calls().clear();
  rig.run_for_us([] { CxM_CP_SetupBtStomp(5000); }, 100);
  EXPECT_EQ(CxM_WlanSession.btStomp, 1);
  rig.run_for_us([] { CxM_CP_SetupBtStomp(1000); }, 100);  // already set up: not restarted
  chip.run_for(4 * kMs);
  EXPECT_FALSE(called(bt_calls(), "ForcePTALowPriority(0)"));
  chip.run_for(2 * kMs);
  EXPECT_TRUE(logged("CxM - BT Stomp Timer Handler"));
  EXPECT_TRUE(called(bt_calls(), "ForcePTALowPriority(0)"));
  EXPECT_EQ(CxM_WlanSession.btStomp, 0);
}

// With a GO client connection pending the time-out reports NoA status 4 first;
// without one it posts only WLAN event 21.
void go_connection_timeout(sim::Chip& chip, uint8_t pending) {
  Rig rig(chip);
  rig.register_both();
  rig.run([pending] {
    CxM_State.noa.goConnPending = pending;
    CxM_CP_StartP2pGoConnTimer(1000);
  });
  chip.run_for(2 * kMs);
  EXPECT_TRUE(logged("CxM - P2p GO Connection Timer timed out"));
  EXPECT_EQ(logged("setNoaStatus4"), pending == 1);
}
FW_TEST(CxmControlPlane, TheGoConnectionTimeoutReportsNoaStatus4WhilePending) { go_connection_timeout(chip, 1); }
FW_TEST(CxmControlPlane, TheGoConnectionTimeoutWithNothingPendingReportsNoStatus) { go_connection_timeout(chip, 0); }
