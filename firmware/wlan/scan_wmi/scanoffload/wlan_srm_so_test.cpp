// The scan-offload client through the host port of a started image: start and stop
// requests on "WLAN_CTRL", the request the client handed the scan module read at its
// scan's first event, beacons injected on the scan-result queue (18) while the scan
// visits a channel, and the responses, indications and host-queue frames read back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "firmware_test.h"
#include "wlan_srm_client_test_support.h"
#include "wlan_srm_scan_tap.h"
#include "wlan_srm_so.h"

namespace {

using namespace client_test;
using wlan_test::hal_msg;

std::vector<uint8_t> channels_1_6() { return std::vector<uint8_t>(std::initializer_list<uint8_t>{1, 6}); }

struct Start {
  uint32_t active = 1;
  uint32_t minDwell = 30, maxDwell = 50;
  std::vector<uint8_t> channels = channels_1_6();
  uint32_t bssids = 0, ssids = 0;
  uint8_t ssidLength = 4;
  std::vector<uint8_t> ie = {};
  int32_t ieLenDelta = 0;  // added to the IE length field only
};

Msg start_req(const Start& s) {
  Msg m = hal_msg(SO_MSG_START_REQ, static_cast<uint32_t>(SO_REQ_FIXED_LEN + s.ie.size()));
  m[8] = static_cast<uint8_t>(s.bssids);
  for (uint32_t i = 0; i < s.bssids && i < 4; ++i) bssid_of(0x100 + i, &m[9 + 6 * i]);
  m[33] = static_cast<uint8_t>(s.ssids);
  for (uint32_t i = 0; i < s.ssids && i < 10; ++i) {
    m[34 + 33 * i] = s.ssidLength;
    std::memset(&m[35 + 33 * i], 'a' + static_cast<int>(i), 32);
  }
  put32(m, 375, s.active);
  put32(m, 379, s.minDwell);
  put32(m, 383, s.maxDwell);
  m[388] = static_cast<uint8_t>(s.channels.size());
  for (size_t i = 0; i < s.channels.size() && i < 80; ++i) m[389 + i] = s.channels[i];
  put16(m, 469, static_cast<uint32_t>(static_cast<int32_t>(s.ie.size()) + s.ieLenDelta));
  std::copy(s.ie.begin(), s.ie.end(), m.begin() + SO_REQ_FIXED_LEN);
  return m;
}

struct SoRig : ClientRig {
  explicit SoRig(sim::Chip& c) : ClientRig(c, SO_ROUTER_ID) {
    s.on([&] { tap.attach(s.scan, SO_SCAN_REQUESTOR); });
  }
  // The one status answer of `type` among what the host read.
  uint32_t status(const std::vector<Msg>& got, uint16_t type) {
    const auto m = of_type(got, type);
    EXPECT_EQ(m.size(), 1u) << type;
    if (m.size() != 1 || m[0].size() != 12) return 0xDEAD;
    return get32(m[0], 8);
  }
  uint32_t start(const Start& st) { return status(request(start_req(st)), SO_MSG_START_RSP); }
  uint32_t stop() { return status(request(hal_msg(SO_MSG_STOP_REQ, 8)), SO_MSG_STOP_RSP); }
  // Runs until the scan's indication; its three words.
  std::vector<uint32_t> end() {
    std::vector<Msg> ind;
    for (int i = 0; i < 200 && ind.empty(); ++i) ind = of_type(run(100), SO_MSG_IND);
    EXPECT_EQ(ind.size(), 1u);
    if (ind.size() != 1 || ind[0].size() != 20) return {};
    return {get32(ind[0], 8), get32(ind[0], 12), get32(ind[0], 16)};
  }
  scan_tap::Tap tap;
};

FW_TEST(SrmScanOffload, TheRequestTheHostAskedFor) {
  SoRig r(chip);
  struct Case {
    const char* what;
    Start start;
    uint8_t ssids, bssids;
    uint16_t chans, active[2], passive[2], spacing, probes;
    uint32_t flags;
  };
  const std::vector<uint8_t> sixty = [] {
    std::vector<uint8_t> c;
    for (int i = 0; i < 60; ++i) c.push_back(static_cast<uint8_t>(1 + 5 * (i % 3)));
    return c;
  }();
  const Case cases[] = {
      {"active, no SSIDs or BSSIDs", {}, 1, 1, 2, {40, 60}, {30, 50}, 15, 2, 0xAE},
      {"passive, no SSIDs", {0, 30, 50}, 0, 1, 2, {40, 60}, {30, 50}, 0, 0, 0xAC},
      {"counts cut to 10, 4 and 48", {1, 20, 20, sixty, 6, 12}, 11, 5, 48, {40, 60}, {20, 20}, 10, 2, 0xAE},
      {"dwell times above 255", {1, 300, 400}, 1, 1, 2, {40, 60}, {300, 400}, 150, 2, 0xAE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(r.start(c.start), SO_STATUS_OK);
    const auto end = r.end();
    ASSERT_FALSE(r.tap.started.empty());
    const scan_tap::Started& s = r.tap.started.back();
    EXPECT_EQ(s.requestor, SO_SCAN_REQUESTOR);
    EXPECT_EQ(s.sub_requestor, 0u);
    EXPECT_EQ(s.params.vdev_id, SO_REQUESTOR_WORD);
    EXPECT_EQ(std::vector<uint32_t>({s.params.vdev_subtype, s.params.bss_type, s.params.self_sta_idx,
                                     s.params.repeat_probe_time, s.params.probe_delay}),
              (std::vector<uint32_t>{0, 3, 1, 0, 0}));
    // The running request, with the engine's own wildcard SSID and broadcast BSSID
    // added where an active scan's lists lack them.
    EXPECT_EQ(s.params.num_ssids, c.ssids);
    EXPECT_EQ(s.params.ssid_list[0].length, c.ssids <= 1 ? 0 : 4);
    EXPECT_EQ(s.params.num_bssid, c.bssids);
    const uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    EXPECT_EQ(std::memcmp(s.params.bssid_list[c.bssids - 1], bcast, 6), 0);
    if (c.ssids == 11) {
      EXPECT_EQ(s.params.ssid_list[9].ssid[0], 'j');
      uint8_t first[6], fourth[6];
      bssid_of(0x100, first);
      bssid_of(0x103, fourth);
      EXPECT_EQ(std::memcmp(s.params.bssid_list[0], first, 6), 0);
      EXPECT_EQ(std::memcmp(s.params.bssid_list[3], fourth, 6), 0);
    }
    EXPECT_EQ(s.params.num_chan, c.chans);
    EXPECT_EQ(s.params.chan_list[0], 2412u);
    EXPECT_EQ(s.params.chan_list[1], 2437u);
    EXPECT_EQ(std::vector<uint16_t>({s.params.min_active_dwell, s.params.max_active_dwell}),
              std::vector<uint16_t>(c.active, c.active + 2));
    EXPECT_EQ(std::vector<uint16_t>({s.params.min_passive_dwell, s.params.max_passive_dwell}),
              std::vector<uint16_t>(c.passive, c.passive + 2));
    EXPECT_EQ(s.params.probe_spacing_time, c.spacing);
    EXPECT_EQ(s.params.probe_max_count, c.probes);
    EXPECT_EQ(std::vector<uint16_t>({s.params.min_rest_time, s.params.max_rest_time, s.params.idle_time,
                                     s.params.max_scan_time}),
              (std::vector<uint16_t>{110, 220, 200, 50000}));
    EXPECT_EQ(s.params.flags, c.flags);
    EXPECT_EQ(s.params.burst_duration, 240u);
    ASSERT_EQ(end.size(), 3u);
    EXPECT_EQ(end[0], WMI_SCAN_EVENT_COMPLETED);
    EXPECT_EQ(end[2], s.scan_id & 0xFFFF);
  }
  // Each SSID is the bytes after its length byte.
  Start two;
  two.ssids = 2;
  Msg named = start_req(two);
  std::memcpy(&named[35], "wxyz", 4);
  std::memcpy(&named[35 + 33], "pqrs", 4);
  ASSERT_EQ(r.status(r.request(named), SO_MSG_START_RSP), SO_STATUS_OK);
  r.end();
  const ScanRequestParams& sent = r.tap.started.back().params;
  ASSERT_GE(sent.num_ssids, 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent.ssid_list[0].ssid), sent.ssid_list[0].length), "wxyz");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent.ssid_list[1].ssid), sent.ssid_list[1].length), "pqrs");
  // An active request of no SSIDs probes for the wildcard, whatever its first SSID
  // slot holds.
  Msg none = start_req({});
  none[34] = 4;
  std::memcpy(&none[35], "left", 4);
  ASSERT_EQ(r.status(r.request(none), SO_MSG_START_RSP), SO_STATUS_OK);
  r.end();
  EXPECT_EQ(r.tap.started.back().params.num_ssids, 1u);
  EXPECT_EQ(r.tap.started.back().params.ssid_list[0].length, 0u);
  // The IE bytes travel with the request; the IE length is a 16-bit field (256 bytes
  // at most reach the engine).
  Start with_ie;
  with_ie.ie = {0xdd, 4, 0x02, 0, 0, 1};  // a vendor element: OUI and type
  ASSERT_EQ(r.start(with_ie), SO_STATUS_OK);
  r.end();
  EXPECT_EQ(r.tap.started.back().ie, with_ie.ie);
  Start long_ie;
  long_ie.ie.assign(256, 0);
  long_ie.ie[0] = 0xdd;
  long_ie.ie[1] = 254;
  ASSERT_EQ(r.start(long_ie), SO_STATUS_OK);
  r.end();
  EXPECT_EQ(r.tap.started.back().ie.size(), 256u);
}

// The offload takes part only in its own scans: a beacon heard in another client's
// scan (requestor byte 0x77, which nobody registered) does not reach the host.
FW_TEST(SrmScanOffload, AnotherClientsScanIsNotTheOffloads) {
  SoRig r(chip);
  chip.wlan().bmu().take_host_frames();
  r.s.client.events.clear();
  r.s.client.hooks.clear();
  r.s.client.hooks[2] = [&] {
    uint8_t b[6];
    bssid_of(1, b);
    sim::RxFields fields;
    fields.rssi = 50;
    fields.word0_bits = 1u << 13;
    EXPECT_NE(r.rx.inject(RXMGMT_SCAN_RESULT_WQ, beacon(b, "ones", 1), fields), 0u);
  };
  ASSERT_NE(r.s.start(scan_test::params({2412}), 0, uint32_t{0x77} << 24 | 1), 0u);
  r.s.run_events(3);
  r.s.run_ms(50);
  EXPECT_EQ(r.s.kinds(), (std::vector<uint32_t>{scan_test::kStarted, scan_test::kForeign, scan_test::kCompleted}));
  EXPECT_TRUE(chip.wlan().bmu().take_host_frames().empty());
}

FW_TEST(SrmScanOffload, BeaconsReachTheHostAndTheEndIsIndicated) {
  SoRig r(chip);
  r.spy.script = [](size_t, uint32_t ch) -> std::vector<Heard> {
    if (ch != 6) return {};
    return {{1, -50, "ones"}, {2, -60, "twos"}};  // 48-byte frames: whole words
  };
  chip.wlan().bmu().take_host_frames();
  ASSERT_EQ(r.start({}), SO_STATUS_OK);
  // A second start while the scan runs is refused; the scan goes on.
  EXPECT_EQ(r.start({}), SO_STATUS_REFUSED);
  const auto end = r.end();
  ASSERT_EQ(end.size(), 3u);
  EXPECT_EQ(end[0], WMI_SCAN_EVENT_COMPLETED);
  EXPECT_EQ(end[2], gSoClient.scanId);
  EXPECT_EQ(r.tap.started.size(), 1u);
  const std::vector<sim::WlanHostFrame> host = chip.wlan().bmu().take_host_frames();
  ASSERT_EQ(host.size(), 2u);
  uint8_t b[6];
  bssid_of(1, b);
  const Frame one = beacon(b, "ones", 6);
  EXPECT_EQ(host[0].queue, RXMGMT_HOST_WQ);
  EXPECT_EQ(scan_tap::air(host[0], one.size()), one);
  EXPECT_EQ(gSoClient.state, SO_ST_IDLE);
}

FW_TEST(SrmScanOffload, StopsRefusalsAndTheScanId) {
  SoRig r(chip);
  // Stop while idle; without the scan engine's registration nothing is sent either.
  EXPECT_EQ(r.stop(), SO_STATUS_REFUSED);
  r.s.on([] {
    const uint8_t registered = gSoClient.registered;
    gSoClient.registered = 0;
    EXPECT_EQ(WLANSRM_SO_StopScan(), 0u);
    gSoClient.registered = registered;
  });
  // Stop during a scan: answered at once, the end follows as an indication.
  Start longer;
  longer.channels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  ASSERT_EQ(r.start(longer), SO_STATUS_OK);
  std::vector<Msg> got = r.request(hal_msg(SO_MSG_STOP_REQ, 8));
  EXPECT_EQ(r.status(got, SO_MSG_STOP_RSP), SO_STATUS_OK);
  EXPECT_EQ(type_of(got[0]), SO_MSG_STOP_RSP) << "the answer comes first";
  for (int i = 0; i < 50 && of_type(got, SO_MSG_IND).empty(); ++i)
    for (Msg& m : r.run(100)) got.push_back(std::move(m));
  const auto ind = of_type(got, SO_MSG_IND);
  ASSERT_EQ(ind.size(), 1u);
  EXPECT_TRUE(get32(ind[0], 8) == WMI_SCAN_EVENT_COMPLETED || get32(ind[0], 8) == WMI_SCAN_EVENT_DEQUEUED)
      << get32(ind[0], 8);
  EXPECT_EQ(get32(ind[0], 16), gSoClient.scanId);
  EXPECT_EQ(r.stop(), SO_STATUS_REFUSED);
  // Refused requests start nothing.
  const size_t scans = r.tap.started.size();
  Start long_ssid;
  long_ssid.ssids = 1;
  long_ssid.ssidLength = 33;
  Start ie_past_end;
  ie_past_end.ie = {0xdd, 1, 0};
  ie_past_end.ieLenDelta = 1;
  for (const Start* s : {&long_ssid, &ie_past_end}) EXPECT_EQ(r.start(*s), SO_STATUS_REFUSED);
  // The second SSID's length is checked as well.
  Start two;
  two.ssids = 2;
  Msg second_long = start_req(two);
  second_long[34 + 33] = 33;
  EXPECT_EQ(r.status(r.request(second_long), SO_MSG_START_RSP), SO_STATUS_REFUSED);
  EXPECT_EQ(r.status(r.request(hal_msg(SO_MSG_START_REQ, SO_REQ_FIXED_LEN - 1)), SO_MSG_START_RSP),
            SO_STATUS_REFUSED);
  r.run(1000);
  EXPECT_EQ(r.tap.started.size(), scans);
  EXPECT_EQ(gSoClient.state, SO_ST_IDLE);
  // The channel-list update is not the client's: the HAL takes it.
  const uint32_t before = static_cast<uint32_t>(r.s.rig.host_ids().size());
  r.request(hal_msg(SO_MSG_UPDATE_CHANNEL_LIST_REQ, 12));
  const std::vector<uint32_t> ids = r.s.rig.host_ids();
  ASSERT_GT(ids.size(), before);
  EXPECT_EQ(ids.back(), SO_MSG_UPDATE_CHANNEL_LIST_REQ);
  // The scan id after 65535 is 1.
  r.s.on([] { gSoClient.scanId = 65535; });
  ASSERT_EQ(r.start({}), SO_STATUS_OK);
  EXPECT_EQ(gSoClient.scanId, 1);
  const auto last = r.end();
  ASSERT_EQ(last.size(), 3u);
  EXPECT_EQ(last[2], 1u);
}

// A start-up clears the record: a scan id left from an earlier run starts again at 1.
FW_TEST(SrmScanOffload, AStartUpClearsTheRecord) {
  SoRig r(chip);
  r.s.on([] {
    WLANSRM_SO_DeInit(halGetMacContext());
    gSoClient.scanId = 41;
    WLANSRM_SO_Init(halGetMacContext());
  });
  EXPECT_EQ(gSoClient.state, SO_ST_IDLE);
  EXPECT_EQ(gSoClient.registered, 1);
  ASSERT_EQ(r.start({}), SO_STATUS_OK);
  EXPECT_EQ(gSoClient.scanId, 1);
  const auto end = r.end();
  ASSERT_EQ(end.size(), 3u);
  EXPECT_EQ(end[2], 1u);
}

}  // namespace
