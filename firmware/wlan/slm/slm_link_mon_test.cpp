// The peer link monitor on virtual time (the host announced feature 8), its pause
// and resume, the coexistence takeover and the adjustments; the weak-link
// indication to the host, the TIM in full power and the debug-information job.
#include <gtest/gtest.h>

#include "hal_ps_offload_test_support.h"
#include "slm_coex.h"

#include <algorithm>

#include "slm_link.h"
#include "slm_net_test_support.h"
#include "slm_pm_frm.h"
#include "slm_rx_route.h"
#include "testdata/rx_frames.inc"

namespace {

using slm_net::kAp;
using slm_net::kSelf;
using slm_net::Net;

constexpr uint64_t kMs = 19200;

struct Monitor : Net {
  explicit Monitor(sim::Chip& c) : Net(c, {8}) {
    rec().maxMissedBeacons = 10;
  }
  // Link losses the HAL took from the firmware status message (code 10).
  uint32_t link_losses() { return wlan_test::logged_count("HAL received Missed beacon indication from FW for bssIdx:"); }
  uint32_t jobs45(uint32_t mark) {
    const std::vector<uint32_t> jobs = slm_test::jobs_since(mark);
    return static_cast<uint32_t>(std::count(jobs.begin(), jobs.end(), SLM_JOB_PEER_LINK_MON));
  }
  void beacon() {
    sim::RxFields f;
    f.tx_sta = kAp;
    f.rx_sta = kSelf;
    inject(7, kBeaconSsid, f);
  }
  CorexTimer& timer() { return rec().linkMonTimer; }
};

// No beacon for 1000 ms: job 45 and the link loss {serial, 10, BSS 0} at the HAL;
// the monitor runs again with its full period. Beacons every 100 ms, forwarded
// or filtered, hold it off.
FW_TEST(SlmLinkMon, LinkLossAndBeaconsHoldingItOff) {
  Monitor M(chip);
  M.on([&] { PeerLinkMonStart(&M.bss(0)); });
  EXPECT_TRUE(wlan_test::logged("StartLinkMonitor BssIdx 0"));
  EXPECT_EQ(M.timer().period, 1000u);
  EXPECT_NE(M.rec().linkMonFlags & SLM_LINK_MON_RUNNING, 0u);
  uint32_t mark = slm_test::history_mark();
  const uint16_t serial = slmFw2HostSerial;
  M.chip.run_for(1100 * kMs);
  EXPECT_EQ(M.jobs45(mark), 1u);
  ASSERT_EQ(M.link_losses(), 1u);
  EXPECT_TRUE(wlan_test::logged("Missed beacon indication from FW for bssIdx:0"));
  EXPECT_EQ(slmFw2HostSerial, serial + 1);
  EXPECT_TRUE(wlan_test::logged("Sending LinkLoss Indication BssIdx 0"));
  EXPECT_TRUE(M.timer().active);
  // Beacons every 100 ms for two seconds: the first forwarded (first after the
  // loss), the rest filtered.
  M.rec().beaconFilter = 1;
  M.on([&] { PeerLinkMonReset(&M.bss(0)); });
  mark = slm_test::history_mark();
  for (int i = 0; i < 20; ++i) {
    M.beacon();
    M.chip.run_for(100 * kMs);
  }
  EXPECT_EQ(M.jobs45(mark), 0u);
  EXPECT_EQ(M.link_losses(), 1u);
}

// Pause keeps the time left, a second pause changes nothing, resume runs the
// rest; a resume with nothing left reports the loss at once; a reset while
// paused stores the full period without starting the timer.
FW_TEST(SlmLinkMon, PauseAndResume) {
  Monitor M(chip);
  M.on([&] { PeerLinkMonStart(&M.bss(0)); });
  M.chip.run_for(300 * kMs);
  M.on([&] { PeerLinkMonPause(&M.bss(0)); });
  const uint32_t left = M.rec().linkMonWord & SLM_LINK_MON_TIME;
  EXPECT_NE(M.rec().linkMonWord & SLM_LINK_MON_PAUSED, 0u);
  EXPECT_GT(left, 0u);
  EXPECT_LT(left, 1000u);
  EXPECT_FALSE(M.timer().active);
  M.on([&] { PeerLinkMonPause(&M.bss(0)); });
  EXPECT_TRUE(wlan_test::logged("Already timer got paused..."));
  EXPECT_EQ(M.rec().linkMonWord & SLM_LINK_MON_TIME, left);
  uint32_t mark = slm_test::history_mark();
  M.chip.run_for(2000 * kMs);
  EXPECT_EQ(M.jobs45(mark), 0u);
  M.on([&] { PeerLinkMonResume(&M.bss(0)); });
  EXPECT_TRUE(M.timer().active);
  EXPECT_LE(M.timer().remaining, left);
  M.on([&] { PeerLinkMonResume(&M.bss(0)); });
  EXPECT_TRUE(wlan_test::logged("Already timer got started Hence ignore.."));
  M.chip.run_for(1000 * kMs);
  EXPECT_EQ(M.jobs45(mark), 1u);
  // Reset while paused: full period stored, timer stopped.
  M.on([&] {
    PeerLinkMonPause(&M.bss(0));
    PeerLinkMonReset(&M.bss(0));
  });
  EXPECT_EQ(M.rec().linkMonWord & SLM_LINK_MON_TIME, 1000u);
  EXPECT_FALSE(M.timer().active);
  // Nothing left: the resume reports the loss at once.
  M.rec().linkMonWord &= ~SLM_LINK_MON_TIME;
  mark = slm_test::history_mark();
  const uint32_t losses = M.link_losses();
  M.on([&] { Common_PauseResumeLinkMonitor(0, 1); });
  M.chip.run_until_idle();
  EXPECT_EQ(M.jobs45(mark), 1u);
  EXPECT_EQ(M.link_losses(), losses + 1);
  EXPECT_TRUE(wlan_test::logged("ResumeLinkMonitor BssIdx 0 Exp 0"));
  M.on([&] { Common_PauseResumeLinkMonitor(2, 1); });
  EXPECT_TRUE(wlan_test::logged("Invalid Bssidx\n"));
  // The stop ends a running monitor: its timer off.
  M.on([&] { PeerLinkMonStart(&M.bss(0)); });
  ASSERT_TRUE(M.timer().active);
  M.on([&] { PeerLinkMonStop(&M.bss(0)); });
  EXPECT_FALSE(M.timer().active);
  EXPECT_EQ(slmCommonIntrLockCount, 0u) << "the stop's interrupt lock taken and given back";
  EXPECT_EQ(M.rec().linkMonFlags & SLM_LINK_MON_RUNNING, 0u);
}

// A connected session in coexistence mode 0, 1 or 7 probes actively instead of
// reporting; other modes report.
FW_TEST(SlmLinkMon, CoexistenceTakesTheLossOver) {
  Monitor M(chip);
  // A connected or listening session probes; a scanning one reports.
  const struct {
    uint8_t state;
    bool probes;
  } states[] = {{COEX_WLAN_P2P_LISTEN, true}, {COEX_WLAN_CONNECTED, true}, {COEX_WLAN_SCANNING, false}};
  for (const auto& st : states) {
    slmCoexContext.session[0].wlanState = st.state;
    for (uint8_t mode : {0, 1, 7, 2}) {
      slmCoexContext.opMode = mode;
      const uint32_t losses = M.link_losses();
      slmCoexContext.session[0].dynActiveProbeOn = 0;
      M.on([&] {
        uint8_t params[SLM_JOB_LEN - 4] = {0};
        PeerLinkMonHdlr(params);
      });
      const bool probes = st.probes && mode != 2;
      EXPECT_EQ(slmCoexContext.session[0].dynActiveProbeOn, probes ? 1 : 0) << int(st.state) << "/" << int(mode);
      EXPECT_EQ(M.link_losses(), losses + (probes ? 0u : 1u)) << int(st.state) << "/" << int(mode);
      EXPECT_TRUE(M.timer().active) << int(mode);  // restarted in both cases
    }
  }
  // The handler's refusals.
  M.on([&] {
    uint8_t params[SLM_JOB_LEN - 4] = {2};
    PeerLinkMonHdlr(params);
  });
  EXPECT_TRUE(wlan_test::logged("PeerLinkMonHdlr: Unknown Bss Ctxt"));
}

// Maximum missed beacons 0 never starts a monitor; adjust(0) stops every one and
// leaves it stopped; adjust(5) starts it with the new period; the monitor does
// nothing without feature 8.
FW_TEST(SlmLinkMon, ZeroMissedBeaconsAndAdjust) {
  Monitor M(chip);
  M.rec().maxMissedBeacons = 0;
  M.on([&] { PeerLinkMonStart(&M.bss(0)); });
  EXPECT_TRUE(wlan_test::logged("StartLinkMonTmr: MaxMissBeacon is Zero!"));
  EXPECT_FALSE(M.timer().active);
  M.rec().maxMissedBeacons = 10;
  M.on([&] {
    PeerLinkMonStart(&M.bss(0));
    PeerLinkMonAdjust(0);
  });
  EXPECT_FALSE(M.timer().active);
  EXPECT_EQ(M.rec().linkMonFlags & SLM_LINK_MON_RUNNING, 0u);
  EXPECT_TRUE(wlan_test::logged("AdjustLinkMonitor MaxMissBeacon 0"));
  M.on([&] { PeerLinkMonAdjust(5); });
  EXPECT_TRUE(M.timer().active);
  EXPECT_EQ(M.timer().period, 500u);
  // A BSS in power save (BMPS) is left alone.
  M.rec().pwr.uBssPsFlags |= BSS_PS_BMPS;
  M.on([&] { PeerLinkMonAdjust(0); });
  EXPECT_TRUE(M.timer().active);
  M.rec().pwr.uBssPsFlags &= ~BSS_PS_BMPS;
  M.on([&] { PeerLinkMonStop(&M.bss(0)); });
  EXPECT_TRUE(wlan_test::logged("StopLinkMonitor BssIdx 0"));
  // The keep-alive timer: periodic, the configured seconds.
  M.bss(0).psParams.keepAliveWord = 2u << 8 | 5;  // 2 s (the beacon-filter byte apart)
  M.on([&] { StartStaKeepAliveTimer(&M.bss(0)); });
  EXPECT_TRUE(M.rec().keepAliveTimer.active);
  EXPECT_EQ(M.rec().keepAliveTimer.period, 2000u);
  EXPECT_EQ(M.rec().keepAliveTimer.periodic, 1u);
  // Each expiry is power save's keep-alive: its timer job (27) with kind 6, whose
  // work sends the keep-alive NULL.
  const uint32_t before = slm_test::history_mark();
  M.chip.run_for(4100 * kMs);
  const std::vector<uint32_t> jobs = slm_test::jobs_since(before);
  EXPECT_EQ(std::count(jobs.begin(), jobs.end(), 27u), 2) << "two keep-alive periods";
  M.on([&] { StopStaKeepAliveTimer(&M.bss(0)); });
  EXPECT_FALSE(M.rec().keepAliveTimer.active);
  M.bss(0).psParams.keepAliveWord = 5;  // no period: no timer, no keep-alive
  M.on([&] { StartStaKeepAliveTimer(&M.bss(0)); });
  EXPECT_FALSE(M.rec().keepAliveTimer.active);
  M.on([&] { StopStaKeepAliveTimer(nullptr); });
  EXPECT_TRUE(wlan_test::logged("StopStaKeepAliveTimer: Unknown Bss Ctxt"));
  // Not associated: the expiry posts nothing.
  M.rec().halRecord[SLM_BSS_REC_ASSOCIATED] = 0;
  const uint32_t mark = slm_test::history_mark();
  M.on([&] { Common_PostPeerLinkMonJob(&M.bss(0)); });
  M.chip.run_until_idle();
  EXPECT_EQ(M.jobs45(mark), 0u);
  EXPECT_TRUE(wlan_test::logged("Common_PostPeerLinkMonJob: wlanState not associated!!!"));
}

FW_TEST(SlmLinkMon, NothingWithoutFeature8) {
  Net N(chip);
  N.rec().maxMissedBeacons = 10;
  N.on([&] { PeerLinkMonStart(&N.bss(0)); });
  EXPECT_FALSE(N.rec().linkMonTimer.active);
}

// A refused job-45 post leaves the monitor running again with its full period,
// so that the next expiry reports the loss. The MTP itself takes every message
// descriptor (nothing drains them while its job runs), then the expiry posts.
tHalBssEntry* g_expiring;
uint32_t g_refused;
void exhaust_and_expire() {
  // Empty messages (the dispatcher passes them over) hold the descriptors.
  for (uint32_t n = 0; n < 4096 && WCONN_Util_PostMsg(gWlanMtpCtx.workloop, WLANMTP_PRI_SLM_JOB, nullptr, 0); ++n) {
  }
  Common_PostPeerLinkMonJob(g_expiring);
  g_refused = wlan_test::logged("Posting LinkMon Job Failed");
}

FW_TEST(SlmLinkMon, RefusedPostRearms) {
  Monitor M(chip);
  M.on([&] { PeerLinkMonStart(&M.bss(0)); });
  M.chip.run_for(400 * kMs);
  g_expiring = &M.bss(0);
  slm_test::job_hook = exhaust_and_expire;
  M.on([&] { slm_test::post_pending_job(); });
  M.chip.run_until_idle();
  slm_test::job_hook = nullptr;
  EXPECT_TRUE(g_refused);
  EXPECT_TRUE(M.timer().active);
  EXPECT_GE(M.timer().remaining, 700u);  // the full 1000 ms again, less the run above (it had about 450 left)
  const uint32_t losses = M.link_losses();
  M.chip.run_for(1100 * kMs);
  EXPECT_EQ(M.link_losses(), losses + 1);
}

// Pause and resume by BSS: a station (persona 0) and a P2P client (persona 2) pause
// and resume, a SoftAP (persona 1) and an invalid BSS are left alone. The pause
// keeps bit 30 of the link word; the stop keeps only that bit.
FW_TEST(SlmLinkMon, PauseResumeByPersona) {
  Monitor M(chip);
  const struct {
    uint8_t persona;
    bool acts;
  } rows[] = {{0, true}, {2, true}, {1, false}};
  for (const auto& r : rows) {
    M.bss(0).halBssPersona = r.persona;
    M.on([&] { PeerLinkMonStart(&M.bss(0)); });
    M.rec().linkMonWord = 1u << 30;
    M.on([&] { Common_PauseResumeLinkMonitor(0, 0); });
    EXPECT_EQ(M.rec().linkMonWord & SLM_LINK_MON_PAUSED, r.acts ? SLM_LINK_MON_PAUSED : 0u) << int(r.persona);
    EXPECT_NE(M.rec().linkMonWord & 1u << 30, 0u) << int(r.persona);
    EXPECT_EQ(M.timer().active, !r.acts) << int(r.persona);
    M.on([&] { Common_PauseResumeLinkMonitor(0, 1); });
    EXPECT_EQ(M.rec().linkMonWord & SLM_LINK_MON_PAUSED, 0u) << int(r.persona);
    EXPECT_TRUE(M.timer().active) << int(r.persona);
    M.rec().linkMonWord |= 0x1234;
    M.on([&] { PeerLinkMonStop(&M.bss(0)); });
    EXPECT_EQ(M.rec().linkMonWord, 1u << 30) << int(r.persona);
  }
  M.bss(0).halBssPersona = 0;
  // BSS 1 is not valid: not even the pause's log line.
  M.on([&] { Common_PauseResumeLinkMonitor(1, 0); });
  EXPECT_FALSE(wlan_test::logged("Pause the timer for the Bss:1"));
  EXPECT_TRUE(wlan_test::logged("Pause the timer for the Bss:0 Persona:0"));
}

// The expiry's handler with a maximum of 0 reports nothing; otherwise it reports and
// lets the next beacon reach the host again (bit 0 of the beacon word cleared, the
// rest kept). A TIM for a BSS entry that names index 2 is refused.
FW_TEST(SlmLinkMon, HandlerLimitsAndTheTimsBssIndex) {
  Monitor M(chip);
  M.rec().maxMissedBeacons = 0;
  const uint32_t losses = M.link_losses();
  M.on([&] {
    uint8_t params[SLM_JOB_LEN - 4] = {0};
    PeerLinkMonHdlr(params);
  });
  EXPECT_TRUE(wlan_test::logged("PeerLinkMonHdlr: MaxMissBeacon is Zero!"));
  EXPECT_EQ(M.link_losses(), losses);
  M.rec().maxMissedBeacons = 10;
  M.rec().ps.beaconWord = 0x7;
  M.on([&] {
    uint8_t params[SLM_JOB_LEN - 4] = {0};
    PeerLinkMonHdlr(params);
  });
  EXPECT_EQ(M.link_losses(), losses + 1);
  EXPECT_EQ(M.rec().ps.beaconWord, 0x6u);
  EXPECT_EQ(M.timer().period, 1000u) << "the full period again";
  tHalBssEntry other = M.bss(0);
  other.bssIdx = 2;
  M.on([&] { slmCommonTimIntrHandler(&other, 54); });
  EXPECT_TRUE(wlan_test::logged("TIM Intr :Unknown Bss Ctxt"));
  EXPECT_TRUE(M.tx.take().empty());
}

// Two weak-link jobs for one station: two TX_FAIL_IND at the host with
// sequence 0 then 1 and the station's address.
FW_TEST(SlmIndications, WeakLinkReachesTheHost) {
  Net N(chip);
  N.rig.apps.read_packets(N.rig.wlan);
  N.on([&] {
    uint8_t job[SLM_JOB_LEN] = {SLM_JOB_WEAK_STA_LINK_IND};
    job[4] = kAp;
    slmJobPost(job, 1);
    slmJobPost(job, 1);
  });
  N.chip.run_until_idle();
  std::vector<std::vector<uint8_t>> inds;
  for (auto& p : N.rig.apps.read_packets(N.rig.wlan))
    if (p.size() >= 2 && (p[0] | p[1] << 8) == WLAN_HAL_TX_FAIL_IND) inds.push_back(p);
  ASSERT_EQ(inds.size(), 2u);
  for (uint16_t i = 0; i < 2; ++i) {
    const std::vector<uint8_t>& m = inds[i];
    ASSERT_EQ(m.size(), 18u);
    EXPECT_EQ(hal_bytes::ld32(&m[4]), 18u);
    EXPECT_EQ(hal_bytes::ld16(&m[8]), i);
    EXPECT_EQ(hal_bytes::ld16(&m[10]), kAp);
    EXPECT_TRUE(std::equal(m.begin() + 12, m.end(), slm_net::kApMac));
  }
}

// A TIM in full power sends a NULL frame through the PM frame sender, unless the
// defer queue already holds one of the TIM source; in power save nothing is sent.
// Two debug-information requests in quick succession post one job 69.
FW_TEST(SlmIndications, TimInFullPowerAndDebugInfo) {
  Net N(chip);
  N.on([&] { slmCommonTimIntrHandler(&N.bss(0), 54); });
  N.chip.run_for(sim::Clock::kTicksPerSecond / 1000);  // the frame goes out; its timeout is 500 ms away
  std::vector<sim::TxFrame> sent = N.tx.take();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].frame.size(), 24u);
  EXPECT_EQ(sent[0].frame[0], 0x48);
  EXPECT_TRUE(std::equal(sent[0].frame.begin() + 4, sent[0].frame.begin() + 10, slm_net::kApMac));
  EXPECT_EQ(gSlmPmDeferQueue.pmSendSource, PM_SRC_TIM_WAKE);
  EXPECT_TRUE(wlan_test::logged("TIM Set in Full Power Mode. Send Null data\n"));
  // While that frame is in flight a second TIM queues one; a third finds it queued.
  N.on([&] { slmCommonTimIntrHandler(&N.bss(0), 69); });
  const uint8_t queued = gSlmPmDeferQueue.writeIdx;
  N.on([&] { slmCommonTimIntrHandler(&N.bss(0), 69); });
  EXPECT_EQ(gSlmPmDeferQueue.writeIdx, queued);
  N.rec().pwr.uBssPsFlags = 1;
  N.on([&] { slmCommonTimIntrHandler(&N.bss(0), 54); });
  EXPECT_EQ(gSlmPmDeferQueue.writeIdx, queued);
  EXPECT_TRUE(N.tx.take().empty());
  N.on([&] { slmCommonTimIntrHandler(nullptr, 54); });
  EXPECT_TRUE(wlan_test::logged("TIM Intr :Unknown Bss Ctxt"));

  const uint32_t hist = slm_test::history_mark();
  N.rig.apps.read_packets(N.rig.wlan);
  N.on([&] {
    Common_PostSendDebugInfoJob(3, 7);
    Common_PostSendDebugInfoJob(4, 8);
  });
  N.chip.run_until_idle();
  const std::vector<uint32_t> jobs = slm_test::jobs_since(hist);
  EXPECT_EQ(std::count(jobs.begin(), jobs.end(), SLM_JOB_SEND_DEBUG_INFO), 1);
  // Job 69 hands its reason and value to the HAL's debug register dump (259).
  const auto infos = hal_ps_test::debug_infos(N.rig.apps.read_packets(N.rig.wlan));
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0], std::make_pair(3u, 7u));
}

}  // namespace
