// The BMPS doze cycle through the started firmware: a station BSS in BMPS by the
// host's request, the RXP's beacon interrupts raised on the chip, job 26, the
// PS-Polls the transmit engine sends from the template and the NULL frames of the
// PM-frame sender read back from the simulated air (and by tshark where it is
// installed), the data windows on virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_air.h"
#include "cli_log.h"
#include "diag_test_support.h"
#include "hal_cfg.h"
#include "hal_core.h"
#include "hal_intr_regs.h"
#include "hal_ps.h"
#include "pwrsave_engine.h"
#include "slm_coex.h"
#include "pwrsave_rssi.h"
#include "pwrsave_rx.h"
#include "pwrsave_tidelink.h"
#include "pwrsave_timer.h"
#include "hal_clock.h"
#include "slm_fw_rx_wq.h"
#include "slm_net_test_support.h"
#include "slm_p2p_test_support.h"
#include "slm_pm_frm.h"
#include "slm_rx.h"
#include "slm_rxp_intr.h"
#include "slm_mgmt_frame.h"
#include "slm_sw_templates.h"
#include "wlan_util_io.h"

#include "pwrsave_doze_test_support.h"
#include "pwrsave_bmps_tsf.h"
#include "hal_rxp.h"

using namespace doze_test;

// CFG 51 = 2: the TIM sends a PS-Poll from the template and holds the firmware in the
// data path; More Data 1 asks for the next one, More Data 0 ends the exchange.
FW_TEST(PwrSaveDoze, LegacyPsPollFollowsMoreData) {
  Doze N(chip, 2);
  N.beacon_air(kPsBeaconAid);
  Doze::Air a = N.air();
  ASSERT_EQ(a.psPolls.size(), 1u);
  EXPECT_TRUE(a.nulls.empty());
  expect_ps_poll(a.psPolls[0]);
  EXPECT_EQ(N.eng().bmpsState, BMPS_STATE_PS_POLL);
  EXPECT_NE(slmFwDataPathMask & 1u << SLM_FWDP_PS, 0u) << "reason bit 1";
  EXPECT_TRUE(N.eng().udataTimer.active);
  EXPECT_TRUE(logged_any("slmIsrRxpTimBitSet : TIM INTR"));
  uint8_t stay = 9;
  N.now([&] { PwrSaveBmps_ProcessLegMoreDataBit(1, &stay, &N.bss(0)); });
  EXPECT_EQ(stay, 0);
  EXPECT_EQ(N.air().psPolls.size(), 1u) << "More Data 1: the next PS-Poll";
  EXPECT_EQ(N.eng().bmpsState, BMPS_STATE_PS_POLL);
  N.now([&] { PwrSaveBmps_ProcessLegMoreDataBit(0, &stay, &N.bss(0)); });
  EXPECT_TRUE(N.air().psPolls.empty());
  EXPECT_EQ(N.eng().bmpsState, BMPS_STATE_DOZE);
  EXPECT_FALSE(N.eng().udataTimer.active);
  EXPECT_EQ(N.eng().uPsPollCount, 2u);
}

// More Data during the PS-Poll exchange, one table: whether another PS-Poll goes (legacy
// below its maximum or asked to keep polling; U-APSD without dynamic WMM-PS and not
// trigger-all; dynamic WMM-PS in PM1 by the TIM AC and the count), a legacy station at
// its maximum goes to PM0, an MCC session paused defers the PS-Poll; More Data 0 ends
// the broadcast window.
FW_TEST(PwrSaveDoze, MoreDataDecidesTheNextPsPoll) {
  Doze N(chip, 2);
  struct Case {
    const char* what;
    uint32_t moreData, state, flags, ctrl;
    uint8_t count, dyn, pmMode, timAc, alg, session, mccPaused, bcastPending;
    size_t psPolls, nulls;
    uint32_t wantState;
    uint8_t stay;
  } cases[] = {
      {"legacy below the maximum", 1, BMPS_STATE_PS_POLL, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, BMPS_STATE_PS_POLL, 0},
      {"legacy at the maximum: PM0", 1, BMPS_STATE_PS_POLL, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, BMPS_STATE_PM0_SENT, 0},
      {"legacy at the maximum, asked to keep polling", 1, BMPS_STATE_PS_POLL, 0, BSS_PS_CTRL_USE_PS_POLL, 2, 0, 0, 0,
       0, 0, 0, 0, 1, 0, BMPS_STATE_PS_POLL, 0},
      {"U-APSD, not trigger-all", 1, BMPS_STATE_PS_POLL, BSS_PS_UAPSD, 0, 5, 0, 0, 0, 0, 0, 0, 0, 1, 0,
       BMPS_STATE_PS_POLL, 0},
      {"U-APSD, trigger-all", 1, BMPS_STATE_PS_POLL, BSS_PS_UAPSD | BSS_PS_TRIG_ALL, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0,
       BMPS_STATE_PS_POLL, 0},
      {"dynamic WMM-PS PM1, trigger-all, no TIM AC", 1, BMPS_STATE_PS_POLL, BSS_PS_UAPSD | BSS_PS_TRIG_ALL, 0, 0, 1,
       1, 0, 0, 0, 0, 0, 0, 0, BMPS_STATE_PS_POLL, 0},
      {"dynamic WMM-PS PM1, TIM AC", 1, BMPS_STATE_PS_POLL, BSS_PS_UAPSD | BSS_PS_TRIG_ALL, 0, 0, 1, 1, 1, 0, 0, 0, 0,
       1, 0, BMPS_STATE_PS_POLL, 0},
      {"dynamic WMM-PS, count below the maximum", 1, BMPS_STATE_PS_POLL, BSS_PS_UAPSD | BSS_PS_TRIG_ALL, 0, 0, 1, 1,
       1, 0x8, 0, 0, 0, 1, 0, BMPS_STATE_PS_POLL, 0},
      {"dynamic WMM-PS, count at the maximum", 1, BMPS_STATE_PS_POLL, BSS_PS_UAPSD | BSS_PS_TRIG_ALL, 0, 3, 1, 1, 1,
       0x8, 0, 0, 0, 0, 0xffff, 0xffffffff, 0},
      {"MCC paused defers the PS-Poll", 1, BMPS_STATE_PS_POLL, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0, BMPS_STATE_DOZE, 1},
      {"More Data 0 ends the broadcast window", 0, BMPS_STATE_BCAST, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
       BMPS_STATE_DOZE, 0},
      {"More Data 0 with a broadcast pending in DOZE", 0, BMPS_STATE_DOZE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,
       BMPS_STATE_DOZE, 0},
  };
  for (const Case& c : cases) {
    uint8_t stay = 9;
    N.now([&] {
      PwrSaveBssPsInfo& p = N.eng();
      tHalBssEntry& b = N.bss(0);
      p.uBssPsFlags = (p.uBssPsFlags & ~(BSS_PS_UAPSD | BSS_PS_TRIG_ALL)) | BSS_PS_BMPS | c.flags;
      p.uBssPsCtrl = (p.uBssPsCtrl & ~BSS_PS_CTRL_USE_PS_POLL) | c.ctrl;
      p.bmpsState = c.state;
      p.ucPsPollMoreData = c.count;
      p.bDynWmmPs = c.dyn;
      p.uUapsdCurrentPmMode = c.pmMode;
      p.ucTimAc = c.timAc;
      p.uSwitchToPm0Alg = c.alg;
      p.ucMaxPsPollInUapsd = 4;
      b.psParams.ucMaxPsPollBeforePm0 = 3;
      b.ucSessionId = c.session;
      p.bMccPaused = c.mccPaused;
      p.bMccPsPoll = 0;
      p.bBcastPending = c.bcastPending;
      if (c.state == BMPS_STATE_BCAST || c.bcastPending)
        CorexTimer_Start(&p.bdataTimer, 50, 0, 1, 0, PwrSaveBmps_BcastDataReceptionTimeoutHandler, &b);
      PwrSaveBmps_ProcessLegMoreDataBit(c.moreData, &stay, &b);
    });
    const Doze::Air a = N.air();
    PwrSaveBssPsInfo& p = N.eng();
    if (c.nulls != 0xffff) {  // 0xffff: the switch to PM0 is the U-APSD engine's, not looked at here
      EXPECT_EQ(a.psPolls.size(), c.psPolls) << c.what;
      EXPECT_EQ(a.nulls.size(), c.nulls) << c.what;
      EXPECT_EQ(p.bmpsState, c.wantState) << c.what;
    } else {
      EXPECT_TRUE(a.psPolls.empty()) << c.what;
    }
    EXPECT_EQ(stay, c.stay) << c.what;
    if (c.session == 2) {
      EXPECT_EQ(p.bMccPsPoll, 1) << c.what;
    }
    if (c.moreData == 0) {
      EXPECT_FALSE(p.bdataTimer.active) << c.what;
      EXPECT_EQ(p.bBcastPending, 0) << c.what;
    }
    N.now([&] {
      CorexTimer_Stop(&N.eng().udataTimer);
      CorexTimer_Stop(&N.eng().bdataTimer);
      N.bss(0).ucSessionId = 0;
    });
    if (!a.nulls.empty()) N.complete(0);
    N.air();
  }
}

// The retry limit 1 is "at most": the first PS-Poll and two more on UData timeouts, then
// DOZE and a power-down request.
FW_TEST(PwrSaveDoze, UnansweredPsPollsGiveUpAfterTheRetryLimit) {
  Doze N(chip, 2);
  EXPECT_EQ(gHalFwConfig.psPollRetryLimit, 1);
  N.beacon_air(kPsBeaconAid);
  EXPECT_EQ(N.air().psPolls.size(), 1u);
  const uint32_t downs = N.pwr_downs();
  N.ms(21);
  EXPECT_EQ(N.air().psPolls.size(), 1u);
  N.ms(21);
  EXPECT_EQ(N.air().psPolls.size(), 1u);
  EXPECT_EQ(N.eng().bmpsState, BMPS_STATE_PS_POLL);
  N.ms(21);
  EXPECT_TRUE(N.air().psPolls.empty());
  EXPECT_EQ(N.eng().bmpsState, BMPS_STATE_DOZE);
  EXPECT_EQ(N.pwr_downs(), downs + 1);
  // Coexistence asking to keep polling restarts the retries instead.
  N.beacon_air(kPsBeaconAid);
  N.air();
  slmCoexBssRecords[0].state = 1;
  // The link manager's coexistence falls back to session 0 with no session active.
  N.ms(21 * 3);
  EXPECT_EQ(N.air().psPolls.size(), 3u);
  EXPECT_EQ(N.eng().bmpsState, BMPS_STATE_PS_POLL);
}

// CFG 51 = 0: the TIM sends a NULL with PM=0; its acknowledgement opens the active
// window, traffic restarts it, none sends PM=1 and DOZE follows its acknowledgement.
FW_TEST(PwrSaveDoze, Pm0ActiveWindowAndBackToDoze) {
  Doze N(chip, 0);
  N.beacon_air(kPsBeaconAid);
  Doze::Air a = N.air();
  EXPECT_TRUE(a.psPolls.empty());
  ASSERT_EQ(a.nulls.size(), 1u);
  EXPECT_EQ(pm_bit(a.nulls[0]), 0);
  EXPECT_EQ(N.eng().bmpsState, BMPS_STATE_PM0_SENT);
  EXPECT_EQ(gPwrSaveGlobalCtx.uPm1BssMap & 1, 0u);
  N.complete(0);
  EXPECT_EQ(N.eng().bmpsState, BMPS_STATE_ACTIVE);
  N.chip.memory().hw_set(kRegRxDma, N.reg(kRegRxDma) + 5);
  N.ms(11);
  EXPECT_EQ(N.eng().bmpsState, BMPS_STATE_ACTIVE) << "traffic restarts the window";
  EXPECT_TRUE(N.air().nulls.empty());
  N.ms(11);
  a = N.air();
  ASSERT_EQ(a.nulls.size(), 1u);
  EXPECT_EQ(pm_bit(a.nulls[0]), 1);
  EXPECT_EQ(N.eng().bmpsState, BMPS_STATE_PM1_SENT);
  const uint32_t downs = N.pwr_downs();
  N.complete(0);
  EXPECT_EQ(N.eng().bmpsState, BMPS_STATE_DOZE);
  EXPECT_EQ(N.pwr_downs(), downs + 1);
  EXPECT_EQ(gPwrSaveGlobalCtx.uPm1BssMap & 1, 1u);
  if (p2p_test::have_tshark()) {
    EXPECT_EQ(p2p_test::dissect(a.nulls[0], "-e wlan.fc.type_subtype -e wlan.fc.pwrmgt"), "0x0024,1");
  }
}

// A PM0 NULL that fails (after the sender's retransmissions) falls back to PM1 and
// reports FW status event 1 to the host.
FW_TEST(PwrSaveDoze, FailedPm0FallsBackToPm1) {
  Doze N(chip, 0);
  N.beacon_air(kPsBeaconAid);
  ASSERT_EQ(N.air().nulls.size(), 1u);
  const uint32_t mark = slm_test::history_mark();
  for (uint32_t i = 0; i < 8 && N.eng().bmpsState == BMPS_STATE_PM0_SENT; ++i) N.complete(3);
  const Doze::Air a = N.air();
  ASSERT_FALSE(a.nulls.empty());
  EXPECT_EQ(pm_bit(a.nulls.back()), 1);
  EXPECT_EQ(N.eng().bmpsState, BMPS_STATE_PM1_SENT);
  const std::vector<uint32_t> toHal = slm_test::history_since(mark, HAL_MSG_HISTORY_SLM);
  EXPECT_NE(std::find(toHal.begin(), toHal.end(), PWRSAVE_FW_STATUS_MSG), toHal.end()) << "FW status 525";
}

// TIM, DTIM and EOSP cases, one table: the state before, the source, what goes out and
// the state after.
FW_TEST(PwrSaveDoze, TimDtimAndEospCases) {
  struct Case {
    const char* what;
    uint32_t bmpsFlags, state, psFlags;
    uint8_t appsAwake, mcBcFilter;
    uint32_t source;
    uint32_t psPolls, nulls;
    uint32_t wantState;
    bool bcastTimer;
    uint32_t jobs26;
  } cases[] = {
      {"a TIM outside BMPS: only the full-power NULL", 0, BMPS_STATE_DOZE, 0, 1, 0, SLM_RXP_TIM_SET, 0, 1,
       BMPS_STATE_DOZE, false, 1},
      {"a TIM during reported link loss sends nothing", BSS_PS_BMPS, BMPS_STATE_DOZE, PS_FLAG_LINK_LOSS, 1, 0,
       SLM_RXP_TIM_SET, 0, 0, BMPS_STATE_DOZE, false, 1},
      {"a DTIM in DOZE opens the broadcast window", BSS_PS_BMPS, BMPS_STATE_DOZE, 0, 1, 0, SLM_RXP_DTIM, 0, 0,
       BMPS_STATE_BCAST, true, 1},
      {"a DTIM in PM1 SENT posts nothing", BSS_PS_BMPS, BMPS_STATE_PM1_SENT, 0, 1, 0, SLM_RXP_DTIM, 0, 0,
       BMPS_STATE_PM1_SENT, false, 0},
      {"host asleep and filter 3: no job", BSS_PS_BMPS, BMPS_STATE_DOZE, 0, 0, 3, SLM_RXP_DTIM, 0, 0,
       BMPS_STATE_DOZE, false, 0},
  };
  Doze N(chip, 2);
  for (const Case& c : cases) {
    N.now([&] {
      PwrSaveBssPsInfo& p = N.eng();
      p.uBssPsFlags = (p.uBssPsFlags & ~BSS_PS_BMPS) | c.bmpsFlags;
      p.bmpsState = c.state;
      p.ullLastBcnTsf = 0;
      p.uBssPsCtrl |= kArmed;
      gPwrSaveGlobalCtx.uPsFlags |= c.psFlags;
      gHalFwConfig.appsAwake = c.appsAwake;
      halPS_GetContext(N.pMac)->mcBcFilter = c.mcBcFilter;
      halIntrEnable(106, 0, 0);
    });
    N.set_tsf(kTsf + 100);
    const uint32_t mark = slm_test::history_mark();
    N.beacon(c.source);
    const Doze::Air a = N.air();
    EXPECT_EQ(a.psPolls.size(), c.psPolls) << c.what;
    EXPECT_EQ(a.nulls.size(), c.nulls) << c.what;
    EXPECT_EQ(N.eng().bmpsState, c.wantState) << c.what;
    EXPECT_EQ(N.eng().bdataTimer.active != 0, c.bcastTimer) << c.what;
    if (c.source == SLM_RXP_TIM_SET) {
      EXPECT_EQ(N.eng().ullLastBcnTsf, kTsf + 100) << c.what;
    }
    const std::vector<uint32_t> jobs = slm_test::jobs_since(mark);
    EXPECT_EQ(std::count(jobs.begin(), jobs.end(), SLM_JOB_RXP_INTR), c.jobs26) << c.what;
    if (c.bcastTimer) {
      // Group frames with More Data keep the window open; its timeout returns to DOZE.
      uint8_t stay = 0;
      N.ms(40);
      N.now([&] { PwrSaveBmps_ProcessLegMoreDataBit(1, &stay, &N.bss(0)); });
      N.ms(40);
      EXPECT_EQ(N.eng().bmpsState, BMPS_STATE_BCAST) << c.what;
      const uint32_t downs = N.pwr_downs();
      N.ms(15);
      EXPECT_EQ(N.eng().bmpsState, BMPS_STATE_DOZE) << c.what;
      EXPECT_EQ(N.reg(0xfb080e78) >> (106 - 103) & 1, 0u) << "interrupt 106 disabled";
      EXPECT_EQ(N.pwr_downs(), downs + 1) << c.what;
    }
    if (!a.nulls.empty()) N.complete(0);
    gPwrSaveGlobalCtx.uPsFlags &= ~PS_FLAG_LINK_LOSS;
    gHalFwConfig.appsAwake = 0;
  }
}

// TIM-cleared beacons (the RXP's source 55), one table: a dozing BSS closes the
// interrupt and asks for a power-down; a PM1 retry pending re-sends PM=1 instead and waits
// for its completion; PS-POLL, a reported link loss and an unarmed interrupt only keep
// the beacon's time.
FW_TEST(PwrSaveDoze, TimClearedCases) {
  struct Case {
    const char* what;
    uint32_t state, bssFlags, psFlags, ctrlOff;
    uint32_t nulls, wantState;
    uint32_t powerDowns;
    bool counted;
  } cases[] = {
      {"DOZE: closed, power-down", BMPS_STATE_DOZE, 0, 0, 0, 0, BMPS_STATE_DOZE, 1, true},
      {"DOZE with a PM1 retry: Retrying PM1", BMPS_STATE_DOZE, BSS_PS_PM1_RETRY, 0, 0, 1, BMPS_STATE_PM1_SENT, 0,
       false},
      {"PS-POLL: nothing closed", BMPS_STATE_PS_POLL, 0, 0, 0, 0, BMPS_STATE_PS_POLL, 0, false},
      {"link loss reported: nothing closed", BMPS_STATE_DOZE, 0, PS_FLAG_LINK_LOSS, 0, 0, BMPS_STATE_DOZE, 0, false},
      {"not armed: only the time", BMPS_STATE_DOZE, 0, 0, BSS_PS_CTRL_TIM_CLR, 0, BMPS_STATE_DOZE, 0, false},
  };
  Doze N(chip, 2);
  uint64_t tsf = kTsf;
  for (const Case& c : cases) {
    N.now([&] {
      PwrSaveBssPsInfo& p = N.eng();
      p.bmpsState = c.state;
      p.uBssPsFlags = (p.uBssPsFlags & ~BSS_PS_PM1_RETRY) | c.bssFlags;
      p.uBssPsCtrl = (p.uBssPsCtrl | kArmed) & ~c.ctrlOff;
      p.uBcnWaitBudget = 0;
      gPwrSaveGlobalCtx.uPsFlags |= c.psFlags;
    });
    if (c.bssFlags & BSS_PS_PM1_RETRY) {
      // The guard a failed PM1 NULL starts (its expiry is not part of this case).
      N.now([&] { CorexTimer_Start(&N.eng().nullPm1BcnMissTimer, 1000, 0, 0, 1, [](void*) {}, nullptr); });
    }
    tsf += 102400;
    N.set_tsf(tsf);
    const uint32_t downs = N.pwr_downs(), clears = gPwrSaveBmpsStats.timClears;
    const uint8_t tims = N.eng().ucTimCount;
    N.beacon_air(kPsBeaconNoAid);
    const Doze::Air a = N.air();
    EXPECT_TRUE(a.psPolls.empty()) << c.what;
    ASSERT_EQ(a.nulls.size(), c.nulls) << c.what;
    EXPECT_EQ(N.eng().ullLastBcnTsf, tsf) << c.what;
    EXPECT_EQ(N.eng().bmpsState, c.wantState) << c.what;
    EXPECT_EQ(N.pwr_downs(), downs + c.powerDowns) << c.what;
    EXPECT_EQ(gPwrSaveBmpsStats.timClears, clears + (c.counted ? 1 : 0)) << c.what;
    EXPECT_EQ(N.eng().ucTimCount, static_cast<uint8_t>(tims + (c.counted ? 1 : 0))) << c.what;
    if (c.counted) {
      EXPECT_GE(N.eng().uBcnWaitBudget, 3u) << "the beacon-wait budget is reset";
    }
    if (c.nulls) {
      EXPECT_EQ(pm_bit(a.nulls[0]), 1) << c.what;
      EXPECT_EQ(N.eng().uBssPsFlags & BSS_PS_PM1_RETRY, 0u) << c.what;
      EXPECT_FALSE(N.eng().nullPm1BcnMissTimer.active) << "the beacon-miss guard stops";
      N.complete(0);
      EXPECT_EQ(N.eng().bmpsState, BMPS_STATE_DOZE) << "its acknowledgement: DOZE";
      EXPECT_EQ(N.pwr_downs(), downs + 1) << "and the power-down request";
    }
    gPwrSaveGlobalCtx.uPsFlags &= ~c.psFlags;
  }
}

// A TIM while the chip wakes only for its TBTTs: job 26 first keeps the beacon's early
// wake in the history (kind from the missed beacons before the TIM cleared them), then
// the wake-up and the PS-Poll follow.
FW_TEST(PwrSaveDoze, TimAtATbttWakeKeepsItsEarlyWake) {
  Doze N(chip, 2);
  uint32_t slot = 0;
  N.now([&] {
    PwrSaveBssPsInfo& p = N.eng();
    p.uConsBcnMiss = 2;
    slot = p.earlyWakeHistIdx % 50;
    p.earlyWakeHist[slot] = 0;
    gPwrSaveGlobalCtx.bNtbttWake = 1;
  });
  N.beacon_air(kPsBeaconAid);
  const uint32_t e = N.eng().earlyWakeHist[slot];
  EXPECT_NE(e & 0x80000000u, 0u) << "an entry";
  EXPECT_EQ(e >> 24 & 0xF, 2u) << "the misses before this TIM";
  EXPECT_EQ(N.eng().uConsBcnMiss, 0u);
  EXPECT_EQ(N.air().psPolls.size(), 1u);
  // Awake in full, a TIM keeps no entry.
  N.now([&] {
    gPwrSaveGlobalCtx.bNtbttWake = 0;
    N.eng().earlyWakeHist[slot] = 0;
    N.eng().bmpsState = BMPS_STATE_DOZE;
  });
  N.beacon_air(kPsBeaconAid);
  EXPECT_EQ(N.eng().earlyWakeHist[slot], 0u);
}

// Device-wide sources registered without a BSS log and post nothing; a TIM while no
// station BSS dozes sends the full-power PM=0 NULL; an unknown job-26 source is logged.
FW_TEST(PwrSaveDoze, SharedSourcesAndFullPowerTim) {
  Doze N(chip, 2);
  N.on([&] { halIntrEnable(SLM_RXP_A2_MISS, 0, 0); });
  for (uint32_t source : {SLM_RXP_EOSP, SLM_RXP_A2_MISS}) {
    N.beacon(source);
    EXPECT_TRUE(logged_any("PwrSaveUtility_PostRxpIntrIndJob: Unknown Bss Ctxt")) << source;
    EXPECT_FALSE(N.chip.wlan().source_pending(source)) << source;
  }
  EXPECT_TRUE(N.air().nulls.empty());
  // Out of BMPS and coexistence idle: the TIM-in-full-power NULL, then job 26.
  N.on([&] { N.eng().uBssPsFlags &= ~BSS_PS_BMPS; });
  N.beacon_air(kPsBeaconAid);
  const Doze::Air a = N.air();
  ASSERT_EQ(a.nulls.size(), 1u);
  EXPECT_EQ(pm_bit(a.nulls[0]), 0);
  EXPECT_TRUE(logged_any("TIM Set in Full Power Mode. Send Null data\n"));
  uint8_t job[SLM_JOB_LEN - 4] = {};
  slmRxpJobSet(job, &N.bss(0), SLM_RXP_OOM);
  N.on([&] { slmRxpIntrIndJob(job); });
  EXPECT_TRUE(logged_any("Unknown Int Src (60)"));
}

// Job 26 with a DTIM of a dozing BSS whose group frames the hardware filters for the
// sleeping host only clears the source; with the host awake the DTIM work runs (group
// reception, the firmware in the data path).
FW_TEST(PwrSaveDoze, DtimJobWithFilteredGroupFrames) {
  constexpr uint32_t kDtimGroupRx = 1u << 25;
  Doze N(chip, 2);
  for (uint8_t awake : {0, 1}) {
    const uint32_t dtims = gPwrSaveBmpsStats.dtims;
    N.now([&] {
      gHalFwConfig.appsAwake = awake;
      halPS_GetContext(N.pMac)->mcBcFilter = 3;
      N.eng().uBssPsCtrl = (N.eng().uBssPsCtrl | kArmed) & ~kDtimGroupRx;
      N.eng().bmpsState = BMPS_STATE_DOZE;
      uint8_t job[SLM_JOB_LEN - 4] = {};
      slmRxpJobSet(job, &N.bss(0), SLM_RXP_DTIM);
      slmRxpIntrIndJob(job);
    });
    EXPECT_EQ(gPwrSaveBmpsStats.dtims, dtims + awake) << int{awake};
    EXPECT_EQ((N.eng().uBssPsCtrl & kDtimGroupRx) != 0, awake == 1) << int{awake};
    EXPECT_EQ((slmFwDataPathMask & 1u << SLM_FWDP_PS) != 0, awake == 1) << int{awake};
  }
  gHalFwConfig.appsAwake = 0;
}

// The empty-TIM counter: active windows without any traffic whose TIMs come closer than
// four listen intervals count up to the limit; from then on TIMs use PS-Poll.
FW_TEST(PwrSaveDoze, EmptyTimsSwitchToPsPoll) {
  Doze N(chip, 0);
  halPS_GetContext(N.pMac)->emptyTimLimit = 2;
  for (uint32_t round = 0; round < 3; ++round) {
    EXPECT_EQ(N.eng().uBssPsCtrl & BSS_PS_CTRL_USE_PS_POLL, 0u) << round;
    N.chip.memory().hw_set(kRegRxDma, 0);
    N.chip.memory().hw_set(0xFB081800, 0);
    N.set_tsf(kTsf + 1000 * (round + 1));
    N.beacon_air(kPsBeaconAid);
    N.complete(0);  // the PM0 NULL
    N.chip.memory().hw_set(kRegRxDma, 0);
    N.chip.memory().hw_set(0xFB081800, 0);
    N.ms(11);       // the window closes without traffic: PM1
    N.complete(0);
    N.air();
  }
  EXPECT_NE(N.eng().uBssPsCtrl & BSS_PS_CTRL_USE_PS_POLL, 0u);
  N.beacon_air(kPsBeaconAid);
  EXPECT_EQ(N.air().psPolls.size(), 1u);
  EXPECT_EQ(N.eng().bmpsState, BMPS_STATE_PS_POLL);
}

// The host's wake brings a dozing legacy BSS to PM0 with an active window.
FW_TEST(PwrSaveDoze, HostAwakeGoesToPm0) {
  Doze N(chip, 0);
  ASSERT_NE(gPwrSaveGlobalCtx.uPm1BssMap & 1, 0u);
  N.now([] { PwrSaveBmps_HostAwakeToPm0(); });
  const Doze::Air a = N.air();
  ASSERT_EQ(a.nulls.size(), 1u);
  EXPECT_EQ(pm_bit(a.nulls[0]), 0);
  EXPECT_EQ(N.eng().bmpsState, BMPS_STATE_ACTIVE);
  EXPECT_TRUE(N.eng().udataTimer.active);
  EXPECT_GE(N.eng().udataTimer.period, 1u);
}

// PS-Polls held back: a BMPS one during a coexistence hold goes out when the deferred
// send runs while the BSS is still in BMPS, and stays deferred after BMPS exit; a
// coexistence one is lost. Only the first PS-Poll after the clear records the TSF.
FW_TEST(PwrSaveDoze, HeldPsPollsAndTheirTsf) {
  Doze N(chip, 2);
  uint32_t tsf = 0;
  N.now([&] {
    tsf = WLAN_Util_RegRead(0xfb0815d4);
    slmSendPsPoll(0, 0);
  });
  EXPECT_EQ(N.air().psPolls.size(), 1u);
  EXPECT_EQ(slmCoexBssRecords[0].psPollSent, 1);
  EXPECT_EQ(slmCoexBssRecords[0].psPollTsf, tsf);
  N.ms(5);
  N.now([] { slmSendPsPoll(0, 0); });
  EXPECT_EQ(slmCoexBssRecords[0].psPollTsf, tsf) << "only the first after the clear";
  N.air();
  uint32_t held = 9;
  N.now([&] {
    slmPsPollState.hold = 1;
    held = slmSendPsPoll(1, 0);
  });
  EXPECT_EQ(held, 1u);
  EXPECT_EQ(slmPsPollState.deferred, 0) << "a coexistence PS-Poll is lost";
  N.now([&] { held = slmSendPsPoll(0, 0); });
  EXPECT_EQ(held, 0u);
  EXPECT_EQ(slmPsPollState.deferred, 1);
  EXPECT_TRUE(N.air().psPolls.empty());
  N.now([] { slmSendDeferredPsPoll(0); });
  EXPECT_EQ(N.air().psPolls.size(), 1u) << "the hold is not looked at";
  EXPECT_EQ(slmPsPollState.deferred, 0);
  N.now([] {
    slmSendPsPoll(0, 0);
    PwrSave_GetBssPsInfo(0)->uBssPsFlags &= ~BSS_PS_BMPS;
    slmSendDeferredPsPoll(0);
  });
  EXPECT_TRUE(N.air().psPolls.empty());
  EXPECT_EQ(slmPsPollState.deferred, 1) << "out of BMPS it stays deferred";
  N.now([] { slmSendDeferredPsPoll(1); });
  EXPECT_TRUE(logged_any("slmSendDeferredPsPoll() Unknown Bss Ctxt (1)"));
}

// Channel-switch and quiet elements: the present and absent interrupts alternate, the
// state bits follow, the beacon-filter override is set and reset, the quiet period
// starts and stops, and each event posts the wake job 27 with reason 15.
FW_TEST(PwrSaveDoze, ElementInterruptsAlternate) {
  Doze N(chip, 2);
  N.now([] {
    halIntrEnable(SLM_RXP_EID_BSS, 0, 0);
    halIntrEnable(SLM_RXP_EID_BSS + 1, 0, 0);
  });
  const uint32_t enables = 0xfb080bb4;
  auto on = [&](uint32_t source) { return (N.reg(enables) >> (source - 141) & 1) != 0; };
  const uint32_t mark = slm_test::history_mark();
  tHalBssPsParams& ps = N.bss(0).psParams;
  ps.bcnFilterPeriod = 4;
  const uint16_t li = ps.fwListenInterval = 3;
  for (uint32_t round = 0; round < 2; ++round) {
    N.beacon_air(kPsBeaconCsa);  // the channel-switch element appears: 149
    EXPECT_FALSE(on(149));
    EXPECT_TRUE(on(151));
    EXPECT_EQ(N.eng().bcnFilterQuietState & 1, 1);
    EXPECT_EQ(ps.bcnFilterPeriod, 1) << "every beacon is filtered";
    EXPECT_EQ(ps.fwListenInterval, 1);
    N.beacon_air(kPsBeaconNoAid);  // and vanishes: 151
    EXPECT_TRUE(on(149));
    EXPECT_FALSE(on(151));
    EXPECT_EQ(N.eng().bcnFilterQuietState & 1, 0);
    EXPECT_EQ(ps.bcnFilterPeriod, 4) << "restored";
    EXPECT_EQ(ps.fwListenInterval, li);
  }
  // Entered twice, the override saves its own values: the reset restores 1 and 1.
  N.now([&] {
    slmConfigureFwToFilterAllBcns(&N.bss(0));
    slmConfigureFwToFilterAllBcns(&N.bss(0));
    slmResetBeaconFilterConfiguration(&N.bss(0));
  });
  EXPECT_EQ(ps.bcnFilterPeriod, 1);
  EXPECT_EQ(ps.fwListenInterval, 1);
  N.set_tsf(kTsf);  // the beacon arrives 11.2 ms before a TBTT
  N.beacon_air(kPsBeaconQuiet);  // the quiet element appears: 150, its fields from the RXP
  EXPECT_EQ(N.eng().bcnFilterQuietState & 2, 2);
  // Count 2, period 3, duration 10, offset 5: the quiet period starts 2 beacon intervals
  // and 5 TU after the last TBTT and lasts 10 TU.
  auto& quiet = slmCommonGetBssPrivInfo(0)->quiet;
  EXPECT_NE(quiet.flags & SLM_QUIET_INTERVAL, 0) << "its start is timed";
  EXPECT_TRUE(quiet.interval.active);
  const uint64_t bi = uint64_t{N.bss(0).beaconInterval} * 1024;
  EXPECT_EQ(quiet.start, kTsf - kTsf % bi + (2 * uint64_t{N.bss(0).beaconInterval} + 5) * 1024);
  EXPECT_EQ(quiet.end - quiet.start, 10u * 1024);
  // The P2P context has its own fields (none captured yet); other types read zeros.
  uint8_t p2p[6] = {9, 9, 9, 9, 9, 9}, other[6] = {9, 9, 9, 9, 9, 9};
  N.now([&] {
    tHalBssEntry b = N.bss(0);
    b.tsfSlot = 3;
    halRxp_GetQuietIe(N.pMac, &b, p2p);
    b.tsfSlot = 2;
    halRxp_GetQuietIe(N.pMac, &b, other);
  });
  const uint8_t zeros[6] = {};
  EXPECT_EQ(std::memcmp(p2p, zeros, 6), 0);
  EXPECT_EQ(std::memcmp(other, zeros, 6), 0);
  EXPECT_TRUE(on(152));
  N.beacon_air(kPsBeaconNoAid);  // and vanishes: 152
  EXPECT_EQ(N.eng().bcnFilterQuietState & 2, 0);
  EXPECT_EQ(quiet.flags & (SLM_QUIET_INTERVAL | SLM_QUIET_DURATION), 0) << "the quiet period ends";
  EXPECT_FALSE(quiet.interval.active);
  const std::vector<uint32_t> jobs = slm_test::jobs_since(mark);
  EXPECT_EQ(std::count(jobs.begin(), jobs.end(), 27u), 6);
}

// Release and reset take the set that was registered, whatever the type says later.
FW_TEST(PwrSaveDoze, ResetReleasesTheRegisteredSet) {
  Doze N(chip, 2);
  EXPECT_EQ(slmRxpRegisteredSet(0), 1);
  N.now([&] {
    N.bss(0).tsfSlot = 3;  // the type changes after the registration
    slmRxpResetBssIntr(&N.bss(0));
  });
  EXPECT_EQ(slmRxpRegisteredSet(0), 0);
  // The BSS set is back to the defaults without a BSS: its TIM logs the unknown BSS.
  N.beacon_air(kPsBeaconAid);
  EXPECT_TRUE(logged_any("PwrSaveUtility_PostRxpIntrIndJob: Unknown Bss Ctxt"));
}

// A BSS whose RXP context type changed under it gets its set moved at another BSS's
// set-up: the P2P context's TIM then serves it and the old set is back to the defaults;
// the BSS being set up is left alone.
FW_TEST(PwrSaveDoze, TsfChangeMovesTheRegisteredSet) {
  Doze N(chip, 2);
  const uint32_t mark = slm_test::history_mark();
  N.now([&] {
    N.bss(0).tsfSlot = 3;
    PwrSave_ReinitRxpIntrOnTsfChange(0);
  });
  EXPECT_EQ(slmRxpRegisteredSet(0), 1) << "the BSS being set up is skipped";
  N.now([&] { PwrSave_ReinitRxpIntrOnTsfChange(1); });
  EXPECT_EQ(slmRxpRegisteredSet(0), 2);
  EXPECT_TRUE(logged_any("BSS Tsf is changed, Reinitialze RXP interrupts"));
  N.beacon(SLM_RXP_P2P_TIM_SET);
  const std::vector<uint32_t> jobs = slm_test::jobs_since(mark);
  EXPECT_EQ(std::count(jobs.begin(), jobs.end(), SLM_JOB_RXP_INTR), 1);
  EXPECT_EQ(N.air().psPolls.size(), 1u) << "the P2P context's TIM reaches the BSS";
  EXPECT_FALSE(logged_any("PwrSaveUtility_PostRxpIntrIndJob: Unknown Bss Ctxt"));
  N.beacon(SLM_RXP_TIM_SET);
  EXPECT_TRUE(logged_any("PwrSaveUtility_PostRxpIntrIndJob: Unknown Bss Ctxt")) << "the old set: the defaults";
  N.now([&] {
    N.bss(0).tsfSlot = 1;
    PwrSave_ReinitRxpIntrOnTsfChange(1);
  });
  EXPECT_EQ(slmRxpRegisteredSet(0), 1) << "and back";
}

// The TSF slots: the slot a session or a BSS takes from its type byte, the slot of a
// register (an unknown one is slot 1), reads and writes of a session's slot, and a BSS
// write refused while its stored register names no slot it can use.
FW_TEST(PwrSaveDoze, TsfSlotsOneTable) {
  Doze N(chip, 2);
  struct Case {
    const char* what;
    uint8_t type, session, askSession;
    uint32_t wantReg;
  } cases[] = {
      {"type 1: slot 1", 1, 0, 0, PWRSAVE_TSF_SLOT1_LO},
      {"type 3: slot 3", 3, 2, 2, PWRSAVE_TSF_SLOT3_LO},
      {"type 2: slot 1", 2, 2, 2, PWRSAVE_TSF_SLOT1_LO},
      {"no BSS has the session: slot 1", 3, 2, 1, PWRSAVE_TSF_SLOT1_LO},
  };
  for (const Case& c : cases) {
    uint32_t reg = 0, stored = 0;
    uint64_t read = 0;
    N.now([&] {
      N.bss(0).tsfSlot = c.type;
      N.bss(0).ucSessionId = c.session;
      WLAN_Util_RegWrite(c.wantReg, 0x11223344);
      WLAN_Util_RegWrite(c.wantReg + 4, 0x55);
      reg = PwrSave_GetTsfRegByIdx(c.askSession);
      read = PwrSave_ReadTsfByIdx(c.askSession);
      PwrSave_SetBssTsfReg(&N.bss(0));
      stored = N.eng().pTsfLoReg;
    });
    EXPECT_EQ(reg, c.wantReg) << c.what;
    EXPECT_EQ(read, 0x5511223344ull) << c.what;
    EXPECT_EQ(stored, c.type == 3 ? PWRSAVE_TSF_SLOT3_LO : PWRSAVE_TSF_SLOT1_LO) << c.what;
  }
  EXPECT_EQ(PwrSave_GetBssTsfReg(nullptr), PWRSAVE_TSF_SLOT1_LO);
  const uint32_t regs[4][2] = {{PWRSAVE_TSF_SLOT1_LO, 1}, {PWRSAVE_TSF_SLOT2_LO, 2}, {PWRSAVE_TSF_SLOT3_LO, 3},
                               {0xFB081000, 1}};
  for (const auto& r : regs) EXPECT_EQ(PwrSave_GetTsfSlotFromReg(r[0]), r[1]) << std::hex << r[0];
  N.now([&] {
    N.bss(0).tsfSlot = 3;
    PwrSave_SetBssTsfReg(&N.bss(0));
    PwrSave_WriteBssTsf(0xAABB, 0xCC, &N.bss(0));
    N.eng().pTsfLoReg = PWRSAVE_TSF_SLOT2_LO;
    PwrSave_WriteBssTsf(1, 2, &N.bss(0));
    N.bss(0).tsfSlot = 1;
    PwrSave_SetBssTsfReg(&N.bss(0));
  });
  EXPECT_EQ(N.reg(PWRSAVE_TSF_SLOT3_LO), 0xAABBu);
  EXPECT_EQ(N.reg(PWRSAVE_TSF_SLOT3_LO + 4), 0xCCu);
  EXPECT_NE(N.reg(PWRSAVE_TSF_SLOT2_LO), 1u) << "slot 2 is not a BSS's";
}

// The BSS's TSF is its stored slot's running pair; a BSS index of 2 or more, and a
// stored register that names no slot (not set up yet), read 0xdeadbeefdeadbeef.
FW_TEST(PwrSaveDoze, BssTsfReadsItsSlot) {
  Doze N(chip, 2);
  constexpr uint64_t kBad = 0xdeadbeefdeadbeefull;
  struct Case {
    const char* what;
    uint8_t bssIdx;
    uint32_t stored;
    bool valid;
  } cases[] = {
      {"slot 1", 0, PWRSAVE_TSF_SLOT1_LO, true},
      {"slot 2", 0, PWRSAVE_TSF_SLOT2_LO, true},
      {"slot 3", 0, PWRSAVE_TSF_SLOT3_LO, true},
      {"not set up", 0, 0, false},
      {"slot 1's high word", 0, PWRSAVE_TSF_SLOT1_LO + 4, false},
      {"BSS index 2", 2, PWRSAVE_TSF_SLOT1_LO, false},
  };
  const uint32_t pairs[] = {0, 1, 2};
  for (uint32_t p : pairs) N.chip.wlan().mtu().set_tsf(p, 0x1234500000000ull + p * 0x100000000ull);
  N.now([] { cliLogInit(1); });
  for (const Case& c : cases) {
    uint64_t before = 0, got = 0, after = 0;
    N.now([&] {
      tHalBssEntry b = N.bss(0);
      b.bssIdx = c.bssIdx;
      const uint32_t keep = N.eng().pTsfLoReg;
      N.eng().pTsfLoReg = c.stored;
      const uint32_t pair = c.stored == PWRSAVE_TSF_SLOT3_LO ? 2 : c.stored == PWRSAVE_TSF_SLOT2_LO ? 1 : 0;
      before = N.chip.wlan().mtu().tsf(pair);
      got = PwrSave_GetBssTsf(&b);
      after = N.chip.wlan().mtu().tsf(pair);
      N.eng().pTsfLoReg = keep;
    });
    if (c.valid) {
      EXPECT_GE(got, before) << c.what;
      EXPECT_LE(got, after) << c.what;
    } else {
      EXPECT_EQ(got, kBad) << c.what;
    }
  }
  EXPECT_TRUE(wlan_test::logged("BSS Tsf Lo Register Invalid"));
  EXPECT_EQ(PwrSave_GetBssTsf(nullptr), kBad);
}

// TideLink, one table of checks on virtual time: the frame spacing since the doze start
// and in the recent window gives the new active window.
FW_TEST(PwrSaveDoze, TideLinkAdaptsTheActiveWindow) {
  Doze N(chip, 0);
  PwrSaveTideLinkRec& t = gPwrSaveTideLink;
  struct Case {
    const char* what;
    uint32_t cfg;
    uint32_t sinceSleepUs, sinceRecentUs, frames;
    uint32_t wantWindowUs;
    uint8_t wantMs;
  } cases[] = {
      {"recent 100, average 1000: 800, clamped to 1000", 7, 10000, 1000, 10, 1000, 1},
      {"weight 7, recent 2000, average 5000", 7, 5000, 2000, 1, 2900, 3},
      {"a long recent window of dense frames: the full window", 7, 30000, 30000, 100, 25000, 25},
      {"CFG 0 ignores the tick", 0, 5000, 2000, 1, 12345, 9},
      {"CFG 10 ignores the tick", 10, 5000, 2000, 1, 12345, 9},
  };
  for (const Case& c : cases) {
    N.now([&] {
      PwrSave_TideLinkCfg(c.cfg);
      N.bss(0).psParams.ucActiveWindowMs = 9;
      const uint32_t now = halSysTimerTicksToUs(halSysTimerGetTicks());
      t.windowUs = 12345;
      t.firstCheck = 0;
      t.sleepStartUs = now - c.sinceSleepUs;
      t.recentStartUs = now - c.sinceRecentUs;
      t.pktOffset = 0;
      t.pktAtSleep = t.pktAtCheck = 0;
      WLAN_Util_RegWrite(kRegRxDma, c.frames);
      PwrSave_TideLinkEvent(&N.bss(0), PWRSAVE_TIDE_TICK);
    });
    EXPECT_EQ(t.windowUs, c.wantWindowUs) << c.what;
    EXPECT_EQ(N.bss(0).psParams.ucActiveWindowMs, c.wantMs) << c.what;
    EXPECT_EQ(t.weight, c.cfg >= 1 && c.cfg <= 9 ? c.cfg : 7u) << c.what;
  }
  // The host's wake raises a short window to 3000 us and keeps a longer one.
  for (uint32_t start : {1500u, 20000u, 24001u}) {
    uint32_t window = 0, active = 0;
    N.now([&] {
      PwrSave_TideLinkCfg(7);
      t.windowUs = start;
      PwrSave_TideLinkEvent(&N.bss(0), PWRSAVE_TIDE_HOST_WAKE);
      window = t.windowUs;
      active = t.timer.active;
      CorexTimer_Stop(&t.timer);
    });
    EXPECT_EQ(window, start < 3000 ? 3000u : start);
    EXPECT_EQ(N.bss(0).psParams.ucActiveWindowMs, (window + 999) / 1000);
    EXPECT_TRUE(active);
  }
  // After a power-down the count goes on from pktOffset.
  N.now([&] {
    WLAN_Util_RegWrite(kRegRxDma, 40);
    t.pktOffset = 5;
    PwrSave_TideLinkEvent(&N.bss(0), PWRSAVE_TIDE_PWRDOWN);
    WLAN_Util_RegWrite(kRegRxDma, 0);
    PwrSave_TideLinkEvent(&N.bss(0), PWRSAVE_TIDE_DOZE);
  });
  EXPECT_EQ(t.pktOffset, 45u);
  EXPECT_EQ(t.pktAtSleep, 45u) << "the count does not run backwards";
  EXPECT_FALSE(t.timer.active);
}

// The start-up's TideLink record: the full window of 25 ms as the upper bound and the
// present window, 1 ms below, a host-wake floor of 3 ms, factors 8 and 1, an idle
// average of 500 us, a 1-tick timer, nothing counted; on and its weight from CFG 114.
FW_TEST(PwrSaveDoze, TideLinkStartsWithItsDefaults) {
  Doze N(chip, 0);
  PwrSaveTideLinkRec t{};
  uint32_t cfg = 99;
  N.now([&] {
    gPwrSaveTideLink.windowUs = gPwrSaveTideLink.pktOffset = gPwrSaveTideLink.waitSeen = 77;
    gPwrSaveTideLink.firstCheck = 1;
    PwrSave_TideLinkInit();
    t = gPwrSaveTideLink;
    cfg = halCfg_Value(halGetMacContext(), PWRSAVE_TIDE_CFG);
  });
  EXPECT_EQ(t.windowUs, 25000u);
  EXPECT_EQ(t.maxWindowUs, 25000u);
  EXPECT_EQ(t.minWindowUs, 1000u);
  EXPECT_EQ(t.hostWakeMinUs, 3000u);
  EXPECT_EQ(t.fastFactor, 8u);
  EXPECT_EQ(t.slowFactor, 1u);
  EXPECT_EQ(t.idleAvgUs, 500u);
  EXPECT_EQ(t.tickMs, 1u);
  EXPECT_EQ(t.pktOffset | t.waitSeen | t.firstCheck, 0u);
  EXPECT_FALSE(t.timer.active);
  EXPECT_EQ(t.enabled, cfg >= 1 && cfg <= 9 ? 1u : 0u) << "CFG 114 = " << cfg;
  EXPECT_EQ(t.weight, cfg >= 1 && cfg <= 9 ? cfg : 7u) << "CFG 114 = " << cfg;
  // The configuration takes each non-zero bound (the host-wake minimum from its two low
  // bytes) and keeps the others; its fourth argument switches the feature.
  struct Set {
    uint32_t maxUs, minUs, hostUs, enable;
    uint32_t wantMax, wantMin, wantHost;
    uint8_t wantOn;
  };
  for (const Set& c : {Set{30000, 2000, 0x12340000 | 4000, 1, 30000, 2000, 4000, 1},
                       Set{0, 0, 0x70000, 0, 30000, 2000, 4000, 0}, Set{0, 1500, 0, 7, 30000, 1500, 4000, 1}}) {
    N.now([&] { PwrSave_TideLinkConfig(c.maxUs, c.minUs, c.hostUs, c.enable); });
    SCOPED_TRACE(testing::Message() << c.maxUs << " " << c.minUs << " " << c.hostUs << " " << c.enable);
    EXPECT_EQ(gPwrSaveTideLink.maxWindowUs, c.wantMax);
    EXPECT_EQ(gPwrSaveTideLink.minWindowUs, c.wantMin);
    EXPECT_EQ(gPwrSaveTideLink.hostWakeMinUs, c.wantHost);
    EXPECT_EQ(gPwrSaveTideLink.enabled, c.wantOn);
  }
  // A start while the tick timer runs stops it first: no tick runs after it.
  N.now([&] {
    cliLogSetLevel(4, 3);  // the ticks' lines
    PwrSave_TideLinkCfg(5);
    PwrSave_TideLinkEvent(&N.bss(0), PWRSAVE_TIDE_HOST_WAKE);
  });
  ASSERT_TRUE(gPwrSaveTideLink.timer.active);
  auto tick_lines = [] {
    uint32_t n = 0;
    for (uint32_t ring : {WLAN_LOG_RING_TASK, WLAN_LOG_RING_IRQ, WLAN_LOG_RING_FIQ})
      n += wlan_test::logged_count("FC: Ti", ring);
    return n;
  };
  uint32_t ticks = tick_lines();
  N.ms(3);
  ASSERT_GT(tick_lines(), ticks) << "the ticks run";
  N.now([] { PwrSave_TideLinkInit(); });
  ticks = tick_lines();
  N.ms(5);
  EXPECT_EQ(tick_lines(), ticks);
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  // The CFG's bounds: 1 and 9 switch it on with that weight, 0 and 10 off with 7.
  for (uint32_t v : {0u, 1u, 9u, 10u}) {
    N.now([&] { PwrSave_TideLinkCfg(v); });
    EXPECT_EQ(gPwrSaveTideLink.enabled, v >= 1 && v <= 9 ? 1u : 0u) << v;
    EXPECT_EQ(gPwrSaveTideLink.weight, v >= 1 && v <= 9 ? v : 7u) << v;
  }
}

// The check's rules, one table with the record's factors set per row: the first rule
// that applies names the window (a long quiet recent window of dense frames the full
// one, slow factor x recent above the average the full one, fast factor x recent below
// it that product, otherwise the weighted mean of tenths), then the clamp to the
// bounds; the active window is its rounded-up milliseconds and the unicast data timer
// runs again for it.
FW_TEST(PwrSaveDoze, TideLinkCheckRulesAndBounds) {
  Doze N(chip, 0);
  PwrSaveTideLinkRec& t = gPwrSaveTideLink;
  struct Case {
    const char* what;
    uint32_t sinceSleepUs, sinceRecentUs, frames;
    uint32_t slow, fast, minUs, maxUs;
    uint32_t wantWindowUs;
    uint8_t wantMs;
  } cases[] = {
      // recent 250 = average, a recent window of exactly 25 ms is not long: (7*250+3*250)/10, clamped.
      {"recent window of 25000 us is not a quiet one", 25000, 25000, 100, 1, 8, 1000, 25000, 1000, 1},
      {"recent window of 25001 us with average 250", 25001, 25001, 100, 1, 8, 1000, 25000, 25000, 25},
      // average 500 is not below the idle average of 500.
      {"average at the idle average", 30000, 30000, 60, 1, 8, 1000, 25000, 1000, 1},
      {"average one below the idle average", 29940, 29940, 60, 1, 8, 1000, 25000, 25000, 25},
      // slow factor 2: 2*2000 > 3000 gives the full window.
      {"slow factor x recent above the average", 3000, 2000, 1, 2, 8, 1000, 25000, 25000, 25},
      // 2*1500 = 3000 is not above 3000: (7*2*1500 + 3*3000)/10 = 3000.
      {"slow factor x recent at the average: weighted mean", 3000, 1500, 1, 2, 8, 1000, 25000, 3000, 3},
      // 8*1000 = 8000 is not below 8000: (7*1000 + 3*8000)/10 = 3100.
      {"fast factor x recent at the average: weighted mean", 8000, 1000, 1, 1, 8, 1000, 25000, 3100, 4},
      {"fast factor x recent below the average", 8001, 1000, 1, 1, 8, 1000, 25000, 8000, 8},
      {"fast factor 4", 8001, 1000, 1, 1, 4, 1000, 25000, 4000, 4},
      // (7*2000 + 3*5000)/10 = 2900 above a 2000 bound.
      {"weighted mean above the upper bound", 5000, 2000, 1, 1, 8, 1000, 2000, 2000, 2},
      {"weighted mean below a lower bound of 3000", 5000, 2000, 1, 1, 8, 3000, 25000, 3000, 3},
      // 2 frames: recent 1000, overall 2500: (7000 + 7500)/10 = 1450.
      {"the spacing is per frame", 5000, 2000, 2, 1, 8, 1000, 25000, 1450, 2},
  };
  for (const Case& c : cases) {
    uint32_t udataPeriod = 0, udataActive = 0;
    N.now([&] {
      PwrSave_TideLinkCfg(7);
      t.slowFactor = c.slow;
      t.fastFactor = c.fast;
      t.minWindowUs = c.minUs;
      t.maxWindowUs = c.maxUs;
      const uint32_t now = halSysTimerTicksToUs(halSysTimerGetTicks());
      t.windowUs = 12345;
      t.firstCheck = 0;
      t.sleepStartUs = now - c.sinceSleepUs;
      t.recentStartUs = now - c.sinceRecentUs;
      t.pktOffset = 3;
      t.pktAtSleep = t.pktAtCheck = 3;
      CorexTimer_Stop(&N.eng().udataTimer);
      WLAN_Util_RegWrite(kRegRxDma, c.frames);
      PwrSave_TideLinkEvent(&N.bss(0), PWRSAVE_TIDE_TICK);
      udataPeriod = N.eng().udataTimer.period;
      udataActive = N.eng().udataTimer.active;
      // One-shot, frozen while the MAC is held, not deferred, the engine's timeout.
      EXPECT_FALSE(N.eng().udataTimer.periodic) << c.what;
      EXPECT_TRUE(N.eng().udataTimer.freezeInHold) << c.what;
      EXPECT_FALSE(N.eng().udataTimer.deferInHold) << c.what;
      EXPECT_EQ(N.eng().udataTimer.callback, &PwrSaveBmps_UcastDataReceptionTimeoutHandler) << c.what;
      EXPECT_EQ(N.eng().udataTimer.callbackArg, &N.bss(0)) << c.what;
      CorexTimer_Stop(&N.eng().udataTimer);
    });
    EXPECT_EQ(t.windowUs, c.wantWindowUs) << c.what;
    EXPECT_EQ(N.bss(0).psParams.ucActiveWindowMs, c.wantMs) << c.what;
    EXPECT_EQ(t.pktAtCheck, c.frames + 3) << c.what;
    EXPECT_TRUE(udataActive) << c.what;
    EXPECT_EQ(udataPeriod, c.wantMs) << c.what;
  }
  t.slowFactor = 1, t.fastFactor = 8, t.minWindowUs = 1000, t.maxWindowUs = 25000;
  // No frame since the last check (or the count behind it), or none since the doze
  // start: the window stays and the data timer is left alone.
  struct Quiet {
    const char* what;
    uint32_t count, atCheck, atSleep;
  } quiet[] = {{"no new frame", 9, 9, 0}, {"count behind the last check", 8, 9, 0}, {"none since the doze", 9, 8, 9}};
  for (const Quiet& q : quiet) {
    uint32_t udataActive = 1;
    N.now([&] {
      const uint32_t now = halSysTimerTicksToUs(halSysTimerGetTicks());
      t.windowUs = 12345;
      t.firstCheck = 0;
      t.sleepStartUs = now - 5000;
      t.recentStartUs = now - 2000;
      t.pktOffset = 0;
      t.pktAtCheck = q.atCheck;
      t.pktAtSleep = q.atSleep;
      CorexTimer_Stop(&N.eng().udataTimer);
      WLAN_Util_RegWrite(kRegRxDma, q.count);
      PwrSave_TideLinkEvent(&N.bss(0), PWRSAVE_TIDE_TICK);
      udataActive = N.eng().udataTimer.active;
    });
    EXPECT_EQ(t.windowUs, 12345u) << q.what;
    EXPECT_EQ(t.pktAtCheck, q.atCheck) << q.what;
    EXPECT_FALSE(udataActive) << q.what;
  }
  // The first check of a wait fixes the recent window's start one tick back, but not
  // before the wait began.
  struct First {
    uint32_t tickMs, sinceWaitUs, wantSinceRecentUs;
  } firsts[] = {{1, 5000, 1000}, {2, 5000, 2000}, {1, 500, 500}, {3, 3000, 3000}};
  for (const First& f : firsts) {
    uint32_t sinceRecent = 0, first = 1;
    N.now([&] {
      const uint32_t now = halSysTimerTicksToUs(halSysTimerGetTicks());
      t.tickMs = f.tickMs;
      t.firstCheck = 1;
      t.waitStartUs = now - f.sinceWaitUs;
      t.sleepStartUs = now - 20000;
      t.recentStartUs = now - 20000;
      t.pktOffset = 0;
      t.pktAtSleep = t.pktAtCheck = 0;
      WLAN_Util_RegWrite(kRegRxDma, 1);
      PwrSave_TideLinkEvent(&N.bss(0), PWRSAVE_TIDE_TICK);
      sinceRecent = now - t.recentStartUs;
      first = t.firstCheck;
      CorexTimer_Stop(&N.eng().udataTimer);
    });
    EXPECT_EQ(sinceRecent, f.wantSinceRecentUs) << "tick " << f.tickMs << " wait " << f.sinceWaitUs;
    EXPECT_EQ(first, 0u);
  }
  t.tickMs = 1;
  // A data timer with more than one tick left takes a traffic snapshot (receive and
  // transmit counts) before it starts again.
  struct Snap {
    uint32_t left;
    bool taken;
  } snaps[] = {{10, true}, {2, true}, {1, false}};
  for (const Snap& s : snaps) {
    uint32_t snapshot = 0;
    N.now([&] {
      const uint32_t now = halSysTimerTicksToUs(halSysTimerGetTicks());
      t.firstCheck = 0;
      t.sleepStartUs = now - 5000;
      t.recentStartUs = now - 2000;
      t.pktOffset = 0;
      t.pktAtSleep = t.pktAtCheck = 0;
      N.eng().uTrafficSnapshot = 0;
      CorexTimer_Stop(&N.eng().udataTimer);
      CorexTimer_Start(&N.eng().udataTimer, s.left, 0, 1, 0, PwrSaveBmps_UcastDataReceptionTimeoutHandler, &N.bss(0));
      WLAN_Util_RegWrite(kRegRxDma, 4);
      WLAN_Util_RegWrite(0xFB081800, 6);
      PwrSave_TideLinkEvent(&N.bss(0), PWRSAVE_TIDE_TICK);
      snapshot = N.eng().uTrafficSnapshot;
      CorexTimer_Stop(&N.eng().udataTimer);
    });
    EXPECT_EQ(snapshot, s.taken ? 10u : 0u) << s.left;
  }
}

// A wait start (PM0 acknowledged, or the host's wake): the window (the full one, or at
// least the host-wake floor), the counts it starts from (the count folded at the
// power-down on the first wait after it, else the receive count), the doze period cut
// to one listen interval of beacons, and the TideLink timer running every tick.
FW_TEST(PwrSaveDoze, TideLinkWaitStart) {
  Doze N(chip, 0);
  PwrSaveTideLinkRec& t = gPwrSaveTideLink;
  PwrSaveBssPsInfo& p = N.eng();
  struct Case {
    const char* what;
    uint32_t event, windowUs, waitSeen, count, offset, atSleep;
    uint32_t level, li, beaconTu, sinceSleepUs;
    uint32_t wantWindowUs, wantAtSleep, wantSinceSleepUs;
  } cases[] = {
      {"PM0 takes the full window", PWRSAVE_TIDE_PM0, 4000, 1, 20, 5, 0, 0, 2, 100, 1000, 25000, 25, 1000},
      {"host wake keeps 4000", PWRSAVE_TIDE_HOST_WAKE, 4000, 1, 20, 5, 0, 0, 2, 100, 1000, 4000, 25, 1000},
      {"host wake raises 2999", PWRSAVE_TIDE_HOST_WAKE, 2999, 1, 20, 5, 0, 0, 2, 100, 1000, 3000, 25, 1000},
      {"first wait after a power-down keeps the folded count", PWRSAVE_TIDE_PM0, 4000, 0, 20, 5, 45, 0, 2, 100,
       1000, 25000, 45, 1000},
      // 2 x 100 TU x 1024 us = 204800 us.
      {"doze period cut to the listen interval", PWRSAVE_TIDE_PM0, 4000, 1, 0, 0, 0, 0, 2, 100, 300000, 25000, 0,
       204800},
      {"doze period of one listen interval stays", PWRSAVE_TIDE_PM0, 4000, 1, 0, 0, 0, 0, 2, 100, 204800, 25000, 0,
       204800},
      {"level 1's interval of 3", PWRSAVE_TIDE_PM0, 4000, 1, 0, 0, 0, 1, 3, 50, 300000, 25000, 0, 153600},
  };
  for (const Case& c : cases) {
    uint32_t sinceSleep = 0, sinceWait = 99, seenAt = 0, now = 0;
    CorexTimer timer{};
    N.now([&] {
      PwrSave_TideLinkCfg(7);
      now = halSysTimerTicksToUs(halSysTimerGetTicks());
      p.uBssPsCtrl = (p.uBssPsCtrl & ~(0xFu << 10)) | c.level << 10;
      for (PwrSaveLiLevel& l : p.aLiLevel) l.listenInterval = 9;
      p.aLiLevel[c.level].listenInterval = static_cast<decltype(p.aLiLevel[0].listenInterval)>(c.li);
      N.bss(0).beaconInterval = static_cast<decltype(N.bss(0).beaconInterval)>(c.beaconTu);
      t.windowUs = c.windowUs;
      t.waitSeen = c.waitSeen;
      t.pktOffset = c.offset;
      t.pktAtSleep = c.atSleep;
      t.pktAtCheck = 77;
      t.firstCheck = 0;
      t.sleepStartUs = now - c.sinceSleepUs;
      // A one-shot of another period still running: the wait start replaces it.
      CorexTimer_Start(&t.timer, 7, 0, 1, 1, PwrSave_TideLinkTimerCb, nullptr);
      WLAN_Util_RegWrite(kRegRxDma, c.count);
      PwrSave_TideLinkEvent(&N.bss(0), c.event);
      sinceSleep = t.waitStartUs - t.sleepStartUs;
      sinceWait = now - t.waitStartUs;
      seenAt = t.waitSeen;
      timer = t.timer;
      CorexTimer_Stop(&t.timer);
    });
    EXPECT_EQ(t.windowUs, c.wantWindowUs) << c.what;
    EXPECT_EQ(N.bss(0).psParams.ucActiveWindowMs, (c.wantWindowUs + 999) / 1000) << c.what;
    EXPECT_EQ(t.pktAtSleep, c.wantAtSleep) << c.what;
    EXPECT_EQ(t.pktAtCheck, c.wantAtSleep) << c.what;
    EXPECT_EQ(t.recentStartUs, t.waitStartUs) << c.what;
    EXPECT_EQ(sinceWait, 0u) << c.what;
    EXPECT_EQ(sinceSleep, c.wantSinceSleepUs) << c.what;
    EXPECT_EQ(seenAt, c.waitSeen ? c.waitSeen : now) << c.what;
    EXPECT_EQ(t.firstCheck, 1u) << c.what;
    EXPECT_TRUE(timer.active) << c.what;
    EXPECT_TRUE(timer.periodic) << c.what;
    EXPECT_EQ(timer.period, t.tickMs) << c.what;
    EXPECT_EQ(timer.callback, &PwrSave_TideLinkTimerCb) << c.what;
    EXPECT_EQ(timer.callbackArg, &N.bss(0)) << c.what;
    EXPECT_FALSE(timer.freezeInHold || timer.deferInHold) << c.what;
  }
  // The doze start takes the time and the count and stops the timer; event 5 does nothing.
  uint32_t sinceSleep = 99;
  N.now([&] {
    PwrSave_TideLinkEvent(&N.bss(0), PWRSAVE_TIDE_PM0);
    t.pktOffset = 2;
    WLAN_Util_RegWrite(kRegRxDma, 30);
    t.windowUs = 4321;
    PwrSave_TideLinkEvent(&N.bss(0), PWRSAVE_TIDE_UDATA);
    EXPECT_TRUE(t.timer.active) << "event 5 leaves the timer";
    PwrSave_TideLinkEvent(&N.bss(0), PWRSAVE_TIDE_PS_POLL_DONE);
    sinceSleep = halSysTimerTicksToUs(halSysTimerGetTicks()) - t.sleepStartUs;
  });
  EXPECT_EQ(sinceSleep, 0u);
  EXPECT_EQ(t.pktAtSleep, 32u);
  EXPECT_EQ(t.pktAtCheck, 32u);
  EXPECT_EQ(t.windowUs, 4321u);
  EXPECT_FALSE(t.timer.active);
  // Disabled, a wait start changes nothing.
  N.now([&] {
    PwrSave_TideLinkCfg(0);
    t.windowUs = 1500;
    PwrSave_TideLinkEvent(&N.bss(0), PWRSAVE_TIDE_HOST_WAKE);
    PwrSave_TideLinkEvent(&N.bss(0), PWRSAVE_TIDE_PWRDOWN);
  });
  EXPECT_EQ(t.windowUs, 1500u);
  EXPECT_FALSE(t.timer.active);
  EXPECT_EQ(t.pktAtSleep, 32u);
  // An unknown event is logged; the timer's tick on a BSS no longer valid stops it.
  N.now([&] {
    cliLogInit(1);
    PwrSave_TideLinkCfg(7);
    PwrSave_TideLinkEvent(&N.bss(0), 8);
    PwrSave_TideLinkEvent(&N.bss(0), PWRSAVE_TIDE_PM0);
    EXPECT_TRUE(t.timer.active);
    N.bss(0).flags &= ~1u;
    PwrSave_TideLinkTimerCb(&N.bss(0));
    EXPECT_FALSE(t.timer.active) << "stopped on the BSS no longer valid";
    N.bss(0).flags |= 1;
  });
  // A record of BSS index 2 (no BSS) is not valid either: no wait starts.
  N.now([&] {
    PwrSave_TideLinkEvent(&N.bss(0), PWRSAVE_TIDE_DOZE);
    tHalBssEntry none = N.bss(0);
    none.bssIdx = 2;
    t.windowUs = 1500;
    PwrSave_TideLinkEvent(&none, PWRSAVE_TIDE_PM0);
  });
  EXPECT_EQ(t.windowUs, 1500u);
  EXPECT_FALSE(t.timer.active);
  // The power-down folds the receive count into the offset; the first wait after it
  // keeps that count as the one at sleep.
  N.now([&] {
    t.waitSeen = 5;
    t.pktOffset = 0;
    WLAN_Util_RegWrite(kRegRxDma, 30);
    PwrSave_TideLinkEvent(&N.bss(0), PWRSAVE_TIDE_PWRDOWN);
    PwrSave_TideLinkEvent(&N.bss(0), PWRSAVE_TIDE_HOST_WAKE);
  });
  EXPECT_EQ(t.pktAtSleep, 30u);
  N.now([&] { PwrSave_TideLinkEvent(&N.bss(0), PWRSAVE_TIDE_DOZE); });
  EXPECT_TRUE(logged_any("FC: Un 8"));
  EXPECT_TRUE(logged_any("FC :Un Bss"));
  EXPECT_FALSE(t.timer.active);
}

// The RSSI average, one table: beacons (RSSI in bits 16-23 of 0xFB21C03C) and missed
// beacons (penalties) fed into a window of N; the average and its status.
FW_TEST(PwrSaveDoze, RssiAverageOneTable) {
  Doze N(chip, 2);
  struct Case {
    const char* what;
    uint8_t n;
    uint32_t consMiss, li;
    std::vector<uint8_t> samples;  // 0 = penalty
    uint32_t status;
    int8_t avg;
  } cases[] = {
      {"no sample", 10, 0, 1, {}, 25, -100},
      {"40 and 41", 10, 0, 1, {40, 41}, 0, -59},
      {"one sample", 10, 0, 1, {39}, 0, -61},
      {"N = 10 keeps the last 10", 10, 0, 1, {10, 10, 10, 10, 10, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50}, 0, -50},
      {"N = 25 behaves as 20", 25, 0, 1, std::vector<uint8_t>(30, 60), 0, -40},
      {"a beacon after 5 misses with L = 1 replaces the penalties", 10, 5, 1, {60, 0, 0, 0, 0, 0, 60}, 0, -40},
      {"penalties stay when the misses are under the limit", 2, 2, 1, {0, 60}, 0, -66},
  };
  for (const Case& c : cases) {
    int8_t avg = 0;
    uint32_t status = 0;
    N.now([&] {
      tHalBssEntry* bss = &N.bss(0);
      bss->psParams.numBcnPerRssiAvg = c.n;
      PwrSave_ResetRssiSamples(bss);
      PwrSaveBssPsInfo& p = N.eng();
      p.uBssPsCtrl &= ~(0xfu << 10);
      p.aLiLevel[0].listenInterval = c.li;
      for (size_t i = 0; i < c.samples.size(); ++i) {
        const bool last = i + 1 == c.samples.size();
        p.rssi.consBcnMiss = last ? c.consMiss : 0;
        if (c.samples[i] == 0) {
          PwrSaveUtilitySaveAvgRssi(bss, 1, 0);
        } else {
          WLAN_Util_RegWrite(PWRSAVE_REG_BCN_RSSI, uint32_t{c.samples[i]} << 16);
          PwrSaveUtilitySaveAvgRssi(bss, 0, 0);
        }
      }
      status = PwrSave_GetAvgRssi(bss, &avg);
    });
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(avg, c.avg) << c.what;
  }
  // A penalty stores 7 in the window and 0 in the station history.
  N.now([&] {
    tHalBssEntry* bss = &N.bss(0);
    PwrSave_ResetRssiSamples(bss);
    N.sta(kAp).rssiHistIdx = 10;
    WLAN_Util_RegWrite(PWRSAVE_REG_BCN_RSSI, 55u << 16);
    PwrSaveUtilitySaveAvgRssi(bss, 0, 0);
    PwrSaveUtilitySaveAvgRssi(bss, 1, 0);
  });
  EXPECT_EQ(N.eng().rssi.acRssiAvgSamples[1], 7);
  EXPECT_EQ(N.sta(kAp).rssiHist[0], 55);
  EXPECT_EQ(N.sta(kAp).rssiHist[1], 0);
  EXPECT_EQ(N.sta(kAp).rssiHistIdx, 2);
}

// The beacon sample ring wraps after its 20 slots; a penalty while the other radio
// held the air is dropped unless forced; the penalties before a beacon are replaced
// by it once the misses reach the listen interval of the present level + 3 (3 below
// an interval of 2), walking back over at most N - 1 slots.
FW_TEST(PwrSaveDoze, RssiRingCompromiseAndPenaltyReplacement) {
  Doze N(chip, 2);
  tHalBssEntry* bss = &N.bss(0);
  PwrSaveRssiBlock& live = N.eng().rssi;
  PwrSaveRssiBlock r{};  // the block as the work left it
  N.now([&] {
    PwrSave_ResetRssiSamples(bss);
    for (uint32_t k = 1; k <= 21; ++k) {
      PwrSaveRssiBlock& r = live;
      WLAN_Util_RegWrite(PWRSAVE_REG_BCN_RSSI, (30 + k) << 16 | 0xAB);
      PwrSaveUtility_RecordRssiSample(bss);
      EXPECT_EQ(r.ucRssiSampleIdx, k % 20) << k;
      EXPECT_EQ(r.aRssiSamples[k % 20][0], 1) << k;
      EXPECT_EQ(r.aRssiSamples[k % 20][1], 30 + k) << k;
    }
    r = live;
    // The reset empties the ring.
    PwrSave_ResetRssiSamples(bss);
    for (uint32_t k = 0; k < 20; ++k) {
      EXPECT_EQ(live.aRssiSamples[k][0] | live.aRssiSamples[k][1], 0) << k;
      EXPECT_EQ(live.acRssiAvgSamples[k], 0) << k;
    }
    EXPECT_EQ(live.ucRssiSampleIdx | live.ucNumRssiSamples | live.rssiPtr, 0);
    EXPECT_EQ(live.rssiSum, 0);
  });
  EXPECT_EQ(r.aRssiSamples[0][1], 50) << "the 20th sample wrapped to slot 0";
  // Beacon compromise: the coexistence state flag of the BSS's record.
  struct Compromise {
    uint32_t penalty, force;
    bool stored;
    int8_t sample;
  } compromises[] = {{1, 0, false, 0}, {1, 1, true, 7}, {0, 0, true, 45}};
  for (const Compromise& c : compromises) {
    N.now([&] {
      bss->psParams.numBcnPerRssiAvg = 10;
      PwrSave_ResetRssiSamples(bss);
      slmCoexGetBssRecord(0)->stateFlag = 1;
      WLAN_Util_RegWrite(PWRSAVE_REG_BCN_RSSI, 45u << 16);
      PwrSaveUtilitySaveAvgRssi(bss, c.penalty, c.force);
      slmCoexGetBssRecord(0)->stateFlag = 0;
      r = live;
    });
    EXPECT_EQ(r.rssiPtr, c.stored ? 1 : 0) << c.penalty << c.force;
    EXPECT_EQ(r.ucNumRssiSamples, c.stored ? 1 : 0) << c.penalty << c.force;
    EXPECT_EQ(r.acRssiAvgSamples[0], c.sample) << c.penalty << c.force;
    EXPECT_EQ(r.rssiSum, c.sample) << c.penalty << c.force;
  }
  // Two penalties, then a beacon of 50 after `misses`: replaced, the window of 4 holds
  // three 50s (-50 dBm); kept, 7 + 7 + 50 over 3 (-79 dBm).
  struct Replace {
    uint32_t level, li, misses;
    bool replaced;
  } replaces[] = {{0, 2, 4, false}, {0, 2, 5, true}, {0, 1, 2, false}, {0, 1, 3, true}, {0, 0, 3, true},
                  {1, 4, 6, false}, {1, 4, 7, true},  {2, 3, 6, true},  {2, 3, 5, false}};
  for (const Replace& c : replaces) {
    int8_t avg = 0;
    N.now([&] {
      bss->psParams.numBcnPerRssiAvg = 4;
      PwrSave_ResetRssiSamples(bss);
      PwrSaveBssPsInfo& p = N.eng();
      p.uBssPsCtrl = (p.uBssPsCtrl & ~(0xfu << 10)) | c.level << 10;
      for (PwrSaveLiLevel& l : p.aLiLevel) l.listenInterval = 50;
      p.aLiLevel[c.level].listenInterval = static_cast<decltype(p.aLiLevel[0].listenInterval)>(c.li);
      live.consBcnMiss = 0;
      live.lastBcnMissPenalty = 99;
      PwrSaveUtilitySaveAvgRssi(bss, 1, 0);
      PwrSaveUtilitySaveAvgRssi(bss, 1, 0);
      live.consBcnMiss = c.misses;
      WLAN_Util_RegWrite(PWRSAVE_REG_BCN_RSSI, 50u << 16);
      PwrSaveUtilitySaveAvgRssi(bss, 0, 0);
      PwrSave_GetAvgRssi(bss, &avg);
      r = live;
    });
    const char* what = c.replaced ? "replaced" : "kept";
    EXPECT_EQ(avg, c.replaced ? -50 : -79) << what << " level " << c.level << " li " << c.li << " misses " << c.misses;
    EXPECT_EQ(r.lastBcnMissPenalty, c.replaced ? (c.li > 1 ? c.li + 3 : 3) : 99u) << what << " misses " << c.misses;
    EXPECT_EQ(r.rssiSum, c.replaced ? 150 : 64) << what;
  }
  // N = 3 with three penalties after a beacon of 60: the walk back stops after 2 slots,
  // the third penalty (already out of the window) stays.
  int8_t avg = 0;
  N.now([&] {
    bss->psParams.numBcnPerRssiAvg = 3;
    PwrSave_ResetRssiSamples(bss);
    N.eng().uBssPsCtrl &= ~(0xfu << 10);
    N.eng().aLiLevel[0].listenInterval = 1;
    live.consBcnMiss = 0;
    WLAN_Util_RegWrite(PWRSAVE_REG_BCN_RSSI, 60u << 16);
    PwrSaveUtilitySaveAvgRssi(bss, 0, 0);
    for (int i = 0; i < 3; ++i) PwrSaveUtilitySaveAvgRssi(bss, 1, 0);
    live.consBcnMiss = 3;
    PwrSaveUtilitySaveAvgRssi(bss, 0, 0);
    PwrSave_GetAvgRssi(bss, &avg);
    r = live;
  });
  EXPECT_EQ(r.acRssiAvgSamples[1], 7);
  EXPECT_EQ(r.acRssiAvgSamples[2], 60);
  EXPECT_EQ(r.acRssiAvgSamples[3], 60);
  EXPECT_EQ(r.acRssiAvgSamples[4], 60);
  EXPECT_EQ(r.rssiSum, 180);
  EXPECT_EQ(avg, -40);
  EXPECT_EQ(r.rssiPtr, 5);
  EXPECT_EQ(r.ucNumRssiSamples, 3);
}

// The all-beacons override saves the filter period, the listen interval and the
// telescopic-awake flag, filters every beacon at level 0, and its reset puts the
// saved values back (the level stays as it is).
FW_TEST(PwrSaveDoze, BeaconFilterOverrideSavesAndRestores) {
  Doze N(chip, 2);
  tHalBssEntry* bss = &N.bss(0);
  tHalBssPsParams& ps = bss->psParams;
  PwrSaveBssPsInfo& p = N.eng();
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  for (uint32_t awake : {0u, 1u}) {
    N.now([&] {
      ps.bcnFilterPeriod = 6;
      p.ucBcnFltPeriod = 6;
      ps.fwListenInterval = 4;
      p.aLiLevel[0].listenInterval = 4;
      p.uBssPsCtrl = (p.uBssPsCtrl & ~(0xfu << 10)) | 2u << 10;
      g.uPsFlags = awake ? g.uPsFlags | PS_FLAG_TELESCOPIC_AWAKE : g.uPsFlags & ~PS_FLAG_TELESCOPIC_AWAKE;
      slmConfigureFwToFilterAllBcns(bss);
    });
    EXPECT_EQ(ps.bcnFilterPeriod, 1) << awake;
    EXPECT_EQ(p.ucBcnFltPeriod, 1) << awake;
    EXPECT_EQ(ps.fwListenInterval, 1) << awake;
    EXPECT_EQ(p.aLiLevel[0].listenInterval, 1) << awake;
    EXPECT_EQ(p.uBssPsCtrl >> 10 & 0xf, 0u) << awake;
    EXPECT_EQ(g.uPsFlags & PS_FLAG_TELESCOPIC_AWAKE, 0u) << awake;
    N.now([&] {
      p.uBssPsCtrl = (p.uBssPsCtrl & ~(0xfu << 10)) | 1u << 10;
      g.uPsFlags = awake ? g.uPsFlags : g.uPsFlags | PS_FLAG_TELESCOPIC_AWAKE;
      slmResetBeaconFilterConfiguration(bss);
    });
    EXPECT_EQ(ps.bcnFilterPeriod, 6) << awake;
    EXPECT_EQ(p.ucBcnFltPeriod, 6) << awake;
    EXPECT_EQ(ps.fwListenInterval, 4) << awake;
    EXPECT_EQ(p.aLiLevel[0].listenInterval, 4) << awake;
    EXPECT_EQ(p.uBssPsCtrl >> 10 & 0xf, 1u) << "the reset leaves the level";
    EXPECT_EQ(g.uPsFlags & PS_FLAG_TELESCOPIC_AWAKE, awake) << awake;
  }
  g.uPsFlags &= ~PS_FLAG_TELESCOPIC_AWAKE;
}

// Received frames, one table: QoS data by TID into the AC groups of uRxAcFlags, a QoS
// NULL only its More Data and EOSP bits, TID 9 nothing, legacy data and management
// frames group 4, beacons and control frames nothing.
FW_TEST(PwrSaveDoze, ReceivedFramesMarkTheirGroups) {
  Doze N(chip, 2);
  struct Case {
    const char* what;
    uint8_t fc0, fc1;
    uint8_t qos;  // QoS control byte 0: TID and EOSP
    uint32_t group;
    uint32_t bits;  // of the group; 0: nothing changes
  } cases[] = {
      {"TID 6", 0x88, 0x20, 6, 3, PWRSAVE_RX_MD_SET | PWRSAVE_RX_DATA},
      {"TID 7", 0x88, 0x00, 7, 3, PWRSAVE_RX_MD_CLEAR | PWRSAVE_RX_DATA},
      {"TID 1", 0x88, 0x00, 1, 0, PWRSAVE_RX_MD_CLEAR | PWRSAVE_RX_DATA},
      {"TID 2", 0x88, 0x00, 2, 0, PWRSAVE_RX_MD_CLEAR | PWRSAVE_RX_DATA},
      {"TID 0", 0x88, 0x00, 0, 1, PWRSAVE_RX_MD_CLEAR | PWRSAVE_RX_DATA},
      {"TID 3 with EOSP", 0x88, 0x00, 3 | 0x10, 1, PWRSAVE_RX_MD_CLEAR | PWRSAVE_RX_EOSP | PWRSAVE_RX_DATA},
      {"TID 4", 0x88, 0x00, 4, 2, PWRSAVE_RX_MD_CLEAR | PWRSAVE_RX_DATA},
      {"TID 5 more fragments", 0x88, 0x04, 5, 2, PWRSAVE_RX_MD_CLEAR | PWRSAVE_RX_MORE_FRAG | PWRSAVE_RX_DATA},
      {"TID 9: nothing", 0x88, 0x20, 9, 0, 0},
      {"QoS NULL: only its bits", 0xc8, 0x20, 6 | 0x10, 3, PWRSAVE_RX_MD_SET | PWRSAVE_RX_EOSP},
      {"legacy data", 0x08, 0x20, 0, 4, PWRSAVE_RX_MD_SET},
      {"a management frame other than a beacon", 0xd0, 0x00, 0, 4, PWRSAVE_RX_MD_CLEAR},
      {"a beacon: nothing", 0x80, 0x20, 0, 4, 0},
      {"a PS-Poll: nothing", 0xa4, 0x20, 0, 4, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> f(26, 0);
    f[0] = c.fc0;
    f[1] = c.fc1;
    f[24] = c.qos;
    const std::vector<uint8_t> words = sim::air_to_bd_order(f);
    uint8_t bd[128] = {};
    bd[14] = 76;
    std::memcpy(bd + 76, words.data(), words.size());
    N.now([&] {
      N.eng().uRxAcFlags = 0;
      PwrSaveUtility_InspectRxDataFrame(bd, &N.bss(0));
    });
    EXPECT_EQ(N.eng().uRxAcFlags, c.bits << (6 * c.group)) << c.what;
  }
  // QoS data on an AC of the speculative PS-Poll mask starts its stopped timer, only
  // while speculative PS-Poll is on.
  for (uint8_t en : {1, 0}) {
    std::vector<uint8_t> f(26, 0);
    f[0] = 0x88;
    f[24] = 6;  // AC 3
    const std::vector<uint8_t> words = sim::air_to_bd_order(f);
    uint8_t bd[128] = {};
    bd[14] = 76;
    std::memcpy(bd + 76, words.data(), words.size());
    N.now([&] {
      PwrSaveSpecPsPoll& sp = N.eng().specPsPoll;
      sp.specPsPollEn = en;
      sp.acMask = 0xF;
      sp.bSpecPsPollRestart = 1;
      sp.serviceInterval = 20;
      PwrSaveUtility_InspectRxDataFrame(bd, &N.bss(0));
    });
    EXPECT_EQ(N.eng().specPsPoll.bSpecPsPollRestart, en ? 0 : 1) << int{en};
    N.now([&] {
      N.eng().specPsPoll = {};
      if (PwrSaveBssTimers* t = PwrSave_GetBssTimers(0)) PwrSave_NtbttTimerUnregister(&t->specPsPoll);
    });
  }
  // A header that does not lie in the BD is left alone.
  uint8_t bd[128] = {};
  bd[14] = 127;
  N.now([&] {
    N.eng().uRxAcFlags = 0;
    PwrSaveUtility_InspectRxDataFrame(bd, &N.bss(0));
  });
  EXPECT_EQ(N.eng().uRxAcFlags, 0u);
}

// The EtherType after an LLC/SNAP header, one table: header length 24, a QoS data frame
// whose descriptor says 24 (read at 26), a reported 26; another payload, another header
// length, a frame too short for the header and 8 bytes, or a header that runs past the BD
// leave the answer as it was.
TEST(PwrSaveRxUtil, LlcSnapEtherType) {
  struct Case {
    const char* what;
    uint8_t fc0, hdrLen, offset;
    uint16_t frameLen;
    bool snap;
    uint16_t want;  // 0xffff: untouched
  } cases[] = {
      {"data, 24", 0x08, 24, 76, 60, true, 0x0800},
      {"QoS data reported as 24", 0x88, 24, 76, 60, true, 0x888e},
      {"QoS data, 26", 0x88, 26, 76, 60, true, 0x86dd},
      {"not SNAP", 0x08, 24, 76, 60, false, 0xffff},
      {"header length 30", 0x08, 30, 76, 60, true, 0xffff},
      {"frame shorter than the header and 8", 0x08, 24, 76, 31, true, 0xffff},
      {"exactly the header and 8", 0x08, 24, 76, 32, true, 0x0806},
      {"SNAP header past the BD", 0x88, 24, 100, 60, true, 0xffff},
  };
  for (const Case& c : cases) {
    const uint32_t h = c.hdrLen == 24 && (c.fc0 & 0x88) == 0x88 ? 26 : c.hdrLen;
    std::vector<uint8_t> f(h + 8, 0);
    f[0] = c.fc0;
    const uint8_t snap[6] = {0xaa, 0xaa, 0x03, 0, 0, 0};
    if (c.snap) std::memcpy(f.data() + h, snap, 6);
    const uint16_t type = c.want == 0xffff ? 0x0800 : c.want;
    f[h + 6] = static_cast<uint8_t>(type >> 8);
    f[h + 7] = static_cast<uint8_t>(type);
    const std::vector<uint8_t> words = sim::air_to_bd_order(f);
    uint8_t bd[128] = {};
    bd[14] = c.offset;
    bd[15] = c.hdrLen;
    bd[18] = static_cast<uint8_t>(c.frameLen);
    bd[19] = static_cast<uint8_t>(c.frameLen >> 8);
    std::memcpy(bd + c.offset, words.data(), std::min<size_t>(words.size(), 128 - c.offset));
    uint8_t out[2] = {0xff, 0xff};
    PwrSaveUtility_GetLlcSnapEtherType(bd, 0, 0, out);
    EXPECT_EQ(out[0] | out[1] << 8, c.want) << c.what;
  }
}

// The indoor-navigation code's log passes levels up to 2 and drops the others.
FW_TEST(PwrSaveDoze, LevelLogPassesUpToItsThreshold) {
  Doze N(chip, 2);
  N.now([] {
    PwrSaveUtility_LevelLog(0, 2, "level two of the ranging log");
    PwrSaveUtility_LevelLog(0, 3, "level three of the ranging log");
  });
  EXPECT_TRUE(logged_any("level two of the ranging log"));
  EXPECT_FALSE(logged_any("level three of the ranging log"));
}

// A data frame with More Data on the firmware's receive path during a PS-Poll exchange
// brings the next PS-Poll; More Data 0 ends the exchange and a power-down is asked for.
FW_TEST(PwrSaveDoze, ReceivedDataDrivesThePsPollExchange) {
  Doze N(chip, 2);
  N.beacon_air(kPsBeaconAid);
  ASSERT_EQ(N.air().psPolls.size(), 1u);
  sim::RxFields f;
  f.tx_sta = kAp;
  N.rx.inject_routed(frame(0x08, 0x22, kMe, kApMac), f);
  N.ms(1);
  EXPECT_EQ(N.air().psPolls.size(), 1u) << "More Data 1";
  EXPECT_EQ(N.eng().bmpsState, BMPS_STATE_PS_POLL);
  const uint32_t downs = N.pwr_downs();
  N.rx.inject_routed(frame(0x08, 0x02, kMe, kApMac), f);
  N.ms(1);
  EXPECT_TRUE(N.air().psPolls.empty());
  EXPECT_EQ(N.eng().bmpsState, BMPS_STATE_DOZE);
  EXPECT_EQ(N.pwr_downs(), downs + 1);
}
