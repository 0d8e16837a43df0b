// TDLS peer U-APSD, the buffer side, on the chip model: the peer's PM bit from its
// frames, the PTI announced through the access point for a frame held for the
// sleeping peer (read by tshark), the PTR and its time-out reported to the host, and
// the peer's trigger frames programming the BTQM service period.
#include "slm_tdls_test_support.h"

namespace {

using namespace tdls_test;

struct Buffer : Tdls {
  explicit Buffer(sim::Chip& c) : Tdls(c, 0) {
    gSlmTdlsSysCfg.bufferStaCapable = 1;
    gSlmTdlsSysCfg.tdlsPuIndicationWindow = 10;  // 1 s
    gSlmTdlsSysCfg.tdlsPtrTimeoutMs = 500;
    halTdls.peer[kPeer].trigEnbQidMask = 0x03;
    EXPECT_EQ(cmd(1), 0u);
    receive_rpe(qos_data(0x10, 0));  // the peer's PM 1 frame
    EXPECT_EQ(slmCommonGetStaPrivInfo(kPeer)->inPS, 1);
    tx.take();
    bmu().take_host_frames();
    host();
  }
  // A QoS data frame for the peer in a transmit BD, handed to the TX controller.
  void send_to_peer(uint8_t tid) {
    Bytes f(26 + 8, 0);
    f[0] = 0x88;
    std::memcpy(&f[4], kPeerMac, 6);
    std::memcpy(&f[10], kMe, 6);
    std::memcpy(&f[16], kApMac, 6);
    f[24] = tid;
    const uint32_t bd = rx.take_free_bd();
    ASSERT_NE(bd, 0u);
    uint8_t* b = bmu().bd_bytes(bd);
    std::memset(b, 0, 128);
    const Bytes stored = sim::air_to_bd_order(f);
    std::memcpy(b + 44, stored.data(), stored.size());
    const uint32_t w3 = (44u + 26) << 7 | 44u << 16 | 26u << 24, w4 = uint32_t{tid} << 8 | 34u << 16,
                   w5 = uint32_t{kPeer} << 16;
    std::memcpy(b + 12, &w3, 4);
    std::memcpy(b + 16, &w4, 4);
    std::memcpy(b + 20, &w5, 4);
    uint8_t image[128];
    std::memcpy(image, b, 128);
    briefly([&] { slmTdlsTxController(static_cast<uint16_t>(bd), image); });
  }
  Bytes ptr_from_peer(uint8_t token) {
    return action_frame(0, kMe, kPeerMac, kApMac, cat({9, token}, link_id(kMe, kPeerMac)));
  }
  // The TDLS indications (host message 202) since the last look: their reason codes.
  std::vector<uint16_t> indications() {
    std::vector<uint16_t> out;
    for (const Bytes& m : host())
      if (m.size() >= 16 && (m[0] | m[1] << 8) == 202 && m[10] == kPeer) out.push_back(static_cast<uint16_t>(m[14]));
    return out;
  }
};

// The first frame for the sleeping peer: a PTI through the access point with the
// buffer-status bit of the frame's access category; the frame itself is queued.
FW_TEST(SlmTdlsBuffer, FirstFrameSendsAPtiThroughTheAccessPoint) {
  Buffer B(chip);
  B.ms(1500);  // more than one indication window (10 x 100 ms) since the last service period
  B.send_to_peer(5);
  std::vector<sim::TxFrame> f = B.tx.take();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].queue, 6u);
  EXPECT_EQ(f[1].queue, 25u) << "the data frame";
  const Bytes& p = f[0].frame;
  ASSERT_GE(p.size(), 26u + 35u);
  EXPECT_EQ(p[1] & 0x03, 0x01) << "To DS";
  EXPECT_TRUE(std::equal(kApMac, kApMac + 6, p.begin() + 4)) << "Address 1 the BSSID";
  EXPECT_TRUE(std::equal(kPeerMac, kPeerMac + 6, p.begin() + 16)) << "Address 3 the peer";
  EXPECT_EQ(B.peer().dialogToken, 1);
  if (p2p_test::have_tshark()) {
    EXPECT_EQ(p2p_test::dissect(p, "-e wlan.fixed.action_code -e wlan.fixed.dialog_token "
                                   "-e wlan.pu_buffer_status.ac_be -e wlan.pu_buffer_status.ac_vi"),
              "4,0x01,0,1");
  }
  EXPECT_EQ(B.reg(0xfb081464) & 0xff00, 0u) << "the transmitter is released";
}

// The PTI's Link Identifier names the peer as initiator when the HAL's record says the
// peer set the link up (the host's peer flag), else this station.
FW_TEST(SlmTdlsBuffer, PtiLinkIdentifierFollowsTheInitiatorFlag) {
  Buffer B(chip);
  auto initiator = [&](uint8_t flag) {
    halTdls.peer[kPeer].peerFlag = flag;
    B.briefly([] { slmTdlsPreparePtiFrameTemplate(kPeer); });
    const uint8_t* t = gSlmTdlsStaPriv[kPeer].ptiTemplate;
    for (uint32_t i = 0; i + 14 <= SLM_TDLS_TEMPLATE_LEN; ++i)
      if (t[i] == 101 && t[i + 1] == 18 && std::equal(kApMac, kApMac + 6, t + i + 2)) return Bytes(t + i + 8, t + i + 14);
    return Bytes();
  };
  EXPECT_EQ(initiator(0), Bytes(kMe, kMe + 6));
  EXPECT_EQ(initiator(1), Bytes(kPeerMac, kPeerMac + 6));
  halTdls.peer[kPeer].peerFlag = 0;
}

// No PTR within its time-out: the HAL gets 542 with reason 25 and tells the host;
// a PTR whose token is one lower does not stop the timer.
FW_TEST(SlmTdlsBuffer, NoPtrIsReportedToTheHost) {
  Buffer B(chip);
  B.ms(1500);
  B.send_to_peer(0);
  B.tx.take();
  B.receive(B.ptr_from_peer(0), kPeer);
  EXPECT_TRUE(logged_any("Invalid PTR frame recieved"));
  EXPECT_TRUE(B.indications().empty());
  B.ms(600);
  EXPECT_EQ(B.indications(), std::vector<uint16_t>{25});
}

// The right PTR stops the timer and ends a service period: the next frames within
// the window arm the PTI window timer once instead of sending a PTI.
FW_TEST(SlmTdlsBuffer, PtrStopsTheTimerAndOpensTheWindow) {
  Buffer B(chip);
  B.ms(1500);
  B.send_to_peer(0);
  B.tx.take();
  B.receive(B.ptr_from_peer(1), kPeer);
  EXPECT_TRUE(logged_any("correct PTR frame recieved"));
  B.ms(600);
  EXPECT_TRUE(B.indications().empty());
  B.send_to_peer(0);
  EXPECT_EQ(B.peer().ptiTimerRunning, 1);
  B.send_to_peer(0);
  EXPECT_TRUE(logged_any("PTI timer is already running"));
  for (const sim::TxFrame& f : B.tx.take()) EXPECT_NE(f.queue, 6u) << "no PTI within the window";
  B.ms(1100);
  EXPECT_EQ(B.peer().ptiTimerRunning, 0) << "the window ended";
}

// A trigger frame with nothing buffered: the service period is programmed from the
// peer's masks (maxSPLen 0: 7 in bits 8-10) and closed by a QoS NULL with EOSP.
FW_TEST(SlmTdlsBuffer, TriggerFrameProgramsTheServicePeriod) {
  Buffer B(chip);
  B.receive_rpe(qos_data(0x10, 0));  // PM 1 again: a trigger
  std::vector<sim::TxFrame> f = B.tx.take();
  ASSERT_EQ(f.size(), 1u);
  const Bytes& n = f[0].frame;
  ASSERT_GE(n.size(), 26u);
  EXPECT_EQ(n[0], 0xc8);
  EXPECT_TRUE(n[24] & 0x10) << "EOSP";
  EXPECT_TRUE(std::equal(kPeerMac, kPeerMac + 6, n.begin() + 4));
  EXPECT_EQ(B.reg(0xfb08017c), 0x000f0003u);
  const uint32_t c2 = B.reg(0xfb080178);
  EXPECT_EQ(c2 >> 8 & 7, 7u);
  EXPECT_EQ(c2 & (1u << 12 | 1u << 14), 1u << 12 | 1u << 14);
  EXPECT_EQ(c2 & (1u << 4 | 1u << 13), 0u);
  // The peer wakes (PM 0): it is no longer marked asleep.
  B.receive_rpe(qos_data(0, 0));
  EXPECT_EQ(slmCommonGetStaPrivInfo(kPeer)->inPS, 0);
}

}  // namespace
