// The wake entry by state, the wake-up lead with and without NV data, the security
// header length and the setters; beacon early termination and the beacon-tracking
// reset at BMPS entry. On a started WLAN with BSS 0 a station BSS dozing in BMPS.
#include <gtest/gtest.h>

#include "firmware_test.h"
#include "hal_ps.h"
#include "hal_table_entries.h"
#include "pwrsave_beacon.h"
#include "pwrsave_chip.h"
#include "pwrsave_engine.h"
#include "pwrsave_pwrdown_seq.h"
#include "pwrsave_sleep_test_support.h"
#include "hal_context.h"
#include "hal_core.h"
#include "phy_rf_config.h"
#include "slm_coex.h"
#include "slm_sw_templates.h"
#include "pwrsave_settings.h"
#include "wlan_test_support.h"
#include "wlan_util_io.h"

namespace {

using wlan_test::Rig;

struct SetRig {
  explicit SetRig(sim::Chip& c) : rig(c) {
    rig.open_and_start();
    rig.host.component([&] {
      tHalBssEntry& b = pwrsave_test::station_bss0();
      b.peerStaIdx = 1;
      b.beaconInterval = 100;
      PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(0);
      p.uBssPsFlags = BSS_PS_BMPS;
      p.bmpsState = BMPS_STATE_DOZE;
      pwrsave_test::hold_chip_up();
    });
    pwrsave_test::clear_hw_events();
  }
  tHalBssEntry& bss() { return hal_table::g_bss[0]; }
  void on(const std::function<void()>& f) {
    rig.host.component(f);
    rig.chip.run_until_idle();
  }
  Rig rig;
};

}  // namespace

FW_TEST(PwrSaveSettings, WakeStates) {
  SetRig R(chip);
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  // 3: the chip is up, nothing is requested.
  R.on([] { EXPECT_EQ(PwrSave_HandleWakeState(PWRSAVE_XS_CHIP_UP), 0u); });
  EXPECT_EQ(pwrsave_test::chip_pwr_ups(), 1u);
  EXPECT_EQ(gPwrSaveDownSeqStats.jobs, 0u);
  EXPECT_FALSE(g.retryTimer.active);
  // 0: the power-up job keeps the DXE channels and lets the next host wake post again.
  g.bWakeJobPending = 1;
  uint32_t ch0 = 0, ch4 = 0;
  R.on([&] {
    EXPECT_EQ(PwrSave_HandleWakeState(PWRSAVE_XS_PWRUP_JOB), 0u);
    ch0 = WLAN_Util_RegRead(0xFB202400);
    ch4 = WLAN_Util_RegRead(0xFB202500);
  });
  EXPECT_EQ(g.bWakeJobPending, 0u);
  EXPECT_TRUE(g.dxeKeepTimer.active);
  EXPECT_EQ(ch0, 0x843E8A4Du) << "both host channels suspended";
  EXPECT_EQ(ch4, 0x853ECE4Du);
  EXPECT_EQ(gPwrSaveDownSeqStats.jobs, 0u);
  // Its 20 ms upkeep resumes both host channels.
  R.rig.chip.run_for(sim::Clock::kTicksPerSecond / 1000 * 25);
  R.on([&] {
    ch0 = WLAN_Util_RegRead(0xFB202400);
    ch4 = WLAN_Util_RegRead(0xFB202500);
  });
  EXPECT_EQ(ch0, 0x84368A4Du);
  EXPECT_EQ(ch4, 0x8536CE4Du);
  R.on([&] { CorexTimer_Stop(&g.dxeKeepTimer); });
  // 4: the retry timer runs for the HAL's retry period, then requests the power-down.
  R.on([] { PwrSave_HandleWakeState(PWRSAVE_XS_REG_ACCESS); });
  EXPECT_EQ(g.retryTimer.period, gHalFwConfig.retryPeriodMs);
  EXPECT_EQ(gHalFwConfig.retryPeriodMs, 3u);
  R.rig.chip.run_for(sim::Clock::kTicksPerSecond / 1000 * 10);
  EXPECT_EQ(gPwrSaveDownSeqStats.jobs, 1u);
  // Any other state requests the power-down at once.
  R.on([] { PwrSave_HandleWakeState(2); });
  EXPECT_EQ(gPwrSaveDownSeqStats.jobs, 2u);
}

FW_TEST(PwrSaveSettings, WakeLeadSecurityHeaderAndSetters) {
  SetRig R(chip);
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  // The link manager's start-up set the engine up.
  EXPECT_EQ(g.pFwConfig, &gHalFwConfig);
  EXPECT_EQ(g.bRegulateUseIntr, 1u);
  EXPECT_EQ(g.uBcnMissAssertLimit, 0x1FFFFFFFu);
  EXPECT_NE(g.hPwrSaveSync, nullptr);
  // The PHY's NV data (its legacy field block) holds a sleep-time overhead for a band
  // when the validity mask has the band's bit: band 1 bit 0 with the value at byte 56,
  // band 2 without an external PA bit 1 with the value at byte 58. Otherwise the
  // defaults, 700 us for band 2 with an external 5 GHz PA.
  struct Case {
    uint8_t band;
    uint8_t mask;
    uint16_t nv;
    uint8_t extPa5g;
    uint32_t lead;
  } cases[] = {{1, 0, 0, 0, 500},    {2, 0, 0, 0, 600},       {2, 0, 0, 1, 700},   {2, 2, 1234, 0, 1234},
               {1, 1, 900, 0, 900},  {1, 2, 900, 0, 500},     {2, 2, 0, 0, 600},   {3, 0, 0, 0, 77}};
  for (const Case& c : cases) {
    R.bss().rfBand = c.band;
    R.on([&] {
      uint8_t* fields = halGetMacContext()->hphy.nvCache;
      fields[71] = 0;
      fields[54] = 0xFF;
      fields[55] = c.mask;
      for (uint32_t at : {56u, 58u}) {
        fields[at] = static_cast<uint8_t>(c.nv);
        fields[at + 1] = static_cast<uint8_t>(c.nv >> 8);
      }
      phyRfConfig.extPA2G = 0;
      phyRfConfig.extPA5G = c.extPa5g;
    });
    g.uWakeLeadUs = 77;
    R.on([] { PwrSave_LoadWakeLead(0); });
    EXPECT_EQ(g.uWakeLeadUs, c.lead) << int(c.band) << " mask " << int(c.mask) << " nv " << c.nv << " pa "
                                     << int(c.extPa5g);
  }
  const uint32_t types[][2] = {{0, 0}, {4, 0}, {5, 8}, {6, 8}, {7, 8}, {8, 0}};
  for (const auto& t : types) {
    hal_table::g_sta[1].flags |= 1;
    hal_table::g_sta[1].encType = t[0];
    uint32_t len = 99;
    R.on([&] { len = PwrSave_GetSecHdrLen(&R.bss()); });
    EXPECT_EQ(len, t[1]) << t[0];
  }
  PwrSave_SetWakeLead(900);
  EXPECT_EQ(g.uWakeLeadUs, 900u);
  PwrSave_SetNoPwrDownFlag(1);
  EXPECT_NE(g.uPsFlags & PS_FLAG_NO_PWRDOWN, 0u);
  PwrSave_SetNoPwrDownFlag(0);
  EXPECT_EQ(g.uPsFlags & PS_FLAG_NO_PWRDOWN, 0u);
  PwrSave_SetSkipCollapse(1);
  EXPECT_NE(g.uPsFlags2 & 0x2000u, 0u);
  PwrSave_SetSkipCollapse(0);
  EXPECT_EQ(g.uPsFlags2 & 0x2000u, 0u);
  PwrSave_SetBcnMissAssert(12);
  EXPECT_EQ(g.uBcnMissAssertLimit, 12u);
  EXPECT_EQ(g.bBcnMissAssert, 1);
}

// The refresh gives the restore list's BET entries the values of the switch's present
// state; the switches without their restore update leave them alone.
FW_TEST(PwrSaveBeacon, RefreshBetEntriesTakesTheSwitchState) {
  SetRig R(chip);
  // The two value words of the restore list the engine's look-up would have found.
  struct Slots {
    uint32_t rxp = 0, bet = 0;
    Slots() { gPwrSaveAduSlots = {}, gPwrSaveAduSlots.rxpCfg = &rxp, gPwrSaveAduSlots.bet = &bet; }
    ~Slots() { gPwrSaveAduSlots = {}; }
  } slots;
  uint32_t& rxpSlot = slots.rxp;
  uint32_t& betSlot = slots.bet;
  R.bss().psParams.uPsFeatures |= PS_FEAT_BET;
  R.bss().nwType = 0;
  uint32_t rxp = 0;
  R.on([&] {
    PwrSaveBmps_BetOn(0, &R.bss());
    PwrSaveUtility_RefreshBetEntries(&R.bss());
    rxp = WLAN_Util_RegRead(PWRSAVE_REG_RXP_CFG);
  });
  ASSERT_NE(rxp & PWRSAVE_RXP_CFG_BET, 0u);
  EXPECT_EQ(rxpSlot, rxp | 0x60000001u);
  EXPECT_EQ(betSlot, 3u);
  R.on([&] {
    PwrSaveBmps_BetOff(0);
    PwrSaveUtility_RefreshBetEntries(&R.bss());
    rxp = WLAN_Util_RegRead(PWRSAVE_REG_RXP_CFG);
  });
  EXPECT_EQ(rxp & PWRSAVE_RXP_CFG_BET, 0u);
  EXPECT_EQ(rxpSlot, rxp | 0x20000001u);
  EXPECT_EQ(betSlot, 15u);
}

FW_TEST(PwrSaveBeacon, BetOnAndOffWithTheirRestoreValues) {
  SetRig R(chip);
  static uint32_t rxpSlot, betSlot;
  rxpSlot = betSlot = 0;
  gPwrSaveAduSlots = {};
  gPwrSaveAduSlots.rxpCfg = &rxpSlot;
  gPwrSaveAduSlots.bet = &betSlot;
  auto regs = [&] {
    uint32_t v[2] = {};
    R.on([&] {
      v[0] = WLAN_Util_RegRead(PWRSAVE_REG_RXP_CFG);
      v[1] = WLAN_Util_RegRead(PWRSAVE_REG_BET);
    });
    return std::make_pair(v[0], v[1]);
  };
  // Without the BET feature, or on another network type, nothing changes.
  R.bss().psParams.uPsFeatures &= ~PS_FEAT_BET;
  R.on([&] { PwrSaveBmps_BetOn(1, &R.bss()); });
  EXPECT_EQ(betSlot, 0u);
  R.bss().psParams.uPsFeatures |= PS_FEAT_BET;
  R.bss().nwType = 2;
  R.on([&] { PwrSaveBmps_BetOn(1, &R.bss()); });
  EXPECT_EQ(betSlot, 0u);
  R.bss().nwType = 1;
  const uint32_t events = psHwEventLog.index;
  R.on([&] { PwrSaveBmps_BetOn(1, &R.bss()); });
  auto [rxp, bet] = regs();
  EXPECT_NE(rxp & PWRSAVE_RXP_CFG_BET, 0u);
  EXPECT_EQ(bet, PWRSAVE_BET_ON);
  EXPECT_EQ(rxpSlot, rxp | 0x60000001u);
  EXPECT_EQ(betSlot, PWRSAVE_BET_ON);
  EXPECT_EQ(psHwEventLog.rec[(events + 1) % PWRSAVE_HW_EVENT_RING].code, PWRSAVE_HW_EVENT_BET_ON);
  // Off without the restore update leaves the slots alone.
  R.on([] { PwrSaveBmps_BetOff(0); });
  std::tie(rxp, bet) = regs();
  EXPECT_EQ(rxp & PWRSAVE_RXP_CFG_BET, 0u);
  EXPECT_EQ(bet, PWRSAVE_BET_OFF);
  EXPECT_EQ(betSlot, PWRSAVE_BET_ON);
  R.on([] { PwrSaveBmps_BetOff(1); });
  EXPECT_EQ(rxpSlot, (rxp & ~PWRSAVE_RXP_CFG_BET) | 0x20000001u);
  EXPECT_EQ(betSlot, PWRSAVE_BET_OFF);
  gPwrSaveAduSlots = {};
}

FW_TEST(PwrSaveBeacon, InitBssPsStateResetsTrackingAndDropsHalfConfiguredFilters) {
  SetRig R(chip);
  PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(0);
  p.ullRefTbtt = p.ullBcnDtimTbtt = p.ullLastDtimTbtt = 123;
  p.uConsBcnMiss = 4;
  p.uBssPsFlags |= BSS_PS_BCN_WAIT | (3u << 19);
  p.aLiLevel[0].listenInterval = 4;
  p.uBssPsCtrl = 0;
  tHalBssPsParams& ps = R.bss().psParams;
  ps.keepAliveWord = 0x00123407;
  ps.uPsFeatures |= PS_FEAT_RSSI_FILTER | PS_FEAT_BCN_FILTER;
  ps.numBcnPerRssiAvg = 0;
  ps.bcnFilterPeriod = 5;
  const uint8_t rssiOff = gPwrSaveBcnStats.rssiFilterOff, bcnOff = gPwrSaveBcnStats.bcnFilterOff;
  R.on([&] { PwrSaveBmps_InitBssPsState(&R.bss()); });
  EXPECT_EQ(p.ullRefTbtt | p.ullBcnDtimTbtt | p.ullLastDtimTbtt, 0u);
  EXPECT_EQ(p.uConsBcnMiss, 0u);
  EXPECT_EQ(p.ucDtimSkip, 7);
  EXPECT_EQ(p.uBcnSinceReset, 5u);
  EXPECT_EQ((p.uBcnIntvWord >> 13) & 0xFFFF, 100u);
  EXPECT_EQ(p.uBssPsFlags & (BSS_PS_BCN_WAIT | 0x7F80000u), 0u);
  EXPECT_NE(p.uBssPsFlags & BSS_PS_STARTED, 0u);
  EXPECT_EQ(p.uBcnWaitBudget, 7u);
  EXPECT_EQ(ps.uPsFeatures & PS_FEAT_RSSI_FILTER, 0u);
  EXPECT_EQ(gPwrSaveBcnStats.rssiFilterOff, rssiOff + 1);
  EXPECT_NE(ps.uPsFeatures & PS_FEAT_BCN_FILTER, 0u) << "its period is set";
  EXPECT_EQ(gPwrSaveBcnStats.bcnFilterOff, bcnOff);
  // The PS-Poll template is composed afresh (its descriptor word 0).
  uint32_t word0 = 0;
  R.on([&] { halReadDeviceMemory(slmPsPollCtsTemplates(0, SLM_TMPL_PS_POLL), &word0, 4); });
  EXPECT_EQ(word0, 0x2029ae9u);
}

// The BMPS entry clears the beacon-timing history, the open service period, the
// null-regulation bit and the RSSI samples, and gives the beacon wait a budget of the
// listen interval of the present level + 3 (3 below an interval of 2 or past level 2);
// the RSSI filter goes off when either of its two parameters is 0.
FW_TEST(PwrSaveBeacon, InitBssPsStateWaitBudgetAndClearedState) {
  SetRig R(chip);
  PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(0);
  struct Case {
    uint32_t level, li, budget;
  } cases[] = {{0, 1, 3}, {0, 2, 5}, {1, 0, 3}, {1, 9, 12}, {2, 3, 6}, {3, 4, 3}, {15, 4, 3}};
  for (const Case& c : cases) {
    for (uint32_t l = 0; l < 3; ++l) p.aLiLevel[l].listenInterval = 100;
    if (c.level < 3) p.aLiLevel[c.level].listenInterval = c.li;
    p.uBssPsCtrl = c.level << 10 | BSS_PS_CTRL_REGULATE_NULL | BSS_PS_CTRL_TIM;
    p.earlyWakeHist[0] = p.earlyWakeHist[49] = 77;
    p.earlyWakeHistIdx = 9;
    p.uMaxBcnAirUs = p.uLastLeftAdjUs = p.uDelivAcMask = 5;
    p.uapsdAcState = 2;
    p.bmpsState = BMPS_STATE_ACTIVE;
    p.uMissedAtLastCheck = p.uMissedWord = 3;
    p.ullBcnTsfReserved = 12345;
    p.rssi.ucNumRssiSamples = 4;
    p.rssi.rssiSum = 200;
    R.on([&] { PwrSaveBmps_InitBssPsState(&R.bss()); });
    EXPECT_EQ(p.uBcnWaitBudget, c.budget) << "level " << c.level << " interval " << c.li;
    EXPECT_EQ(p.uBssPsCtrl, c.level << 10 | BSS_PS_CTRL_TIM);
    EXPECT_EQ(p.earlyWakeHist[0] | p.earlyWakeHist[49], 0u);
    EXPECT_EQ(p.earlyWakeHistIdx, 0);
    EXPECT_EQ(p.uMaxBcnAirUs | p.uLastLeftAdjUs | p.uDelivAcMask | p.uapsdAcState, 0u);
    EXPECT_EQ(p.bmpsState, BMPS_STATE_DOZE);
    EXPECT_EQ(p.uMissedAtLastCheck | p.uMissedWord, 0u);
    EXPECT_EQ(p.ullBcnTsfReserved, 0u);
    EXPECT_EQ(p.rssi.ucNumRssiSamples, 0);
    EXPECT_EQ(p.rssi.rssiSum, 0);
  }
  struct Filter {
    uint32_t perAvg, period;
    bool kept;
  } filters[] = {{0, 4, false}, {4, 0, false}, {1, 1, true}};
  tHalBssPsParams& ps = R.bss().psParams;
  for (const Filter& f : filters) {
    ps.uPsFeatures |= PS_FEAT_RSSI_FILTER;
    ps.numBcnPerRssiAvg = static_cast<decltype(ps.numBcnPerRssiAvg)>(f.perAvg);
    ps.rssiFilterPeriod = static_cast<decltype(ps.rssiFilterPeriod)>(f.period);
    const uint8_t off = gPwrSaveBcnStats.rssiFilterOff;
    R.on([&] { PwrSaveBmps_InitBssPsState(&R.bss()); });
    EXPECT_EQ((ps.uPsFeatures & PS_FEAT_RSSI_FILTER) != 0, f.kept) << f.perAvg << "/" << f.period;
    EXPECT_EQ(gPwrSaveBcnStats.rssiFilterOff, off + (f.kept ? 0 : 1));
  }
  // The beacon filter without a period goes off.
  ps.uPsFeatures |= PS_FEAT_BCN_FILTER;
  ps.bcnFilterPeriod = 0;
  const uint8_t bcnOff = gPwrSaveBcnStats.bcnFilterOff;
  R.on([&] { PwrSaveBmps_InitBssPsState(&R.bss()); });
  EXPECT_EQ(ps.uPsFeatures & PS_FEAT_BCN_FILTER, 0u);
  EXPECT_EQ(gPwrSaveBcnStats.bcnFilterOff, bcnOff + 1);
  // No BSS: nothing happens.
  R.on([] { PwrSaveBmps_InitBssPsState(nullptr); });
}
