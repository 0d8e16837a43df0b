// TDLS peer U-APSD, the sleeping side, on the chip model: the link set up by the
// HAL's 0x13D, the inactivity timer on virtual time, the QoS NULL read back by the
// transmit reader and completed through the TX status.
#include "slm_dump_test_support.h"
#include "slm_tdls_test_support.h"
#include "pwrsave_ctx.h"
#include "slm_tx.h"

namespace {

using namespace tdls_test;

// The host's link-established request (198) fills the HAL's record of the peer that the
// TDLS code reads: a peer without U-APSD queues leaves the firmware out of the data
// path, one with them puts it in, and the state log shows the service period asked.
FW_TEST(SlmTdls, HostLinkRequestFillsThePeerRecord) {
  Tdls T(chip, 0);
  halTdls.peer[kPeer] = tHalTdlsPeer{0, 0, 0, 0, 0, 255};
  auto link = [&](uint8_t uapsd) {
    std::vector<uint8_t> m = wlan_test::hal_msg(198, 178);
    m[8] = kPeer;
    m[11] = uapsd;  // bits 0-3 the access categories, bits 5-6 the maximum service period
    m[12] = 1;      // buffer-STA support
    T.rig.send(m);
    uint32_t status = ~0u;
    for (const auto& p : T.rig.apps.read_packets(T.rig.wlan))
      if ((p[0] | p[1] << 8) == 199) status = hal_bytes::ld32(p.data() + 8);
    return status;
  };
  ASSERT_EQ(link(0), 0u);
  EXPECT_FALSE(slmFwDataPathMask & (1u << SLM_FWDP_TDLS));
  ASSERT_EQ(link(0x0f | 2 << 5), 0u);
  EXPECT_TRUE(slmFwDataPathMask & (1u << SLM_FWDP_TDLS)) << "the peer has U-APSD queues";
  const uint32_t before = wlan_test::logged_count("maxSpLen:2");
  dump_test::dump(T.rig, 35, 4, kPeer);
  EXPECT_EQ(wlan_test::logged_count("maxSpLen:2"), before + 1);
}

FW_TEST(SlmTdls, QuietPeriodPutsTheStationToSleep) {
  Tdls T(chip);
  ASSERT_EQ(T.cmd(1), 0u);
  EXPECT_TRUE(slmFwDataPathMask & (1u << SLM_FWDP_TDLS)) << "the peer has U-APSD queues";
  EXPECT_EQ(T.reg(0xfb0818f8) & 0xff, 7u);
  EXPECT_TRUE(gPwrSaveGlobalCtx.uPsFlags & PS_FLAG_NO_PWRDOWN) << "the link forbids the chip's power-down";
  T.ms(800);
  EXPECT_TRUE(T.tx.take().empty());
  T.ms(300);
  std::vector<sim::TxFrame> f = T.tx.take();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_TRUE(Tdls::qos_null_to_peer(f[0]));
  EXPECT_EQ(T.state(), 1);
  T.complete(0);
  EXPECT_EQ(T.state(), 3);
  T.ms(3000);
  EXPECT_TRUE(T.tx.take().empty()) << "asleep: the timer stays off";
  ASSERT_EQ(T.cmd(2), 0u);
  EXPECT_TRUE(slmFwDataPathMask & (1u << SLM_FWDP_TDLS)) << "the peer still has U-APSD queues";
  EXPECT_FALSE(gPwrSaveGlobalCtx.uPsFlags & PS_FLAG_NO_PWRDOWN) << "the teardown allows it again";
  T.sta(kPeer).flags &= ~1;  // the HAL deletes the peer's station
  ASSERT_EQ(T.cmd(2), 0u);
  EXPECT_FALSE(slmFwDataPathMask & (1u << SLM_FWDP_TDLS));
}

// The quiet period is the configured inactivity time to the millisecond: nothing 1 ms
// before 1,000 ms after the set-up, the QoS NULL half a millisecond after.
FW_TEST(SlmTdls, InactivityPeriodIsTheConfiguredTime) {
  Tdls T(chip);
  constexpr uint64_t kTicksPerMs = sim::Clock::kTicksPerSecond / 1000;
  const uint64_t before = chip.clock().now();
  uint32_t status = 9;
  T.briefly([&] { status = Tdls::send_cmd(1); });
  ASSERT_EQ(status, 0u);
  chip.run_for(before + 999 * kTicksPerMs - chip.clock().now());
  EXPECT_TRUE(T.tx.take().empty());
  chip.run_for(before + 1000 * kTicksPerMs + kTicksPerMs / 2 - chip.clock().now());
  std::vector<sim::TxFrame> f = T.tx.take();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_TRUE(Tdls::qos_null_to_peer(f[0]));
}

FW_TEST(SlmTdls, TrafficInEveryPeriodKeepsItAwake) {
  Tdls T(chip);
  ASSERT_EQ(T.cmd(1), 0u);
  for (int i = 0; i < 4; ++i) {
    T.on([] { ++gSlmTdlsStaPriv[kPeer].currentTxRxFrameCount; });
    T.ms(1000);
  }
  EXPECT_TRUE(T.tx.take().empty());
  EXPECT_EQ(T.state(), 0);
  T.ms(1000);
  EXPECT_EQ(T.tx.take().size(), 1u) << "the first quiet period";
}

FW_TEST(SlmTdls, InactivityTimeZeroNeverSleeps) {
  Tdls T(chip, 0);
  ASSERT_EQ(T.cmd(1), 0u);
  T.ms(5000);
  EXPECT_TRUE(T.tx.take().empty());
  EXPECT_EQ(T.state(), 0);
}

// A PM 1 frame that fails returns to awake and re-arms the timer; one that times out keeps the state.
FW_TEST(SlmTdls, FailedPm1ReturnsToAwake) {
  Tdls T(chip);
  ASSERT_EQ(T.cmd(1), 0u);
  T.ms(1010);
  for (int i = 0; i < 5; ++i) {  // the frame and its four resends
    ASSERT_EQ(T.tx.take().size(), 1u);
    T.complete(3);
  }
  EXPECT_EQ(T.state(), 0);
  T.ms(1010);
  std::vector<sim::TxFrame> f = T.tx.take();
  ASSERT_EQ(f.size(), 1u) << "the next quiet period tries again";
  EXPECT_EQ(T.state(), 1);
  T.on([] { slmTdlsPuapsdTxComplete(1, kPeer); });
  EXPECT_EQ(T.state(), 1) << "a time-out keeps the state";
}

FW_TEST(SlmTdls, TestHookSendsTheNullAndStopsTheTimer) {
  Tdls T(chip);
  ASSERT_EQ(T.cmd(1), 0u);
  // The dump command's entry: a station index that names no valid station is refused.
  uint32_t refused = 0, sent = 9;
  T.on([&] {
    refused = slmTdlsSendNullFrmWithPm(SLM_TDLS_STAS, 1);
    sent = slmTdlsSendNullFrmWithPm(kPeer, 1);
  });
  EXPECT_EQ(refused, 5u);
  EXPECT_EQ(sent, 0u);
  T.ms(1);
  std::vector<sim::TxFrame> f = T.tx.take();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_TRUE(Tdls::qos_null_to_peer(f[0]));
  T.complete(0);
  T.ms(3000);
  EXPECT_TRUE(T.tx.take().empty()) << "the inactivity timer was stopped";
}


// --- PTI, PTR and service periods of the sleeping side ----------------------------------------

Bytes pti_from_peer(uint8_t token) {
  return action_frame(0x02, kMe, kApMac, kPeerMac, cat(cat({4, token}, link_id(kPeerMac, kMe)), {106, 1, 0x02}));
}

// A PTI relayed by the access point while this station sleeps is answered directly
// by a PTR with the PTI's token and Link Identifier.
FW_TEST(SlmTdls, PtiWhileAsleepIsAnsweredByPtr) {
  Tdls T(chip);
  T.sleep();
  T.host();
  T.receive(pti_from_peer(0x37), kAp);
  std::vector<sim::TxFrame> f = T.sent6();
  ASSERT_EQ(f.size(), 1u);
  const Bytes& r = f[0].frame;
  ASSERT_GE(r.size(), 26u + 32u);
  EXPECT_EQ(r[1] & 0x03, 0) << "sent directly: no DS bits";
  EXPECT_TRUE(std::equal(kPeerMac, kPeerMac + 6, r.begin() + 4));
  EXPECT_TRUE(std::equal(kMe, kMe + 6, r.begin() + 10));
  EXPECT_TRUE(std::equal(kApMac, kApMac + 6, r.begin() + 16)) << "Address 3 the BSSID";
  // The body after the LLC/SNAP header, payload type and category: action 9, the PTI's
  // dialog token, then the Link Identifier (element 101, length 18) copied from the PTI.
  const size_t body = (r[0] & 0x80) ? 26 : 24;
  EXPECT_EQ(r[body + 10], 9);
  EXPECT_EQ(r[body + 11], 0x37);
  EXPECT_EQ(r[body + 12], 101);
  EXPECT_EQ(r[body + 13], 18);
  EXPECT_TRUE(std::equal(kApMac, kApMac + 6, r.begin() + body + 14));
  EXPECT_TRUE(std::equal(kPeerMac, kPeerMac + 6, r.begin() + body + 20)) << "the peer set the link up";
  EXPECT_TRUE(std::equal(kMe, kMe + 6, r.begin() + body + 26));
  EXPECT_TRUE(T.bmu().take_host_frames().empty()) << "the PTI is consumed";
  if (p2p_test::have_tshark()) {
    EXPECT_EQ(p2p_test::dissect(r, "-e wlan.fixed.action_code -e wlan.fixed.dialog_token -e wlan.link_id.bssid "
                                   "-e wlan.link_id.init_sta -e wlan.link_id.resp_sta"),
              "9,0x37,02:00:00:00:5b:00,02:00:00:00:7c:06,02:00:00:00:5b:01");
  }
}

// Awake, the PTI is dropped and its BD freed; a frame too short for its action code
// is not a TDLS frame and goes on to the host.
FW_TEST(SlmTdls, PtiWhileAwakeAndShortFramesAreNotAnswered) {
  Tdls T(chip);
  ASSERT_EQ(T.cmd(1), 0u);
  T.bmu().take_host_frames();
  T.receive(pti_from_peer(1), kAp);
  EXPECT_TRUE(T.sent6().empty());
  EXPECT_TRUE(logged_any("PTI frame (Action Type 4) from TDLS peer 6 dropped"));
  EXPECT_TRUE(T.bmu().take_host_frames().empty());
  Bytes cut = pti_from_peer(1);
  cut.resize(26 + 10);  // the LLC/SNAP, payload type and category, no action code
  T.receive(cut, kAp);
  EXPECT_TRUE(T.sent6().empty());
  EXPECT_EQ(T.bmu().take_host_frames().size(), 1u);
  EXPECT_TRUE(wlan_test::pools_full());
}

// Asleep, frames of service periods are counted up to each EOSP: more than the
// threshold (2) wakes the station with a PM 0 QoS NULL.
void service_period(sim::Chip& chip, int moreData, bool wakes) {
  Tdls T(chip);
  T.sleep();
  for (int i = 0; i < moreData; ++i) T.receive_rpe(qos_data(0x20, 0));
  EXPECT_EQ(T.peer().tdlsRxFrameInServicePeriod, static_cast<uint32_t>(moreData));
  T.receive_rpe(qos_data(0, 0x10));
  EXPECT_EQ(T.peer().tdlsRxFrameInServicePeriod, 0u) << "restarts after every EOSP";
  std::vector<sim::TxFrame> f = T.tx.take();
  if (!wakes) {
    EXPECT_TRUE(f.empty());
    EXPECT_EQ(T.state(), 3);
    return;
  }
  ASSERT_EQ(f.size(), 1u);
  EXPECT_TRUE(Tdls::qos_null_to_peer(f[0]));
  EXPECT_EQ(T.state(), 2);
  T.complete(0);
  EXPECT_EQ(T.state(), 0);
}
FW_TEST(SlmTdls, ThreeFramesOfAServicePeriodWake) { service_period(chip, 2, true); }
FW_TEST(SlmTdls, TwoFramesOfAServicePeriodDoNotWake) { service_period(chip, 1, false); }

// The PTI goes through the access point: ToDS, the BSSID, this station and the peer,
// QoS data for a QoS peer, the next dialog token, a Link Identifier with the station that
// set the link up as initiator, and the buffer status bits per access category; its BD
// names the access point's station on queue 4 (8 for a non-QoS access point).
FW_TEST(SlmTdls, PtiThroughTheAccessPoint) {
  Tdls T(chip);
  struct Row {
    const char* what;
    uint8_t peerFlag;
    bool apQos;
    uint8_t status;
    const char* fields;
    uint32_t queue;
  } rows[] = {
      {"this station set the link up", 0, true, 0x5,
       "0x01,02:00:00:00:5b:00,02:00:00:00:5b:01,02:00:00:00:7c:06,4,0x01,"
       "02:00:00:00:5b:00,02:00:00:00:5b:01,02:00:00:00:7c:06",
       4},
      {"the peer set it up, a non-QoS access point", 1, false, 0xa,
       "0x01,02:00:00:00:5b:00,02:00:00:00:5b:01,02:00:00:00:7c:06,4,0x01,"
       "02:00:00:00:5b:00,02:00:00:00:7c:06,02:00:00:00:5b:01",
       8},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    halTdls.peer[kPeer].peerFlag = r.peerFlag;
    T.sta(kAp).flags = static_cast<uint8_t>(r.apQos ? T.sta(kAp).flags | 0x10 : T.sta(kAp).flags & ~0x10);
    ASSERT_EQ(T.cmd(1), 0u);
    T.tx.take();
    uint32_t rc = 9;
    T.briefly([&] { rc = slmTdlsSendPtiFrame(kPeer, r.status); });
    ASSERT_EQ(rc, 0u);
    std::vector<sim::TxFrame> f = T.sent6();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].frame[0], 0x88) << "QoS data to a QoS peer";
    EXPECT_EQ(f[0].frame.size(), 26u + 35u);
    const uint32_t w5 = hal_bytes::ld32(f[0].bd_bytes.data() + 20);
    EXPECT_EQ(w5 >> 7 & 0x1f, r.queue);
    EXPECT_EQ(w5 >> 16 & 0xff, kAp);
    if (p2p_test::have_tshark()) {
      EXPECT_EQ(p2p_test::dissect(f[0].frame, "-e wlan.fc.ds -e wlan.ra -e wlan.ta -e wlan.da -e wlan.fixed.action_code "
                                              "-e wlan.fixed.dialog_token -e wlan.link_id.bssid "
                                              "-e wlan.link_id.init_sta -e wlan.link_id.resp_sta"),
                r.fields);
      const std::string bits = std::string(r.status & 1 ? "1" : "0") + "," + (r.status & 2 ? "1" : "0") + "," +
                               (r.status & 4 ? "1" : "0") + "," + (r.status & 8 ? "1" : "0");
      EXPECT_EQ(p2p_test::dissect(f[0].frame, "-e wlan.pu_buffer_status.ac_bk -e wlan.pu_buffer_status.ac_be "
                                              "-e wlan.pu_buffer_status.ac_vi -e wlan.pu_buffer_status.ac_vo"),
                bits);
    }
    // The next PTI takes the next token.
    T.briefly([&] { rc = slmTdlsSendPtiFrame(kPeer, r.status); });
    f = T.sent6();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].frame[26 + 11], 2);
  }
  uint32_t rc = 9;
  T.on([&] { rc = slmTdlsSendPtiFrame(SLM_TDLS_STAS, 1); });
  EXPECT_EQ(rc, 1u);
  EXPECT_TRUE(logged_any("no PTI template for sta"));
}

// The QoS NULL multi-channel concurrency sends to the peer: no DS bits, the peer, this
// station and the BSSID, the TID given; the TDLS indication to the HAL (542) carries the
// station, the status and reason 25 for an argument of 1.
FW_TEST(SlmTdls, QosNullToThePeerAndTheIndication) {
  Tdls T(chip);
  ASSERT_EQ(T.cmd(1), 0u);
  T.tx.take();
  uint32_t rc = 9;
  T.briefly([&] { rc = slmTdlsSendQoSNullFrm(kPeer, 5); });
  ASSERT_EQ(rc, 0u);
  std::vector<sim::TxFrame> f = T.sent6();
  ASSERT_EQ(f.size(), 1u);
  ASSERT_EQ(f[0].frame.size(), 26u);
  EXPECT_EQ(f[0].frame[0], 0xc8);
  EXPECT_EQ(f[0].frame[1] & 0x03, 0);
  EXPECT_TRUE(std::equal(kPeerMac, kPeerMac + 6, f[0].frame.begin() + 4));
  EXPECT_TRUE(std::equal(kMe, kMe + 6, f[0].frame.begin() + 10));
  EXPECT_TRUE(std::equal(kApMac, kApMac + 6, f[0].frame.begin() + 16));
  EXPECT_EQ(f[0].frame[24] & 0x0f, 5);
  EXPECT_EQ(f[0].bd_bytes[3], 0x19) << "the transmit BD's byte 3";
  T.on([&] { rc = slmTdlsSendQoSNullFrm(SLM_TDLS_STAS, 0); });
  EXPECT_EQ(rc, 1u);
  // The HAL logs the indication it takes: the station, the status and the reason.
  WLAN_LogSetMask(WLAN_MODULE_HAL, 6, 1);
  T.on([&] { slmSendTdlsIndication(kPeer, 1, 3); });
  EXPECT_TRUE(logged_any("TdlsInd stId=6 status=3 rc=25"));
  T.on([&] { slmSendTdlsIndication(kPeer, 7, 0); });
  EXPECT_TRUE(logged_any("TdlsInd stId=6 status=0 rc=7"));
}

// A PTI whose source is no TDLS peer of ours is the host's; a PTI while the peer sleeps
// too is answered by the PTR and then by delivering: a QoS NULL to the peer.
FW_TEST(SlmTdls, PtiFromAStrangerAndFromASleepingPeer) {
  Tdls T(chip);
  T.sleep();
  T.host();
  T.bmu().take_host_frames();
  const uint8_t stranger[6] = {0x02, 0, 0, 0, 0x7c, 0x09};
  T.receive(action_frame(0x02, kMe, kApMac, stranger, cat(cat({4, 1}, link_id(stranger, kMe)), {106, 1, 0x02})), kAp);
  EXPECT_TRUE(T.sent6().empty());
  EXPECT_EQ(T.bmu().take_host_frames().size(), 1u) << "not a peer's frame: the host's";
  EXPECT_FALSE(logged_any("Responding with PTR, delivering instead of buffering"));
  slmCommonGetStaPrivInfo(kPeer)->inPS = 1;
  T.receive(pti_from_peer(0x21), kAp);
  std::vector<sim::TxFrame> f = T.tx.take();
  bool ptr = false, null = false;
  for (const sim::TxFrame& t : f) {
    if (t.frame.size() > 26 + 10 && t.frame[0] == 0x88 && t.frame[26 + 10] == 9) ptr = true;
    if (Tdls::qos_null_to_peer(t)) null = true;
  }
  EXPECT_TRUE(ptr);
  EXPECT_TRUE(null) << "the peer's buffered frames are asked for";
  EXPECT_TRUE(logged_any("Responding with PTR, delivering instead of buffering"));
}

// The PM frame's completion by status and power-save state: a sent frame takes 1 to 3
// and 2 to 0 (the quiet period armed again); a time-out keeps the state; a failed or
// unsent frame takes 1 back to 0 (armed again) and 2 to 3.
FW_TEST(SlmTdls, PmFrameCompletionTable) {
  Tdls T(chip, 3);
  const struct {
    uint32_t status;
    uint8_t before, after;
    bool armed;
  } rows[] = {{0, 1, 3, false}, {0, 2, 0, true},  {0, 0, 0, false}, {0, 3, 3, false},
              {1, 1, 1, false}, {1, 2, 2, false}, {2, 1, 0, true},  {2, 2, 3, false},
              {3, 1, 0, true},  {3, 2, 3, false}, {2, 3, 3, false}, {3, 0, 0, false}};
  for (const auto& r : rows) {
    bool armed = false;
    uint32_t period = 0;
    uint8_t after = 9;
    T.briefly([&] {
      slmTdlsStaPrivInfo& p = T.peer();
      CorexTimer_Stop(&p.inactivityTimer);
      p.tdlsSelfStaPowerSaveState = r.before;
      slmTdlsPuapsdTxComplete(r.status, kPeer);
      after = p.tdlsSelfStaPowerSaveState;
      armed = p.inactivityTimer.active;
      period = p.inactivityTimer.period;
      CorexTimer_Stop(&p.inactivityTimer);
    });
    SCOPED_TRACE(testing::Message() << "status " << r.status << " state " << int(r.before));
    EXPECT_EQ(after, r.after);
    EXPECT_EQ(armed, r.armed);
    if (r.armed) {
      EXPECT_EQ(period, 3000u);
    }
  }
  EXPECT_TRUE(wlan_test::logged(" PM TRANS tx failed with time out so deliver it through PTI "));
}

// The dump's power-save line: the bitmap of peers in power save and the state.
FW_TEST(SlmTdls, DumpShowsThePeersInPowerSave) {
  Tdls T(chip);
  slmCommonGetStaPrivInfo(kPeer)->inPS = 1;
  T.peer().tdlsSelfStaPowerSaveState = 2;
  T.briefly([] { slmTdlsPrintPuapsdState(kPeer); });
  char line[80];
  std::snprintf(line, sizeof line, "[TDLS] power save sta bitmap 0%08x state 2", 1u << kPeer);
  EXPECT_TRUE(wlan_test::logged(line)) << line;
}

// The service period's BTQM programming by maximum service-period length: bits 9-10
// the length (all of bits 8-10 for 0, "all frames"), bits 12 and 14 set, bits 4 and 13
// cleared; the next word the delivery and trigger masks.
FW_TEST(SlmTdls, ServicePeriodProgrammingByLength) {
  Tdls T(chip);
  halTdls.peer[kPeer].trigEnbQidMask = 0x05;
  const struct {
    uint8_t maxSp;
    uint32_t bits;
  } rows[] = {{0, 0x700}, {1, 0x200}, {2, 0x400}, {3, 0x600}, {6, 0x400}};
  for (const auto& r : rows) {
    SCOPED_TRACE(int(r.maxSp));
    halTdls.peer[kPeer].maxSp = r.maxSp;
    slm_test::RegisterLog log(chip.memory(), {SLM_REG_STA_CONFIG_DATA, SLM_REG_STA_CONFIG_DATA + 4});
    T.briefly([] { slmTdlsBtqmSetUapsdCfg(kPeer); });
    const std::vector<uint32_t> cfg = log.values(SLM_REG_STA_CONFIG_DATA, 1u << 4 | 7u << 8 | 7u << 12);
    ASSERT_EQ(cfg.size(), 1u);
    EXPECT_EQ(cfg[0], r.bits | 1u << 12 | 1u << 14);
    EXPECT_EQ(log.values(SLM_REG_STA_CONFIG_DATA + 4), (std::vector<uint32_t>{0x0fu << 16 | 0x05u}));
  }
}

}  // namespace
