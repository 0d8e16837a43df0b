// The P2P group owner on the chip model: the host's NoA request (host message 119
// through the HAL's P2P path to message 0x11E), the NoA attribute in the beacon
// template read by tshark, the single NoA on virtual time with its indications at
// the HAL, the CTWindow and the group-owner timer, the command checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "chip_wlan_mtu_beacon.h"
#include "chip_wlan_mtu_p2p.h"
#include "diag_test_support.h"
#include "hal_templates.h"
#include "hal_ps_offload.h"
#include "hal_callees.h"
#include "slm_ap.h"
#include "slm_net_test_support.h"
#include "slm_p2p.h"
#include "slm_p2p_test_support.h"
#include "wlan_pal.h"
#include "wlan_util_io.h"

namespace {

using namespace slm_net;
using hal_bytes::ld32;
using hal_bytes::st32;
constexpr uint8_t kGoBssid[6] = {0x02, 0, 0, 0, 0xbb, 1};
constexpr uint8_t kGo = 1;
constexpr uint32_t kBi = 102400;

// A group owner BSS 1 (own station, one P2P client) beside station BSS 0, its TSF
// on pair 0, its next TBTT 20 ms ahead, and a beacon template with a P2P element.
struct Go : Net {
  uint8_t goSelf = 0, client = 0;
  uint32_t p2pAt = 0;
  explicit Go(sim::Chip& c) : Net(c) {
    on([&] {
      uint8_t go = 0;
      ASSERT_EQ(halTable_GetBssIndex(pMac, kGoBssid, &go), 0u);
      ASSERT_EQ(go, kGo);
      const uint8_t self[6] = {0x02, 0, 0, 0, 0x6b, 1}, peer[6] = {0x02, 0, 0, 0, 0x6b, 2};
      ASSERT_EQ(halTable_GetStaId(pMac, kGo, kGoBssid, self, &goSelf, 0), 0u);
      ASSERT_EQ(halTable_GetStaId(pMac, kGo, kGoBssid, peer, &client, 0), 0u);
    });
    tHalBssEntry& g = bss(kGo);
    g.flags |= 1;
    g.systemRole = 1;
    g.halBssPersona = 3;
    g.beaconInterval = 100;
    g.channel = 36;
    g.selfStaIdx = goSelf;
    for (uint8_t s : {goSelf, client}) {
      sta(s).bssIdx = kGo;
      sta(s).flags |= 1;
    }
    sta(client).staType = 1;
    rec(kGo).pwr.pTsfLoReg = sim::kMtuTsfLow[0];
    chip.wlan().mtu().set_tsf(0, 5000000);
    set_tbtt(20000);
    on([&] {
      P2P_ResetGoNoA(kGo);
      const std::vector<uint8_t> beacon = p2p_test::go_beacon(kGoBssid, &p2pAt);
      p2p_test::put_template(kGo, beacon, p2pAt);
    });
    pending_stats_calls = {};
    histMark = slm_test::history_mark();
  }
  uint32_t histMark = 0;
  std::vector<std::vector<uint8_t>> noaStarts;
  // The NoA-start indications (184) the host has had so far.
  template <typename Packets>
  void keep_noa_starts(const Packets& packets) {
    for (auto& p : packets)
      if (p.size() >= 16 && (p[0] | p[1] << 8) == 184) noaStarts.emplace_back(p.begin(), p.end());
  }
  size_t noa_started() {
    settle();
    keep_noa_starts(rig.apps.read_packets(rig.wlan));
    return noaStarts.size();
  }
  uint32_t last_noa_status() { return noaStarts.empty() ? ~0u : hal_bytes::ld32(noaStarts.back().data() + 8); }
  uint64_t tsf() { return chip.wlan().mtu().tsf(0); }
  // Runs `f` on the component task within 1 ms of virtual time: the group-owner
  // timer keeps the clock busy, so nothing here waits for the chip to go idle.
  template <typename F>
  void now(F f) {
    diag_test::component_work() = f;
    chip.interrupts().pulse(diag_test::kComponentLine);
    settle();
  }
  // The own next TBTT register, `ahead` us after the TSF.
  void set_tbtt(uint32_t ahead) { chip.memory().reg(P2P_REG_OWN_TBTT_LO).value = static_cast<uint32_t>(tsf()) + ahead; }
  uint32_t tbtt() { return chip.memory().reg(P2P_REG_OWN_TBTT_LO).value; }
  // The work a request starts (its jobs) is done within 1 ms.
  void settle() { us(1000); }
  // Runs to TSF `target` (at most 10 s ahead).
  void to(uint64_t target) {
    const uint64_t now = tsf();
    EXPECT_GT(target, now);
    EXPECT_LT(target, now + 10000000);
    if (target > now && target < now + 10000000) us(target - now);
  }
  void us(uint64_t n) { chip.run_for(n * sim::Clock::kTicksPerSecond / 1000000); }
  // Host message 119 (SET_P2P_GONOA_REQ): selection 1 CTWindow, 2 periodic, 4 single.
  void gonoa(uint8_t sel, uint8_t count, uint32_t duration, uint32_t interval, uint32_t single = 0, uint8_t opp = 0,
             uint8_t ctw = 0) {
    std::vector<uint8_t> m = wlan_test::hal_msg(119, 27);
    m[8] = opp;
    st32(m.data() + 9, ctw);
    m[13] = count;
    st32(m.data() + 14, duration);
    st32(m.data() + 18, interval);
    st32(m.data() + 22, single);
    m[26] = sel;
    // Sent without waiting for idleness: the group-owner timer keeps the clock busy.
    rig.apps.write_packet(rig.wlan, m.data(), static_cast<uint32_t>(m.size()));
    settle();
    keep_noa_starts(rig.apps.read_packets(rig.wlan));
  }
  // Message 0x11E as the dispatcher takes it.
  void p2p_msg(uint16_t cmd, uint32_t bssIdx) {
    now([&] {
      void* mem = nullptr;
      palAllocateCommandBuff(&mem, 56);
      auto* m = static_cast<uint8_t*>(mem);
      std::memset(m, 0, 56);
      hal_bytes::st16(m, 0x11E);
      hal_bytes::st16(m + 2, 56);
      hal_bytes::st16(m + 8, cmd);
      st32(m + 12, bssIdx);
      slmMsgDispatcher(m, 56);
    });
  }
  std::vector<uint8_t> frame() {
    std::vector<uint8_t> f;
    now([&] { f = p2p_test::read_template(kGo); });
    return f;
  }
  std::string noa_fields() {
    return p2p_test::dissect(frame(), "-e wifi_p2p.noa.index -e wifi_p2p.noa.params.opp_ps "
                                      "-e wifi_p2p.noa.params.ctwindow -e wifi_p2p.noa.count_type "
                                      "-e wifi_p2p.noa.duration -e wifi_p2p.noa.interval -e wifi_p2p.noa.start_time");
  }
  SlmP2pGo& go() { return rec(kGo).p2p.go; }
  bool client_paused() { return slmCommonGetStaPrivInfo(client)->btqmDisableReasons & 1; }
  // The HAL's dispatches of link-manager message `id` since the set-up.
  uint32_t hal_calls(uint32_t id) {
    const std::vector<uint32_t> ids = slm_test::history_since(histMark, HAL_MSG_HISTORY_SLM);
    return static_cast<uint32_t>(std::count(ids.begin(), ids.end(), id));
  }
};

// A periodic NoA from the host lands in the template as attribute 12 (tshark's
// reading), with the computed start and an index that moves on by one per write;
// the attribute goes to the HAL (533). A request of duration 0 takes it out.
FW_TEST(P2pGo, PeriodicNoAInTheBeaconTemplate) {
  if (!p2p_test::have_tshark()) GTEST_SKIP() << "tshark is not installed";
  Go N(chip);
  N.set_tbtt(20000);
  const uint32_t start = N.tbtt() + kBi + 10240;
  N.gonoa(2, 255, 30000, kBi);
  EXPECT_EQ(N.noa_fields(), "1,0,0,255,30000,102400," + std::to_string(start));
  EXPECT_EQ(N.hal_calls(P2P_MSG_NOA_ATTR), 1u);
  EXPECT_EQ(N.go().timerState, P2P_GO_TMR_WAIT_ABSENCE);
  EXPECT_EQ(N.reg(P2P_REG_GO_COMPARE), start & 0xffffff);

  N.gonoa(2, 10, 20000, kBi);
  EXPECT_EQ(N.noa_fields(), "2,0,0,10,20000,102400," + std::to_string(N.go().noa.start));
  EXPECT_EQ(N.hal_calls(P2P_MSG_NOA_ATTR), 2u);
  // The same request again changes nothing.
  N.gonoa(2, 10, 20000, kBi);
  EXPECT_EQ(N.hal_calls(P2P_MSG_NOA_ATTR), 2u);

  N.gonoa(2, 10, 0, 0);
  EXPECT_EQ(N.go().noa.duration, 0u);
  EXPECT_EQ(N.go().timerState, P2P_GO_TMR_STOPPED);
  EXPECT_EQ(N.noa_fields(), ",,,,,,");  // no attribute 12
  // The P2P element is back to its own attributes, the frame to its length.
  uint32_t at = 0;
  EXPECT_EQ(N.frame(), p2p_test::go_beacon(kGoBssid, &at));
}

// A duration of a beacon interval or more, or an interval not above the duration,
// is refused; the NoA index byte wraps from 255 to 0.
FW_TEST(P2pGo, RefusedRequestsAndIndexWrap) {
  if (!p2p_test::have_tshark()) GTEST_SKIP() << "tshark is not installed";
  Go N(chip);
  N.gonoa(2, 255, kBi, 2 * kBi);
  N.gonoa(2, 255, 30000, 30000);
  EXPECT_EQ(N.go().noa.duration, 0u);
  EXPECT_EQ(N.hal_calls(P2P_MSG_NOA_ATTR), 0u);
  N.rec(kGo).p2pFlags |= 0xffu << P2P_FLAG_INDEX_SHIFT;
  N.gonoa(2, 255, 30000, kBi);
  EXPECT_EQ(N.noa_fields().substr(0, 2), "0,");
}

// A P2P element without room for the attribute (its length byte would pass 255)
// keeps the old template; one whose attributes run past it is refused too.
FW_TEST(P2pGo, TemplateWithoutRoomIsKept) {
  Go N(chip);
  uint32_t at = 0;
  const std::vector<uint8_t> full = p2p_test::go_beacon(kGoBssid, &at, {}, 240);
  N.now([&] { p2p_test::put_template(kGo, full, at); });
  N.gonoa(2, 255, 30000, kBi);
  EXPECT_EQ(N.frame(), full);
  EXPECT_TRUE(wlan_test::logged("Beacon template got corrupted. Which is bug..."));
  std::vector<uint8_t> bad = p2p_test::go_beacon(kGoBssid, &at);
  bad[at + 7] = 40;  // the capability attribute claims 40 bytes
  N.now([&] { p2p_test::put_template(kGo, bad, at); });
  N.gonoa(2, 255, 20000, kBi);
  EXPECT_EQ(N.frame(), bad);
  const std::string line = "NOA Attribute corrupted: p2pIeOffset " + std::to_string(HAL_TPE_BEACON_HEADER + at);
  EXPECT_TRUE(wlan_test::logged(line.c_str()));
  EXPECT_EQ(N.hal_calls(P2P_MSG_NOA_ATTR), 0u);
}

// A new beacon template from the host (message 63) while a NoA is announced carries
// the attribute at once, its index moved on by one (tshark's reading).
FW_TEST(P2pGo, HostTemplateGetsTheNoA) {
  if (!p2p_test::have_tshark()) GTEST_SKIP() << "tshark is not installed";
  Go N(chip);
  N.set_tbtt(20000);
  N.gonoa(2, 255, 30000, kBi);
  ASSERT_EQ(N.noa_fields().substr(0, 2), "1,");
  uint32_t at = 0;
  std::vector<uint8_t> f = p2p_test::go_beacon(kGoBssid, &at);
  // The TIM element ahead of the P2P element, as beacons order them.
  const uint32_t tim = at;
  f.insert(f.begin() + at, {5, 8, 0, 1, 0, 0, 0, 0, 0, 0});
  at += 10;
  std::vector<uint8_t> m = wlan_test::hal_msg(63, HAL_SEND_BEACON_LEN);
  st32(m.data() + 12, static_cast<uint32_t>(f.size()));
  std::memcpy(m.data() + 16, f.data(), f.size());
  std::memcpy(m.data() + 396, kGoBssid, 6);
  st32(m.data() + 402, tim + 4);  // the message's offsets count 4 bytes more
  hal_bytes::st16(m.data() + 406, static_cast<uint16_t>(at + 4));
  N.rig.apps.write_packet(N.rig.wlan, m.data(), static_cast<uint32_t>(m.size()));
  N.settle();
  bool answered = false;
  for (const auto& p : N.rig.apps.read_packets(N.rig.wlan))
    if ((p[0] | p[1] << 8) == 64) answered = ld32(p.data() + 8) == 0;
  EXPECT_TRUE(answered);
  EXPECT_EQ(N.noa_fields(), "2,0,0,255,30000,102400," + std::to_string(N.go().noa.start));
}

// Frames still buffered for a client keep an OppPS group owner present outside its
// CTWindow (its polling stops short of the TBTT); with the queue empty it sleeps
// before the next TBTT.
FW_TEST(P2pGo, BufferedTrafficKeepsTheOwnerPresent) {
  Go N(chip);
  gApCtx.bss[kGo].preBeaconLead = 2;
  N.now([] { ApBeacon_InitPreBeaconTmr(kGo, 100); });
  sim::MtuBeacon& timing = chip.wlan().mtu_beacon();
  N.to(kBi + 1000);
  N.gonoa(1, 0, 0, 0, 0, 1, 10);
  const uint32_t bd = N.rx.take_free_bd();
  N.rx.write(bd, frame(0x08, 0x02, kGoBssid, kGoBssid), {});
  N.bmu().set_btqm_chain(N.client, 2, {bd});
  uint64_t t = timing.tbtt();
  N.to(t + kBi - 3000);
  EXPECT_FALSE(N.client_paused());
  EXPECT_EQ(N.go().timerState, P2P_GO_TMR_PRESENCE);  // the poll stops short of the TBTT
  N.bmu().set_btqm_chain(N.client, 2, {});
  t = timing.tbtt();
  N.to(t + kBi - 3000);
  EXPECT_TRUE(N.client_paused());
}

// On virtual time the group-owner timer (interrupt 35) pauses the client's queue
// during each absence and resumes it after.
FW_TEST(P2pGo, AbsencesPauseTheClients) {
  Go N(chip);
  N.set_tbtt(20000);
  N.gonoa(2, 255, 30000, kBi);
  const uint64_t base = N.go().noa.start;  // the TSF is below 2^32 here
  EXPECT_FALSE(N.client_paused());
  for (uint32_t k = 0; k < 3; ++k) {
    N.to(base + k * kBi + 5000);
    EXPECT_TRUE(N.client_paused()) << k;
    EXPECT_EQ(N.go().timerState, P2P_GO_TMR_ABSENT);
    N.to(base + k * kBi + 40000);
    EXPECT_FALSE(N.client_paused()) << k;
  }
  EXPECT_GE(chip.wlan().mtu_p2p().go_fired(), 6u);
}

// A TSF jump of 10 s: the timer moves on by whole periods in one step and programs
// the first boundary after the TSF.
FW_TEST(P2pGo, TsfJumpProgramsTheNextBoundary) {
  Go N(chip);
  N.set_tbtt(20000);
  N.gonoa(2, 255, 30000, kBi);
  const uint32_t start = N.go().noa.start;
  chip.wlan().mtu().set_tsf(0, N.tsf() + 10000000);
  const uint32_t now = static_cast<uint32_t>(N.tsf());
  N.now([] { P2P_GoTimerIsr(nullptr, P2P_INTR_GO); });
  const uint32_t periods = (now - start) / kBi + 1;
  const uint32_t next = start + periods * kBi;
  EXPECT_EQ(N.go().nextAbsence, next);
  EXPECT_EQ(N.reg(P2P_REG_GO_COMPARE), next & 0xffffff);
  EXPECT_EQ(N.go().periodsDone, periods);
}

// CTWindow and OppPS: the byte is in the attribute, and at the TBTT the timer is
// programmed at TBTT + CTWindow.
FW_TEST(P2pGo, CtWindowInAttributeAndTimer) {
  if (!p2p_test::have_tshark()) GTEST_SKIP() << "tshark is not installed";
  Go N(chip);
  N.set_tbtt(60000);
  N.gonoa(1, 0, 0, 0, 0, 1, 10);
  EXPECT_EQ(N.noa_fields(), "1,1,10,,,,");
  EXPECT_EQ(N.go().oppPsCtw, 1 | 10 << 1);
  // Run to the presence shortly before the TBTT: the next compare is TBTT + 10 TU.
  const uint32_t t = N.tbtt();
  N.to(t - 512 + 10);
  EXPECT_EQ(N.reg(P2P_REG_GO_COMPARE), (t + 10240) & 0xffffff);
  EXPECT_EQ(N.go().timerState, P2P_GO_TMR_IDLE);
}

// The group owner's beacons on the chip's own timing (the SoftAP's pre-beacon set-up:
// the interval in 0xfb0815a8, bit 5 of 0xfb080ee0, TSF and TBTT from 0): the chip
// moves the own-TBTT register on at each beacon, and with OppPS and a CTWindow of
// 10 TU the group-owner timer follows it without the test touching the register:
// the clients are served from each TBTT for the CTWindow (the compare at that TBTT
// + 10240 us) and paused before the next one.
FW_TEST(P2pGo, OppPsFollowsTheChipsTbtt) {
  Go N(chip);
  gApCtx.bss[kGo].preBeaconLead = 2;
  N.now([] { ApBeacon_InitPreBeaconTmr(kGo, 100); });
  sim::MtuBeacon& timing = chip.wlan().mtu_beacon();
  N.to(kBi + 1000);  // past the first beacon at TBTT 0 and the one at 100 TU
  N.gonoa(1, 0, 0, 0, 0, 1, 10);
  const uint64_t sent = timing.beacons();
  for (uint32_t k = 0; k < 4; ++k) {
    const uint64_t t = timing.tbtt();
    N.to(t + 2000);
    EXPECT_EQ(timing.tbtt(), t + kBi) << k;
    EXPECT_EQ(N.reg(P2P_REG_OWN_TBTT_LO), static_cast<uint32_t>(t + kBi)) << k;
    EXPECT_FALSE(N.client_paused()) << k;
    EXPECT_EQ(N.reg(P2P_REG_GO_COMPARE), (t + 10240) & 0xffffff) << k;
    N.to(t + kBi - 3000);
    EXPECT_TRUE(N.client_paused()) << k;
  }
  EXPECT_EQ(timing.beacons() - sent, 4u);
}

// Outside the CTWindow with nothing buffered, the OppPS group owner looks again 5120 us
// on only while that look is more than 25,600 us before the TBTT; from there it sleeps
// until its presence at the TBTT - 512 us.
FW_TEST(P2pGo, IdleLooksStopShortOfTheTbtt) {
  Go N(chip);
  N.set_tbtt(60000);
  N.gonoa(1, 0, 0, 0, 0, 1, 10);
  const struct {
    uint32_t ahead;  // the TBTT after the TSF
    bool look;
  } rows[] = {{30721, true}, {30720, false}, {40000, true}, {20000, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.ahead);
    uint32_t tsf = 0, t = 0;
    N.now([&] {
      N.go().timerState = P2P_GO_TMR_IDLE;
      tsf = static_cast<uint32_t>(N.tsf());
      t = tsf + r.ahead;
      chip.memory().reg(P2P_REG_OWN_TBTT_LO).value = t;
      P2P_GoTimerIsr(nullptr, P2P_INTR_GO);
    });
    EXPECT_EQ(N.go().timerState, r.look ? P2P_GO_TMR_IDLE : P2P_GO_TMR_PRESENCE);
    EXPECT_EQ(N.reg(P2P_REG_GO_COMPARE), (r.look ? tsf + 5120 : t - 512) & 0xffffff);
    EXPECT_TRUE(r.look || N.client_paused());
  }
}

// A periodic NoA starts one interval and 10,240 us after the next TBTT, one interval
// later still when that TBTT is less than 5,120 us ahead.
FW_TEST(P2pGo, NoAStartSkipsATbttTooCloseAhead) {
  Go N(chip);
  struct Row {
    uint32_t ahead, duration;
    bool skip;
  } rows[] = {{20000, 30000, false}, {5000, 25000, true}, {100, 20000, true}};
  for (const Row& r : rows) {
    N.set_tbtt(r.ahead);
    N.gonoa(2, 255, r.duration, kBi);
    EXPECT_EQ(N.go().noa.start, N.tbtt() + kBi + 10240 + (r.skip ? kBi : 0)) << r.ahead;
  }
}

// The single NoA: BTQM off for the group owner's clients during it, the started
// indication (job 32) at its start, the expiry as job 30 command 5; a second one
// while it runs is refused with 25; a stop during it is answered by 538 after it.
// Its protection-mask bit holds the beacon's protection on for just its time.
FW_TEST(P2pGo, SingleNoAOnVirtualTime) {
  Go N(chip);
  const uint32_t mark = slm_test::history_mark();
  gApCtx.protectionMask = 0;
  chip.memory().hw_set(AP_REG_BEACON_CTRL, N.reg(AP_REG_BEACON_CTRL) | 1u << 28);  // beacons unprotected
  auto unprotected = [&] { return N.reg(AP_REG_BEACON_CTRL) >> 28 & 1; };
  N.set_tbtt(20000);
  N.gonoa(4, 0, 0, 0, 20000);
  const uint32_t start = N.go().singleNoa.start;
  EXPECT_EQ(start, N.tbtt() + kBi + 10240);
  EXPECT_EQ(N.go().singleNoa.duration, 20000u);
  EXPECT_EQ(N.go().singleNoa.count, 1);
  EXPECT_EQ(N.hal_calls(P2P_MSG_NOA_ATTR), 1u);
  // A second single NoA with an indication asked: refused with 25.
  N.gonoa(4, 0, 0, 0, 20000);
  EXPECT_EQ(N.noa_started(), 1u);
  EXPECT_EQ(N.last_noa_status(), 25u);
  N.p2p_msg(4, kGo);  // stop: deferred
  EXPECT_EQ(N.hal_calls(P2P_MSG_NOA_STOP), 0u);
  // The start timer runs in ms from the request.
  EXPECT_EQ(gApCtx.protectionMask, 0) << "no protection before the absence";
  N.to(start + 2000);
  EXPECT_TRUE(N.client_paused());
  EXPECT_TRUE(N.bss(kGo).slmFlags & 1u << 20);
  EXPECT_EQ(gApCtx.protectionMask, 8);
  EXPECT_EQ(unprotected(), 0u) << "the beacon's protection on during the absence";
  EXPECT_EQ(N.noa_started(), 2u);
  EXPECT_EQ(N.last_noa_status(), 0u);
  EXPECT_EQ(N.hal_calls(P2P_MSG_NOA_STOP), 0u);
  N.us(25000);
  EXPECT_FALSE(N.client_paused());
  EXPECT_FALSE(N.bss(kGo).slmFlags & 1u << 20);
  EXPECT_EQ(gApCtx.protectionMask, 0);
  EXPECT_EQ(unprotected(), 1u) << "the last mask bit gone: protection off again";
  EXPECT_EQ(N.go().singleNoa.duration, 0u);
  EXPECT_EQ(N.hal_calls(P2P_MSG_NOA_STOP), 1u);
  EXPECT_TRUE(wlan_test::logged("slmP2pMsgHandler: processed RWLANFW_P2P_SINGLE_NOA_EXPIRED"));
  const std::vector<uint32_t> jobs = slm_test::jobs_since(mark);
  EXPECT_NE(std::find(jobs.begin(), jobs.end(), P2P_JOB_MSG), jobs.end());
  const std::vector<uint32_t> msgs = slm_test::history_since(mark, HAL_MSG_HISTORY_SLM);
  EXPECT_NE(std::find(msgs.begin(), msgs.end(), P2P_MSG_NOA_STOP), msgs.end());
}

// Commands 0 and 1 switch bit 8 of the SLM state word; commands 2, 4 and 5 check
// the BSS; command 6 starts the TSF synchronisation of a client and answers 539,
// and without a beacon its 3000 ms timer gives up.
FW_TEST(P2pGo, CommandsAndChecks) {
  Go N(chip);
  N.p2p_msg(1, 0);
  EXPECT_TRUE(slmGlobalCtx.stateFlags & 1u << 8);
  N.p2p_msg(0, 0);
  EXPECT_FALSE(slmGlobalCtx.stateFlags & 1u << 8);
  struct Case {
    uint16_t cmd;
    uint32_t bss;
    const char* line;
  } cases[] = {
      {2, 2, "slmP2pMsgHandler: Invalid bssIdx 2"},
      {4, 2, "slmP2pMsgHandler: Invalid bssIdx 2"},
      {5, 2, "slmP2pMsgHandler: Invalid bssIdx 2"},
      {2, 0, "slmP2pMsgHandler: Invalid bssIdx 0 Persona:0"},
      {5, 0, "Fail to HandleRWLANFW_P2P_SINGLE_NOA_EXPIRED: Invalid bssIdx 0 Persona:0"},
  };
  for (const Case& c : cases) {
    N.p2p_msg(c.cmd, c.bss);
    EXPECT_TRUE(wlan_test::logged(c.line)) << c.cmd << " " << c.bss;
  }
  // A stop for a BSS that is no group owner is answered 538 at once (status 17).
  const uint32_t stops = N.hal_calls(P2P_MSG_NOA_STOP);
  N.p2p_msg(4, 0);
  EXPECT_EQ(N.hal_calls(P2P_MSG_NOA_STOP), stops + 1);

  N.bss(0).halBssPersona = 2;
  N.p2p_msg(6, 0);
  EXPECT_EQ(N.hal_calls(P2P_MSG_TSF_SYNC_RSP), 1u);
  EXPECT_TRUE(N.rec(0).p2pFlags & P2P_FLAG_TSF_SYNC);
  EXPECT_TRUE(slmCommonGetStaPrivInfo(kAp)->btqmDisableReasons & 1);
  N.us(3100000);
  EXPECT_TRUE(logged_any("BcnRcvTimeoutHandler :Tsf Sync Requested but failed"));
  EXPECT_FALSE(N.rec(0).p2pFlags & P2P_FLAG_TSF_SYNC);
  EXPECT_FALSE(slmCommonGetStaPrivInfo(kAp)->btqmDisableReasons & 1);
  // A TSF synchronisation for an index above 1 or for a BSS not in use: the line and
  // nothing else, no answer and no flag.
  const uint32_t answers = N.hal_calls(P2P_MSG_TSF_SYNC_RSP);
  N.bss(kGo).flags &= static_cast<uint8_t>(~1u);
  for (uint32_t b : {2u, uint32_t{kGo}}) {
    const std::string line = "slmP2pMsgHandler: Invalid bssIdx " + std::to_string(b);
    const uint32_t before = wlan_test::logged_count(line.c_str());
    N.p2p_msg(6, b);
    EXPECT_EQ(wlan_test::logged_count(line.c_str()), before + 1) << b;
  }
  N.bss(kGo).flags |= 1;
  EXPECT_EQ(N.hal_calls(P2P_MSG_TSF_SYNC_RSP), answers);
  EXPECT_FALSE(N.rec(kGo).p2pFlags & P2P_FLAG_TSF_SYNC);
}

}  // namespace
