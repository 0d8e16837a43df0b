// BMPS entry and exit on the host's request through "WLAN_CTRL", the HAL and the
// link manager: the PM NULL frames on the simulated air, their completions through
// the TX status interrupt, the host's answers and the HAL's power-save state; the
// refusals of both sides, suspend and resume, U-APSD and speculative PS-Poll
// messages, and the host-busy hold on CCU mutex 7.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chip.h"
#include "chip_wlan.h"
#include "hal_core.h"
#include "hal_ps.h"
#include "hal_util.h"
#include "pwrsave_adu_table.h"
#include "pwrsave_beacon.h"
#include "pwrsave_engine.h"
#include "pwrsave_pwrdown_seq.h"
#include "pwrsave_sleep_test_support.h"
#include "hal_intr_regs.h"
#include "slm_common.h"
#include "cli_log.h"
#include "slm_coex.h"
#include "pwrsave_slm_msgs.h"
#include "pwrsave_timer.h"
#include "slm_net_test_support.h"
#include "slm_pm_frm.h"
#include "wlan_util_io.h"

namespace {

using hal_bytes::ld16;
using hal_bytes::ld32;
using hal_bytes::st32;
using Msg = std::vector<uint8_t>;
using Packets = std::vector<Msg>;
using namespace slm_net;

constexpr uint64_t kHostTbtt = 5000000;   // the host's last beacon TBTT
constexpr uint64_t kTsf = 9000000;        // the BSS's TSF as the engine reads it

uint16_t type_of(const Msg& p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

struct Ps : Net {
  explicit Ps(sim::Chip& c, std::initializer_list<uint32_t> features = {}) : Net(c, features) {
    on([&] {
      bss(0).flags |= 1;
      bss(0).bssIdx = 0;
      halPS_SetListenIntervalParam(halPS_GetContext(pMac), 2);
      // The HAL's own IMPS answers: the arbitration off (the WMI layer decides on it).
      gHalFwConfig.impsCtrl = 0;
    });
    // The engine reads the steered TSF.
    set_tsf(kTsf);
    on([] { pwrsave_test::hold_chip_up(); });
    pwrsave_test::clear_hw_events();
  }
  tHalPsContext& ps() { return *halPS_GetContext(pMac); }
  PwrSaveBssPsInfo& eng(uint8_t b = 0) { return *PwrSave_GetBssPsInfo(b); }
  Packets host() {
    chip.run_until_idle();
    Packets all;
    for (;;) {
      Packets p = rig.apps.read_packets(rig.wlan);
      chip.run_until_idle();
      if (p.empty()) return all;
      all.insert(all.end(), p.begin(), p.end());
    }
  }
  Packets send(const Msg& m) {
    rig.send(m);
    return host();
  }
  void ms(uint32_t n) { chip.run_for(sim::Clock::kTicksPerSecond / 1000 * n); }
  // Completes the NULL in flight and returns what reached the host.
  Packets complete(uint32_t status) {
    tx.complete(status);
    ms(1);
    return host();
  }
  static Msg enter(uint8_t bssIdx = 0, uint8_t dtim = 3, uint32_t len = 28) {
    Msg m = wlan_test::hal_msg(78, len);
    m[8] = bssIdx;
    std::memcpy(m.data() + 9, &kHostTbtt, 8);
    if (len > 18) {
      m[17] = 1;  // DTIM count
      m[18] = dtim;
    }
    return m;
  }
  static Msg exit(uint8_t sendNull = 1, uint32_t len = 10) {
    Msg m = wlan_test::hal_msg(79, len);
    if (len > 9) {
      m[8] = sendNull;
      m[9] = 0;
    }
    return m;
  }
  // Host in BMPS on BSS 0 (the PM1 NULL acknowledged).
  void in_bmps() {
    ASSERT_TRUE(send(enter()).empty());
    ASSERT_EQ(tx.take().size(), 1u);
    const Packets p = complete(0);
    ASSERT_EQ(p.size(), 1u);
    ASSERT_EQ(ld32(p[0].data() + 8), 0u);
  }
};

// The one answer of type `type`: its status, or 0xeeee.
uint32_t answer(const Packets& p, uint16_t type) {
  if (p.size() != 1 || type_of(p[0]) != type) return 0xeeee;
  return ld32(p[0].data() + 8);
}

const pending_slm_msg* slm_sent(uint16_t id, uint32_t from) {
  const pending_slm_msg* found = nullptr;
  for (uint32_t i = from; i < pending_hal_calls.slm_kept && i < PENDING_SLM_KEPT; ++i)
    if (pending_hal_calls.slm[i].id == id) found = &pending_hal_calls.slm[i];
  return found;
}

}  // namespace

FW_TEST(PwrSaveBmps, MainRoadEnterAndExit) {
  Ps N(chip);
  pending_hal_calls.slm_kept = 0;
  N.on([&] { halGetMacContext(); });
  EXPECT_TRUE(N.send(Ps::enter()).empty()) << "the answer waits for the PM1 NULL";
  // 0x110 carries the last and least-reference DTIM TBTTs.
  const pending_slm_msg* m = slm_sent(0x110, 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->length, 36u);
  uint64_t last = 0, least = 0, wantLast = 0, wantLeast = 0;
  std::memcpy(&last, m->body + 12, 8);
  std::memcpy(&least, m->body + 20, 8);
  N.on([&] {
    halUtil_GetDtimTbtt(N.pMac, 0, static_cast<uint32_t>(kHostTbtt), 0, 0, 3, 1, &wantLast);
    halUtil_GetLeastRefDtimTbtt(N.pMac, 0, wantLast, &wantLeast, 3);
  });
  EXPECT_EQ(last, wantLast);
  EXPECT_EQ(least, wantLeast);
  EXPECT_NE(last, 0u);
  // The PM1 NULL to the access point on queue 25.
  std::vector<sim::TxFrame> f = N.tx.take();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].queue, 25u);
  ASSERT_EQ(f[0].frame.size(), 24u);
  EXPECT_EQ(f[0].frame[0], 0x48);
  EXPECT_EQ(f[0].frame[1] & 0x01, 0x01) << "ToDS";
  EXPECT_EQ(f[0].frame[1] & 0x10, 0x10) << "Power Management 1: the station dozes";
  EXPECT_TRUE(std::equal(f[0].frame.begin() + 4, f[0].frame.begin() + 10, kApMac));
  const uint32_t enterSeq = (f[0].frame[22] | f[0].frame[23] << 8) >> 4;
  EXPECT_EQ(N.ps().bssPsState[0], HAL_PS_BSS_BMPS_REQUESTED);
  const uint32_t jobsBefore = gPwrSaveDownSeqStats.jobs;
  // Acknowledged: ENTER_BMPS_RSP {0, bss 0}.
  const uint64_t tsfBefore = N.tsf();
  Packets p = N.complete(0);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(type_of(p[0]), 97u);
  ASSERT_EQ(p[0].size(), 13u);
  EXPECT_EQ(ld32(p[0].data() + 8), 0u);
  EXPECT_EQ(p[0][12], 0);
  EXPECT_EQ(N.ps().psState, 0x8004);
  EXPECT_EQ(N.bss(0).psParams.fwListenInterval, 1u) << "DTIM 3 with listen interval 2";
  EXPECT_EQ(N.eng().uBcnWaitBudget, 3u) << "a listen interval below 2 waits 3 beacons";
  EXPECT_LE(gPwrSaveDownSeqStats.jobs - jobsBefore, 1u);
  EXPECT_EQ(N.pMac->hal.regAccess.write == halNormalWriteRegister, false);
  // The TBTT timer: next wake TBTT on the listen grid, less the wake lead and margin.
  EXPECT_GT(N.eng().ullNextWakeTbtt, kTsf - 1);
  EXPECT_EQ((N.eng().ullNextWakeTbtt - N.eng().ullRefTbtt) % (100 * 1024), 0u);
  const PwrSavePmTimer& ntbtt = PwrSave_GetBssTimers(0)->ntbtt;
  EXPECT_TRUE(ntbtt.bRunning);
  EXPECT_EQ(ntbtt.uPeriodUs, 1u * N.bss(0).beaconInterval * 1024);
  EXPECT_EQ(gPwrSaveGlobalCtx.uWakeLeadUs, 2000u) << "no NV settle time for an unnamed band, plus 2000";
  // Without the beacon filter (period 0xFF, above twice the interval) no early-wake margin
  // is added: the timer fires the wake lead before the TBTT.
  EXPECT_EQ(N.eng().ucBcnFltPeriod, 0xFF);
  // The timer was armed while the completion ran, on the BSS's running TSF: it fires
  // the wake lead before the wake TBTT, within one beacon interval.
  const uint64_t wakeAt = N.eng().ullNextWakeTbtt - gPwrSaveGlobalCtx.uWakeLeadUs;
  ASSERT_GT(wakeAt, tsfBefore);
  EXPECT_GT(pwrsave_test::tbtt_timer_us(), 0u);
  EXPECT_LE(pwrsave_test::tbtt_timer_us(), wakeAt - tsfBefore);
  EXPECT_LE(pwrsave_test::tbtt_timer_us(), ntbtt.uPeriodUs);
  // Exit with a NULL: PM0 on the air, EXIT_BMPS_RSP {0}, the normal register access back.
  EXPECT_TRUE(N.send(Ps::exit()).empty());
  f = N.tx.take();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].frame[0], 0x48);
  EXPECT_EQ(f[0].frame[1] & 0x10, 0) << "Power Management 0: awake again";
  EXPECT_EQ((f[0].frame[22] | f[0].frame[23] << 8) >> 4, (enterSeq + 1) & 0xfff) << "the next sequence number";
  p = N.complete(0);
  EXPECT_EQ(answer(p, 98), 0u);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0][12], 0);
  EXPECT_EQ(N.ps().psState, 0);
  EXPECT_TRUE(N.pMac->hal.regAccess.write == halNormalWriteRegister);
  EXPECT_EQ(N.eng().uBssPsFlags & (BSS_PS_BMPS | BSS_PS_EXIT_IN_PROG), 0u);
  // The exit turned BET off in the register restore list too.
  ASSERT_NE(gPwrSaveAduSlots.bet, nullptr);
  EXPECT_EQ(*gPwrSaveAduSlots.bet, PWRSAVE_BET_OFF);
  EXPECT_EQ(*gPwrSaveAduSlots.rxpCfg & 0x60000001u, 0x20000001u);
}

FW_TEST(PwrSaveBmps, EnterWithoutTheBetRegisterInTheRestoreListIsFatal) {
  Ps N(chip);
  N.on([&] {
    uint32_t* t = const_cast<uint32_t*>(PwrSave_GetAduReinitTable());
    ASSERT_TRUE(PwrSaveUtility_FindRegInAduReinitTable(t));
    gPwrSaveAduSlots.bet[-1] = gPwrSaveAduSlots.bet[0] = 0x80000000u;  // two delay entries
  });
  N.rig.send(Ps::enter());
  chip.run_until_idle();
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "Cannot find RXP BET and BMU registers in RRI list");
}

FW_TEST(PwrSaveBmps, ReferenceTbttByPhyMode) {
  Ps N(chip);
  const uint64_t cases[][3] = {{0, 5000, 5000}, {1, 5000, 4586}, {2, 5000, 4923}, {1, 414, 414}, {2, 50, 50}};
  for (const auto& c : cases) {
    N.bss(0).phyMode = static_cast<uint8_t>(c[0]);
    uint64_t ref = 0;
    N.on([&] { ref = halPS_GetRefTbtt(N.pMac, 0, c[1]); });
    EXPECT_EQ(ref, c[2]) << c[0] << " " << c[1];
  }
  EXPECT_TRUE(wlan_test::logged("ERROR TBTT Low: 32 TBTT High: 0"));
  N.bss(0).phyMode = 0;
}

// The firmware's answer to an IMPS entry: accepted, the chip interrupt stays off until
// the exit; refused, the chip stays awake and its interrupt comes back.
FW_TEST(PwrSaveBmps, ImpsEntryAnswers) {
  Ps N(chip);
  const uint32_t statuses[] = {0, 3};
  for (uint32_t st : statuses) {
    N.ps().psState = HAL_PS_IMPS_REQUESTED;
    uint8_t rsp[16] = {};
    hal_bytes::st16(rsp, 519);
    hal_bytes::st16(rsp + 2, 16);
    st32(rsp + 12, st);
    N.on([&] { EXPECT_EQ(halPS_HandleFwEnterImpsRsp(N.pMac, rsp, sizeof rsp), 0u); });
    EXPECT_EQ(answer(N.host(), 95), st) << st;
    EXPECT_EQ(N.ps().psState & 0x7fff, st == 0 ? HAL_PS_IN_IMPS : 0) << st;
    EXPECT_EQ(N.pMac->hal.intChipEnabled, st == 0 ? 0 : 1) << st;
  }
  // An answer without a request is refused and changes nothing.
  N.ps().psState = 0;
  uint8_t rsp[16] = {};
  N.on([&] { EXPECT_EQ(halPS_HandleFwEnterImpsRsp(N.pMac, rsp, sizeof rsp), 5u); });
  EXPECT_TRUE(N.host().empty());
  EXPECT_EQ(N.pMac->hal.intChipEnabled, 1);
}

FW_TEST(PwrSaveBmps, UnacknowledgedPm1KeepsTheBssAwake) {
  Ps N(chip);
  EXPECT_TRUE(N.send(Ps::enter()).empty());
  ASSERT_EQ(N.tx.take().size(), 1u);
  Packets p;
  for (int i = 0; i < 10 && p.empty(); ++i) p = N.complete(3);
  EXPECT_EQ(answer(p, 97), 1u) << "the firmware's status 1";
  EXPECT_EQ(N.ps().bssPsState[0], 0);
  EXPECT_EQ(N.ps().psState & 0x7fff, 0);
  EXPECT_EQ(N.eng().uBssPsFlags & BSS_PS_BMPS, 0u);
  EXPECT_NE(gPwrSaveGlobalCtx.uPsFlags & PS_FLAG_LINK_LOSS, 0u);
}

FW_TEST(PwrSaveBmps, HalRefusals) {
  Ps N(chip);
  struct Case {
    const char* what;
    Msg m;
    uint16_t rsp;
    uint32_t status;
    uint16_t li;
  } cases[] = {
      {"listen interval 0", Ps::enter(), 97, 5, 0},
      {"DTIM period 0", Ps::enter(0, 0), 97, 6, 2},
      {"short enter", Ps::enter(0, 3, 22), 97, 5, 2},
      {"BSS 2", Ps::enter(2), 97, 13, 2},
      {"exit outside BMPS", Ps::exit(), 98, 5, 2},
      {"short exit", Ps::exit(1, 9), 98, 5, 2},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    N.on([&] { halPS_SetListenIntervalParam(halPS_GetContext(N.pMac), c.li); });
    EXPECT_EQ(answer(N.send(c.m), c.rsp), c.status) << c.what;
    EXPECT_EQ(N.ps().psState, 0) << c.what;
    EXPECT_EQ(N.ps().bssPsState[0], 0) << c.what;
    EXPECT_TRUE(N.tx.take().empty()) << c.what;
  }
  // Exit IMPS while active answers 0 at once; so does exit U-APSD outside U-APSD.
  pending_hal_calls.slm_kept = 0;
  N.on([&] { EXPECT_EQ(halPS_HandleExitImpsReq(N.pMac, nullptr, 0, 1), 0u); });
  EXPECT_EQ(answer(N.host(), 96), 0u);
  EXPECT_EQ(pending_hal_calls.slm_kept, 0u) << "nothing to the firmware";
  // A second enter while requested answers 5.
  N.on([&] { halPS_SetListenIntervalParam(halPS_GetContext(N.pMac), 2); });
  N.rig.send(Ps::enter());
  N.rig.send(Ps::enter());
  bool refused = false;
  for (const Msg& m : N.host()) refused = refused || (type_of(m) == 97 && ld32(m.data() + 8) == 5);
  EXPECT_TRUE(refused);
  N.tx.take();
  N.complete(0);
  if (N.ps().bssPsState[0] != HAL_PS_BSS_BMPS) N.in_bmps();
  ASSERT_EQ(N.ps().bssPsState[0], HAL_PS_BSS_BMPS);
  Msg u = wlan_test::hal_msg(81, 9);
  EXPECT_EQ(answer(N.send(u), 100), 0u) << "exit U-APSD outside U-APSD";
  // Speculative PS-Poll: refused at 0x14, accepted at 0x04; short forms answer 5.
  Msg spec = wlan_test::hal_msg(195, 14);
  spec[9] = 10;
  spec[13] = 0xF;
  EXPECT_EQ(answer(N.send(spec), 196), 0u);
  N.ps().bssPsState[0] = 0x14;
  EXPECT_EQ(answer(N.send(spec), 196), 5u);
  N.ps().bssPsState[0] = 0x04;
  spec[8] = 2;
  EXPECT_EQ(answer(N.send(spec), 196), 13u);
  EXPECT_EQ(answer(N.send(wlan_test::hal_msg(195, 13)), 196), 5u);
  EXPECT_EQ(answer(N.send(wlan_test::hal_msg(80, 9)), 99), 5u);
  EXPECT_TRUE(N.send(wlan_test::hal_msg(197, 8)).empty()) << "an indication has no answer";
}

FW_TEST(PwrSaveBmps, FirmwareAnswers) {
  Ps N(chip);
  N.in_bmps();
  // 0x110 for a BSS already in BMPS: 7 through job 12, no NULL.
  N.ps().bssPsState[0] = 0;
  N.ps().psState = 0x8000;
  Packets p = N.send(Ps::enter());
  EXPECT_EQ(answer(p, 97), 7u);
  EXPECT_TRUE(N.tx.take().empty());
  N.ps().bssPsState[0] = HAL_PS_BSS_BMPS;
  N.ps().psState = 0x8004;
  // Exit without a NULL answers through job 16; the firmware's status reaches the host.
  // The exit disables the BMPS-exit interrupt (106, bit 3 of the group at 0xFB080E78).
  N.on([] { halIntrEnable(106, 0, 0); });
  p = N.send(Ps::exit(0));
  EXPECT_EQ(answer(p, 98), 0u);
  N.on([] { EXPECT_EQ(WLAN_Util_RegRead(0xFB080E78) & 1u << 3, 0u) << "interrupt 106 disabled"; });
  EXPECT_TRUE(N.tx.take().empty());
  EXPECT_EQ(N.ps().psState, 0);
  // A synchronous exit answers before the request returns.
  N.in_bmps();
  uint32_t sync = 9;
  N.on([&] {
    EXPECT_EQ(halPS_HandleExitBmpsReqInternal(N.pMac, 0, 0, 1), 0u);
    sync = N.ps().bssPsState[0];
  });
  EXPECT_EQ(sync, 0u);
  EXPECT_EQ(answer(N.host(), 98), 0u);
  // TBTTs ahead of the BSS's TSF answer 12; the refusal leaves the PS lock free.
  N.set_tsf(1000);
  p = N.send(Ps::enter());
  EXPECT_EQ(answer(p, 97), 12u);
  EXPECT_EQ(gPwrSaveGlobalCtx.bPwrSaveLockHeld, 0u);
  N.set_tsf(kTsf);
  // Role 1 answers 17.
  N.bss(0).systemRole = 1;
  EXPECT_EQ(answer(N.send(Ps::enter()), 97), 17u);
  N.bss(0).systemRole = 3;
  // A BSS without a peer station to take its PM1 NULL (the peer is the self station,
  // or no station) answers 17 at once and sends nothing.
  const uint8_t peer = N.bss(0).peerStaIdx;
  for (const uint8_t bad : {N.bss(0).selfStaIdx, uint8_t{0xFF}}) {
    N.bss(0).peerStaIdx = bad;
    EXPECT_EQ(answer(N.send(Ps::enter()), 97), 17u) << int{bad};
    EXPECT_TRUE(N.tx.take().empty());
  }
  N.bss(0).peerStaIdx = peer;
  // Exit with bit 8 while ACTIVE sends no NULL.
  N.in_bmps();
  N.eng().bmpsState = BMPS_STATE_ACTIVE;
  EXPECT_EQ(answer(N.send(Ps::exit(1)), 98), 0u);
  EXPECT_TRUE(N.tx.take().empty());
}

FW_TEST(PwrSaveBmps, SuspendAndResume) {
  Ps N(chip);
  static uint32_t cbStatus, cbCalls;
  cbStatus = 99;
  cbCalls = 0;
  const tHalPsCallback cb = [](tHalMacContext*, uint32_t s, void*) {
    cbStatus = s;
    ++cbCalls;
  };
  // None in BMPS: 18.
  N.on([&] { EXPECT_EQ(halPS_SuspendBmps(N.pMac, cb, nullptr), 0u); });
  N.host();
  EXPECT_EQ(cbCalls, 1u);
  EXPECT_EQ(cbStatus, 5u);
  EXPECT_EQ(N.ps().lastFwStatus, 18u);
  // Resume without a suspend: 7 and no power-down request.
  const uint32_t refusals = gPwrSaveGlobalCtx.uPwrDownRefusalCnt, jobs = gPwrSaveDownSeqStats.jobs;
  N.on([&] { EXPECT_EQ(halPS_ResumeBmps(N.pMac, cb, nullptr, 1), 0u); });
  N.host();
  EXPECT_EQ(N.ps().lastFwStatus, 7u);
  EXPECT_EQ(gPwrSaveGlobalCtx.uPwrDownRefusalCnt, refusals);
  EXPECT_EQ(gPwrSaveDownSeqStats.jobs, jobs);
  // In BMPS and dozing: no NULL needed, the answer comes at once.
  N.in_bmps();
  // The suspend's job 17 clears the resume byte of the coexistence record it serves.
  slmCoexBssRecord& coex = slmCoexBssRecords[slmCoex_getActiveSessionBssIdx()];
  coex.resume = 1;
  coex.state = 2;
  N.on([&] { EXPECT_EQ(halPS_SuspendBmps(N.pMac, cb, nullptr), 0u); });
  N.host();
  EXPECT_EQ(cbStatus, 0u);
  EXPECT_EQ(coex.resume, 0);
  EXPECT_EQ(coex.state, 2) << "the state byte is the schemes'";
  coex.state = 0;
  EXPECT_NE(N.ps().psState & HAL_PS_BMPS_SUSPENDED, 0);
  EXPECT_NE(gPwrSaveGlobalCtx.uPsFlags2 & PS_FLAG2_SCAN_RUNNING, 0u);
  const uint32_t requests = gPwrSaveGlobalCtx.uPwrDownRefusalCnt + gPwrSaveDownSeqStats.jobs;
  N.on([&] { EXPECT_EQ(halPS_ResumeBmps(N.pMac, cb, nullptr, 1), 0u); });
  N.host();
  EXPECT_EQ(cbStatus, 0u);
  EXPECT_EQ(gPwrSaveGlobalCtx.uPwrDownRefusalCnt + gPwrSaveDownSeqStats.jobs, requests + 1)
      << "a resume requests one power-down";
  EXPECT_EQ(N.ps().psState & HAL_PS_BMPS_SUSPENDED, 0);
  EXPECT_EQ(gPwrSaveGlobalCtx.uPsFlags2 & PS_FLAG2_SCAN_RUNNING, 0u);
  // While awake (ACTIVE) the suspend sends a PM1 NULL and waits for it.
  N.eng().bmpsState = BMPS_STATE_ACTIVE;
  cbCalls = 0;
  N.on([&] { EXPECT_EQ(halPS_SuspendBmps(N.pMac, cb, nullptr), 0u); });
  N.host();
  EXPECT_EQ(cbCalls, 0u);
  EXPECT_EQ(N.tx.take().size(), 1u);
  N.complete(0);
  EXPECT_EQ(cbCalls, 1u);
  EXPECT_EQ(cbStatus, 0u);
}

FW_TEST(PwrSaveBmps, SuspendWithAPm1NullInFlightWaitsForIt) {
  Ps N(chip);
  static uint32_t cbCalls;
  cbCalls = 0;
  const tHalPsCallback cb = [](tHalMacContext*, uint32_t s, void*) { cbCalls += s == 0; };
  N.in_bmps();
  // The engine's own PM1 NULL is on the air when the scan asks for the suspend.
  N.on([&] {
    N.eng().bmpsState = BMPS_STATE_PM1_SENT;
    slmPmSendFrm(PM_SRC_BMPS, 1, 0, 0, nullptr, nullptr, 0, N.bss(0).selfStaIdx, N.bss(0).peerStaIdx);
  });
  ASSERT_EQ(N.tx.take().size(), 1u);
  N.on([&] { EXPECT_EQ(halPS_SuspendBmps(N.pMac, cb, nullptr), 0u); });
  N.host();
  EXPECT_TRUE(N.tx.take().empty()) << "no second NULL";
  EXPECT_EQ(cbCalls, 0u) << "the 523 waits for the NULL";
  N.complete(0);
  EXPECT_EQ(cbCalls, 1u);
  EXPECT_NE(N.ps().psState & HAL_PS_BMPS_SUSPENDED, 0);
}

FW_TEST(PwrSaveBmps, TwoBssesInBmpsOneExits) {
  Ps N(chip);
  N.in_bmps();
  N.ps().bssPsState[1] = HAL_PS_BSS_BMPS;  // a second BSS the HAL holds in BMPS
  EXPECT_TRUE(N.send(Ps::exit()).empty());
  ASSERT_EQ(N.tx.take().size(), 1u);
  EXPECT_EQ(answer(N.complete(0), 98), 0u);
  EXPECT_EQ(N.ps().bssPsState[0], 0);
  EXPECT_EQ(N.ps().psState, 0x8004);
  EXPECT_FALSE(N.pMac->hal.regAccess.write == halNormalWriteRegister);
  N.ps().bssPsState[1] = 0;
}

// The link going idle in BMPS leaves BMPS at once, without a NULL and without an answer
// to the HAL; with an exit NULL already out and the exit in progress, the exit's end runs.
FW_TEST(PwrSaveBmps, LinkIdleLeavesBmpsQuietly) {
  Ps N(chip);
  for (const bool exitInProgress : {false, true}) {
    N.in_bmps();
    N.on([&] {
      if (exitInProgress) N.eng().uBssPsFlags |= BSS_PS_EXIT_NULL | BSS_PS_EXIT_IN_PROG;
      N.eng().uBssPsFlags |= BSS_PS_ENTER_NULL;
      if (slmCoexBssRecord* c = slmCoexGetBssRecord(0)) c->bmps = 1;
      slmPsBmpsLinkIdle(0);
      slmPsBmpsLinkIdle(5);  // no such BSS: nothing
    });
    EXPECT_TRUE(N.host().empty()) << exitInProgress;
    EXPECT_TRUE(N.tx.take().empty()) << exitInProgress;
    EXPECT_EQ(N.eng().uBssPsFlags & (BSS_PS_BMPS | BSS_PS_ENTER_NULL | BSS_PS_EXIT_NULL), 0u) << exitInProgress;
    const slmCoexBssRecord* c = slmCoexGetBssRecord(0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->bmps, 0) << exitInProgress;
    N.ps().bssPsState[0] = 0;
    N.ps().psState = 0;
  }
}

FW_TEST(PwrSaveBmps, UapsdAndSpeculativePsPoll) {
  Ps N(chip);
  N.in_bmps();
  // 80 in BMPS: 0x114, 527 and 99 {0}; no service interval starts no per-AC timer.
  Msg u = wlan_test::hal_msg(80, 10);
  u[8] = 0xFF;  // every AC triggers and delivers
  EXPECT_EQ(answer(N.send(u), 99), 0u);
  EXPECT_EQ(N.ps().bssPsState[0], 0x14);
  EXPECT_NE(N.eng().uBssPsFlags & BSS_PS_TRIG_TIM, 0u);
  EXPECT_NE(N.eng().uBssPsFlags & BSS_PS_UAPSD, 0u);
  EXPECT_NE(N.eng().uBssPsFlags & BSS_PS_TRIG_ALL, 0u);
  Msg x = wlan_test::hal_msg(81, 9);
  // The firmware refusing the exit (it holds no U-APSD for the BSS: 7): the host's exit
  // answers 5.
  N.eng().uBssPsFlags &= ~BSS_PS_UAPSD;
  EXPECT_EQ(answer(N.send(x), 100), 5u);
  N.eng().uBssPsFlags |= BSS_PS_UAPSD;
  N.on([&] { N.ps().bssPsState[0] |= HAL_PS_BSS_UAPSD; });
  EXPECT_EQ(answer(N.send(x), 100), 0u);
  EXPECT_EQ(N.ps().bssPsState[0], 0x04);
  EXPECT_EQ(N.eng().uBssPsFlags & BSS_PS_UAPSD, 0u);
  // Speculative PS-Poll: a second start only updates its parameters; the stop clears it.
  Msg s = wlan_test::hal_msg(195, 14);
  s[9] = 20;
  s[13] = 3;
  EXPECT_EQ(answer(N.send(s), 196), 0u);
  EXPECT_EQ(N.eng().specPsPoll.specPsPollEn, 1);
  s[9] = 40;
  EXPECT_EQ(answer(N.send(s), 196), 0u);
  EXPECT_EQ(N.eng().specPsPoll.serviceInterval, 40);
  Msg stop = wlan_test::hal_msg(197, 9);
  EXPECT_TRUE(N.send(stop).empty());
  EXPECT_EQ(N.eng().specPsPoll.specPsPollEn, 0);
}

FW_TEST(PwrSaveBmps, HostBusyHoldWaitsForTheFirmware) {
  Ps N(chip);
  // Mutex 7 reads another owner until the firmware has seen the register-access
  // request 0x11B; its wake state 4 then releases the blocked control workloop.
  chip.wlan().ccu_mutex7_owner(0);
  sim::Register& mutex = chip.memory().reg(HAL_PS_CCU_MUTEX7);
  auto owner = mutex.compute;
  static sim::Chip* c;
  c = &chip;
  mutex.compute = [owner] {
    if (slm_sent(0x11B, 0)) c->wlan().ccu_mutex7_owner(-1);
    return owner();
  };
  static uint32_t r;
  r = 9;
  pending_hal_calls.slm_kept = 0;
  // The hold runs on the control workloop, as the message decision takes it.
  slm_test::job_hook = [] { r = halPS_SetHostBusy(halGetMacContext(), 0); };
  N.on([] { slm_test::post_pending_job(); });
  chip.run_until_idle();
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(N.ps().busyHold0, 1);
  EXPECT_NE(slm_sent(0x11B, 0), nullptr);
  EXPECT_TRUE(wlan_test::logged("RWLANFW_HOST2FW_REG_ACCESS_BPS_REQ unblocked"));
  EXPECT_EQ(pwrsave_test::chip_pwr_ups(), 1u) << "the wake entry powers the chip up";
  N.on([&] { halPS_ReleaseHostBusy(N.pMac, 0); });
  EXPECT_EQ(N.ps().busyHold0, 0);
  // Type 1 does not wait.
  pending_hal_calls.slm_kept = 0;
  chip.wlan().ccu_mutex7_owner(0);
  slm_test::job_hook = [] { r = halPS_SetHostBusy(halGetMacContext(), 1); };
  N.on([] { slm_test::post_pending_job(); });
  chip.run_until_idle();
  EXPECT_EQ(r, 5u);
  EXPECT_EQ(slm_sent(0x11B, 0), nullptr);
  // The grant's edge: an owner byte of 2 is a grant at once, 1 is none (type 1 does not
  // wait for one).
  for (const auto& [owner, want] : {std::pair<int, uint32_t>{2, 0}, std::pair<int, uint32_t>{1, 5}}) {
    chip.wlan().ccu_mutex7_owner(owner);
    r = 9;
    slm_test::job_hook = [] { r = halPS_SetHostBusy(halGetMacContext(), 1); };
    N.on([] { slm_test::post_pending_job(); });
    chip.run_until_idle();
    EXPECT_EQ(r, want) << "owner byte " << owner;
    if (want == 0) N.on([&] { halPS_ReleaseHostBusy(N.pMac, 1); });
  }
  chip.wlan().ccu_mutex7_owner(0);
  // Never granted: after 1 s of virtual time the fatal path names mutex 7 and its value.
  mutex.compute = owner;
  r = 9;
  slm_test::job_hook = [] { r = halPS_SetHostBusy(halGetMacContext(), 0); };
  N.on([] { slm_test::post_pending_job(); });
  chip.run_for(2 * sim::Clock::kTicksPerSecond);
  slm_test::job_hook = nullptr;
  EXPECT_EQ(r, 9u);
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().file, "halDebug");
  EXPECT_TRUE(wlan_test::logged("CCU mutex 7 not granted, reg 0x700"));
}

// The beacon interrupts of the BSS's TSF slot (slot 1: 149-152) follow BMPS: the entry
// enables 149 and 150 and disables 151 and 152, the exit disables the four and leaves
// the other slot's (153-156) alone. The exit clears only bit 8 of the PS-Poll retry
// word. The message history holds the entry's events 11, 12, 14 and the exit's 18,
// 19, 22.
FW_TEST(PwrSaveBmps, BeaconInterruptsOfTheSlotAndTheMessageHistory) {
  Ps N(chip);
  cliLogSetLevel(CLI_LOG_MODULE_PWRSAVE, 2);
  using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;
  // The enables of the slots' beacon sources (149-157) and of sources 0-4 are logged.
  auto watched = [](uint32_t s) { return s <= 4 || (s >= 149 && s <= 157); };
  for (uint32_t s = 0; s <= 157; ++s)
    if (watched(s)) gHalIntrHistory.logged[s / 32] |= 1u << (s % 32);
  auto changes_since = [&](uint32_t mark) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (uint32_t i = mark; i != gHalIntrHistory.enableIndex; i = (i + 1) % HAL_INTR_ENABLE_RING) {
      const tHalIntrEnableRec& r = gHalIntrHistory.enables[i];
      if (watched(r.source)) out.push_back({r.source, r.enable});
    }
    return out;
  };
  auto events_since = [](uint32_t mark) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (uint32_t i = mark; i != slmCommonLogPsMsgHistory.index;) {
      i = (i + 1) % 128;
      out.push_back({slmCommonLogPsMsgHistory.entries[i].event, slmCommonLogPsMsgHistory.entries[i].arg1});
    }
    return out;
  };
  // TSF slot 0 has no beacon sources: the entry and the exit switch none.
  N.on([&] { N.bss(0).tsfSlot = 0; });
  uint32_t at = gHalIntrHistory.enableIndex;
  N.in_bmps();
  EXPECT_EQ(answer(N.send(Ps::exit(0)), 98), 0u);
  EXPECT_EQ(changes_since(at), Pairs{});
  N.on([&] { N.bss(0).tsfSlot = 1; });
  uint32_t mark = gHalIntrHistory.enableIndex;
  uint32_t hist = slmCommonLogPsMsgHistory.index;
  // The entry starts the BSS's RSSI averaging afresh.
  PwrSaveRssiBlock& rssi = N.eng().rssi;
  rssi.ucNumRssiSamples = 3;
  rssi.ucRssiSampleIdx = 2;
  rssi.rssiSum = 150;
  N.in_bmps();
  EXPECT_EQ(rssi.ucNumRssiSamples, 0) << "no RSSI samples";
  EXPECT_EQ(rssi.ucRssiSampleIdx, 0);
  EXPECT_EQ(rssi.rssiSum, 0);
  EXPECT_EQ(changes_since(mark), (Pairs{{149, 1}, {150, 1}, {151, 0}, {152, 0}}));
  const Pairs entry = events_since(hist);
  ASSERT_GE(entry.size(), 3u);
  EXPECT_EQ(entry[0], (std::pair<uint32_t, uint32_t>{11, 0})) << "the enter message, BSS 0";
  EXPECT_EQ(entry[1].first, 12u);
  EXPECT_EQ(entry[2].first, 14u) << "deferred";
  N.eng().uPsPollRetryWord |= 0x101u;
  mark = gHalIntrHistory.enableIndex;
  hist = slmCommonLogPsMsgHistory.index;
  EXPECT_TRUE(N.send(Ps::exit()).empty());
  EXPECT_EQ(changes_since(mark), (Pairs{{149, 0}, {150, 0}, {151, 0}, {152, 0}}));
  EXPECT_EQ(N.eng().uPsPollRetryWord & 0x101u, 0x001u);
  EXPECT_TRUE(wlan_test::logged("XS:3")) << "the chip powered up at the exit, nothing requested";
  const Pairs exit = events_since(hist);
  ASSERT_GE(exit.size(), 3u);
  EXPECT_EQ(exit[0], (std::pair<uint32_t, uint32_t>{18, 0})) << "the exit message, BSS 0";
  EXPECT_EQ(exit[1], (std::pair<uint32_t, uint32_t>{19, 0})) << "the exit NULL";
  EXPECT_EQ(exit[2].first, 22u) << "deferred";
  EXPECT_EQ(answer(N.complete(0), 98), 0u);
  for (uint32_t s = 0; s <= 157; ++s)
    if (watched(s)) gHalIntrHistory.logged[s / 32] &= ~(1u << (s % 32));
  // An enter request names its BSS in byte 8 (BSS 1, not valid here: refused).
  Msg req(36, 0);
  req[8] = 1;
  hist = slmCommonLogPsMsgHistory.index;
  N.on([&] {
    uint8_t handled = 0;
    slmPsEnterBmpsMsgHandler(req.data(), 36, &handled);
  });
  EXPECT_TRUE(wlan_test::logged("Enter Bmps Msg BssIdx: 1"));
  const Pairs refused = events_since(hist);
  ASSERT_GE(refused.size(), 2u);
  EXPECT_EQ(refused[0], (std::pair<uint32_t, uint32_t>{11, 1}));
  EXPECT_EQ(refused[1].first, 13u) << "the refusal posted";
  N.host();
  // The power-up message takes wake state 2, which ends in a power-down request.
  N.on([&] {
    uint8_t handled = 0;
    slmPsPwrUpMsgHandler(nullptr, 0, &handled);
  });
  EXPECT_TRUE(wlan_test::logged("XS:2"));
  cliLogSetLevel(CLI_LOG_MODULE_PWRSAVE, 0);
}

// The firmware's U-APSD exit answers 17 for a BSS it cannot name or that is no
// station, 7 for a station without U-APSD; the HAL keeps the firmware's status. An
// exit of session 2 also forgets the deferred MCC triggers.
FW_TEST(PwrSaveBmps, FirmwareUapsdExitRefusals) {
  Ps N(chip);
  N.in_bmps();
  const uint8_t session = N.bss(0).ucSessionId;
  struct Row {
    const char* what;
    uint8_t bss, role;
    bool uapsd;
    uint32_t status;
    uint8_t session = 0;
  } rows[] = {
      {"BSS 1 not valid", 1, 3, true, 17},
      {"BSS 0 of role 1", 0, 1, true, 17},
      {"BSS 0 without U-APSD", 0, 3, false, 7},
      {"BSS 0 in U-APSD", 0, 3, true, 0},
      {"BSS 0 in U-APSD, session 2", 0, 3, true, 0, 2},
  };
  for (const Row& r : rows) {
    N.on([&] {
      N.bss(0).ucSessionId = r.session;
      std::memset(N.eng().abMccAcTrg, 1, sizeof N.eng().abMccAcTrg);
      N.eng().bMccTrg = 1;
      N.bss(0).systemRole = r.role;
      if (r.uapsd)
        N.eng().uBssPsFlags |= BSS_PS_UAPSD;
      else
        N.eng().uBssPsFlags &= ~BSS_PS_UAPSD;
      N.ps().lastFwStatus = 0xEE;
      Msg req(16, 0);
      req[0] = 0x39;  // 0x139: the synchronous form
      req[1] = 0x01;
      req[8] = r.bss;
      uint8_t handled = 0;
      slmPsExitUapsdMsgHandler(req.data(), 16, &handled);
      EXPECT_EQ(handled, 1u) << r.what;
    });
    N.host();
    EXPECT_EQ(N.ps().lastFwStatus, r.status) << r.what;
    if (r.status == 0) {
      EXPECT_EQ(N.eng().uBssPsFlags & BSS_PS_UAPSD, 0u) << r.what;
    }
    const uint8_t kept = r.status == 0 && r.session == 2 ? 0 : 1;
    for (uint8_t t : N.eng().abMccAcTrg) EXPECT_EQ(t, kept) << r.what;
    EXPECT_EQ(N.eng().bMccTrg, kept) << r.what;
  }
  N.bss(0).systemRole = 3;
  N.bss(0).ucSessionId = session;
}

// Job 27 with reason 14 only wakes the chip: the IMPS wake-up (progress 0xE1) while
// IMPS holds it, else the chip power-up.
FW_TEST(PwrSaveBmps, WakeUpJobReason14) {
  Ps N(chip);
  for (bool imps : {true, false}) {
    uint32_t code = 0;
    const uint32_t ups = pwrsave_test::chip_pwr_ups();
    N.on([&] {
      if (imps) gPwrSaveGlobalCtx.uPsFlags2 |= PS_FLAG2_IMPS;
      WLAN_Util_RegWrite(PWRSAVE_REG_PMU_PROGRESS, 0);
      uint8_t job[SLM_JOB_LEN] = {0, 14};
      EXPECT_EQ(slmPsWakeupJob(job), 0u);
      code = WLAN_Util_RegRead(PWRSAVE_REG_PMU_PROGRESS) >> 1 & 0xFF;
      gPwrSaveGlobalCtx.uPsFlags2 &= ~PS_FLAG2_IMPS;
    });
    EXPECT_EQ(code == 0xE1, imps) << imps << " progress " << std::hex << code;
    EXPECT_EQ(pwrsave_test::chip_pwr_ups() - ups, imps ? 0u : 1u) << imps;
  }
}
