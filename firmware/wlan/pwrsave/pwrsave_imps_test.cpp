// IMPS on a started firmware with no association: the host's 76 and 77 on
// "WLAN_CTRL", jobs 13, 14 and 64 on the chip model, the refusals that leave the
// hardware as found, and the HAL's IMPS messages in both forms; virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "hal_ps_offload_test_support.h"
#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_bmu.h"
#include "cli_log.h"
#include "hal_clock.h"
#include "hal_context.h"
#include "hal_phy.h"
#include "hal_ps.h"
#include "hal_llstats.h"
#include "hal_rxp.h"
#include "hal_util.h"
#include "pwrsave_arb.h"
#include "wlan_pal.h"
#include "pwrsave_chip.h"
#include "pwrsave_ctx.h"
#include "pwrsave_imps.h"
#include "slm_coex.h"
#include "slm_common.h"
#include "slm_link.h"
#include "slm_main.h"
#include "slm_net_test_support.h"
#include "slm_tx.h"
#include "wconn_util.h"
#include "wlan_util_io.h"

namespace {

using Msg = std::vector<uint8_t>;
constexpr uint32_t kDxeCh0Ctrl = 0xFB202404, kDxeCh1Ctrl = 0xFB202444, kDxeCh3Ctrl = 0xFB2024C4,
                   kDxeCh4Ctrl = 0xFB202504;
constexpr uint32_t kTxHold = 0xFB080CB8;

// The registers the power-down changes and must give back on a refusal.
struct Regs {
  uint32_t macPower, rxHold, mtuMask, btqmCtrl1, txHold, rxp;
  static Regs read() {
    return {WLAN_Util_RegRead(0xFB080090), WLAN_Util_RegRead(0xFB082134), WLAN_Util_RegRead(0xFB08008C),
            WLAN_Util_RegRead(0xFB0800F0), WLAN_Util_RegRead(kTxHold), WLAN_Util_RegRead(HAL_RXP_CONTROL)};
  }
};

struct Imps : slm_net::Net {
  // arbitrated: the firmware start's IMPS control left on (the arbitration decides);
  // else off, so that the host's requests reach the HAL's IMPS handlers directly.
  explicit Imps(sim::Chip& c, bool arbitrated = false) : Net(c) {
    on([arbitrated] {
      gHalFwConfig.impsCtrl = arbitrated ? 1 : 0;
      // The host's receive channels masked, its transmit channels off: the DXE idle.
      WLAN_Util_RegWrite(kDxeCh1Ctrl, WLAN_Util_RegRead(kDxeCh1Ctrl) | 8);
      WLAN_Util_RegWrite(kDxeCh3Ctrl, WLAN_Util_RegRead(kDxeCh3Ctrl) | 8);
      WLAN_Util_RegWrite(kDxeCh0Ctrl, WLAN_Util_RegRead(kDxeCh0Ctrl) & ~1u);
      WLAN_Util_RegWrite(kDxeCh4Ctrl, WLAN_Util_RegRead(kDxeCh4Ctrl) & ~1u);
      cliLogSetLevel(4, 4);
    });
  }
  std::vector<Msg> host() {
    chip.run_until_idle();
    std::vector<Msg> all;
    for (;;) {
      std::vector<Msg> p = rig.apps.read_packets(rig.wlan);
      chip.run_until_idle();
      if (p.empty()) return all;
      all.insert(all.end(), p.begin(), p.end());
    }
  }
  // The host's request `type`; the status of the answer `rsp` (-1: none came).
  int64_t request(uint16_t type, uint16_t rsp) {
    rig.send(wlan_test::hal_msg(type, 8));
    int64_t status = -1;
    for (const Msg& m : host()) {
      if (m.size() >= 12 && (m[0] | m[1] << 8) == rsp) {
        uint32_t s;
        std::memcpy(&s, m.data() + 8, 4);
        status = s;
      }
    }
    return status;
  }
  // The status of the first `rsp` the host reads now (-1: none), on stopped time.
  int64_t answer_now(uint16_t rsp) {
    int64_t status = -1;
    for (const Msg& m : rig.apps.read_packets(rig.wlan)) {
      if (status < 0 && m.size() >= 12 && (m[0] | m[1] << 8) == rsp) {
        uint32_t s;
        std::memcpy(&s, m.data() + 8, 4);
        status = s;
      }
    }
    return status;
  }
  uint16_t ps_state() {
    uint16_t s = 0;
    on([&] { s = halPS_GetContext(pMac)->psState & 0x7FFF; });
    return s;
  }
  uint8_t* cmem() { return static_cast<uint8_t*>(chip.memory().to_host(PWRSAVE_CMEM_BASE, PWRSAVE_CMEM_BYTES)); }
  void ms(uint32_t n) { chip.run_for(sim::Clock::kTicksPerSecond / 1000 * n); }
};

// The host's request on the port, with time only as far as the firmware reads it.
void rig_send_only(Imps& I, uint16_t type) {
  const Msg m = wlan_test::hal_msg(type, 8);
  I.rig.apps.write_packet(I.rig.wlan, m.data(), static_cast<uint32_t>(m.size()));
  I.ms(1);
}

}  // namespace

FW_TEST(PwrSaveImps, EnterAndExitThroughTheHostPort) {
  Imps I(chip);
  // What the core looked like when it collapsed (bit 9 of the collapse register cleared).
  struct AtCollapse {
    bool seen = false;
    Regs regs{};
    std::vector<uint8_t> cmem;
    std::vector<uint32_t> staCommands;  // the last BTQM command of the three stations
  } at;
  auto& collapse = chip.memory().reg(PWRSAVE_REG_COLLAPSE).on_write;
  collapse = [&, model = collapse](uint32_t old, uint32_t v) {
    if (!(v & PWRSAVE_COLLAPSE_REQ) && !at.seen) {
      at.seen = true;
      at.regs = Regs::read();
      at.cmem.assign(I.cmem(), I.cmem() + PWRSAVE_CMEM_BYTES);
      for (uint8_t s : {slm_net::kAp, slm_net::kSelf, slm_net::kOther})
        at.staCommands.push_back(I.bmu().station(s).last_command);
    }
    if (model) model(old, v);
  };
  uint32_t chain = 0;
  I.on([&] { chain = phyGetChainMode() ? 0x40000u : 0x20000u; });

  EXPECT_EQ(I.request(76, 95), 0);
  EXPECT_EQ(I.ps_state(), HAL_PS_IN_IMPS);
  ASSERT_TRUE(at.seen);
  EXPECT_EQ(at.regs.rxp & 0x105, 0u) << "the RXP off";
  EXPECT_NE(at.regs.txHold & 0x80000000u, 0u) << "transmit held";
  EXPECT_EQ(at.regs.rxHold >> 24, 0xFFu);
  EXPECT_EQ(at.regs.macPower & 0x7FF, 0x7FFu);
  EXPECT_EQ(at.staCommands, (std::vector<uint32_t>{3, 3, 3})) << "the stations' BTQM queues disabled";
  EXPECT_EQ(std::memcmp(gPwrSaveCmem.bytes, at.cmem.data(), PWRSAVE_CMEM_BYTES), 0) << "30,720 bytes of CMEM saved";
  EXPECT_EQ(gPwrSaveChipPwrStats.lastVote, 0x10000006u + 0x10000u + chain);
  EXPECT_EQ(gPwrSaveChipPwrStats.lastVoteArg, 0xFFFFu);
  EXPECT_TRUE(chip.wlan().core_down());
  EXPECT_NE(gPwrSaveGlobalCtx.uPsFlags2 & PS_FLAG2_IMPS, 0u);
  EXPECT_EQ(gPwrSaveImpsResult.status, 0u);

  // A second power-down request while down only logs; the job's result is 0.
  uint32_t again = 9;
  I.on([&] { again = slmPsImpsPwrDownSeq(nullptr); });
  EXPECT_EQ(again, 0u);
  EXPECT_TRUE(wlan_test::logged("PWR DWN in DWN"));
  EXPECT_EQ(gPwrSaveImpsStats.pwrDowns, 1u);

  // Asleep for 40 ms, the collapse losing CMEM; 77 brings everything back.
  std::memset(I.cmem(), 0xA5, PWRSAVE_CMEM_BYTES);
  const uint32_t replays = chip.wlan().adu_replays();
  I.ms(40);
  EXPECT_EQ(I.request(77, 96), 0);
  EXPECT_EQ(I.ps_state(), 0u);
  EXPECT_FALSE(chip.wlan().core_down());
  EXPECT_EQ(std::memcmp(I.cmem(), at.cmem.data(), PWRSAVE_CMEM_BYTES), 0) << "CMEM restored byte for byte";
  EXPECT_EQ(chip.wlan().adu_replays(), replays + 1) << "the ADU replayed the table";
  I.on([&] {
    const uint64_t mtu = uint64_t{WLAN_Util_RegRead(PWRSAVE_REG_MTU_TIMER_HI)} << 32 |
                         WLAN_Util_RegRead(PWRSAVE_REG_MTU_TIMER_LO);
    const uint64_t slept = halSysTimerTicksToUs(halSysTimerGetTicks() - gPwrSaveChip.ullPwrDownTick2);
    EXPECT_GE(mtu, gPwrSaveChip.ullSavedMtuTimer + 40000) << "the timer advanced by the time slept";
    EXPECT_LE(mtu, gPwrSaveChip.ullSavedMtuTimer + slept);
    EXPECT_EQ(WLAN_Util_RegRead(0xFB082134) >> 24, 0u);
  });
  EXPECT_EQ(chip.memory().read(PWRSAVE_REG_HW_MUTEX, 4) & 0xFFFF, 0x0707u) << "0x80000700 written to the mutex";
  EXPECT_EQ(gPwrSaveGlobalCtx.uPsFlags2 & PS_FLAG2_IMPS, 0u);
  EXPECT_EQ(gPwrSaveChipPwrStats.impsPwrUps, 1u);
  EXPECT_EQ(gPwrSaveImpsStats.wakeUps, 1u);
}

// Every refusal answers 95 with its status, takes the HAL back to active with the
// chip interrupt on, and leaves the registers as they were.
FW_TEST(PwrSaveImps, RefusalsLeaveTheHardwareAsFound) {
  Imps I(chip);
  struct Row {
    const char* what;
    std::function<void()> set, unset;
    uint32_t status;
  };
  std::function<void(uint32_t, uint32_t)> model;
  const Row rows[] = {
      {"an SLM job queued",
       [&] {
         auto& progress = chip.memory().reg(PWRSAVE_REG_PMU_PROGRESS).on_write;
         model = progress;
         progress = [&](uint32_t old, uint32_t v) {
           if (((v >> 1) & 0xFF) == 0xE3) {
             uint8_t job[SLM_JOB_LEN] = {20};  // a job type with no work
             slmJobPost(job, 1);
           }
           if (model) model(old, v);
         };
       },
       [&] { chip.memory().reg(PWRSAVE_REG_PMU_PROGRESS).on_write = model; }, 7},
      {"BTQM disable refused", [&] { I.bmu().hold(sim::BmuModel::kHoldStationCommand, true); },
       [&] { I.bmu().hold(sim::BmuModel::kHoldStationCommand, false); }, 22},
      {"DXE not idle", [] { WLAN_Util_RegWrite(kDxeCh0Ctrl, WLAN_Util_RegRead(kDxeCh0Ctrl) | 1); },
       [] { WLAN_Util_RegWrite(kDxeCh0Ctrl, WLAN_Util_RegRead(kDxeCh0Ctrl) & ~1u); }, 23},
      {"DXE pause never acknowledged", [&] { chip.wlan().hold_dxe(true); }, [&] { chip.wlan().hold_dxe(false); },
       24},
  };
  for (const Row& r : rows) {
    Regs before{}, after{};
    I.on([&] {
      WLAN_Util_RegWrite(0xFB082134, 0x55);  // the low bits the power-down never sets
      r.set();
      before = Regs::read();
    });
    EXPECT_EQ(I.request(76, 95), r.status) << r.what;
    EXPECT_EQ(I.ps_state(), 0u) << r.what;
    EXPECT_FALSE(chip.wlan().core_down()) << r.what;
    EXPECT_EQ(gPwrSaveGlobalCtx.uPsFlags2 & (PS_FLAG2_IMPS | PS_FLAG2_PWRDOWN_STARTED), 0u) << r.what;
    EXPECT_EQ(gPwrSaveImpsResult.status, r.status) << r.what;
    if (r.status != 7) {
      EXPECT_EQ((chip.memory().hw_value(PWRSAVE_REG_PMU_PROGRESS) >> 1) & 0xFF, 0xE4u)
          << r.what << ": the roll-back marks PMU code 0xE4";
      EXPECT_TRUE(gPwrSaveGlobalCtx.regulateTimer.active) << r.what << ": the regulation timer again";
      EXPECT_EQ(gPwrSaveGlobalCtx.regulateTimer.periodic, 1u) << r.what;
      EXPECT_EQ(gPwrSaveGlobalCtx.regulateTimer.freezeInHold | gPwrSaveGlobalCtx.regulateTimer.deferInHold, 0u)
          << r.what << ": a plain periodic timer";
    }
    EXPECT_EQ(gPwrSaveGlobalCtx.bPwrSaveLockHeld, 0u) << r.what << ": the PS lock released";
    I.on([&] {
      after = Regs::read();
      EXPECT_EQ(I.pMac->hal.intChipEnabled, 1u) << r.what << ": the chip interrupt on again";
      EXPECT_EQ(after.macPower, before.macPower) << r.what;
      EXPECT_EQ(after.rxHold, before.rxHold) << r.what << ": never saved, never written";
      EXPECT_EQ(after.mtuMask, before.mtuMask) << r.what;
      EXPECT_EQ(after.btqmCtrl1, before.btqmCtrl1) << r.what;
      EXPECT_EQ(after.txHold & 0x80000000u, before.txHold & 0x80000000u) << r.what;
      EXPECT_EQ(WLAN_Util_RegRead(PWRSAVE_REG_DXE_CSR) & 2, 0u) << r.what << ": the DXE not left paused";
      r.unset();
    });
    chip.run_until_idle();
  }
  EXPECT_EQ(I.request(76, 95), 0) << "nothing refuses any more";
}

// The message handlers: a request that does not fit the state answers 7 through
// job 12; the synchronous forms finish inside the call; skip-collapse quiesces only.
FW_TEST(PwrSaveImps, HandlersAndSkipCollapse) {
  Imps I(chip);
  const uint8_t req[8] = {0x0F, 0x01, 8, 0, 0x34, 0x12, 0x56, 0x78};
  uint8_t handled = 0;
  uint32_t last = 0;
  // Exit while awake: 520 with 7, no wake-up.
  I.on([&] { slmPsExitImpsMsgHandler(const_cast<uint8_t*>(req), 8, &handled); });
  I.on([&] { last = halPS_GetContext(I.pMac)->lastFwStatus; });
  EXPECT_EQ(handled, 1u);
  EXPECT_EQ(last, 7u);
  EXPECT_EQ(gPwrSaveImpsStats.exitJobs, 0u);

  // The synchronous enter: the HAL's request returns with the power-down done.
  uint32_t status = 99;
  bool answeredInside = false;
  I.on([&] {
    status = halPS_HandleEnterImpsReq(I.pMac, nullptr, 0, 1);
    answeredInside = (halPS_GetContext(I.pMac)->psState & HAL_PS_IN_IMPS) != 0;
  });
  EXPECT_EQ(status, 0u);
  EXPECT_TRUE(answeredInside) << "519 reached the HAL before its request returned";
  EXPECT_TRUE(chip.wlan().core_down());
  I.host();
  // Enter while in IMPS: 519 with 7, through job 12.
  const uint32_t enters = gPwrSaveImpsStats.enterJobs;
  I.on([&] { slmPsEnterImpsSyncMsgHandler(const_cast<uint8_t*>(req), 8, &handled); });
  I.on([&] { last = halPS_GetContext(I.pMac)->lastFwStatus; });
  EXPECT_EQ(last, 7u);
  EXPECT_EQ(gPwrSaveImpsStats.enterJobs, enters);
  // The synchronous exit.
  I.on([&] { status = halPS_HandleExitImpsReq(I.pMac, nullptr, 0, 1); });
  EXPECT_EQ(status, 0u);
  EXPECT_FALSE(chip.wlan().core_down());
  I.host();

  // Skip-collapse: quiesced (the BTQM queues off), not collapsed.
  I.on([] { gPwrSaveGlobalCtx.uPsFlags2 |= PS_FLAG2_SKIP_COLLAPSE; });
  const uint32_t collapses = chip.wlan().collapses();
  EXPECT_EQ(I.request(76, 95), 0);
  EXPECT_EQ(chip.wlan().collapses(), collapses);
  EXPECT_FALSE(chip.wlan().core_down());
  EXPECT_EQ(I.bmu().station(slm_net::kSelf).last_command, 3u);
  // The wake-up finds no power-down to undo and changes nothing.
  const uint32_t wakeUps = gPwrSaveImpsStats.wakeUps;
  EXPECT_EQ(I.request(77, 96), 0);
  EXPECT_EQ(gPwrSaveImpsStats.wakeUps, wakeUps);
}

FW_TEST(PwrSaveImps, DebugInfoJobAndScanCheck) {
  Imps I(chip);
  I.rig.apps.read_packets(I.rig.wlan);
  I.on([] { Common_PostSendDebugInfoJob(3, 0x55); });
  I.chip.run_until_idle();
  const auto infos = hal_ps_test::debug_infos(I.rig.apps.read_packets(I.rig.wlan));
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0], std::make_pair(3u, 0x55u));
  uint32_t r = 0;
  I.on([&] { r = slmHandleSendDebugInfoJobHandler(nullptr); });
  EXPECT_EQ(r, 25u);
  I.on([] {
    WLAN_Util_RegWrite(PWRSAVE_REG_DXE_CSR, 0x1234);
    slmPsCheckDxeCsrForScan();
  });
  EXPECT_TRUE(wlan_test::logged("Scan: RWLAN_DXE_0_DMA_CSR_REG:1234 value is not expected"));
  // The scan's idle and running values are expected.
  for (uint32_t v : {0xA000u, 0xA001u}) {
    I.on([v] {
      WLAN_Util_RegWrite(PWRSAVE_REG_DXE_CSR, v);
      slmPsCheckDxeCsrForScan();
    });
    char line[64];
    std::snprintf(line, sizeof line, "Scan: RWLAN_DXE_0_DMA_CSR_REG:%x", v);
    EXPECT_FALSE(wlan_test::logged(line)) << line;
  }
}

// Under the firmware start's IMPS control the arbitration decides: the host's 76 is
// answered at once and IMPS entered 3 ms after the last holder let go; a command that
// changes the device leaves IMPS before it runs and re-enters after it.
FW_TEST(PwrSaveImps, ArbitrationHoldsAndReentry) {
  Imps I(chip, true);
  uint32_t map = 0;
  auto read_map = [&] { I.on([&] { map = gWlanPowerCtx->impsReqMap; }); };
  rig_send_only(I, 76);
  EXPECT_EQ(I.answer_now(95), 0) << "answered with the release's status, before the entry";
  EXPECT_FALSE(chip.wlan().core_down());
  I.ms(1);
  EXPECT_FALSE(chip.wlan().core_down()) << "not before 3 ms";
  I.ms(3);
  I.host();
  EXPECT_TRUE(chip.wlan().core_down());
  EXPECT_EQ(I.ps_state(), HAL_PS_IN_IMPS);

  // A device-changing command (0x5001) through the HAL's decision: out before, back
  // in 3 ms after.
  uint8_t decision = 0;
  uint32_t verdict = 0;
  const uint32_t cmd[2] = {0x5001, 8};
  I.on([&] { verdict = halUtil_MsgDecisionEnter(I.pMac, 0, const_cast<uint32_t*>(cmd), 8, &decision); });
  EXPECT_EQ(verdict, 2u);
  EXPECT_FALSE(chip.wlan().core_down()) << "out of IMPS before the command runs";
  read_map();
  EXPECT_EQ(map, 1u << WLAN_POWER_REQ_HOST_CMD);
  I.on([&] { halUtil_MsgDecisionExit(I.pMac, nullptr, decision); });
  read_map();
  EXPECT_EQ(map, 0u);
  I.ms(4);
  I.host();
  EXPECT_TRUE(chip.wlan().core_down()) << "back in IMPS after it";
  // Another command stays in IMPS.
  const uint32_t other[2] = {0x3001, 8};
  I.on([&] { halUtil_MsgDecisionEnter(I.pMac, 0, const_cast<uint32_t*>(other), 8, &decision); });
  EXPECT_TRUE(chip.wlan().core_down());
  I.on([&] { halUtil_MsgDecisionExit(I.pMac, nullptr, decision); });

  // The host's exit holds the chip up until its next enter.
  rig_send_only(I, 77);
  EXPECT_EQ(I.answer_now(96), 0);
  EXPECT_FALSE(chip.wlan().core_down());
  I.ms(10);
  EXPECT_FALSE(chip.wlan().core_down());
  read_map();
  EXPECT_EQ(map, 1u << WLAN_POWER_REQ_HOST_EXIT);

  // An IMPS hold while the HAL is in BMPS does nothing.
  uint32_t r = 1;
  I.on([&] {
    halPS_GetContext(I.pMac)->psState |= HAL_PS_IN_BMPS;
    r = wlanPower_ImpsReqStart(I.pMac, WLAN_POWER_REQ_EXT_EVENT);
    halPS_GetContext(I.pMac)->psState &= ~HAL_PS_IN_BMPS;
  });
  EXPECT_EQ(r, 0u);
  read_map();
  EXPECT_EQ(map, 1u << WLAN_POWER_REQ_HOST_EXIT);
}

// The host's 76 and then its STOP, the host reading nothing for 10 s: the stop ends
// the IMPS re-entry (armed, or already run) and a BMPS retry, so the firmware sends
// nothing after its STOP_RSP and its command buffers last.
static void stop_after_enter(sim::Chip& chip, bool armed) {
  Imps I(chip, true);
  I.host();
  // The host's second packet is read some 240 ms after its first here: a longer
  // re-entry delay keeps the re-entry armed until the STOP.
  if (armed) I.on([] { gWlanPowerCtx->impsDelay = 500; });
  const Msg enter = wlan_test::hal_msg(76, 8), stop = wlan_test::hal_msg(2, 12);
  I.rig.apps.write_packet(I.rig.wlan, enter.data(), static_cast<uint32_t>(enter.size()));
  I.ms(5);
  EXPECT_EQ(chip.wlan().core_down(), !armed);
  I.on([] { palTimerStart(gWlanPowerCtx->bss[0].bmpsTimer, WLAN_POWER_BMPS_RETRY_MS); });
  I.rig.apps.write_packet(I.rig.wlan, stop.data(), static_cast<uint32_t>(stop.size()));
  I.ms(10000);
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  EXPECT_FALSE(wlan_test::logged("BmpsTimeout BSS 0")) << "the BMPS retry stopped";
  EXPECT_FALSE(wlan_test::logged("Enter IMPS req failed")) << "no re-entry on the stopped chip";
  std::vector<uint16_t> types;
  for (const Msg& m : I.host()) types.push_back(static_cast<uint16_t>(m[0] | m[1] << 8));
  const auto at = std::find(types.begin(), types.end(), uint16_t{3});
  ASSERT_NE(at, types.end()) << "STOP_RSP";
  EXPECT_EQ(types.end() - at, 1) << types.size() << " messages, the last " << types.back();
}

FW_TEST(PwrSaveImps, StopWhileTheReentryIsArmedSendsNothingAfterItsAnswer) { stop_after_enter(chip, true); }
FW_TEST(PwrSaveImps, StopInImpsSendsNothingAfterItsAnswer) { stop_after_enter(chip, false); }

// The decision around a host command under IMPS control: exactly the eight commands that
// change the device or its peers (the low 16 bits of the first word) hold requestor 1
// while they run; the exit with decision 2 lets go, any other decision keeps the hold.
FW_TEST(PwrSaveImps, DecisionHoldsOnlyForDeviceChangingCommands) {
  Imps I(chip, true);
  struct Row {
    uint32_t word;
    bool holds;
  };
  const Row rows[] = {{0x4003, true},     {0x4006, true},  {0x5001, true},  {0x5002, true},  {0x5003, true},
                      {0x5006, true},     {0x6001, true},  {0x6002, true},  {0x20005002, true},
                      {0x4004, false},    {0x4007, false}, {0x5004, false}, {0x5007, false}, {0x6003, false},
                      {0x4002, false},    {0x6000, false}, {0x3001, false}, {0x15001, true}};
  for (const Row& r : rows) {
    const uint32_t msg[2] = {r.word, 8};
    uint8_t decision = 9;
    uint32_t verdict = 0, held = 0, kept = 0, after = 0;
    I.on([&] {
      verdict = wlanPower_ImpsMsgDecisionEnter(I.pMac, const_cast<uint32_t*>(msg), &decision);
      held = gWlanPowerCtx->impsReqMap;
      wlanPower_ImpsMsgDecisionExit(I.pMac, nullptr, 0);
      kept = gWlanPowerCtx->impsReqMap;
      wlanPower_ImpsMsgDecisionExit(I.pMac, nullptr, decision);
      after = gWlanPowerCtx->impsReqMap;
    });
    EXPECT_EQ(verdict, 2u) << std::hex << r.word;
    EXPECT_EQ(decision, 2) << std::hex << r.word;
    EXPECT_EQ(held, r.holds ? 1u << WLAN_POWER_REQ_HOST_CMD : 0u) << std::hex << r.word;
    EXPECT_EQ(kept, held) << std::hex << r.word << ": decision 0 lets nothing go";
    EXPECT_EQ(after, 0u) << std::hex << r.word;
  }
  // No message: no hold, decision 2. Without IMPS control: verdict 2, decision 0, no hold.
  uint8_t decision = 9;
  uint32_t verdict = 0, map = 9;
  I.on([&] {
    verdict = wlanPower_ImpsMsgDecisionEnter(I.pMac, nullptr, &decision);
    map = gWlanPowerCtx->impsReqMap;
  });
  EXPECT_EQ(verdict, 2u);
  EXPECT_EQ(decision, 2);
  EXPECT_EQ(map, 0u);
  const uint32_t create[2] = {0x5001, 8};
  I.on([&] {
    gHalFwConfig.impsCtrl = 0;
    verdict = wlanPower_ImpsMsgDecisionEnter(I.pMac, const_cast<uint32_t*>(create), &decision);
    map = gWlanPowerCtx->impsReqMap;
    gHalFwConfig.impsCtrl = 1;
  });
  EXPECT_EQ(verdict, 2u);
  EXPECT_EQ(decision, 0);
  EXPECT_EQ(map, 0u);
  // IMPS never enabled by the host: the released holds arm no re-entry.
  I.ms(10);
  EXPECT_FALSE(chip.wlan().core_down());
}

// The four requestors (0..3) and nothing beyond; a release of a bit not held changes
// nothing; IMPS is switched on and off only while a host command (requestor 1) holds.
FW_TEST(PwrSaveImps, RequestorsAndTheImpsSwitch) {
  Imps I(chip, true);
  I.on([] {
    const tWlanPowerCtx& c = *gWlanPowerCtx;
    EXPECT_EQ(c.impsExited, 1);
    EXPECT_EQ(c.impsReqMap, 0u);
    EXPECT_EQ(c.impsDelay, 3u);
    EXPECT_EQ(c.bmpsRetryMs, 1500u);
    EXPECT_EQ(c.extIds[0], 255);
    EXPECT_EQ(c.extIds[1], 255);
    EXPECT_EQ(c.extIdCount, 0);
    EXPECT_EQ(c.psReqPending | c.bmpsForceDisable | c.pendingOp | c.stopped, 0);
    EXPECT_EQ(c.pendingCb, nullptr) << "nothing waits";
    EXPECT_EQ(c.pendingArg, nullptr);
    EXPECT_NE(c.impsTimer, nullptr);
    EXPECT_NE(c.bss[0].bmpsTimer, nullptr);
    EXPECT_NE(c.bss[1].bmpsTimer, nullptr);
    EXPECT_NE(c.bss[0].bmpsTimer, c.bss[1].bmpsTimer);
  });
  uint32_t map = 0, r = 9;
  auto start = [&](uint32_t req) {
    I.on([&] {
      r = wlanPower_ImpsReqStart(I.pMac, req);
      map = gWlanPowerCtx->impsReqMap;
    });
  };
  auto end = [&](uint32_t req) {
    I.on([&] {
      r = wlanPower_ImpsReqEnd(I.pMac, req);
      map = gWlanPowerCtx->impsReqMap;
    });
  };
  start(WLAN_POWER_REQ_HOST_EXIT);
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(map, 8u);
  start(4);
  EXPECT_EQ(map, 8u) << "no requestor 4";
  start(WLAN_POWER_REQ_SCAN);
  EXPECT_EQ(map, 9u);
  end(4);
  EXPECT_EQ(map, 9u);
  end(WLAN_POWER_REQ_EXT_EVENT);
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(map, 9u) << "bit 2 was not held";
  end(32);
  EXPECT_EQ(map, 9u) << "no requestor 32 either";
  end(WLAN_POWER_REQ_SCAN);
  EXPECT_EQ(r, 0u) << "another holds: nothing armed";
  EXPECT_EQ(map, 8u);
  end(WLAN_POWER_REQ_HOST_EXIT);
  EXPECT_EQ(map, 0u);

  uint8_t enabled = 9;
  auto enable = [&](uint32_t on) {
    I.on([&] {
      wlanPower_ImpsEnable(I.pMac, on);
      enabled = gHalFwConfig.impsEnabled;
    });
  };
  enable(1);
  EXPECT_EQ(enabled, 0) << "no host command holds";
  EXPECT_TRUE(wlan_test::logged("Imps enable/disable is expected in a host command"));
  start(WLAN_POWER_REQ_EXT_EVENT);
  enable(1);
  EXPECT_EQ(enabled, 0) << "an external event is not a host command";
  end(WLAN_POWER_REQ_EXT_EVENT);
  start(WLAN_POWER_REQ_HOST_CMD);
  I.on([] { gHalFwConfig.impsCtrl = 0; });
  enable(1);
  EXPECT_EQ(enabled, 0) << "without IMPS control";
  I.on([] { gHalFwConfig.impsCtrl = 1; });
  enable(1);
  EXPECT_EQ(enabled, 1);
  enable(0);
  EXPECT_EQ(enabled, 0);
  enable(1);
  end(WLAN_POWER_REQ_HOST_CMD);
  EXPECT_EQ(map, 0u);
  I.ms(4);
  I.host();
  EXPECT_TRUE(chip.wlan().core_down()) << "enabled, the last hold gone: IMPS 3 ms later";
  uint8_t exited = 9;
  I.on([&] { exited = gWlanPowerCtx->impsExited; });
  EXPECT_EQ(exited, 0) << "the arbitration put the chip in IMPS";
}

// The re-entry: it waits while any requestor (also the scan, bit 0) holds or when the
// arbitration did not take the chip out; a refused entry re-arms it; a re-entry timer
// that cannot start answers the host's 76 with 26.
FW_TEST(PwrSaveImps, ReentryRefusalsAndRetries) {
  Imps I(chip, true);
  rig_send_only(I, 77);
  EXPECT_EQ(I.answer_now(96), 0);
  uint8_t enabled = 9;
  I.on([&] { enabled = gHalFwConfig.impsEnabled; });
  EXPECT_EQ(enabled, 0);
  // A host 76 with IMPS disabled switches it on and takes, then releases, requestor 3.
  rig_send_only(I, 76);
  EXPECT_EQ(I.answer_now(95), 0);
  I.on([&] { enabled = gHalFwConfig.impsEnabled; });
  EXPECT_EQ(enabled, 1);
  I.ms(4);
  I.host();
  ASSERT_TRUE(chip.wlan().core_down());
  rig_send_only(I, 77);
  EXPECT_EQ(I.answer_now(96), 0);
  EXPECT_FALSE(chip.wlan().core_down());

  // The timer fires with the scan holding, then with the chip not taken out by the
  // arbitration: no entry either time.
  uint32_t timeouts = 0;
  I.on([&] {
    wlanPower_ImpsReqStart(I.pMac, WLAN_POWER_REQ_SCAN);
    wlanPower_ImpsReqEnd(I.pMac, WLAN_POWER_REQ_HOST_EXIT);
    wlanPower_ImpsTimeout(I.pMac, nullptr);
  });
  I.host();
  EXPECT_FALSE(chip.wlan().core_down()) << "the scan holds";
  I.on([&] {
    wlanPower_ImpsReqEnd(I.pMac, WLAN_POWER_REQ_SCAN);
    palTimerStop(gWlanPowerCtx->impsTimer);
    gWlanPowerCtx->impsExited = 0;
    wlanPower_ImpsTimeout(I.pMac, nullptr);
  });
  I.host();
  EXPECT_FALSE(chip.wlan().core_down()) << "not taken out by the arbitration";
  EXPECT_EQ(wlan_test::logged_count("Timer firing in a wrong state"), 2u);
  // Stopped: the timeout does nothing at all.
  I.on([&] {
    gWlanPowerCtx->impsExited = 1;
    gWlanPowerCtx->stopped = 1;
    timeouts = wlan_test::logged_count("ImpsTimeout map");
    wlanPower_ImpsTimeout(I.pMac, nullptr);
    timeouts = wlan_test::logged_count("ImpsTimeout map") - timeouts;
    gWlanPowerCtx->stopped = 0;
  });
  I.host();
  EXPECT_EQ(timeouts, 0u);
  EXPECT_FALSE(chip.wlan().core_down());

  // An entry the HAL refuses at once (a request already under way: 5) leaves the chip
  // taken out and tries again 3 ms on.
  uint8_t exited = 9;
  I.on([&] {
    halPS_GetContext(I.pMac)->psState |= HAL_PS_IMPS_REQUESTED;
    wlanPower_ImpsTimeout(I.pMac, nullptr);
    exited = gWlanPowerCtx->impsExited;
    halPS_GetContext(I.pMac)->psState &= ~HAL_PS_IMPS_REQUESTED;
  });
  EXPECT_TRUE(wlan_test::logged("Enter IMPS req failed 5"));
  EXPECT_EQ(exited, 1);
  I.ms(4);
  I.host();
  EXPECT_TRUE(chip.wlan().core_down()) << "the re-armed re-entry";

  // The handlers called with their message: each answers, returns 0 and frees it.
  auto free_buffers = [] {
    uint32_t n = 0;
    for (int p = 0; p < WCONN_UTIL_NUM_POOLS; ++p) n += WCONN_Util_PoolFreeCount(p);
    return n;
  };
  I.host();
  for (uint16_t type : {uint16_t{77}, uint16_t{76}}) {
    uint32_t before = 0, ret = 9;
    I.on([&] {
      before = free_buffers();
      void* m = nullptr;
      palAllocateCommandBuff(&m, 8);
      std::memcpy(m, &type, 2);
      ret = type == 77 ? wlanPower_HandleExitImpsReq(I.pMac, m, 8) : wlanPower_HandleEnterImpsReq(I.pMac, m, 8);
    });
    EXPECT_EQ(ret, 0u) << type;
    EXPECT_EQ(I.answer_now(type == 77 ? 96 : 95), 0) << type;
    I.host();
    uint32_t after = 0;
    I.on([&] { after = free_buffers(); });
    EXPECT_EQ(after, before) << type << ": the request freed";
  }
  I.ms(4);
  I.host();
  ASSERT_TRUE(chip.wlan().core_down());

  // Out again; the re-entry timer gone: the host's 76 is answered with 26, and nothing
  // enters.
  rig_send_only(I, 77);
  EXPECT_EQ(I.answer_now(96), 0);
  palTimer* timer = nullptr;
  I.on([&] {
    timer = gWlanPowerCtx->impsTimer;
    gWlanPowerCtx->impsTimer = nullptr;
  });
  rig_send_only(I, 76);
  EXPECT_EQ(I.answer_now(95), 26);
  I.on([&] { gWlanPowerCtx->impsTimer = timer; });
  I.ms(10);
  I.host();
  EXPECT_FALSE(chip.wlan().core_down());
}

// The stop ends all three timers of the arbitration (the IMPS re-entry and both BSSs'
// BMPS retries): none of them fires after it.
FW_TEST(PwrSaveImps, StopEndsEveryArbitrationTimer) {
  Imps I(chip, true);
  static uint32_t fired[3];
  fired[0] = fired[1] = fired[2] = 0;
  palTimerCallback saved[3] = {};
  auto timers = [] {
    tWlanPowerCtx& c = *gWlanPowerCtx;
    return std::vector<palTimer*>{c.impsTimer, c.bss[0].bmpsTimer, c.bss[1].bmpsTimer};
  };
  I.on([&] {
    const std::vector<palTimer*> t = timers();
    for (size_t i = 0; i < 3; ++i) {
      saved[i] = t[i]->callback;
      t[i]->callback = [](void*, palTimer* self) {
        const std::vector<palTimer*> all{gWlanPowerCtx->impsTimer, gWlanPowerCtx->bss[0].bmpsTimer,
                                         gWlanPowerCtx->bss[1].bmpsTimer};
        for (size_t k = 0; k < 3; ++k)
          if (all[k] == self) ++fired[k];
      };
      palTimerStart(t[i], 5);
    }
  });
  I.ms(10);
  EXPECT_EQ(fired[0] + fired[1] + fired[2], 3u) << "each armed timer fires once";
  I.on([&] {
    for (palTimer* t : timers()) palTimerStart(t, 5);
    wlanPower_Stop(I.pMac);
  });
  I.ms(20);
  EXPECT_EQ(fired[0], 1u) << "the IMPS re-entry";
  EXPECT_EQ(fired[1], 1u) << "BSS 0's BMPS retry";
  EXPECT_EQ(fired[2], 1u) << "BSS 1's BMPS retry";
  I.on([&] {
    const std::vector<palTimer*> t = timers();
    for (size_t i = 0; i < 3; ++i) t[i]->callback = saved[i];
  });
}

// The IMPS power-down accounts the CCA busy time since the last power-up to the current
// channel, channel 0 included; it marks its progress with code 0xE3.
FW_TEST(PwrSaveImps, PowerDownAccountsTheCcaBusyTimeAndMarksItsProgress) {
  Imps I(chip);
  sim::Register& cca = chip.memory().reg(0xFB0814CC);
  const std::function<uint32_t()> ccaWas = cca.compute;
  cca.compute = [] { return 350u; };
  std::vector<uint32_t> codes;
  auto& progress = chip.memory().reg(PWRSAVE_REG_PMU_PROGRESS).on_write;
  const std::function<void(uint32_t, uint32_t)> model = progress;
  progress = [&](uint32_t old, uint32_t v) {
    codes.push_back((v >> 1) & 0xFF);
    if (model) model(old, v);
  };
  I.on([] {
    gHalLlRadio.curChannel = 0;
    gHalLlRadio.curSlot = 0;
    gHalLlRadio.startingCcaBusy = 100;
    gHalLlRadio.slot[0].ccaBusy = 5;
  });
  const uint32_t intrLocks = slmCommonIntrLockCount;
  EXPECT_EQ(I.request(76, 95), 0);
  // The power-down leaves both locks it took: the PS lock and the interrupt lock.
  EXPECT_EQ(slmCommonIntrLockCount, intrLocks);
  EXPECT_FALSE(gPwrSaveGlobalCtx.bPwrSaveLockHeld);
  cca.compute = ccaWas;
  chip.memory().reg(PWRSAVE_REG_PMU_PROGRESS).on_write = model;
  EXPECT_EQ(gHalLlRadio.slot[0].ccaBusy, 5u + 250);
  EXPECT_EQ(gHalLlRadio.endCcaBusy, 350u);
  EXPECT_NE(std::find(codes.begin(), codes.end(), 0xE3u), codes.end());
  // With no current channel (-1) the busy time goes to no slot.
  EXPECT_EQ(I.request(77, 96), 0);
  cca.compute = [] { return 900u; };
  I.on([] {
    gHalLlRadio.curChannel = -1;
    gHalLlRadio.slot[0].ccaBusy = 5;
  });
  EXPECT_EQ(I.request(76, 95), 0);
  cca.compute = ccaWas;
  EXPECT_EQ(gHalLlRadio.slot[0].ccaBusy, 5u);
  EXPECT_EQ(gHalLlRadio.endCcaBusy, 900u);
}

// Job 64 called in place and the wake-up after it: the job's status word (bytes 12-15)
// is the only thing written into the job; the BTQM vote of source 4 goes off for the
// quiesce and on again; the idle waits count their first poll as attempt 1; the
// diagnostic timer stops. The wake-up gives the stations' queues back (command 1),
// starts the DXE (bit 0, not its pause bit 1) and sets the RXP's default filter; a
// deferred host wake waits for IMPS control.
FW_TEST(PwrSaveImps, PowerDownJobInPlaceAndTheWakeUpAfterIt) {
  Imps I(chip);
  uint8_t job[SLM_JOB_LEN];
  std::memset(job, 0x5A, sizeof job);
  uint32_t ret = 9, before4 = 0;
  I.on([&] {
    gPwrSaveGlobalCtx.uPsFlags2 |= PS_FLAG2_IMPS;
    slmStartDiagTimer();
    before4 = slmBtqmCtrl2State.historyIndex[4];
    ret = slmPsImpsPwrDownSeq(job);
  });
  EXPECT_EQ(ret, 0u);
  for (size_t i = 0; i < sizeof job; ++i) {
    if (i < 12 || i >= 16)
      EXPECT_EQ(job[i], 0x5A) << "byte " << i;
    else
      EXPECT_EQ(job[i], 0) << "status byte " << i;
  }
  EXPECT_TRUE(chip.wlan().core_down());
  EXPECT_TRUE(wlan_test::logged("TPE IDLE found after 1 attempts"));
  EXPECT_TRUE(wlan_test::logged("BMU BTQM IDLE found after 1 attempts"));
  EXPECT_EQ(slmHealthMonitor.running, 0u);
  EXPECT_FALSE(slmHealthMonitor.timer.active) << "the diagnostic timer stopped";
  const slmBtqmCtrl2StateRec& v = slmBtqmCtrl2State;
  ASSERT_EQ(v.historyIndex[4], (before4 + 2) % 16) << "two votes of source 4";
  EXPECT_EQ(v.history[4][(before4 + 1) % 16].enable, 0u) << "off for the quiesce";
  EXPECT_EQ(v.history[4][v.historyIndex[4]].enable, 1u) << "on again";
  EXPECT_EQ(v.sourceBits & 1u << 4, 0u);

  uint32_t csr = 0, rxp = 0;
  I.on([&] {
    WLAN_Util_RegWrite(HAL_RXP_CONTROL, WLAN_Util_RegRead(HAL_RXP_CONTROL) & ~0x105u);
    gPwrSaveGlobalCtx.uPsFlags2 |= PS_FLAG2_HOST_WAKE_DEFERRED;
    slmPsImpsWakeSeq();
    csr = WLAN_Util_RegRead(PWRSAVE_REG_DXE_CSR);
    rxp = WLAN_Util_RegRead(HAL_RXP_CONTROL);
  });
  EXPECT_FALSE(chip.wlan().core_down());
  for (uint8_t s : {slm_net::kAp, slm_net::kSelf, slm_net::kOther})
    EXPECT_EQ(I.bmu().station(s).last_command, 1u) << "station " << int{s};
  EXPECT_EQ(csr & 3, 1u) << "the DXE on, not paused";
  EXPECT_EQ(rxp & 0x105, 0x105u) << "the RXP's default filter";
  EXPECT_NE(gPwrSaveGlobalCtx.uPsFlags2 & PS_FLAG2_HOST_WAKE_DEFERRED, 0u) << "kept without IMPS control";
  EXPECT_FALSE(gPwrSaveGlobalCtx.dxeKeepTimer.active);
  const CorexTimer& regulate = gPwrSaveGlobalCtx.regulateTimer;
  EXPECT_TRUE(regulate.active) << "the regulation timer again";
  EXPECT_EQ(regulate.periodic, 1u);
  EXPECT_EQ(regulate.freezeInHold | regulate.deferInHold, 0u) << "a plain periodic timer";
}

// A TPE (bit 6 of 0xFB080EB4) and a BTQM (bit 0 of 0xFB0800F8) that never go idle: each
// wait gives up after its 30 ms, is counted, and the power-down goes on.
FW_TEST(PwrSaveImps, IdleWaitsThatGiveUpLetThePowerDownGoOn) {
  Imps I(chip);
  sim::Register& tpe = chip.memory().reg(0xFB080EB4);
  sim::Register& btqm = chip.memory().reg(0xFB0800F8);
  const std::function<uint32_t()> tpeWas = tpe.compute, btqmWas = btqm.compute;
  tpe.compute = [] { return 1u << 6; };
  btqm.compute = [] { return 1u; };
  EXPECT_EQ(I.request(76, 95), 0);
  tpe.compute = tpeWas;
  btqm.compute = btqmWas;
  EXPECT_TRUE(chip.wlan().core_down());
  EXPECT_EQ(gPwrSaveImpsStats.tpeNotIdle, 1u);
  EXPECT_EQ(gPwrSaveImpsStats.btqmNotIdle, 1u);
  EXPECT_TRUE(wlan_test::logged("TPE not idle even after 30ms"));
  EXPECT_TRUE(wlan_test::logged("BMU BTQM not idle even after 30ms"));
}
