// The station's road from the host's side only: HAL messages on "WLAN_CTRL" and frames
// through the host driver's DXE rings (sim/chip_wlan_dxe_host.h), against an access
// point on the air. Judged by tshark on the air capture, by what the access point
// heard and by what reached the host's receive ring.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "cxm_lte.h"
#include "cxm_state.h"
#include "cxm_wwan_client.h"
#include "firmware_test.h"
#include "pwrsave_init.h"
#include "wlan_air_tshark.h"
#include "wlan_station_road_test_support.h"

using namespace station_road;

// Self station, JOIN to the access point's channel, open authentication and
// association sent by the host through its management ring, CONFIG_BSS, three QoS
// data frames up and two 1500-byte frames down, and the access point's
// deauthentication reaching the host.
FW_TEST(WlanStationRoad, JoinDataAndDeauthenticationFromTheHost) {
  Road R(chip);
  const Bytes self = R.ask(add_self(), 126);
  ASSERT_EQ(ld32(self.data() + 8), 0u);
  const uint8_t selfSta = self[12], selfDpu = self[13];
  ASSERT_EQ(ld32(R.ask(join(6), 21).data() + 8), 0u);

  // Open authentication and association, as the host's own management frames.
  const sim::WlanHostDriver::TxMeta selfMeta{selfSta, selfDpu, 0, 0, 6};
  ASSERT_TRUE(R.host.send(auth_frame(), selfMeta, true));
  R.run_ms(5);
  ASSERT_EQ(R.got_of(0, 11).size(), 1u) << "the authentication answer reached the host";
  ASSERT_TRUE(R.host.send(assoc_frame(), selfMeta, true));
  R.run_ms(5);
  const std::vector<Bytes> assocRsp = R.got_of(0, 1);
  ASSERT_EQ(assocRsp.size(), 1u);
  EXPECT_EQ((assocRsp[0][28] | assocRsp[0][29] << 8) & 0x3fff, R.ap.last_aid());

  const Bytes bss = R.ask(config_bss(), 17);
  const auto* rsp = reinterpret_cast<const tHalConfigBssRsp*>(bss.data());
  ASSERT_EQ(rsp->status, 0u);
  const sim::WlanHostDriver::TxMeta apMeta{rsp->bssStaIdx, rsp->dpuDescIndx, 0, 0, 6};

  // Up: three QoS data frames of TID 0 to a server behind the access point.
  for (uint8_t i = 0; i < 3; ++i) ASSERT_TRUE(R.host.send(qos_data(0, payload(1492, i)), apMeta, false));
  R.run_ms(5);
  ASSERT_EQ(R.ap.data().size(), 3u);
  for (uint8_t i = 0; i < 3; ++i) {
    const Bytes want = payload(1492, i);
    EXPECT_TRUE(R.ap.data()[i].size() == 26 + want.size() &&
                std::equal(want.begin(), want.end(), R.ap.data()[i].begin() + 26))
        << "frame " << int{i} << " reached the access point whole";
  }
  EXPECT_EQ(R.host.tx_pending(), 0u);
  // The host's statistics of the access point's station count them (best effort).
  Bytes stats = hal_msg(46, 16);
  stats[8] = rsp->bssStaIdx;
  stats[12] = 0x2b;
  const Bytes got = R.ask(stats, 47);
  EXPECT_EQ(ld32(got.data() + 8), 0u);
  EXPECT_EQ(ld32(got.data() + 24), 3u) << "transmitted, best effort";
  EXPECT_EQ(ld32(got.data() + 28) + ld32(got.data() + 32) + ld32(got.data() + 36), 0u);

  // Down: two frames of 1500 bytes reach the host's ring intact.
  for (uint8_t i = 0; i < 2; ++i) R.ap.send_data(kSelf, payload(1492, static_cast<uint8_t>(0x40 + i)));
  R.run_ms(5);
  const std::vector<Bytes> down = R.got_of(2, 0);
  ASSERT_EQ(down.size(), 2u);
  for (uint8_t i = 0; i < 2; ++i) {
    const Bytes want = payload(1492, static_cast<uint8_t>(0x40 + i));
    ASSERT_EQ(down[i].size(), 24 + want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), down[i].begin() + 24)) << "frame " << int{i};
  }

  R.ap.deauthenticate(kSelf, 3);
  R.run_ms(5);
  ASSERT_EQ(R.got_of(0, 12).size(), 1u) << "the deauthentication reached the host";

  const std::string pcap = testing::TempDir() + "station_road.pcap";
  ASSERT_TRUE(chip.wlan().medium().write_pcap(pcap));
  const auto f = sim::tshark_fields(pcap, "wlan.fc.type != 1",
                                    {"wlan.fc.type_subtype", "wlan.ra", "wlan.ta", "wlan.da", "wlan.seq", "wlan.duration",
                                     "wlan.fcs.status", "wlan.fixed.status_code", "wlan.fixed.aid", "wlan.fixed.reason_code",
                                     "_ws.malformed"});
  std::vector<std::vector<std::string>> up, auths, assocs, deauths;
  for (const auto& r : f) {
    EXPECT_EQ(r[6], "1") << "good FCS";
    EXPECT_EQ(r[10], "") << "not malformed";
    if (r[0] == "0x0028" && r[2] == "02:00:00:00:00:31") up.push_back(r);
    if (r[0] == "0x000b") auths.push_back(r);
    if (r[0] == "0x0000" || r[0] == "0x0001") assocs.push_back(r);
    if (r[0] == "0x000c") deauths.push_back(r);
  }
  ASSERT_EQ(up.size(), 3u);
  const int seq0 = std::stoi(up[0][4]);
  for (size_t i = 0; i < up.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(up[i][1], "02:aa:00:00:00:06");
    EXPECT_EQ(up[i][3], "02:5e:00:00:00:01");
    EXPECT_EQ(std::stoi(up[i][4]), (seq0 + static_cast<int>(i)) & 0xfff) << "TID 0's numbers in turn";
    EXPECT_EQ(up[i][5], "314") << "SIFS and an ACK at 1 Mb/s";
  }
  ASSERT_EQ(auths.size(), 2u);
  EXPECT_EQ(auths[1][7], "0x0000");
  ASSERT_EQ(assocs.size(), 2u);
  EXPECT_EQ(assocs[0][2], "02:00:00:00:00:31");
  EXPECT_EQ(assocs[1][7], "0x0000");
  EXPECT_NE(assocs[1][8], "");
  ASSERT_EQ(deauths.size(), 1u);
  EXPECT_EQ(deauths[0][9], "0x0003");
  EXPECT_NE(assocs[0][4], auths[0][4]) << "the station's management frames are numbered in turn";
  EXPECT_EQ(R.unexpected_failures(), std::vector<std::string>{});
}

// Back-pressure both ways. Down: while the host holds its 4 receive buffers, the
// frames beyond them wait in the host queue and follow, in order and whole, once the
// buffers come back. Up: while the idle lists are empty a frame waits in the host's
// ring and goes on the air when units come back.
FW_TEST(WlanStationRoad, HostRingsWaitForBuffers) {
  Road R(chip, 4);
  const Bytes self = R.ask(add_self(), 126);
  ASSERT_EQ(ld32(R.ask(join(6), 21).data() + 8), 0u);
  R.host.hold_buffers(true);
  for (uint8_t i = 0; i < 7; ++i) R.ap.send_data(kSelf, payload(300, i));
  R.run_ms(5);
  EXPECT_EQ(R.got_of(2, 0).size(), 4u) << "one frame per receive buffer";
  EXPECT_EQ(chip.wlan().bmu().wq(3).nr, 3u) << "the rest wait in the host queue";
  EXPECT_GT(R.host.channels().stalls(sim::kDxeChRxLow), 0u);
  R.host.hold_buffers(false);
  R.run_ms(5);
  const std::vector<Bytes> down = R.got_of(2, 0);
  ASSERT_EQ(down.size(), 7u);
  for (uint8_t i = 0; i < 7; ++i) {
    const Bytes want = payload(300, i);
    EXPECT_TRUE(down[i].size() == 24 + want.size() && std::equal(want.begin(), want.end(), down[i].begin() + 24))
        << "frame " << int{i} << " in order and whole";
  }
  EXPECT_EQ(chip.wlan().bmu().wq(3).nr, 0u);

  // Up: no idle units.
  sim::BmuModel& bmu = chip.wlan().bmu();
  std::vector<uint32_t> kept;
  for (uint32_t q : {0u, 27u})
    while (uint32_t bd = bmu.hw_pop(q)) kept.push_back(bd);
  ASSERT_TRUE(R.host.send(auth_frame(), {self[12], self[13], 0, 0, 6}, true));
  R.run_ms(2);
  EXPECT_EQ(R.host.tx_pending(), 1u) << "the frame waits in the ring";
  EXPECT_GT(R.host.channels().stalls(sim::kDxeChTxMgmt), 0u);
  EXPECT_TRUE(R.ap.heard_of(0, 11).empty());
  for (uint32_t bd : kept) bmu.hw_push(bd < sim::kBmuCmemBds ? 27 : 0, bd);
  R.run_ms(2);
  EXPECT_EQ(R.host.tx_pending(), 0u);
  EXPECT_EQ(R.ap.heard_of(0, 11).size(), 1u) << "sent once units came back";
}

// Down frames up to the largest non-HT body (2,312 bytes, MPDU 2,336 bytes and its
// FCS) reach the host's ring whole; none ends in a receive error.
FW_TEST(WlanStationRoad, DownFramesOfTheLargestBodyReachTheHost) {
  Road R(chip);
  R.associate();
  const size_t bodies[] = {2205, 2229, 2276, 2312};
  for (size_t i = 0; i < std::size(bodies); ++i) R.ap.send_data(kSelf, payload(bodies[i] - 8, static_cast<uint8_t>(i)));
  R.run_ms(10);
  const std::vector<Bytes> down = R.got_of(2, 0);
  ASSERT_EQ(down.size(), std::size(bodies));
  for (size_t i = 0; i < std::size(bodies); ++i) {
    const Bytes want = payload(bodies[i] - 8, static_cast<uint8_t>(i));
    EXPECT_TRUE(down[i].size() == 24 + want.size() && std::equal(want.begin(), want.end(), down[i].begin() + 24))
        << "body of " << bodies[i] << " bytes";
  }
  EXPECT_EQ(R.host.rx_errors(), 0u);
}

// Power save from the host's messages: ENTER_BMPS after the association (the TBTT of
// the access point's last beacon the host saw), a PM 1 NULL acknowledged on the air,
// a frame for the dozing station buffered at the access point and announced in its
// beacons' TIM, EXIT_BMPS with its PM 0 NULL, and the buffered frame reaching the
// host's ring whole.
FW_TEST(WlanStationRoad, PowerSaveWithAFrameBufferedAtTheAccessPoint) {
  Road R(chip);
  R.tx.complete_on_air(true);
  R.ap.start_beacons(1);
  R.associate(0x100, false);  // no AID for the self station: the TIM does not wake it
  ASSERT_EQ(R.ap.last_aid(), 1);
  R.run_ms(320);
  EXPECT_EQ(R.enter_bmps(), 0u) << "ENTER_BMPS answered after the PM 1 NULL's ACK";
  EXPECT_TRUE(R.ap.dozing(kSelf));
  R.ap.send_data(kSelf, payload(1492, 0x77));
  EXPECT_EQ(R.ap.buffered(kSelf), 1u);
  R.run_ms(220);
  EXPECT_TRUE(R.got_of(2, 0).empty()) << "nothing reaches the dozing station";
  Bytes exit = hal_msg(79, 10);
  exit[8] = 1;  // with a NULL
  EXPECT_EQ(ld32(R.ask(exit, 98).data() + 8), 0u);
  R.run_ms(5);
  EXPECT_FALSE(R.ap.dozing(kSelf));
  const std::vector<Bytes> down = R.got_of(2, 0);
  ASSERT_EQ(down.size(), 1u);
  const Bytes want = payload(1492, 0x77);
  EXPECT_TRUE(down[0].size() == 24 + want.size() && std::equal(want.begin(), want.end(), down[0].begin() + 24));

  const std::string pcap = testing::TempDir() + "station_ps.pcap";
  ASSERT_TRUE(chip.wlan().medium().write_pcap(pcap));
  const auto nulls = sim::tshark_fields(pcap, "wlan.fc.type_subtype == 0x0024 && wlan.ta == 02:00:00:00:00:31",
                                        {"wlan.fc.pwrmgt", "wlan.ra", "frame.number"});
  ASSERT_EQ(nulls.size(), 2u);
  EXPECT_EQ(nulls[0][0], "1") << "PM 1: the station dozes";
  EXPECT_EQ(nulls[1][0], "0") << "PM 0: awake again";
  EXPECT_EQ(nulls[0][1], "02:aa:00:00:00:06");
  const auto acks = sim::tshark_fields(pcap, "wlan.fc.type_subtype == 0x001d && wlan.ra == 02:00:00:00:00:31",
                                       {"frame.number"});
  for (const auto& n : nulls) {
    bool acked = false;
    for (const auto& a : acks) acked = acked || std::stoi(a[0]) == std::stoi(n[2]) + 1;
    EXPECT_TRUE(acked) << "NULL " << n[2] << " acknowledged";
  }
  const auto tims = sim::tshark_fields(pcap, "wlan.fc.type_subtype == 0x0008 && wlan.tim.partial_virtual_bitmap",
                                       {"wlan.tim.partial_virtual_bitmap", "frame.number"});
  bool announced = false;
  for (const auto& t : tims) announced = announced || t[0] == "02";
  EXPECT_TRUE(announced) << "a beacon's TIM names the station's AID, 1";
  EXPECT_EQ(R.unexpected_failures(), std::vector<std::string>{});
}

// PS-Poll from the host's messages: after the association the host gives the self
// station its AID (CONFIG_STA) and asks for two PS-Polls before PM 0 (CFG 51), then
// enters BMPS. A frame for the dozing station waits at the access point, whose beacon
// TIM names the AID; the firmware answers with a PS-Poll carrying that AID, the access
// point sends the frame, and it reaches the host's ring while the station stays in
// power save (no PM 0 NULL, no EXIT_BMPS). Then the WLAN core power-collapses between
// beacons, losing the receive processor's address table, which only the register
// restore list brings back; a second frame is fetched the same way after the wake-up:
// the chip acknowledges it (its receive address was kept) and the host gets it byte for
// byte as it went on the air. tshark reads every frame clean.
FW_TEST(WlanStationRoad, PsPollFetchesAFrameBufferedAtTheAccessPoint) {
  Road R(chip);
  R.tx.complete_on_air(true);
  R.ap.start_beacons(1);
  R.associate();
  const uint16_t aid = R.aid_from_association();
  ASSERT_EQ(aid, R.ap.last_aid());
  ASSERT_NE(aid, 0);
  EXPECT_EQ(ld32(R.ask(config_sta_self(R.self_meta.sta, aid), 13).data() + 8), 0u);
  EXPECT_EQ(ld32(R.ask(update_cfg(51, 2), 49).data() + 8), 0u);
  R.run_ms(320);
  ASSERT_EQ(R.enter_bmps(), 0u);
  ASSERT_TRUE(R.ap.dozing(kSelf));
  // Each frame: buffered at the access point, fetched within a beacon interval or two;
  // what the host got and what the air carried (the access point's frame to the
  // station, without its FCS).
  auto fetch = [&](uint8_t seed) {
    R.got.clear();
    const size_t mark = chip.wlan().medium().frames().size();
    R.ap.send_data(kSelf, payload(1000, seed));
    R.run_ms(250);
    EXPECT_EQ(R.ap.buffered(kSelf), 0u) << "fetched";
    EXPECT_TRUE(R.ap.dozing(kSelf)) << "the station stays in power save";
    std::vector<Bytes> aired;
    for (size_t i = mark; i < chip.wlan().medium().frames().size(); ++i) {
      const sim::AirFrame& a = chip.wlan().medium().frames()[i];
      if (!a.sent && a.mpdu.size() > 28 && a.mpdu[0] == 0x08 && std::equal(kSelf.begin(), kSelf.end(), &a.mpdu[4]))
        aired.emplace_back(a.mpdu.begin(), a.mpdu.end() - 4);
    }
    return std::make_pair(R.got_of(2, 0), aired);
  };
  const auto [down, aired] = fetch(0x5a);
  ASSERT_EQ(down.size(), 1u);
  const Bytes want = payload(1000, 0x5a);
  EXPECT_TRUE(down[0].size() == 24 + want.size() && std::equal(want.begin(), want.end(), down[0].begin() + 24));
  ASSERT_EQ(aired.size(), 1u) << "sent once";
  EXPECT_EQ(down[0], aired[0]) << "the host got the frame as it went on the air";

  // A power collapse, then the second frame.
  const uint32_t collapses = chip.wlan().collapses();
  for (int t = 0; t < 300 && chip.wlan().collapses() == collapses; ++t) R.run_ms(1);
  ASSERT_GT(chip.wlan().collapses(), collapses) << "the core powers down between beacons";
  const auto [down2, aired2] = fetch(0x6b);
  ASSERT_EQ(down2.size(), 1u) << "the frame reached the host after the wake-up";
  ASSERT_EQ(aired2.size(), 1u) << "sent once";
  EXPECT_EQ(down2[0], aired2[0]);

  const std::string pcap = testing::TempDir() + "station_pspoll.pcap";
  ASSERT_TRUE(chip.wlan().medium().write_pcap(pcap));
  for (const auto& r : sim::tshark_fields(pcap, "frame", {"frame.number", "wlan.fcs.status", "_ws.malformed"})) {
    EXPECT_EQ(r[1], "1") << "frame " << r[0] << ": good FCS";
    EXPECT_EQ(r[2], "") << "frame " << r[0] << " not malformed";
  }
  const auto polls = sim::tshark_fields(pcap, "wlan.fc.type_subtype == 0x001a && wlan.ta == 02:00:00:00:00:31",
                                        {"wlan.aid", "wlan.bssid", "wlan.fc.pwrmgt", "frame.number"});
  ASSERT_EQ(polls.size(), 2u) << "one PS-Poll a frame: the frame's More Data 0 ends each exchange";
  const auto data = sim::tshark_fields(pcap, "wlan.fc.type_subtype == 0x0020 && wlan.ra == 02:00:00:00:00:31",
                                       {"frame.number", "wlan.fc.moredata"});
  ASSERT_EQ(data.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::stoul(polls[i][0], nullptr, 0), aid) << "the AID the access point gave";
    EXPECT_EQ(polls[i][1], "02:aa:00:00:00:06");
    EXPECT_EQ(polls[i][2], "1");
    EXPECT_GT(std::stoi(data[i][0]), std::stoi(polls[i][3])) << "the frame follows the PS-Poll";
    EXPECT_EQ(data[i][1], "0");
    const auto ack = sim::tshark_fields(
        pcap, "frame.number == " + std::to_string(std::stoi(data[i][0]) + 1) + " && wlan.fc.type_subtype == 0x001d",
        {"wlan.ra"});
    ASSERT_EQ(ack.size(), 1u) << "the chip acknowledges the frame: its receive address is in the table";
    EXPECT_EQ(ack[0][0], "02:aa:00:00:00:06");
  }
  const auto pm0 = sim::tshark_fields(
      pcap, "wlan.fc.type_subtype == 0x0024 && wlan.ta == 02:00:00:00:00:31 && wlan.fc.pwrmgt == 0", {"frame.number"});
  for (const auto& n : pm0) EXPECT_LT(std::stoi(n[0]), std::stoi(polls[0][3])) << "no PM 0 NULL after the PS-Poll";
  EXPECT_EQ(R.unexpected_failures(), std::vector<std::string>{});
}

// U-APSD from the host's messages: the station associates with U-APSD for best effort
// (WMM QoS Info), enters BMPS, sets best effort's service and delay intervals (20 ms)
// and ENTER_UAPSD with best effort trigger- and delivery-enabled. A frame for it waits
// at the access point; the firmware's periodic trigger (a QoS NULL with PM 1) opens a
// service period, the frame comes as QoS data with EOSP and reaches the host's ring.
FW_TEST(WlanStationRoad, UapsdTriggerAndEndOfServicePeriod) {
  Road R(chip);
  const sim::WlanHostDriver::TxMeta ap = R.doze_with_uapsd_for_best_effort();
  Bytes params = hal_msg(93, 23);
  params[8] = ap.sta;
  params[9] = 1;  // best effort
  params[11] = 20;  // service interval
  params[15] = 0xd0, params[16] = 0x07;  // suspend interval 2000
  params[19] = 20;  // delay interval: the trigger every 20 ms
  EXPECT_EQ(ld32(R.ask(params, 101).data() + 8), 0u);
  EXPECT_EQ(R.enter_uapsd(0x22), 0u) << "best effort: trigger (bit 1) and delivery (bit 5)";
  R.got.clear();
  R.ap.send_data(kSelf, payload(600, 0x31));
  ASSERT_EQ(R.ap.buffered(kSelf), 1u);
  R.run_ms(60);
  EXPECT_GE(R.ap.service_periods(), 1u);
  EXPECT_EQ(R.ap.buffered(kSelf), 0u);
  std::vector<Bytes> down = R.got_of(2, 8);
  ASSERT_GE(down.size(), 1u) << "the buffered frame as QoS data";
  const Bytes want = payload(600, 0x31);
  EXPECT_TRUE(down[0].size() == 26 + want.size() && std::equal(want.begin(), want.end(), down[0].begin() + 26));

  const std::string pcap = testing::TempDir() + "station_uapsd.pcap";
  ASSERT_TRUE(chip.wlan().medium().write_pcap(pcap));
  const auto triggers = sim::tshark_fields(
      pcap, "wlan.fc.type_subtype == 0x002c && wlan.ta == 02:00:00:00:00:31 && wlan.fc.pwrmgt == 1",
      {"wlan.qos.tid", "frame.number"});
  ASSERT_GE(triggers.size(), 1u) << "a QoS NULL trigger with PM 1";
  EXPECT_EQ(triggers[0][0], "0") << "best effort";
  const auto sp = sim::tshark_fields(pcap, "wlan.fc.type_subtype == 0x0028 && wlan.ra == 02:00:00:00:00:31",
                                     {"wlan.qos.eosp", "frame.number", "_ws.malformed"});
  ASSERT_GE(sp.size(), 1u);
  EXPECT_EQ(sp[0][0], "1") << "the service period ends with it";
  EXPECT_GT(std::stoi(sp[0][1]), std::stoi(triggers[0][1])) << "after the trigger";
  EXPECT_EQ(sp[0][2], "");
  EXPECT_EQ(R.unexpected_failures(), std::vector<std::string>{});
}

// U-APSD triggered by the host's own data: the station associates with U-APSD for best
// effort, enters BMPS (the core power-collapses between beacons) and ENTER_UAPSD with
// best effort trigger- and delivery-enabled (no service interval, so the firmware
// sends no periodic trigger). A frame for it
// waits at the access point; the host sends a QoS data frame of TID 0, which leaves
// with PM 1 and so is a trigger: the access point opens a service period and the
// waiting frame comes as QoS data with EOSP, before any trigger of the firmware's.
FW_TEST(WlanStationRoad, UapsdServicePeriodTriggeredByHostData) {
  Road R(chip);
  const sim::WlanHostDriver::TxMeta ap = R.doze_with_uapsd_for_best_effort();
  EXPECT_EQ(R.enter_uapsd(0x22), 0u) << "best effort: trigger (bit 1) and delivery (bit 5)";
  R.run_ms(5);
  R.got.clear();
  const size_t mark = R.chip.wlan().medium().frames().size();
  R.ap.send_data(kSelf, payload(600, 0x44));
  ASSERT_EQ(R.ap.buffered(kSelf), 1u);
  // The core may be power-collapsed: the host says it is awake (its state bit on the
  // shared state entry), which powers the chip up, before it hands over its frame.
  R.rig.apps.smsm_set(0, PWRSAVE_SMSM_HOST_AWAKE);
  ASSERT_TRUE(R.host.send(qos_data(0, payload(300, 0x21)), ap, false));
  R.run_ms(5);
  EXPECT_EQ(R.ap.service_periods(), 1u);
  EXPECT_EQ(R.ap.buffered(kSelf), 0u);
  ASSERT_FALSE(R.ap.data().empty());
  const Bytes up = R.ap.data().back(), sent = payload(300, 0x21);
  EXPECT_TRUE(up.size() == 26 + sent.size() && std::equal(sent.begin(), sent.end(), up.begin() + 26))
      << "the host's frame reached the access point";
  const std::vector<Bytes> down = R.got_of(2, 8);
  ASSERT_EQ(down.size(), 1u) << "the waiting frame as QoS data";
  const Bytes want = payload(600, 0x44);
  EXPECT_TRUE(down[0].size() == 26 + want.size() && std::equal(want.begin(), want.end(), down[0].begin() + 26));

  const std::string pcap = testing::TempDir() + "station_uapsd_host.pcap";
  ASSERT_TRUE(chip.wlan().medium().write_pcap(pcap));
  const auto f = sim::tshark_fields(pcap, "frame.number > " + std::to_string(mark) + " && wlan.fc.type == 2",
                                    {"wlan.fc.type_subtype", "wlan.ta", "wlan.fc.pwrmgt", "wlan.qos.tid", "wlan.qos.eosp",
                                     "_ws.malformed"});
  ASSERT_EQ(f.size(), 2u) << "the host's frame and the service period's, nothing of the firmware's between";
  EXPECT_EQ(f[0][0], "0x0028");
  EXPECT_EQ(f[0][1], "02:00:00:00:00:31");
  EXPECT_EQ(f[0][2], "1") << "PM 1: the station stays asleep, so the frame is a trigger";
  EXPECT_EQ(f[0][3], "0") << "best effort";
  EXPECT_EQ(f[1][0], "0x0028");
  EXPECT_EQ(f[1][1], "02:aa:00:00:00:06");
  EXPECT_EQ(f[1][4], "1") << "EOSP";
  for (const auto& r : f) EXPECT_EQ(r[5], "");
  EXPECT_EQ(R.unexpected_failures(), std::vector<std::string>{});
}

// The station's keep-alive from the host's messages: the host sets the keep-alive
// period (CFG 74, 1 s), enters BMPS, which takes the period into the BSS's power-save
// block, and leaves it again; awake, the station sends a NULL frame to its access point
// once a second, each acknowledged, until the host deletes the BSS.
FW_TEST(WlanStationRoad, KeepAliveNullsAtTheConfiguredPeriod) {
  Road R(chip);
  ASSERT_EQ(R.doze_with_cfg(74, 1), 0u);
  R.run_ms(50);
  Bytes exit = hal_msg(79, 10);
  exit[8] = 1;  // with a NULL
  ASSERT_EQ(ld32(R.ask(exit, 98).data() + 8), 0u);
  const uint64_t awake = chip.clock().now();
  R.run_ms(3500);

  const std::string pcap = testing::TempDir() + "station_keepalive.pcap";
  ASSERT_TRUE(chip.wlan().medium().write_pcap(pcap));
  const double from = static_cast<double>(awake) / sim::Clock::kTicksPerSecond + 0.01;
  const auto nulls = sim::tshark_fields(
      pcap, "wlan.fc.type_subtype == 0x0024 && wlan.ta == 02:00:00:00:00:31 && frame.time_epoch > " + std::to_string(from),
      {"frame.time_epoch", "wlan.ra", "wlan.fc.pwrmgt", "frame.number", "_ws.malformed"});
  ASSERT_EQ(nulls.size(), 3u) << "one keep-alive a second over 3.5 s";
  for (size_t i = 0; i < nulls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(nulls[i][1], "02:aa:00:00:00:06");
    EXPECT_EQ(nulls[i][2], "0") << "awake";
    EXPECT_EQ(nulls[i][4], "");
    if (i) {
      EXPECT_NEAR(std::stod(nulls[i][0]) - std::stod(nulls[i - 1][0]), 1.0, 0.01) << "the period";
    }
  }
  EXPECT_EQ(R.unexpected_failures(), std::vector<std::string>{});
}

// An access point gone silent, seen from the host: the station in BMPS counts the
// beacon intervals that pass without a beacon (the beacon-miss query 260 answers the
// run), and once ten beacon intervals (CFG 49) have passed without one the host hears
// WLAN_HAL_MISSED_BEACON_IND (50) for the BSS, once. The intervals are counted from the
// access point's last beacon on the air.
FW_TEST(WlanStationRoad, SilentAccessPointCountsMissedBeaconsAndReportsTheLoss) {
  Road R(chip);
  ASSERT_EQ(R.doze_with_cfg(49, 10), 0u);
  R.run_ms(500);
  // The beacon intervals since the access point's last beacon on the air.
  auto silent_intervals = [&] {
    uint64_t last = 0;
    for (const sim::AirFrame& a : chip.wlan().medium().frames())
      if (!a.sent && a.mpdu.size() > 32 && a.mpdu[0] == 0x80) last = a.at;
    const uint64_t intervalTicks = 100 * 1024 * kTicksPerMs / 1000;
    return static_cast<uint32_t>((chip.clock().now() - last) / intervalTicks);
  };
  std::vector<Bytes> lost;           // the indications 50
  std::vector<uint32_t> lostAfter;   // the silent intervals when each came
  Bytes answer;
  auto step = [&](uint64_t ms) {
    for (uint64_t i = 0; i < ms; ++i) {
      R.run_ms(1);
      for (Bytes& p : R.rig.apps.read_packets(R.rig.wlan)) {
        if (type_of(p) == 50) {
          lost.push_back(p);
          lostAfter.push_back(silent_intervals());
        }
        if (type_of(p) == 261) answer = p;
      }
    }
  };
  auto misses = [&] {
    answer.clear();
    Bytes q = hal_msg(260, 12);
    q[8] = 0;
    R.rig.apps.write_packet(R.rig.wlan, q.data(), static_cast<uint32_t>(q.size()));
    step(5);
    EXPECT_GE(answer.size(), 16u) << "the beacon-miss answer 261";
    answer.resize(16, 0xee);
    EXPECT_EQ(ld32(answer.data() + 8), 0u);
    return ld32(answer.data() + 12);
  };
  EXPECT_EQ(misses(), 0u) << "the access point beacons";
  R.ap.stop_beacons();
  step(560);
  const uint32_t early = misses(), earlyIntervals = silent_intervals();
  EXPECT_GE(early, earlyIntervals - 1) << earlyIntervals << " silent intervals";
  EXPECT_LE(early, earlyIntervals);
  EXPECT_TRUE(lost.empty()) << "fewer than ten silent intervals";
  step(700);
  const uint32_t late = misses(), lateIntervals = silent_intervals();
  ASSERT_GE(lateIntervals, 12u);
  EXPECT_GT(late, early) << "the count runs on";
  EXPECT_LE(late, lateIntervals);
  ASSERT_EQ(lost.size(), 1u) << "the loss reported once";
  EXPECT_GE(lostAfter[0], 10u) << "not before ten silent beacon intervals";
  EXPECT_LE(lostAfter[0], 11u) << "at the first wake-up after them";
  lost[0].resize(16, 0xee);
  EXPECT_EQ(lost[0][8], 0) << "for BSS 0";
  EXPECT_EQ(R.unexpected_failures(), std::vector<std::string>{});
}

namespace {

// LTE band 40 transmitting at 2,310 MHz, as the modem's state report gives it to the
// coexistence manager; the built-in victim entry for 2,299-2,350 MHz names WLAN
// channels 1 to 4 (2,412-2,427 MHz) and is an adjacent-channel case.
struct CoexCase {
  uint8_t channel;  // 0: WLAN started and registered, no self station yet
  uint32_t victimBits;
  bool indicated;
};

void lte_band40_uplink(Road& R) {
  R.rig.host.component([] {
    CxM_WwanStateRecord r = {};
    r.lteUlFreq = 2310000;
    r.lteConnected = r.lteUlOn = 1;
    r.tech = CXM_WWAN_TECH_LTE;
    CxM_MSG_LTE2CP_HxpStateInd(&r);
  });
  R.run_ms(20);
}

void coex_case(sim::Chip& chip, const CoexCase& c) {
  Road R(chip, 16, false, c.channel ? c.channel : 6);
  if (c.channel) R.associate();
  R.rig.apps.read_packets(R.rig.wlan);
  lte_band40_uplink(R);
  std::vector<Bytes> avoid;
  for (Bytes& p : R.rig.apps.read_packets(R.rig.wlan))
    if (type_of(p) == 233) avoid.push_back(p);
  EXPECT_EQ(CxM_Lte.victim.bits, c.victimBits) << std::hex << CxM_Lte.victim.bits;
  EXPECT_EQ(CxM_State.bufferedRange, c.indicated ? 0 : 1);
  if (!c.indicated) {
    EXPECT_TRUE(avoid.empty()) << "the range waits for the host";
    return;
  }
  ASSERT_EQ(avoid.size(), 1u) << "WLAN_HAL_AVOID_FREQ_RANGE_IND";
  ASSERT_EQ(avoid[0].size(), 44u);
  EXPECT_EQ(ld32(avoid[0].data() + 8), 1u) << "one range";
  EXPECT_EQ(ld32(avoid[0].data() + 12), 2412u);
  EXPECT_EQ(ld32(avoid[0].data() + 16), 2427u);
}

}  // namespace

// The coexistence manager hears that the host is ready when the self station is
// added: from then on an LTE range reaches the host's indication.
FW_TEST(WlanStationCoex, Band40UplinkOnChannel1MakesTheChannelUnsafe) {
  coex_case(chip, {1, CXM_VICTIM_UNSAFE | CXM_VICTIM_CONFLICT | CXM_VICTIM_ADJACENT, true});
}
FW_TEST(WlanStationCoex, Band40UplinkOnChannel6IsAnAdjacentCaseOnly) {
  coex_case(chip, {6, CXM_VICTIM_ADJACENT, true});
}
FW_TEST(WlanStationCoex, Band40UplinkBeforeTheSelfStationStaysBuffered) {
  coex_case(chip, {0, CXM_VICTIM_ADJACENT, false});
}
