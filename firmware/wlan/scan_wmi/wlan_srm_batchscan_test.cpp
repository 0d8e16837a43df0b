// The batch scan through the host port of a started image: requests on "WLAN_CTRL",
// its scans seen as the scan module's channel visits (requestor 29, router byte 5),
// beacons injected on the scan-result queue (18) while one of its scans visits a
// channel, and the set responses and result messages read by the host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "firmware_test.h"
#include "wlan_srm_batchscan.h"
#include "wlan_srm_client_test_support.h"

namespace {

using namespace client_test;
using wlan_test::hal_msg;

Msg start_req(uint32_t freq, uint32_t scans, uint32_t best, uint8_t band, uint32_t length = 40) {
  Msg m = hal_msg(BATCHSCAN_START_REQ, length);
  Msg full(40, 0);
  std::memcpy(full.data(), m.data(), 8);
  put32(full, 8, freq);
  put32(full, 12, scans);
  put32(full, 16, best);
  full[20] = band;
  full.resize(length);
  return full;
}

struct BatchRig : ClientRig {
  explicit BatchRig(sim::Chip& c) : ClientRig(c, BATCHSCAN_ROUTER_ID) {}
  // The set response's scan count.
  uint32_t start(const Msg& req) {
    const auto rsp = of_type(request(req), BATCHSCAN_SET_RSP);
    EXPECT_EQ(rsp.size(), 1u);
    if (rsp.empty()) return 0xFFFFFFFF;
    EXPECT_EQ(rsp[0].size(), BATCHSCAN_SET_RSP_LEN);
    return get32(rsp[0], 8);
  }
  Msg results() {
    const auto ind = of_type(request(hal_msg(BATCHSCAN_GET_RESULTS_REQ, 8)), BATCHSCAN_RESULT_IND);
    EXPECT_EQ(ind.size(), 1u);
    return ind.empty() ? Msg{} : ind[0];
  }
};

// The lists of a result message: per list its records' BSSID last bytes.
struct Rec {
  uint8_t last;
  std::string ssid;
  uint8_t channel;
  int8_t rssi;
};
std::vector<std::vector<Rec>> lists_of(const Msg& m) {
  std::vector<std::vector<Rec>> out;
  if (m.size() < BATCHSCAN_EMPTY_RESULT_LEN) return out;
  const uint32_t n = get32(m, 12);
  size_t at = 17;
  for (uint32_t l = 0; l < n && at + 8 <= m.size(); ++l) {
    EXPECT_EQ(get32(m, at), l);
    const uint32_t count = get32(m, at + 4);
    at += 8;
    std::vector<Rec> recs;
    for (uint32_t i = 0; i < count && at + BATCHSCAN_RECORD_LEN <= m.size(); ++i, at += BATCHSCAN_RECORD_LEN)
      recs.push_back({m[at + 5], std::string(reinterpret_cast<const char*>(&m[at + 6])), m[at + 39],
                      static_cast<int8_t>(m[at + 40])});
    out.push_back(recs);
  }
  return out;
}

FW_TEST(SrmBatchScan, StartRequestsAndTheFitRule) {
  BatchRig r(chip);
  struct Case {
    const char* what;
    Msg req;
    uint32_t scans;
    uint8_t state;
  };
  const std::vector<Case> cases = {
      {"25 APs of 10 scans keep 3 scans", start_req(5, 10, 25, 0), 3, BATCHSCAN_RUNNING},
      {"91 APs fit no scan", start_req(5, 1, 91, 0), 0, BATCHSCAN_IDLE},
      {"frequency 4", start_req(4, 1, 1, 0), 0, BATCHSCAN_IDLE},
      {"no scans to keep", start_req(5, 0, 1, 0), 0, BATCHSCAN_IDLE},
      {"a 20-byte request", start_req(5, 1, 1, 0, 20), 0, BATCHSCAN_IDLE},
      // The counts are read whole: 65,537 and 2^31 scans keep as many as fit.
      {"65537 scans of 25 APs keep 3", start_req(5, 0x10001, 25, 0), 3, BATCHSCAN_RUNNING},
      {"2^31 scans of 25 APs keep 3", start_req(5, 0x80000000u, 25, 0), 3, BATCHSCAN_RUNNING},
      {"2^31 + 1 APs fit no scan", start_req(5, 1, 0x80000001u, 0), 0, BATCHSCAN_IDLE},
      {"21 bytes, band 2", start_req(5, 1, 1, 2, 21), 1, BATCHSCAN_RUNNING},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(r.start(c.req), c.scans) << c.what;
    EXPECT_EQ(gBatchScanCtx.state, c.state) << c.what;
  }
  // Band 2 scans the 25 channels of 5180 to 5825 MHz; band 0 both bands.
  EXPECT_EQ(gBatchScanCtx.params.num_chan, 25u);
  EXPECT_EQ(gBatchScanCtx.params.chan_list[0], 5180u);
  EXPECT_EQ(gBatchScanCtx.params.chan_list[24], 5825u);
  r.start(start_req(5, 1, 1, 0));
  EXPECT_EQ(gBatchScanCtx.params.num_chan, 39u);
  EXPECT_EQ(gBatchScanCtx.params.chan_list[0], 2412u);
  // The stop: idle, nothing kept, and the scan of 39 channels that runs is cancelled
  // (at most the channel it is on is finished).
  ASSERT_FALSE(r.spy.scans.empty());
  const size_t scans = r.spy.scans.size(), visited = r.spy.scans.back().size();
  r.request(hal_msg(BATCHSCAN_STOP_REQ, 8));
  EXPECT_EQ(gBatchScanCtx.state, BATCHSCAN_IDLE);
  EXPECT_EQ(gBatchScanStore.ring.head, nullptr);
  r.run(3000);
  EXPECT_EQ(r.spy.scans.size(), scans);
  EXPECT_LE(r.spy.scans.back().size(), visited + 1);
  // The start-up's period timer was there to be started.
  EXPECT_FALSE(wlan_test::logged("apScanTmr alloc fail"));
}

FW_TEST(SrmBatchScan, OneScanOfThreeAccessPoints) {
  BatchRig r(chip);
  // Besides the three beacons, frames of kinds batch scan does not take: a QoS data
  // frame (type 2, subtype 8) and a probe request (subtype 4), laid out as beacons.
  uint8_t b4[6], b5[6];
  bssid_of(4, b4);
  bssid_of(5, b5);
  Frame data = beacon(b4, "four", 1), probe_req = beacon(b5, "five", 1);
  data[0] = 0x88;
  probe_req[0] = 0x40;
  r.spy.script = [&](size_t scan, uint32_t ch) {
    std::vector<Heard> h;
    if (scan == 0 && ch == 1)
      h = {{1, -60, "one"}, {4, -30, "", data}, {2, -40, "two"}, {5, -30, "", probe_req}, {3, -75, "three"}};
    return h;
  };
  ASSERT_EQ(r.start(start_req(5, 2, 5, 1)), 2u);
  r.run(4000);
  ASSERT_EQ(r.spy.scans.size(), 1u) << scan_test::log_text();
  const uint64_t asked = r.s.now_ms();
  const Msg m = r.results();
  ASSERT_EQ(m.size(), 34u + 2 * (9 + 45 * 5));
  // The send time is the system tick in ms when the answer leaves, within the 20 ms
  // the host waits for it.
  EXPECT_GE(get32(m, 8), asked);
  EXPECT_LE(get32(m, 8), r.s.now_ms());
  EXPECT_EQ(m[16], 1);
  const auto lists = lists_of(m);
  ASSERT_EQ(lists.size(), 1u);
  ASSERT_EQ(lists[0].size(), 3u);
  const std::vector<std::string> ssids = {"one", "two", "three"};
  const std::vector<int8_t> rssi = {-60, -40, -75};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lists[0][i].last, i + 1);
    EXPECT_EQ(lists[0][i].ssid, ssids[i]);
    EXPECT_EQ(lists[0][i].channel, 1);
    EXPECT_EQ(lists[0][i].rssi, rssi[i]);
  }
  // The receive time in ms, within the scan.
  const uint32_t t = get32(m, 17 + 8 + 41);
  EXPECT_GT(t, 0u);
  EXPECT_LE(t, get32(m, 8));
  // Handed over: the next answer has no list.
  EXPECT_TRUE(lists_of(r.results()).empty());
}

// A start-up clears the result store: lists kept before it are gone, and the next
// start lays out its ring afresh.
FW_TEST(SrmBatchScan, AStartUpClearsTheResultStore) {
  BatchRig r(chip);
  r.spy.script = [](size_t, uint32_t ch) {
    std::vector<Heard> h;
    if (ch == 1) h = {{1, -60, "one"}, {2, -40, "two"}};
    return h;
  };
  ASSERT_EQ(r.start(start_req(5, 2, 5, 1)), 2u);
  r.run(4000);
  ASSERT_NE(gBatchScanStore.ring.head, nullptr);
  r.s.on([] { WLANSRM_BatchScan_Init(); });
  EXPECT_EQ(gBatchScanStore.ring.head, nullptr);
  EXPECT_EQ(gBatchScanStore.ring.current, nullptr);
  EXPECT_EQ(gBatchScanStore.ring.count, 0u);
  EXPECT_EQ(gBatchScanStore.index.last, -1);
  EXPECT_EQ(gBatchScanCtx.state, BATCHSCAN_IDLE);
}

// An aborted scan leaves the batch scan waiting: the next period scans again. A start
// that is refused then stops it: no period scans any more.
FW_TEST(SrmBatchScan, AnAbortWaitsForTheNextPeriodAndARefusedStartStops) {
  BatchRig r(chip);
  ASSERT_EQ(r.start(start_req(5, 2, 5, 1)), 2u);
  r.s.on([] {
    ScanEventRecord e{};
    e.event = WMI_SCAN_EVENT_DEQUEUED;
    e.scan_id = gBatchScanCtx.scanId;
    WLANSRM_BatchScan_EventHandler(halGetMacContext(), &e, &gBatchScanCtx);
  });
  EXPECT_EQ(gBatchScanCtx.state, BATCHSCAN_WAITING);
  r.run(5500);
  ASSERT_EQ(r.spy.scans.size(), 2u) << scan_test::log_text();
  EXPECT_EQ(gBatchScanCtx.state, BATCHSCAN_WAITING);
  // Frequency 4 is refused: the answer is 0 and the batch scan is stopped.
  EXPECT_EQ(r.start(start_req(4, 2, 5, 1)), 0u);
  EXPECT_EQ(gBatchScanCtx.state, BATCHSCAN_IDLE);
  r.run(11000);
  EXPECT_EQ(r.spy.scans.size(), 2u);
}

// A period of 4,294,968 s (49.7 days) is 704 ms past 2^32 ms: no second scan may follow
// within seconds.
// A period that ends while its scan still runs stops that scan and starts the next.
FW_TEST(SrmBatchScan, APeriodEndingMidScanStopsItAndScansAgain) {
  BatchRig r(chip);
  ASSERT_EQ(r.start(start_req(5, 2, 5, 1)), 2u);
  r.s.run_ms(60);
  ASSERT_EQ(r.spy.scans.size(), 1u);
  ASSERT_EQ(gBatchScanCtx.scanStarted, 1u);
  ASSERT_EQ(gBatchScanCtx.scanRequested, 1u);
  r.s.on([] { WLANSRM_BatchScan_PeriodTimeout(&gBatchScanCtx, gBatchScanCtx.periodTimer); });
  r.run(2000);
  ASSERT_EQ(r.spy.scans.size(), 2u) << scan_test::log_text();
  EXPECT_LT(r.spy.scans[0].size(), r.spy.scans[1].size());
}

FW_TEST(SrmBatchScan, APeriodOfWeeksIsNotWrappedToMilliseconds) {
  BatchRig r(chip);
  ASSERT_EQ(r.start(start_req(4294968, 1, 1, 1)), 1u);
  r.run(4000);
  EXPECT_EQ(r.spy.scans.size(), 1u);
}

FW_TEST(SrmBatchScan, TheRingKeepsTheNewestCompletedLists) {
  BatchRig r(chip);
  // Scan k hears access point 10 + k.
  r.spy.script = [](size_t scan, uint32_t ch) {
    std::vector<Heard> h;
    if (ch == 1) h.push_back({static_cast<uint32_t>(10 + scan), -50, "ap"});
    return h;
  };
  ASSERT_EQ(r.start(start_req(5, 2, 2, 1)), 2u);
  // Scans at 0, 5 and 10 s, each done within 4 s.
  r.run(14000);
  ASSERT_EQ(r.spy.scans.size(), 3u);
  auto lists = lists_of(r.results());
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0].at(0).last, 11);
  EXPECT_EQ(lists[1].at(0).last, 12);
  // The running scan's list is not returned.
  r.run(1100);
  ASSERT_EQ(r.spy.scans.size(), 4u);
  ASSERT_EQ(gBatchScanCtx.scanRequested, 1);
  Msg m = r.results();
  EXPECT_EQ(m.size(), 34u + 2 * (9 + 45 * 2));
  EXPECT_TRUE(lists_of(m).empty());
  // An abort of the running scan: the empty 17-byte message until the next start.
  ScanEventRecord e{};
  e.event = WMI_SCAN_EVENT_DEQUEUED;
  e.scan_id = gBatchScanCtx.scanId;
  WLANSRM_BatchScan_EventHandler(nullptr, &e, &gBatchScanCtx);
  EXPECT_EQ(gBatchScanCtx.state, BATCHSCAN_WAITING);
  EXPECT_EQ(gBatchScanCtx.scanStarted, 0);
  EXPECT_EQ(gBatchScanCtx.scanRequested, 0);
  m = r.results();
  EXPECT_EQ(m.size(), BATCHSCAN_EMPTY_RESULT_LEN);
  EXPECT_EQ(get32(m, 12), 0u);
  EXPECT_EQ(m[16], 1);
}

// A start after an abort with another layout (1 list of 80 instead of 4 lists of 20):
// the kept lists' slots were laid out for 20 records each, the second at byte 900,
// where 80 records would run past the result buffer; the new start lays its lists out
// afresh, and its list holds all 80.
FW_TEST(SrmBatchScan, AStartAfterAnAbortWithAnotherLayoutStartsAFreshStore) {
  BatchRig r(chip);
  static bool second = false;
  second = false;
  r.spy.script = [](size_t, uint32_t ch) {
    std::vector<Heard> h;
    if (ch != 1) return h;
    for (uint32_t k = 0; k < (second ? 80u : 20u); ++k)
      h.push_back({k + 1, static_cast<int8_t>(-30 - static_cast<int>(k % 60)), "ap"});
    return h;
  };
  ASSERT_EQ(r.start(start_req(5, 4, 20, 1)), 4u);
  r.run(5100);  // one list complete, the second scan just requested
  ASSERT_EQ(r.spy.scans.size(), 2u);
  ScanEventRecord e{};
  e.event = WMI_SCAN_EVENT_DEQUEUED;
  e.scan_id = gBatchScanCtx.scanId;
  WLANSRM_BatchScan_EventHandler(nullptr, &e, &gBatchScanCtx);
  ASSERT_EQ(gBatchScanCtx.state, BATCHSCAN_WAITING);
  second = true;
  ASSERT_EQ(r.start(start_req(5, 1, 80, 1)), 1u);
  r.run(4000);
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  const auto lists = lists_of(r.results());
  ASSERT_EQ(lists.size(), 1u);
  ASSERT_EQ(lists[0].size(), 80u);
  for (size_t i = 0; i < 80; ++i) EXPECT_EQ(lists[0][i].last, i + 1);
}

// Two kept of three: the second is stronger than the first, the third between them; the
// third replaces the first, the weakest kept, in its place.
FW_TEST(SrmBatchScan, TheWeakestKeptIsReplacedWhenTheStrongerCameSecond) {
  BatchRig r(chip);
  r.spy.script = [](size_t scan, uint32_t ch) {
    std::vector<Heard> h;
    if (scan == 0 && ch == 1) h = {{1, -50, "first"}, {2, -40, "second"}, {3, -45, "third"}};
    return h;
  };
  ASSERT_EQ(r.start(start_req(5, 1, 2, 1)), 1u);
  r.run(4000);
  const auto lists = lists_of(r.results());
  ASSERT_EQ(lists.size(), 1u);
  ASSERT_EQ(lists[0].size(), 2u);
  EXPECT_EQ(lists[0][0].ssid, "third");
  EXPECT_EQ(lists[0][1].ssid, "second");
}

FW_TEST(SrmBatchScan, StrongerReplacesAndEqualSumsAreBothKept) {
  BatchRig r(chip);
  // Access points 0x000102 and 0x000003 have equal byte sums.
  r.spy.script = [](size_t scan, uint32_t ch) {
    std::vector<Heard> h;
    if (ch != 1) return h;
    if (scan == 0) h = {{1, -70, "weak"}, {2, -50, "strong"}, {3, -50, "equal"}, {2, -30, "again"}};
    if (scan == 1) h = {{0x000102, -60, "a"}, {0x000003, -61, "b"}, {0x000003, -20, "b2"}};
    return h;
  };
  ASSERT_EQ(r.start(start_req(5, 1, 1, 1)), 1u);
  r.run(4000);
  auto lists = lists_of(r.results());
  ASSERT_EQ(lists.size(), 1u);
  ASSERT_EQ(lists[0].size(), 1u);
  // The stronger replaced the kept one; an equal RSSI and a BSSID seen again do not.
  EXPECT_EQ(lists[0][0].ssid, "strong");
  ASSERT_EQ(r.start(start_req(5, 1, 2, 1)), 1u);
  r.run(4000);
  lists = lists_of(r.results());
  ASSERT_EQ(lists.size(), 1u);
  ASSERT_EQ(lists[0].size(), 2u);
  EXPECT_EQ(lists[0][0].ssid, "a");
  EXPECT_EQ(lists[0][1].ssid, "b");
}

// The period is the whole u32 of seconds: 261 s (bytes 05 01) is not 5 s.
FW_TEST(SrmBatchScan, ThePeriodIsReadWhole) {
  BatchRig r(chip);
  ASSERT_EQ(r.start(start_req(0x105, 1, 1, 1)), 1u);
  r.s.run_ms(30000);
  EXPECT_EQ(r.spy.scans.size(), 1u) << scan_test::log_text();
  r.s.run_ms(261000 - 30000 + 5000);
  EXPECT_EQ(r.spy.scans.size(), 2u);
}

// An SSID of exactly 32 bytes is stored whole.
FW_TEST(SrmBatchScan, AThirtyTwoByteSsidIsStoredWhole) {
  BatchRig r(chip);
  const std::string ssid32 = "abcdefghijklmnopqrstuvwxyz012345";
  r.spy.script = [&](size_t scan, uint32_t ch) {
    std::vector<Heard> h;
    if (scan == 0 && ch == 1) h = {{7, -50, ssid32, {}, true}};  // a 70-byte beacon
    return h;
  };
  ASSERT_EQ(r.start(start_req(5, 1, 2, 1)), 1u);
  r.run(4000);
  const auto lists = lists_of(r.results());
  ASSERT_EQ(lists.size(), 1u) << scan_test::log_text();
  ASSERT_EQ(lists[0].size(), 1u);
  EXPECT_EQ(lists[0][0].ssid, ssid32);
}

// The scan parameters an accepted start builds, and the channels of each band bit.
FW_TEST(SrmBatchScan, TheScanParametersAndTheBandChannels) {
  BatchRig r(chip);
  ASSERT_EQ(r.start(start_req(5, 1, 1, 1)), 1u);
  const ScanRequestParams& p = gBatchScanCtx.params;
  EXPECT_EQ(std::vector<uint32_t>({p.vdev_id, p.bss_type, p.self_sta_idx, p.vdev_subtype}),
            (std::vector<uint32_t>{0xFACE, 3, 1, 0}));
  EXPECT_EQ(std::vector<uint32_t>({p.min_active_dwell, p.max_active_dwell, p.min_passive_dwell, p.max_passive_dwell,
                                   p.min_rest_time, p.max_rest_time, p.repeat_probe_time, p.idle_time,
                                   p.max_scan_time, p.probe_max_count, p.flags, p.burst_duration}),
            (std::vector<uint32_t>{20, 30, 120, 120, 110, 220, 15, 200, 30000, 2, 0x2E, 240}));
  EXPECT_EQ(std::vector<uint32_t>({p.probe_spacing_time, p.probe_delay, p.num_ssids, p.num_bssid, p.ie_len}),
            (std::vector<uint32_t>{0, 0, 0, 0, 0}));
  const uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(std::memcmp(p.bssid_list[0], bcast, 6), 0);
  struct Band {
    uint8_t band;
    uint32_t count, first, last;
  };
  // Bit 0: entries 0..13 (2412 to 2484 MHz); bit 1: entries 21..45 (5180 to 5825 MHz).
  for (const Band& b : {Band{1, 14, 2412, 2484}, Band{2, 25, 5180, 5825}, Band{3, 39, 2412, 5825}}) {
    ASSERT_EQ(r.start(start_req(5, 1, 1, b.band)), 1u) << int(b.band);
    EXPECT_EQ(p.num_chan, b.count) << int(b.band);
    EXPECT_EQ(p.chan_list[0], b.first) << int(b.band);
    EXPECT_EQ(p.chan_list[b.count - 1], b.last) << int(b.band);
  }
  EXPECT_EQ(p.chan_list[13], 2484u);
  EXPECT_EQ(p.chan_list[14], 5180u);
}

}  // namespace
