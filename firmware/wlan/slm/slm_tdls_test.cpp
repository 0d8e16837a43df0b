// TDLS peer U-APSD, the sleeping side, on the chip model: the link set up by the
// HAL's 0x13D, the inactivity timer on virtual time, the QoS NULL read back by the
// transmit reader and completed through the TX status.
#include "slm_dump_test_support.h"
#include "slm_tdls_test_support.h"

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
  T.sta(kPeer).flags &= ~1;  // the HAL deletes the peer's station
  ASSERT_EQ(T.cmd(2), 0u);
  EXPECT_FALSE(slmFwDataPathMask & (1u << SLM_FWDP_TDLS));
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
  T.on([] { slmTdlsTestSendNullFrm(kPeer, 1); });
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

}  // namespace
