// The extended scan through the host port of a started image: requests on
// "WLAN_CTRL", its scans seen as the scan module's channel visits (requestor 32,
// router byte 12), beacons injected on the scan-result queue (18) while a scan of
// the engine visits a channel, and the responses and indications read by the host.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "chip.h"
#include "chip_wlan_air.h"
#include "firmware_test.h"
#include "hal_table_entries.h"
#include "rf_channel.h"
#include "wlan_srm_client_test_support.h"
#include "wlan_srm_extscan.h"
#include "wlan_srm_router.h"

namespace {

using namespace client_test;
using wlan_test::hal_msg;

struct Chan {
  uint32_t channel;
  bool passive = false;
};
struct Bucket {
  uint32_t period;
  std::vector<Chan> channels;
  uint8_t report = 0;
};
Msg start_req(uint32_t id, uint32_t base, uint32_t maxAp, uint32_t threshold, const std::vector<Bucket>& buckets,
              uint32_t length = EXTSCAN_START_REQ_LEN, uint32_t count = 0xFFFF) {
  Msg m = hal_msg(EXTSCAN_START_REQ, length);
  Msg full(EXTSCAN_START_REQ_LEN, 0);
  std::memcpy(full.data(), m.data(), 8);
  put32(full, 8, id);
  put32(full, 13, base);
  put32(full, 17, maxAp);
  put32(full, 21, threshold);
  full[31] = static_cast<uint8_t>(count == 0xFFFF ? buckets.size() : count);
  for (size_t b = 0; b < buckets.size() && b < EXTSCAN_MAX_BUCKETS; ++b) {
    const size_t e = 32 + b * EXTSCAN_BUCKET_ENTRY_LEN;
    full[e] = static_cast<uint8_t>(b);
    put32(full, e + 5, buckets[b].period);
    full[e + 9] = buckets[b].report;
    full[e + 10] = static_cast<uint8_t>(buckets[b].channels.size());
    for (size_t i = 0; i < buckets[b].channels.size(); ++i) {
      put32(full, e + 11 + i * 9, buckets[b].channels[i].channel);
      full[e + 11 + i * 9 + 8] = buckets[b].channels[i].passive;
    }
  }
  full.resize(length);
  return full;
}
Msg id_req(uint16_t type, uint32_t length, uint32_t id) {
  Msg m = hal_msg(type, length);
  put32(m, 8, id);
  return m;
}
struct Ap {
  uint8_t bssid[6];
  int32_t low, high;
  uint32_t channel;
};
Msg ap_list_req(uint16_t type, uint32_t id, const std::vector<Ap>& aps, uint32_t samples = 2, uint32_t lost = 2,
                uint32_t minBreaching = 1, uint32_t count = 0xFFFF) {
  const bool hot = type == EXTSCAN_HOTLIST_SET_REQ;
  Msg m = id_req(type, hot ? EXTSCAN_HOTLIST_SET_REQ_LEN : EXTSCAN_SIG_RSSI_SET_REQ_LEN, id);
  const size_t list = hot ? 17 : 29;
  put32(m, hot ? 13 : 25, count == 0xFFFF ? static_cast<uint32_t>(aps.size()) : count);
  if (!hot) {
    put32(m, 13, samples);
    put32(m, 17, lost);
    put32(m, 21, minBreaching);
  }
  for (size_t i = 0; i < aps.size(); ++i) {
    const size_t e = list + i * EXTSCAN_AP_ENTRY_LEN;
    std::memcpy(&m[e], aps[i].bssid, 6);
    put32(m, e + 6, static_cast<uint32_t>(aps[i].low));
    put32(m, e + 10, static_cast<uint32_t>(aps[i].high));
    put32(m, e + 14, aps[i].channel);
  }
  return m;
}

struct ExtRig : ClientRig {
  explicit ExtRig(sim::Chip& c) : ClientRig(c, EXTSCAN_ROUTER_ID) {}
};

FW_TEST(SrmExtScan, BucketsScanOnTheirMultiplesOfTheBasePeriod) {
  ExtRig r(chip);
  const auto rsp = r.request(start_req(7, 10000, 10, 50, {{10000, {{1}}}, {30000, {{6}}}}));
  ASSERT_EQ(rsp.size(), 1u) << scan_test::log_text();
  EXPECT_EQ(type_of(rsp[0]), EXTSCAN_START_RSP);
  EXPECT_EQ(rsp[0].size(), EXTSCAN_RSP_LEN);
  EXPECT_EQ(get32(rsp[0], 8), 7u);
  EXPECT_EQ(r.status_of(rsp[0]), 0u);
  {
    EXPECT_EQ(gExtScanCtx.buckets[0].multiplier, 1u);
    EXPECT_EQ(gExtScanCtx.buckets[1].multiplier, 3u);
  }
  r.run(6 * 10000 + 500);
  // The first scan covers both buckets; A every tick, B every third in A's cycle.
  const std::vector<std::vector<uint32_t>> want = {{1, 6}, {1}, {1}, {1}, {6}, {1}, {1}, {1}, {6}};
  EXPECT_EQ(r.spy.scans, want) << scan_test::log_text();
}

// Every field of the start request is read as four little-endian bytes (each byte
// counts); the buckets keep their index, band, channels and dwell times, and the scan
// handed to the scan module starts from the engine's default request.
FW_TEST(SrmExtScan, AStartKeepsItsConfigurationAndUsesTheDefaultRequest) {
  ExtRig r(chip);
  const uint32_t base = 0x01020304;
  Msg req = start_req(0x8A4B2C1D, base, 0x05060708, 0x0A0B0C0D, {{3 * base, {{1}, {6, true}}}, {0, {{11}}}});
  put16(req, 25, 0x1112);
  put16(req, 27, 0x2122);
  put16(req, 29, 0x3132);
  const size_t e0 = 32, e1 = 32 + EXTSCAN_BUCKET_ENTRY_LEN;
  req[e0] = 9;
  put32(req, e0 + 1, 0xA1B2C3D4);
  put32(req, e0 + 11 + 4, 0x00450067);  // dwell of channel 1
  put32(req, e0 + 11 + 2 * 9, 13);  // a third channel entry past the count of 2
  req[e1] = 4;
  put32(req, e1 + 1, 0x00E5F600);
  req[e1 + 10] = 17;  // more than 16 channels count as 16
  const auto rsp = r.request(req);
  ASSERT_EQ(rsp.size(), 1u) << scan_test::log_text();
  EXPECT_EQ(r.status_of(rsp[0]), 0u);
  const ExtScanCtx& c = gExtScanCtx;
  EXPECT_EQ(c.startRequestId, 0x8A4B2C1Du);
  EXPECT_EQ(c.basePeriod, base);
  EXPECT_EQ(c.maxApPerScan, 0x05060708u);
  EXPECT_EQ(c.reportThreshold, 0x0A0B0C0Du);
  EXPECT_EQ(std::vector<uint16_t>(c.timing, c.timing + 3), (std::vector<uint16_t>{0x1112, 0x2122, 0x3132}));
  ASSERT_EQ(c.bucketCount, 2u);
  const ExtScanBucket& a = c.buckets[0];
  EXPECT_EQ(a.index, 9u);
  EXPECT_EQ(a.band, 0xA1B2C3D4u);
  EXPECT_EQ(a.multiplier, 3u);
  EXPECT_EQ(a.countdown, 3u);
  ASSERT_EQ(a.numChannels, 2u);
  EXPECT_EQ(a.channels[0].channel, 1u);
  EXPECT_EQ(a.channels[0].dwell, 0x00450067u);
  EXPECT_EQ(a.channels[0].passive, 0u);
  EXPECT_EQ(a.channels[1].channel, 6u);
  EXPECT_EQ(a.channels[1].passive, 1u);
  EXPECT_EQ(a.channels[2].channel, 0u);
  EXPECT_EQ(c.buckets[1].index, 4u);
  EXPECT_EQ(c.buckets[1].band, 0x00E5F600u);
  EXPECT_EQ(c.buckets[1].multiplier, 0u);  // no period: never due on its own
  EXPECT_EQ(c.buckets[1].numChannels, 16u);
  // The all-buckets scan, with the default request.
  const ScanRequestParams& p = c.params;
  EXPECT_EQ(std::vector<uint32_t>(p.chan_list, p.chan_list + p.num_chan), (std::vector<uint32_t>{2412, 2437, 2462}));
  EXPECT_EQ(p.vdev_id, 0xFACEu);
  EXPECT_EQ(p.bss_type, 3u);
  EXPECT_EQ(p.self_sta_idx, 1u);
  const std::vector<uint32_t> times = {p.min_active_dwell, p.max_active_dwell, p.min_passive_dwell,
                                       p.max_passive_dwell, p.min_rest_time,    p.max_rest_time,
                                       p.repeat_probe_time, p.idle_time,        p.max_scan_time,
                                       p.probe_max_count,   p.flags,            p.burst_duration};
  EXPECT_EQ(times, (std::vector<uint32_t>{20, 40, 60, 110, 110, 220, 20, 200, 30000, 2, 0x2E, 240}));
  EXPECT_EQ(c.state, EXTSCAN_SCANNING);
}

// The coexistence switch suspends the buckets (no scans while state 4) and resumes them
// on their period; before a start it does nothing.
FW_TEST(SrmExtScan, DisableSuspendsAndEnableResumesTheBuckets) {
  ExtRig r(chip);
  r.s.on([] { WLANSRM_ExtScan_EnableDisable(1); });
  EXPECT_EQ(gExtScanCtx.state, EXTSCAN_NOT_STARTED);
  ASSERT_EQ(r.request(start_req(7, 10000, 10, 50, {{10000, {{1}}}})).size(), 1u);
  r.run(10000 + 500);
  const size_t before = r.spy.scans.size();
  ASSERT_GE(before, 1u);
  r.s.on([] { WLANSRM_ExtScan_EnableDisable(1); });
  EXPECT_EQ(gExtScanCtx.state, EXTSCAN_SUSPENDED);
  r.run(4 * 10000);
  EXPECT_EQ(r.spy.scans.size(), before) << "no scan while suspended";
  r.s.on([] { WLANSRM_ExtScan_EnableDisable(1); });  // again: stays suspended
  EXPECT_EQ(gExtScanCtx.state, EXTSCAN_SUSPENDED);
  r.s.on([] { WLANSRM_ExtScan_EnableDisable(0); });
  EXPECT_EQ(gExtScanCtx.state, EXTSCAN_IDLE);
  r.run(3 * 10000 + 500);
  EXPECT_GE(r.spy.scans.size(), before + 2) << scan_test::log_text();
  r.s.on([] { WLANSRM_ExtScan_EnableDisable(0); });  // enable while running: nothing
  EXPECT_NE(gExtScanCtx.state, EXTSCAN_SUSPENDED);
}

// A scan that the scan module aborts (here: dequeued while another requestor's scan of
// higher priority runs) goes on as a completed one, only without the progress
// indication: the bucket due with it is scanned next, not at the next tick.
FW_TEST(SrmExtScan, AnAbortedScanGoesOnToTheNextDueBucket) {
  ExtRig r(chip);
  // Bucket A reports its events: its completed scans give a progress indication each,
  // the aborted one none.
  const auto rsp = r.request(start_req(7, 10000, 10, 50, {{10000, {{1}}, 1}, {30000, {{6}}}}));
  ASSERT_EQ(rsp.size(), 1u) << scan_test::log_text();
  auto progress = of_type(r.run(3 * 10000 - 500), EXTSCAN_PROGRESS_IND);
  ASSERT_EQ(r.spy.scans.size(), 3u);
  // Another requestor's long scan of higher priority holds the scan module over the
  // tick at which A and B are both due; A's request waits in the queue and is taken out.
  std::vector<uint32_t> all;
  for (uint32_t ch = 1; ch <= 13; ++ch) all.push_back(2407 + 5 * ch);
  ScanRequestParams longer = scan_test::params(all);
  longer.min_active_dwell = longer.max_active_dwell = 200;
  ASSERT_NE(r.s.start(longer, 4), 0u);
  for (const Msg& m : of_type(r.run(600), EXTSCAN_PROGRESS_IND)) progress.push_back(m);
  const uint32_t queued = gExtScanCtx.scanId;
  ASSERT_EQ(r.spy.scans.size(), 3u) << scan_test::log_text();
  r.s.on([&] { WLANSCAN_Stop(r.s.scan, EXTSCAN_REQUESTOR, queued, SCAN_MATCH_ID, EXTSCAN_VDEV); });
  for (const Msg& m : of_type(r.run(3000), EXTSCAN_PROGRESS_IND)) progress.push_back(m);
  EXPECT_NE(scan_test::log_text().find("ExtScan Abort"), std::string::npos);
  const std::vector<std::vector<uint32_t>> want = {{1, 6}, {1}, {1}, {6}};
  EXPECT_EQ(r.spy.scans, want) << scan_test::log_text();
  ASSERT_EQ(progress.size(), 2u);
  // {start request id, 0, event 1: scan complete}.
  for (const Msg& m : progress) {
    ASSERT_EQ(m.size(), 20u);
    EXPECT_EQ(std::vector<uint32_t>({get32(m, 8), get32(m, 12), get32(m, 16)}), (std::vector<uint32_t>{7, 0, 1}));
  }
}

// A host stop while a scan runs ends the engine there: the stopped scan's completion
// runs no end-of-cycle passes on the cleared tables (which would report a watched AP
// lost after the stop) and leaves the engine stopped, not idle and scanning again.
FW_TEST(SrmExtScan, AStopDuringAScanReportsNothingAfterIt) {
  ExtRig r(chip);
  // AP 5 on channel 6, heard in the first two scans, then silent.
  size_t scans = 0;
  r.spy.script = [&](size_t, uint32_t) {
    std::vector<Heard> h;
    if (scans < 2) h.push_back({5, scans == 0 ? -78 : -82, "w"});
    ++scans;
    return h;
  };
  Ap a{};
  bssid_of(5, a.bssid);
  a.low = -70;
  a.high = -40;
  a.channel = 6;
  ASSERT_EQ(r.status_of(r.request(ap_list_req(EXTSCAN_SIG_RSSI_SET_REQ, 80, {a}, 2, 1, 1))[0]), 0u);
  ASSERT_EQ(r.status_of(r.request(start_req(9, 1000, 10, 100, {{1000, {{6, true}}}}))[0]), 0u);
  ASSERT_EQ(of_type(r.run(2000), EXTSCAN_SIG_RSSI_RESULT_IND).size(), 1u) << scan_test::log_text();
  ASSERT_EQ(r.spy.scans.size(), 3u);
  ASSERT_TRUE(gExtScanCtx.scanOngoing) << scan_test::log_text();
  const auto rsp = r.request(id_req(EXTSCAN_STOP_REQ, 13, 9));
  ASSERT_EQ(of_type(rsp, EXTSCAN_STOP_RSP).size(), 1u);
  std::vector<Msg> after = r.run(3000);
  for (const Msg& m : rsp) after.push_back(m);
  for (const Msg& m : after) EXPECT_EQ(type_of(m), EXTSCAN_STOP_RSP) << scan_test::log_text();
  EXPECT_EQ(r.spy.scans.size(), 3u);
  EXPECT_EQ(gExtScanCtx.state, EXTSCAN_NOT_STARTED);
}

FW_TEST(SrmExtScan, StartRequestsAreChecked) {
  ExtRig r(chip);
  struct Case {
    const char* what;
    Msg req;
    uint32_t status;
  };
  // The last start's configuration is logged: the channel times are u16 at 25, 27, 29.
  Msg last = start_req(8, 10000, 10, 50, {{10000, {{1}}}, {25000, {{6}}}});
  put16(last, 25, 33);
  put16(last, 27, 0x114);
  put16(last, 29, 55);
  const std::vector<Case> cases = {
      {"149 ms for an active and a passive channel", start_req(1, 149, 10, 50, {{149, {{1}, {6, true}}}}), 4},
      {"150 ms", start_req(2, 150, 10, 50, {{150, {{1}, {6, true}}}}), 0},
      {"2511 bytes", start_req(3, 10000, 10, 50, {{10000, {{1}}}}, EXTSCAN_START_REQ_LEN - 1), 4},
      {"base 0", start_req(4, 0, 10, 50, {{0, {}}}), 4},
      {"17 buckets", start_req(5, 10000, 10, 50, {{10000, {{1}}}}, EXTSCAN_START_REQ_LEN, 17), 4},
      {"bucket below the base", start_req(6, 10000, 10, 50, {{9999, {{1}}}}), 4},
      {"16 buckets, the empty ones without a period", start_req(7, 10000, 10, 50, {{10000, {{1}}}}, EXTSCAN_START_REQ_LEN, 16), 0},
      {"25000 ms on 10000", last, 0},
  };
  for (const Case& c : cases) {
    const auto rsp = r.request(c.req);
    ASSERT_EQ(rsp.size(), 1u) << c.what;
    EXPECT_EQ(type_of(rsp[0]), EXTSCAN_START_RSP) << c.what;
    EXPECT_EQ(get32(rsp[0], 8), get32(c.req, 8)) << c.what;
    EXPECT_EQ(r.status_of(rsp[0]), c.status) << c.what;
  }
  EXPECT_TRUE(wlan_test::logged("Bucket nums 2 basePeriod 10000 reportthrs 50 request 8 maxApPerScan 10 channelMaxTime 33 "
                                 "channelMinTime 276 homeAwayTime 55"));
  {
    EXPECT_EQ(gExtScanCtx.startRequestId, 8u);
    EXPECT_EQ(gExtScanCtx.buckets[1].multiplier, 3u);
  }
  // A stop with another id changes nothing; the start's own id stops it.
  auto rsp = r.request(id_req(EXTSCAN_STOP_REQ, 13, 9));
  ASSERT_EQ(rsp.size(), 1u);
  EXPECT_EQ(type_of(rsp[0]), EXTSCAN_STOP_RSP);
  EXPECT_EQ(r.status_of(rsp[0]), 4u);
  { EXPECT_NE(gExtScanCtx.state, EXTSCAN_NOT_STARTED); }
  rsp = r.request(id_req(EXTSCAN_STOP_REQ, 13, 8));
  ASSERT_EQ(rsp.size(), 1u);
  EXPECT_EQ(r.status_of(rsp[0]), 0u);
  {
    EXPECT_EQ(gExtScanCtx.state, EXTSCAN_NOT_STARTED);
    EXPECT_EQ(gExtScanCtx.buckets, nullptr);
  }
  // Capabilities.
  rsp = r.request(id_req(EXTSCAN_GET_CAP_REQ, 13, 11));
  ASSERT_EQ(rsp.size(), 1u);
  ASSERT_EQ(rsp[0].size(), EXTSCAN_CAP_RSP_LEN);
  EXPECT_EQ(type_of(rsp[0]), EXTSCAN_GET_CAP_RSP);
  EXPECT_EQ(get32(rsp[0], 8), 11u);
  std::vector<uint32_t> caps;
  for (size_t o = 16; o < 48; o += 4) caps.push_back(get32(rsp[0], o));
  EXPECT_EQ(caps, (std::vector<uint32_t>{3072, 16, 128, 8, 70, 128, 64, 128}));
  // A request without a body has no request id: its response carries 1.
  for (uint16_t type : {EXTSCAN_START_REQ, EXTSCAN_GET_CAP_REQ, EXTSCAN_STOP_REQ}) {
    rsp = r.request(hal_msg(type, 8));
    ASSERT_EQ(rsp.size(), 1u) << type;
    EXPECT_EQ(get32(rsp[0], 8), 1u) << type;
    EXPECT_EQ(r.status_of(rsp[0]), 4u) << type;
  }
}

FW_TEST(SrmExtScan, ListRequestsAreCheckedAndSoftApRefusesAll) {
  ExtRig r(chip);
  const Ap ap = {{2, 0x11, 0x22, 0, 0, 1}, -80, -60, 1};
  struct Case {
    const char* what;
    Msg req;
    uint16_t rsp;
    uint32_t status;
  };
  const std::vector<Case> refused = {
      {"hotlist of 0 APs", ap_list_req(EXTSCAN_HOTLIST_SET_REQ, 1, {}, 0, 0, 0, 0), EXTSCAN_HOTLIST_SET_RSP, 4},
      {"hotlist of 129 APs", ap_list_req(EXTSCAN_HOTLIST_SET_REQ, 2, {ap}, 0, 0, 0, 129), EXTSCAN_HOTLIST_SET_RSP, 4},
      {"sample size 0", ap_list_req(EXTSCAN_SIG_RSSI_SET_REQ, 3, {ap}, 0), EXTSCAN_SIG_RSSI_SET_RSP, 4},
      {"sample size 9", ap_list_req(EXTSCAN_SIG_RSSI_SET_REQ, 4, {ap}, 9), EXTSCAN_SIG_RSSI_SET_RSP, 4},
      {"65 watched APs", ap_list_req(EXTSCAN_SIG_RSSI_SET_REQ, 5, {ap}, 2, 2, 1, 65), EXTSCAN_SIG_RSSI_SET_RSP, 4},
      {"results while stopped", id_req(EXTSCAN_GET_SCAN_REQ, 14, 6), EXTSCAN_GET_SCAN_RSP, 4},
      {"hotlist 1 AP", ap_list_req(EXTSCAN_HOTLIST_SET_REQ, 7, {ap}), EXTSCAN_HOTLIST_SET_RSP, 0},
      {"hotlist reset, other id", id_req(EXTSCAN_HOTLIST_RESET_REQ, 12, 8), EXTSCAN_HOTLIST_RESET_RSP, 4},
      {"hotlist reset", id_req(EXTSCAN_HOTLIST_RESET_REQ, 12, 7), EXTSCAN_HOTLIST_RESET_RSP, 0},
      {"watch 1 AP", ap_list_req(EXTSCAN_SIG_RSSI_SET_REQ, 30, {ap}), EXTSCAN_SIG_RSSI_SET_RSP, 0},
      {"watch reset, other id", id_req(EXTSCAN_SIG_RSSI_RESET_REQ, 12, 31), EXTSCAN_SIG_RSSI_RESET_RSP, 4},
      {"watch reset", id_req(EXTSCAN_SIG_RSSI_RESET_REQ, 12, 30), EXTSCAN_SIG_RSSI_RESET_RSP, 0},
  };
  for (const Case& c : refused) {
    const auto rsp = r.request(c.req);
    ASSERT_EQ(rsp.size(), 1u) << c.what;
    EXPECT_EQ(type_of(rsp[0]), c.rsp) << c.what;
    EXPECT_EQ(r.status_of(rsp[0]), c.status) << c.what;
  }
  // A SoftAP BSS: every request answers 4.
  {
    tHalBssEntry& b = hal_table::g_bss[0];
    b.flags |= 1;
    b.systemRole = 1;
  }
  const std::vector<std::pair<Msg, uint16_t>> all = {
      {start_req(20, 10000, 10, 50, {{10000, {{1}}}}), EXTSCAN_START_RSP},
      {id_req(EXTSCAN_GET_CAP_REQ, 13, 21), EXTSCAN_GET_CAP_RSP},
      {id_req(EXTSCAN_STOP_REQ, 13, 0), EXTSCAN_STOP_RSP},
      {id_req(EXTSCAN_GET_SCAN_REQ, 14, 23), EXTSCAN_GET_SCAN_RSP},
      {ap_list_req(EXTSCAN_HOTLIST_SET_REQ, 24, {ap}), EXTSCAN_HOTLIST_SET_RSP},
      {id_req(EXTSCAN_HOTLIST_RESET_REQ, 12, 0), EXTSCAN_HOTLIST_RESET_RSP},
      {ap_list_req(EXTSCAN_SIG_RSSI_SET_REQ, 26, {ap}), EXTSCAN_SIG_RSSI_SET_RSP},
      {id_req(EXTSCAN_SIG_RSSI_RESET_REQ, 12, 0), EXTSCAN_SIG_RSSI_RESET_RSP},
  };
  for (const auto& [req, type] : all) {
    const auto rsp = r.request(req);
    ASSERT_EQ(rsp.size(), 1u) << type;
    EXPECT_EQ(type_of(rsp[0]), type);
    EXPECT_EQ(get32(rsp[0], 8), get32(req, 8));
    EXPECT_EQ(r.status_of(rsp[0]), 4u) << type;
  }
  { EXPECT_EQ(gExtScanCtx.state, EXTSCAN_NOT_STARTED); }
}

FW_TEST(SrmExtScan, ResultsAreSplitAndFlushed) {
  ExtRig r(chip);
  // 61 access points heard on channel 1, the odd ones answering with probe responses.
  r.spy.script = [](size_t scan, uint32_t) {
    std::vector<Heard> h;
    if (scan == 0)
      for (uint32_t n = 0; n < 61; ++n) {
        Heard one{n, -40 - static_cast<int32_t>(n % 30), "net" + std::to_string(n)};
        if (n % 2) {
          uint8_t b[6];
          bssid_of(n, b);
          one.raw = beacon(b, one.ssid, 1);
          one.raw[0] = 0x50;
        }
        h.push_back(one);
      }
    return h;
  };
  ASSERT_EQ(r.status_of(r.request(start_req(5, 10000, 61, 100, {{10000, {{1}}}}))[0]), 0u);
  r.run(2000);
  ASSERT_EQ(r.spy.scans.size(), 1u);
  { EXPECT_EQ(gExtScanStore.fill, 61u) << scan_test::log_text(); }
  Msg get = id_req(EXTSCAN_GET_SCAN_REQ, 14, 33);
  get[13] = 1;
  const auto all = r.request(get);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(type_of(all[0]), EXTSCAN_GET_SCAN_RSP);
  EXPECT_EQ(get32(all[0], 8), 33u);
  EXPECT_EQ(r.status_of(all[0]), 0u);
  std::set<std::string> ssids;
  for (size_t k = 1; k < 3; ++k) {
    const Msg& m = all[k];
    const uint32_t n = k == 1 ? 60 : 1;
    EXPECT_EQ(type_of(m), EXTSCAN_RESULT_IND);
    ASSERT_EQ(m.size(), EXTSCAN_IND_PREFIX + n * EXTSCAN_RESULT_ENTRY_LEN);
    EXPECT_EQ(get32(m, 8), 33u);
    EXPECT_EQ(get32(m, 12), n);
    EXPECT_EQ(m[16], k == 1 ? 1 : 0);
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* e = &m[EXTSCAN_IND_PREFIX + i * EXTSCAN_RESULT_ENTRY_LEN];
      const std::string ssid(reinterpret_cast<const char*>(e + 9), e[8]);
      const uint32_t id = static_cast<uint32_t>(e[41 + 3] << 16 | e[41 + 4] << 8 | e[41 + 5]);
      EXPECT_EQ(ssid, "net" + std::to_string(id));
      EXPECT_EQ(e[41], 0x02);
      EXPECT_EQ(get32(Msg(e, e + 67), 47), 1u);
      EXPECT_EQ(static_cast<int32_t>(get32(Msg(e, e + 67), 51)), -40 - static_cast<int32_t>(id % 30));
      ssids.insert(ssid);
    }
  }
  EXPECT_EQ(ssids.size(), 61u);
  // The flush emptied the store: the next answer carries an empty list.
  const auto again = r.request(id_req(EXTSCAN_GET_SCAN_REQ, 14, 34));
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(get32(again[1], 12), 0u);
  EXPECT_EQ(again[1].size(), EXTSCAN_IND_PREFIX);
}

FW_TEST(SrmExtScan, FillReportsAndHotlist) {
  ExtRig r(chip);
  // 50 access points every scan, AP 7 the strongest at -35.
  r.spy.script = [](size_t, uint32_t) {
    std::vector<Heard> h;
    for (uint32_t n = 0; n < 50; ++n) h.push_back({n, n == 7 ? -35 : -70, "ap"});
    return h;
  };
  uint8_t hot[6];
  bssid_of(7, hot);
  Ap a{};
  std::memcpy(a.bssid, hot, 6);
  a.low = -90;
  a.high = -50;
  a.channel = 1;
  ASSERT_EQ(r.status_of(r.request(ap_list_req(EXTSCAN_HOTLIST_SET_REQ, 70, {a}))[0]), 0u);
  ASSERT_EQ(r.status_of(r.request(start_req(9, 1000, 50, 50, {{1000, {{1}}}}))[0]), 0u);
  std::vector<Msg> got = r.run(5 * 1000 + 500);
  ASSERT_GE(r.spy.scans.size(), 5u);
  // 289 once at 150 records (128 reached), 288 event 0 at 250 (past 230).
  const auto avail = of_type(got, EXTSCAN_RESULT_AVAILABLE_IND);
  ASSERT_EQ(avail.size(), 1u) << scan_test::log_text();
  EXPECT_EQ(avail[0].size(), 16u);
  EXPECT_EQ(get32(avail[0], 8), 9u);
  EXPECT_EQ(get32(avail[0], 12), 150u);
  const auto full = of_type(got, EXTSCAN_PROGRESS_IND);
  ASSERT_EQ(full.size(), 1u);
  EXPECT_EQ(full[0].size(), 20u);
  EXPECT_EQ(get32(full[0], 16), 0u);
  // The hotlist AP: one match for the configuration.
  const auto match = of_type(got, EXTSCAN_HOTLIST_MATCH_IND);
  ASSERT_EQ(match.size(), 1u);
  EXPECT_EQ(get32(match[0], 8), 70u);
  EXPECT_EQ(get32(match[0], 12), 1u);
  EXPECT_EQ(0, std::memcmp(&match[0][EXTSCAN_IND_PREFIX + 41], hot, 6));
  EXPECT_EQ(static_cast<int32_t>(get32(match[0], EXTSCAN_IND_PREFIX + 51)), -35);
}

// The spoofed-address request: the engine keeps the first three bytes of its address
// as the prefix (00:00:00 ends the spoofing) and lets a valid request on to the HAL;
// one of another size is consumed and changes nothing.
FW_TEST(SrmExtScan, SpoofedPrefixIsKeptAndTheRequestGoesOn) {
  ExtRig r(chip);
  auto spoof = [](std::vector<uint8_t> mac, uint32_t length = EXTSCAN_MAC_SPOOFED_REQ_LEN) {
    Msg m = hal_msg(EXTSCAN_MAC_SPOOFED_SCAN_REQ, length);
    std::copy(mac.begin(), mac.end(), m.begin() + 8);
    return m;
  };
  auto prefix = [] { return std::vector<uint8_t>(gExtScanCtx.spoofPrefix, gExtScanCtx.spoofPrefix + 3); };
  const size_t before = r.s.rig.host_ids().size();
  EXPECT_TRUE(r.request(spoof({2, 0x11, 0x23, 4, 5, 6}, EXTSCAN_MAC_SPOOFED_REQ_LEN - 1)).empty());
  EXPECT_EQ(prefix(), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(r.s.rig.host_ids().size(), before);
  struct Row {
    std::vector<uint8_t> mac, kept;
  };
  // Each prefix replaces the last, also one that differs in its last byte alone.
  const Row rows[] = {{{2, 0x11, 0x23, 4, 5, 6}, {2, 0x11, 0x23}},
                      {{2, 0x11, 0x22, 0, 0, 0}, {2, 0x11, 0x22}},
                      {{0, 0, 0, 7, 7, 7}, {0, 0, 0}},
                      {{0, 0, 1, 0, 0, 0}, {0, 0, 1}}};
  for (const Row& w : rows) {
    const size_t n = r.s.rig.host_ids().size();
    r.request(spoof(w.mac));  // the HAL's answer follows
    EXPECT_EQ(prefix(), w.kept);
    const std::vector<uint32_t> ids = r.s.rig.host_ids();
    ASSERT_EQ(ids.size(), n + 1);
    EXPECT_EQ(ids.back(), EXTSCAN_MAC_SPOOFED_SCAN_REQ);
  }
}

FW_TEST(SrmExtScan, SignificantChangeAndLostAp) {
  ExtRig r(chip);
  // AP 5 on channel 6 (bucket B, every third tick): -78 and -82 in the first two
  // scans of channel 6, then silent. Bucket A scans channel 1 every tick.
  size_t seen6 = 0;
  r.spy.script = [&](size_t, uint32_t ch) {
    std::vector<Heard> h;
    if (ch == 6 && seen6 < 2) h.push_back({5, seen6 == 0 ? -78 : -82, "w"});
    if (ch == 6) ++seen6;
    return h;
  };
  uint8_t w[6];
  bssid_of(5, w);
  Ap a{};
  std::memcpy(a.bssid, w, 6);
  a.low = -70;
  a.high = -40;
  a.channel = 6;
  ASSERT_EQ(r.status_of(r.request(ap_list_req(EXTSCAN_SIG_RSSI_SET_REQ, 80, {a}, 2, 2, 1))[0]), 0u);
  ASSERT_EQ(r.status_of(r.request(start_req(9, 1000, 10, 100, {{1000, {{1}}}, {3000, {{6}}}}))[0]), 0u);
  std::vector<Msg> low, lost;
  // Scans of channel 6: the all-buckets scan, ticks 3, 6, 9.
  auto sig = of_type(r.run(3 * 1000 + 500), EXTSCAN_SIG_RSSI_RESULT_IND);
  ASSERT_EQ(sig.size(), 1u) << scan_test::log_text();
  ASSERT_EQ(sig[0].size(), EXTSCAN_IND_PREFIX + EXTSCAN_CHANGE_ENTRY_LEN);
  EXPECT_EQ(get32(sig[0], 8), 80u);
  const uint8_t* e = &sig[0][EXTSCAN_IND_PREFIX];
  EXPECT_EQ(0, std::memcmp(e, w, 6));
  EXPECT_EQ(get32(sig[0], EXTSCAN_IND_PREFIX + 6), 6u);
  EXPECT_EQ(e[10], 2);
  EXPECT_EQ(static_cast<int32_t>(get32(sig[0], EXTSCAN_IND_PREFIX + 11)), -78);
  EXPECT_EQ(static_cast<int32_t>(get32(sig[0], EXTSCAN_IND_PREFIX + 15)), -82);
  // Missing from ticks 4 and 5 (channel 6 not scanned) counts nothing; missing at
  // ticks 6 and 9 reports it lost.
  EXPECT_TRUE(of_type(r.run(3 * 1000), EXTSCAN_SIG_RSSI_RESULT_IND).empty());
  sig = of_type(r.run(3 * 1000), EXTSCAN_SIG_RSSI_RESULT_IND);
  ASSERT_EQ(sig.size(), 1u) << scan_test::log_text();
  EXPECT_EQ(0, std::memcmp(&sig[0][EXTSCAN_IND_PREFIX], w, 6));
  EXPECT_EQ(sig[0][EXTSCAN_IND_PREFIX + 10], 0);
  for (size_t o = 11; o < EXTSCAN_CHANGE_ENTRY_LEN; ++o) EXPECT_EQ(sig[0][EXTSCAN_IND_PREFIX + o], 0) << o;
}

// A new start request replaces the running configuration: the result store of the old
// one is emptied, and a start that stops a running scan has the engine scan every
// channel of the new buckets as soon as the stopped scan has ended.
FW_TEST(SrmExtScan, ANewStartEmptiesTheStoreAndRescansAtOnce) {
  ExtRig r(chip);
  r.spy.script = [](size_t, uint32_t ch) { return std::vector<Heard>{{ch, -50, "n"}}; };
  // The one AP of the first scan is on the hotlist, above its threshold.
  Ap hot{};
  bssid_of(1, hot.bssid);
  hot.low = -90;
  hot.high = -60;
  hot.channel = 1;
  ASSERT_EQ(r.status_of(r.request(ap_list_req(EXTSCAN_HOTLIST_SET_REQ, 70, {hot}))[0]), 0u);
  ASSERT_EQ(r.status_of(r.request(start_req(1, 10000, 10, 100, {{10000, {{1, true}}}}))[0]), 0u);
  EXPECT_EQ(of_type(r.run(1000), EXTSCAN_HOTLIST_MATCH_IND).size(), 1u);
  ASSERT_EQ(r.spy.scans.size(), 1u);
  ASSERT_EQ(gExtScanStore.fill, 1u) << scan_test::log_text();
  // Between scans: the store goes with the old configuration.
  ASSERT_EQ(r.status_of(r.request(start_req(2, 10000, 10, 100, {{10000, {{6, true}}}}))[0]), 0u);
  EXPECT_EQ(gExtScanStore.fill, 0u);
  EXPECT_EQ(gExtScanStore.count, 0u);
  ASSERT_TRUE(gExtScanCtx.scanOngoing);
  // During the new one's first scan: that scan is stopped and the third configuration's
  // channels are scanned next, long before the bucket timer's next tick.
  const size_t before = r.spy.scans.size();
  ASSERT_EQ(r.status_of(r.request(start_req(3, 10000, 10, 100, {{10000, {{11, true}}}, {20000, {{3, true}}}}))[0]), 0u);
  r.run(1000);
  ASSERT_GT(r.spy.scans.size(), before) << scan_test::log_text();
  EXPECT_EQ(r.spy.scans.back(), (std::vector<uint32_t>{11, 3})) << scan_test::log_text();
  EXPECT_EQ(gExtScanCtx.state, EXTSCAN_IDLE);
}

// Every AP of a hotlist is read from its own entry: of three APs heard at -50, the two
// whose threshold lies below that are reported, the third is not.
FW_TEST(SrmExtScan, EachHotlistEntryIsReadWithItsThreshold) {
  ExtRig r(chip);
  r.spy.script = [](size_t, uint32_t ch) {
    std::vector<Heard> h;
    if (ch == 1) h = {{11, -50, "a"}, {12, -50, "b"}, {13, -50, "c"}};
    return h;
  };
  std::vector<Ap> hot(3);
  const int32_t high[3] = {-60, -40, -55};
  for (uint32_t i = 0; i < 3; ++i) {
    bssid_of(11 + i, hot[i].bssid);
    hot[i].low = -90;
    hot[i].high = high[i];
    hot[i].channel = 1;
  }
  ASSERT_EQ(r.status_of(r.request(ap_list_req(EXTSCAN_HOTLIST_SET_REQ, 71, hot))[0]), 0u);
  ASSERT_EQ(r.status_of(r.request(start_req(3, 10000, 10, 100, {{10000, {{1}}}}))[0]), 0u);
  const auto match = of_type(r.run(1000), EXTSCAN_HOTLIST_MATCH_IND);
  ASSERT_EQ(match.size(), 1u) << scan_test::log_text();
  ASSERT_EQ(get32(match[0], 12), 2u);
  std::set<uint8_t> reported;
  for (uint32_t i = 0; i < 2; ++i) reported.insert(match[0][EXTSCAN_IND_PREFIX + i * EXTSCAN_RESULT_ENTRY_LEN + 41 + 5]);
  EXPECT_EQ(reported, (std::set<uint8_t>{11, 13}));
}

// A frame the router did not flatten names its top BD, which must lie below 0x7FE.
FW_TEST(SrmExtScan, ATopBdIndexFrom0x7FEOnIsRefused) {
  ExtRig r(chip);
  for (const uint32_t bd : {0x7FEu, 0x7FFu, 0x7FDu}) {
    SCOPED_TRACE(bd);
    r.s.on([&] {
      RxMgmtFrameInfo f{};
      f.uTopBDIndex = bd;
      EXPECT_EQ(WLANSRM_ExtScan_FrameHandler(nullptr, &f, &gExtScanCtx), 0u);
    });
    char line[80];
    std::snprintf(line, sizeof line, "BDIndex is incorrect TopBD=%08X", bd);
    EXPECT_EQ(wlan_test::logged(line), bd >= 0x7FE) << line;
  }
}

// The significant-change report waits for the minimum number of breaching APs, and a
// cycle with no breach reports nothing even when that minimum is 0.
FW_TEST(SrmExtScan, SignificantChangeWaitsForTheMinimumBreaching) {
  ExtRig r(chip);
  std::vector<int32_t> heard;  // RSSI of APs 5 and 6; 0: not heard
  r.spy.script = [&](size_t, uint32_t) {
    std::vector<Heard> h;
    if (heard[0]) h.push_back({5, heard[0], "a"});
    if (heard[1]) h.push_back({6, heard[1], "b"});
    return h;
  };
  Ap a{}, b{};
  bssid_of(5, a.bssid);
  bssid_of(6, b.bssid);
  a.low = b.low = -70;
  a.high = b.high = -40;
  a.channel = b.channel = 1;
  struct Row {
    const char* what;
    uint32_t min_breaching;
    std::vector<int32_t> rssi;
    uint32_t entries;  // of the one report; 0: no report
  };
  const Row rows[] = {
      {"one of two below, two needed", 2, {-80, -60}, 0},
      {"both below, two needed", 2, {-80, -85}, 2},
      {"one below, one needed", 1, {-60, -80}, 1},
      {"none out of range, none needed", 0, {-60, -55}, 0},
      {"one lost on the first bucket's channel", 1, {-60, 0}, 1},
  };
  uint32_t id = 100;
  for (const Row& w : rows) {
    heard = w.rssi;
    ++id;
    ASSERT_EQ(r.status_of(r.request(ap_list_req(EXTSCAN_SIG_RSSI_SET_REQ, id, {a, b}, 1, 1, w.min_breaching))[0]), 0u);
    ASSERT_EQ(r.status_of(r.request(start_req(id, 10000, 10, 100, {{10000, {{1}}}}))[0]), 0u);
    const auto sig = of_type(r.run(1000), EXTSCAN_SIG_RSSI_RESULT_IND);
    if (w.entries == 0) {
      EXPECT_TRUE(sig.empty()) << w.what;
    } else {
      ASSERT_EQ(sig.size(), 1u) << w.what;
      EXPECT_EQ(get32(sig[0], 12), w.entries) << w.what;
    }
    ASSERT_EQ(r.status_of(r.request(id_req(EXTSCAN_STOP_REQ, 13, id))[0]), 0u);
  }
}

// A captured beacon's body: the SSID element must open it (at most 32 bytes, within
// the body), and below channel 15 the DS channel after the rates (and a hopping set)
// must be the receive channel.
FW_TEST(SrmExtScan, BeaconBodyChecks) {
  const Frame rates = {1, 4, 0x82, 0x84, 0x8b, 0x96};
  auto body = [](const std::string& ssid, const std::vector<Frame>& elements) {
    Frame b(12, 0x5a);
    b.push_back(0);
    b.push_back(static_cast<uint8_t>(ssid.size()));
    b.insert(b.end(), ssid.begin(), ssid.end());
    for (const Frame& e : elements) b.insert(b.end(), e.begin(), e.end());
    return b;
  };
  struct Row {
    const char* what;
    Frame body;
    uint32_t channel;
    bool ok;
  };
  const Row rows[] = {
      {"DS channel matches", body("abc", {rates, {3, 1, 6}}), 6, true},
      {"DS channel differs", body("abc", {rates, {3, 1, 6}}), 7, false},
      {"channel 14 is checked", body("abc", {rates, {3, 1, 6}}), 14, false},
      {"channel 15 is not checked", body("abc", {rates, {3, 1, 6}}), 15, true},
      {"5 GHz is not checked", body("abc", {rates, {3, 1, 6}}), 36, true},
      {"after a hopping set", body("abc", {rates, {2, 5, 0, 0, 0, 0, 0}, {3, 1, 6}}), 7, false},
      {"after a hopping set, matching", body("abc", {rates, {2, 5, 0, 0, 0, 0, 0}, {3, 1, 7}}), 7, true},
      {"no DS element", body("abc", {rates, {45, 2, 0, 0}}), 7, true},
      {"a DS element cut short is not read", body("abc", {rates, {3, 1}}), 7, true},
      {"no element after the SSID", body("abc", {}), 7, true},
      {"32-byte SSID", body(std::string(32, 'x'), {rates, {3, 1, 6}}), 6, true},
      {"33-byte SSID", body(std::string(33, 'x'), {rates, {3, 1, 6}}), 6, false},
      {"empty SSID", body("", {}), 6, true},
  };
  for (const Row& r : rows) {
    ExtScanSsid s;
    std::memset(&s, 0xaa, sizeof s);
    const bool ok = WLANSRM_ExtScan_ParseBeacon(r.body.data(), static_cast<uint32_t>(r.body.size()), r.channel, &s);
    EXPECT_EQ(ok, r.ok) << r.what;
  }
  // The SSID is copied into a cleared record.
  {
    const Frame b = body("abc", {rates, {3, 1, 6}});
    ExtScanSsid s;
    std::memset(&s, 0xaa, sizeof s);
    ASSERT_TRUE(WLANSRM_ExtScan_ParseBeacon(b.data(), static_cast<uint32_t>(b.size()), 6, &s));
    EXPECT_EQ(s.length, 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.ssid), 3), "abc");
    for (size_t i = 3; i < sizeof s.ssid; ++i) EXPECT_EQ(s.ssid[i], 0) << i;
  }
  // The SSID element must be first and lie within the body; 14 bytes at least.
  Frame no_ssid(12, 0);
  no_ssid.insert(no_ssid.end(), rates.begin(), rates.end());
  ExtScanSsid s{};
  EXPECT_FALSE(WLANSRM_ExtScan_ParseBeacon(no_ssid.data(), static_cast<uint32_t>(no_ssid.size()), 6, &s));
  const Frame fits = body("abc", {});
  EXPECT_TRUE(WLANSRM_ExtScan_ParseBeacon(fits.data(), static_cast<uint32_t>(fits.size()), 6, &s));
  EXPECT_FALSE(WLANSRM_ExtScan_ParseBeacon(fits.data(), static_cast<uint32_t>(fits.size() - 1), 6, &s));
  const Frame empty = body("", {});
  EXPECT_TRUE(WLANSRM_ExtScan_ParseBeacon(empty.data(), 14, 6, &s));
  EXPECT_EQ(s.length, 0);
  EXPECT_FALSE(WLANSRM_ExtScan_ParseBeacon(empty.data(), 13, 6, &s));
  // A DS element that ends the body exactly is read.
  const Frame last = body("abc", {rates, {3, 1, 6}});
  EXPECT_FALSE(WLANSRM_ExtScan_ParseBeacon(last.data(), static_cast<uint32_t>(last.size()), 5, &s));
}

// h(BSSID) = the sum of its six bytes modulo the head count (none: 0).
FW_TEST(SrmExtScan, BssidHash) {
  const uint8_t ones[7] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x40};
  const uint8_t small[7] = {1, 2, 3, 4, 5, 6, 0x40};
  const uint8_t first[7] = {0x80, 0, 0, 0, 0, 0, 1};
  const uint8_t last[7] = {0, 0, 0, 0, 0, 0x81, 1};
  EXPECT_EQ(WLANSRM_ExtScan_Hash(ones, 128), 1530u % 128);
  EXPECT_EQ(WLANSRM_ExtScan_Hash(ones, 2000), 1530u);
  EXPECT_EQ(WLANSRM_ExtScan_Hash(small, 128), 21u);
  EXPECT_EQ(WLANSRM_ExtScan_Hash(small, 5), 1u);
  EXPECT_EQ(WLANSRM_ExtScan_Hash(small, 21), 0u);
  EXPECT_EQ(WLANSRM_ExtScan_Hash(small, 22), 21u);
  EXPECT_EQ(WLANSRM_ExtScan_Hash(small, 1), 0u);
  EXPECT_EQ(WLANSRM_ExtScan_Hash(small, 0), 0u);
  EXPECT_EQ(WLANSRM_ExtScan_Hash(first, 128), 0u);
  EXPECT_EQ(WLANSRM_ExtScan_Hash(last, 128), 1u);
}

}  // namespace
