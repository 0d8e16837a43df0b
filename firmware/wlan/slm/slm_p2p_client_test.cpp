// The P2P client on the chip model: the peer group owner's NoA attribute turned
// into a schedule, the client timer (interrupt 34, its MTU registers) pausing the
// link during each absence and resuming it after, the group owner on the air
// (scapy-built beacons through the receive path, silent while absent, no frame
// sent to it then), the cancel, the same NoA index, the schedule's edge cases and
// the power-down hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chip_wlan_air_p2p.h"
#include "chip_wlan_mtu_p2p.h"
#include "diag_test_support.h"
#include "hal_intr_regs.h"
#include "hal_table.h"
#include "pwrsave_bmps_tsf.h"
#include "pwrsave_bss.h"
#include "pwrsave_chip.h"
#include "pwrsave_pwrdown_seq.h"
#include "pwrsave_links.h"
#include "pwrsave_rx.h"
#include "pwrsave_uapsd.h"
#include "slm_net_test_support.h"
#include "pwrsave_timer.h"
#include "slm_p2p.h"
#include "testdata/p2p_frames.inc"

namespace {

using namespace slm_net;
constexpr uint32_t kBi = 102400;

// A P2P element holding a NoA attribute of `len` bytes (index, CTWindow byte, the
// descriptors {count, duration, interval, start}); its length field claims
// `lenDelta` bytes more than it holds.
std::vector<uint8_t> p2p_element(uint8_t index, uint8_t ctw, const std::vector<P2pNoADesc>& descs,
                                 int lenDelta = 0) {
  std::vector<uint8_t> a = {index, ctw};
  for (const P2pNoADesc& d : descs) {
    a.push_back(d.count);
    for (uint32_t v : {d.duration, d.interval, d.start})
      for (int i = 0; i < 4; ++i) a.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  const uint16_t len = static_cast<uint16_t>(static_cast<int>(a.size()) + lenDelta);
  const uint8_t head[] = {221, 0, 0x50, 0x6f, 0x9a, 0x09, 2, 2, 0, 0x21, 0x00, 12,
                          static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8)};
  std::vector<uint8_t> e(sizeof(head) + a.size());
  std::copy(head, head + sizeof(head), e.begin());
  std::copy(a.begin(), a.end(), e.begin() + sizeof(head));
  e[1] = static_cast<uint8_t>(e.size() - 2);
  return e;
}

// Station BSS 0 as a P2P client of a group owner (its access point station 1),
// its TSF on pair 0, the client's set-up done.
struct Client : Net {
  explicit Client(sim::Chip& c) : Net(c) {
    bss(0).halBssPersona = 2;
    bss(0).systemRole = 3;
    rec().ps.beaconInterval = 100;
    chip.wlan().mtu().set_tsf(0, 50 * kBi + 7000);
    now([] { P2P_InitClient(0); });
  }
  template <typename F>
  void now(F f) {
    diag_test::component_work() = f;
    chip.interrupts().pulse(diag_test::kComponentLine);
    us(1000);
  }
  void us(uint64_t n) { chip.run_for(n * sim::Clock::kTicksPerSecond / 1000000); }
  uint64_t tsf() { return chip.wlan().mtu().tsf(0); }
  void to(uint64_t target) {
    const uint64_t t = tsf();
    ASSERT_GT(target, t);
    us(target - t);
  }
  // The last TBTT of the peer on the 100 TU grid.
  uint64_t last_tbtt() { return tsf() - tsf() % kBi; }
  // A beacon of the peer as the beacon parser hands it: the element, then when the
  // schedule changed the timer disabled and job 47 posted.
  uint32_t beacon(const std::vector<uint8_t>& e, uint64_t timestamp, uint32_t* changedOut = nullptr) {
    uint32_t seen = 0, changed = 0;
    now([&] {
      seen = P2P_ClientScheduleUpdate(0, e.data(), 0, timestamp, &changed);
      if (changed) {
        P2P_DisableClientTimer(0);
        uint8_t job[SLM_JOB_LEN] = {P2P_JOB_CLIENT_TIMER};
        job[4] = 0;
        slmJobPost(job, 1);
      }
    });
    if (changedOut) *changedOut = changed;
    return seen;
  }
  SlmP2pClient& c() { return rec().p2p.client; }
  bool paused() { return slmCommonGetStaPrivInfo(kAp)->btqmDisableReasons & 1; }
};

// The first NoA beacon arms the client timer (the counter zeroed, the time to the
// absence as its duration, the control bits); each absence pauses the link
// (BTQM off for the group owner's station) and its end resumes it.
FW_TEST(P2pClient, AbsencesPauseAndResumeTheLink) {
  Client N(chip);
  const uint64_t tbtt = N.last_tbtt() + kBi;
  const uint32_t start = static_cast<uint32_t>(tbtt + 20000);
  EXPECT_EQ(N.beacon(p2p_element(1, 0, {{255, 30000, kBi, start}}), tbtt - kBi), 1u);
  ASSERT_EQ(N.c().numReq, 1);
  EXPECT_EQ(N.reg(P2P_REG_CLIENT_COUNTER), 0u);
  EXPECT_NEAR(static_cast<double>(N.reg(P2P_REG_CLIENT_DURATION)), static_cast<double>(start - N.tsf()), 1500);
  EXPECT_EQ(N.reg(P2P_REG_TIMER_CTRL) & 0x00300004u, 0x00200004u);
  EXPECT_FALSE(N.paused());
  for (uint32_t k = 0; k < 3; ++k) {
    N.to(start + k * kBi + 2000);
    EXPECT_TRUE(N.paused()) << k;
    EXPECT_EQ(N.c().absent, 1) << k;
    N.to(start + k * kBi + 32000);
    EXPECT_FALSE(N.paused()) << k;
    EXPECT_EQ(N.c().absent, 0) << k;
  }
  EXPECT_GE(chip.wlan().mtu_p2p().client_fired(), 6u);

  // A beacon without the attribute: the parser cancels the schedule during an absence.
  N.to(start + 3 * kBi + 2000);
  ASSERT_TRUE(N.paused());
  N.now([] { P2P_CancelClientSchedule(0); });
  EXPECT_FALSE(N.paused());
  EXPECT_EQ(N.reg(P2P_REG_TIMER_CTRL) & 1u << 21, 0u);
  EXPECT_EQ(P2P_HasClientSchedule(0), 0u);
}

// The group owner on the air: its scapy-built beacons (NoA index 1: 30 ms every
// 100 TU) reach the beacon parser through work queue 7; the first arms the client
// timer, and from then on each absence disables the group owner's station in the
// BTQM (command 6) and its end enables it again (1), so the queued data for it
// leaves only while it is present (the transmit reader's times against the peer's
// schedule). It sends no beacon while absent. When its beacons stop announcing
// absences the schedule is cancelled and the data flows through the former windows.
FW_TEST(P2pClient, GroupOwnerOnTheAir) {
  Client N(chip);
  sim::RxFields from;
  from.tx_sta = kAp;
  from.rx_sta = kSelf;
  sim::P2pGoPeer go(chip, N.rx, 0, kBi, from);
  const uint64_t start = kP2pGoNoAStart;
  go.set_beacon(kP2pGoBeaconNoA, {{255, kP2pGoNoADuration, kBi, start}});
  go.start();
  go.start_traffic(kAp, frame(0x08, 0x01, kApMac, kMe, {0xaa, 0xaa, 3, 0, 0, 0, 0x88, 0xb5, 1, 2}), 1000);
  ASSERT_LT(N.tsf(), start - 20000 - kBi / 2) << "the fixture's absences lie ahead";
  N.to(start - 20000 + 500);  // just after the group owner's first beacon (TBTT 51)
  ASSERT_EQ(go.beacons_sent(), 1u);
  ASSERT_EQ(N.c().numReq, 1);
  EXPECT_EQ(N.c().noaIndex, 1);
  EXPECT_EQ(N.c().req[0].start, start);
  EXPECT_EQ(N.c().req[0].duration, kP2pGoNoADuration);
  EXPECT_EQ(N.reg(P2P_REG_CLIENT_COUNTER), 0u);
  EXPECT_NEAR(static_cast<double>(N.reg(P2P_REG_CLIENT_DURATION)), 20000.0, 600.0);
  EXPECT_EQ(N.reg(P2P_REG_TIMER_CTRL) & 0x00300004u, 0x00200004u);
  EXPECT_FALSE(N.paused());

  const sim::BmuModel::Station& gosta = N.bmu().station(kAp);
  for (uint32_t k = 0; k < 5; ++k) {
    N.to(start + k * kBi + 1000);
    EXPECT_TRUE(N.paused()) << k;
    EXPECT_EQ(gosta.last_command, 6u) << k;
    N.to(start + k * kBi + kP2pGoNoADuration + 1000);
    EXPECT_FALSE(N.paused()) << k;
    EXPECT_EQ(gosta.last_command, 1u) << k;
  }
  EXPECT_EQ(go.beacons_sent(), 5u) << "a beacon at each TBTT outside the absences";
  EXPECT_EQ(go.beacons_withheld(), 0u);
  // The transmit reader: frames to the group owner only while it is present (the
  // station command takes effect within a few microseconds of the boundary).
  uint32_t toGo = 0, late = 0;
  for (const sim::TxFrame& f : N.tx.take()) {
    if (f.frame.size() < 10 || !std::equal(f.frame.begin() + 4, f.frame.begin() + 10, kApMac)) continue;
    ++toGo;
    const uint64_t t = go.tsf_at(f.at);
    if (go.absent_at(t) && !go.absent_at(t - 20)) ++late;
    else EXPECT_FALSE(go.absent_at(t)) << "a frame to the absent group owner at TSF " << t;
  }
  EXPECT_GT(toGo, 300u);
  EXPECT_LT(toGo, go.frames_queued() + 1);
  EXPECT_LE(late, 1u);

  // A group owner that announces an absence over its own TBTT stays silent then.
  const uint64_t t = N.tsf();
  const uint64_t tbtt = (t / kBi + 1) * kBi;
  go.set_beacon(kP2pGoBeaconNoA, {{1, 10000, 0, tbtt - 2000}});
  N.to(tbtt + 1000);
  EXPECT_EQ(go.beacons_withheld(), 1u);
  EXPECT_EQ(go.beacons_sent(), 5u);

  // Beacons without the attribute cancel the schedule; the data then flows always.
  go.set_beacon(kP2pGoBeaconNoNoA, {});
  N.to(tbtt + kBi + 1000);
  EXPECT_TRUE(logged_any("Cancel NOA schedule"));
  EXPECT_EQ(P2P_HasClientSchedule(0), 0u);
  EXPECT_FALSE(N.paused());
  const uint64_t quiet = (N.tsf() - start) / kBi * kBi + start + kBi;  // a former absence
  N.to(quiet + kP2pGoNoADuration);
  uint32_t inWindow = 0;
  for (const sim::TxFrame& f : N.tx.take()) {
    const uint64_t at = go.tsf_at(f.at);
    if (at >= quiet && at < quiet + kP2pGoNoADuration) ++inWindow;
  }
  EXPECT_GE(inWindow, 25u);
  EXPECT_EQ(gosta.last_command, 1u);
}

// Power save's work across absences of a U-APSD client in BMPS (session 2): the
// absence closes the broadcast window (BMPS state 8) and the open service period
// and marks the session paused, so the engine holds the trigger of a service
// interval that ends then; the return reopens the window with its timer and sends
// the held trigger (VI), or with none held but one due (a TIM while away) a trigger
// of the first trigger-enabled category (VO), each with the service-period timer
// restarted; no trigger leaves while the group owner is away.
FW_TEST(P2pClient, AbsencesHoldAndResumePowerSaveWork) {
  Client N(chip);
  tHalBssEntry& b = N.bss(0);
  b.ucSessionId = 2;
  b.psParams.ucUapsdSpTimeoutMs = 20;
  b.psParams.earlyWakeWord = 10u << 18;  // a 10 ms broadcast window
  const uint8_t up[4] = {1, 0, 5, 7};
  for (uint32_t ac = 0; ac < 4; ++ac) b.psParams.uapsdAc[ac].userPriority = up[ac];
  PwrSaveBssPsInfo& p = N.rec().pwr;
  p.uBssPsFlags |= BSS_PS_BMPS | BSS_PS_UAPSD;
  p.uTrigAcMask = 0x3fu << (3 * PWRSAVE_RX_GROUP_BITS);  // VO only
  N.now([&] { PwrSaveUapsd_BuildTrgFrmTemplate(&b); });
  const uint64_t tbtt = N.last_tbtt() + kBi;
  const uint64_t start = tbtt + 20000;
  N.beacon(p2p_element(1, 0, {{255, 30000, kBi, static_cast<uint32_t>(start)}}), tbtt - kBi);
  auto triggers = [&](uint64_t from) {
    std::vector<uint8_t> tids;
    for (const sim::TxFrame& f : N.tx.take()) {
      if (f.queue != 6 || f.frame.size() < 26 || f.frame[0] != 0xc8) continue;
      EXPECT_GE(f.at, from) << "a trigger before the group owner was back";
      tids.push_back(f.frame[24] & 0xf);
    }
    return tids;
  };
  // The clock tick at a TSF ahead.
  auto ticks_at = [&](uint64_t tsf) {
    return N.chip.clock().now() + (tsf - N.tsf()) * sim::Clock::kTicksPerSecond / 1000000;
  };

  N.to(start - 3000);
  N.now([&] {
    p.bmpsState = BMPS_STATE_BCAST;
    CorexTimer_Start(&p.bdataTimer, 50, 0, 1, 0, PwrSaveBmps_BcastDataReceptionTimeoutHandler, &b);
    p.uapsdAcState = 2;
    CorexTimer_Start(&p.uapsdTimer, 50, 0, 1, 0, PwrSaveUapsd_UapsdTimerHandler, &b);
  });
  N.to(start + 2000);
  ASSERT_TRUE(N.paused());
  EXPECT_EQ(p.bmpsState, BMPS_STATE_DOZE);
  EXPECT_FALSE(p.bdataTimer.active);
  EXPECT_FALSE(p.uapsdTimer.active);
  EXPECT_EQ(p.uapsdAcState, 0u);
  EXPECT_EQ(p.bMccPaused, 1);
  EXPECT_EQ(p.bMccBcast, 1);
  EXPECT_EQ(p.bMccTrg, 1);
  uint32_t period = 0;
  N.now([&] { PwrSaveUapsd_AcSiTimeout(2, &b, &period); });  // VI's service interval ends
  EXPECT_EQ(p.abMccAcTrg[2], 1);
  EXPECT_TRUE(triggers(0).empty()) << "held while the group owner is away";
  const uint64_t back = ticks_at(start + 30000);
  N.to(start + 31000);
  ASSERT_FALSE(N.paused());
  EXPECT_EQ(triggers(back), std::vector<uint8_t>{5}) << "the held VI trigger alone";
  EXPECT_EQ(p.bmpsState, BMPS_STATE_BCAST);
  EXPECT_TRUE(p.bdataTimer.active);
  EXPECT_EQ(p.uapsdAcState, 2u);
  EXPECT_TRUE(p.uapsdTimer.active);
  EXPECT_EQ(p.bMccPaused, 0);
  EXPECT_EQ(p.abMccAcTrg[2], 0);
  EXPECT_EQ(p.bMccTrg, 0);

  N.to(start + kBi + 2000);
  ASSERT_TRUE(N.paused());
  N.now([&] { p.bMccTrg = 1; });  // a TIM for the paused session asks for a trigger
  const uint64_t back2 = ticks_at(start + kBi + 30000);
  N.to(start + kBi + 31000);
  EXPECT_EQ(triggers(back2), std::vector<uint8_t>{7}) << "the first trigger-enabled category";
  EXPECT_EQ(p.uapsdAcState, 2u);

  // A schedule cancelled during an absence gives power save its work back as well.
  N.to(start + 2 * kBi + 2000);
  ASSERT_TRUE(N.paused());
  EXPECT_EQ(p.bMccPaused, 1);
  N.now([] { P2P_CancelClientSchedule(0); });
  EXPECT_FALSE(N.paused());
  EXPECT_EQ(p.bMccPaused, 0);
}

// The same NoA index keeps the schedule; a drifted TBTT moves only the CT window.
FW_TEST(P2pClient, SameIndexKeepsTheScheduleButTheCtWindowFollowsTheTbtt) {
  Client N(chip);
  const uint64_t tbtt = N.last_tbtt();
  const uint32_t start = static_cast<uint32_t>(tbtt + kBi + 40000);
  const auto e = p2p_element(7, 0x80 | 10, {{255, 30000, kBi, start}});
  uint32_t changed = 0;
  N.beacon(e, tbtt, &changed);
  EXPECT_EQ(changed, 1u);
  ASSERT_EQ(N.c().numReq, 2);
  // The CT window sorts first (priority 2 over the periodic absence's 1).
  EXPECT_EQ(N.c().req[N.c().order[0]].priority, 2);
  const P2pClientReq absence = N.c().req[0];
  const uint64_t ctStart = N.c().req[1].start;
  N.beacon(e, tbtt + 1000, &changed);
  EXPECT_EQ(changed, 0u);
  EXPECT_EQ(N.c().req[0].start, absence.start);
  EXPECT_EQ(N.c().req[0].duration, absence.duration);
  EXPECT_EQ(N.c().req[1].start, ctStart + 1000);
}

// A one-shot absence, a periodic one across 2^32 us, the CT window alone, the
// start extension near the TSF, in one table of schedule calculations.
FW_TEST(P2pClient, ScheduleEdgeCases) {
  struct Case {
    const char* name;
    P2pClientReq req;
    uint64_t at;
    uint32_t result;
    uint8_t awake;
    uint64_t next;
  };
  const uint64_t wrap = uint64_t{1} << 32;
  const Case cases[] = {
      {"one-shot before", {0, 3, 1, 20000, 0, 1000000}, 990000, 1, 1, 1000000},
      {"one-shot inside", {0, 3, 1, 20000, 0, 1000000}, 1005000, 1, 0, 1020000},
      {"one-shot expired", {0, 3, 1, 20000, 0, 1000000}, 1030000, 0, 1, 0},
      {"periodic across 2^32 inside", {0, 1, 255, 30000, kBi, wrap - 10000}, wrap - 10000 + 5 * kBi + 100, 1, 0,
       wrap - 10000 + 5 * kBi + 30000},
      {"periodic across 2^32 outside", {0, 1, 255, 30000, kBi, wrap - 10000}, wrap - 10000 + 5 * kBi + 40000, 1, 1,
       wrap - 10000 + 6 * kBi},
  };
  for (const Case& k : cases) {
    SlmP2pClient c{};
    c.numReq = 1;
    c.req[0] = k.req;
    uint64_t next = 0;
    uint8_t awake = 9, gov = 9;
    EXPECT_EQ(P2P_calc_schedules(c, k.at, &next, &awake, &gov), k.result) << k.name;
    EXPECT_EQ(awake, k.awake) << k.name;
    if (k.result) {
      EXPECT_EQ(next, k.next) << k.name;
    }
  }
  struct Ext {
    uint32_t start;
    uint64_t tsf;
    uint64_t want;
  } exts[] = {
      {0xfffff000u, wrap + 0x100, 0xfffff000u},  // just before the TSF wrapped: the previous high word
      {0x200u, wrap - 0x100, wrap + 0x200},      // just after the wrap ahead: the next high word
      {0x5000u, wrap + 0x100, wrap + 0x5000},
  };
  for (const Ext& x : exts) EXPECT_EQ(P2P_ExtendStart(x.start, x.tsf), x.want) << x.start;
}

// Attributes checked against the element: length 2 gives no descriptor (with a
// CTWindow the CT window alone); a length that is not 2 + 13 n (16: one byte past
// a descriptor, where two would have been read) or one running past the element
// is ignored and the stored schedule kept.
FW_TEST(P2pClient, AttributeLengthsAgainstTheElement) {
  Client N(chip);
  const uint64_t tbtt = N.last_tbtt();
  N.beacon(p2p_element(3, 0x80 | 5, {}), tbtt);
  ASSERT_EQ(N.c().numReq, 1);
  EXPECT_EQ(N.c().req[0].priority, 2);
  EXPECT_EQ(N.c().req[0].duration, 5u * 1024);
  const uint32_t start = static_cast<uint32_t>(tbtt + kBi + 30000);
  N.beacon(p2p_element(4, 0, {{255, 30000, kBi, start}, {1, 40000, 0, start + 50000}}), tbtt);
  ASSERT_EQ(N.c().numReq, 2);
  EXPECT_EQ(N.c().req[N.c().order[0]].priority, 3);  // the one-shot absence sorts first
  struct Bad {
    const char* name;
    std::vector<uint8_t> element;
  } bad[] = {
      {"length 16", p2p_element(5, 0, {{255, 20000, kBi, start}}, 1)},
      {"past the element", p2p_element(6, 0, {{255, 20000, kBi, start}}, 13)},
  };
  for (Bad& b : bad) {
    if (std::string(b.name) == "length 16") {  // the byte it claims is there
      b.element.push_back(0);
      b.element[1] = static_cast<uint8_t>(b.element[1] + 1);
    }
    EXPECT_EQ(N.beacon(b.element, tbtt), 1u) << b.name;
    EXPECT_EQ(N.c().numReq, 2) << b.name;
    EXPECT_EQ(N.c().noaIndex, 4) << b.name;
  }
  EXPECT_TRUE(wlan_test::logged("NoA attribute of length 16"));
  EXPECT_TRUE(wlan_test::logged("NoA attribute of length 28"));
  // A vendor element that is no P2P element is not looked at.
  std::vector<uint8_t> wps = p2p_element(9, 0, {});
  wps[5] = 0x04;
  EXPECT_EQ(N.beacon(wps, tbtt), 0u);
  EXPECT_EQ(N.c().noaIndex, 4);
}

// The power-down hook refuses within 300 us of the next timeout and otherwise arms
// the wake timer for the time left; the shut-down releases interrupt 34.
FW_TEST(P2pClient, PowerDownHookAndShutDown) {
  Client N(chip);
  uint32_t near = 9, far = 9;
  N.now([&] {
    SlmP2pClient& c = slmCommonGetBssPrivInfo(0)->p2p.client;
    const uint64_t t = PwrSave_GetBssTsf(halBssTableGetBssInfo(0));
    c.nextTimeout = t + 200;
    near = P2P_PowerDownHook(0);
    c.nextTimeout = t + 10000;
    far = P2P_PowerDownHook(0);
  });
  EXPECT_EQ(near, 0u);
  EXPECT_EQ(far, 1u);
  // Power save's P2P wake timer of the BSS runs for the time left, then fires once.
  const PwrSaveDalTimer& wake = PwrSave_GetBssTimers(0)->p2pPower;
  EXPECT_EQ(wake.bStarted, 1u);
  EXPECT_NEAR(static_cast<double>(wake.uPeriodUs), 10000.0, 50.0);
  N.now([&] { slmCommonGetBssPrivInfo(0)->pwr.uBssPsFlags |= BSS_PS_BMPS; });  // the chip dozes
  N.us(12000);
  EXPECT_EQ(wake.bStarted, 0u);
  EXPECT_TRUE(slm_net::logged_any("P2P TIMER FIRED"));
  uint32_t again = 9, twice = 9;
  N.now([&] {
    slmP2pDeinit();
    again = halRegisterIntrCback(nullptr, P2P_INTR_CLIENT, 1, 0, P2P_ClientTimerIsr);
    twice = halRegisterIntrCback(nullptr, P2P_INTR_CLIENT, 1, 0, P2P_ClientTimerIsr);
  });
  EXPECT_EQ(again, 0u);
  EXPECT_EQ(twice, 10u);  // registered once more: the de-init had released it
}

// Power save reaches the client through its hooks: the MCC power-down check refuses
// within 300 us of the client's next timeout (unless forced) and otherwise arms the
// wake timer; the reset to PM1 runs the power-up hook on waking and the power-down
// hook going to sleep; a client still waiting for its group owner's first beacon
// keeps the low-power image out.
FW_TEST(P2pClient, PowerSaveCallsTheClientHooks) {
  Client N(chip);
  N.bss(0).ucSessionId = 2;
  N.bss(1).flags &= ~1u;
  SlmP2pClient& c = slmCommonGetBssPrivInfo(0)->p2p.client;
  const PwrSaveDalTimer& wake = PwrSave_GetBssTimers(0)->p2pPower;
  uint32_t near = 9, forced = 9, far = 9;
  N.now([&] {
    const uint64_t t = PwrSave_GetBssTsf(halBssTableGetBssInfo(0));
    c.nextTimeout = t + 200;
    near = PwrSave_IsMccPwrDownOk(0);
    forced = PwrSave_IsMccPwrDownOk(1);
    c.nextTimeout = t + 10000;
    far = PwrSave_IsMccPwrDownOk(0);
  });
  EXPECT_EQ(near, 0u);
  EXPECT_EQ(forced, 1u);
  EXPECT_EQ(far, 1u);
  EXPECT_EQ(wake.bStarted, 1u) << "the power-down hook armed the wake timer";
  N.now([] { PwrSaveUapsd_ResetToPm1Mode(1); });
  EXPECT_EQ(wake.bStarted, 0u) << "the power-up hook stopped it";
  EXPECT_TRUE(slm_net::logged_any("P2P power up"));
  N.now([&] {
    c.nextTimeout = PwrSave_GetBssTsf(halBssTableGetBssInfo(0)) + 10000;
    PwrSaveUapsd_ResetToPm1Mode(0);
  });
  EXPECT_EQ(wake.bStarted, 1u) << "going to sleep armed it again";
  uint32_t waiting = 9, synced = 9;
  N.now([&] {
    slmCommonGetBssPrivInfo(0)->p2pFlags |= P2P_FLAG_TSF_SYNC;
    waiting = PwrSaveUtility_IsLowPowerImageBcnEligible();
    slmCommonGetBssPrivInfo(0)->p2pFlags &= ~P2P_FLAG_TSF_SYNC;
    synced = PwrSaveUtility_IsLowPowerImageBcnEligible();
  });
  EXPECT_EQ(waiting, 0u);
  EXPECT_EQ(synced, 1u);
}

}  // namespace
