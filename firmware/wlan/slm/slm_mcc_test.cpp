// Multi-channel concurrency on the chip model: a station BSS 0 on channel 6
// (access point station 1, own station 2) and a group owner BSS 1 on channel 36,
// the slots, the switches on virtual time with their NULL frames read back by
// the transmit reader and the PHY really retuned, the dwell times, beacon
// tracking and notice of absence, the scheduler's decisions, the configuration
// and the policy maker.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "../hwunits/hwunits_callees.h"
#include "chip_clock.h"
#include "diag_test_support.h"
#include "phy_rf_config.h"
#include "slm_ap.h"
#include "slm_coex.h"
#include "slm_main.h"
#include "slm_test_support.h"
#include "slm_mcc.h"
#include "slm_tdls.h"
#include "slm_mcc_policy.h"
#include "slm_net_test_support.h"
#include "slm_sw_templates.h"
#include "slm_p2p_test_support.h"
#include "slm_pm_frm.h"
#include "hal_cfg.h"
#include "hal_intr_regs.h"
#include "hal_rxp.h"
#include "testdata/rx_frames.inc"
#include "wlan_pal.h"
#include "wlan_util_io.h"

namespace {

using namespace slm_net;
constexpr uint8_t kGoBssid[6] = {0x02, 0, 0, 0, 0xbb, 1};
constexpr uint32_t kRegGuard = 0xfb080cb8;

struct Mcc : Net {
  uint8_t goSelf = 0;
  explicit Mcc(sim::Chip& c) : Net(c) {
    on([&] {
      uint8_t go = 0;
      ASSERT_EQ(halTable_GetBssIndex(pMac, kGoBssid, &go), 0u);
      ASSERT_EQ(go, 1);
      const uint8_t mac[6] = {0x02, 0, 0, 0, 0x6b, 1};
      ASSERT_EQ(halTable_GetStaId(pMac, 1, kGoBssid, mac, &goSelf, 0), 0u);
    });
    bss(0).channel = 6;
    bss(0).dtimPeriod = 1;
    tHalBssEntry& g = bss(1);
    g.flags |= 1;
    g.systemRole = 1;
    g.halBssPersona = 3;
    g.beaconInterval = 100;
    g.channel = 36;
    g.dtimPeriod = 1;
    g.selfStaIdx = goSelf;
    g.peerStaIdx = goSelf;
    sta(goSelf).bssIdx = 1;
    sta(goSelf).staType = 0;
    for (uint8_t b = 0; b < 2; ++b) hal_table::g_bss[b].tsfSlot = 1;
    gSlmTdlsOffChannelCfg.flags = 0;
    halGetMacContext()->hal.mccAdaptiveSched = 0;
    on([] { mcc_Init(); });
  }
  void ms(uint32_t n) { chip.run_for(sim::Clock::kTicksPerSecond / 1000 * n); }
  void add_both() {
    on([] {
      mcc_AddBss(0);
      mcc_AddBss(1);
    });
  }
  mccScheduler& sched() { return mccContext.sched; }
  mccChannelSlot& slot(uint8_t s) { return mccContext.ChannelInfo.slot[s]; }
  uint8_t phy_channel() { return halPhyState.curChannel; }
};

bool logged_any(const char* text) {
  return wlan_test::logged(text) || wlan_test::logged(text, WLAN_LOG_RING_IRQ) ||
         wlan_test::logged(text, WLAN_LOG_RING_FIQ);
}

// --- Context, slots and entry points --------------------------------------------------------

// The second BSS on another channel starts MCC, forces itself with 254 and arms
// the 10 ms slice; a BSS on the channel of the first does not.
FW_TEST(Mcc, AddingStartsMccOnlyForASecondChannel) {
  Mcc N(chip);
  N.bss(1).channel = 6;
  N.add_both();
  EXPECT_EQ(mcc_IsStarted(), 0u);
  EXPECT_EQ(mcc_NumValidSlots(), 1u);
  EXPECT_EQ(N.slot(0).bssIdxBitmap, 3);

  N.on([] { mcc_Init(); });
  N.bss(1).channel = 36;
  // The group owner beacons itself: MCC arms its pre-beacon timer for its interval.
  gApCtx.bss[1].preBeaconLead = 2;
  chip.memory().hw_set(AP_REG_BEACON_CTRL, 0);
  chip.memory().hw_set(AP_REG_BEACON_EN, 0);
  slm_test::RegisterLog log(chip.memory(), {AP_REG_PRE_BEACON});
  N.on([] {
    mcc_AddBss(0);
    mcc_AddBss(1);
    EXPECT_EQ(mcc_IsStarted(), 1u);
    EXPECT_EQ(mcc_NumValidSlots(), 2u);
    EXPECT_EQ(mccContext.sched.forceSlot, 1);
    EXPECT_EQ(mccContext.sched.forceCount, 254);
    EXPECT_EQ(mccContext.sched.curSlot, 1);
    EXPECT_TRUE(mccContext.timer[0].active);
    EXPECT_EQ(mccContext.timer[0].period, 10u);
  });
  EXPECT_EQ(mccContext.selfBeaconBssIdx, 1);
  EXPECT_EQ(mccContext.cfg.maxNullSendTime, 9);
  EXPECT_EQ(N.slot(0).band, 1);
  EXPECT_EQ(N.slot(1).band, 2);
  EXPECT_EQ(N.reg(AP_REG_BEACON_CTRL) & 0xffff, 100u);
  EXPECT_NE(N.reg(AP_REG_BEACON_EN) & 1u << 5, 0u);
  // Armed a lead ahead of the first TBTT, then re-armed a beacon interval on at each
  // pre-beacon interrupt.
  const std::vector<uint32_t> armed = log.values(AP_REG_PRE_BEACON);
  ASSERT_GE(armed.size(), 3u);
  EXPECT_EQ(armed[0], 100u * 1024 - 2 * 1024);
  EXPECT_EQ(armed[1] - armed[0], 100u * 1024);
  EXPECT_EQ(armed[2] - armed[1], 100u * 1024);
  EXPECT_NE(N.reg(HAL_INTR_MAIN_ENABLE[1]) & 1u << AP_PRE_BEACON_SOURCE, 0u) << "the pre-beacon interrupt on";
}

// DHCP start (0x137) and stop (0x138) for the BSS in byte 9: coexistence hears WLAN
// events 21 and 22, and while MCC runs the scheduler is forced to that BSS with 254 on
// the start and released (0) on the stop; before MCC starts nothing is forced.
FW_TEST(Mcc, DhcpStartAndStopForceTheBss) {
  Mcc N(chip);
  static std::vector<std::pair<uint8_t, uint32_t>> events;
  events.clear();
  slmCoexWlanEventTap = [](uint8_t b, uint32_t e, uint8_t) {
    if (e == 21 || e == 22) events.push_back({b, e});
  };
  struct Step {
    uint16_t id;
    uint8_t forceCount;
  };
  N.on([&] {
    slmMsgDispatch(slm_test::slm_msg(0x137, 10, {0, 0}), 10);
    EXPECT_EQ(N.sched().forceCount, 0);
  });
  N.add_both();
  ASSERT_EQ(mcc_IsStarted(), 1u);
  for (const Step& s : {Step{0x138, 0}, Step{0x137, 254}, Step{0x138, 0}}) {
    SCOPED_TRACE(s.id);
    N.on([&] {
      slmMsgDispatch(slm_test::slm_msg(s.id, 10, {0, 0}), 10);
      EXPECT_EQ(N.sched().forceCount, s.forceCount);
      if (s.forceCount) {
        EXPECT_EQ(N.sched().forceSlot, 0);
      }
    });
  }
  slmCoexWlanEventTap = nullptr;
  const std::vector<std::pair<uint8_t, uint32_t>> want = {{0, 21}, {0, 22}, {0, 21}, {0, 22}};
  EXPECT_EQ(events, want);
  EXPECT_TRUE(wlan_test::pools_full());
}

FW_TEST(Mcc, BeaconIntervalAndTsfModeChecks) {
  Mcc N(chip);
  struct Case {
    uint16_t tu;
    uint8_t mode;
    bool added;
  } cases[] = {{19, 1, false}, {20, 0, false}, {20, 6, false}, {20, 5, true}};
  for (const Case& c : cases) {
    N.on([] { mcc_Init(); });
    N.bss(0).beaconInterval = c.tu;
    hal_table::g_bss[0].tsfSlot = c.mode;
    N.on([] { mcc_AddBss(0); });
    EXPECT_EQ(mcc_NumValidSlots(), c.added ? 1u : 0u) << c.tu << " " << int(c.mode);
  }
  EXPECT_TRUE(wlan_test::logged("mcc_AddBss: Invalide bcnInterval 19 (msec) 19456 < 20 or tsfMode 1 or dtimPeriod 1"));
  // Invalid indices are logged and ignored.
  N.on([] {
    EXPECT_EQ(mcc_ForceBssIdx(5, 3), 1u);
    mcc_SetCredential(2, 100);
    EXPECT_EQ(mcc_GetValidSlotIdxFromStaIdx(41), 2);
  });
  EXPECT_TRUE(wlan_test::logged("mcc_ForceBssIdx: Invalid bssIdx 5. (count=3)"));
  EXPECT_TRUE(wlan_test::logged("mcc_SetCredential: Invalid slotIdx : 2"));
  EXPECT_TRUE(wlan_test::logged("mcc_GetValidSlotIdxFromStaIdx: Invalid slotIdx : 41"));
}

// Deleting the current slot's BSS moves to the other at once; deleting the last
// leaves no slot (curSlot 2, the active-BSS query answers "not started").
FW_TEST(Mcc, DeletingBssesAndActiveBss) {
  Mcc N(chip);
  N.add_both();
  uint8_t active = 9;
  N.on([&] { EXPECT_EQ(mcc_GetCurrentActiveBss(&active), 0u); });
  EXPECT_EQ(active, 1);
  mccContext.action.state = MCC_ACTION_SWITCHING_NULL_PM1;
  N.on([&] { EXPECT_EQ(mcc_GetCurrentActiveBss(&active), 2u); });
  mccContext.action.state = MCC_ACTION_IDLE;
  N.on([] { mcc_DelBss(1); });
  EXPECT_EQ(mcc_IsStarted(), 0u);
  EXPECT_EQ(N.sched().curSlot, 0);
  EXPECT_EQ(N.phy_channel(), 6) << "retuned to the remaining slot";
  EXPECT_TRUE(wlan_test::logged("mcc_DeleteChannel: switching to remaining slotIdx 0"));
  N.on([] { mcc_DelBss(0); });
  EXPECT_EQ(N.sched().curSlot, 2);
  N.on([&] { EXPECT_EQ(mcc_GetCurrentActiveBss(&active), 1u); });
}

// A scan's start (the HAL's message 0x104) suspends MCC: the slice timer stops and
// the radio stays where it is for the scan; its stop (0x105) resumes the slices and
// the switches. A switch announcement to the other BSS's channel makes SCC.
FW_TEST(Mcc, SwitchAnnouncementAndSuspendResume) {
  Mcc N(chip);
  N.add_both();
  N.on([] { mcc_ForceBssIdx(1, 0); });
  auto scan = [&](uint16_t id) {
    N.on([&] {
      void* mem = nullptr;
      palAllocateCommandBuff(&mem, SLM_SCAN_REQ_LEN);
      auto* m = static_cast<uint8_t*>(mem);
      std::memset(m, 0, SLM_SCAN_REQ_LEN);
      hal_bytes::st16(m, id);
      hal_bytes::st16(m + 2, SLM_SCAN_REQ_LEN);  // byte 14 (notify) 0: no peers to tell
      slmMsgDispatch(m, SLM_SCAN_REQ_LEN);
    });
  };
  scan(RWLANFW_HOST2FW_SCAN_START_REQ);
  EXPECT_FALSE(mccContext.timer[0].active);
  EXPECT_EQ(mccContext.mcc_state, MCC_STATE_STARTED | MCC_STATE_SUSPENDED);
  const uint8_t slot = N.sched().curSlot;
  const size_t writes = chip.wlan().phy().writes().size();
  N.ms(300);
  EXPECT_EQ(N.sched().curSlot, slot) << "no switch during the scan";
  EXPECT_EQ(chip.wlan().phy().writes().size(), writes);
  scan(RWLANFW_HOST2FW_SCAN_STOP_REQ);
  EXPECT_TRUE(mccContext.timer[0].active);
  EXPECT_EQ(mccContext.mcc_state, MCC_STATE_STARTED);
  for (int i = 0; i < 300 && N.sched().curSlot == slot; ++i) N.ms(1);
  EXPECT_NE(N.sched().curSlot, slot) << "the slices switch again";
  // To any channel but the other BSS's nothing changes; to it, MCC becomes SCC.
  N.on([] { mcc_ChannelSwitchAnnouncement(1, 11, 0, 0); });
  EXPECT_EQ(mcc_NumValidSlots(), 2u);
  N.on([] { mcc_ChannelSwitchAnnouncement(1, 6, 0, 0); });
  EXPECT_EQ(mcc_IsStarted(), 0u);
  EXPECT_EQ(mcc_NumValidSlots(), 1u);
  EXPECT_EQ(N.slot(0).bssIdxBitmap, 3);
  EXPECT_EQ(mcc_GetSlotOfBss(1), 0);
}

// A slot's EDCA set, stored by channel, is programmed when the slot is entered.
FW_TEST(Mcc, EnteringASlotProgramsItsEdcaSet) {
  Mcc N(chip);
  N.add_both();
  uint8_t rec[68] = {3, 0, 0, 6};
  for (uint32_t i = 0; i < 16; ++i) {
    const uint32_t v = 0x100 + i;
    std::memcpy(rec + 4 + 4 * i, &v, 4);
  }
  N.on([&] {
    EXPECT_EQ(mcc_UpdateEDCAParams(rec), 0u);
    rec[3] = 11;
    EXPECT_EQ(mcc_UpdateEDCAParams(rec), 3u) << "no slot on channel 11";
    mcc_EnterSlot(0);
  });
  EXPECT_EQ(N.reg(0xfb0814bc), 0x104u);  // group B
  EXPECT_EQ(N.reg(0xfb0814ac), 0x100u);  // group A
  EXPECT_EQ(N.reg(0xfb081400), 0x108u);  // group C
  EXPECT_EQ(N.reg(0xfb082000), 0x10au);  // group D
  EXPECT_EQ(N.reg(0xfb081408), 0x10eu);  // group E
  EXPECT_EQ(N.reg(0xfb08140c), 0x10fu);  // group F
}

// --- Schemes, dwell times, credentials ---------------------------------------------------------

FW_TEST(Mcc, DwellTimesAndCredentials) {
  Mcc N(chip);
  // Two station links (scheme 1).
  N.bss(1).systemRole = 3;
  N.bss(1).halBssPersona = 0;
  N.add_both();
  N.on([] { mcc_SetSchedulerScheme(1); });
  EXPECT_EQ(N.slot(0).maxChannelDwellTime, 47200u);
  EXPECT_EQ(N.slot(1).maxChannelDwellTime, 47200u);
  // Credential 20 gives 6240 us: raised to minChannelTime.
  N.on([] {
    mcc_SetCredential(0, 20);
    mcc_SetSchedulerScheme(0);
    mcc_SetSchedulerScheme(1);
  });
  EXPECT_EQ(N.slot(0).maxChannelDwellTime, 10000u);
  N.on([] {
    mcc_SetCredential(0, 19);
    mcc_SetCredential(0, 201);
  });
  EXPECT_EQ(N.slot(0).credential, 20);
  EXPECT_TRUE(wlan_test::logged("mcc_SetCredential: Invalid credential value : 19"));
  EXPECT_TRUE(wlan_test::logged("mcc_SetCredential: Invalid credential value : 201"));
  N.on([] { mcc_SetCredentialPair(0, 180); });
  EXPECT_EQ(N.slot(0).credential, 150);
  EXPECT_EQ(N.slot(1).credential, 50);
  EXPECT_EQ(mccContext.numSwitch, 0);
}

FW_TEST(Mcc, GroupOwnerSchemeAndReturnToLastScheme) {
  Mcc N(chip);
  N.add_both();
  N.on([] {
    mcc_SetCredentialPair(1, 150);
    mcc_SetSchedulerScheme(2);
  });
  EXPECT_EQ(N.slot(1).maxChannelDwellTime, 72800u);
  EXPECT_EQ(N.sched().dwellSchedEnabled, 0) << "the group owner's TBTT and DTIM are ignored instead";
  EXPECT_EQ(N.sched().bss[1].ev[MCC_EV_TBTT].ignore, 1);
  N.on([] {
    mcc_SetSchedulerScheme(0);
    mcc_SetSchedulerScheme(255);
  });
  EXPECT_EQ(N.sched().scheme, 2);
  N.on([] { EXPECT_EQ(mcc_SetSchedulerScheme(7), 1u); });
}

// The band of a channel number: 1-14 2.4 GHz, 34-165 5 GHz, nothing else.
FW_TEST(Mcc, BandOfChannel) {
  const std::pair<uint32_t, uint8_t> rows[] = {{0, 0},  {1, 1},   {14, 1},  {15, 0},
                                               {33, 0}, {34, 2},  {165, 2}, {166, 0}};
  for (const auto& [ch, band] : rows) EXPECT_EQ(mcc_BandOfChannel(ch), band) << "channel " << ch;
}

// The dwell time of a slot by scheme from the slot's base (its first BSS's beacon
// interval, or the 100 ms allowance without beacon tracking), with each scheme's
// configuration changes; 254 takes the scheme the slot used last.
FW_TEST(Mcc, MaxChannelDwellTimeByScheme) {
  Mcc N(chip);
  N.add_both();
  N.on([] {
    const uint8_t st = mccContext.bssInfo[0].slotIdx, go = mccContext.bssInfo[1].slotIdx;
    ASSERT_NE(st, go);
    mccBeaconInfo& sb = mccContext.bssInfo[0].beaconInfo;
    mccBeaconInfo& gb = mccContext.bssInfo[1].beaconInfo;
    sb.valid = gb.valid = 2;
    sb.bcnIntervalUs = gb.bcnIntervalUs = 102400;
    mccContext.ChannelInfo.slot[st].credential = mccContext.ChannelInfo.slot[go].credential = 100;
    EXPECT_EQ(mcc_CalcMaxChannelDwellTime(st, 1, 1), 0xFFFFFFFFu) << "one slot";
    EXPECT_EQ(mcc_CalcMaxChannelDwellTime(2, 2, 1), 0xFFFFFFFFu) << "no such slot";
    // Scheme 3: the coexistence shares less the switch cost (own beacons: switch +
    // early stop; a station: switch + the longer of RX drain and null send).
    mccCoexInfo& x = mccContext.coexInfo;
    x.u24GhzSlotIdx = st;
    x.u5GhzSlotIdx = go;
    x.u24GhzDwellTime = 40000;
    x.u5GhzDwellTime = 60000;
    mccContext.action.cts2selfMode[0] = mccContext.action.cts2selfMode[1] = 1;
    EXPECT_EQ(mcc_CalcMaxChannelDwellTime(st, 2, 3), 40000u - (4 + 9) * 1000);
    EXPECT_EQ(mcc_CalcMaxChannelDwellTime(go, 2, 3), 60000u - (4 + 1) * 1000);
    EXPECT_EQ(mccContext.action.cts2selfMode[0], 0);
    EXPECT_EQ(mccContext.action.cts2selfMode[1], 0);
    EXPECT_EQ(mcc_CalcMaxChannelDwellTime(st, 2, 0), 102400u + 10240);
    EXPECT_EQ(mccStatic.chanMaxPolicy[st], 0);
    sb.valid = 0;
    EXPECT_EQ(mcc_CalcMaxChannelDwellTime(st, 2, 0), 100000u + 10240) << "no beacon tracking";
    sb.valid = 2;
    mcc_CfgSetMaxNullSendTime(5);
    EXPECT_EQ(mcc_CalcMaxChannelDwellTime(st, 2, 1), 102400u / 2 - 4000);
    EXPECT_EQ(mcc_CfgGetMaxNullSendTime(), 9);
    EXPECT_EQ(mcc_CalcMaxChannelDwellTime(st, 3, 1), 102400u / 3 - 4000) << "scheme 1 shares among the slots";
    EXPECT_EQ(mcc_CalcMaxChannelDwellTime(st, 3, 2), 102400u / 2 - 4000) << "scheme 2 halves";
    mccContext.ChannelInfo.slot[st].credential = 150;
    EXPECT_EQ(mcc_CalcMaxChannelDwellTime(st, 2, 1), 153600u / 2 - 4000);
    EXPECT_EQ(mcc_CalcMaxChannelDwellTime(st, 2, 254), 153600u / 2 - 4000) << "the slot's last scheme (1)";
    EXPECT_EQ(mcc_CalcMaxChannelDwellTime(st, 2, 0), 102400u + 10240) << "the credential only scales 1 and 2";
    // Scheme 4: RX drain 3 ms and null send 3 ms; the station slot keeps the channel
    // beyond the CTS-to-self span, the group owner's slot gets what is left of it.
    mcc_CfgSetEnableAdaptiveRxDrain(st, 1);
    EXPECT_EQ(mcc_CalcMaxChannelDwellTime(st, 2, 4), 102400u - 32000 + 3000);
    EXPECT_EQ(mccContext.action.cts2selfMode[0], 1);
    EXPECT_EQ(mcc_CfgGetEnableAdaptiveRxDrain(st), 0);
    EXPECT_EQ(mcc_CfgGetRxDrainTime(st), 3);
    EXPECT_EQ(mcc_CfgGetRxDrainTime(go), 3);
    EXPECT_EQ(mcc_CfgGetMaxNullSendTime(), 3);
    mccContext.action.cts2selfMode[1] = 1;
    EXPECT_EQ(mcc_CalcMaxChannelDwellTime(go, 2, 4), 32000u - 2 * 4000 - 3000);
    EXPECT_EQ(mccContext.action.cts2selfMode[1], 0);
    EXPECT_EQ(mccStatic.chanMaxPolicy[go], 4);
  });
}

// Every valid slot's dwell time, held at its minimum channel time (10 ms).
FW_TEST(Mcc, AllDwellTimesKeepTheMinimum) {
  Mcc N(chip);
  N.add_both();
  N.on([] {
    const uint8_t st = mccContext.bssInfo[0].slotIdx, go = mccContext.bssInfo[1].slotIdx;
    mccCoexInfo& x = mccContext.coexInfo;
    x.u24GhzSlotIdx = st;
    x.u5GhzSlotIdx = go;
    x.u24GhzDwellTime = 13000 + 9000;
    x.u5GhzDwellTime = 5000 + 7000;
    mcc_UpdateAllMaxChannelDwellTime(3);
    EXPECT_EQ(mccContext.ChannelInfo.slot[st].maxChannelDwellTime, 10000u);
    EXPECT_EQ(mccContext.ChannelInfo.slot[go].maxChannelDwellTime, 10000u);
    x.u24GhzDwellTime = 13000 + 10001;
    mcc_UpdateAllMaxChannelDwellTime(3);
    EXPECT_EQ(mccContext.ChannelInfo.slot[st].maxChannelDwellTime, 10001u);
    // A slot looked up by its channel.
    uint8_t s = 9;
    EXPECT_EQ(mcc_GetSlotFromChannel(36, &s), 0u);
    EXPECT_EQ(s, go);
    EXPECT_EQ(mcc_GetSlotFromChannel(6, &s), 0u);
    EXPECT_EQ(s, st);
    s = 9;
    EXPECT_EQ(mcc_GetSlotFromChannel(11, &s), 3u);
    EXPECT_EQ(s, 9);
  });
}

// The host's feature switches: adaptive RX drain for both slots, and CTS-to-self,
// whose withdrawal leaves scheme 4 for scheme 1.
FW_TEST(Mcc, FeatureSwitches) {
  Mcc N(chip);
  N.add_both();
  N.on([] {
    mcc_FeatureEnable(1, 7);
    EXPECT_EQ(mcc_CfgGetEnableAdaptiveRxDrain(0), 1);
    EXPECT_EQ(mcc_CfgGetEnableAdaptiveRxDrain(1), 1);
    mcc_FeatureEnable(1, 0);
    EXPECT_EQ(mcc_CfgGetEnableAdaptiveRxDrain(0), 0);
    EXPECT_EQ(mcc_CfgGetEnableAdaptiveRxDrain(1), 0);
    mcc_SetSchedulerScheme(2);
    mcc_FeatureEnable(2, 0);
    EXPECT_EQ(mcc_CfgGetEnableCTS2SELFMode(), 0);
    EXPECT_EQ(mccContext.sched.scheme, 2) << "only scheme 4 gives way";
    mcc_FeatureEnable(2, 5);
    EXPECT_EQ(mcc_CfgGetEnableCTS2SELFMode(), 1);
    mcc_SetSchedulerScheme(4);
    mcc_FeatureEnable(2, 0);
    EXPECT_EQ(mccContext.sched.scheme, 1);
  });
}

// Beacon-miss recovery: the first BSS in recovery forces the conservative scheme,
// further changes keep it, and the last one out returns to the scheme before.
FW_TEST(Mcc, BeaconMissRecoveryBitmap) {
  Mcc N(chip);
  N.add_both();
  N.on([] {
    mcc_SetSchedulerScheme(2);
    struct Step {
      uint8_t bss, en, bitmap, scheme;
    };
    for (const Step& s : {Step{0, 1, 1, 0}, Step{1, 1, 3, 0}, Step{0, 0, 2, 0}, Step{1, 0, 0, 2}, Step{1, 0, 0, 2}}) {
      mcc_RecoverBssEnDis(s.bss, s.en);
      EXPECT_EQ(mccContext.bcnMissRecoveryBitmap, s.bitmap) << int(s.bss) << "/" << int(s.en);
      EXPECT_EQ(mccContext.sched.scheme, s.scheme) << int(s.bss) << "/" << int(s.en);
    }
    EXPECT_EQ(mccContext.sched.forceSlot, mccContext.bssInfo[0].slotIdx) << "the first BSS in recovery is forced";
    mcc_RecoverBssEnDis(2, 1);
    EXPECT_EQ(mccContext.bcnMissRecoveryBitmap, 0);
  });
}

// The scheme once every slot's BSS is synchronised: 2 with a group owner (its
// station's events then ignored), 3 with a coexistence preference, 1 without own
// beacons; nothing while one BSS still waits.
FW_TEST(Mcc, SchemeAfterSync) {
  Mcc N(chip);
  N.add_both();
  N.on([] {
    mccBeaconInfo& sb = mccContext.bssInfo[0].beaconInfo;
    mccBeaconInfo& gb = mccContext.bssInfo[1].beaconInfo;
    mcc_SetSchedulerScheme(0);
    mcc_IgnoreEventsBssIdx(0, 0);
    sb.valid = 1;
    gb.valid = 2;
    mcc_SelectSchemeAfterSync();
    EXPECT_EQ(mccContext.sched.scheme, 0) << "the station is not synchronised";
    sb.valid = 2;
    sb.bcnIntervalUs = gb.bcnIntervalUs;
    mcc_SelectSchemeAfterSync();
    EXPECT_EQ(mccContext.sched.scheme, 2);
    EXPECT_EQ(mccContext.sched.bss[0].ignoreEvents, 1);
    mcc_SetSchedulerScheme(0);
    mccContext.coexInfo.activated = 1;
    mcc_SelectSchemeAfterSync();
    EXPECT_EQ(mccContext.sched.scheme, 3);
    mccContext.coexInfo.activated = 0;
    mccContext.selfBeaconBssIdx = MCC_NONE;
    mcc_SelectSchemeAfterSync();
    EXPECT_EQ(mccContext.sched.scheme, 1);
  });
}

// Adaptive RX drain goes on for both slots only with a station and a P2P BSS.
FW_TEST(Mcc, AdaptiveRxDrainNeedsAStationAndAP2pBss) {
  Mcc N(chip);
  N.add_both();
  for (uint8_t persona : {3, 2, 1}) {
    N.bss(1).halBssPersona = persona;
    N.on([persona] {
      mcc_CfgSetEnableAdaptiveRxDrain(0, 0);
      mcc_CfgSetEnableAdaptiveRxDrain(1, 0);
      mccContext.action.cts2selfMode[0] = mccContext.action.cts2selfMode[1] = 1;
      mcc_EnableAdaptiveRxDrainIfAllowed();
      const uint8_t want = persona == 1 ? 0 : 1;
      EXPECT_EQ(mcc_CfgGetEnableAdaptiveRxDrain(mccContext.bssInfo[0].slotIdx), want) << int(persona);
      EXPECT_EQ(mcc_CfgGetEnableAdaptiveRxDrain(mccContext.bssInfo[1].slotIdx), want) << int(persona);
      EXPECT_EQ(mccContext.action.cts2selfMode[0], 0);
      EXPECT_EQ(mccContext.action.cts2selfMode[1], 0);
    });
  }
}

// --- Beacon tracking and notice of absence -------------------------------------------------------

FW_TEST(Mcc, TbttPrediction) {
  uint32_t ref = 1000;
  uint8_t roll = 0;
  EXPECT_EQ(mcc_GuessNextTbtt(205000, 102400, &ref, &roll), 205800u);
  EXPECT_EQ(roll, 0);
  // A reference close to 2^32: the next TBTT is the last before the wrap.
  ref = 0xFFFE0000u;
  const uint32_t next = mcc_GuessNextTbtt(0xFFFF0000u, 102400, &ref, &roll);
  EXPECT_EQ(next, 0xFFFE0000u + 102400);
  EXPECT_EQ(roll, 1);
  EXPECT_EQ(ref, next + 102400);
  // Until the tick wraps, the stored reference (or the one before) is returned.
  EXPECT_EQ(mcc_GuessNextTbtt(next + 10, 102400, &ref, &roll), ref);
  EXPECT_EQ(roll, 1);
  EXPECT_EQ(mcc_GuessNextTbtt(next - 10, 102400, &ref, &roll), next);
  // After the wrap the prediction continues from the wrapped reference.
  EXPECT_EQ(mcc_GuessNextTbtt(ref + 5, 102400, &ref, &roll), ref + 102400);
  EXPECT_EQ(roll, 0);
}

// The prediction's edges: no interval, a current tick at or before the reference,
// whole intervals, the last TBTT before 2^32 and a TBTT that itself wrapped, and the
// stay window kept while a rollover is pending.
FW_TEST(Mcc, TbttPredictionEdges) {
  struct Row {
    uint32_t cur, bi, ref;
    uint8_t roll;
    uint32_t next, refAfter;
    uint8_t rollAfter;
    const char* what;
  };
  constexpr uint32_t R = 1000000, B = 102400, kTop = 0xFFFFFFFFu;
  const Row rows[] = {
      {5000, 0, 77, 0, 5000, 77, 0, "no interval: the current tick"},
      {999, 100, 1000, 0, 1000, 1000, 0, "before the reference"},
      {1000, 100, 1000, 0, 1100, 1000, 0, "at the reference: one interval on"},
      {1099, 100, 1000, 0, 1100, 1000, 0, "just before a TBTT"},
      {1100, 100, 1000, 0, 1200, 1000, 0, "on a TBTT: the one after"},
      {kTop - 200, 100, kTop - 200, 0, kTop - 100, kTop - 200, 0, "next + interval ends on 2^32 - 1"},
      {kTop - 199, 100, kTop - 199, 0, kTop - 99, 0, 1, "next + interval reaches 2^32"},
      {0xFFFFFFF0u, 0x200, 0xFFFFFF00u, 0, 0x100, 0x100, 0, "the TBTT itself wrapped"},
      {0x80000000u, 0x80000000u, 0x80000000u, 0, 0, 0x80000000u, 0, "a wrapped TBTT just 2^31 behind"},
      {R - 2 * B - 2, B, R, 1, R - B, R, 1, "stay window's first tick"},
      {R - B - 1, B, R, 1, R - B, R, 1, "stay window before the previous TBTT"},
      {R - B, B, R, 1, R, R, 1, "stay window at the previous TBTT"},
      {R - 1, B, R, 1, R, R, 1, "stay window's last tick"},
      {R - 2 * B - 3, B, R, 1, R, R, 0, "before the stay window: rollover over"},
      {R, B, R, 1, R + B, R, 0, "at the reference: rollover over"},
  };
  for (const Row& r : rows) {
    uint32_t ref = r.ref;
    uint8_t roll = r.roll;
    EXPECT_EQ(mcc_GuessNextTbtt(r.cur, r.bi, &ref, &roll), r.next) << r.what;
    EXPECT_EQ(ref, r.refAfter) << r.what;
    EXPECT_EQ(roll, r.rollAfter) << r.what;
  }
}

// TSF and tick differ by diffTick in the direction bDiffNegative says; the TSF
// register follows the TSF mode; a reset beaconInfo holds only its 20 us interval.
FW_TEST(Mcc, TsfTickRelationAndRegisters) {
  mccBeaconInfo i{};
  i.diffTick = 500;
  EXPECT_EQ(mcc_TsfToTick(&i, 10000), 9500u);
  EXPECT_EQ(mcc_TickToTsf(&i, 9500), 10000u);
  i.bDiffNegative = 1;
  EXPECT_EQ(mcc_TsfToTick(&i, 10000), 10500u);
  EXPECT_EQ(mcc_TickToTsf(&i, 10500), 10000u);
  EXPECT_EQ(mcc_TsfRegOfMode(3), 0xfb0815ecu);
  for (uint8_t mode : {0, 1, 2, 4}) EXPECT_EQ(mcc_TsfRegOfMode(mode), 0xfb081418u) << int(mode);
  std::memset(&i, 0xA5, sizeof i);
  mcc_BeaconInfoReset(&i);
  mccBeaconInfo want{};
  want.bcnIntervalUs = 20;
  EXPECT_EQ(std::memcmp(&i, &want, sizeof i), 0);
}

// The DTIM count of the next TBTT, counted from the reference TBTT and shifted by
// refDtimK; the DTIM event moves only for a DTIM, the TBTT event always.
FW_TEST(Mcc, BeaconEventsCountDtims) {
  Mcc N(chip);
  struct Row {
    uint8_t period, refK;
    uint32_t bi, ref, next;
    uint8_t count;  // 9: left as it was
    bool dtim;
  };
  const Row rows[] = {
      {3, 0, 100, 0, 300, 0, true},   {3, 0, 100, 0, 400, 2, false}, {3, 0, 100, 0, 500, 1, false},
      {3, 1, 100, 0, 400, 0, true},   {3, 2, 100, 0, 400, 1, false}, {3, 1, 100, 0, 300, 1, false},
      {3, 0, 100, 500, 300, 0, true}, {3, 0, 0, 0, 400, 0, true},    {2, 0, 100, 0, 300, 1, false},
      {2, 0, 100, 0, 400, 0, true},   {1, 0, 100, 0, 400, 9, true},  {0, 0, 100, 0, 400, 9, false},
  };
  N.on([&] {
    mccSchedBss& s = mccContext.sched.bss[0];
    s.bcnSynced = 1;
    s.ev[MCC_EV_TBTT].valid = s.ev[MCC_EV_DTIM].valid = 1;
    for (const Row& r : rows) {
      mccBeaconInfo i{};
      i.bcnDtimPeriod = r.period;
      i.refDtimK = r.refK;
      i.bcnIntervalUs = r.bi;
      i.refTbttTick = r.ref;
      i.nextTbttTick = r.next;
      i.nextDtimCount = 9;
      s.ev[MCC_EV_TBTT].nextTick = s.ev[MCC_EV_DTIM].nextTick = 7;
      mcc_UpdateBeaconEvents(&i, 0);
      const std::string what = "period " + std::to_string(r.period) + " K " + std::to_string(r.refK) + " ref " +
                               std::to_string(r.ref) + " next " + std::to_string(r.next);
      EXPECT_EQ(i.nextDtimCount, r.count) << what;
      EXPECT_EQ(s.ev[MCC_EV_DTIM].nextTick, r.dtim ? r.next : 7u) << what;
      EXPECT_EQ(s.ev[MCC_EV_TBTT].nextTick, r.next) << what;
    }
  });
}

// The distance to half-way between this BSS's next TBTT and the other's, folded
// into the other BSS's interval.
FW_TEST(Mcc, RemainingTickToTbttDiff) {
  struct Row {
    uint8_t valid;
    uint32_t now, next, half, biOther;
    uint32_t want;
    const char* what;
  };
  const Row rows[] = {
      {1, 1000, 5000, 100, 102400, 0, "not synchronised"},
      {2, 1000, 5000, 100, 102400, 4100, "within the other interval"},
      {2, 1000, 151000, 100, 102400, 47700, "past the other interval"},
      {2, 1000, 103300, 100, 102400, 102400, "exactly the other interval"},
      {2, 1000, 1000, 100, 102400, 1100, "TBTT now: the predicted one (bi 1000)"},
      {2, 0, 0x7FFFFFF0u, 0x20, 1000, 0x80000010u, "half-way beyond 2^31 ahead"},
  };
  for (const Row& r : rows) {
    mccBeaconInfo i{};
    i.valid = r.valid;
    i.nextTbttTick = r.next;
    i.bcnIntervalUs = 1000;
    EXPECT_EQ(mcc_GetRemainingTickToTbttDiff(&i, r.half, r.now, r.biOther), r.want) << r.what;
  }
}

// The notice of absence announced for offsets within the beacon interval: the
// descriptor, the stored NoA on the tick timeline and its two events; offsets that
// leave no absence are refused and 0/0 withdraws it.
FW_TEST(Mcc, NoAAttributesFromOffsets) {
  Mcc N(chip);
  N.add_both();
  N.on([&] {
    mccBeaconInfo& i = mccContext.bssInfo[1].beaconInfo;
    const P2pNoADesc& d = slmCommonGetBssPrivInfo(1)->p2p.go.noa;
    mccSchedBss& s = mccContext.sched.bss[1];
    auto fresh = [&](uint8_t valid) {
      i.valid = 2;
      i.bcnIntervalUs = 102400;
      i.nextTbttTick = 500000;
      i.diffTick = 1000;
      i.bDiffNegative = 0;
      ASSERT_EQ(mcc_UpdateNoAAttributes(&i, 1, 0, 0, 0), 0u);
      i.valid = valid;
    };
    struct Bad {
      uint32_t start, end;
    };
    for (const Bad& b : {Bad{102400, 0}, Bad{0, 102400}, Bad{50000, 52400}}) {
      fresh(2);
      EXPECT_EQ(mcc_UpdateNoAAttributes(&i, 1, b.start, b.end, 1), 3u) << b.start << "/" << b.end;
      EXPECT_EQ(+d.count, 0) << b.start << "/" << b.end;
      EXPECT_EQ(i.noaInfo.valid, 0);
    }
    fresh(1);
    EXPECT_EQ(mcc_UpdateNoAAttributes(&i, 1, 20000, 30000, 1), 4u);
    EXPECT_EQ(mcc_RegisterNoAInfo(&i, 1, 0, 1, nullptr), 4u);
    struct Good {
      uint32_t start, end, n, duration, interval;
    };
    for (const Good& g : {Good{20000, 30000, 1, 52400, 102400}, Good{20000, 30000, 0, 52400, 102400},
                          Good{20000, 150000, 2, 34800, 204800}, Good{102399, 0, 1, 1, 102400},
                          Good{0, 102399, 1, 1, 102400}, Good{50000, 52399, 1, 1, 102400}}) {
      fresh(2);
      const std::string what = std::to_string(g.start) + "/" + std::to_string(g.end) + " n " + std::to_string(g.n);
      ASSERT_EQ(mcc_UpdateNoAAttributes(&i, 1, g.start, g.end, g.n), 0u) << what;
      EXPECT_EQ(+d.count, 255) << what;
      EXPECT_EQ(+d.duration, g.duration) << what;
      EXPECT_EQ(+d.interval, g.interval) << what;
      EXPECT_EQ(+d.start, 500000 + g.start + 1000) << what << ": the TSF of the absence's start";
      EXPECT_EQ(i.noaInfo.valid, 1) << what;
      EXPECT_EQ(i.noaInfo.numNoADesc, 1) << what;
      const NoADesc n = i.noaInfo.desc[0];
      EXPECT_EQ(+n.count, 255) << what;
      EXPECT_EQ(+n.duration, g.duration) << what;
      EXPECT_EQ(+n.intervalUs, g.interval) << what;
      EXPECT_EQ(+n.startTick, 500000 + g.start) << what;
      EXPECT_EQ(+n.nextEndTick, 500000 + g.start + g.duration) << what;
      EXPECT_EQ(s.ev[MCC_EV_NOA_END].valid, 1) << what;
      EXPECT_EQ(s.ev[MCC_EV_NOA_END].period, g.interval) << what;
      EXPECT_EQ(s.ev[MCC_EV_NOA_END].count, 1) << what;
      EXPECT_EQ(s.ev[MCC_EV_NOA_END].isAbsenceStart, 0) << what;
      EXPECT_EQ(s.ev[MCC_EV_NOA_START].valid, 1) << what;
      EXPECT_EQ(s.ev[MCC_EV_NOA_START].period, g.interval) << what;
      EXPECT_EQ(s.ev[MCC_EV_NOA_START].isAbsenceStart, 1) << what;
    }
    // Another index while one is registered is refused; the same index replaces it.
    const NoADesc other = {3, 100, 1000, 2000, 0};
    EXPECT_EQ(mcc_RegisterNoAInfo(&i, 1, 1, 1, &other), 3u);
    EXPECT_EQ(i.noaInfo.desc[0].count, 255);
    EXPECT_EQ(mcc_RegisterNoAInfo(&i, 1, 0, 1, &other), 0u);
    EXPECT_EQ(i.noaInfo.desc[0].count, 3);
    EXPECT_EQ(i.noaInfo.desc[0].startTick, 1000u);
    EXPECT_EQ(i.noaInfo.desc[0].nextEndTick, 1100u);
    // 0/0 withdraws the absence.
    EXPECT_EQ(mcc_UpdateNoAAttributes(&i, 1, 0, 0, 1), 0u);
    EXPECT_EQ(+d.count, 0);
    EXPECT_EQ(d.duration, 0u);
    EXPECT_EQ(i.noaInfo.valid, 0);
    EXPECT_EQ(s.ev[MCC_EV_NOA_END].valid, 0);
  });
}

// A new interval for the own beacons: the next TBTT becomes the next multiple of the
// new interval and the TSF moves so the next beacon keeps its distance (a TBTT at or
// behind the TSF counts from the next multiple of the old interval).
FW_TEST(Mcc, SelfBeaconIntervalChangeKeepsTheNextBeaconsDistance) {
  Mcc N(chip);
  N.add_both();
  struct Row {
    uint32_t tsf, tbtt, newBi;
    bool moved;
    uint32_t newTbtt, newTsf;
  };
  const Row rows[] = {
      {1000000, 1050000, 204800, true, 1024000, 974000},
      {1100000, 900000, 204800, true, 1228800, 1202400},
      {1100000, 1100000, 204800, true, 1228800, 1202400},
      {1100000, 1050000, 20480, true, 1105920, 1079520},
      {1100000, 1050000, 20479, false, 1050000, 1100000},
      {1100000, 1050000, 102400, false, 1050000, 1100000},
  };
  for (const Row& r : rows) {
    N.on([&] {
      ASSERT_EQ(mccContext.selfBeaconBssIdx, 1);
      mccBeaconInfo& i = mccContext.bssInfo[1].beaconInfo;
      i.bcnIntervalUs = 102400;
      i.bcnProperty = MCC_BCN_SELF;
      WLAN_Util_RegWrite(i.tsfLoAddr + 4, 0);
      WLAN_Util_RegWrite(i.tsfLoAddr, r.tsf);
      WLAN_Util_RegWrite(0xfb08159c, 0);
      WLAN_Util_RegWrite(0xfb081598, r.tbtt);
      mcc_ChangeSelfBeaconInterval(r.newBi);
      const std::string what = std::to_string(r.tsf) + "/" + std::to_string(r.tbtt) + " to " + std::to_string(r.newBi);
      EXPECT_EQ(WLAN_Util_RegRead(0xfb081598), r.newTbtt) << what;
      EXPECT_EQ(WLAN_Util_RegRead(0xfb08159c), 0u) << what;
      EXPECT_EQ(WLAN_Util_RegRead(i.tsfLoAddr), r.newTsf) << what;
      EXPECT_EQ(i.bcnIntervalUs, r.moved ? r.newBi : 102400u) << what;
      EXPECT_EQ((i.bcnProperty & MCC_BCN_ADJUSTABLE) != 0, r.moved) << what;
    });
  }
}

// Synchronising on a beacon's timestamp: the TBTT phase from the 64-bit TSF (the
// remainder taken in whole 10240 us steps), the rollover pending when the TSF's low
// word sits within one interval of the wrap, and the next TBTT on the tick timeline.
FW_TEST(Mcc, SyncOnABeaconsTimestamp) {
  Mcc N(chip);
  N.add_both();
  struct Row {
    uint32_t hi, lo, bi, nextTsf;
    uint8_t roll;
    const char* what;
  };
  constexpr uint32_t B = 102400;
  const Row rows[] = {
      {0, 1000000, B, 1024000, 0, "low word only"},
      {1, 0, B, 98304, 0, "2^32: the phase where the 64-bit TSF is a multiple"},
      {1, 16384, B, 118784, 0, "remainder 20480 keeps two whole steps"},
      {0, 0xFFFFFFFFu - 50000, B, 0, 1, "within one interval of the wrap"},
      {0, 0xFFFFFFFFu - B + 51200, B, 4294963200u, 1, "just below that window"},
  };
  N.on([&] {
    mccBeaconInfo& i = mccContext.bssInfo[0].beaconInfo;
    for (const Row& r : rows) {
      i.bcnSyncState = 0;
      i.bcnDtimPeriod = 0;
      i.valid = 1;
      mcc_SyncBeacon(&i, 0, r.bi, r.hi, r.lo);
      EXPECT_EQ(mcc_TickToTsf(&i, i.nextTbttTick), r.nextTsf) << r.what;
      EXPECT_EQ(i.refTbttTick, i.nextTbttTick % r.bi) << r.what;
      EXPECT_EQ(i.rollOver, r.roll) << r.what;
      EXPECT_EQ(i.bcnIntervalUs, r.bi) << r.what;
      EXPECT_EQ(i.valid, 2) << r.what;
    }
    // The DTIM phase: the beacons from the reference TBTT to the last DTIM count's
    // tick, plus that count, modulo the period.
    mcc_SyncBeacon(&i, 0, B, 0, 1000000);
    i.bcnDtimPeriod = 3;
    i.lastDtimCount = 1;
    i.lastDtimCountUpdatedTick = i.refTbttTick + 4 * B + 7;
    mcc_SyncBeacon(&i, 0, B, 0, 1000000);
    EXPECT_EQ(i.refDtimK, (4 + 1) % 3);
    i.lastDtimCountUpdatedTick = i.refTbttTick / 2;
    mcc_SyncBeacon(&i, 0, B, 0, 1000000);
    EXPECT_EQ(i.refDtimK, 1) << "no beacon counted before the reference";
    // No interval: nothing is taken.
    i.valid = 1;
    mcc_SyncBeacon(&i, 0, 0, 0, 1000000);
    EXPECT_EQ(i.valid, 1);
    EXPECT_EQ(i.bcnIntervalUs, B);
  });
}

// Moving a BSS's TSF so its next TBTT lies `remaining` us from now: the TSF takes the
// difference, and the next TBTT follows on the moved timeline; a BSS not yet
// synchronised is left alone.
FW_TEST(Mcc, AdjustBeaconTsfMovesTheNextTbtt) {
  Mcc N(chip);
  N.add_both();
  N.on([] {
    mccBeaconInfo& i = mccContext.bssInfo[1].beaconInfo;
    const uint32_t now = mcc_Now();
    for (uint8_t valid : {1, 2}) {
      i.valid = valid;
      i.bcnIntervalUs = 102400;
      i.nextTbttTick = now + 30000;
      WLAN_Util_RegWrite(i.tsfLoAddr + 4, 0);
      WLAN_Util_RegWrite(i.tsfLoAddr, 1000000);
      mcc_AdjustBeaconTsf(&i, 1, 10000, now);
      if (valid == 1) {
        EXPECT_EQ(WLAN_Util_RegRead(i.tsfLoAddr), 1000000u);
        EXPECT_EQ(i.nextTbttTick, now + 30000);
        continue;
      }
      EXPECT_EQ(WLAN_Util_RegRead(i.tsfLoAddr), 1020000u) << "20000 us ahead";
      EXPECT_EQ(WLAN_Util_RegRead(i.tsfLoAddr + 4), 0u);
      EXPECT_EQ(mcc_TickToTsf(&i, i.nextTbttTick), 1024000u);
      EXPECT_EQ(i.refTbttTick, i.nextTbttTick % 102400);
    }
  });
}

// The scheme's beacon-miss rule touches only the BSSes there are.
FW_TEST(Mcc, SchemeBeaconMissRuleStaysInRange) {
  Mcc N(chip);
  N.add_both();
  N.on([] {
    mcc_SetSchedulerScheme(3);
    EXPECT_EQ(mccContext.bssInfo[0].beaconInfo.suppressBcnMiss, 1);
    std::vector<uint8_t> before(sizeof mccContext);
    std::memcpy(before.data(), &mccContext, sizeof mccContext);
    mcc_ApplySchemeBcnMissSuppress(MCC_MAX_BSS);
    EXPECT_EQ(std::memcmp(before.data(), &mccContext, sizeof mccContext), 0);
  });
}

// A beacon's DTIM period and count: a new period is taken (a station BSS then owes a
// resynchronisation) and re-registers the DTIM event; the count is kept only while a
// resynchronisation is pending; invalid pairs and other slots change nothing.
FW_TEST(Mcc, DtimFromABeacon) {
  Mcc N(chip);
  N.add_both();
  N.on([] {
    ASSERT_EQ(hal_table::g_sta[1].bssIdx, 0);
    mccBeaconInfo& i = mccContext.bssInfo[0].beaconInfo;
    mccSchedEvent& dtim = mccContext.sched.bss[0].ev[MCC_EV_DTIM];
    mccContext.sched.curSlot = mccContext.bssInfo[0].slotIdx;
    i.valid = 2;
    i.bcnDtimPeriod = 1;
    i.bcnSyncState = 0;
    i.bcnProperty = 0;
    i.lastDtimCount = 0;
    i.bcnIntervalUs = 102400;
    for (auto [period, count] : {std::pair<uint8_t, uint8_t>{3, 3}, {0, 0}, {4, 5}}) {
      mcc_UpdateDtim(1, period, count);
      EXPECT_EQ(i.bcnDtimPeriod, 1) << int(period) << "/" << int(count);
      EXPECT_EQ(i.bcnSyncState, 0);
    }
    EXPECT_EQ(mcc_UpdateDtim(1, 3, 2), 0u);
    EXPECT_EQ(i.bcnDtimPeriod, 3);
    EXPECT_EQ(i.bcnSyncState, MCC_SYNC_REG);
    EXPECT_EQ(i.lastDtimCount, 2);
    EXPECT_EQ(i.lastDtimCountUpdatedTick, mcc_Now());
    EXPECT_EQ(dtim.valid, 1);
    EXPECT_EQ(dtim.count, 3);
    EXPECT_EQ(dtim.period, 102400u);
    i.bcnSyncState = 0;
    mcc_UpdateDtim(1, 3, 1);
    EXPECT_EQ(i.lastDtimCount, 2) << "no resynchronisation pending";
    i.bcnProperty = MCC_BCN_SELF;
    mcc_UpdateDtim(1, 2, 1);
    EXPECT_EQ(i.bcnDtimPeriod, 2);
    EXPECT_EQ(i.bcnSyncState, 0) << "own beacons need no resynchronisation";
    EXPECT_EQ(dtim.count, 2);
    i.bcnSyncState = MCC_SYNC_60S;
    mccContext.sched.curSlot = mccContext.bssInfo[1].slotIdx;
    mcc_UpdateDtim(1, 4, 3);
    EXPECT_EQ(i.bcnDtimPeriod, 2) << "not on the current slot";
    EXPECT_EQ(i.lastDtimCount, 2);
  });
}

FW_TEST(Mcc, MissedBeaconsRecoveryAndHistogram) {
  Mcc N(chip);
  N.add_both();
  mccBeaconInfo& sta = mccContext.bssInfo[0].beaconInfo;
  N.on([&] {
    mcc_ForceBssIdx(1, 0);
    sta.valid = 2;
    sta.suppressBcnMiss = 0;
    sta.bcnSyncState = 0;
    const uint32_t bi = sta.bcnIntervalUs;
    uint32_t now = sta.nextTbttTick + 60000;
    sta.lastBcnResyncTick = now;
    // A run of three misses, then a beacon.
    for (int i = 0; i < 3; ++i, now += bi) mcc_BeaconPeriodicCheck(0, now);
    EXPECT_EQ(sta.recordConsecMissedBcn[0], 0u);
    EXPECT_EQ(sta.recordConsecMissedBcn[1], 1u);
    mcc_BcnRcvd(0, 0, WLAN_Util_RegRead(sta.tsfLoAddr));
    EXPECT_EQ(sta.numConsecutiveBcnMiss, 0u);
    // Nine misses start nothing, the tenth starts recovery: one forced slice, scheme 0.
    sta.nextTbttTick = now - 60000;
    for (int i = 0; i < 9; ++i, now += bi) mcc_BeaconPeriodicCheck(0, now);
    EXPECT_EQ(mccContext.bcnMissRecoveryBitmap, 0);
    mcc_SetSchedulerScheme(1);
    mcc_BeaconPeriodicCheck(0, now);
    EXPECT_EQ(mccContext.bcnMissRecoveryBitmap, 1);
    EXPECT_EQ(mccContext.sched.scheme, 0);
    EXPECT_EQ(mccContext.sched.forceCount, 1);
    EXPECT_EQ(sta.bcnSyncState & MCC_SYNC_MISS, MCC_SYNC_MISS);
    // A beacon ends it (reason 8) and the previous scheme comes back.
    mcc_BcnRcvd(0, 0, WLAN_Util_RegRead(sta.tsfLoAddr));
    EXPECT_EQ(mccContext.bcnMissRecoveryBitmap, 0);
    EXPECT_EQ(mccContext.sched.scheme, 1);
    // The status dump shows the histogram: one run of 3 and one of 10.
    mcc_DumpBeaconStatus();
  });
  EXPECT_TRUE(wlan_test::logged("mcc_PostBeaconSync: BcnRcvd on slot 0"));
  for (const char* line : {"recordConseceMissedBcn[2] = 0\n", "recordConseceMissedBcn[3] = 1\n",
                           "recordConseceMissedBcn[4] = 0\n", "recordConseceMissedBcn[10] = 1\n",
                           "recordConseceMissedBcn[14] = 0\n", "recordConsecMissedBcn[>14] = 0\n"})
    EXPECT_TRUE(wlan_test::logged(line)) << line;
}

// The beacon hook takes a beacon only from a station below 41 whose BSS is on
// the current slot; any other BD changes nothing and logs nothing.
FW_TEST(Mcc, BeaconHookIgnoresForeignStations) {
  Mcc N(chip);
  N.add_both();
  ASSERT_EQ(N.sched().curSlot, 1) << "the group owner's slot";
  const uint32_t bd = N.bmu().hw_pop(0);
  ASSERT_NE(bd, 0u);
  auto write_bd = [&](uint8_t staIdx, uint32_t tsfLo) {
    uint8_t* b = N.bmu().bd_bytes(bd);
    std::memset(b, 0, 128);
    b[14] = 32;  // the 802.11 header's offset
    b[21] = staIdx;
    for (int i = 0; i < 4; ++i) b[32 + 24 + i] = static_cast<uint8_t>(tsfLo >> (24 - 8 * i));
  };
  // One run on the firmware's thread, so that no timer moves the context meanwhile.
  N.on([&] {
    const std::vector<uint8_t> before(reinterpret_cast<const uint8_t*>(&mccContext),
                                      reinterpret_cast<const uint8_t*>(&mccContext) + sizeof mccContext);
    uint32_t written[3];
    for (uint32_t r = 0; r < 3; ++r) written[r] = gWlanLogRings[r].written;
    for (uint8_t staIdx : {uint8_t{41}, uint8_t{200}, uint8_t{255}, kAp}) {
      write_bd(staIdx, 0x12345678);
      mcc_BeaconReceived(bd);
    }
    EXPECT_EQ(std::memcmp(before.data(), &mccContext, sizeof mccContext), 0);
    for (uint32_t r = 0; r < 3; ++r) EXPECT_EQ(gWlanLogRings[r].written, written[r]) << "ring " << r;
  });
  // The same beacon of the access point is taken once its slot is current.
  write_bd(kAp, 0x12345678);
  N.on([&] {
    mccContext.sched.curSlot = 0;
    mcc_BeaconReceived(bd);
  });
  EXPECT_EQ(mccContext.bssInfo[0].beaconInfo.lastRcvdTsfLo, 0x12345678u);
  N.bmu().hw_push(0, bd);
}

FW_TEST(Mcc, GroupOwnerNoticeOfAbsence) {
  Mcc N(chip);
  N.add_both();
  N.on([] {
    mcc_SetSchedulerScheme(2);
    mcc_SetMaxChannelDwellTime(1, 47200);
    mcc_InsertNoA(&mccContext.bssInfo[1].beaconInfo, 1, 1);
  });
  const P2pNoADesc& d = slmCommonGetBssPrivInfo(1)->p2p.go.noa;
  EXPECT_EQ(d.count, 255);
  EXPECT_EQ(d.duration, 55200u);
  EXPECT_EQ(d.interval, 102400u);
  EXPECT_TRUE(wlan_test::logged("mcc_UpdateNoAAttributes: startOffset 44200 endOffSet 3000 nthBeacon 1"));
  EXPECT_EQ(N.sched().bss[1].ev[MCC_EV_NOA_START].isAbsenceStart, 1);
}

// The group owner's template carries MCC's NoA as attribute 12 (tshark's reading),
// and a credential change (a new dwell time) moves its duration.
FW_TEST(Mcc, GroupOwnerTemplateCarriesMccNoA) {
  if (!p2p_test::have_tshark()) GTEST_SKIP() << "tshark is not installed";
  Mcc N(chip);
  N.add_both();
  uint32_t at = 0;
  const uint8_t bssid[6] = {0x02, 0, 0, 0, 0xbb, 1};
  const std::vector<uint8_t> beacon = p2p_test::go_beacon(bssid, &at);
  N.on([&] {
    p2p_test::put_template(1, beacon, at);
    mcc_SetSchedulerScheme(2);
    mcc_SetMaxChannelDwellTime(1, 47200);
    mcc_InsertNoA(&mccContext.bssInfo[1].beaconInfo, 1, 1);
  });
  const char* fields = "-e wifi_p2p.noa.index -e wifi_p2p.noa.count_type -e wifi_p2p.noa.duration -e wifi_p2p.noa.interval";
  std::vector<uint8_t> frame;
  N.on([&] { frame = p2p_test::read_template(1); });
  EXPECT_EQ(p2p_test::dissect(frame, fields), "1,255,55200,102400");
  uint32_t dwell = 0;
  N.on([&] {
    mcc_SetCredential(mccContext.bssInfo[1].slotIdx, 150);
    dwell = mccContext.ChannelInfo.slot[mccContext.bssInfo[1].slotIdx].maxChannelDwellTime;
    mcc_InsertNoA(&mccContext.bssInfo[1].beaconInfo, 1, 1);
    frame = p2p_test::read_template(1);
  });
  EXPECT_EQ(p2p_test::dissect(frame, fields), "2,255," + std::to_string(102400 - dwell) + ",102400");
  EXPECT_NE(dwell, 47200u);
}

// The coexistence preference's start offset takes the switch time off in us.
FW_TEST(Mcc, CoexistencePreferenceNoA) {
  Mcc N(chip);
  N.add_both();
  N.on([] { mcc_CoexSchedPrefs(20000, 0, 1, 1); });
  EXPECT_EQ(mccContext.coexInfo.activated, 1);
  EXPECT_EQ(mccContext.coexInfo.u5GhzDwellTime, 102400u - 20000);
  // start = 51200 - 10000 - 4000, end = 51200 - 10000.
  EXPECT_TRUE(wlan_test::logged("mcc_UpdateNoAAttributes: startOffset 37200 endOffSet 41200 nthBeacon 1"));
}

// Slot time: paused stretches are not counted, and after a resume each update
// adds only the time since the previous one.
FW_TEST(Mcc, SlotTimeAfterResume) {
  Mcc N(chip);
  N.on([] {
    mccSlotTime& t = mccContext.ChannelInfo.slot[0].time;
    mcc_SlotTimeStart(0, 1000);
    mcc_SlotTimeUpdate(0, 3000);
    EXPECT_EQ(t.channelStayTick, 2000u);
    mcc_SlotTimePause(0);
    mcc_SlotTimeUpdate(0, 8000);
    EXPECT_EQ(t.channelStayTick, 2000u) << "paused";
    mcc_SlotTimeResume(0, 10000);
    mcc_SlotTimeUpdate(0, 12000);
    EXPECT_EQ(t.channelStayTick, 4000u);
    mcc_SlotTimeUpdate(0, 15000);
    EXPECT_EQ(t.channelStayTick, 7000u) << "the stretch 10000-12000 counted once";
    EXPECT_EQ(t.resumeTick, 15000u);
    mcc_SlotTimeUpdate(2, 20000);  // no such slot
  });
}

// --- Scheduler ---------------------------------------------------------------------------------------

FW_TEST(Mcc, DelayConversionAndForce) {
  Mcc N(chip);
  EXPECT_EQ(mcc_ActionAfterUsToMs(-5), 0);
  EXPECT_EQ(mcc_ActionAfterUsToMs(0), 0);
  N.on([] { EXPECT_EQ(mcc_ActionAfterUsToMs(300000), 255); });
  EXPECT_TRUE(wlan_test::logged("Oops! overflow happened (300) -> forced to 255"));
  N.add_both();
  N.on([] {
    mcc_ForceBssIdx(0, 3);
    const uint32_t now = mcc_Now();
    mcc_SchedMakeDecision(now);
    EXPECT_EQ(mccContext.sched.reason, 4);
    EXPECT_EQ(mccContext.sched.nextSlot, 0);
    mccContext.sched.curSlot = 0;
    mcc_SchedMakeDecision(now);
    EXPECT_EQ(mccContext.sched.reason, 8);
    mcc_SchedMakeDecision(now);
    EXPECT_EQ(mccContext.sched.forceSlot, 2) << "three slices held, then expired";
    mcc_ForceBssIdx(0, 255);
    for (int i = 0; i < 300; ++i) mcc_SchedMakeDecision(now);
    EXPECT_EQ(mccContext.sched.forceCount, 255);
  });
  EXPECT_TRUE(wlan_test::logged("ForceSlot 0 expired. Re-enable bcnMiss logic"));
}

// Two synced BSSes with one TBTT each at `tick`.
void two_events(uint32_t tick, uint16_t w0, uint16_t w1) {
  for (uint8_t b = 0; b < 2; ++b) {
    mccSchedBss& e = mccContext.sched.bss[b];
    e.bcnSynced = 1;
    e.ignoreEvents = 0;
    for (mccSchedEvent& ev : e.ev) ev.valid = 0;
    mccSchedEvent& t = e.ev[MCC_EV_TBTT];
    t = {1, 1, b ? w1 : w0, 0, b ? w1 : w0, 102400, tick, 0, 0};
  }
  mccContext.sched.adjustFactor = 5;
  mccContext.sched.eventSchedEnabled = 1;
}

FW_TEST(Mcc, EventConflicts) {
  Mcc N(chip);
  N.bss(1).systemRole = 3;
  N.bss(1).halBssPersona = 0;
  N.add_both();
  N.on([] {
    const uint32_t now = mcc_Now();
    mccContext.sched.curSlot = 0;
    uint32_t next = 0;
    // Equal weights: the seeded pick, repeatable from the same seed and tick.
    uint8_t picks[2];
    for (uint8_t& p : picks) {
      mccStatic.seed = 0;
      two_events(now + 20000, 10, 10);
      ASSERT_EQ(mcc_SchedEventDecision(now, 0, &next), 1u);
      EXPECT_TRUE(mccContext.sched.reason == 18 || mccContext.sched.reason == 19);
      p = mccContext.sched.reason;
    }
    EXPECT_EQ(picks[0], picks[1]);
    // Weights 10 and 20: the second wins and is aged by adjustFactor.
    two_events(now + 20000, 10, 20);
    ASSERT_EQ(mcc_SchedEventDecision(now, 0, &next), 1u);
    EXPECT_EQ(mccContext.sched.reason, 21);
    EXPECT_EQ(mccContext.sched.nextSlot, 1);
    EXPECT_EQ(mccContext.sched.bss[1].ev[MCC_EV_TBTT].curWeight, 15);
    EXPECT_EQ(mccContext.sched.bss[0].ev[MCC_EV_TBTT].curWeight, 10);
    // An event 400 us away with a 14000 us switch cost: stay (reason 15).
    mcc_CfgSetMaxNullSendTime(10);
    two_events(now + 400, 10, 20);
    EXPECT_EQ(mcc_GetSwitchCost(0), 14000u);
    EXPECT_EQ(mcc_SchedEventDecision(now, 0, &next), 1u);
    EXPECT_EQ(mccContext.sched.reason, 15);
  });
}

FW_TEST(Mcc, NoticeOfAbsenceStartSendsTheRadioAway) {
  Mcc N(chip);
  N.add_both();
  N.on([] {
    const uint32_t now = mcc_Now();
    mccContext.sched.curSlot = 1;
    two_events(now + 100000000, 10, 10);
    mccContext.sched.bss[1].ev[MCC_EV_NOA_START] = {1, 1, 10, 0, 10, 102400, now + 8000, 1, 0};
    uint32_t next = 0;
    ASSERT_EQ(mcc_SchedEventDecision(now, 1, &next), 1u);
    EXPECT_EQ(mccContext.sched.nextSlot, 0) << "to the station's slot";
    EXPECT_EQ(mccContext.sched.reason, 17);
  });
}

// An event's weight from its period in TU: TBTT and DTIM count at least once, the
// notice-of-absence events weigh a tenth unless their count is 0.
FW_TEST(Mcc, SchedEventWeights) {
  struct Row {
    uint8_t ev;
    uint32_t period;
    uint8_t count;
    uint16_t weight;
  };
  const Row rows[] = {
      {MCC_EV_TBTT, 102400, 1, 10},     {MCC_EV_TBTT, 102400, 0, 10},   {MCC_EV_DTIM, 102400, 3, 30},
      {MCC_EV_DTIM, 10239, 2, 0},       {MCC_EV_DTIM, 10240, 2, 2},     {MCC_EV_NOA_END, 102400, 1, 10},
      {MCC_EV_NOA_END, 102400, 0, 100}, {MCC_EV_NOA_START, 204800, 4, 20}, {MCC_EV_NOA_START, 1023, 0, 0},
  };
  for (const Row& r : rows)
    EXPECT_EQ(mcc_SchedEventWeight(r.ev, r.period, r.count), r.weight)
        << int(r.ev) << " " << r.period << " " << int(r.count);
}

// Registering events: weights and floors (a DTIM weighing other than the TBTT floors
// at the TBTT's weight), the ageing step as the weights' greatest common divisor once
// both BSSes are synchronised, the time to an event, and unregistering.
FW_TEST(Mcc, SchedEventRegistration) {
  Mcc N(chip);
  N.add_both();
  N.on([] {
    mccScheduler& s = mccContext.sched;
    for (uint8_t b = 0; b < 2; ++b) {
      s.bss[b].bcnSynced = 0;
      for (uint8_t k = 0; k < MCC_EVENTS; ++k) mcc_UnRegisterSchedEvent(b, k);
    }
    mcc_RegisterSchedEvent(0, MCC_EV_TBTT, 102400, 1, 0);
    mcc_RegisterSchedEvent(0, MCC_EV_DTIM, 102400, 3, 0);
    const mccSchedEvent& d = s.bss[0].ev[MCC_EV_DTIM];
    EXPECT_EQ(d.weight, 30);
    EXPECT_EQ(d.curWeight, 30);
    EXPECT_EQ(d.floorWeight, 10);
    EXPECT_EQ(d.count, 3);
    EXPECT_EQ(d.period, 102400u);
    EXPECT_EQ(d.valid, 1);
    EXPECT_EQ(s.adjustFactor, 1) << "not both synchronised";
    mcc_RegisterSchedEvent(1, MCC_EV_TBTT, 153600, 1, 0);  // 150 TU: weight 15
    mcc_RegisterSchedEvent(1, MCC_EV_DTIM, 153600, 1, 0);
    EXPECT_EQ(s.bss[1].ev[MCC_EV_DTIM].floorWeight, 0) << "the same weight as the TBTT";
    mcc_RegisterSchedEvent(1, MCC_EV_NOA_START, 153600, 1, 1);
    EXPECT_EQ(s.bss[1].ev[MCC_EV_NOA_START].isAbsenceStart, 1);
    EXPECT_EQ(s.bss[1].ev[MCC_EV_NOA_START].floorWeight, 0);
    s.bss[0].bcnSynced = s.bss[1].bcnSynced = 1;
    mcc_SchedComputeAdjustFactor();
    EXPECT_EQ(s.adjustFactor, 5) << "gcd(10, 30, 15, 15, 15)";
    mcc_UnRegisterSchedEvent(1, MCC_EV_TBTT);
    mcc_UnRegisterSchedEvent(1, MCC_EV_DTIM);
    mcc_UnRegisterSchedEvent(1, MCC_EV_NOA_START);
    EXPECT_EQ(s.adjustFactor, 10);
    const mccSchedEvent& t = s.bss[1].ev[MCC_EV_TBTT];
    EXPECT_EQ(t.valid, 0);
    EXPECT_EQ(t.count, 1);
    EXPECT_EQ(t.weight, 0);
    EXPECT_EQ(t.nextTick, MCC_NO_TICK);
    mcc_RegisterSchedEvent(2, MCC_EV_TBTT, 102400, 1, 0);
    mcc_RegisterSchedEvent(0, MCC_EVENTS, 102400, 1, 0);
    EXPECT_EQ(s.adjustFactor, 10);
    // The time to an event: ahead as it is, due or past one period on.
    const uint32_t now = 500000;
    struct Row {
      uint32_t next, want;
    };
    for (const Row& r : {Row{now + 1, 1}, Row{now + 30000, 30000}, Row{now, 102400}, Row{now - 400, 102000}}) {
      mcc_UpdateNextEventTick(0, MCC_EV_TBTT, r.next);
      EXPECT_EQ(s.bss[0].ev[MCC_EV_TBTT].nextTick, r.next);
      EXPECT_EQ(mcc_SchedGetNextEventTick(0, MCC_EV_TBTT, now), r.want) << r.next;
    }
    EXPECT_EQ(mcc_SchedGetNextEventTick(1, MCC_EV_TBTT, now), MCC_NO_TICK) << "not registered";
    EXPECT_EQ(mcc_SchedGetNextEventTick(2, MCC_EV_TBTT, now), MCC_NO_TICK);
    EXPECT_EQ(mcc_SchedGetNextEventTick(0, MCC_EVENTS, now), MCC_NO_TICK);
    s.bss[0].bcnSynced = 0;
    mcc_UpdateNextEventTick(0, MCC_EV_TBTT, 77);
    EXPECT_EQ(s.bss[0].ev[MCC_EV_TBTT].nextTick, now - 400) << "only a synchronised BSS's events move";
  });
}

// An event's stay window and the conflict test between two events: a later event
// never conflicts, the same tick always does, an earlier one while it is closer than
// both switch costs plus twice (margin + window - park).
FW_TEST(Mcc, SchedStayWindowAndConflicts) {
  Mcc N(chip);
  N.add_both();
  N.on([] {
    const uint8_t st = mccContext.bssInfo[0].slotIdx;
    mccSlotCfg& c = mccContext.cfg.slot[st];
    EXPECT_EQ(mcc_SchedEventStayUs(0, MCC_EV_TBTT), (10u - 3) * 1000);
    EXPECT_EQ(mcc_SchedEventStayUs(0, MCC_EV_DTIM), 10000u);
    c.minChannelTimeAfterDtimTbtt = 6;
    EXPECT_EQ(mcc_SchedEventStayUs(0, MCC_EV_DTIM), 7000u) << "the longer of the two";
    c.minChannelTime = 5;
    c.parkBeforeTbttTime = 3;
    EXPECT_EQ(mcc_SchedEventStayUs(0, MCC_EV_TBTT), 3000u) << "at least the park time";
    c.minChannelTime = 10;
    c.minChannelTimeAfterDtimTbtt = 10;
    // Costs: the station 4 + max(5, 9) ms, the group owner 4 + 1 ms.
    mcc_CfgSetEnableAdaptiveRxDrain(0, 0);
    mcc_CfgSetEnableAdaptiveRxDrain(1, 0);
    mcc_CfgSetMaxNullSendTime(9);
    ASSERT_EQ(mcc_GetSwitchCost(st) + mcc_GetSwitchCost(mccContext.bssInfo[1].slotIdx), 18000u);
    mccContext.sched.curSlot = st;
    // limit = 18000 + 2 * (2000 + 10000 - 3000) = 36000
    struct Row {
      uint32_t a, b, factor, want;
    };
    const Row rows[] = {{100001, 100000, 2, 0}, {100000, 100000, 2, 1}, {100000, 135999, 2, 1},
                        {100000, 136000, 2, 0}, {100000, 126999, 1, 1}, {100000, 127000, 1, 0}};
    for (const Row& r : rows)
      EXPECT_EQ(mcc_SchedEventsConflict(st, r.a, r.b, 10000, r.factor), r.want) << r.a << " " << r.b << " x" << r.factor;
  });
}

// Forcing and preferring a BSS's slot, and the per-BSS flags, which need a BSS
// whose beacon tracking is in use.
FW_TEST(Mcc, SchedForcePreferAndFlags) {
  Mcc N(chip);
  N.add_both();
  N.on([] {
    mccScheduler& s = mccContext.sched;
    const uint8_t go = mccContext.bssInfo[1].slotIdx;
    EXPECT_EQ(mcc_ForceBssIdx(2, 1), 1u);
    EXPECT_EQ(mcc_ForceBssIdx(1, 4), 0u);
    EXPECT_EQ(s.forceSlot, go);
    EXPECT_EQ(s.forceCount, 4);
    EXPECT_EQ(mccStatic.suppressReasons[0] & MCC_SUPPRESS_FORCE, MCC_SUPPRESS_FORCE);
    EXPECT_EQ(mccStatic.suppressReasons[1] & MCC_SUPPRESS_FORCE, 0);
    mcc_ForceBssIdx(1, 0);
    EXPECT_EQ(s.forceSlot, MCC_NONE);
    EXPECT_EQ(s.forceCount, 0);
    EXPECT_EQ(mccStatic.suppressReasons[0] & MCC_SUPPRESS_FORCE, 0);
    mcc_PreferBssIdx(1, 3);
    EXPECT_EQ(s.preferSlot, go);
    EXPECT_EQ(s.preferCount, 3);
    mcc_PreferBssIdx(2, 5);
    EXPECT_EQ(s.preferCount, 3);
    mcc_PreferBssIdx(1, 0);
    EXPECT_EQ(s.preferSlot, MCC_NONE);
    EXPECT_EQ(s.preferCount, 0);
    const uint8_t keep = s.bss[1].slotIdx;
    s.bss[1].slotIdx = MCC_NONE;
    mcc_SchedForceBssIdx(1, 7);
    mcc_SchedPreferBssIdx(1, 7);
    EXPECT_EQ(s.forceSlot, MCC_NONE) << "no valid slot: nothing forced";
    EXPECT_EQ(s.forceCount, 0);
    EXPECT_EQ(s.preferCount, 0);
    s.bss[1].slotIdx = keep;
    EXPECT_EQ(mcc_YieldBssIdx(1, 9), 0u);
    EXPECT_EQ(s.bss[1].yield, 1);
    EXPECT_EQ(mcc_ExcludeBssIdx(1, 1), 0u);
    EXPECT_EQ(s.bss[1].exclude, 1);
    EXPECT_EQ(mcc_YieldBssIdx(1, 0), 0u);
    EXPECT_EQ(s.bss[1].yield, 0);
    EXPECT_EQ(mcc_ExcludeBssIdx(2, 1), 1u);
    mccContext.bssInfo[1].beaconInfo.valid = 0;
    EXPECT_EQ(mcc_ExcludeBssIdx(1, 0), 1u);
    EXPECT_EQ(s.bss[1].exclude, 1) << "a BSS without beacon tracking keeps its flags";
    mcc_SchedEnableEventScheduler(3);
    EXPECT_EQ(s.eventSchedEnabled, 1);
    mcc_SchedEnableDwellTimeScheduler(0);
    EXPECT_EQ(s.dwellSchedEnabled, 0);
  });
}

// The slice timer runs one-shot, neither frozen nor deferred in hold, and comes back
// so after a suspension; a suspension lets every slot's own station send, the resume
// holds again the one of the slot not current.
FW_TEST(Mcc, SuspendResumeSliceTimerAndOwnStations) {
  Mcc N(chip);
  N.add_both();
  for (int round = 0; round < 2; ++round) {
    N.on([] {
      const CorexTimer& t = mccContext.timer[0];
      EXPECT_EQ(t.active, 1u);
      EXPECT_EQ(t.periodic, 0u);
      EXPECT_EQ(t.freezeInHold, 0u);
      EXPECT_EQ(t.deferInHold, 0u);
      EXPECT_TRUE(t.callback == mcc_SchedulerSliceTimerHandler);
      mcc_Suspend();
      EXPECT_EQ(t.active, 0u);
      const uint8_t cur = mccContext.sched.curSlot;
      ASSERT_LT(cur, MCC_MAX_SLOTS);
      const uint8_t curBss = mccContext.bssInfo[0].slotIdx == cur ? 0 : 1;
      auto reasons = [](uint8_t b) -> uint32_t {
        return slmCommonGetStaPrivInfo(hal_table::g_bss[b].selfStaIdx)->btqmDisableReasons;
      };
      const uint32_t heldBefore = reasons(curBss ^ 1), keptBefore = reasons(curBss);
      mcc_Resume();
      EXPECT_NE(reasons(curBss ^ 1), heldBefore) << "the other slot's own station is held";
      EXPECT_EQ(reasons(curBss), keptBefore) << "the current slot's own station keeps sending";
    });
  }
}

// Readers of the slots' state: own and pseudo beaconing, absence from the channel,
// force suspension, and holding the slots that are not current.
FW_TEST(Mcc, SlotStateReaders) {
  Mcc N(chip);
  N.add_both();
  N.on([] {
    EXPECT_EQ(mcc_IsSelfBeaconing(1), 1u);
    EXPECT_EQ(mcc_IsSelfBeaconing(0), 0u);
    EXPECT_EQ(mcc_IsPseudoBeaconing(1), 0u);
    mccContext.bssInfo[1].beaconInfo.bcnProperty |= MCC_BCN_PSEUDO;
    EXPECT_EQ(mcc_IsPseudoBeaconing(1), 1u);
    mccContext.bssInfo[1].beaconInfo.bcnProperty &= static_cast<uint8_t>(~MCC_BCN_PSEUDO);
    const uint8_t st = mccContext.bssInfo[0].slotIdx, go = mccContext.bssInfo[1].slotIdx;
    mccContext.sched.curSlot = st;
    mccContext.action.state = MCC_ACTION_IDLE;
    EXPECT_EQ(slmMccIsAbsent(&hal_table::g_bss[0]), 0u);
    EXPECT_EQ(slmMccIsAbsent(&hal_table::g_bss[1]), 1u);
    EXPECT_EQ(slmMccIsAbsent(nullptr), 0u);
    mccContext.action.state = MCC_ACTION_SWITCHING_NULL_PM1;
    EXPECT_EQ(slmMccIsAbsent(&hal_table::g_bss[0]), 1u) << "switching";
    mccContext.action.state = MCC_ACTION_IDLE;
    mccContext.sched.forceSlot = go;
    mccContext.sched.forceCount = 1;
    EXPECT_EQ(mcc_IsForceSuspended(0), 1u);
    EXPECT_EQ(mcc_IsForceSuspended(1), 0u);
    EXPECT_EQ(mcc_IsForceSuspended(2), 0u);
    mccContext.sched.forceCount = 0;
    EXPECT_EQ(mcc_IsForceSuspended(0), 0u);
    mccContext.sched.forceSlot = MCC_NONE;
    mccContext.sched.forceCount = 1;
    EXPECT_EQ(mcc_IsForceSuspended(0), 0u);
    mccContext.sched.forceCount = 0;
    auto reasons = [](uint8_t b) -> uint32_t {
      return slmCommonGetStaPrivInfo(hal_table::g_bss[b].selfStaIdx)->btqmDisableReasons;
    };
    mcc_EnableSelfSta(0, 1);
    mcc_EnableSelfSta(1, 1);
    const uint32_t r0 = reasons(0), r1 = reasons(1);
    mcc_DisableNonActiveSlots();
    EXPECT_EQ(reasons(0), r0) << "the current slot is not held";
    EXPECT_NE(reasons(1), r1);
  });
}

// A coexistence preference beside a group owner waits two of its beacon intervals
// plus the lead to half the 2.4 GHz share before the station's next TBTT (one
// interval later when that TBTT is closer than the half share).
FW_TEST(Mcc, CoexistencePreferenceWaitsForTheStationsTbtt) {
  Mcc N(chip);
  N.add_both();
  for (auto [ahead, wait] : {std::pair<uint32_t, uint32_t>{30000, 200 + 20}, {5000, 200 + 97}}) {
    N.on([ahead = ahead, wait = wait] {
      mccSchedBss& o = mccContext.sched.bss[0];
      o.bcnSynced = 1;
      o.ev[MCC_EV_TBTT].valid = 1;
      o.ev[MCC_EV_TBTT].period = 102400;
      o.ev[MCC_EV_TBTT].nextTick = mcc_Now() + ahead;
      mccContext.bssInfo[0].beaconInfo.bcnIntervalUs = 102400;
      mcc_CoexSchedPrefs(20000, 0, 1, 1);
      EXPECT_EQ(mccContext.timer[2].active, 1u) << ahead;
      EXPECT_EQ(mccContext.timer[2].period, wait) << ahead;
      CorexTimer_Stop(&mccContext.timer[2]);
    });
  }
}

// The slot time calls ignore a slot index past the two slots, and the scheduler's
// per-BSS calls a BSS index past the two BSSes.
FW_TEST(Mcc, UnknownSlotsAndBssesAreIgnored) {
  Mcc N(chip);
  N.add_both();
  N.on([] {
    std::vector<uint8_t> before(sizeof mccContext);
    std::memcpy(before.data(), &mccContext, sizeof mccContext);
    mcc_SlotTimeStart(MCC_MAX_SLOTS, 1000);
    mcc_SlotTimeUpdate(MCC_MAX_SLOTS, 3000);
    mcc_SlotTimePause(MCC_MAX_SLOTS);
    mcc_SlotTimeResume(MCC_MAX_SLOTS, 5000);
    mcc_SchedSetBcnSynced(MCC_MAX_BSS);
    EXPECT_EQ(mcc_YieldBssIdx(MCC_MAX_BSS, 1), 1u);
    EXPECT_EQ(std::memcmp(before.data(), &mccContext, sizeof mccContext), 0);
  });
}

// --- Switch action -------------------------------------------------------------------------------------

FW_TEST(Mcc, LeaveFrameTimingAndDrain) {
  EXPECT_EQ(mcc_NullSendTimeMs(1150), 1u);
  EXPECT_EQ(mcc_NullSendTimeMs(1151), 2u);
  Mcc N(chip);
  N.add_both();
  for (uint8_t adaptive : {0, 1}) {
    N.on([&] {
      mcc_ForceBssIdx(1, 0);
      CorexTimer_Stop(&mccContext.timer[0]);
      mcc_SetConfigParams(0, 11, 0);  // rxDrainTime 5
      mcc_CfgSetEnableAdaptiveRxDrain(0, adaptive);
      mccContext.sched.curSlot = 0;
      mccAction& a = mccContext.action;
      a.state = MCC_ACTION_SWITCHING_NULL_PM1;
      a.curSlot = 0;
      a.nextSlot = 1;
      a.pm1Tick = mcc_Now() - 6000;
      mcc_HandleTxCompleteInterrupt(0, 1);
      EXPECT_EQ(a.state, MCC_ACTION_SWITCHING_WAIT_TIMER);
      EXPECT_EQ(a.waitMs, 3u);
      EXPECT_EQ(mccContext.timer[1].period, adaptive ? 2u : 3u);
      EXPECT_EQ(a.drainCounter, adaptive ? 0 : 255);
    });
    EXPECT_TRUE(logged_any("NlFrmTx: s 6 r 3 d 5 a 3"));
    N.ms(5);
    EXPECT_EQ(mccContext.action.state, MCC_ACTION_IDLE);
    EXPECT_EQ(N.phy_channel(), 36);
    N.tx.complete(0);  // the PM=0 frame of slot 1? none: the group owner sends none
    N.ms(1);
    N.tx.take();
  }
}

FW_TEST(Mcc, CtsModeReturnsAfterThreeQuietSwitches) {
  Mcc N(chip);
  N.add_both();
  // The BSS set-up composes each BSS's CTS template (the receiver is its own address).
  N.on([] {
    slmComposeCtsTemplate(0);
    slmComposeCtsTemplate(1);
  });
  const size_t sent = chip.wlan().tpe().templates_sent().size();
  N.on([] {
    mcc_ForceBssIdx(1, 0);
    CorexTimer_Stop(&mccContext.timer[0]);
    mccContext.sched.scheme = 4;
    mccContext.sched.curSlot = 0;
    mccStatic.ctsCountdown = 3;
    for (int i = 0; i < 3; ++i) {
      mccContext.action.state = MCC_ACTION_IDLE;
      mcc_SetCts2SelfMode(0, 1);
      mccContext.action.lastRxCount[0] = WLAN_Util_RegRead(MCC_REG_RX_COUNT);
      EXPECT_EQ(mcc_SwitchBss(0, 1), 0u);
      CorexTimer_Stop(&mccContext.timer[1]);
      if (i < 2) {
        EXPECT_EQ(mccContext.sched.scheme, 4);
      }
    }
    EXPECT_EQ(mccContext.sched.scheme, 2) << "a group owner is present";
    mccContext.action.state = MCC_ACTION_SWITCHING_NULL_PM1;
    EXPECT_EQ(mcc_SwitchBss(0, 1), 3u);
  });
  // The third switch's scheme change (back to 2) turned CTS mode off before its leave.
  // Each CTS-mode leave reserves the medium with a CTS to the station itself for 32 ms.
  const auto& air = chip.wlan().tpe().templates_sent();
  uint32_t cts = 0;
  for (size_t i = sent; i < air.size(); ++i) {
    const std::vector<uint8_t>& f = air[i];
    ASSERT_EQ(f.size(), 10u);  // frame control, duration, receiver (the FCS is the engine's)
    EXPECT_EQ(f[0], 0xc4);  // control, CTS
    EXPECT_EQ(f[2] | f[3] << 8, 32000);
    EXPECT_TRUE(std::equal(f.begin() + 4, f.begin() + 10, kMe))  << int(f[8]) << " " << int(f[9]);
    ++cts;
  }
  EXPECT_EQ(cts, 2u);
  EXPECT_TRUE(wlan_test::logged("mcc_SwitchBss: Switching back from CTS mode"));
  EXPECT_TRUE(wlan_test::logged("Wrong State 2"));
}

// Abort while the leave frame is out; a failed leave frame; a refused channel.
FW_TEST(Mcc, AbortFailedLeaveAndRefusedChannel) {
  Mcc N(chip);
  N.add_both();
  N.on([] {
    mcc_ForceBssIdx(1, 0);
    // The suspended bit keeps the slice timer from re-arming: only the action runs.
    mccContext.mcc_state |= MCC_STATE_SUSPENDED;
    CorexTimer_Stop(&mccContext.timer[0]);
    mcc_SetChannel(6, 0, 0);
    mcc_EnterSlot(0);
    EXPECT_EQ(mcc_SwitchBss(0, 1), 0u);
    EXPECT_EQ(mccContext.action.state, MCC_ACTION_SWITCHING_NULL_PM1);
    mcc_AbortSwitch();
    EXPECT_EQ(mccContext.action.state, MCC_ACTION_ABORT_SWITCH);
  });
  for (int i = 0; i < 6; ++i) {
    N.ms(1);
    if (!N.tx.take().empty()) N.tx.complete(0);
  }
  EXPECT_EQ(mccContext.action.state, MCC_ACTION_IDLE);
  EXPECT_EQ(mccContext.sched.curSlot, 0);
  EXPECT_EQ(N.phy_channel(), 6) << "no channel change";
  EXPECT_TRUE(logged_any("mcc_PostSwitchBss: Sending null frame to bss 0"));

  // A leave frame that cannot be sent (no peer station): no drain wait, the switch follows at once.
  N.bss(0).peerStaIdx = 30;
  N.on([] {
    CorexTimer_Stop(&mccContext.timer[0]);
    EXPECT_EQ(mcc_SwitchBss(0, 1), 4u);
    EXPECT_EQ(mccContext.sched.curSlot, 1);
    EXPECT_EQ(mccContext.action.state, MCC_ACTION_IDLE);
  });
  EXPECT_EQ(N.phy_channel(), 36);
  EXPECT_TRUE(logged_any("NULL 1 Failed: status 4"));
  EXPECT_TRUE(logged_any("NlFrmTx: s 0 r 9 d 0 a 0"));
  N.bss(0).peerStaIdx = kAp;

  // A channel the PHY refuses (result 6): back to the old slot through the abort path.
  N.bss(0).channel = 200;
  N.on([] {
    CorexTimer_Stop(&mccContext.timer[0]);
    mccContext.ChannelInfo.slot[0].channel = 200;
    mcc_SwitchBss(1, 0);
  });
  N.ms(3);
  EXPECT_EQ(mccContext.action.state, MCC_ACTION_IDLE);
  EXPECT_EQ(mccContext.sched.curSlot, 1);
  EXPECT_TRUE(logged_any("mcc_SetChannel: channel 200 refused by the PHY (6)"));
  EXPECT_TRUE(logged_any("mcc_ActionSwitch: channel 200 refused, back to slot 1"));
}

// --- End to end ----------------------------------------------------------------------------------------

// The air around the chip: the access point on channel 6 beacons at its TBTT
// (a 102400 us period of the TSF) through the RXP beacon engine and the receive
// path, heard only while the PHY is tuned to 6, and acknowledges each frame sent
// to it 6 ms after it left.
struct AccessPoint {
  static uint64_t ticks(uint64_t us) { return us * sim::Clock::kTicksPerSecond / 1000000; }
  static constexpr uint32_t kIntervalUs = 102400, kAckUs = 6000;
  Mcc& N;
  int64_t offset;  // the access point's TSF less the chip's microseconds
  uint32_t sent = 0, heard = 0, missedAfterFirst = 0;
  std::vector<uint64_t> heardTsf;
  sim::Clock::EventId pending{};
  // In step with the station's TSF pair.
  explicit AccessPoint(Mcc& n, uint32_t pair = 0)
      : N(n), offset(static_cast<int64_t>(n.chip.wlan().mtu().tsf(pair)) - static_cast<int64_t>(now_us())) {
    next_beacon();
  }
  ~AccessPoint() { N.chip.clock().cancel(pending); }
  uint64_t now_us() const { return N.chip.clock().now() * 1000000 / sim::Clock::kTicksPerSecond; }
  uint64_t tsf() const { return static_cast<uint64_t>(static_cast<int64_t>(now_us()) + offset); }
  void next_beacon() {
    const uint64_t tbtt = (tsf() / kIntervalUs + 1) * kIntervalUs;
    pending = N.chip.clock().schedule_in(ticks(tbtt - tsf()), [this, tbtt] { beacon(tbtt); });
  }
  void beacon(uint64_t tbtt) {
    ++sent;
    if (halPhyState.curChannel == 6) {
      std::vector<uint8_t> f = kBeaconTim;
      for (int i = 0; i < 8; ++i) f[24 + i] = static_cast<uint8_t>(tbtt >> (8 * i));
      N.chip.wlan().rxp().receive_beacon(1, f, -50);
      sim::RxFields fields;
      fields.tx_sta = kAp;
      fields.rx_sta = kSelf;
      N.rx.inject(7, f, fields);
      ++heard;
      heardTsf.push_back(tbtt);
    } else if (heard) {
      ++missedAfterFirst;
    }
    next_beacon();
  }
};

// Two BSSs on two channels on virtual time: each switch away from the access
// point sends it a NULL with PM=1, waits for its completion and the drain
// (rxDrainTime 5, maxNullSendTime 9, a 6 ms leave frame: 3 ms), sets the guard
// bit around the synthesiser writes, enters the new slot's RXP mode and EDCA set
// and, back at the access point, sends a NULL with PM=0 (tshark's reading). The
// access point's beacons are predicted and caught.
FW_TEST(Mcc, TwoChannelsAlternate) {
  if (!p2p_test::have_tshark()) GTEST_SKIP() << "tshark is not installed";
  Mcc N(chip);
  N.add_both();
  N.on([] {
    for (uint8_t ch : {6, 36}) {
      uint8_t rec[68] = {3, 0, 0, ch};
      for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t v = ch * 0x100u + i;
        std::memcpy(rec + 4 + 4 * i, &v, 4);
      }
      EXPECT_EQ(mcc_UpdateEDCAParams(rec), 0u);
    }
    mcc_SetConfigParams(0, 11, 0);  // a fixed drain on the station's slot
    mcc_ForceBssIdx(1, 0);
  });
  ASSERT_EQ(mccContext.cfg.maxNullSendTime, 9);
  ASSERT_EQ(mcc_CfgGetRxDrainTime(0), 5);

  struct Event {
    uint64_t us;
    char kind;       // N frame, C completion, G guard bit, R RXP mode, E EDCA group A
    uint32_t value;  // frame index, guard bit, EDCA word
    size_t phyWrites;
    uint8_t channel;
  };
  std::vector<Event> ev;
  auto us_now = [&] { return chip.clock().now() * 1000000 / sim::Clock::kTicksPerSecond; };
  auto record = [&](char kind, uint32_t value) {
    ev.push_back({us_now(), kind, value, chip.wlan().phy().writes().size(), halPhyState.curChannel});
  };
  std::vector<std::pair<uint32_t, std::function<void(uint32_t, uint32_t)>>> priors;
  auto hook = [&](uint32_t address, char kind, uint32_t mask) {
    sim::Register& r = chip.memory().reg(address);
    auto prior = r.on_write;
    priors.emplace_back(address, prior);
    r.on_write = [&, prior, kind, mask](uint32_t old, uint32_t written) {
      if (prior) prior(old, written);
      if (mask == 0 || (old ^ written) & mask) record(kind, mask ? (written & mask ? 1 : 0) : written);
    };
  };
  hook(kRegGuard, 'G', 1u << 31);
  hook(HAL_RXP_FRAME_DISABLE_LO, 'R', 0);
  hook(0xfb0814ac, 'E', 0);

  const uint8_t startChannel = N.phy_channel();
  AccessPoint ap(N);
  size_t seen = 0;
  std::vector<sim::Clock::EventId> acks;
  for (int step = 0; step < 6000; ++step) {
    chip.run_for(sim::Clock::kTicksPerSecond / 10000);
    const std::vector<sim::TxFrame>& frames = N.tx.frames();
    for (; seen < frames.size(); ++seen) {
      if (frames[seen].queue == sim::kTxTemplateQueue) continue;
      record('N', static_cast<uint32_t>(seen));
      acks.push_back(N.chip.clock().schedule_in(AccessPoint::ticks(AccessPoint::kAckUs), [&] {
        record('C', 0);
        N.tx.complete(0);
      }));
    }
  }
  for (sim::Clock::EventId id : acks) chip.clock().cancel(id);
  for (auto& p : priors) chip.memory().reg(p.first).on_write = p.second;

  // tshark reads every frame sent: type/subtype, PM bit, receiver, transmitter.
  char path[] = "/tmp/slm_mcc_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_TRUE(N.tx.write_pcap(path));
  std::vector<std::string> lines;
  {
    const std::string cmd = std::string("tshark -r ") + path +
                            " -T fields -E separator=, -e wlan.fc.type_subtype -e wlan.fc.pwrmgt -e wlan.ra -e wlan.ta"
                            " 2>/dev/null";
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char line[256];
      while (fgets(line, sizeof line, p)) lines.emplace_back(line, strcspn(line, "\r\n"));
      pclose(p);
    }
    std::remove(path);
  }
  ASSERT_EQ(lines.size(), N.tx.frames().size());
  const std::string pm1 = "0x0024,1,02:00:00:00:5b:00,02:00:00:00:5b:01";
  const std::string pm0 = "0x0024,0,02:00:00:00:5b:00,02:00:00:00:5b:01";

  // Walk the switches: each guard window [set, clear] holds the synthesiser writes.
  uint32_t toGo = 0, toStation = 0;
  uint8_t channel = startChannel;
  for (size_t i = 0; i < ev.size(); ++i) {
    if (ev[i].kind != 'G' || ev[i].value != 1) continue;
    size_t j = i + 1;
    while (j < ev.size() && ev[j].kind != 'G') ++j;
    if (j == ev.size()) break;  // the run ended inside a switch
    SCOPED_TRACE("switch at " + std::to_string(ev[i].us) + " us");
    EXPECT_GT(ev[j].phyWrites, ev[i].phyWrites) << "the synthesiser is written under the guard bit";
    const uint8_t to = ev[j].channel;
    EXPECT_NE(to, channel);
    if (channel == 6) {
      // Leaving the access point: NULL PM=1, its completion, 3 ms of drain.
      ++toGo;
      size_t n = i, c = i;
      while (n > 0 && ev[n].kind != 'N') --n;
      while (c > 0 && ev[c].kind != 'C') --c;
      ASSERT_EQ(ev[n].kind, 'N');
      ASSERT_EQ(ev[c].kind, 'C');
      EXPECT_LT(n, c);
      EXPECT_EQ(lines[ev[n].value], pm1);
      EXPECT_EQ(ev[c].us - ev[n].us, AccessPoint::kAckUs);
      // The 3 ms wait runs on the 1 ms timer tick: more than two ticks.
      EXPECT_GT(ev[i].us - ev[c].us, 2000u) << "the drain wait";
      EXPECT_LE(ev[i].us - ev[c].us, 3100u) << "the drain wait";
    } else {
      ++toStation;
    }
    // Arriving: RXP mode, the slot's EDCA set, and at the access point a NULL PM=0.
    size_t k = j + 1;
    std::string after;
    for (; k < ev.size() && ev[k].kind != 'G'; ++k)
      if (ev[k].kind != 'C') after += ev[k].kind;
    EXPECT_EQ(after.substr(0, 2), "RE");
    for (size_t e = j + 1; e < k; ++e)
      if (ev[e].kind == 'E') {
        EXPECT_EQ(ev[e].value, to * 0x100u) << "the EDCA set stored for channel " << int(to);
        break;
      }
    if (to == 6) {
      ASSERT_GE(after.size(), 3u);
      EXPECT_EQ(after[2], 'N');
      for (size_t e = j + 1; e < k; ++e)
        if (ev[e].kind == 'N') {
          EXPECT_EQ(lines[ev[e].value], pm0);
          break;
        }
    }
    channel = to;
  }
  EXPECT_GE(toGo, 2u);
  EXPECT_GE(toStation, 2u);
  EXPECT_TRUE(logged_any("NlFrmTx: s 6 r 3 d 5 a 3"));
  EXPECT_TRUE(logged_any("CH_SW_T: "));
  EXPECT_TRUE(logged_any("[SLM] slmCoexMccIndicationHandler Processed type:"));

  // Beacon tracking kept the access point's TBTT: from the first beacon heard on,
  // every beacon of the 600 ms found the radio on channel 6, no miss was counted,
  // and the predicted TBTT is the access point's next.
  EXPECT_GE(ap.sent, 5u);
  EXPECT_GE(ap.heard, ap.sent - 1);
  EXPECT_EQ(ap.missedAfterFirst, 0u);
  const mccBeaconInfo& b = mccContext.bssInfo[0].beaconInfo;
  EXPECT_EQ(b.numBcnMiss, 0u);
  EXPECT_EQ(mccContext.bcnMissRecoveryBitmap, 0);
  ASSERT_FALSE(ap.heardTsf.empty());
  const int64_t predicted = mcc_TickToTsf(&b, b.nextTbttTick);
  EXPECT_LE(std::llabs(predicted - static_cast<int64_t>(ap.heardTsf.back() + AccessPoint::kIntervalUs)), 3);
  EXPECT_EQ(b.lastRcvdTsfLo, static_cast<uint32_t>(ap.heardTsf.back()));
}

// The group owner on 36 beacons from its template at its own TBTT (the chip's timing
// unit on its TSF, pair 0; its beacon set-up names a pre-beacon lead, so MCC's start
// switches the chip's beacon timing on), while the station on 6 follows an access
// point in step with TSF pair 2. Once the station has the access point's beacons,
// MCC moves the group owner's TSF so that its beacons fall into its own slot: once
// the slices have settled every beacon of the group owner leaves while the radio is
// on 36, and it carries MCC's notice of absence (tshark: count 255, 55200 us every
// 102400 us).
FW_TEST(Mcc, GroupOwnerBeaconsFromItsTemplate) {
  if (!p2p_test::have_tshark()) GTEST_SKIP() << "tshark is not installed";
  Mcc N(chip);
  hal_table::g_bss[0].tsfSlot = 3;
  N.rec(0).pwr.pTsfLoReg = sim::kMtuTsfLow[2];
  chip.wlan().mtu().set_tsf(2, 7 * 102400 + 30000);
  gApCtx.bss[1].preBeaconLead = 2;
  uint32_t at = 0;
  const std::vector<uint8_t> beacon = p2p_test::go_beacon(kGoBssid, &at);
  N.on([&] {
    p2p_test::put_template(1, beacon, at);
  });
  // The beacon timing keeps the chip busy from MCC's start on: the work runs on the
  // component task within 1 ms, without waiting for the chip to go idle.
  auto now = [&](std::function<void()> f) {
    diag_test::component_work() = std::move(f);
    chip.interrupts().pulse(diag_test::kComponentLine);
    N.ms(1);
  };
  now([] {
    mcc_AddBss(0);
    mcc_AddBss(1);
    mcc_ForceBssIdx(1, 0);
  });
  ASSERT_EQ(mcc_IsStarted(), 1u);
  ASSERT_NE(N.reg(0xfb080ee0) & 1u << 5, 0u) << "the chip's beacon timing is on";

  // The channel the radio is on, from each retuning (the guard bit's release).
  std::vector<std::pair<uint64_t, uint8_t>> tuned = {{chip.clock().now(), N.phy_channel()}};
  sim::Register& guard = chip.memory().reg(kRegGuard);
  auto prior = guard.on_write;
  guard.on_write = [&, prior](uint32_t old, uint32_t written) {
    if (prior) prior(old, written);
    if ((old & ~written) >> 31) tuned.push_back({chip.clock().now(), halPhyState.curChannel});
  };
  auto channel_at = [&](uint64_t t) {
    uint8_t c = tuned.front().second;
    for (const auto& e : tuned)
      if (e.first <= t) c = e.second;
    return c;
  };
  // When MCC moves the group owner's TSF (pair 0) to place its beacons.
  std::vector<uint64_t> moved;
  sim::Register& tsf0 = chip.memory().reg(sim::kMtuTsfLow[0]);
  auto priorTsf = tsf0.on_write;
  tsf0.on_write = [&, priorTsf](uint32_t old, uint32_t written) {
    if (priorTsf) priorTsf(old, written);
    moved.push_back(chip.clock().now());
  };
  AccessPoint ap(N, 2);
  size_t seen = 0;
  for (int i = 0; i < 1500; ++i) {
    N.ms(1);
    for (const std::vector<sim::TxFrame>& f = N.tx.frames(); seen < f.size(); ++seen)
      if (f[seen].queue != sim::kTxTemplateQueue) N.tx.complete(0);
  }
  guard.on_write = prior;
  tsf0.on_write = priorTsf;
  const std::vector<sim::TxFrame>& beacons = N.tx.beacons();
  ASSERT_GE(beacons.size(), 12u);
  ASSERT_GE(ap.heard, 5u);
  // MCC moved the group owner's TSF once, after the station's first beacons; its
  // slices settle on the new TBTT within four beacon intervals.
  ASSERT_EQ(moved.size(), 1u);
  const uint64_t synced = moved.front() + 4 * AccessPoint::ticks(AccessPoint::kIntervalUs);
  uint32_t after = 0;
  for (const sim::TxFrame& b : beacons) {
    EXPECT_EQ(b.bd, 1u);
    if (b.at < synced) continue;
    ++after;
    EXPECT_EQ(channel_at(b.at), 36) << "a group owner beacon at tick " << b.at << " off its channel";
  }
  EXPECT_GE(after, 8u);
  EXPECT_EQ(p2p_test::dissect(beacons.back().frame, "-e wlan.fc.type_subtype -e wlan.bssid"),
            "0x0008,02:00:00:00:bb:01");
  EXPECT_EQ(p2p_test::dissect(beacons.back().frame, "-e wifi_p2p.noa.count_type -e wifi_p2p.noa.duration "
                                                    "-e wifi_p2p.noa.interval"),
            "255,55200,102400");
}

// --- Configuration -------------------------------------------------------------------------------------

FW_TEST(Mcc, ConfigurationParameters) {
  Mcc N(chip);
  N.on([] {
    mcc_SetConfigParams(0, 1, 4);
    mcc_SetConfigParams(0, 1, 21);
    EXPECT_EQ(mcc_CfgGetScheduleTimeSlice(), 10);
    mcc_SetConfigParams(0, 1, 20);
    EXPECT_EQ(mcc_CfgGetScheduleTimeSlice(), 20);
    mcc_SetConfigParams(1, 7, 6);
    EXPECT_EQ(mcc_CfgGetParkBeforeTbttTime(1), 3);
    mcc_SetConfigParams(1, 11, 7);
    EXPECT_EQ(mcc_CfgGetEnableAdaptiveRxDrain(1), 1);
    EXPECT_EQ(mcc_CfgGetRxDrainTime(1), 9);
    mcc_SetConfigParams(1, 11, 0);
    EXPECT_EQ(mcc_CfgGetEnableAdaptiveRxDrain(1), 0);
    EXPECT_EQ(mcc_CfgGetRxDrainTime(1), 5);
    mcc_SetConfigParams(0, 10, 1);
    mcc_SetConfigParams(2, 1, 10);
    EXPECT_EQ(mcc_CfgGetRxDrainStep(2), 0);
    EXPECT_EQ(mcc_CfgGetMinChannelTime(2), 10);
    mcc_DumpConfig();
    mcc_DebugMemTrace();
  });
  EXPECT_TRUE(wlan_test::logged("Invalid Configuration value min :5 to max :20"));
  EXPECT_TRUE(wlan_test::logged("Invalid Configuration value min :1 to max :5"));
  EXPECT_TRUE(wlan_test::logged("Uknown configuration parameter : 10 "));
  EXPECT_TRUE(wlan_test::logged("Invalid slotIdx : 2 "));
  EXPECT_TRUE(wlan_test::logged("MCC Configuration parameter for slotIdx 0"));
  EXPECT_TRUE(wlan_test::logged("MCC Configuration parameter for slotIdx 1"));
  EXPECT_TRUE(wlan_test::logged("scheduleTimeSlice = 20"));
  EXPECT_TRUE(wlan_test::logged("MCC_DEBUG_MEM_TRACE was not in compilation flag"));
}

// Every ranged parameter: one under its minimum and one over its maximum are refused with
// its own range in the message, both ends are stored; a slot parameter lands in the slot
// named only, a global one is seen from both slots.
FW_TEST(Mcc, ConfigurationRanges) {
  Mcc N(chip);
  struct Row {
    uint32_t id;
    bool global;
    uint32_t lo, hi, dflt;
    uint8_t (*get)(uint8_t slot);
  };
  const Row rows[] = {
      {1, true, 5, 20, 10, [](uint8_t) { return mcc_CfgGetScheduleTimeSlice(); }},
      {2, true, 1, 15, 9, [](uint8_t) { return mcc_CfgGetMaxNullSendTime(); }},
      {3, false, 1, 10, 1, mcc_CfgGetTxEarlyStopTime},
      {4, false, 1, 15, 5, mcc_CfgGetRxDrainTime},
      {5, true, 1, 20, 4, [](uint8_t) { return mcc_CfgGetChannelSwitchTime(); }},
      {6, false, 5, 20, 10, mcc_CfgGetMinChannelTime},
      {7, false, 1, 5, 3, mcc_CfgGetParkBeforeTbttTime},
      {8, false, 5, 15, 10, mcc_CfgGetMinChannelTimeAfterDtimTbtt},
      {9, false, 1, 3, 2, mcc_CfgGetTooCloseMargin},
      {12, false, 1, 5, 2, mcc_CfgGetRxDrainStep},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    const std::string range =
        "Invalid Configuration value min :" + std::to_string(r.lo) + " to max :" + std::to_string(r.hi);
    const uint32_t refused = wlan_test::logged_count(range.c_str());
    uint8_t seen[4] = {};
    N.on([&] {
      mcc_SetConfigDefaults(0);
      mcc_SetConfigDefaults(1);
      seen[0] = r.get(1);
      mcc_SetConfigParams(1, r.id, r.lo - 1);
      mcc_SetConfigParams(1, r.id, r.hi + 1);
      seen[1] = r.get(1);
      mcc_SetConfigParams(1, r.id, r.lo);
      seen[2] = r.get(1);
      mcc_SetConfigParams(1, r.id, r.hi);
      seen[3] = r.get(1);
    });
    EXPECT_EQ(seen[0], r.dflt);
    EXPECT_EQ(seen[1], r.dflt);
    EXPECT_EQ(seen[2], r.lo);
    EXPECT_EQ(seen[3], r.hi);
    EXPECT_EQ(r.get(0), r.global ? r.hi : r.dflt);
    EXPECT_EQ(wlan_test::logged_count(range.c_str()), refused + 2);
  }
}

// The adaptive RX drain feature follows HAL configuration item 115 whenever the defaults
// are set: 0 there keeps the schemes from switching the drain on.
FW_TEST(Mcc, AdaptiveDrainFeatureFollowsItem115) {
  Mcc N(chip);
  for (uint32_t v : {0u, 1u, 0u}) {
    SCOPED_TRACE(v);
    uint8_t got = 9;
    N.on([&] {
      const std::vector<uint8_t> list = wlan_test::cfg_rec(115, wlan_test::u32v(v));
      wlan_hal_cfg_update(halGetMacContext(), static_cast<uint32_t>(list.size()), list.data());
      ASSERT_EQ(halCfg_Value(halGetMacContext(), 115), v);
      mcc_SetConfigDefaults(0);
      got = mcc_CfgGetEnableAdaptiveRxDrainFeature();
    });
    EXPECT_EQ(got, v);
  }
}

// The defaults of the block and of a slot, the answers for a slot index of 2, the on/off
// parameters (any non-zero value stores 1) and the setters.
FW_TEST(Mcc, ConfigurationDefaultsAndSwitches) {
  Mcc N(chip);
  N.on([] {
    mcc_SetConfigDefaults(0);
    mcc_SetConfigDefaults(1);
    EXPECT_EQ(mcc_CfgGetScheduleTimeSlice(), 10);
    EXPECT_EQ(mcc_CfgGetMaxNullSendTime(), 9);
    EXPECT_EQ(mcc_CfgGetChannelSwitchTime(), 4);
    EXPECT_EQ(mcc_CfgGetEnableAdaptiveRxDrainFeature(), 1);  // HAL item 115's default
    EXPECT_EQ(mcc_CfgGetEnableCTS2SELFMode(), 1);
    EXPECT_EQ(mcc_CfgGetEnableNullPmSwBackoff(), 1);
    EXPECT_EQ(mcc_IsNullBackoffWaAllowed(), 1u);
    EXPECT_EQ(mcc_GetBssPm1Timeout(0), 9u);
    // Slot 1's record and the answers for slot 2, in the record's order.
    const uint8_t slot1[9] = {mcc_CfgGetRxDrainTime(1),   mcc_CfgGetEnableAdaptiveRxDrain(1),
                              mcc_CfgGetRxDrainStep(1),   mcc_CfgGetTxEarlyStopTime(1),
                              mcc_CfgGetMinChannelTime(1), mcc_CfgGetMaxAllowanceChannelTime(1),
                              mcc_CfgGetTooCloseMargin(1), mcc_CfgGetParkBeforeTbttTime(1),
                              mcc_CfgGetMinChannelTimeAfterDtimTbtt(1)};
    const uint8_t slot2[9] = {mcc_CfgGetRxDrainTime(2),   mcc_CfgGetEnableAdaptiveRxDrain(2),
                              mcc_CfgGetRxDrainStep(2),   mcc_CfgGetTxEarlyStopTime(2),
                              mcc_CfgGetMinChannelTime(2), mcc_CfgGetMaxAllowanceChannelTime(2),
                              mcc_CfgGetTooCloseMargin(2), mcc_CfgGetParkBeforeTbttTime(2),
                              mcc_CfgGetMinChannelTimeAfterDtimTbtt(2)};
    const std::vector<uint8_t> want1 = {5, 0, 2, 1, 10, 100, 2, 3, 10}, want2 = {5, 0, 0, 1, 10, 100, 2, 3, 10};
    EXPECT_EQ(std::vector<uint8_t>(slot1, slot1 + 9), want1);
    EXPECT_EQ(std::vector<uint8_t>(slot2, slot2 + 9), want2);

    // Parameter 11 copies the longest NULL send time into the drain time of its slot only.
    mcc_SetConfigParams(0, 2, 12);
    mcc_SetConfigParams(1, 4, 7);
    mcc_SetConfigParams(0, 11, 3);
    EXPECT_EQ(mcc_CfgGetEnableAdaptiveRxDrain(0), 1);
    EXPECT_EQ(mcc_CfgGetRxDrainTime(0), 12);
    EXPECT_EQ(mcc_CfgGetEnableAdaptiveRxDrain(1), 0);
    EXPECT_EQ(mcc_CfgGetRxDrainTime(1), 7);
    EXPECT_EQ(mcc_GetBssPm1Timeout(1), 12u);
    for (uint32_t id : {13u, 14u}) {
      mcc_SetConfigParams(1, id, 0);
      EXPECT_EQ(id == 13 ? mcc_CfgGetEnableNullPmSwBackoff() : mcc_CfgGetEnableCTS2SELFMode(), 0) << id;
      mcc_SetConfigParams(0, id, 7);
      EXPECT_EQ(id == 13 ? mcc_CfgGetEnableNullPmSwBackoff() : mcc_CfgGetEnableCTS2SELFMode(), 1) << id;
    }
    mcc_SetConfigParams(1, 13, 0);
    EXPECT_EQ(mcc_IsNullBackoffWaAllowed(), 0u);
    // A slot index of 2 is refused for global parameters too.
    mcc_SetConfigParams(2, 13, 1);
    mcc_SetConfigParams(2, 2, 5);
    EXPECT_EQ(mcc_CfgGetEnableNullPmSwBackoff(), 0);
    EXPECT_EQ(mcc_CfgGetMaxNullSendTime(), 12);

    // The setters: flags store 0 or 1, a slot index of 2 changes nothing.
    mcc_CfgSetEnableAdaptiveRxDrain(1, 9);
    EXPECT_EQ(mcc_CfgGetEnableAdaptiveRxDrain(1), 1);
    mcc_CfgSetEnableCTS2SELFMode(9);
    EXPECT_EQ(mcc_CfgGetEnableCTS2SELFMode(), 1);
    mcc_CfgSetRxDrainTime(1, 14);
    mcc_CfgSetRxDrainTime(2, 1);
    mcc_CfgSetEnableAdaptiveRxDrain(2, 1);
    EXPECT_EQ(mcc_CfgGetRxDrainTime(1), 14);
    EXPECT_EQ(mcc_CfgGetRxDrainTime(0), 12);
    EXPECT_EQ(mcc_CfgGetRxDrainTime(2), 5);
    EXPECT_EQ(mcc_CfgGetEnableAdaptiveRxDrain(2), 0);
    mcc_SetConfigParams(0, 0, 1);
    mcc_SetConfigParams(0, 15, 1);
  });
  EXPECT_TRUE(wlan_test::logged("Uknown configuration parameter : 0 "));
  EXPECT_TRUE(wlan_test::logged("Uknown configuration parameter : 15 "));
}

// --- Policy maker --------------------------------------------------------------------------------------

// Writes the newest history entry's loads and CCA and decides.
uint32_t decide(uint32_t l0, uint32_t l1) {
  mccPolicyStateRec& p = mccPolicyState;
  p.historyIdx = p.historyIdx >= 10 ? 1 : static_cast<uint8_t>(p.historyIdx + 1);
  p.slot[0].load[p.historyIdx] = l0;
  p.slot[1].load[p.historyIdx] = l1;
  p.slot[0].cca[p.historyIdx] = p.slot[1].cca[p.historyIdx] = 0;
  return mcc_PolicyMakerDecide();
}

FW_TEST(Mcc, PolicyMakerDecisions) {
  Mcc N(chip);
  halGetMacContext()->hal.mccAdaptiveSched = 1;
  N.on([] { mcc_Init(); });
  N.add_both();
  N.on([] {
    mcc_SetCredentialPair(0, 120);
    EXPECT_EQ(decide(3, 4), 1u);
    EXPECT_EQ(decide(3, 4), 1u);
    EXPECT_EQ(decide(3, 4), 2u);
    EXPECT_EQ(mcc_GetCredential(0), 100);
    EXPECT_EQ(mcc_GetCredential(1), 100);
    EXPECT_EQ(decide(50, 3), 3u);
    EXPECT_EQ(mcc_GetCredential(0), 120);
    EXPECT_EQ(mcc_GetCredential(1), 80);
    // 150/50 and another step: 170 lies past chMaxCredential 160.
    mcc_SetCredentialPair(0, 150);
    mccPolicyState.decision[mccPolicyState.historyIdx].code = 1;
    EXPECT_EQ(decide(50, 3), 3u);
    EXPECT_EQ(mcc_GetCredential(0), 150);
    // algorithm 0 decides and logs but never applies.
    mcc_SetCredentialPair(0, 100);
    mcc_PolicyMakerSetConfig(1, 0);
    mccPolicyState.decision[mccPolicyState.historyIdx].code = 1;
    EXPECT_EQ(decide(50, 3), 3u);
    EXPECT_EQ(mcc_GetCredential(0), 100);
    mcc_PolicyMakerSetConfig(17, 0);
    mcc_PolicyMakerSetConfig(18, 0);
  });
  EXPECT_TRUE(wlan_test::logged("algorithm 0"));
  EXPECT_TRUE(wlan_test::logged("Unknown CFG 18"));
}

// Both loads above the idle mark: the give-back after a code 3 (4, then two held
// decisions, 9), a heavily used slot with less than 100 credits (5, by load or CCA, with
// the correction raising the smaller credential's load), a starved donor (7) and a busier
// slot with more CCA (6); the new credentials as the decision table gives them.
FW_TEST(Mcc, PolicyMakerDecisionCodesWithBothSlotsBusy) {
  Mcc N(chip);
  halGetMacContext()->hal.mccAdaptiveSched = 1;
  N.on([] { mcc_Init(); });
  N.add_both();
  struct Row {
    uint8_t k0;
    uint32_t l0, l1, c0, c1, t0, t1;
    uint8_t previous;  // the code recorded at the previous history entry
    uint32_t code;
    int32_t after0;  // slot 0's credential after the decision (slot 1 has 200 - it)
    int64_t q0 = -1, q1 = -1;  // the throughputs of the previous entry (-1: as now)
  } rows[] = {
      {100, 80, 40, 0, 0, 0, 0, 1, 1, 100},     // heavy slot 0 at 100 credits, no CCA lead: nothing
      {100, 80, 40, 50, 10, 0, 0, 1, 6, 120},   // the busier slot has more CCA: it gains
      {100, 80, 40, 50, 10, 0, 250, 1, 7, 120}, // slot 1 out-runs the donor by 250: the donor gains
      {100, 80, 40, 50, 10, 100, 150, 1, 7, 120, 120, 100},  // slot 1 rose while the donor fell
      {100, 80, 40, 50, 10, 100, 150, 1, 6, 120, 100, 100},  // slot 1 rose, the donor held: not starved
      {110, 80, 40, 50, 10, 250, 0, 1, 7, 90},  // slot 1 the donor (lower credential), out-run by 250
      {90, 80, 40, 0, 0, 0, 0, 1, 5, 110},      // slot 0 heavy below 100 credits
      {90, 40, 40, 77, 0, 0, 0, 1, 5, 110},     // by CCA: 77 raised by 5 % to 80
      {90, 40, 40, 76, 0, 0, 0, 1, 1, 90},      // 76 raised to 79: not heavy
      {110, 40, 66, 0, 0, 0, 0, 1, 1, 110},     // slot 1 below 100 credits: 66 raised by 5 % to 69
      {110, 40, 67, 0, 0, 0, 0, 1, 5, 90},      // 67 raised to 70: heavy, slot 1 gains
      {100, 40, 40, 0, 0, 0, 0, 3, 4, 100},     // after a code 3: both back to 100
  };
  for (const Row& r : rows) {
    uint32_t code = 0;
    int32_t k0 = 0;
    N.on([&] {
      mccPolicyStateRec& p = mccPolicyState;
      mcc_SetCredentialPair(0, r.k0);
      p.holdFlag = 0, p.holdCounter = 0, p.lowLoadCounter = 0;
      p.decision[p.historyIdx].code = r.previous;
      const uint8_t q = p.historyIdx;
      p.historyIdx = p.historyIdx >= 10 ? 1 : static_cast<uint8_t>(p.historyIdx + 1);
      p.slot[0].tput[p.historyIdx] = r.t0;
      p.slot[1].tput[p.historyIdx] = r.t1;
      p.slot[0].tput[q] = r.q0 < 0 ? r.t0 : static_cast<uint32_t>(r.q0);
      p.slot[1].tput[q] = r.q1 < 0 ? r.t1 : static_cast<uint32_t>(r.q1);
      p.slot[0].load[p.historyIdx] = r.l0;
      p.slot[1].load[p.historyIdx] = r.l1;
      p.slot[0].cca[p.historyIdx] = r.c0;
      p.slot[1].cca[p.historyIdx] = r.c1;
      code = mcc_PolicyMakerDecide();
      k0 = mcc_GetCredential(0);
    });
    EXPECT_EQ(code, r.code) << int{r.k0} << " " << r.l0 << "/" << r.l1 << " cca " << r.c0 << "/" << r.c1;
    EXPECT_EQ(k0, r.after0) << int{r.k0} << " " << r.l0 << "/" << r.l1 << " cca " << r.c0 << "/" << r.c1;
  }
  // After the give-back two decisions are held (9), the third decides again.
  std::vector<uint32_t> held;
  N.on([&] {
    for (auto& slot : mccPolicyState.slot) std::fill(std::begin(slot.tput), std::end(slot.tput), 0u);
    for (int i = 0; i < 3; ++i) held.push_back(decide(80, 40));
  });
  EXPECT_EQ(held, (std::vector<uint32_t>{9, 9, 1}));
}

// The beacon debug entries: the miss counters reset, the sync trigger for a BSS whose
// beacons are not its own, and the refusals of an index past the two BSSs or not set up.
FW_TEST(Mcc, BeaconDebugEntries) {
  Mcc N(chip);
  N.add_both();
  mccBeaconInfo& i = mccContext.bssInfo[1].beaconInfo;
  ASSERT_NE(i.valid, 0);
  const uint8_t valid = i.valid;
  i.numBcnMiss = 7, i.numConsecutiveBcnMiss = 3, i.recordMissedBcn = 2;
  i.recordConsecMissedBcn[4] = 9;
  i.bcnProperty &= static_cast<uint8_t>(~MCC_BCN_SELF);
  i.bcnSyncState = 0;
  N.on([] {
    mcc_ResetNumMissBcn(1);
    mcc_DumpTriggerSynchBeacon(1);
    mcc_ResetNumMissBcn(MCC_MAX_BSS);
    mcc_DumpTriggerSynchBeacon(MCC_MAX_BSS);
  });
  EXPECT_EQ(i.numBcnMiss, 0u);
  EXPECT_EQ(i.numConsecutiveBcnMiss, 0u);
  EXPECT_EQ(i.recordMissedBcn, 0u);
  EXPECT_EQ(i.recordConsecMissedBcn[4], 0u);
  EXPECT_EQ(i.bcnSyncState & MCC_SYNC_DEBUG, MCC_SYNC_DEBUG);
  EXPECT_TRUE(wlan_test::logged("mcc_ResetNumMissBcn: bssIdx 2 exceeds max 2"));
  EXPECT_TRUE(wlan_test::logged("mcc_DumpTriggerSynchBeacon: bssIdx 2 exceeds max 2"));
  // Its own beacons are not synchronised; a BSS not set up is refused.
  i.bcnProperty |= MCC_BCN_SELF;
  i.bcnSyncState = 0;
  i.numBcnMiss = 5;
  N.on([] { mcc_DumpTriggerSynchBeacon(1); });
  EXPECT_EQ(i.bcnSyncState, 0);
  i.valid = 0;
  N.on([] {
    mcc_ResetNumMissBcn(1);
    mcc_ResetTsfTickDiff(1);
  });
  EXPECT_EQ(i.numBcnMiss, 5u);
  EXPECT_TRUE(wlan_test::logged("mcc_ResetNumMissBcn: bssIdx 1 is not initialized"));
  EXPECT_TRUE(wlan_test::logged("mcc_ResetTsfTickDiff: bssIdx 1 is not initialized"));
  i.valid = valid;
}

// The policy maker on what the chip and the host give it: MCC switches between the
// station on 6 and the group owner on 36 on virtual time (the access point
// acknowledging each NULL), the class A counters sampled at every switch read the
// medium busy 50 % on 6 and 3 % on 36 (the CCA counter 0xfb0814cc), and each pair
// of 0x136 messages reports the receive time of the access point and of the group
// owner's client. Loads of 50 % and 3 % move 20 credits to the station (120/80,
// code 3); then loads of 3 % and 4 % three times over give back 100/100 (code 2).
FW_TEST(Mcc, PolicyMakerOnMessagesAndCounters) {
  Mcc N(chip);
  halGetMacContext()->hal.mccAdaptiveSched = 1;
  uint8_t client = 0;
  N.on([&] {
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0x6b, 2};
    ASSERT_EQ(halTable_GetStaId(N.pMac, 1, kGoBssid, mac, &client, 0), 0u);
  });
  N.sta(client).flags |= 1;
  N.sta(client).bssIdx = 1;
  N.sta(client).staType = 1;
  N.on([] { mcc_Init(); });
  N.add_both();
  N.on([] { mcc_ForceBssIdx(1, 0); });
  ASSERT_EQ(mcc_PolicyMakerIsEnabled(), 1u);
  // The medium follows the channel the radio is tuned to.
  sim::Register& guard = chip.memory().reg(kRegGuard);
  auto prior = guard.on_write;
  guard.on_write = [&, prior](uint32_t old, uint32_t written) {
    if (prior) prior(old, written);
    if ((old & ~written) >> 31) chip.wlan().mtu().set_cca_duty(halPhyState.curChannel == 6 ? 50 : 3);
  };
  chip.wlan().mtu().set_cca_duty(N.phy_channel() == 6 ? 50 : 3);
  size_t seen = 0;
  auto run = [&](uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) {
      N.ms(1);
      for (const std::vector<sim::TxFrame>& f = N.tx.frames(); seen < f.size(); ++seen)
        if (f[seen].queue != sim::kTxTemplateQueue) N.tx.complete(0);
    }
  };
  // Twenty switches fill both slots' class A samples: the dwell share and the CCA.
  for (int i = 0; i < 40 && mccPolicyState.avgClassAHistoryCount < 2; ++i) run(50);
  ASSERT_GE(mccPolicyState.avgClassAHistoryCount, 2);
  const mccPolicySlot& s0 = mccPolicyState.slot[0];
  const mccPolicySlot& s1 = mccPolicyState.slot[1];
  // A slot's sample runs from one switch to the next, across the retuning: a little
  // of the other channel's medium is in each.
  EXPECT_GE(s0.ccaPct, 40u);
  EXPECT_LE(s0.ccaPct, 50u);
  EXPECT_GE(s1.ccaPct, 2u);
  EXPECT_LE(s1.ccaPct, 10u);
  ASSERT_GT(s0.dwellShare, 0u);
  ASSERT_GT(s1.dwellShare, 0u);

  // One 0x136 message: receive times giving each slot its load (percent of its dwell).
  constexpr uint32_t kDuration = 1000000;
  auto message = [&](uint32_t load0, uint32_t load1) {
    const uint32_t eff0 = s0.dwellShare * kDuration / 100, eff1 = s1.dwellShare * kDuration / 100;
    std::vector<uint8_t> m(MCC_CLASSB_LEN, 0);
    hal_bytes::st16(m.data(), 0x136);
    hal_bytes::st16(m.data() + 2, MCC_CLASSB_LEN);
    hal_bytes::st32(m.data() + 8, kDuration);
    hal_bytes::st32(m.data() + 12 + 20 * kAp + 16, (load0 * eff0 + 99) / 100);
    hal_bytes::st32(m.data() + 12 + 20 * client + 16, (load1 * eff1 + 99) / 100);
    N.on([&] {
      void* buf = nullptr;
      WCONN_Util_CommandBufferMalloc(MCC_CLASSB_LEN, &buf);
      std::memcpy(buf, m.data(), MCC_CLASSB_LEN);
      slmMsgDispatch(buf, MCC_CLASSB_LEN);
    });
  };
  auto decision = [&] { return mccPolicyState.decision[mccPolicyState.historyIdx]; };
  const uint8_t entry = mccPolicyState.historyIdx;
  message(50, 3);
  message(50, 3);
  EXPECT_EQ(mccPolicyState.historyIdx, entry % 10 + 1) << "every second message a new history entry (1 to 10)";
  EXPECT_EQ(s0.load[mccPolicyState.historyIdx], 50u);
  EXPECT_EQ(s1.load[mccPolicyState.historyIdx], 3u);
  EXPECT_EQ(decision().code, 3);
  EXPECT_EQ(mcc_GetCredential(0), 120);
  EXPECT_EQ(mcc_GetCredential(1), 80);
  for (uint8_t want : {1, 1, 2}) {
    message(3, 4);
    message(3, 4);
    EXPECT_EQ(decision().code, want);
  }
  EXPECT_EQ(mcc_GetCredential(0), 100);
  EXPECT_EQ(mcc_GetCredential(1), 100);
  guard.on_write = prior;
}

// Message 0x136 of 831 or 833 bytes is dropped and counted; 832 is taken.
FW_TEST(Mcc, PolicyMakerClassBMessageLength) {
  Mcc N(chip);
  halGetMacContext()->hal.mccAdaptiveSched = 1;
  N.on([] { mcc_Init(); });
  N.add_both();
  for (uint32_t len : {831u, 833u, 832u}) {
    std::vector<uint8_t> m(len, 0);
    m[0] = 0x36;
    m[1] = 0x01;
    m[2] = static_cast<uint8_t>(len);
    m[3] = static_cast<uint8_t>(len >> 8);
    uint32_t r = 9;
    N.on([&] {
      void* buf = nullptr;
      WCONN_Util_CommandBufferMalloc(len, &buf);
      std::memcpy(buf, m.data(), len);
      r = slmMsgDispatch(buf, len);
    });
    (void)r;
  }
  EXPECT_EQ(mccPolicyState.classBReceived, 3u);
  EXPECT_EQ(mccPolicyState.classBDropped, 2u);
  EXPECT_TRUE(wlan_test::logged("Invalid len 831 expected 832"));
}

// A BSS's MCC session is absent while MCC serves the other channel slot; without MCC,
// and in the slot on air, it is present.
FW_TEST(Mcc, SessionAbsentWhileTheOtherSlotIsOnAir) {
  Mcc N(chip);
  uint32_t before = 9, station = 9, owner = 9, none = 9;
  N.on([&] { before = slmMccIsAbsent(&N.bss(0)); });
  N.add_both();
  N.on([&] {
    ASSERT_EQ(mcc_GetCurSlot(), 1);
    station = slmMccIsAbsent(&N.bss(0));
    owner = slmMccIsAbsent(&N.bss(1));
    none = slmMccIsAbsent(nullptr);
  });
  EXPECT_EQ(before, 0u) << "no MCC yet";
  EXPECT_EQ(station, 1u) << "slot 0 waits while slot 1 is on air";
  EXPECT_EQ(owner, 0u);
  EXPECT_EQ(none, 0u);
}

// The policy maker's configuration by index: each index stores its parameter (its
// name and value in the log and in the dump), 17 restores the defaults, 18 is
// unknown.
FW_TEST(Mcc, PolicyMakerConfigurationByIndex) {
  Mcc N(chip);
  halGetMacContext()->hal.mccAdaptiveSched = 1;
  N.on([] { mcc_Init(); });
  const struct {
    uint32_t index;
    const char* name;
    uint32_t value, def;
  } rows[] = {
      {1, "algorithm", 0, 1},           {2, "chMinCredential", 41, 40},    {3, "chMaxCredential", 161, 160},
      {4, "chMinCredentialChange", 21, 20}, {5, "ccaLoWatermark", 31, 30}, {6, "ccaMidWatermark", 51, 50},
      {7, "ccaHighWatermark", 81, 80},  {8, "correction", 5, 4},           {9, "verboseLog", 1, 0},
      {10, "chLoadLoWatermark", 6, 5},  {11, "chLoadMidWatermark", 31, 30}, {12, "chLoadHiWatermark", 71, 70},
      {13, "chLoadMinimumDelta", 21, 20}, {14, "minimumTputP2P", 70000, 180}, {15, "noiseWeight", 99, 100},
      {16, "minimumTput", 90000, 200},
  };
  auto line = [](uint32_t index, const char* name, uint32_t value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "[%2u] %s %u", index, name, value);
    return std::string(buf);
  };
  N.on([&] {
    for (const auto& r : rows) mcc_PolicyMakerSetConfig(r.index, r.value);
    mcc_PolicyMakerDumpConfig();
  });
  for (const auto& r : rows) {
    EXPECT_TRUE(wlan_test::logged((std::string(r.name) + " " + std::to_string(r.value)).c_str())) << r.name;
    EXPECT_TRUE(wlan_test::logged(line(r.index, r.name, r.value).c_str())) << r.name;
  }
  EXPECT_TRUE(wlan_test::logged(line(0, "adaptiveSchedEnabled", 1).c_str()));
  EXPECT_TRUE(wlan_test::logged("[17] Restore default configuration"));
  EXPECT_EQ(mccPolicyCfg.minimumTputP2P, 70000u);
  EXPECT_EQ(mccPolicyCfg.minimumTput, 90000u);
  EXPECT_EQ(mccPolicyCfg.chMinCredential, 41);
  EXPECT_EQ(mccPolicyCfg.noiseWeight, 99);
  // 17: the defaults again (the enable kept), dumped under their indices.
  const uint32_t dumps = wlan_test::logged_count("Restore default configuration");
  N.on([] {
    mcc_PolicyMakerSetConfig(17, 0);
    mcc_PolicyMakerSetConfig(18, 5);
    mcc_PolicyMakerDumpConfig();
  });
  EXPECT_GT(wlan_test::logged_count("Restore default configuration"), dumps);
  EXPECT_TRUE(wlan_test::logged("Unknown CFG 18"));
  for (const auto& r : rows) EXPECT_TRUE(wlan_test::logged(line(r.index, r.name, r.def).c_str())) << r.name;
  EXPECT_EQ(mccPolicyCfg.adaptiveSchedEnabled, 1);
  EXPECT_EQ(mccPolicyCfg.holdCount, 3);
  EXPECT_EQ(mccPolicyCfg.minimumTput, 200u);
}

}  // namespace
