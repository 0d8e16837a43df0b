// The sleep cycle on a started firmware: BSS 0 in BMPS (the host's message 78), job 15
// powering the core down on the chip model or rolling back, the TBTT timer's wake-ups,
// the nTBTT power-down, beacon loss; all on virtual time.
#include <gtest/gtest.h>

#include "hal_ath.h"

#include <algorithm>
#include <array>
#include <functional>
#include <cstring>
#include <vector>

#include "pwrsave_bmps_tsf.h"
#include "pwrsave_doze_test_support.h"
#include "hal_ath.h"
#include "hal_phy.h"
#include "pwrsave_beacon.h"
#include "pwrsave_chip.h"
#include "pwrsave_adu_table.h"
#include "pwrsave_ntbtt.h"
#include "pwrsave_pwrdown_seq.h"
#include "chip_wlan_mtu.h"
#include "chip_wlan_air_ap.h"
#include "chip_wlan_rxp.h"
#include "pwrsave_settings.h"
#include "cli_log.h"
#include "hal_bmu.h"
#include "slm_rx_route.h"
#include "slm_fw_rx_wq.h"
#include "slm_main.h"
#include "slm_rx.h"

using namespace doze_test;

namespace {

constexpr uint32_t kDxeCh0Ctrl = 0xFB202404, kDxeCh1Ctrl = 0xFB202444, kDxeCh3Ctrl = 0xFB2024C4,
                   kDxeCh4Ctrl = 0xFB202504;

// A BSS in BMPS whose chip may power down: the host's receive channels masked, its
// transmit channels off, the chip hold released.
struct Sleep : Doze {
  explicit Sleep(sim::Chip& c) : Doze(c, 0) {
    on([] {
      WLAN_Util_RegWrite(kDxeCh1Ctrl, WLAN_Util_RegRead(kDxeCh1Ctrl) | 8);
      WLAN_Util_RegWrite(kDxeCh3Ctrl, WLAN_Util_RegRead(kDxeCh3Ctrl) | 8);
      WLAN_Util_RegWrite(kDxeCh0Ctrl, WLAN_Util_RegRead(kDxeCh0Ctrl) & ~1u);
      WLAN_Util_RegWrite(kDxeCh4Ctrl, WLAN_Util_RegRead(kDxeCh4Ctrl) & ~1u);
      gPwrSaveGlobalCtx.uPsFlags &= ~PS_FLAG_NO_PWRDOWN;
      gPwrSaveGlobalCtx.uPwrDownStep = 0;
    });
    // The power-ups are run by hand here, unless a test releases the TBTT timer.
    pwrsave_test::hold_tbtt_timer();
  }
  void request() {
    now([] { PwrSaveUtility_RequestPwrDown(); });
  }
  // The PMU progress codes written since the fixture was built (the sleep framework
  // writes the same field later on).
  std::vector<uint32_t> progress;
  void watch_progress() {
    chip.memory().reg(PWRSAVE_REG_PMU_PROGRESS).on_write = [this](uint32_t, uint32_t v) {
      progress.push_back((v >> 1) & 0xFF);
    };
  }
  bool wrote(uint32_t code) const { return std::find(progress.begin(), progress.end(), code) != progress.end(); }
};

// The TSF the power-up wrote into slot 1 (its trace record).
uint64_t restored_tsf1() {
  uint64_t v;
  std::memcpy(&v, gPwrSaveGlobalCtx.psTrace[gPwrSaveGlobalCtx.psTraceIndex].bytes + 40, 8);
  return v;
}

}  // namespace

FW_TEST(PwrSaveSleep, PowerDownAndUpRestoreTheCore) {
  Sleep S(chip);
  const uint32_t chain = phyGetChainMode() ? 0x40000u : 0x20000u;
  uint32_t rxpCfgBefore = 0;
  S.on([&] {
    gHalFwConfig.lowPowerImage = 0;  // the plain BMPS vote
    rxpCfgBefore = WLAN_Util_RegRead(PWRSAVE_REG_RXP_CFG);
    // The adaptive receive thresholds moved off their defaults and stopped.
    athContext.cs20Current = 0x1234;
    ath_Enable(halGetMacContext(), 1);
  });
  S.watch_progress();
  // The receive processor's search table holds the station's addresses before the
  // collapse; the collapse loses it.
  const sim::RxpModel& rxp = chip.wlan().rxp();
  auto table = [&] {
    std::vector<std::array<uint32_t, 4>> t;
    for (uint32_t s = 0; s < sim::kRxpSlots; ++s)
      if (rxp.slot(s).valid()) t.push_back({s, rxp.slot(s).word[0], rxp.slot(s).word[1], rxp.slot(s).word[2]});
    return t;
  };
  const auto before = table();
  ASSERT_FALSE(before.empty());
  std::array<uint32_t, 3> bounds{};
  for (int l = 0; l < 3; ++l) bounds[l] = chip.memory().hw_value(sim::kRxpSearchBounds[l]);
  S.request();
  ASSERT_EQ(gPwrSaveDownSeqStats.pwrDowns, 1u) << "level " << gPwrSaveDownSeqStats.lastLevel;
  EXPECT_TRUE(table().empty()) << "the collapse lost the search table";
  EXPECT_NE(athContext.cs20Current, 0x1234u) << "the default carrier-sense threshold before the core goes down";
  EXPECT_EQ(athContext.running, 0u);
  const bool rxOnly = (gPwrSaveChipPwrStats.lastVote & 0x10) != 0;
  S.on([&] { EXPECT_EQ(rxOnly, phyIsChainActive(0) != 1) << "0x10 only while the chain is inactive"; });
  EXPECT_EQ(gPwrSaveChipPwrStats.lastVote, 0x1000800Au + chain + (rxOnly ? 0x10u : 0u));
  EXPECT_EQ(gPwrSaveChipPwrStats.lastVoteArg, 0xFFFFu);
  EXPECT_TRUE(S.wrote(0xCA) && S.wrote(0xCE) && S.wrote(0xCB)) << "start, BMPS collapse, success";
  EXPECT_EQ(gPwrSaveGlobalCtx.uPwrDownInDown, 1u);
  EXPECT_EQ(gPwrSaveGlobalCtx.bNtbttWake, 1u);
  EXPECT_EQ(chip.memory().read(PWRSAVE_REG_HW_MUTEX, 4) & 0xFFFF, 0u) << "0x80000000: the mutex released down";
  EXPECT_TRUE(chip.wlan().core_down());
  EXPECT_NE(chip.memory().read(sim::kWlanClamp, 4) & 1, 0u) << "the HAL's core power-down clamped the core";
  EXPECT_EQ(halLifecycle.pwrDownDone, 1u);
  EXPECT_TRUE(chip.wlan().mtu().frozen()) << "the TSF pairs stop while the core is down";
  EXPECT_EQ(gPwrSaveChip.ullSavedTsf1, chip.wlan().mtu().tsf(0));
  EXPECT_EQ(gPwrSaveChip.ullSavedTsf3, chip.wlan().mtu().tsf(2));
  EXPECT_FALSE(gPwrSaveGlobalCtx.retryTimer.active);
  // 50 ms later the host needs the chip: the power-up restores the TSF with the time
  // slept and the ADU replays the table.
  S.ms(50);
  const uint32_t replays = chip.wlan().adu_replays();
  const uint64_t saved = gPwrSaveChip.ullSavedTsf1;
  S.on([&] { PwrSaveUtility_WlanChipPwrUp(); });
  const uint64_t restored = restored_tsf1();
  EXPECT_GT(chip.wlan().lost_registers(), 0u) << "the re-init table's registers lost their values";
  // The replayed list brought the search table back, slot for slot.
  EXPECT_EQ(table(), before);
  for (int l = 0; l < 3; ++l) EXPECT_EQ(chip.memory().hw_value(sim::kRxpSearchBounds[l]), bounds[l]) << "list " << l + 1;
  EXPECT_EQ(chip.wlan().adu_replays(), replays + 1);
  EXPECT_TRUE(chip.wlan().adu().replay_result().ended);
  EXPECT_FALSE(chip.wlan().core_down());
  EXPECT_EQ(chip.memory().read(sim::kWlanClamp, 4) & 1, 0u) << "the HAL's core power-up released the clamp";
  const uint64_t slept = halSysTimerTicksToUs(gPwrSaveChipPwrStats.sleptTicks);
  EXPECT_GE(slept, 50000u);
  EXPECT_NEAR(static_cast<double>(restored), static_cast<double>(saved + slept), 3.0)
      << "slot 1 = the saved TSF plus the slept microseconds";
  S.on([&] {
    EXPECT_EQ(WLAN_Util_RegRead(PWRSAVE_REG_RXP_CFG) & ~0x20000003u, rxpCfgBefore & ~0x60000003u)
        << "the RXP configuration came back from the table";
  });
  EXPECT_EQ(gPwrSaveGlobalCtx.uPwrDownInDown, 0u);
  EXPECT_EQ(gPwrSaveGlobalCtx.bNtbttWake, 0u);
  EXPECT_EQ(athContext.running, 1u) << "the wake-up sequence runs the thresholds' adaptation again";
  EXPECT_EQ(chip.memory().read(PWRSAVE_REG_HW_MUTEX, 4) & 0xFFFF, 0x0707u) << "0x80000700 at the wake-up";
  EXPECT_TRUE(wlan_test::logged("Restore Btqm on wake up")) << "the wake-up form of the reset to PM1";
  // A second power-up finds the chip up: only the wake-up sequence (nothing owed).
  const uint32_t wakeUps = gPwrSaveChipPwrStats.wakeUps;
  S.on([] { PwrSaveUtility_WlanChipPwrUp(); });
  EXPECT_EQ(chip.wlan().adu_replays(), replays + 1);
  EXPECT_EQ(gPwrSaveChipPwrStats.wakeUps, wakeUps);
}

FW_TEST(PwrSaveSleep, LowPowerImageVoteBase) {
  Sleep S(chip);
  S.request();
  ASSERT_EQ(gPwrSaveDownSeqStats.pwrDowns, 1u);
  EXPECT_EQ(gPwrSaveChipPwrStats.lastVote & ~0x60010u, 0x1000C00Au) << "0x1000400A with the low-power image option";
}

// Every refusal or failure of job 15 records its level and reason, leaves the
// registers it touched as it found them and (unless it only counted) retries.
FW_TEST(PwrSaveSleep, RollbacksLeaveTheHardwareAsFound) {
  Sleep S(chip);
  struct Row {
    const char* what;
    std::function<void()> set, unset;
    int level;       // -1: only counted, no progress code after 0xCA; -2: not checked
    uint32_t reason;
    bool retry;
    bool direct = false;  // job 15 run with no request (step 0)
    bool late = false;    // rolled back from the late checks: bits 29 and 0 of 0xFB080A5C set again
  };
  const uint64_t bi = 100;
  PwrSaveBssPsInfo& p = S.eng();
  uint32_t heldBd = 0;
  const Row rows[] = {
      {"coexistence suppression", [] { slmCoexBssRecords[slmCoex_getActiveSessionBssIdx()].pwrDownReq = 1; },
       [] { slmCoexBssRecords[slmCoex_getActiveSessionBssIdx()].pwrDownReq = 0; }, -1, 0x2, false},
      {"step 0: pwr down failed", [] {}, [] {}, 2, 0x4, false, true},
      {"the miss budget ends before the next wake",
       [&] {
         S.bss(0).psParams.ucBcnMissWaitBi = 10;
         p.ullLastBcnTsf = kTsf - 8 * bi * 1024;
       },
       [&] { p.ullLastBcnTsf = kTsf; }, 0, 0, true},
      {"rings active", [] { gPwrSaveGlobalCtx.bRingState = 1; }, [] { gPwrSaveGlobalCtx.bRingState = 0; }, 4, 0x40,
       true},
      {"mutex owned by the host", [&] { chip.wlan().ccu_mutex7_owner(2); }, [&] { chip.wlan().ccu_mutex7_owner(-1); },
       6, 0x100, true},
      {"BDs not idle (one taken off the free list)", [&] { heldBd = halBmu_CmdReadWqPop(0, "test", 0); },
       [&] { slmRxWqReleaseBd(heldBd, "test", 0); }, 8, 0x400, true},
      {"RPE receive stop never done", [&] { chip.wlan().hold_rpe_stop(true); },
       [&] { chip.wlan().hold_rpe_stop(false); }, 12, 0x8000, true},
      {"DXE pause never acknowledged", [&] { chip.wlan().hold_dxe(true); }, [&] { chip.wlan().hold_dxe(false); }, 0,
       0, true},
      // The BET save of step 15 is the last write before the late checks.
      {"an SLM job queued at step 16",
       [&] {
         chip.memory().reg(PWRSAVE_REG_BET).on_write = [](uint32_t, uint32_t) { slm_test::post_pending_job(); };
       },
       [&] { chip.memory().reg(PWRSAVE_REG_BET).on_write = nullptr; }, 13, 0x1000000, true, false, true},
      {"next TBTT too close", [] { gPwrSaveGlobalCtx.uWakeLeadUs = 1000000; },
       [] { gPwrSaveGlobalCtx.uWakeLeadUs = 2000; }, 15, 0x2000000, true, false, true},
      {"no-power-down flag set during the run",
       [&] {
         chip.memory().reg(0xFB082414).on_write = [](uint32_t, uint32_t) {
           gPwrSaveGlobalCtx.uPsFlags |= PS_FLAG_NO_PWRDOWN;
         };
       },
       [&] {
         chip.memory().reg(0xFB082414).on_write = nullptr;
         gPwrSaveGlobalCtx.uPsFlags &= ~PS_FLAG_NO_PWRDOWN;
       },
       5, 0x20, true, false, true},
      // Flags raised by an interrupt after the receive path stopped: the late end.
      {"power-down refused during the run",
       [&] {
         chip.memory().reg(0xFB082414).on_write = [](uint32_t, uint32_t) {
           gPwrSaveGlobalCtx.uPsFlags |= PS_FLAG_PWRDOWN_REFUSED;
         };
       },
       [&] {
         chip.memory().reg(0xFB082414).on_write = nullptr;
         gPwrSaveGlobalCtx.uPsFlags &= ~PS_FLAG_PWRDOWN_REFUSED;
       },
       -2, 0x4000000, true, false, true},
      {"link loss during the run: the late permission check refuses, no retry",
       [&] {
         chip.memory().reg(0xFB082414).on_write = [](uint32_t, uint32_t) {
           gPwrSaveGlobalCtx.uPsFlags |= PS_FLAG_LINK_LOSS;
         };
       },
       [&] {
         chip.memory().reg(0xFB082414).on_write = nullptr;
         gPwrSaveGlobalCtx.uPsFlags &= ~PS_FLAG_LINK_LOSS;
       },
       5, 0x800000, false, false, true},
  };
  S.on([&] {
    S.bss(0).beaconInterval = static_cast<uint16_t>(bi);
    cliLogSetLevel(CLI_LOG_MODULE_PWRSAVE, 4);
  });
  // "DXE in PAUSE state" belongs to the resume of a paused DXE (F4) finding it not
  // paused; none of these runs leaves it so.
  const uint32_t pauseLogs = wlan_test::logged_count("DXE in PAUSE state");
  for (const Row& r : rows) {
    struct Regs {
      uint32_t macPower, tim0, tim1, hostMask, mtuMask, dxe, rxpCfg;
    } before{}, after{};
    auto read = [](Regs& x) {
      x.macPower = WLAN_Util_RegRead(0xFB080090);
      x.tim0 = WLAN_Util_RegRead(0xFB0808F4);
      x.tim1 = WLAN_Util_RegRead(0xFB0808F0);
      x.hostMask = WLAN_Util_RegRead(0xFB080EB8);
      x.mtuMask = WLAN_Util_RegRead(0xFB08008C);
      x.dxe = WLAN_Util_RegRead(PWRSAVE_REG_DXE_CSR);
      x.rxpCfg = WLAN_Util_RegRead(PWRSAVE_REG_RXP_CFG);
    };
    S.on([&] {
      S.set_tsf(kTsf);
      r.set();
      read(before);
    });
    S.progress.clear();
    S.watch_progress();
    const uint32_t downs = gPwrSaveDownSeqStats.pwrDowns;
    if (r.direct)
      S.on([] { slmPsBmpsPwrDownSeq(nullptr); });
    else
      S.request();
    EXPECT_EQ(gPwrSaveDownSeqStats.pwrDowns, downs) << r.what;
    EXPECT_TRUE(S.wrote(0xCA)) << r.what;
    if (r.level >= 0) {
      EXPECT_TRUE(S.wrote(0xD0 + static_cast<uint32_t>(r.level))) << r.what << ": progress " << std::hex
                                                                   << (S.progress.empty() ? 0 : S.progress.back());
    } else if (r.level == -1) {
      EXPECT_EQ(S.progress.back(), 0xCAu) << r.what;
    }
    EXPECT_EQ(gPwrSaveGlobalCtx.uBmpsPwrDownFailReasons, r.reason) << r.what;
    EXPECT_EQ(gPwrSaveGlobalCtx.retryTimer.active != 0, r.retry) << r.what;
    S.on([&] {
      read(after);
      EXPECT_EQ(after.macPower & 0x1E0, before.macPower & 0x1E0) << r.what;
      EXPECT_EQ(after.tim0, before.tim0) << r.what;
      EXPECT_EQ(after.tim1, before.tim1) << r.what;
      EXPECT_EQ(after.hostMask, before.hostMask) << r.what;
      EXPECT_EQ(after.mtuMask & 0x1010818, before.mtuMask & 0x1010818) << r.what;
      EXPECT_EQ(after.dxe & 2, 0u) << r.what << ": the DXE is not left paused";
      EXPECT_EQ(gPwrSaveGlobalCtx.uPsFlags & PS_FLAG_RXP_TIM_SWAPPED, 0u) << r.what;
      EXPECT_EQ(after.rxpCfg & 0x20000001u, r.late ? 0x20000001u : before.rxpCfg & 0x20000001u) << r.what;
      r.unset();
      CorexTimer_Stop(&gPwrSaveGlobalCtx.retryTimer);
      gPwrSaveGlobalCtx.uPwrDownStep = 0;
      gPwrSaveGlobalCtx.uBmpsPwrDownFailCnt = 0;
    });
    EXPECT_EQ(chip.memory().read(PWRSAVE_REG_HW_MUTEX, 4) & 0xFFFF, 0x0707u) << r.what << ": the mutex handed back";
  }
  EXPECT_EQ(wlan_test::logged_count("DXE in PAUSE state"), pauseLogs);
  // The chip powers down once nothing refuses.
  S.request();
  EXPECT_EQ(gPwrSaveDownSeqStats.pwrDowns, 1u) << "level " << gPwrSaveDownSeqStats.lastLevel;
  S.on([] { cliLogSetLevel(CLI_LOG_MODULE_PWRSAVE, 0); });
}

// A rollback that finds a buffer still out while the firmware holds the receive data
// path and the BMU's work-queue-16 interrupt bit (bit 16 of 0xFB080E78) is clear
// reports the inconsistency; idle buffers, the firmware out of the data path or the
// bit set report nothing.
FW_TEST(PwrSaveSleep, RollbackReportsAnInconsistentWq16) {
  Sleep S(chip);
  const char* kText = "BMU WQ16 INT found inconsistent";
  struct Row {
    const char* what;
    bool bdOut, dataPath, wq16Bit, reported;
  } rows[] = {
      {"buffers idle", false, true, false, false},
      {"a BD out, in the data path, bit 16 clear", true, true, false, true},
      {"a BD out, out of the data path", true, false, false, false},
      {"a BD out, bit 16 set", true, true, true, false},
  };
  for (const Row& r : rows) {
    uint32_t bd = 0, mask = 0, wq16 = 0;
    S.on([&] {
      gPwrSaveGlobalCtx.bRingState = 1;  // an F0 end before the sequence touches the data path
      slmHealthMonitor.wq16Inconsistent = 0;
      if (r.bdOut) bd = halBmu_CmdReadWqPop(0, "test", 0);
      mask = slmFwDataPathMask;
      slmFwDataPathMask = r.dataPath ? mask | 1u << SLM_FWDP_PS : mask & ~(1u << SLM_FWDP_PS);
      wq16 = WLAN_Util_RegRead(0xFB080E78);
      WLAN_Util_RegWrite(0xFB080E78, r.wq16Bit ? wq16 | 1u << 16 : wq16 & ~(1u << 16));
    });
    const uint32_t logs = wlan_test::logged_count(kText);
    S.request();
    EXPECT_EQ(gPwrSaveGlobalCtx.uBmpsPwrDownFailReasons, 0x40u) << r.what;
    EXPECT_EQ(slmHealthMonitor.wq16Inconsistent, r.reported ? 1u : 0u) << r.what;
    EXPECT_EQ(wlan_test::logged_count(kText) - logs, r.reported ? 1u : 0u) << r.what;
    S.on([&] {
      if (r.bdOut) slmRxWqReleaseBd(bd, "test", 0);
      slmFwDataPathMask = mask;
      WLAN_Util_RegWrite(0xFB080E78, wq16);
      slmHealthMonitor.wq16Inconsistent = 0;
      gPwrSaveGlobalCtx.bRingState = 0;
      CorexTimer_Stop(&gPwrSaveGlobalCtx.retryTimer);
      gPwrSaveGlobalCtx.uPwrDownStep = 0;
      gPwrSaveGlobalCtx.uBmpsPwrDownFailCnt = 0;
    });
  }
}

// Every attempt past the request arms the TIM interrupts of the BSSs again and
// enables HAL interrupts 54, 55, 52, 69, 70 and 67: the end on the no-power-down flag
// (reason 0x8) as well as a later refusal (rings active, 0x40).
FW_TEST(PwrSaveSleep, AttemptsEnableTheTimInterrupts) {
  Sleep S(chip);
  const uint32_t kSources[] = {54, 55, 52, 69, 70, 67};
  for (bool noPwrDown : {true, false}) {
    S.on([&] {
      for (uint32_t src : kSources) halIntrDisable(src, 0, 0);
      PwrSave_GetBssPsInfo(0)->uBssPsCtrl &= ~(BSS_PS_CTRL_TIM | BSS_PS_CTRL_TIM_CLR | BSS_PS_CTRL_DTIM);
      if (noPwrDown)
        gPwrSaveGlobalCtx.uPsFlags |= PS_FLAG_NO_PWRDOWN;
      else
        gPwrSaveGlobalCtx.bRingState = 1;
    });
    S.request();
    S.on([&] {
      PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
      EXPECT_EQ(g.uBmpsPwrDownFailReasons, noPwrDown ? 0x8u : 0x40u);
      const uint32_t enabled = WLAN_Util_RegRead(0xFB080B20);  // the group of sources 47-78
      for (uint32_t src : kSources) EXPECT_NE(enabled & 1u << (src - 47), 0u) << noPwrDown << " source " << src;
      EXPECT_EQ(PwrSave_GetBssPsInfo(0)->uBssPsCtrl & BSS_PS_CTRL_TIM, BSS_PS_CTRL_TIM) << noPwrDown;
      g.uPsFlags &= ~PS_FLAG_NO_PWRDOWN;
      g.bRingState = 0;
      CorexTimer_Stop(&g.retryTimer);
      g.uPwrDownStep = 0;
      g.uBmpsPwrDownFailCnt = 0;
    });
  }
}

// A declared beacon loss ends the attempt at level 3 and cancels the BMPS entry
// (no retry); the 50th failure in a row posts one debug-information job.
FW_TEST(PwrSaveSleep, BeaconLossAndTheFiftiethFailure) {
  Sleep S(chip);
  S.on([&] {
    S.bss(0).beaconInterval = 100;
    S.bss(0).psParams.ucBcnMissWaitBi = 10;
    S.eng().ullLastBcnTsf = kTsf - 11 * 100 * 1024;
    S.set_tsf(kTsf);
  });
  S.watch_progress();
  S.request();
  EXPECT_TRUE(S.wrote(0xD3));
  EXPECT_EQ(gPwrSaveGlobalCtx.uBmpsPwrDownFailReasons, 0x10u);
  EXPECT_NE(gPwrSaveGlobalCtx.uPsFlags & PS_FLAG_LINK_LOSS, 0u);
  EXPECT_FALSE(gPwrSaveGlobalCtx.retryTimer.active) << "link loss: the BMPS entry is cancelled";
  EXPECT_TRUE(wlan_test::logged("PwrDwn: Enter Bmps Canceled"));
  S.on([&] {
    S.eng().ullLastBcnTsf = kTsf;
    gPwrSaveGlobalCtx.uPsFlags &= ~PS_FLAG_LINK_LOSS;
    gPwrSaveGlobalCtx.bRingState = 1;
    gPwrSaveGlobalCtx.uBmpsPwrDownFailCnt = 0;
  });
  const uint32_t mark = slm_test::history_mark(), posts = gPwrSaveDownSeqStats.debugInfoJobs;
  for (int i = 0; i < 50; ++i) {
    S.on([&] {
      CorexTimer_Stop(&gPwrSaveGlobalCtx.retryTimer);
      gPwrSaveGlobalCtx.uPwrDownStep = 0;
      S.set_tsf(kTsf);  // the last beacon stays recent
    });
    S.request();
  }
  EXPECT_EQ(gPwrSaveDownSeqStats.debugInfoJobs, posts + 1);
  const std::vector<uint32_t> jobs = slm_test::jobs_since(mark);
  EXPECT_EQ(std::count(jobs.begin(), jobs.end(), 69u), 1);
}

// The hardware must answer the collapse handshake and the ADU's init-done within
// its bound of virtual time, else the firmware stops naming the register.
FW_TEST(PwrSaveSleep, UnansweredCollapseHandshakeIsFatal) {
  Sleep S(chip);
  chip.wlan().hold_collapse_ack(true);
  S.request();
  ASSERT_TRUE(chip.core().halted());
  EXPECT_NE(chip.halt().message.find("no collapse acknowledge in reg"), std::string::npos) << chip.halt().message;
}

FW_TEST(PwrSaveSleep, UnansweredAduInitDoneIsFatal) {
  Sleep S(chip);
  S.request();
  ASSERT_EQ(gPwrSaveDownSeqStats.pwrDowns, 1u);
  chip.wlan().hold_adu_done(true);
  S.on([] { PwrSaveUtility_WlanChipPwrUp(); });
  ASSERT_TRUE(chip.core().halted());
  EXPECT_NE(chip.halt().message.find("ADU re-init not done in reg"), std::string::npos) << chip.halt().message;
}

// A re-init table entry the address map cannot translate: the table as far as it goes
// is kept in a fixed area of our own, then the firmware stops.
FW_TEST(PwrSaveSleep, UntranslatableReinitEntryIsFatal) {
  Sleep S(chip);
  S.on([] {
    uint32_t* t = const_cast<uint32_t*>(PwrSave_GetAduReinitTable());
    t[4] = 0x01080E48;  // a register entry outside the MAC window
  });
  S.request();
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "WLAN fatal error - ADU Reinit");
  EXPECT_EQ(gPwrSaveAduReinitFault.valid, 1u);
  EXPECT_EQ(gPwrSaveAduReinitFault.position, 4u);
  EXPECT_EQ(gPwrSaveAduReinitFault.size, 20u) << "the table up to the entry";
}

namespace {

// The BSS after job 15 took the chip down: the TBTT timer's expiry is run by hand.
void sleep_bmps(Sleep& S, uint16_t li) {
  S.on([&] {
    gHalFwConfig.lowPowerImage = 0;
    S.bss(0).beaconInterval = 100;
    PwrSaveBssPsInfo& p = S.eng();
    p.aLiLevel[0].listenInterval = li;
    p.ullRefTbtt = kTsf - 3 * 100 * 1024 + 5000;
    S.set_tsf(kTsf);
  });
  S.request();
  ASSERT_EQ(gPwrSaveDownSeqStats.pwrDowns, 1u) << "level " << gPwrSaveDownSeqStats.lastLevel;
}

}  // namespace

// The nTBTT cycle for listen intervals 1 and 3 (beacon interval 100 TU): the TBTT
// timer is armed the wake lead plus the margin before the wake TBTT, the expiry
// powers the core up with the TSF restored, the beacon-miss timer waits for the
// beacon, and job 23 takes the chip down again with the type-3 vote.
FW_TEST(PwrSaveSleep, NtbttCycle) {
  Sleep S(chip);
  sleep_bmps(S, 1);
  for (uint16_t li : {1, 3}) {
    PwrSaveBssPsInfo& p = S.eng();
    S.on([&] {
      p.aLiLevel[0].listenInterval = li;
      p.ucBcnFltPeriod = 0;  // a margin of uLeftAdjust + 300 us
      S.set_tsf(kTsf);
      PwrSaveUtility_RearmNtbttTimer(1, &S.bss(0));
    });
    const uint64_t period = uint64_t{li} * 100 * 1024;
    const uint64_t wake = p.ullNextWakeTbtt;
    EXPECT_EQ((wake - p.ullRefTbtt) % period, 0u) << "LI " << li;
    EXPECT_EQ(pwrsave_test::tbtt_timer_us(), wake - gPwrSaveGlobalCtx.uWakeLeadUs - (p.uLeftAdjust + 300) - kTsf)
        << "LI " << li << ": the wake lead plus the margin before the wake TBTT";
    S.ms(30);
    const uint32_t replays = chip.wlan().adu_replays();
    const uint64_t saved = gPwrSaveChip.ullSavedTsf1;
    S.on([&] { PwrSaveUtility_NtbttTimerHandler(&S.bss(0)); });
    EXPECT_EQ(gPwrSaveGlobalCtx.uPwrDownInDown, 0u);
    EXPECT_EQ(chip.wlan().adu_replays(), replays + 1) << "the ADU replayed the restore values";
    EXPECT_NEAR(static_cast<double>(restored_tsf1()),
                static_cast<double>(saved + halSysTimerTicksToUs(gPwrSaveChipPwrStats.sleptTicks)), 3.0);
    EXPECT_TRUE(p.ntbttBcnMissTimer.active);
    EXPECT_EQ(p.ntbttBcnMissTimer.period, gPwrSaveChip.uWakeExtUs / 1000 + 2) << "the wake extension / 1000 + 2 ms";
    // The beacon (its TIM cleared) was handled: job 23 takes the chip down again.
    S.watch_progress();
    S.progress.clear();
    const uint32_t mark = slm_test::history_mark();
    S.on([] { PwrSaveUtility_RequestNtbttPwrDown(0); });
    const std::vector<uint32_t> jobs = slm_test::jobs_since(mark);
    EXPECT_EQ(std::count(jobs.begin(), jobs.end(), 23u), 1);
    EXPECT_EQ(gPwrSaveGlobalCtx.uPwrDownInDown, 1u);
    EXPECT_TRUE(S.wrote(0xCF));
    EXPECT_EQ(gPwrSaveChipPwrStats.lastVote & ~0x60000u, 0x1000800Au) << "the type-3 vote has no 0x10";
    EXPECT_TRUE(chip.wlan().core_down());
  }
}

// The TBTT timer is the power manager's: released, its own expiry (on the power-save
// workloop) powers the core up, the wake lead plus the margin before the wake TBTT, and
// it keeps firing every listen interval.
FW_TEST(PwrSaveSleep, TbttTimerFiresOnItsOwn) {
  Sleep S(chip);
  sleep_bmps(S, 1);
  PwrSaveBssPsInfo& p = S.eng();
  pwrsave_test::release_tbtt_timer();
  uint64_t armedAt = 0;
  S.now([&] {
    p.ucBcnFltPeriod = 0;
    PwrSaveUtility_RearmNtbttTimer(1, &S.bss(0));
    armedAt = halSysTimerGetTicks();
  });
  const uint32_t delayUs = pwrsave_test::tbtt_timer_us();
  ASSERT_GT(delayUs, 2000u);
  const uint32_t replays = chip.wlan().adu_replays(), expiries = pwrsave_test::hw_events(PWRSAVE_EV_TBTT_TIMER);
  EXPECT_EQ(gPwrSaveGlobalCtx.uPwrDownInDown, 1u);
  // Just before the expiry the core is still down; just after it is up.
  const uint64_t ticksPerUs = sim::Clock::kTicksPerSecond / 1000000;
  const uint64_t due = armedAt + uint64_t{delayUs} * ticksPerUs;
  chip.run_for(due - chip.clock().now() - 500 * ticksPerUs);
  EXPECT_EQ(pwrsave_test::hw_events(PWRSAVE_EV_TBTT_TIMER), expiries);
  EXPECT_TRUE(chip.wlan().core_down());
  chip.run_for(1500 * ticksPerUs);
  EXPECT_EQ(pwrsave_test::hw_events(PWRSAVE_EV_TBTT_TIMER), expiries + 1);
  EXPECT_EQ(gPwrSaveGlobalCtx.uPwrDownInDown, 0u);
  EXPECT_EQ(chip.wlan().adu_replays(), replays + 1) << "the power-up replayed the restore values";
  EXPECT_FALSE(chip.wlan().core_down());
  // Down again by job 23, the next expiry one period later brings it up again.
  S.now([] { PwrSaveUtility_RequestNtbttPwrDown(0); });
  EXPECT_EQ(gPwrSaveGlobalCtx.uPwrDownInDown, 1u);
  chip.run_for(uint64_t{S.bss(0).beaconInterval} * 1024 * ticksPerUs);
  EXPECT_EQ(pwrsave_test::hw_events(PWRSAVE_EV_TBTT_TIMER), expiries + 2);
  EXPECT_EQ(gPwrSaveGlobalCtx.uPwrDownInDown, 0u);
}

// The whole cycle on the air: an access point beacons with its own clock (the BSS's TSF
// pair starts from it); released, the TBTT timer powers the core up the wake-up lead
// before each TBTT, every beacon finds the core up, and its TIM-cleared interrupt takes
// the core down again; the core spends nearly all the time powered down.
FW_TEST(PwrSaveSleep, CyclesOnTheAccessPointsBeacons) {
  Sleep S(chip);
  PwrSaveBssPsInfo& p = S.eng();
  S.on([&] {
    gHalFwConfig.lowPowerImage = 0;
    S.bss(0).beaconInterval = 100;
    S.bss(0).rfBand = 1;
    PwrSave_LoadWakeLead(0);
    p.aLiLevel[0].listenInterval = 1;
    p.ucBcnFltPeriod = 0xFF;  // no filter wakes: the re-arm margin is 0
    p.ullRefTbtt = 100 * 1024;
  });
  pwrsave_test::release_tbtt_timer();
  sim::RxFields f;
  f.tx_sta = kAp;
  f.group = true;
  sim::BeaconingAp ap(chip, S.rx, S.tsf(), 100 * 1024, 1, f);
  ap.set_beacon(kPsBeaconNoAid);
  ap.start();
  S.request();
  ASSERT_EQ(gPwrSaveDownSeqStats.pwrDowns, 1u) << "level " << gPwrSaveDownSeqStats.lastLevel;
  const uint32_t ups = gPwrSaveChipPwrStats.bmpsPwrUps, heard = ap.beacons_heard(), missed = ap.beacons_missed();
  // One second in steps of 100 us, sampling the core's power state.
  uint32_t downSamples = 0;
  for (int i = 0; i < 10000; ++i) {
    chip.run_for(sim::Clock::kTicksPerSecond / 10000);
    downSamples += chip.wlan().core_down();
  }
  EXPECT_GE(ap.beacons_heard() - heard, 9u);
  EXPECT_EQ(ap.beacons_missed(), missed) << "no beacon while the core is down";
  EXPECT_EQ(gPwrSaveChipPwrStats.bmpsPwrUps - ups, ap.beacons_heard() - heard) << "one wake-up a beacon";
  EXPECT_EQ(gPwrSaveGlobalCtx.uPwrDownInDown, 1u);
  EXPECT_GT(downSamples, 9800u) << "powered down but for about 1 ms a beacon";
  ap.stop();
}

// With beacons stopped and CFG 49 = 10 the next nTBTT power-up declares beacon loss
// and the host hears FW status 10; a third missed beacon in a row sends 2506.
FW_TEST(PwrSaveSleep, BeaconLossAtTheNtbttWakeUp) {
  Sleep S(chip);
  S.on([&] { S.bss(0).psParams.ucBcnMissWaitBi = 10; });
  sleep_bmps(S, 1);
  S.on([] { cliLogInit(1); });
  PwrSaveBssPsInfo& p = S.eng();
  // Three beacon-miss timer expiries: the count passes 2 on the third.
  const uint32_t events = gPwrSaveNtbttStats.missEvents;
  for (int i = 0; i < 3; ++i) S.on([&] { PwrSaveBmps_NtbttBcnMissTimerHandler(&S.bss(0)); });
  EXPECT_EQ(p.uConsBcnMiss, 3u);
  EXPECT_EQ(gPwrSaveNtbttStats.missEvents, events + 1) << "event 2506 once the count passes 2";
  // Eleven beacon intervals without a beacon before the TSF the power-up restores: the
  // wake-up declares the loss.
  const uint32_t mark = slm_test::history_mark();
  S.on([&] {
    p.ullLastBcnTsf = gPwrSaveChip.ullSavedTsf1 - 11 * 100 * 1024;
    PwrSaveUtility_NtbttTimerHandler(&S.bss(0));
  });
  S.host();
  EXPECT_TRUE(wlan_test::logged("[SLM]BcnMiss Declared in PwrSaveUtility_nTbttWlanChipPwrUp"));
  EXPECT_NE(p.uPsPollRetryWord & 0x100, 0u);
  EXPECT_NE(gPwrSaveGlobalCtx.uPsFlags & PS_FLAG_LINK_LOSS, 0u);
  const std::vector<uint32_t> toHal = slm_test::history_since(mark, HAL_MSG_HISTORY_SLM);
  EXPECT_NE(std::find(toHal.begin(), toHal.end(), PWRSAVE_FW_STATUS_MSG), toHal.end()) << "FW status 525";
  EXPECT_EQ(gPwrSaveGlobalCtx.bNtbttWake, 0u) << "the full wake-up ran before the declaration";
}

// The left-adjust request: at least 15 misses, no request pending and 5 beacons since
// the reset; then the wake kinds 3, 2, 1 in turn: the first whose earliest beacon lies
// at or within k early-wake steps (100 us here), or less than the longest beacon air
// time (50 us) past them, asks for a left adjustment of k steps.
FW_TEST(PwrSaveSleep, LeftAdjustTakesTheFirstCloseWakeKind) {
  Sleep S(chip);
  constexpr uint32_t kNone = 0xFFFFFFFF;
  struct Case {
    const char* what;
    uint32_t misses, sinceReset;
    bool pending;
    uint32_t kind[3];  // the earliest beacon of wake kinds 1, 2, 3 (kNone: no entry)
    uint32_t k;        // 0: no request
  } cases[] = {
      {"kind 3 within its air margin", 15, 5, false, {kNone, kNone, 349}, 3},
      {"kind 3 at its air margin: kind 2 at its steps", 15, 5, false, {kNone, 200, 350}, 2},
      {"only kind 1, under its step", 15, 5, false, {90, kNone, kNone}, 1},
      {"kind 1 just inside its margin", 20, 9, false, {149, 260, 351}, 1},
      {"none close", 15, 5, false, {150, 250, 350}, 0},
      {"14 misses", 14, 5, false, {kNone, kNone, 300}, 0},
      {"4 beacons since the reset", 15, 4, false, {kNone, kNone, 300}, 0},
      {"a request pending", 15, 5, true, {kNone, kNone, 300}, 0},
  };
  for (const Case& c : cases) {
    uint32_t result = 9, ctrl = 0, leftAdjust = 0, since = 0;
    S.on([&] {
      tHalBssEntry& b = S.bss(0);
      PwrSaveBssPsInfo& p = S.eng();
      b.psParams.earlyWakeWord = (b.psParams.earlyWakeWord & ~0xFFFFu) | 100;
      p.uMaxBcnAirUs = 50;
      p.uBcnSinceReset = c.sinceReset;
      p.uLeftAdjust = 0;
      p.uBssPsCtrl = c.pending ? p.uBssPsCtrl | 1u << 19 : p.uBssPsCtrl & ~(1u << 19);
      std::memset(p.earlyWakeHist, 0, sizeof p.earlyWakeHist);
      uint32_t at = 0;
      for (uint32_t i = 0; i < c.misses; ++i) p.earlyWakeHist[at++] = 0xC0000000u;
      for (uint32_t k = 1; k <= 3; ++k)
        if (c.kind[k - 1] != kNone) p.earlyWakeHist[at++] = 0x80000000u | k << 24 | c.kind[k - 1];
      p.earlyWakeHist[at++] = 0x80000000u | 5;  // a kind-0 wake counts for none of them
      result = PwrSaveBmps_CheckLeftAdjust(&b);
      ctrl = p.uBssPsCtrl;
      leftAdjust = p.uLeftAdjust;
      since = p.uBcnSinceReset;
      p.uBssPsCtrl &= ~(1u << 19);
      std::memset(p.earlyWakeHist, 0, sizeof p.earlyWakeHist);
    });
    EXPECT_EQ(result, c.k ? 1u : 0u) << c.what;
    if (c.k) {
      EXPECT_EQ(leftAdjust, 100 * c.k) << c.what;
      EXPECT_NE(ctrl & 1u << 19, 0u) << c.what;
      EXPECT_EQ(since, 0u) << c.what;
    } else {
      EXPECT_EQ(leftAdjust, 0u) << c.what;
      EXPECT_EQ(since, c.sinceReset) << c.what;
    }
  }
}

// A beacon loss found before the power-down: with wake-on-WLAN's link-loss wake (bit 16)
// the host gets wake reason 7 with argument 33 first, then the loss is declared; without
// a report nothing is sent.
FW_TEST(PwrSaveSleep, BeaconLossWakesTheHostWithReason7) {
  Sleep S(chip);
  sleep_bmps(S, 1);
  PwrSaveBssPsInfo& p = S.eng();
  uint32_t found = 9;
  S.on([&] {
    S.bss(0).psParams.ucBcnMissWaitBi = 10;
    S.bss(0).psParams.uPsFeatures |= 1u << 16;
    p.uWakeState &= ~1u;
    p.ullLastBcnTsf = kTsf - 20 * 100 * 1024;
    std::memset(p.wakeMsg, 0, 32);
    found = PwrSaveBmps_CheckBcnMissAll(0);
  });
  EXPECT_EQ(found, 1u);
  EXPECT_EQ(p.wakeMsg[8], 0) << "no report, no wake indication";
  EXPECT_EQ(gPwrSaveGlobalCtx.uPsFlags & PS_FLAG_LINK_LOSS, 0u);
  S.on([&] { found = PwrSaveBmps_CheckBcnMissAll(1); });
  EXPECT_EQ(found, 1u);
  EXPECT_EQ(p.wakeMsg[8], 7);
  uint32_t arg = 0;
  std::memcpy(&arg, p.wakeMsg + 12, 4);
  EXPECT_EQ(arg, 33u);
  EXPECT_NE(gPwrSaveGlobalCtx.uPsFlags & PS_FLAG_LINK_LOSS, 0u);
  // Without bit 16 the loss is declared with no wake indication.
  S.on([&] {
    S.bss(0).psParams.uPsFeatures &= ~(1u << 16);
    p.uWakeState &= ~1u;
    std::memset(p.wakeMsg, 0, 32);
    gPwrSaveGlobalCtx.uPsFlags &= ~PS_FLAG_LINK_LOSS;
    found = PwrSaveBmps_CheckBcnMissAll(1);
  });
  EXPECT_EQ(found, 1u);
  EXPECT_EQ(p.wakeMsg[8], 0) << "no link-loss wake";
  EXPECT_NE(gPwrSaveGlobalCtx.uPsFlags & PS_FLAG_LINK_LOSS, 0u);
  S.set_tsf(kTsf);
}

// The re-arm with a recomputed listen interval writes it into byte 9 of the current
// trace record; byte 10, the beacon filter's count the TBTT timer wrote, stays.
FW_TEST(PwrSaveSleep, RearmTracesTheListenIntervalInByte9) {
  Sleep S(chip);
  sleep_bmps(S, 2);
  uint8_t b9 = 0, b10 = 0;
  uint32_t li = 0;
  S.on([&] {
    uint8_t* r = gPwrSaveGlobalCtx.psTrace[gPwrSaveGlobalCtx.psTraceIndex % PWRSAVE_TRACE_RECORDS].bytes;
    r[9] = 0xEE;
    r[10] = 0x5A;
    PwrSaveUtility_RearmNtbttTimer(1, &S.bss(0));
    li = PwrSave_CurrentLi(&S.bss(0));
    b9 = r[9];
    b10 = r[10];
  });
  EXPECT_EQ(b9, li);
  EXPECT_EQ(b10, 0x5A) << "the filter count stays";
}

// CFG 49 = 0 disables both beacon-miss tests.
FW_TEST(PwrSaveSleep, NoBeaconMissTestsWithoutTheWaitSetting) {
  Sleep S(chip);
  S.on([&] {
    S.bss(0).psParams.ucBcnMissWaitBi = 0;
    S.eng().ullLastBcnTsf = 0;
  });
  sleep_bmps(S, 1);
  S.set_tsf(kTsf + 100 * 100 * 1024);
  S.on([&] {
    EXPECT_EQ(PwrSaveBmps_IsBcnMissed(&S.bss(0)), 0u);
    EXPECT_EQ(PwrSaveBmps_CheckMaxBcnMissInNextWakeup(), 0u);
    const uint32_t rx = gPwrSaveNtbttStats.bcnRx[0];
    PwrSaveUtility_NtbttTimerHandler(&S.bss(0));
    EXPECT_EQ(gPwrSaveNtbttStats.bcnRx[0], rx + 1) << "the TBTT timer counts BSS 0's beacon";
  });
  EXPECT_EQ(gPwrSaveGlobalCtx.uPsFlags & PS_FLAG_LINK_LOSS, 0u);
  S.set_tsf(kTsf);
}

// The beacon filter's count-down with period 5 and listen interval 2 (5, 3, 1, 0: the
// filter wake on the third expiry), and the re-arm margins.
FW_TEST(PwrSaveSleep, BeaconFilterCountDownAndRearmMargins) {
  Sleep S(chip);
  sleep_bmps(S, 2);
  PwrSaveBssPsInfo& p = S.eng();
  std::vector<uint32_t> counts;
  uint32_t filterWakes = 0;
  S.on([&] {
    S.bss(0).psParams.uPsFeatures |= PS_FEAT_BCN_FILTER;
    p.ucBcnFltPeriod = 5;
  });
  counts.push_back(p.ucBcnFltPeriod);
  for (int i = 0; i < 3; ++i) {
    S.on([&] {
      p.uBssPsFlags &= ~BSS_PS_BCN_WAIT;
      // The core went down just now with the TSF at kTsf (the power-up restores it).
      S.set_tsf(kTsf);
      gPwrSaveChip.ullSavedTsf1 = kTsf;
      gPwrSaveChip.ullPwrDownTick = halSysTimerGetTicks();
      PwrSaveUtility_NtbttTimerHandler(&S.bss(0));
    });
    if (p.uBssPsFlags & BSS_PS_BCN_WAIT) ++filterWakes;
    counts.push_back(p.ucBcnFltPeriod);
    if (i < 2) {
      EXPECT_EQ(filterWakes, 0u) << "expiry " << i + 1;
    }
  }
  EXPECT_EQ(counts, (std::vector<uint32_t>{5, 3, 1, 0}));
  EXPECT_EQ(filterWakes, 1u) << "the filter wake runs on the third expiry";
  // Re-arm margins with listen interval 3: period 7 > 2 x 3 gives 0, 6 gives
  // uLeftAdjust + 300 us (the filter's reception window and job 15 kept out).
  S.on([&] {
    CorexTimer_Stop(&p.bcnRxTimer);
    pwrsave_test::hold_chip_up();
  });
  for (const auto& [period, margin] : {std::pair<uint8_t, uint32_t>{7, 0}, {6, 300 + 1000}}) {
    S.on([&] {
      p.aLiLevel[0].listenInterval = 3;
      p.uBssPsCtrl &= ~(0xFu << 10);
      p.ucBcnFltPeriod = period;
      p.uLeftAdjust = 1000;
      S.set_tsf(kTsf);
      PwrSaveUtility_RearmNtbttTimer(0, &S.bss(0));
    });
    EXPECT_EQ(pwrsave_test::tbtt_timer_us(), p.ullNextWakeTbtt - gPwrSaveGlobalCtx.uWakeLeadUs - margin - kTsf)
        << "period " << int{period};
  }
}

// The reference DTIM TBTT from the timestamps of the access point's beacons on the air
// (beacon interval 100 TU, DTIM period 3, the TSF at 9,000,000 us), with the adjustment
// switched on.
FW_TEST(PwrSaveSleep, ReferenceTbttFromBeacons) {
  Sleep S(chip);
  PwrSaveBssPsInfo& p = S.eng();
  const uint64_t BIus = 100 * 1024, Dus = 3 * BIus;
  S.on([&] {
    S.bss(0).beaconInterval = 100;
    p.uBssPsFlags = (p.uBssPsFlags & ~(0xFFu << 19)) | 3u << 19;
    p.ullRefTbtt = 0;
  });
  // The access point's beacon on the air: its timestamp and DTIM count in the frame,
  // through the receive path.
  sim::RxFields f;
  f.tx_sta = kAp;
  f.group = true;
  auto beacon = [&](uint64_t ts, uint8_t dtimCount) {
    std::vector<uint8_t> frame = kPsBeaconNoAid;
    for (int i = 0; i < 8; ++i) frame[24 + i] = static_cast<uint8_t>(ts >> (8 * i));
    ASSERT_EQ(frame[36], 5) << "the TIM element";
    frame[38] = dtimCount;
    S.set_tsf(kTsf);  // the BSS's clock at the reception
    S.inject(SLM_FW_RX_WQ, frame, f);
  };
  // Without flag bit 1 nothing moves.
  beacon(5000000, 2);
  EXPECT_EQ(p.ullRefTbtt, 0u);
  S.on([] { gHalFwConfig.flags |= 0x2; });
  // A first beacon with DTIM count 2: the DTIM TBTT one interval before it, reduced
  // modulo the DTIM interval.
  const uint64_t ts0 = 5000000 - BIus;
  beacon(5000000, 2);
  EXPECT_EQ(p.ullBcnDtimTbtt, ts0);
  EXPECT_EQ(p.ullRefTbtt, ts0 - ((ts0 >> 10) / 300) * Dus);
  EXPECT_LT(p.ullRefTbtt, Dus + 1024);
  // Beacons earlier than the reference predicts (R a DTIM TBTT 50 ms before the TSF,
  // its next DTIM TBTT B after the TSF).
  const uint64_t R = kTsf - 50000, L = R - Dus, B = R + Dus;
  struct Case {
    const char* what;
    uint64_t early;  // us before B
    uint64_t moved;  // by how much the reference and the last DTIM TBTT move
    const char* log;
  } cases[] = {
      {"300 us early", 300, 300, "LeftAdj 300"},
      {"2.02 intervals early: DTIM REALIGN by exactly 2", BIus * 202 / 100, 2 * BIus, "DTIM REALIGN"},
      {"2.5 intervals early: ERR IN COMP, nothing changes", BIus * 5 / 2, 0, "ERR IN COMP"},
  };
  S.on([] { cliLogSetLevel(4, 3); });
  for (const Case& c : cases) {
    // The receive path runs in the WLAN interrupt: its lines are in that ring.
    const uint32_t lines = wlan_test::logged_count(c.log, WLAN_LOG_RING_IRQ);
    S.on([&] {
      p.ullRefTbtt = R;
      p.ullLastDtimTbtt = L;
    });
    beacon(B - c.early, 0);
    EXPECT_EQ(p.ullRefTbtt, R - c.moved) << c.what;
    EXPECT_EQ(p.ullLastDtimTbtt, L - c.moved) << c.what;
    EXPECT_EQ(wlan_test::logged_count(c.log, WLAN_LOG_RING_IRQ), lines + 1) << c.what;
  }
  S.on([] { gHalFwConfig.flags &= ~0x2u; });
}

// The early-wake margin stays within [minimum byte x 1024 us, uEarlyWakeMs x 1024 us].
FW_TEST(PwrSaveSleep, EarlyWakeMarginBounds) {
  Sleep S(chip);
  PwrSaveBssPsInfo& p = S.eng();
  struct Case {
    const char* what;
    uint32_t early;  // each of 45 kind-0 entries (0: an empty history)
    uint32_t want;
    uint32_t consMiss = 0;  // non-zero: a beacon missed since the last one (bit 27), 1000 us steps
    bool zeros = false;     // 45 kind-0 entries of 0 us
  } cases[] = {
      {"no history", 0, 12000},
      {"small early times raise to the minimum", 1000, 4096},
      {"a full history's maximum", 9000, 9000},
      {"capped by the wait window", 100000, 25 * 1024},
      {"missed, no history: (step + 5000) x misses + 12000", 0, 6000 * 2 + 12000, 2},
      {"missed, a full history: its maximum + misses x (step + 5000)", 9000, 9000 + 6000 * 2, 2},
      {"an estimate of 0 takes the wait window", 0, 25 * 1024, 0, true},
  };
  for (const Case& c : cases) {
    uint32_t got = 0;
    S.on([&] {
      p.uEarlyWakeMs = 25;
      S.bss(0).psParams.defaultByte = 4;
      p.uBssPsCtrl &= ~(1u << 27);
      if (c.consMiss) {
        p.uBssPsCtrl |= 1u << 27;
        p.uConsBcnMiss = c.consMiss;
        S.bss(0).psParams.earlyWakeWord = (S.bss(0).psParams.earlyWakeWord & ~0xFFFFu) | 1000;
      }
      std::memset(p.earlyWakeHist, 0, sizeof p.earlyWakeHist);
      if (c.early || c.zeros)
        for (int i = 0; i < 45; ++i) p.earlyWakeHist[i] = 0x80000000u | c.early;
      p.earlyWakeHistIdx = 48;
      got = PwrSaveBmps_GetEarlyWakeUs(&S.bss(0));
    });
    EXPECT_EQ(got, c.want) << c.what;
  }
  S.on([&] { p.uBssPsCtrl &= ~(1u << 27); });
  // Each call moves the history index on, from 49 back to 0, and clears that entry.
  for (uint8_t from : {48, 49}) {
    const uint8_t to = static_cast<uint8_t>(from == 49 ? 0 : from + 1);
    S.on([&] {
      p.earlyWakeHistIdx = from;
      p.earlyWakeHist[to] = 0x80000000u | 1234;
      PwrSaveBmps_GetEarlyWakeUs(&S.bss(0));
    });
    EXPECT_EQ(p.earlyWakeHistIdx, to) << int{from};
    EXPECT_EQ(p.earlyWakeHist[to], 0u) << int{from};
  }
}

// The DTIM skip grows by one per wake without a miss, up to the filter's miss limit (the
// keep-alive word's low byte); as many misses in a row as the limit reset it and widen
// the wake by two beacon intervals.
FW_TEST(PwrSaveSleep, DtimSkipGrowsToTheMissLimit) {
  Sleep S(chip);
  PwrSaveBssPsInfo& p = S.eng();
  struct Case {
    uint8_t skip;
    bool missed;
    uint32_t consMiss;
    uint8_t wantSkip;
    bool widened;
  } cases[] = {{2, false, 0, 3, false}, {4, false, 0, 5, false}, {5, false, 0, 5, false},
               {2, true, 0, 2, false},  {3, false, 4, 4, false}, {3, false, 5, 0, true}, {3, true, 6, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "skip " << int{c.skip} << " missed " << c.missed << " misses " << c.consMiss);
    uint32_t ext = 77;
    S.on([&] {
      S.bss(0).beaconInterval = 100;
      S.bss(0).psParams.keepAliveWord = (S.bss(0).psParams.keepAliveWord & ~0xFFu) | 5;
      p.ucDtimSkip = c.skip;
      p.uConsBcnMiss = c.consMiss;
      p.uBssPsCtrl = c.missed ? p.uBssPsCtrl | 1u << 27 : p.uBssPsCtrl & ~(1u << 27);
      PwrSaveBmps_GetDtimSkip(&ext, &S.bss(0));
      p.uBssPsCtrl &= ~(1u << 27);
      p.uConsBcnMiss = 0;
    });
    EXPECT_EQ(p.ucDtimSkip, c.wantSkip);
    EXPECT_EQ(ext, c.widened ? 100u * 2048 : 77u);
  }
}

// A beacon-filter wake opens the reception window: the beacon-wait flag, then a one-shot
// timer (deferred in the hold) of the receive window + 5 ms while the timeouts in a row
// stay below the filter's miss limit, else of two beacon intervals.
FW_TEST(PwrSaveSleep, BeaconFilterWakeOpensTheReceptionWindow) {
  Sleep S(chip);
  PwrSaveBssPsInfo& p = S.eng();
  const uint32_t bi = S.bss(0).beaconInterval;
  struct Case {
    uint32_t timeouts, want;
  } cases[] = {{0, 15}, {2, 15}, {3, 2 * bi}, {4, 2 * bi}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeouts);
    CorexTimer t{};
    uint32_t flags = 0;
    S.on([&] {
      CorexTimer_Stop(&p.bcnRxTimer);
      p.uBssPsFlags = (p.uBssPsFlags & ~(BSS_PS_BCN_WAIT | 0xFFu << 11)) | BSS_PS_BMPS | c.timeouts << 11;
      S.bss(0).psParams.uPsFeatures |= PS_FEAT_BCN_FILTER;
      S.bss(0).psParams.ucBcnRxWindowMs = 10;
      S.bss(0).psParams.keepAliveWord = (S.bss(0).psParams.keepAliveWord & ~0xFFu) | 3;
      PwrSaveBmps_BcnFilterTimerHandler(&S.bss(0));
      t = p.bcnRxTimer;
      flags = p.uBssPsFlags;
      CorexTimer_Stop(&p.bcnRxTimer);
      p.uBssPsFlags &= ~(BSS_PS_BCN_WAIT | 0xFFu << 11);
    });
    EXPECT_NE(flags & BSS_PS_BCN_WAIT, 0u);
    EXPECT_EQ(t.active, 1u);
    EXPECT_EQ(t.period, c.want);
    EXPECT_EQ(t.periodic, 0u);
    EXPECT_EQ(t.freezeInHold, 0u);
    EXPECT_EQ(t.deferInHold, 1u);
  }
  // The window's end without a beacon: one more timeout in a row, the wait flag off, the
  // filter period reloaded, and the trace record marked 221 with the TSF.
  uint32_t flags = 0, code = 0;
  uint8_t period = 0;
  uint64_t before = 0, traced = 0;
  S.on([&] {
    p.uBssPsFlags = (p.uBssPsFlags & ~(0xFFu << 11)) | BSS_PS_BMPS | BSS_PS_BCN_WAIT | 2u << 11;
    S.bss(0).psParams.bcnFilterPeriod = 7;
    p.ucBcnFltPeriod = 0;
    before = PwrSave_GetBssTsf(&S.bss(0));
    PwrSave_BeaconReceptionTimeoutHandler(&S.bss(0));
    flags = p.uBssPsFlags;
    period = p.ucBcnFltPeriod;
    const PwrSaveTraceRecord& r = gPwrSaveGlobalCtx.psTrace[gPwrSaveGlobalCtx.psTraceIndex % PWRSAVE_TRACE_RECORDS];
    code = r.bytes[PWRSAVE_TRACE_CODE_BYTE];
    traced = r.tsf;
    p.uBssPsFlags &= ~(0xFFu << 11);
  });
  EXPECT_EQ(flags >> 11 & 0xFF, 3u);
  EXPECT_EQ(flags & BSS_PS_BCN_WAIT, 0u);
  EXPECT_EQ(period, 7);
  EXPECT_EQ(code, 221u);
  EXPECT_GE(traced, before);
  EXPECT_GT(before, 0u);
  S.on([&] { S.bss(0).psParams.uPsFeatures &= ~PS_FEAT_BCN_FILTER; });
}

// No beacon at an nTBTT wake-up: the early-wake budget grows by 2 ms plus the step's
// whole kilo-units (bits 10-15 of the step, / 1024), one more miss in a row, BET off and
// the missed bit, trace 221.
FW_TEST(PwrSaveSleep, NtbttBeaconMissGrowsTheEarlyWake) {
  Sleep S(chip);
  PwrSaveBssPsInfo& p = S.eng();
  struct Case {
    uint32_t step, grow;
  } cases[] = {{0x0C00, 5}, {0x07FF, 3}, {0x03FF, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    uint32_t early = 0, cons = 0, ctrl = 0, code = 0;
    S.on([&] {
      S.bss(0).psParams.earlyWakeWord = (S.bss(0).psParams.earlyWakeWord & ~0xFFFFu) | c.step;
      p.uEarlyWakeMs = 10;
      p.uConsBcnMiss = 0;
      p.uBssPsCtrl &= ~(BSS_PS_CTRL_BET_OFF | 1u << 27);
      PwrSaveBmps_NtbttBcnMissTimerHandler(&S.bss(0));
      early = p.uEarlyWakeMs;
      cons = p.uConsBcnMiss;
      ctrl = p.uBssPsCtrl;
      code = gPwrSaveGlobalCtx.psTrace[gPwrSaveGlobalCtx.psTraceIndex % PWRSAVE_TRACE_RECORDS]
                 .bytes[PWRSAVE_TRACE_CODE_BYTE];
      p.uConsBcnMiss = 0;
      p.uBssPsCtrl &= ~(BSS_PS_CTRL_BET_OFF | 1u << 27);
    });
    EXPECT_EQ(early, 10 + c.grow);
    EXPECT_EQ(cons, 1u);
    EXPECT_NE(ctrl & BSS_PS_CTRL_BET_OFF, 0u);
    EXPECT_NE(ctrl & 1u << 27, 0u);
    EXPECT_EQ(code, 221u);
  }
  // A wake that saw its beacon keeps the early time and the kind in bits 24-27.
  uint32_t entry = 0;
  uint32_t bi = 0, v = 0;
  sim::Register& offset = S.chip.memory().reg(0xFB0815D4);  // the beacon's offset after its TBTT
  const std::function<uint32_t()> computed = offset.compute;
  offset.compute = [] { return 3000u; };
  S.on([&] {
    v = WLAN_Util_RegRead(0xFB0815D4);
    bi = S.bss(0).beaconInterval;
    PwrSaveBmps_RecordEarlyWake(&S.bss(0), 0, 2);
    entry = p.earlyWakeHist[p.earlyWakeHistIdx % 50];
  });
  offset.compute = computed;
  ASSERT_EQ(v, 3000u);
  ASSERT_GT(bi * 512, 3000u);
  EXPECT_EQ(entry, 0x80000000u | 2u << 24 | 3000);
}

// The element change filter learns a watched byte on first sight, and a change sends
// the beacon to the host; a presence-only entry marks the element as seen.
FW_TEST(PwrSaveSleep, BeaconElementChangeFilter) {
  Sleep S(chip);
  PwrSaveBssPsInfo& p = S.eng();
  S.on([&] {
    p.uBcnIeFilterCount = 2;
    p.aBcnIeFilter[0] = {};
    p.aBcnIeFilter[0].id = 0x30;
    p.aBcnIeFilter[0].checks = 1;
    p.aBcnIeFilter[0].offset[0] = 2;
    p.aBcnIeFilter[0].ignoreMask[0] = 0x80;
    p.aBcnIeFilter[1] = {};
    p.aBcnIeFilter[1].id = 0x2A;
  });
  struct Case {
    const char* what;
    std::vector<uint8_t> element;
    uint32_t want;
  } cases[] = {
      {"first sight learns", {0x30, 4, 1, 0, 7, 0}, 0},
      {"the same byte", {0x30, 4, 1, 0, 7, 0}, 0},
      {"only an ignored bit changed", {0x30, 4, 1, 0, 0x87, 0}, 0},
      {"the watched byte changed", {0x30, 4, 1, 0, 8, 0}, 16},
      {"the offset lies past the element", {0x30, 2, 1, 0}, 0},
      {"an element nobody watches", {0x07, 2, 1, 0}, 0},
  };
  for (const Case& c : cases) {
    uint32_t got = 9;
    S.on([&] {
      uint8_t seen[32] = {};
      got = PwrSaveBmps_CheckIeChange(c.element.data(), &S.bss(0), seen);
    });
    EXPECT_EQ(got, c.want) << c.what;
  }
  uint8_t seen[32] = {};
  const uint8_t erp[] = {0x2A, 1, 0};
  S.on([&] { EXPECT_EQ(PwrSaveBmps_CheckIeChange(erp, &S.bss(0), seen), 0u); });
  EXPECT_EQ(seen[0x2A / 8], 1u << (0x2A % 8)) << "presence only";
}

// Small sequences of the chip power-up in one test: the TSFs left alone while BET
// holds bits 8-10 of 0xFB080B48, no valid BSS giving bandwidth code 0, the event
// ring's wrap.
FW_TEST(PwrSaveSleep, ChipSequenceCases) {
  Sleep S(chip);
  S.request();
  ASSERT_EQ(gPwrSaveDownSeqStats.pwrDowns, 1u);
  const uint64_t sleptBefore = gPwrSaveChipPwrStats.sleptTicks;
  S.on([] {
    cliLogInit(1);
    WLAN_Util_RegWrite(PWRSAVE_REG_BET, WLAN_Util_RegRead(PWRSAVE_REG_BET) | 0x100);
    PwrSaveUtility_RestoreTsfAfterPwrDown();
  });
  EXPECT_EQ(gPwrSaveChipPwrStats.sleptTicks, sleptBefore) << "bits 8-10 of 0xFB080B48: the TSFs are left alone";
  EXPECT_TRUE(chip.wlan().mtu().frozen());
  uint32_t bw = 9;
  S.on([&] {
    S.bss(0).flags &= ~1u;
    bw = PwrSaveUtility_GetLowestBssBwMode();
    S.bss(0).flags |= 1;
  });
  EXPECT_EQ(bw, 0u);
  EXPECT_TRUE(wlan_test::logged(" No valid BSS. Setting BW to WLAN2_4_20 "));
  const uint32_t index = psHwEventLog.index;
  S.on([] {
    for (int i = 0; i < 256; ++i) PwrSave_HwEvent(99);
  });
  EXPECT_EQ(psHwEventLog.index, index) << "256 writes bring the index back";
  EXPECT_EQ(psHwEventLog.rec[index].code, 99u);
}

// The host's EXIT_BMPS_REQ while the core is down wakes it (mutex back to 0x80000700,
// the beacon sources enabled) before the PM=0 NULL and the response 98.
FW_TEST(PwrSaveSleep, ExitBmpsWhileDownWakesTheCoreFirst) {
  Sleep S(chip);
  S.request();
  ASSERT_EQ(gPwrSaveDownSeqStats.pwrDowns, 1u);
  S.tx.take();
  Msg m = wlan_test::hal_msg(79, 10);
  m[8] = 1;
  m[9] = 0;
  S.rig.send(m);
  S.host();
  EXPECT_EQ(gPwrSaveGlobalCtx.uPwrDownInDown, 0u);
  EXPECT_FALSE(chip.wlan().core_down());
  EXPECT_EQ(chip.memory().read(PWRSAVE_REG_HW_MUTEX, 4) & 0xFFFF, 0x0707u);
  const uint32_t group = chip.memory().read(0xFB080B20, 4);
  for (uint32_t src : {0x36u, 0x45u, 0x37u, 0x46u}) EXPECT_NE(group & 1u << (src - 47), 0u) << "source " << src;
  EXPECT_NE((chip.memory().read(0xFB080E38, 4) | chip.memory().read(0xFB080E48, 4)) & 1u << 0x1C, 0u) << "source 28";
  const auto frames = S.tx.take();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].frame[0], 0x48) << "the NULL";
  EXPECT_EQ(pm_bit(frames[0].frame), 0) << "PM=0";
  const std::vector<Msg> p = S.complete(0);
  bool rsp98 = false;
  for (const Msg& r : p) rsp98 |= r.size() > 2 && (r[0] | r[1] << 8) == 98;
  EXPECT_TRUE(rsp98) << "EXIT_BMPS_RSP";
}

// The own beacon on the firmware's receive path of a dozing BSS: the beacon wait ends,
// its air time is kept, the last-beacon TSF and the RXP filter bit are set, the TBTT
// timer is re-armed for the next wake TBTT, the beacon goes back to the free pool
// (nothing changed) and a power-down is asked for.
FW_TEST(PwrSaveSleep, OwnBeaconOnTheReceivePath) {
  Sleep S(chip);
  PwrSaveBssPsInfo& p = S.eng();
  sim::RxFields f;
  f.tx_sta = kAp;
  f.group = true;
  S.on([&] {
    pwrsave_test::hold_chip_up();
    S.bss(0).beaconInterval = 100;
    S.rec().bmpsRx = 1;  // the receive path hands beacons to power save
  });
  // A first beacon since the association goes to the host and fills the beacon tracking.
  S.inject(SLM_FW_RX_WQ, kPsBeaconNoAid, f);
  S.on([&] {
    p.uBssPsFlags |= BSS_PS_BCN_WAIT | 3u << 11;
    p.ullLastBcnTsf = 0;
    p.uMaxBcnAirUs = 0;
    p.ullRefTbtt = kTsf - 50000;
    p.uLeftAdjust = p.uConsBcnMiss = 0;
    p.ucBcnFltPeriod = 0;
    WLAN_Util_RegWrite(0xFB080920, WLAN_Util_RegRead(0xFB080920) & ~(1u << 21));
  });
  S.bmu().take_host_frames();
  const uint32_t starts = pwrsave_test::tbtt_timer_starts(), jobs = gPwrSaveDownSeqStats.jobs;
  S.set_tsf(kTsf);
  S.inject(SLM_FW_RX_WQ, kPsBeaconNoAid, f);
  // The TBTT timer wakes the wake lead and the early-wake margin (300 us: no left
  // adjustment, no miss) before the next wake TBTT.
  const uint64_t wakeAt = kTsf - 50000 + 100 * 1024 - gPwrSaveGlobalCtx.uWakeLeadUs - 300;
  const uint32_t delay = PwrSave_GetBssTimers(0)->ntbtt.uStartDelayUs;
  // Armed from the BSS's TSF as the handler read it for the beacon, within its run.
  EXPECT_LE(delay, wakeAt - p.ullLastBcnTsf);
  EXPECT_GE(delay + 200, wakeAt - p.ullLastBcnTsf) << "lead " << gPwrSaveGlobalCtx.uWakeLeadUs;
  EXPECT_EQ(p.uBssPsFlags & (BSS_PS_BCN_WAIT | 0xFFu << 11), 0u) << "the wait and the timeout count cleared";
  EXPECT_GE(p.ullLastBcnTsf, kTsf) << "the BSS's TSF at the reception";
  EXPECT_LE(p.ullLastBcnTsf, S.tsf());
  EXPECT_GE(p.uMaxBcnAirUs, 8u * kPsBeaconNoAid.size()) << "1 Mb/s: 8 us a byte";
  EXPECT_NE(chip.memory().read(0xFB080920, 4) & 1u << 21, 0u);
  EXPECT_EQ(pwrsave_test::tbtt_timer_starts(), starts + 1) << "the TBTT timer re-armed";
  EXPECT_EQ(p.ullNextWakeTbtt, kTsf - 50000 + 100 * 1024);
  EXPECT_TRUE(S.bmu().take_host_frames().empty()) << "nothing changed: the beacon is dropped";
  EXPECT_EQ(gPwrSaveDownSeqStats.jobs, jobs + 1) << "a power-down request";
  EXPECT_EQ(S.bmu().check_ownership(), "");
  // The air time is 8n us on network types 0 and 1, 8n/6 us on the others.
  const uint32_t air = p.uMaxBcnAirUs;
  for (uint8_t type : {1, 2}) {
    S.on([&] {
      S.bss(0).nwType = type;
      p.uMaxBcnAirUs = 0;
    });
    S.inject(SLM_FW_RX_WQ, kPsBeaconNoAid, f);
    EXPECT_EQ(p.uMaxBcnAirUs, type == 1 ? air : air / 6) << "network type " << int{type};
  }
  S.on([&] {
    S.bss(0).nwType = 0;
    p.uMaxBcnAirUs = air + 1;
  });
  S.inject(SLM_FW_RX_WQ, kPsBeaconNoAid, f);
  EXPECT_EQ(p.uMaxBcnAirUs, air + 1) << "the longest air time stays";
  // With a left adjustment pending each beacon clears the early-wake history and counts;
  // the adjustment ends once more than 10 beacons were counted.
  for (uint32_t since : {9u, 10u}) {
    S.on([&] {
      p.uBssPsCtrl |= 1u << 19;
      p.uBcnSinceReset = since;
      p.earlyWakeHist[3] = 77;
    });
    S.inject(SLM_FW_RX_WQ, kPsBeaconNoAid, f);
    EXPECT_EQ(p.uBcnSinceReset, since + 1) << since;
    EXPECT_EQ((p.uBssPsCtrl & 1u << 19) != 0, since + 1 <= 10) << since;
    EXPECT_EQ(p.earlyWakeHist[3], 0u) << since;
  }
}

// The hardware-counter record: each of the 25 MAC and DXE counters is added to its
// own word, into the context's record when there is one.
FW_TEST(PwrSaveSleep, HardwareCountersAddToTheirWords) {
  Sleep S(chip);
  static constexpr uint32_t kMap[25][2] = {
      {0xFB082860, 19}, {0xFB082858, 17}, {0xFB08285C, 18}, {0xFB082884, 20}, {0xFB081804, 6},
      {0xFB081800, 5},  {0xFB202200, 8},  {0xFB202204, 9},  {0xFB08213C, 16}, {0xFB08248C, 1},
      {0xFB080858, 0},  {0xFB0820D0, 14}, {0xFB0820D4, 15}, {0xFB0820C8, 12}, {0xFB0820CC, 13},
      {0xFB0820C0, 10}, {0xFB0820C4, 11}, {0xFB082820, 21}, {0xFB082824, 22}, {0xFB082828, 23},
      {0xFB08187C, 7},  {0xFB0814CC, 24}, {0xFB080884, 2},  {0xFB08087C, 3},  {0xFB0808B8, 4}};
  std::vector<sim::Register> saved;
  for (const auto& row : kMap) {
    sim::Register& reg = chip.memory().reg(row[0]);
    saved.push_back(reg);
    const uint32_t v = 0x1000u * (row[1] + 1) + row[1];
    reg.on_read = nullptr;
    reg.compute = [v] { return v; };
  }
  uint32_t words[25];
  for (uint32_t w = 0; w < 25; ++w) words[w] = 7 * w;
  void* const before = gPwrSaveGlobalCtx.pHwCounters;
  S.on([&] {
    gPwrSaveGlobalCtx.pHwCounters = words;
    PwrSave_AccumHwCounters();
    PwrSave_AccumHwCounters();
    gPwrSaveGlobalCtx.pHwCounters = before;
  });
  for (const auto& row : kMap)
    EXPECT_EQ(words[row[1]], 7 * row[1] + 2 * (0x1000u * (row[1] + 1) + row[1])) << std::hex << row[0];
  // Without a record the sequence's own statistics collect them.
  uint32_t own[25];
  std::memcpy(own, gPwrSaveDownSeqStats.hwCounters, sizeof own);
  S.on([&] {
    gPwrSaveGlobalCtx.pHwCounters = nullptr;
    PwrSave_AccumHwCounters();
    gPwrSaveGlobalCtx.pHwCounters = before;
  });
  for (const auto& row : kMap)
    EXPECT_EQ(gPwrSaveDownSeqStats.hwCounters[row[1]], own[row[1]] + 0x1000u * (row[1] + 1) + row[1]) << std::hex
                                                                                                      << row[0];
  for (size_t i = 0; i < saved.size(); ++i) chip.memory().reg(kMap[i][0]) = saved[i];
}

// The TIM swap: while the chip may power down the RXP's TIM registers take the
// values that keep the TIM interrupts quiet; the restore writes the saved pair back.
FW_TEST(PwrSaveSleep, RxpTimSwapAndRestore) {
  Sleep S(chip);
  S.on([] {
    PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
    g.uSavedRxpTim0 = 0x12345678;
    g.uSavedRxpTim1 = 0x9ABCDEF0;
    EXPECT_EQ(PwrSave_SuppressRxpTim(1), 0u);
    EXPECT_EQ(WLAN_Util_RegRead(0xFB0808F4), 0xCD7FFFFFu);
    EXPECT_EQ(WLAN_Util_RegRead(0xFB0808F0), 0xFFFFFFFFu);
    EXPECT_NE(g.uPsFlags & PS_FLAG_RXP_TIM_SWAPPED, 0u);
    EXPECT_EQ(PwrSave_SuppressRxpTim(0), 0u);
    EXPECT_EQ(WLAN_Util_RegRead(0xFB0808F4), 0x12345678u);
    EXPECT_EQ(WLAN_Util_RegRead(0xFB0808F0), 0x9ABCDEF0u);
    EXPECT_EQ(g.uPsFlags & PS_FLAG_RXP_TIM_SWAPPED, 0u);
    // Refused while the BSS is awake: nothing written, nothing flagged.
    PwrSave_GetBssPsInfo(0)->bmpsState = BMPS_STATE_ACTIVE;
    EXPECT_EQ(PwrSave_SuppressRxpTim(1), 1u);
    EXPECT_EQ(WLAN_Util_RegRead(0xFB0808F4), 0x12345678u);
    EXPECT_EQ(WLAN_Util_RegRead(0xFB0808F0), 0x9ABCDEF0u);
    EXPECT_EQ(g.uPsFlags & PS_FLAG_RXP_TIM_SWAPPED, 0u);
    PwrSave_GetBssPsInfo(0)->bmpsState = BMPS_STATE_DOZE;
  });
}

// The run of consecutive failures (bits 3-18 of the flags) grows by one per
// rollback up to 3000; the rollback that finds 3000 logs the failure and restarts it.
FW_TEST(PwrSaveSleep, ConsecutiveFailureRunWrapsAt3000) {
  Sleep S(chip);
  struct Row {
    uint32_t run, after;
    bool logged;
  } rows[] = {{0, 1, false}, {2998, 2999, false}, {2999, 3000, false}, {3000, 0, true}};
  for (const Row& r : rows) {
    S.on([&] {
      PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
      g.bRingState = 1;
      g.uBmpsPwrDownFailCnt = 0;
      g.uPsFlags = (g.uPsFlags & ~(0xFFFFu << 3)) | r.run << 3 | PS_FLAG_PWRDOWN_REFUSED;
    });
    const uint32_t logs = wlan_test::logged_count("PwrDwn: Enter Bmps Failed");
    S.request();
    S.on([&] {
      PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
      EXPECT_EQ((g.uPsFlags >> 3) & 0xFFFF, r.after) << r.run;
      EXPECT_NE(g.uPsFlags & PS_FLAG_PWRDOWN_REFUSED, 0u) << r.run << ": the other flags stay";
      EXPECT_EQ(wlan_test::logged_count("PwrDwn: Enter Bmps Failed") - logs, r.logged ? 1u : 0u) << r.run;
      EXPECT_TRUE(g.retryTimer.active) << r.run;
      CorexTimer_Stop(&g.retryTimer);
      g.uPwrDownStep = 0;
      g.bRingState = 0;
    });
  }
}

// A power-down that succeeds clears the failure count and reasons; a BTQM that
// stays busy is only logged.
void success_with_btqm(sim::Chip& chip, bool busy) {
  Sleep S(chip);
  if (busy) chip.wlan().bmu().hold_btqm_busy(1u << 3);
  const char* kBusy = "BTQM Status reg not idle for 5msec proceed";
  const uint32_t logs = wlan_test::logged_count(kBusy);
  S.on([] {
    cliLogSetLevel(CLI_LOG_MODULE_PWRSAVE, 4);
    gPwrSaveGlobalCtx.uBmpsPwrDownFailCnt = 17;
  });
  S.request();
  ASSERT_EQ(gPwrSaveDownSeqStats.pwrDowns, 1u) << busy << " level " << gPwrSaveDownSeqStats.lastLevel;
  EXPECT_EQ(gPwrSaveGlobalCtx.uBmpsPwrDownFailCnt, 0u) << busy;
  EXPECT_EQ(gPwrSaveGlobalCtx.uBmpsPwrDownFailReasons, 0u) << busy;
  EXPECT_EQ(wlan_test::logged_count(kBusy) - logs, busy ? 1u : 0u);
  EXPECT_EQ(wlan_test::logged_count("EBPS"), 1u) << "the power-down completed past the BTQM wait";
  S.on([] { cliLogSetLevel(CLI_LOG_MODULE_PWRSAVE, 0); });
}

FW_TEST(PwrSaveSleep, SuccessClearsTheFailureRecord) { success_with_btqm(chip, false); }
FW_TEST(PwrSaveSleep, BusyBtqmIsOnlyLogged) { success_with_btqm(chip, true); }

// The ADU re-init table's refresh: each register entry's value word becomes the
// value the wake-up must restore (some forced for BMPS, some the current value),
// the other entry kinds are stepped over untouched; the result is the end marker.
FW_TEST(PwrSaveSleep, ReinitTableRefreshValues) {
  Sleep S(chip);
  sim::AddressSpace& m = chip.memory();
  const uint32_t kHostMask = 0xFB080EB8, kTim1 = 0xFB0808F0, kTim0 = 0xFB0808F4, kMtu = 0xFB08008C,
                 kRxpCfg = 0xFB080A5C, kArm = 0xFB080B20, kIndirect = 0xFB081920, kPlain = 0xFB080500,
                 kBcnCtl = 0xFB080920, kDesc1 = 0xFB20245C;
  struct Pass {
    const char* what;
    bool imps;
    uint8_t role;
    uint32_t perWake;
    // The value words expected for the registers, in table order.
    uint32_t bcnCtl, hostMask, tim1, tim0, mtu, rxpCfg, arm;
  } passes[] = {
      {"BMPS, station", false, 3, 0, 0x1 | 0x280000, 0xABCD, 0xFFFFFFFF, 0xFF7FFEFF, 0x4 | 0x3000818,
       0x100 | 0x20000001, 0x55},
      {"BMPS, role 2, a wake word bit", false, 2, 0x04000000, 0x1, 0xABCD, 0xFFFFFFFF, 0xFF7FFEFF, 0x4 | 0x3000818,
       0x100 | 0x30000000, 416},
      {"BMPS, wake word bit 0", false, 3, 0x01, 0x1 | 0x280000, 0xABCD, 0xFFFFFFFF, 0xFF7FFEFF, 0x4 | 0x3000818,
       0x100 | 0x20000001, 416},
      {"BMPS, a wake word bit outside the mask", false, 3, 0xFAFAFAFA, 0x1 | 0x280000, 0xABCD, 0xFFFFFFFF,
       0xFF7FFEFF, 0x4 | 0x3000818, 0x100 | 0x20000001, 0x55},
      {"IMPS, station", true, 3, 0x01, 0x1, 0x10, 0x20, 0x30, 0x40 | 0x3000818, 0x100 | 0x20000001, 0x55},
  };
  for (const Pass& p : passes) {
    m.hw_set(kBcnCtl, 0x1);
    m.hw_set(kHostMask, 0x10);
    m.hw_set(kTim1, 0x20);
    m.hw_set(kTim0, 0x30);
    m.hw_set(kMtu, 0x4);
    m.hw_set(kRxpCfg, 0x100);
    m.hw_set(kArm, 0x55);
    m.hw_set(0xFB081918, 0x7777);
    m.hw_set(kPlain, 0x9999);
    uint32_t t[] = {kBcnCtl & 0xFFFFFC, 0,  0x80000000, kHostMask & 0xFFFFFC, 0,  0xA0000000, 0x1111,
                    kTim1 & 0xFFFFFC,   0,  kTim0 & 0xFFFFFC, 0, kMtu & 0xFFFFFC, 0, kRxpCfg & 0xFFFFFC, 0,
                    kArm & 0xFFFFFC,    0,  0x00080001, 0x2222, kIndirect & 0xFFFFFC, 0, kPlain & 0xFFFFFC, 0,
                    kDesc1 & 0xFFFFFC,  0x3333, 0xFF000000};
    // The DXE's own registers keep the values stored in the table.
    const uint32_t kept[] = {0xFB20241C, 0xFB20245C, 0xFB2024DC, 0xFB20251C, 0xFB202440,
                             0xFB2024C0, 0xFB202000, 0xFB2050DC, 0xFB202018};
    uint32_t d[2 * 9 + 1];
    for (uint32_t k = 0; k < 9; ++k) {
      m.hw_set(kept[k], 0x5000 + k);
      d[2 * k] = kept[k] & 0xFFFFFC;
      d[2 * k + 1] = 0xC000 + k;
    }
    d[18] = 0xFF000000;
    uint32_t* end = nullptr;
    S.on([&] {
      PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
      hal_table::g_bss[0].systemRole = p.role;
      g.uHostIntrMask = 0xABCD;
      g.uPerWakeWord = p.perWake;
      g.uSavedRxpIntrArm = 0;
      gHalFwConfig.uSavedMtuMask = 0x40;
      if (p.imps) g.uPsFlags2 |= PS_FLAG2_IMPS;
      end = PwrSaveUtility_UpdateAduReinitTable(t);
      EXPECT_EQ(PwrSaveUtility_UpdateAduReinitTable(d), &d[18]);
      g.uPsFlags2 &= ~PS_FLAG2_IMPS;
      hal_table::g_bss[0].systemRole = 3;
      g.uPerWakeWord = 0;
    });
    EXPECT_EQ(end, &t[25]) << p.what;
    EXPECT_EQ(t[1], p.bcnCtl) << p.what;
    EXPECT_EQ(t[2], 0x80000000u) << p.what;
    EXPECT_EQ(t[4], p.hostMask) << p.what;
    EXPECT_EQ(t[6], 0x1111u) << p.what << ": a two-word entry stays";
    EXPECT_EQ(t[8], p.tim1) << p.what;
    EXPECT_EQ(t[10], p.tim0) << p.what;
    EXPECT_EQ(t[12], p.mtu) << p.what;
    EXPECT_EQ(t[14], p.rxpCfg) << p.what;
    EXPECT_EQ(t[16], p.arm) << p.what;
    EXPECT_EQ(gPwrSaveGlobalCtx.uSavedRxpIntrArm, p.arm == 416 ? 0u : 0x55u) << p.what << ": remembered when read";
    EXPECT_EQ(t[18], 0x2222u) << p.what << ": an odd header's entry stays";
    EXPECT_EQ(t[20], 0x7777u) << p.what << ": read through 0xFB081918";
    EXPECT_EQ(t[22], 0x9999u) << p.what;
    EXPECT_EQ(t[24], 0x3333u) << p.what << ": the DXE descriptor keeps its stored value";
    for (uint32_t k = 0; k < 9; ++k) EXPECT_EQ(d[2 * k + 1], 0xC000u + k) << p.what << std::hex << " " << kept[k];
  }
}

// A register block of the re-init table (top nibble 0xB, bit 0 clear, the count in the
// next word's low byte): each value word becomes its register's current value, the
// registers from 0xFB081920 on read through 0xFB081918; the count word stays.
FW_TEST(PwrSaveSleep, ReinitTableRefreshesARegisterBlock) {
  Sleep S(chip);
  sim::AddressSpace& m = chip.memory();
  m.hw_set(0xFB080500, 0x11);
  m.hw_set(0xFB080504, 0x22);
  m.hw_set(0xFB080508, 0x33);
  m.hw_set(0xFB081918, 0x7777);
  uint32_t t[] = {0xB0000000u | (0xFB080500 & 0xFFFFFC), 3, 0, 0, 0, 0xB0000000u | (0xFB081920 & 0xFFFFFC), 2, 0, 0,
                  0xFF000000};
  uint32_t* end = nullptr;
  S.on([&] { end = PwrSaveUtility_UpdateAduReinitTable(t); });
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  EXPECT_EQ(end, &t[9]);
  EXPECT_EQ(t[1], 3u);
  EXPECT_EQ(t[2], 0x11u);
  EXPECT_EQ(t[3], 0x22u);
  EXPECT_EQ(t[4], 0x33u);
  EXPECT_EQ(t[5], 0xB0000000u | (0xFB081920 & 0xFFFFFC)) << "the next block's header stays";
  EXPECT_EQ(t[6], 2u);
  EXPECT_EQ(t[7], 0x7777u);
  EXPECT_EQ(t[8], 0x7777u);
}

// A DXE descriptor register inside a register block is found too: channel 1 off saves
// its descriptor into the block's second value word; the first value stays.
FW_TEST(PwrSaveSleep, DxeDescriptorInsideABlockIsSaved) {
  Sleep S(chip);
  sim::AddressSpace& m = chip.memory();
  m.hw_set(0xFB202444, 0);     // channel 1 off
  m.hw_set(0xFB20245C, 0xD1);  // its descriptor
  uint32_t mine[5] = {};
  S.on([&] {
    uint32_t* t = const_cast<uint32_t*>(PwrSave_GetAduReinitTable());
    uint32_t keep[5];
    std::memcpy(keep, t, sizeof keep);
    const uint32_t block[5] = {0xB0000000u | (0xFB202458 & 0xFFFFFC), 2, 0x1234, 0, 0xFF000000};
    std::memcpy(t, block, sizeof block);
    gPwrSaveGlobalCtx.uDxeListKey = gHalFwConfig.regListVersion;  // no table refresh after the walk
    (void)PwrSave_UpdateDxeRegList(0);
    std::memcpy(mine, t, sizeof mine);
    std::memcpy(t, keep, sizeof keep);
  });
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  EXPECT_EQ(mine[2], 0x1234u);
  EXPECT_EQ(mine[3], 0xD1u);
}

// The DXE descriptor registers of the re-init table follow the channel state: a
// channel off saves its descriptor (or the next one while bit 5 says one is
// pending), a masked receive channel the next one; an enabled transmit channel or an
// unmasked receive channel refuses a BMPS power-down (36), IMPS saves the next one.
FW_TEST(PwrSaveSleep, DxeDescriptorsFollowTheChannelState) {
  Sleep S(chip);
  sim::AddressSpace& m = chip.memory();
  // Per channel 1, 3, 0, 4: control, descriptor, next descriptor.
  const uint32_t ch[4][3] = {{0xFB202444, 0xFB20245C, 0xFB202464},
                             {0xFB2024C4, 0xFB2024DC, 0xFB2024E4},
                             {0xFB202404, 0xFB20241C, 0xFB202424},
                             {0xFB202504, 0xFB20251C, 0xFB202524}};
  // Entries the walk steps over first: one word, two words, a block of two values;
  // their value words look like descriptor entries, which a walk out of step would
  // take for ones.
  static constexpr uint32_t kHead[7] = {0x80000000, 0xA0000000, 0x20241C, 0xB0000001, 2, 0x20245C, 0x7777};
  struct Row {
    const char* what;
    uint32_t ctrl[4];
    uint32_t imps, result;
    char saved[5];  // per channel: 'd' descriptor, 'n' next descriptor, '-' not checked
  } rows[] = {
      {"all off", {0, 0, 0, 0}, 0, 0, "dddd"},
      {"all off, descriptors pending", {0x20, 0x20, 0x20, 0x20}, 0, 0, "nnnn"},
      {"receive channels enabled and masked", {0x9, 0x9, 0, 0x20}, 0, 0, "nndn"},
      {"channel 1 not masked, BMPS", {0x1, 0, 0, 0}, 0, 36, "----"},
      {"channel 3 not masked, BMPS", {0, 0x21, 0, 0}, 0, 36, "----"},
      {"channel 0 enabled, BMPS", {0, 0, 0x1, 0}, 0, 36, "----"},
      {"channel 4 enabled, BMPS", {0, 0, 0, 0x21}, 0, 36, "----"},
      {"all enabled and unmasked, IMPS", {0x1, 0x1, 0x1, 0x1}, 1, 0, "nnnn"},
  };
  for (const Row& r : rows) {
    for (uint32_t c = 0; c < 4; ++c) {
      m.hw_set(ch[c][0], r.ctrl[c]);
      m.hw_set(ch[c][1], 0xD0 + c);
      m.hw_set(ch[c][2], 0xA0 + c);
    }
    uint32_t result = 99, mine[16] = {}, cases[2] = {};
    S.on([&] {
      PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
      uint32_t* t = const_cast<uint32_t*>(PwrSave_GetAduReinitTable());
      uint32_t keep[16];
      std::memcpy(keep, t, sizeof keep);
      std::memcpy(t, kHead, sizeof kHead);
      for (uint32_t c = 0; c < 4; ++c) {
        t[7 + 2 * c] = ch[c][1] & 0xFFFFFC;
        t[8 + 2 * c] = 0;
      }
      t[15] = 0xFF000000;
      g.uDxeListKey = gHalFwConfig.regListVersion;  // no table refresh after the walk
      std::memcpy(cases, gPwrSaveDownSeqStats.dxeListCases, sizeof cases);
      result = PwrSave_UpdateDxeRegList(r.imps);
      std::memcpy(mine, t, sizeof mine);
      for (uint32_t k = 0; k < 2; ++k) cases[k] = gPwrSaveDownSeqStats.dxeListCases[k] - cases[k];
      std::memcpy(t, keep, sizeof keep);
    });
    EXPECT_EQ(result, r.result) << r.what;
    for (uint32_t c = 0; c < 4; ++c) {
      if (r.saved[c] == '-') continue;
      EXPECT_EQ(mine[8 + 2 * c], (r.saved[c] == 'd' ? 0xD0u : 0xA0u) + c) << r.what << ", channel entry " << c;
    }
    for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(mine[k], kHead[k]) << r.what << ", word " << k;
    if (r.result == 0) {
      EXPECT_EQ(cases[r.imps], 4u) << r.what;
      EXPECT_EQ(cases[1 - r.imps], 0u) << r.what;
    }
  }
}

// The RPE flush: every queue register with bit 0 set is flushed with its fields
// (bits 9-14 to 16-21, bits 1-8 to 8-15, bit 0 the command); a flush that never
// completes is logged and the next queue still flushed.
FW_TEST(PwrSaveSleep, RpeFlushOfTheActiveQueues) {
  Sleep S(chip);
  sim::AddressSpace& m = chip.memory();
  for (uint32_t i = 0; i < 8; ++i) m.hw_set(0xFB082438 + 8 * i, 0);
  m.hw_set(0xFB082438 + 8 * 2, 5u << 9 | 0x33u << 1 | 1);
  m.hw_set(0xFB082438 + 8 * 7, 0x3Fu << 9 | 0xFFu << 1 | 1);
  m.hw_set(0xFB082438 + 8 * 4, 0x7Eu);  // bit 0 clear: not flushed
  std::vector<uint32_t> flushes;
  bool stuck = false;
  m.reg(0xFB082504).on_write = [&](uint32_t, uint32_t v) {
    flushes.push_back(v);
    m.reg(0xFB082504).value = stuck && flushes.size() == 1 ? v | 2 : v & ~2u;
  };
  for (bool hang : {false, true}) {
    stuck = hang;
    flushes.clear();
    uint32_t ok = 9;
    S.on([&] { ok = PwrSave_FlushRpe(1000); });
    EXPECT_EQ(ok, hang ? 0u : 1u) << hang;
    EXPECT_EQ(flushes, (std::vector<uint32_t>{0x053301, 0x3FFF01})) << hang;
  }
  m.reg(0xFB082504).on_write = nullptr;
}
