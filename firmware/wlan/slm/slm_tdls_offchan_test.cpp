// TDLS off-channel switching on the chip model: the host's start command with its
// pseudo BSS, the channel-switch request and response on the air (read by tshark),
// the initiator's and the responder's timers on virtual time, and the teardown.
#include "phy_rf_config.h"
#include "slm_rx_route.h"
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
  EXPECT_EQ(O.cmd(3, SLM_TDLS_STAS, {0, 1, 115, 36, 0}), 25u) << "no template for a station of 41";
  EXPECT_TRUE(logged_any("Preparing Channel Switch Template Failed"));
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
  // Sent at once, not through the PM-frame sender: its completion starts no switch.
  O.complete(0);
  O.ms(10);
  EXPECT_FALSE(logged_any("Tx complete interrupt for channel switch response frame is recieved"));
  EXPECT_EQ(O.peer().tdlsOffChannelState, 0);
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

// The request on the air: to the peer with no DS bits, the target channel of the send,
// the host's operating class and secondary channel offset, a Link Identifier naming the
// BSSID, this station as initiator and the peer as responder, and the timing the test
// hooks set in microseconds; the response time-out the hook sets runs the timer.
FW_TEST(SlmTdlsOffChan, RequestFieldsAndConfiguredTiming) {
  EXPECT_EQ(gSlmTdlsOffChannelCfg.switchTime, 5);
  EXPECT_EQ(gSlmTdlsOffChannelCfg.switchTimeout, 10);
  EXPECT_EQ(gSlmTdlsOffChannelCfg.rspTimeout, 10);
  EXPECT_EQ(gSlmTdlsOffChannelCfg.flags, 0);
  OffChan O(chip);
  O.on([] {
    slmTdlsSetSwitchTime(7);
    slmTdlsSetSwitchTimeout(12);
    slmTdlsSetOffChannelTiming(20);
  });
  ASSERT_EQ(O.cmd(3, kPeer, {0, 1, 116, 40, 1}), 0u);
  const tHalBssEntry& p = O.bss(1);
  EXPECT_EQ(p.channel, 40);
  EXPECT_EQ(p.cbState, 1);
  EXPECT_EQ(p.beaconInterval, 100);
  EXPECT_EQ(p.bssIdx, 1);
  uint32_t rc = 9;
  O.briefly([&] { rc = slmTdlsSendChannelSwitchRequest(kPeer, 44); });
  ASSERT_EQ(rc, 0u);
  std::vector<sim::TxFrame> f = O.sent6();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].frame[0], 0x88) << "QoS data to a QoS peer";
  EXPECT_EQ(O.peer().switchTime, 7);
  EXPECT_EQ(O.peer().switchTimeout, 12);
  if (p2p_test::have_tshark()) {
    EXPECT_EQ(p2p_test::dissect(f[0].frame, "-e wlan.ra -e wlan.ta -e wlan.bssid -e wlan.fixed.action_code "
                                            "-e wlan.fixed.target_channel -e wlan.fixed.operating_class "
                                            "-e wlan.secchanoffset"),
              "02:00:00:00:7c:06,02:00:00:00:5b:01,02:00:00:00:5b:00,5,44,116,0x01");
    EXPECT_EQ(p2p_test::dissect(f[0].frame, "-e wlan.link_id.bssid -e wlan.link_id.init_sta -e wlan.link_id.resp_sta "
                                            "-e wlan.channel_switch_timing.switch_time "
                                            "-e wlan.channel_switch_timing.switch_timeout"),
              "02:00:00:00:5b:00,02:00:00:00:5b:01,02:00:00:00:7c:06,7000,12000");
  }
  O.ms(15);
  EXPECT_FALSE(logged_any("Channel switch response frame not received")) << "the 20 ms time-out runs on";
  EXPECT_EQ(O.peer().tdlsOffchannelFrameTracker, 1);
  O.ms(10);
  EXPECT_TRUE(logged_any("Channel switch response frame not received"));
  EXPECT_EQ(O.peer().tdlsOffchannelFrameTracker, 0);
  // A stop command leaves state, tracker and role at 0 and takes the pseudo BSS from MCC.
  O.peer().tdlsOffChannelState = 2;
  O.peer().tdlsOffchannelRole = 1;
  ASSERT_EQ(O.cmd(3, kPeer, {0, 0, 116, 40, 1}), 0u);
  EXPECT_EQ(O.peer().tdlsOffChannelState, 0);
  EXPECT_EQ(O.peer().tdlsOffchannelRole, 0);
  EXPECT_EQ(slmTdlsGetOffChannelFlags() & 1, 0u);
  EXPECT_TRUE(logged_any("TDLS Off Channel stop staId 6"));
}

// The response this station sends as responder names it as the initiator too, with the
// BSSID and the peer, and goes to the peer.
FW_TEST(SlmTdlsOffChan, ResponseLinkIdentifier) {
  OffChan O(chip);
  O.receive(O.request(5000, 10000), kPeer);
  O.complete(0);
  std::vector<sim::TxFrame> f = O.sent6();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(O.peer().tdlsOffchannelFrameTracker, 3);
  if (p2p_test::have_tshark()) {
    EXPECT_EQ(p2p_test::dissect(f[0].frame, "-e wlan.ra -e wlan.ta -e wlan.bssid -e wlan.link_id.bssid "
                                            "-e wlan.link_id.init_sta -e wlan.link_id.resp_sta"),
              "02:00:00:00:7c:06,02:00:00:00:5b:01,02:00:00:00:5b:00,02:00:00:00:5b:00,02:00:00:00:5b:01,"
              "02:00:00:00:7c:06");
  }
}

// The peer's off-channel record from the link set-up: support byte, both operating
// classes and the valid channels; the first 5 GHz channel of that list is the off
// channel while the BSS is on 2.4 GHz, none from a BSS already on channel 14 or above.
FW_TEST(SlmTdlsOffChan, PeerChannelsAndTheOffChannelChoice) {
  OffChan O(chip);
  EXPECT_EQ(O.peer().tdlsOffChannelSupport, 1);
  EXPECT_EQ(O.peer().operClass, 81);
  struct Row {
    const char* what;
    uint8_t bssChannel;
    std::vector<uint8_t> channels;
    uint8_t want;
  } rows[] = {
      {"first of 36 or above", 6, {1, 11, 36, 40}, 36},
      {"35 is not 5 GHz", 6, {35, 149}, 149},
      {"no 5 GHz channel", 6, {1, 6, 11}, 0},
      {"BSS on channel 13", 13, {36}, 36},
      {"BSS on channel 14", 14, {36}, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<uint8_t> fields = {0, 2, 83, 84, static_cast<uint8_t>(r.channels.size())};
    fields.insert(fields.end(), r.channels.begin(), r.channels.end());
    ASSERT_EQ(O.cmd(1, kPeer, fields), 0u);
    EXPECT_EQ(O.peer().tdlsOffChannelSupport, 2);
    EXPECT_EQ(O.peer().operClass, 83);
    EXPECT_EQ(gSlmTdlsStaPriv[kSelf].operClass, 84);
    EXPECT_EQ(O.peer().validChannelsLen, r.channels.size());
    O.bss(0).channel = r.bssChannel;
    uint8_t got = 99;
    O.on([&] { got = slmTdlsSelectOffchannel(kPeer); });
    EXPECT_EQ(got, r.want);
    O.bss(0).channel = 6;
  }
  EXPECT_TRUE(logged_any("TDLS links is already on 5GHz channel 14 so no off channel"));
  // A channel list of 128 or more is left out.
  ASSERT_EQ(O.cmd(1, kPeer, {0, 1, 81, 81, 128, 36}), 0u);
  EXPECT_TRUE(logged_any("Invalid channel len:128"));
  EXPECT_EQ(O.peer().validChannelsLen, 0) << "a new set-up without a list";
  EXPECT_EQ(O.peer().operClass, 81) << "the rest of the record is taken";
  // A class list whose length byte ends the body: no class is read past it.
  std::vector<uint8_t> longer = {0, 1, 81, 81, 1, 36};
  longer.resize(134, 0);
  longer[133] = 3;
  ASSERT_EQ(O.cmd(1, kPeer, longer), 0u);
  EXPECT_EQ(O.peer().validChannelsLen, 1);
  EXPECT_EQ(O.peer().validOperClassesLen, 0);
}

// A received request stores its target channel and secondary offset for the switch; the
// completions name their station, and one of 41 or more is only logged.
FW_TEST(SlmTdlsOffChan, RequestStoresTheTargetAndCompletionsCheckTheStation) {
  OffChan O(chip);
  O.receive(action_frame(0, kMe, kPeerMac, kApMac,
                         cat(cat({5, 40, 116, 62, 1, 3}, link_id(kPeerMac, kMe)), OffChan::timing(5000, 10000))),
            kPeer);
  EXPECT_EQ(O.peer().offChannel, 40);
  EXPECT_EQ(O.peer().channelOffset, 3);
  EXPECT_EQ(O.peer().tdlsOffchannelFrameTracker, 2);
  EXPECT_EQ(gSlmTdlsStaPriv[kAp].tdlsOffChannelState, 1);
  EXPECT_EQ(gSlmTdlsStaPriv[kAp].offChanReqRecieveTdlsStaIdx, kPeer);
  O.on([] {
    slmTdlsOffChannelHandleTxCompleteInterrupt(PM_SRC_TDLS_OFFCHAN, 0, SLM_TDLS_STAS);
    slmTdlsOffChannelHandleTxCompleteInterrupt(PM_SRC_TDLS_CHSW_RSP, 0, SLM_TDLS_STAS);
  });
  EXPECT_TRUE(logged_any("Invalid STA index !!!!! 41"));
  EXPECT_TRUE(logged_any("Invalid staIndex !!!!! 41"));
  EXPECT_EQ(gSlmTdlsStaPriv[kAp].tdlsOffChannelState, 1) << "the access point's completion is still awaited";
  // The radio goes to the stored channel after the switch time and back to the BSS's
  // channel when nothing arrives there.
  // The access point's BTQM station is suspended (command 5) while away and resumed
  // (1, then 4) on the way back.
  const std::vector<uint32_t>& cmds = O.bmu().station(kAp).commands;
  O.complete(0);
  O.complete(0);
  const size_t before = cmds.size();
  O.ms(6);
  EXPECT_EQ(O.peer().tdlsOffChannelState, 2);
  EXPECT_EQ(halPhyState.curChannel, 40);
  EXPECT_EQ(std::vector<uint32_t>(cmds.begin() + before, cmds.end()), std::vector<uint32_t>{5});
  const size_t away = cmds.size();
  O.ms(15);
  EXPECT_EQ(O.peer().tdlsOffChannelState, 0);
  EXPECT_EQ(halPhyState.curChannel, 6);
  EXPECT_EQ(std::vector<uint32_t>(cmds.begin() + away, cmds.end()), (std::vector<uint32_t>{1, 4}));
}

// The off-channel set-up routes the peer's frames to the firmware: a routing byte other
// than 7 is changed to 7 (the register's other bits kept) through the graceful DPU
// switch; a byte already 7 is left alone, with no switch.
FW_TEST(SlmTdlsOffChan, SetUpRoutesToTheFirmwareOnce) {
  OffChan O(chip);
  constexpr uint32_t kRouting = 0xfb0818f8;
  struct Row {
    uint32_t before, after;
    bool switched;
  } rows[] = {{0x12345603u, 0x12345607u, true}, {0x12345607u, 0x12345607u, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.before);
    O.chip.memory().hw_set(kRouting, r.before);
    slm_test::RegisterLog log(O.chip.memory(), {kRouting, SLM_REG_DEQUEUE_HOLD});
    uint32_t rc = 9;
    O.on([&] { rc = slmTdlsOffChannelInit(kPeer); });
    EXPECT_EQ(rc, 0u);
    EXPECT_EQ(O.reg(kRouting), r.after);
    EXPECT_EQ(log.values(SLM_REG_DEQUEUE_HOLD).empty(), !r.switched);
    EXPECT_EQ(log.values(kRouting).empty(), !r.switched);
  }
}

}  // namespace
