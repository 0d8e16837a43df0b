// TDLS off-channel switching on the chip model: the host's start command with its
// pseudo BSS, the channel-switch request and response on the air (read by tshark),
// the initiator's and the responder's timers on virtual time, and the teardown.
#include "slm_tdls_test_support.h"

namespace {

using namespace tdls_test;

struct OffChan : Tdls {
  explicit OffChan(sim::Chip& c, uint8_t support = 1) : Tdls(c, 0) {
    halTdls.offChannelCapable = 1;
    halTdls.peer[kPeer].pseudoBss = 1;
    halTdls.peer[kPeer].delEnbQidMask = 0;  // no U-APSD: the off channel alone holds the data path
    bss(0).channel = 6;
    // Body bytes 11-17: off-channel support, peer and self class, two valid channels.
    EXPECT_EQ(cmd(1, kPeer, {0, support, 81, 81, 2, 6, 36}), 0u);
    tx.take();
  }
  uint32_t start(uint8_t target) { return cmd(3, kPeer, {0, 1, 115, target, 0}); }
  uint32_t send_request() {
    uint32_t rc = 0;
    briefly([&] { rc = slmTdlsSendChannelSwitchRequest(kPeer, 36); });
    return rc;
  }
  static Bytes timing(uint16_t time, uint16_t timeout) {
    return {104, 4, static_cast<uint8_t>(time), static_cast<uint8_t>(time >> 8), static_cast<uint8_t>(timeout),
            static_cast<uint8_t>(timeout >> 8)};
  }
  Bytes response(uint16_t status) {
    return action_frame(0, kMe, kPeerMac, kApMac,
                        cat(cat({6, static_cast<uint8_t>(status), static_cast<uint8_t>(status >> 8)},
                                link_id(kMe, kPeerMac)),
                            timing(5000, 10000)));
  }
  Bytes request(uint16_t time, uint16_t timeout) {
    return action_frame(0, kMe, kPeerMac, kApMac,
                        cat(cat({5, 36, 115, 62, 1, 0}, link_id(kPeerMac, kMe)), timing(time, timeout)));
  }
  static std::string fields(const Bytes& f) {
    return p2p_test::dissect(f, "-e wlan.fixed.action_code -e wlan.fixed.status_code -e wlan.fixed.target_channel "
                                "-e wlan.channel_switch_timing.switch_time -e wlan.channel_switch_timing.switch_timeout");
  }
  static bool to_ap(const sim::TxFrame& f) {
    return f.frame.size() >= 24 && (f.frame[0] & 0xfc) == 0x48 && std::equal(kApMac, kApMac + 6, f.frame.begin() + 4);
  }
};

// The host starts the off channel on 36: the pseudo BSS is set up for MCC, and the
// request MCC sends carries the target and the timing in microseconds; an accepted
// response starts the 5 ms switch timer, after which MCC's switch action runs.
FW_TEST(SlmTdlsOffChan, InitiatorRequestAndAcceptedResponse) {
  OffChan O(chip);
  ASSERT_EQ(O.start(36), 0u);
  EXPECT_EQ(slmTdlsGetOffChannelFlags() & 1, 1u);
  const tHalBssEntry& p = O.bss(1);
  EXPECT_TRUE(p.flags & 1);
  EXPECT_EQ(p.channel, 36);
  EXPECT_EQ(p.peerStaIdx, kPeer);
  EXPECT_EQ(p.selfStaIdx, kSelf);
  ASSERT_EQ(O.send_request(), 0u);
  std::vector<sim::TxFrame> f = O.sent6();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].frame[1] & 0x03, 0) << "sent directly to the peer";
  if (p2p_test::have_tshark()) {
    EXPECT_EQ(OffChan::fields(f[0].frame), "5,,36,5000,10000");
  }
  EXPECT_EQ(O.peer().tdlsOffchannelFrameTracker, 1);
  EXPECT_EQ(O.peer().tdlsOffchannelRole, 1);
  O.receive(O.response(0), kPeer);
  EXPECT_EQ(O.peer().tdlsOffchannelFrameTracker, 4);
  O.ms(20);
  EXPECT_EQ(O.peer().tdlsOffchannelFrameTracker, 4) << "no response time-out after the answer";
  EXPECT_TRUE(logged_any("slmTdlsChannelSwitchTimerHandler: BssId 0 staId 6"));
}

// No response within 10 ms: back to state 0 with MCC's post-switch step; a declining
// response is logged; a target channel of 0 is refused with nothing sent.
FW_TEST(SlmTdlsOffChan, InitiatorWithoutResponseOrDeclined) {
  OffChan O(chip);
  EXPECT_EQ(O.start(0), 25u);
  EXPECT_TRUE(O.tx.take().empty());
  ASSERT_EQ(O.start(36), 0u);
  ASSERT_EQ(O.send_request(), 0u);
  O.sent6();
  O.ms(15);
  EXPECT_TRUE(logged_any("Channel switch response frame not received"));
  EXPECT_EQ(O.peer().tdlsOffchannelFrameTracker, 0);
  EXPECT_EQ(O.peer().tdlsOffchannelRole, 0);
  O.receive(O.response(0), kPeer);
  EXPECT_TRUE(logged_any("unsolicited channel switch response drop it"));
  ASSERT_EQ(O.send_request(), 0u);
  O.receive(O.response(37), kPeer);
  EXPECT_TRUE(logged_any("status decline in channel switch response"));
  // A request from the peer while ours waits for its response is dropped unanswered.
  ASSERT_EQ(O.send_request(), 0u);
  O.tx.take();
  O.receive(O.request(5000, 10000), kPeer);
  EXPECT_TRUE(O.tx.take().empty());
}

// The responder: a PM 1 NULL to the access point, on its completion the response
// through the PM-frame sender (timing in microseconds), then the switch timer moves
// to the off channel; without frames there the station returns after the time-out.
FW_TEST(SlmTdlsOffChan, ResponderAcceptsAndReturns) {
  OffChan O(chip);
  O.receive(O.request(11000, 65535), kPeer);
  std::vector<sim::TxFrame> f = O.tx.take();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_TRUE(OffChan::to_ap(f[0])) << "the PM 1 NULL";
  EXPECT_EQ(O.peer().switchTime, 11);
  EXPECT_EQ(O.peer().switchTimeout, 65);
  O.complete(0);
  f = O.sent6();
  ASSERT_EQ(f.size(), 1u);
  if (p2p_test::have_tshark()) {
    EXPECT_EQ(OffChan::fields(f[0].frame), "6,0x0000,,11000,65000");
  }
  EXPECT_EQ(O.peer().tdlsOffchannelRole, 2);
  O.complete(0);
  O.ms(15);
  EXPECT_EQ(O.peer().tdlsOffChannelState, 2) << "on the off channel after the switch time";
  O.ms(70);
  EXPECT_TRUE(logged_any("No frames received on off channel switch to base channel"));
  EXPECT_EQ(O.peer().tdlsOffChannelState, 0);
}

// Frames received on the off channel keep the station there until the access
// point's next beacon; then an unsolicited response and the return with a PM 0 NULL.
FW_TEST(SlmTdlsOffChan, FramesOnTheOffChannelKeepItThere) {
  OffChan O(chip);
  O.receive(O.request(5000, 10000), kPeer);
  O.complete(0);
  O.complete(0);
  O.ms(6);
  ASSERT_EQ(O.peer().tdlsOffChannelState, 2);
  O.tx.take();
  O.receive_rpe(qos_data(0, 0));
  O.ms(11);
  EXPECT_TRUE(logged_any("Frame received staying on off channel"));
  EXPECT_EQ(O.peer().tdlsOffChannelState, 2);
  O.ms(200);
  EXPECT_TRUE(logged_any("Staid for switching to base channel 6"));
  bool response = false, pm0 = false;
  for (const sim::TxFrame& t : O.tx.take()) {
    response = response || (t.queue == 6 && t.frame.size() > 36 && t.frame[36] == 6);
    pm0 = pm0 || OffChan::to_ap(t);
  }
  EXPECT_TRUE(response) << "the unsolicited response";
  EXPECT_TRUE(pm0) << "PM 0 to the access point";
  EXPECT_EQ(O.peer().tdlsOffChannelState, 0);
}

// Switch values below 1000 us are kept as given (and sent back as given); a peer
// that declines off channels (support 3) is answered with status 37 at once.
FW_TEST(SlmTdlsOffChan, RawValuesAndDecliningPeer) {
  OffChan O(chip, 3);
  O.receive(O.request(999, 11000), kPeer);
  EXPECT_EQ(O.peer().switchTime, 0) << "declined before anything is stored";
  std::vector<sim::TxFrame> f = O.sent6();
  ASSERT_EQ(f.size(), 1u);
  if (p2p_test::have_tshark()) {
    EXPECT_EQ(OffChan::fields(f[0].frame), "6,0x0025,,0,0");
  }
  O.peer().tdlsOffChannelSupport = 1;
  O.peer().tdlsOffchannelFrameTracker = 0;
  O.receive(O.request(999, 11000), kPeer);
  EXPECT_EQ(O.peer().switchTime, 999);
  EXPECT_EQ(O.peer().switchTimeout, 11);
  O.complete(0);
  f = O.sent6();
  ASSERT_EQ(f.size(), 1u);
  if (p2p_test::have_tshark()) {
    EXPECT_EQ(OffChan::fields(f[0].frame), "6,0x0000,,999,11000");
  }
}

// Teardown removes the pseudo BSS from MCC and releases the firmware's data path.
FW_TEST(SlmTdlsOffChan, TeardownReleasesTheOffChannel) {
  OffChan O(chip);
  EXPECT_TRUE(slmFwDataPathMask & (1u << SLM_FWDP_TDLS));
  ASSERT_EQ(O.start(36), 0u);
  ASSERT_EQ(O.cmd(2), 0u);
  EXPECT_EQ(slmTdlsGetOffChannelFlags() & 1, 0u);
  EXPECT_FALSE(slmFwDataPathMask & (1u << SLM_FWDP_TDLS));
  EXPECT_TRUE(logged_any("TDLS Off Channel stop staId 6"));
}

}  // namespace
