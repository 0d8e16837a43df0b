// The OBSS scan through the host port of a started image: start and stop
// indications on "WLAN_CTRL", its scans seen as the scan module's channel visits
// (requestor 30, router byte 6), frames injected on the scan-result queue (18)
// while one of its scans visits a channel, and the 20/40 BSS Coexistence Management
// frames taken by the transmit reader from queue 6 and decoded by tshark.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "firmware_test.h"
#include "hal_table_entries.h"
#include "wlan_srm_client_test_support.h"
#include "wlan_srm_obss_scan.h"

namespace {

using namespace client_test;
using wlan_test::hal_msg;

constexpr uint8_t kBssid[6] = {0x02, 0x00, 0x00, 0x00, 0xbb, 0x00};
constexpr uint8_t kSelf[6] = {0x02, 0x00, 0x00, 0x00, 0x5c, 0x01};

Msg start_ind(uint8_t bss, uint16_t interval, const std::vector<uint8_t>& channels, uint8_t opClass,
              uint8_t selfSta = 1, uint32_t length = OBSS_START_IND_LEN) {
  Msg m = hal_msg(OBSS_START_SCAN_IND, length);
  Msg full(OBSS_START_IND_LEN, 0);
  std::memcpy(full.data(), m.data(), 8);
  full[2] = 1;
  const size_t b = 8;
  put32(full, b + 4, 1);  // active
  put16(full, b + 12, interval);
  put16(full, b + 14, 110);
  put16(full, b + 16, 20);
  full[b + 22] = selfSta;
  full[b + 23] = bss;
  full[b + 25] = static_cast<uint8_t>(channels.size());
  for (size_t i = 0; i < channels.size(); ++i) full[b + 26 + i] = channels[i];
  full[b + 106] = opClass;
  full.resize(length);
  return full;
}
Msg stop_ind(uint8_t bss, uint32_t length = OBSS_STOP_IND_LEN) {
  Msg m = hal_msg(OBSS_STOP_SCAN_IND, length);
  if (length > 8) m[8] = bss;
  return m;
}
std::vector<uint8_t> range(uint8_t from, uint8_t to) {
  std::vector<uint8_t> v;
  for (uint8_t c = from; c <= to; ++c) v.push_back(c);
  return v;
}

// A management frame of `subtype` from `sa` with the SSID element and `elements`.
Frame mgmt(uint8_t subtype, uint8_t sa_last, const std::vector<uint8_t>& elements) {
  const uint8_t head[] = {0, 4, 'o', 'b', 's', 's', 1, 1, 0x82};
  Frame f(24 + 12 + sizeof(head) + elements.size(), 0);
  f[0] = static_cast<uint8_t>(subtype << 4);
  std::memset(f.data() + 4, 0xff, 6);
  const uint8_t sa[6] = {0x02, 0x33, 0x00, 0x00, 0x00, sa_last};
  std::memcpy(f.data() + 10, sa, 6);
  std::memcpy(f.data() + 16, sa, 6);
  std::memcpy(f.data() + 36, head, sizeof(head));
  std::copy(elements.begin(), elements.end(), f.begin() + 36 + sizeof(head));
  return f;
}

struct ObssRig : ClientRig {
  explicit ObssRig(sim::Chip& c) : ClientRig(c, OBSS_ROUTER_ID) {}
  // The HAL's station BSS 0: self station 1 and its access point, station 2.
  void station_bss() {
    tHalStaEntry& self = hal_table::g_sta[1];
    self.flags |= 1;
    self.bssIdx = 0;
    std::memcpy(self.mac, kSelf, 6);
    tHalStaEntry& ap = hal_table::g_sta[2];
    ap.flags |= 1;
    ap.bssIdx = 0;
    std::memcpy(ap.mac, kBssid, 6);
    tHalBssEntry& b = hal_table::g_bss[0];
    b.flags |= 1;
    std::memcpy(b.bssid, kBssid, 6);
    b.selfStaIdx = 1;
    b.peerStaIdx = 2;
  }
  std::vector<sim::TxFrame> coex_frames() {
    std::vector<sim::TxFrame> out;
    for (const sim::TxFrame& f : s.tx.frames())
      if (f.queue == 6 && !f.frame.empty() && f.frame[0] == 0xD0) out.push_back(f);
    return out;
  }
};

std::string run_tshark(const std::string& pcap, const std::string& args) {
  const std::string cmd = "tshark -r " + pcap + " " + args + " 2>/dev/null";
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe)) out += buf;
  pclose(pipe);
  return out;
}

FW_TEST(SrmObssScan, TriggerScanAndCoexistenceReport) {
  ObssRig r(chip);
  r.station_bss();
  // On channel 3: a beacon without HT of operating class 81, and a probe response
  // with HT whose Forty MHz Intolerant bit is set.
  r.spy.script = [](size_t, uint32_t ch) {
    std::vector<Heard> h;
    if (ch == 3) {
      h.push_back({0, -50, "", mgmt(8, 1, {3, 1, 3, 59, 2, 81, 83})});
      std::vector<uint8_t> ht = {3, 1, 3, 45, 26, 0x00, 0x40};
      ht.resize(ht.size() + 24, 0);
      h.push_back({0, -50, "", mgmt(5, 2, ht)});
    }
    return h;
  };
  r.request(start_ind(0, 300, range(1, 11), 81));
  r.request(start_ind(1, 180, range(1, 11), 81, 3));
  EXPECT_EQ(gObssScanCtx.triggerInterval, 180u);
  EXPECT_EQ(gObssScanCtx.timerRunning, 1);
  EXPECT_EQ(gObssScanCtx.bss[0].active, 1);
  EXPECT_EQ(gObssScanCtx.bss[1].active, 1);
  r.run(179000);
  EXPECT_TRUE(r.spy.scans.empty());
  r.run(2000);
  ASSERT_EQ(r.spy.scans.size(), 1u) << scan_test::log_text();
  EXPECT_EQ(r.spy.scans[0], (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(gObssScanCtx.params.flags, 0xAEu);
  EXPECT_EQ(gObssScanCtx.params.probe_spacing_time, 10u);
  // The request: the fixed times, the active total as both active dwells, the passive
  // total as both passive dwells, the first active entry's channels, a wildcard SSID and
  // the broadcast BSSID, for vdev 0xEFAB and the entry's self station.
  {
    const ScanRequestParams& p = gObssScanCtx.params;
    EXPECT_EQ(p.vdev_id, OBSS_VDEV);
    EXPECT_EQ(p.vdev_subtype, 0u);
    EXPECT_EQ(p.bss_type, 3u);
    EXPECT_EQ(p.self_sta_idx, 1u);
    EXPECT_EQ(0, std::memcmp(p.self_mac, kSelf, 6));
    EXPECT_EQ(p.min_active_dwell, 20u);
    EXPECT_EQ(p.max_active_dwell, 20u);
    EXPECT_EQ(p.min_passive_dwell, 110u);
    EXPECT_EQ(p.max_passive_dwell, 110u);
    EXPECT_EQ(p.probe_delay, 0u);
    EXPECT_EQ(p.min_rest_time, 110u);
    EXPECT_EQ(p.max_rest_time, 220u);
    EXPECT_EQ(p.repeat_probe_time, 0u);
    EXPECT_EQ(p.idle_time, 200u);
    EXPECT_EQ(p.burst_duration, 300u);
    EXPECT_EQ(p.max_scan_time, 50000u);
    EXPECT_EQ(p.probe_max_count, 2u);
    EXPECT_EQ(p.num_chan, 11u);
    EXPECT_EQ(p.chan_list[0], 2412u);
    EXPECT_EQ(p.chan_list[10], 2462u);
    EXPECT_EQ(p.num_ssids, 1u);
    EXPECT_EQ(p.ssid_list[0].length, 0u);
    EXPECT_EQ(p.num_bssid, 1u);
    EXPECT_EQ(Frame(p.bssid_list[0], p.bssid_list[0] + 6), Frame(6, 0xff));
    EXPECT_EQ(p.ie_len, 0u);
  }
  EXPECT_EQ(gObssScanCtx.state, OBSS_IDLE);
  EXPECT_EQ(gObssScanCtx.tebCount, 0u);
  EXPECT_EQ(gObssScanCtx.teaCount, 0u);
  EXPECT_EQ(gObssScanCtx.timerRunning, 1);
  // One report, for BSS 0 (BSS 1's self station is not in the HAL's table).
  const auto frames = r.coex_frames();
  ASSERT_EQ(frames.size(), 1u) << scan_test::log_text();
  const Frame& f = frames[0].frame;
  ASSERT_EQ(f.size(), 24u + 9u);
  EXPECT_EQ(0, std::memcmp(&f[4], kBssid, 6));
  EXPECT_EQ(0, std::memcmp(&f[10], kSelf, 6));
  EXPECT_EQ(0, std::memcmp(&f[16], kBssid, 6));
  EXPECT_EQ(Frame(f.begin() + 24, f.end()), (Frame{4, 0, 72, 1, 0x04, 73, 2, 81, 3}));
  // The descriptor it went out with: the template's fields, the MPDU length of the
  // header, the 8 fixed bytes and one reported channel, the peer station 2.
  {
    const Frame& bd = frames[0].bd_bytes;
    ASSERT_GE(bd.size(), 96u);
    const auto word = [&](size_t o) {
      return uint32_t{bd[o]} | uint32_t{bd[o + 1]} << 8 | uint32_t{bd[o + 2]} << 16 | uint32_t{bd[o + 3]} << 24;
    };
    EXPECT_EQ(bd[3], 0x19);
    EXPECT_EQ(word(0) >> 3 & 3, 1u);
    EXPECT_EQ(bd[14], 44);
    EXPECT_EQ(bd[15], 24);
    EXPECT_EQ(word(12) >> 7 & 0x1ff, 68u);
    EXPECT_EQ(word(16) >> 16, 33u);
    EXPECT_EQ(word(16) >> 8 & 0xf, 0u);
    EXPECT_EQ(word(16) >> 12 & 3, 1u);
    EXPECT_EQ(word(20) >> 7 & 0x1f, 9u);
    EXPECT_EQ(word(20) >> 12 & 3, 0u);
    EXPECT_EQ(word(88), 2u);
  }
  // An outside dissector reads the Public Action frame and its elements.
  const std::string pcap = testing::TempDir() + "obss_coex.pcap";
  ASSERT_TRUE(r.s.tx.write_pcap(pcap));
  const std::string out = run_tshark(pcap,
                                     "-Y wlan.fixed.publicact==0 -T fields -e wlan.fixed.category_code "
                                     "-e wlan.20_40_bc.20_mhz_bss_width_request -e wlan.20_40_bc.forty_mhz_intolerant "
                                     "-e wlan.tag.number");
  EXPECT_EQ(out, "4\t1\t0\t72,73\n") << out;
}

FW_TEST(SrmObssScan, IndicationsAreCheckedAndStopsEndTheScan) {
  ObssRig r(chip);
  // Channel 36, a 566-byte start, a trigger interval of 0: ignored, the entry stays
  // inactive.
  r.request(start_ind(0, 10, {1, 36}, 81));
  r.request(start_ind(0, 10, range(1, 3), 81, 1, OBSS_START_IND_LEN - 1));
  r.request(start_ind(0, 0, range(1, 3), 81));
  EXPECT_EQ(gObssScanCtx.bss[0].active, 0);
  EXPECT_EQ(gObssScanCtx.timerRunning, 0);
  // 51 distinct channel/class pairs in one scan: 50 recorded.
  uint32_t tea_at_ch2 = 0;
  r.spy.script = [&](size_t, uint32_t ch) {
    std::vector<Heard> h;
    if (ch == 1)
      for (uint8_t k = 1; k <= 51; ++k) h.push_back({0, -50, "", mgmt(8, k, {3, 1, 1, 59, 2, k, k})});
    if (ch == 2) tea_at_ch2 = gObssScanCtx.teaCount;
    return h;
  };
  r.request(start_ind(0, 10, range(1, 3), 81));
  r.request(start_ind(1, 20, range(1, 3), 81));
  EXPECT_EQ(gObssScanCtx.triggerInterval, 10u);
  // An 8-byte stop is refused.
  r.request(stop_ind(0, OBSS_STOP_IND_LEN - 1));
  EXPECT_EQ(gObssScanCtx.bss[0].active, 1);
  r.run(10000);
  ASSERT_EQ(gObssScanCtx.state, OBSS_SCANNING) << scan_test::log_text();
  // A start while scanning is ignored.
  r.request(start_ind(1, 5, range(1, 3), 81));
  EXPECT_EQ(gObssScanCtx.bss[1].triggerInterval, 20u);
  r.run(2000);
  EXPECT_EQ(tea_at_ch2, 50u);
  EXPECT_EQ(gObssScanCtx.state, OBSS_IDLE);
  // Stopping BSS 0 keeps BSS 1's scans; its delete stops the timer and reaches the HAL.
  r.request(stop_ind(0));
  EXPECT_EQ(gObssScanCtx.bss[0].active, 0);
  EXPECT_EQ(gObssScanCtx.timerRunning, 1);
  Msg del = hal_msg(OBSS_DELETE_BSS_REQ, 12);
  del[8] = 1;
  r.request(del);
  r.run(200);
  EXPECT_EQ(gObssScanCtx.bss[1].active, 0);
  EXPECT_EQ(gObssScanCtx.timerRunning, 0);
  const std::vector<uint32_t> ids = r.s.rig.host_ids();
  EXPECT_NE(std::find(ids.begin(), ids.end(), uint32_t{OBSS_DELETE_BSS_REQ}), ids.end());
  const size_t scans = r.spy.scans.size();
  r.run(12000);
  EXPECT_EQ(r.spy.scans.size(), scans);
}

// A received 20/40 BSS Coexistence element with its Forty MHz Intolerant bit counts
// as trigger B; of more than 14 trigger-A channels of the BSS's class the first 14
// recorded are reported, other classes not at all.
FW_TEST(SrmObssScan, TriggerEventsAndTheReportLimits) {
  ObssRig r(chip);
  r.station_bss();
  r.spy.script = [](size_t, uint32_t ch) {
    std::vector<Heard> h;
    if (ch != 1) return h;
    Frame action(24, 0);
    action[0] = 13 << 4;
    const uint8_t peer[6] = {0x02, 0x33, 0x00, 0x00, 0x00, 0x77};
    std::memset(action.data() + 4, 0xff, 6);
    std::memcpy(action.data() + 10, peer, 6);
    std::memcpy(action.data() + 16, peer, 6);
    for (uint8_t b : {uint8_t{4}, uint8_t{0}, uint8_t{72}, uint8_t{1}, uint8_t{0x02}}) action.push_back(b);
    h.push_back({0, -50, "", action});
    h.push_back({0, -50, "", mgmt(8, 99, {3, 1, 20, 59, 2, 82, 82})});
    for (uint8_t k = 1; k <= 16; ++k) h.push_back({0, -50, "", mgmt(8, k, {3, 1, k, 59, 2, 81, 81})});
    return h;
  };
  r.request(start_ind(0, 10, range(1, 2), 81));
  r.run(12000);
  ASSERT_EQ(r.spy.scans.size(), 1u) << scan_test::log_text();
  const auto frames = r.coex_frames();
  ASSERT_EQ(frames.size(), 1u) << scan_test::log_text();
  Frame want = {4, 0, 72, 1, 0x04, 73, 15, 81};
  for (uint8_t k = 1; k <= 14; ++k) want.push_back(k);
  EXPECT_EQ(Frame(frames[0].frame.begin() + 24, frames[0].frame.end()), want);
}

// The start indication's body read field by field, and the bounds at which it is
// refused: 567 bytes, 80 channels, 450 IE bytes, channel numbers 1 to 14, a trigger
// interval of at least 1 s.
FW_TEST(SrmObssScan, StartIndicationFieldsAndBounds) {
  auto indication = [](size_t channels, uint16_t ie_len) {
    Msg m(OBSS_START_IND_LEN, 0);
    const size_t b = 8;
    put32(m, b + 0, 0xdeadbeef);  // not read
    put32(m, b + 4, 0x01020304);
    put16(m, b + 8, 0x1112);
    put16(m, b + 10, 0x2122);
    put16(m, b + 12, 0x3132);
    put16(m, b + 14, 0x4142);
    put16(m, b + 16, 0x5152);
    put16(m, b + 18, 0x6162);
    put16(m, b + 20, 0x7172);
    m[b + 22] = 0x81;
    m[b + 23] = 0x91;
    m[b + 24] = 0xa1;
    m[b + 25] = static_cast<uint8_t>(channels);
    for (size_t i = 0; i < channels && i < OBSS_MAX_CHANNELS; ++i) m[b + 26 + i] = static_cast<uint8_t>(1 + i % 14);
    m[b + 106] = 0xb1;
    put16(m, b + 107, ie_len);
    for (size_t i = 0; b + 109 + i < m.size(); ++i) m[b + 109 + i] = static_cast<uint8_t>(i * 7 + 3);
    return m;
  };
  ObssBssEntry e{};
  Msg m = indication(3, 5);
  ASSERT_TRUE(WLANSRM_OBSS_SCAN_ParseStartInd(m.data(), static_cast<uint32_t>(m.size()), &e));
  EXPECT_EQ(e.scanType, 0x01020304u);
  EXPECT_EQ(e.passiveDwell, 0x1112);
  EXPECT_EQ(e.activeDwell, 0x2122);
  EXPECT_EQ(e.triggerInterval, 0x3132);
  EXPECT_EQ(e.passiveTotal, 0x4142);
  EXPECT_EQ(e.activeTotal, 0x5152);
  EXPECT_EQ(e.transitionDelay, 0x6162);
  EXPECT_EQ(e.activityThreshold, 0x7172);
  EXPECT_EQ(e.selfStaIdx, 0x81);
  EXPECT_EQ(e.bssIdx, 0x91);
  EXPECT_EQ(e.fortyMhzIntolerant, 0xa1);
  EXPECT_EQ(e.channelCount, 3);
  EXPECT_EQ(e.channels[0], 2412u);
  EXPECT_EQ(e.channels[1], 2417u);
  EXPECT_EQ(e.channels[2], 2422u);
  EXPECT_EQ(e.channels[3], 0u);
  EXPECT_EQ(e.operatingClass, 0xb1);
  EXPECT_EQ(e.ieLen, 5);
  EXPECT_EQ(Frame(e.ie, e.ie + 6), (Frame{3, 10, 17, 24, 31, 0}));
  EXPECT_EQ(e.active, 0);  // the caller marks it active

  // Channel numbers 1..14 give the 2.4 GHz centre frequencies; 0 and 15 and above end
  // the parse.
  const std::pair<uint8_t, uint32_t> chans[] = {{1, 2412}, {6, 2437}, {13, 2472}, {14, 2484}, {0, 0}, {15, 0},
                                                {36, 0},   {255, 0}};
  for (const auto& c : chans) {
    Msg one = indication(1, 0);
    one[8 + 26] = c.first;
    ObssBssEntry got{};
    got.channels[0] = 7;
    const bool ok = WLANSRM_OBSS_SCAN_ParseStartInd(one.data(), static_cast<uint32_t>(one.size()), &got);
    EXPECT_EQ(ok, c.second != 0) << int(c.first);
    EXPECT_EQ(got.channels[0], c.second ? c.second : 7u) << int(c.first);
  }

  // Bounds.
  struct Bound {
    const char* what;
    size_t channels;
    uint16_t ie_len, interval;
    size_t length;
    bool ok;
  };
  const Bound bounds[] = {
      {"80 channels", 80, 0, 1, OBSS_START_IND_LEN, true},
      {"81 channels", 81, 0, 1, OBSS_START_IND_LEN, false},
      {"no channel", 0, 0, 1, OBSS_START_IND_LEN, true},
      {"450 IE bytes", 1, 450, 1, OBSS_START_IND_LEN, true},
      {"451 IE bytes", 1, 451, 1, OBSS_START_IND_LEN, false},
      {"trigger interval 0", 1, 0, 0, OBSS_START_IND_LEN, false},
      {"566 bytes", 1, 0, 1, OBSS_START_IND_LEN - 1, false},
      {"a longer indication", 1, 0, 1, OBSS_START_IND_LEN + 4, true},
  };
  for (const Bound& t : bounds) {
    Msg x = indication(t.channels, t.ie_len);
    put16(x, 8 + 12, t.interval);
    x.resize(t.length);
    ObssBssEntry got{};
    const bool ok = WLANSRM_OBSS_SCAN_ParseStartInd(x.data(), static_cast<uint32_t>(x.size()), &got);
    EXPECT_EQ(ok, t.ok) << t.what;
    if (!t.ok) continue;
    EXPECT_EQ(got.bssIdx, 0x91) << t.what;
    EXPECT_EQ(got.channelCount, t.channels) << t.what;
    EXPECT_EQ(got.ieLen, t.ie_len) << t.what;
    if (t.ie_len == 450) {
      EXPECT_EQ(got.ie[449], static_cast<uint8_t>(449 * 7 + 3));
    }
    if (t.channels == 80) {
      EXPECT_EQ(got.channels[79], 2412u + 5 * (79 % 14));
    }
  }
  EXPECT_FALSE(WLANSRM_OBSS_SCAN_ParseStartInd(nullptr, OBSS_START_IND_LEN, &e));
}

// A passive entry's trigger scan: no probes and no SSID, the entry's IEs with it.
FW_TEST(SrmObssScan, ThePassiveTriggerScanRequest) {
  ObssRig r(chip);
  r.station_bss();
  Msg m = start_ind(0, 2, range(4, 6), 81);
  put32(m, 8 + 4, 0);   // passive
  put16(m, 8 + 14, 60);  // passive total per channel
  put16(m, 8 + 16, 30);  // active total per channel
  put16(m, 8 + 107, 3);
  m[8 + 109] = 221, m[8 + 110] = 1, m[8 + 111] = 7;
  r.request(m);
  r.run(1900);
  EXPECT_TRUE(r.spy.scans.empty());
  r.run(2000);
  ASSERT_EQ(r.spy.scans.size(), 1u) << scan_test::log_text();
  EXPECT_EQ(r.spy.scans[0], (std::vector<uint32_t>{4, 5, 6}));
  const ScanRequestParams& p = gObssScanCtx.params;
  EXPECT_EQ(p.flags, 0xACu);
  EXPECT_EQ(p.probe_spacing_time, 0u);
  EXPECT_EQ(p.probe_max_count, 0u);
  EXPECT_EQ(p.num_ssids, 0u);
  EXPECT_EQ(p.min_passive_dwell, 60u);
  EXPECT_EQ(p.max_passive_dwell, 60u);
  EXPECT_EQ(p.min_active_dwell, 30u);
  EXPECT_EQ(p.max_active_dwell, 30u);
  EXPECT_EQ(p.num_chan, 3u);
  EXPECT_EQ(p.chan_list[0], 2427u);
  EXPECT_EQ(p.chan_list[2], 2437u);
  EXPECT_EQ(p.ie_len, 3u);
  ASSERT_NE(p.ie_data, nullptr);
  EXPECT_EQ(Frame(p.ie_data, p.ie_data + 3), (Frame{221, 1, 7}));
}

// The scan events of the current scan by state: completed ends a scan (reports, timer,
// idle) but not a stop; dequeued and start failed end a scan or a stop; other states,
// other events and other scan ids change nothing.
FW_TEST(SrmObssScan, ScanEventsByState) {
  ObssRig r(chip);
  struct Row {
    const char* what;
    uint8_t state;
    uint32_t event, scan_id;
    uint8_t want_state, want_timer;
  };
  const Row rows[] = {
      {"completed while scanning", OBSS_SCANNING, WMI_SCAN_EVENT_COMPLETED, 5, OBSS_IDLE, 1},
      {"completed after a stop", OBSS_STOP_REQUESTED, WMI_SCAN_EVENT_COMPLETED, 5, OBSS_STOP_REQUESTED, 0},
      {"completed while idle", OBSS_IDLE, WMI_SCAN_EVENT_COMPLETED, 5, OBSS_IDLE, 0},
      {"dequeued while scanning", OBSS_SCANNING, WMI_SCAN_EVENT_DEQUEUED, 5, OBSS_IDLE, 1},
      {"start failed after a stop", OBSS_STOP_REQUESTED, WMI_SCAN_EVENT_START_FAILED, 5, OBSS_IDLE, 1},
      {"dequeued while idle", OBSS_IDLE, WMI_SCAN_EVENT_DEQUEUED, 5, OBSS_IDLE, 0},
      {"start failed while idle", OBSS_IDLE, WMI_SCAN_EVENT_START_FAILED, 5, OBSS_IDLE, 0},
      {"started", OBSS_SCANNING, WMI_SCAN_EVENT_STARTED, 5, OBSS_SCANNING, 0},
      {"preempted", OBSS_SCANNING, WMI_SCAN_EVENT_PREEMPTED, 5, OBSS_SCANNING, 0},
      {"another scan's completion", OBSS_SCANNING, WMI_SCAN_EVENT_COMPLETED, 6, OBSS_SCANNING, 0},
  };
  for (const Row& w : rows) {
    gObssScanCtx.state = w.state;
    gObssScanCtx.scanId = 5;
    gObssScanCtx.triggerInterval = 30;
    gObssScanCtx.timerRunning = 0;
    ScanEventRecord e{};
    e.event = w.event;
    e.scan_id = w.scan_id;
    r.s.on([&] { WLANSRM_OBSS_SCAN_ScanEventHandler(nullptr, &e, &gObssScanCtx); });
    EXPECT_EQ(gObssScanCtx.state, w.want_state) << w.what;
    EXPECT_EQ(gObssScanCtx.timerRunning, w.want_timer) << w.what;
  }
}

// The manager's callback and the handlers' answers: the indications are handled (1) and
// freed, also without a context or a message; the delete-BSS request goes on (0) with
// its free flag left to the HAL; other types are not the client's (0).
FW_TEST(SrmObssScan, HandlerAnswers) {
  ObssRig r(chip);
  const Msg start = start_ind(0, 10, range(1, 3), 81), stop = stop_ind(0);
  Msg del = hal_msg(OBSS_DELETE_BSS_REQ, 12);
  del[8] = 1;
  struct Row {
    const char* what;
    uint32_t type;
    const Msg* msg;
    bool context;
    uint32_t want;
    uint8_t freed;
  };
  const Row rows[] = {
      {"start", OBSS_START_SCAN_IND, &start, true, 1, 1},
      {"start without a context", OBSS_START_SCAN_IND, &start, false, 1, 1},
      {"start without a message", OBSS_START_SCAN_IND, nullptr, true, 1, 1},
      {"stop", OBSS_STOP_SCAN_IND, &stop, true, 1, 1},
      {"stop without a context", OBSS_STOP_SCAN_IND, &stop, false, 1, 1},
      {"stop without a message", OBSS_STOP_SCAN_IND, nullptr, true, 1, 1},
      {"delete BSS", OBSS_DELETE_BSS_REQ, &del, true, 0, 7},
      {"delete BSS without a context", OBSS_DELETE_BSS_REQ, &del, false, 0, 7},
      {"delete BSS without a message", OBSS_DELETE_BSS_REQ, nullptr, true, 0, 7},
      {"another type", 9, &stop, true, 0, 7},
  };
  for (const Row& w : rows) {
    uint8_t freed = 7;
    uint32_t got = 0xdead;
    Msg copy = w.msg ? *w.msg : Msg{};
    r.s.on([&] {
      got = WLANSRM_OBSS_SCAN_MRMCback(w.context ? &gObssScanCtx : nullptr, 0, w.type, w.msg ? copy.data() : nullptr,
                                       static_cast<uint32_t>(copy.size()), &freed);
    });
    EXPECT_EQ(got, w.want) << w.what;
    EXPECT_EQ(freed, w.freed) << w.what;
  }
}

}  // namespace
