// The WMI host-scan front through "WLAN_CTRL" after the handshake and a STA vdev 0:
// the channel list and its 11d power list, host scans on the off-channel arbiter
// (scan events at the host port, the arbiter's HAL requests at the tap, frames on
// host queue 24) and the command table's limits.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "chip_wlan_air_ap_peer.h"
#include "chip_wlan_medium.h"
#include "firmware_test.h"
#include "rf_channel.h"
#include "wlan_scan_wmi.h"
#include "wlan_scan_wmi_test_support.h"
#include "wlan_srm_client_test_support.h"
#include "wlan_srm_router.h"
#include "wlan_air_tshark.h"

namespace {

using namespace wmi_scan_test;
constexpr uint32_t kStarted = WMI_SCAN_EVENT_STARTED, kCompleted = WMI_SCAN_EVENT_COMPLETED,
                   kForeign = WMI_SCAN_EVENT_FOREIGN_CHANNEL, kStartFailed = WMI_SCAN_EVENT_START_FAILED;

// The channel list every scan below uses: 2412 and 2437 (an unknown frequency between).
void set_channels(Rig& r) { r.send(chan_list({{2412, 0, 20u << 16}, {4000}, {2437, 1u << 10, 17u << 16}})); }

FW_TEST(WmiScan, ChannelListAndItsElevenDPowerList) {
  Rig r(chip);
  set_channels(r);
  ScanModule* scan = nullptr;
  const uint8_t* list = nullptr;
  r.on([&] {
    scan = Rig::scan();
    list = WLANWMI_Scan11dList(halGetMacContext());
  });
  ASSERT_NE(scan, nullptr);
  ASSERT_EQ(scan->num_channels, 2u);
  EXPECT_EQ(scan->channels[0].mhz, 2412u);
  EXPECT_EQ(scan->channels[0].channel, 1u);
  EXPECT_EQ(scan->channels[1].channel, 6u);
  ASSERT_NE(list, nullptr);
  const uint32_t i2412 = rfGetChannelIdxByFreq(2412), i2437 = rfGetChannelIdxByFreq(2437);
  EXPECT_EQ(list[2 * i2412], 1u);
  EXPECT_EQ(list[2 * i2412 + 1], 20u);
  EXPECT_EQ(list[2 * i2437], 2u);  // flags bit 10
  EXPECT_EQ(list[2 * i2437 + 1], 17u);
  EXPECT_EQ(list[2 * rfGetChannelIdxByFreq(2462)], 0u);
  // A count beyond the records that came writes only those.
  r.send(chan_list({{2462}}, 40));
  r.on([&] { scan = Rig::scan(); });
  EXPECT_EQ(scan->num_channels, 1u);
}

FW_TEST(WmiScan, HostScanRunsOnTheArbiter) {
  Rig r(chip);
  set_channels(r);
  r.clear();
  Start s;
  r.send(start_scan(s));
  r.run_events(4);
  ASSERT_EQ(r.kinds(), (std::vector<uint32_t>{kStarted, kForeign, kForeign, kCompleted}));
  EXPECT_EQ(r.events[1].channel, 2412u);
  EXPECT_EQ(r.events[2].channel, 2437u);
  EXPECT_EQ(r.events[3].reason, WMI_SCAN_REASON_COMPLETED);
  for (const HostEvent& e : r.events) {
    EXPECT_EQ(e.sub, 5u);
    EXPECT_EQ(e.vdev, 0u);
    EXPECT_EQ(e.scan_id, r.events[0].scan_id);
  }
  ASSERT_EQ(r.count("halMsg_InitScanCon"), 1u);
  ASSERT_EQ(r.count("halMsg_FinishScan"), 1u);
  const Bytes& init = r.req("halMsg_InitScanCon")->bytes;
  ASSERT_EQ(init.size(), 51u);
  EXPECT_EQ(init[0] | init[1] << 8, 4);
  EXPECT_EQ(get32(init, 8), 2u);  // scan mode of a host scan
  EXPECT_EQ(Bytes(init.begin() + 12, init.begin() + 18), Bytes(kStaMac, kStaMac + 6));
  EXPECT_TRUE(wlan_test::logged("InitScanRsp msg source is eHALMSG_SRC_WMI_HOST."));
  EXPECT_EQ(r.req("halMsg_FinishScan")->bytes.size(), 53u);
  uint32_t busy = 1;
  r.on([&] { busy = WCA_IsBusy(Rig::wca()); });
  EXPECT_EQ(busy, 0u);
}

// A beacon diverted during a dwell of a host scan goes to the host unchanged.
FW_TEST(WmiScan, FramesOfAHostScanGoToTheHost) {
  Rig r(chip);
  set_channels(r);
  r.clear();
  const uint8_t bssid[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  const client_test::Frame f = client_test::beacon(bssid, "net", 1);
  AtEvent at;
  at.n = 2;  // the first foreign channel
  at.f = [&] {
    sim::RxFields fields;
    fields.word0_bits = 1u << 13;
    EXPECT_NE(r.rx.inject(RXMGMT_SCAN_RESULT_WQ, f, fields), 0u);
  };
  r.on([&] { WLANSCAN_RegisterEventHandler(Rig::scan(), 16, AtEvent::on_event, 0xFF, &at); });
  r.send(start_scan(Start{}));
  r.run_events(4);
  ASSERT_EQ(r.frames.size(), 1u);
  EXPECT_EQ(r.frames[0].queue, 24u);
  // Its length, and its bytes up to the last whole word (the host's copy keeps the
  // BD's word order, which splits the last partial word).
  ASSERT_EQ(r.frames[0].frame.size(), f.size());
  const size_t whole = f.size() & ~size_t{3};
  EXPECT_EQ(air(r.frames[0], whole), Bytes(f.begin(), f.begin() + static_cast<long>(whole)));
}

struct Refusal {
  const char* what;
  Start start;
};

FW_TEST(WmiScan, StartsBeyondTheLimitsFailAtOnce) {
  Rig r(chip);
  set_channels(r);
  Start chans;
  chans.chans.assign(49, 2412);
  Start ssid;
  ssid.ssids = {std::string(33, 'x')};
  Start claims;  // more channels claimed than the array holds
  claims.num_chan = 3;
  Start vdev;  // no such vdev: no self station
  vdev.vdev = 3;
  Start ssids;
  ssids.ssids.assign(18, "s");
  Start ssidClaims;
  ssidClaims.num_ssids = 2;
  Start bssids;
  bssids.bssids.assign(6, Bytes{2, 0, 0, 0, 0, 1});
  Start bssidClaims;
  bssidClaims.bssids = {Bytes{2, 0, 0, 0, 0, 1}};
  bssidClaims.num_bssid = 2;
  for (const Refusal& c : {Refusal{"49 channels", chans}, Refusal{"33-byte SSID", ssid},
                           Refusal{"count past the array", claims}, Refusal{"unknown vdev", vdev},
                           Refusal{"18 SSIDs", ssids}, Refusal{"SSID count past the array", ssidClaims},
                           Refusal{"6 BSSIDs", bssids}, Refusal{"BSSID count past the array", bssidClaims}}) {
    r.clear();
    r.send(start_scan(c.start));
    ASSERT_EQ(r.events.size(), 1u) << c.what;
    EXPECT_EQ(r.events[0].event, kStartFailed) << c.what;
    EXPECT_EQ(r.events[0].reason, WMI_SCAN_REASON_NONE) << c.what;
  }
  EXPECT_EQ(r.count("halMsg_InitScanCon"), 0u);
}

FW_TEST(WmiScan, CommandTable) {
  Rig r(chip);
  set_channels(r);
  // The top byte of scan_req_id is logged and dropped: the scan runs with router byte 0.
  Start top;
  top.req_id = 0x07000005;
  top.active = 70000;  // runs as 4464 ms
  r.clear();
  r.send(start_scan(top));
  r.run_events(2);
  ASSERT_GE(r.events.size(), 2u);
  EXPECT_EQ(r.events[0].sub, 5u);
  EXPECT_TRUE(wlan_test::logged("has non-zero top bits"));
  ScanModule* scan = nullptr;
  r.on([&] { scan = Rig::scan(); });
  EXPECT_EQ(scan->params->max_active_dwell, 4464u);
  // A stop in mid-scan completes it as cancelled.
  r.send(stop_scan(r.events[0].scan_id, 0));
  r.run_events(3);
  ASSERT_EQ(r.events.size(), 3u);
  EXPECT_EQ(r.events[2].event, kCompleted);
  EXPECT_EQ(r.events[2].reason, WMI_SCAN_REASON_CANCELLED);
  // An IE length beyond the IE array is bounded by it.
  Start ies;
  ies.ies = {221, 3, 1, 2, 3};
  ies.ie_len = 400;
  r.clear();
  r.send(start_scan(ies));
  r.run_events(4);
  EXPECT_EQ(r.kinds().back(), kCompleted);
  // The echo is answered by nothing.
  r.clear();
  r.send(sim::wmi::command(0x1d001, {words(54, {1}, 4)}));
  EXPECT_TRUE(r.others.empty());
  EXPECT_TRUE(r.events.empty());
}

// Five BSSIDs (and 17 SSIDs) are taken into the request; an update of the running host
// scan changes the rest times its flags name (bit 1 minimum, bit 2 maximum).
FW_TEST(WmiScan, BssidListAndUpdatesOfTheRunningScan) {
  Rig r(chip);
  set_channels(r);
  Start s;
  s.active = 3000;
  s.ssids.assign(17, "n");
  for (uint8_t i = 0; i < 5; ++i) s.bssids.push_back(Bytes{2, 0xaa, 0, 0, i, static_cast<uint8_t>(0x10 + i)});
  r.clear();
  r.send(start_scan(s));
  r.run_events(2);
  ASSERT_GE(r.events.size(), 2u);
  ScanModule* scan = nullptr;
  r.on([&] { scan = Rig::scan(); });
  ASSERT_NE(scan->params, nullptr);
  ASSERT_EQ(scan->params->num_bssid, 5u);
  for (uint8_t i = 0; i < 5; ++i)
    EXPECT_EQ(Bytes(scan->params->bssid_list[i], scan->params->bssid_list[i] + 6), s.bssids[i]) << int(i);
  EXPECT_EQ(scan->params->num_ssids, 17u);
  EXPECT_EQ(scan->params->min_rest_time, 10u);
  EXPECT_EQ(scan->params->max_rest_time, 20u);
  const uint32_t id = r.events[0].scan_id;
  struct Update {
    uint32_t flags, prio, minRest, maxRest;
    uint16_t wantMin, wantMax;
    uint8_t wantPrio;  // the running scan's priority in the module
  };
  const uint8_t prio0 = scan->priority;
  for (const Update& u : {Update{2, 0, 33, 44, 33, 20, prio0}, Update{4, 0, 55, 66, 33, 66, prio0},
                          Update{6, 0, 77, 88, 77, 88, prio0}, Update{1, 0, 99, 99, 77, 88, prio0},
                          Update{7, 5, 11, 12, 77, 88, prio0}, Update{1, 3, 11, 12, 77, 88, 3}}) {
    r.send(sim::wmi::command(0x3005, {words(184, {5, id, u.flags, u.prio, u.minRest, u.maxRest}, 24)}));
    EXPECT_EQ(scan->params->min_rest_time, u.wantMin) << u.flags << " " << u.prio;
    EXPECT_EQ(scan->params->max_rest_time, u.wantMax) << u.flags << " " << u.prio;
    EXPECT_EQ(scan->priority, u.wantPrio) << u.flags << " " << u.prio;
  }
}

// The reservation of a scan that is not the host's: request type 5, and type 6 for the
// special suspension whoever asks.
FW_TEST(WmiScan, TheArbiterReservationOfOtherScans) {
  Rig r(chip);
  set_channels(r);
  constexpr uint32_t kOther = 40;  // a requestor no client uses
  struct Row {
    uint32_t flags;
    uint8_t type;
  } rows[] = {{0, 5}, {SCAN_FLAG_SPECIAL_SUSPEND, 6}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    ScanRequestParams p{};
    p.bss_type = 3;
    std::memcpy(p.self_mac, kStaMac, 6);
    p.min_active_dwell = 20;
    p.max_active_dwell = 40;
    p.min_passive_dwell = p.max_passive_dwell = 60;
    p.probe_max_count = 2;
    p.num_chan = 1;
    p.chan_list[0] = 2412;
    p.flags = SCAN_FLAG_ADD_BCAST_PROBE | row.flags;
    AtEvent at;
    at.n = 2;  // STARTED, then the foreign channel
    tWcaSlot slot{};
    uint32_t id = 0xff, scan_id = 0, started = 1;
    at.f = [&] {
      id = Rig::scan()->wca_req_id;
      if (id < WCA_MAX_REQUESTS) slot = Rig::wca()->slots[id];
    };
    r.on([&] {
      WLANSCAN_RegisterEventHandler(Rig::scan(), kOther, AtEvent::on_event, 0xFF, &at);
      started = WLANSCAN_Start(Rig::scan(), &p, 0, kOther, 1, 0, &scan_id);
    });
    ASSERT_EQ(started, 0u);
    r.run_ms(500);
    r.on([&] { WLANSCAN_UnregisterEventHandler(Rig::scan(), AtEvent::on_event, &at); });
    EXPECT_GE(at.seen, 3u);  // and its end
    ASSERT_LT(id, WCA_MAX_REQUESTS);
    EXPECT_EQ(slot.type, row.type);
    EXPECT_EQ(slot.mode, WCA_MODE_SCAN);
    EXPECT_EQ(slot.channel, 1);
  }
}

// Beacon-found marks: only passive supported channels of the frequency are marked, the
// aging timer is armed by the first mark and, once every mark has lapsed, stops.
FW_TEST(WmiScan, BeaconFoundMarksAgeOut) {
  Rig r(chip);
  set_channels(r);
  ScanModule* scan = nullptr;
  r.on([&] {
    scan = Rig::scan();
    scan->channels[0].flags |= SCAN_CHAN_FLAG_PASSIVE;
    scan->channels[1].flags &= ~SCAN_CHAN_FLAG_PASSIVE;
    WLANSCAN_BeaconReceived(scan, 5180);  // not a supported channel
    WLANSCAN_BeaconReceived(scan, 2437);  // active
  });
  EXPECT_EQ(scan->channels[1].found, 0u);
  EXPECT_EQ(scan->flags & SCAN_MOD_AGING_TIMER, 0u);
  r.on([&] { WLANSCAN_BeaconReceived(scan, 2412); });
  EXPECT_EQ(scan->channels[0].found, 1u);
  EXPECT_EQ(scan->channels[1].found, 0u);
  EXPECT_NE(scan->flags & SCAN_MOD_AGING_TIMER, 0u);
  chip.run_for(10ull * 60 * sim::Clock::kTicksPerSecond);
  EXPECT_EQ(scan->channels[0].found, 0u);
  EXPECT_EQ(scan->flags & SCAN_MOD_AGING_TIMER, 0u);
}

// A mark lapses once it is 30 s old, at the aging tick that finds it so; a younger
// mark waits for the next tick, 30 s later.
FW_TEST(WmiScan, AMarkLapsesAtThirtySecondsAndAYoungerOneAtTheNextTick) {
  Rig r(chip);
  set_channels(r);
  ScanModule* scan = nullptr;
  uint64_t t0 = 0;
  r.on([&] {
    scan = Rig::scan();
    scan->channels[0].flags |= SCAN_CHAN_FLAG_PASSIVE;
    scan->channels[1].flags |= SCAN_CHAN_FLAG_PASSIVE;
    WLANSCAN_BeaconReceived(scan, 2412);
    t0 = chip.clock().now();
  });
  constexpr uint64_t kSecond = sim::Clock::kTicksPerSecond, kHalfMs = kSecond / 2000;
  auto run_to = [&](uint64_t t) { chip.run_for(t - chip.clock().now()); };
  run_to(t0 + 20 * kSecond);
  r.on([&] { WLANSCAN_BeaconReceived(scan, 2437); });
  run_to(t0 + 30 * kSecond - kHalfMs);
  EXPECT_EQ(scan->channels[0].found, 1u);
  run_to(t0 + 30 * kSecond + kHalfMs);
  EXPECT_EQ(scan->channels[0].found, 0u);
  EXPECT_EQ(scan->channels[1].found, 1u);  // 10 s old
  EXPECT_NE(scan->flags & SCAN_MOD_AGING_TIMER, 0u);
  run_to(t0 + 60 * kSecond + kHalfMs);
  EXPECT_EQ(scan->channels[1].found, 0u);
  EXPECT_EQ(scan->flags & SCAN_MOD_AGING_TIMER, 0u);
}

// The random-address rewrite puts the MAC into address 1 of a header held word-wise
// big-endian, and leaves the other bytes.
TEST(ScanRandomMac, RewriteWritesAddressOneInTheBdLayout) {
  // A QoS header (26 bytes) in whole words: the rewrite reads the QoS field too.
  uint8_t air[28], bd[28];
  for (int k = 0; k < 28; ++k) air[k] = static_cast<uint8_t>(0x40 + k);
  for (int k = 0; k < 28; ++k) bd[(k & ~3) | (3 - (k & 3))] = air[k];
  const uint8_t mac[6] = {0x02, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5};
  WLANSCAN_RewriteRandomMacHeader(nullptr, bd, mac);
  std::memcpy(air + 4, mac, 6);
  for (int k = 0; k < 28; ++k) EXPECT_EQ(bd[(k & ~3) | (3 - (k & 3))], air[k]) << k;
}

// A host scan still running 50 s after it was queued ends with reason "timed out".
FW_TEST(WmiScan, AScanPastItsLifetimeTimesOut) {
  Rig r(chip);
  set_channels(r);
  Start s;
  s.active = 3000;
  s.chans.assign(20, 2412);  // 60 s of dwell
  r.clear();
  r.send(start_scan(s));
  r.run_ms(45000);
  ASSERT_FALSE(r.events.empty());
  EXPECT_NE(r.kinds().back(), kCompleted) << "still running at 45 s";
  r.run_ms(7000);
  ASSERT_FALSE(r.events.empty());
  EXPECT_EQ(r.kinds().back(), kCompleted);
  EXPECT_EQ(r.events.back().reason, WMI_SCAN_REASON_TIMEDOUT);
}

FW_TEST(WmiScan, PriorityTableOfVdevTypeOneAlsoChangesTypeFive) {
  Rig r(chip);
  Bytes prio = tlv(16, 4 * 20);
  for (uint32_t i = 0; i < 20; ++i) put32(prio, 4 + 4 * i, 100 + i);
  r.send(sim::wmi::command(0x3004, {words(176, {1}, 8), prio}));
  ScanPriorityTable one{}, five{};
  r.on([&] {
    WLANSCAN_GetSchedPriorityTable(Rig::scan(), 1, &one);
    WLANSCAN_GetSchedPriorityTable(Rig::scan(), 5, &five);
  });
  ASSERT_EQ(one.rows, 4u);
  EXPECT_EQ(one.table[0][0], 100u);
  EXPECT_EQ(one.table[3][4], 119u);
  EXPECT_EQ(five.table[3][4], 119u);
  // An array short of five priorities per row is not used.
  Bytes shorter = tlv(16, 4 * 19);
  for (uint32_t i = 0; i < 19; ++i) put32(shorter, 4 + 4 * i, 7);
  r.send(sim::wmi::command(0x3004, {words(176, {1}, 8), shorter}));
  r.on([&] { WLANSCAN_GetSchedPriorityTable(Rig::scan(), 1, &one); });
  EXPECT_EQ(one.table[0][0], 100u);
}

// The scheduler's enable and disable events (low byte 0) never reach the host.
FW_TEST(WmiScan, SchedulerEventsStayInTheFirmware) {
  Rig r(chip);
  r.on([] {
    ScanModule* s = Rig::scan();
    WLANSCAN_DisableScanScheduler(s, 9, 0);
    WLANSCAN_EnableScanScheduler(s, 9);
  });
  r.run_ms(20);
  EXPECT_TRUE(r.events.empty());
}

}  // namespace

// A host scan on the air, from the host's messages only: the channel list (HT allowed on
// 2412 and 2437), the HT Capabilities the host hands over, and a scan of three channels
// for "home" asking for the broadcast probe (control flag 1) with 11b and OFDM rates.
// Two access points answer, on 2437 and 2462. The link manager answers the scan's
// 0x104/0x105 itself, and the responses come in from the air: the receive processor's
// filters route them to the firmware's queue, the scan's diversion to the scan-result
// queue, the scan client to the host. Judged by tshark on the air capture and by what
// the access points heard; the host gets both probe responses.
FW_TEST(WmiScan, ProbesOnTheAirFindBothAccessPoints) {
  Rig r(chip, true, false);
  constexpr uint32_t kHt = 1u << 11;
  r.send(chan_list({{2412, kHt}, {2437, kHt}, {2462}}));
  Bytes ht_cap = {45, 26, 0x2c, 0x01, 0x1b, 0xff};
  ht_cap.resize(28, 0);
  r.send(sim::wmi::command(0x4007, {words(167, {0, static_cast<uint32_t>(ht_cap.size())}, 8),
                                    [&] {
                                      Bytes b = tlv(17, static_cast<uint32_t>(ht_cap.size()));
                                      std::memcpy(b.data() + 4, ht_cap.data(), ht_cap.size());
                                      return b;
                                    }()}));
  sim::TxReader tx(chip);
  sim::AccessPointPeer::Config c;
  c.ssid = "home";
  c.mgmt_queue = sim::AccessPointPeer::kHostRxQueue;  // the receive path
  c.bssid = {0x02, 0xaa, 0, 0, 0, 0x06};
  c.mhz = 2437;
  sim::AccessPointPeer ap6(chip, r.rx, c);
  c.bssid = {0x02, 0xaa, 0, 0, 0, 0x0b};
  c.mhz = 2462;
  sim::AccessPointPeer ap11(chip, r.rx, c);
  // What the firmware's receive path diverts to the scan-result queue (looked at, left there).
  std::set<std::string> diverted;
  chip.wlan().bmu().set_filter(RXMGMT_SCAN_RESULT_WQ, [&](uint32_t bd) {
    const uint8_t* b = chip.wlan().bmu().bd_bytes(bd);
    const Bytes a = sim::air_to_bd_order(Bytes(b + sim::kRxHeaderOffset, b + sim::kRxHeaderOffset + 24));
    if (a[0] == 0x50) diverted.insert(std::string(a.begin() + 16, a.begin() + 22));
    return false;
  });
  r.clear();
  Start s;
  s.chans = {2412, 2437, 2462};
  s.ssids = {"home"};
  s.flags = 0x0e;
  r.send(start_scan(s));
  r.run_events(5);
  ASSERT_EQ(r.kinds(), (std::vector<uint32_t>{kStarted, kForeign, kForeign, kForeign, kCompleted}));
  EXPECT_EQ(ap6.probe_responses(), 2u) << "one per SSID probed: home and the wildcard";
  EXPECT_EQ(ap11.probe_responses(), 2u);
  EXPECT_GE(ap6.heard_of(0, 4).size(), 2u);
  // The host got the probe responses of both.
  std::set<std::string> from;
  for (const sim::WlanHostFrame& f : r.frames) {
    const Bytes a = air(f, 24);
    if (a[0] == 0x50) from.insert(std::string(a.begin() + 16, a.begin() + 22));
  }
  EXPECT_EQ(from.size(), 2u);
  // They came by the scan-result queue, where the scan's diversion put them.
  EXPECT_EQ(diverted.size(), 2u);

  const std::string pcap = testing::TempDir() + "wmi_scan_air.pcap";
  ASSERT_TRUE(chip.wlan().medium().write_pcap(pcap));
  const auto probes = sim::tshark_fields(pcap, "wlan.fc.type_subtype == 0x0004",
                                         {"radiotap.channel.freq", "wlan.ta", "wlan.ra", "wlan.ssid", "wlan.supported_rates",
                                          "wlan.extended_supported_rates", "wlan.ht.capabilities", "wlan.seq",
                                          "wlan.duration", "wlan.fcs.status", "_ws.malformed"});
  ASSERT_EQ(probes.size(), 6u) << "two per channel";
  std::set<int> seqs;
  for (size_t i = 0; i < probes.size(); ++i) {
    const auto& p = probes[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(p[0], std::to_string(s.chans[i / 2]));
    EXPECT_EQ(p[1], "02:00:00:00:00:20") << "the vdev's own address";
    EXPECT_EQ(p[2], "ff:ff:ff:ff:ff:ff");
    EXPECT_EQ(p[3], i % 2 == 0 ? "686f6d65" : "<MISSING>");
    EXPECT_EQ(p[4], "0x02,0x04,0x0b,0x16,0x0c,0x12,0x18,0x24") << "1-11 and 6-18 Mb/s";
    EXPECT_EQ(p[5], "0x30,0x48,0x60,0x6c") << "24-54 Mb/s";
    EXPECT_EQ(p[6].empty(), s.chans[i / 2] == 2462) << "HT Capabilities where flags bit 11 allows";
    seqs.insert(std::stoi(p[7]));
    EXPECT_EQ(p[8], "0") << "no Duration to a group";
    EXPECT_EQ(p[9], "1") << "good FCS";
    EXPECT_EQ(p[10], "");
  }
  EXPECT_EQ(seqs.size(), probes.size()) << "every probe its own sequence number";
  const auto responses = sim::tshark_fields(pcap, "wlan.fc.type_subtype == 0x0005",
                                            {"radiotap.channel.freq", "wlan.ds.current_channel", "wlan.ssid"});
  ASSERT_EQ(responses.size(), 4u);
  EXPECT_EQ(responses[0][1], "6");
  EXPECT_EQ(responses[3][1], "11");
}

// The arbiter reporting a preemption (status 6) of a host scan's channel start or of
// its off-channel period ends the scan at once as an internal failure.
static void preempted_host_scan(sim::Chip& chip, bool start) {
  Rig r(chip);
  set_channels(r);
  r.clear();
  Start s;
  s.chans = {2412, 2437};
  r.send(start_scan(s));
  r.run_events(2);
  ASSERT_EQ(r.kinds(), (std::vector<uint32_t>{kStarted, kForeign}));
  r.on([&] {
    const uint8_t id = Rig::scan()->wca_req_id;
    ASSERT_LT(id, WCA_MAX_REQUESTS);
    const tWcaSlot& slot = Rig::wca()->slots[id];
    (start ? slot.startCb : slot.finishCb)(id, 1, slot.cbCtx, WCA_STATUS_PREEMPTED);
  });
  r.run_events(3);
  ASSERT_EQ(r.kinds(), (std::vector<uint32_t>{kStarted, kForeign, kCompleted}));
  EXPECT_EQ(r.events.back().reason, WMI_SCAN_REASON_INTERNAL_FAILURE);
}
FW_TEST(WmiScan, AnArbiterPreemptionOfTheChannelStartEndsTheHostScan) { preempted_host_scan(chip, true); }
FW_TEST(WmiScan, AnArbiterPreemptionOfTheOffChannelPeriodEndsTheHostScan) { preempted_host_scan(chip, false); }

// The off-channel reservation a host scan asks of the arbiter: request type 3 (the
// WMI host), the sub-priority of the scan's priority (0 for 0 and 1, 2 for 3 and 4,
// else 1), the vdev, scan mode 9, the channel number when the scan lists one channel
// (else 0), and the suspension's off-channel time as the absence duration.
FW_TEST(WmiScan, TheArbiterReservationOfAHostScan) {
  Rig r(chip);
  set_channels(r);
  struct Row {
    std::vector<uint32_t> chans;
    uint32_t priority;
    uint8_t channel;
    uint16_t duration;  // 40 ms dwells: 40 + 11 (+ 40 + 4) + 8
  };
  const Row rows[] = {
      {{2412}, 0, 1, 59}, {{2437}, 1, 6, 59}, {{2412, 2437}, 2, 0, 103}, {{2437, 2412}, 3, 0, 103}, {{2412}, 4, 1, 59},
  };
  for (const Row& row : rows) {
    r.clear();
    Start s;
    s.chans = row.chans;
    s.priority = row.priority;
    s.scan_id = row.priority + 1;
    r.send(start_scan(s));
    r.run_events(2);
    ASSERT_EQ(r.kinds(), (std::vector<uint32_t>{kStarted, kForeign}));
    tWcaSlot slot{};
    uint32_t prio = 99, id = 0xff, proceed = 9;
    r.on([&] {
      id = Rig::scan()->wca_req_id;
      prio = Rig::scan()->priority;
      if (id < WCA_MAX_REQUESTS) slot = Rig::wca()->slots[id];
      proceed = WLANSCAN_ScanCanProceed(Rig::scan());
    });
    EXPECT_EQ(proceed, 0u);  // the arbiter is busy with the reservation
    ASSERT_LT(id, WCA_MAX_REQUESTS);
    EXPECT_EQ(slot.type, 3) << row.priority;
    EXPECT_EQ(slot.subPriority, prio <= 1 ? 0 : prio == 3 || prio == 4 ? 2 : 1) << "priority " << prio;
    EXPECT_EQ(slot.vdevId, 0u);
    EXPECT_EQ(slot.mode, WCA_MODE_SCAN);
    EXPECT_EQ(slot.channel, row.channel) << row.priority;
    EXPECT_EQ(slot.noaDuration, row.duration) << row.priority;
    r.run_events(row.chans.size() + 2);
    ASSERT_EQ(r.events.size(), row.chans.size() + 2);
    EXPECT_EQ(r.events.back().event, kCompleted);
    // Ended: no request id is kept, and a scan may start again.
    uint32_t suspended = 9;
    r.on([&] {
      id = Rig::scan()->wca_req_id;
      proceed = WLANSCAN_ScanCanProceed(Rig::scan());
      suspended = Rig::scan()->sm_flags & SCAN_SM_TRAFFIC_SUSPENDED;
    });
    EXPECT_EQ(id, 0xffu);
    EXPECT_EQ(suspended, 0u);  // the arbiter's end (status 0) resumed the traffic
    EXPECT_EQ(proceed, 1u);
  }
}
