// The RX management-frame router in a started image: a test client (requestor byte 9)
// and an observer registered, the test scan client's scans carrying byte 9 in their
// sub-requestor, and management frames injected straight onto the scan-result queue
// (18), whose non-empty state raises interrupt 121, while the scan visits a channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "chip.h"
#include "chip_wlan_air.h"
#include "chip_wlan_bmu.h"
#include "firmware_test.h"
#include "slm_rx.h"
#include "wlan_scan_test_support.h"
#include "wlan_srm_pno.h"
#include "wlan_srm_router.h"

namespace {

using Frame = std::vector<uint8_t>;
constexpr uint8_t kByte = 9;
constexpr uint32_t kSub = uint32_t{kByte} << 24 | 1;

Frame mgmt(uint8_t subtype, uint8_t sa_last, size_t body = 12) {
  Frame f(24 + body, 0);
  f[0] = static_cast<uint8_t>(subtype << 4);
  std::memset(f.data() + 4, 0xff, 6);
  const uint8_t sa[6] = {0x02, 0x00, 0x00, 0x00, 0x5b, sa_last};
  std::memcpy(f.data() + 10, sa, 6);
  std::memcpy(f.data() + 16, sa, 6);
  for (size_t i = 24; i < f.size(); ++i) f[i] = static_cast<uint8_t>(i);
  // What a peer sends: a beacon's or probe response's interval (100 TU) and
  // capabilities (ESS), and the SSID element the three kinds carry (here hidden).
  if ((subtype == 8 || subtype == 5) && body >= 12) {
    f[32] = 100, f[33] = 0;
    f[34] = 1, f[35] = 0;
  }
  if (subtype == 4 || subtype == 5 || subtype == 8) f.insert(f.end(), {0, 0});
  return f;
}
Frame beacon(uint8_t sa_last) { return mgmt(8, sa_last); }
Frame probe_rsp(uint8_t sa_last) { return mgmt(5, sa_last); }

// A host-queue frame in air order (the BD holds it word-wise big-endian), `n` bytes.
Frame air(const sim::WlanHostFrame& h, size_t n) {
  Frame out(n, 0);
  for (size_t i = 0; i < n && ((i & ~size_t{3}) + 3 - (i & 3)) < h.frame.size(); ++i)
    out[i] = h.frame[(i & ~size_t{3}) + 3 - (i & 3)];
  return out;
}
std::vector<Frame> air_all(const std::vector<sim::WlanHostFrame>& host, size_t n) {
  std::vector<Frame> out;
  for (const auto& h : host) out.push_back(air(h, n));
  return out;
}

struct Seen {
  uint8_t type, subtype;
  uint8_t sa_last;
  uint8_t flat;
};
struct Receiver {
  std::vector<Seen> seen;
  std::vector<uint32_t> verdicts;  // by frame, the last one repeats
  bool flatten = false;
  static uint32_t cb(RxMgmtRouter*, RxMgmtFrameInfo* f, void* arg) {
    auto* r = static_cast<Receiver*>(arg);
    WlanFrameProc_GetHeaderInfo(f);
    if (r->flatten) WlanFrameProc_GetFlatBuf(f);
    r->seen.push_back({f->ucType, f->ucSubType, f->SA[5], f->InFlatBuffer});
    if (!r->verdicts.empty()) {
      const size_t i = std::min(r->seen.size() - 1, r->verdicts.size() - 1);
      f->result = r->verdicts[i];
    }
    return 0;
  }
};

struct RouterRig {
  explicit RouterRig(sim::Chip& c) : s(c), rx(c) {
    scan_test::without_scan_clients(s);
    s.on([&] {
      router = WLANRxMgmtFrRt_GetHandle();
      // PNO's registration (byte 3) is taken out: the test's are the only ones.
      EXPECT_EQ(WLANRxMgmtFrRt_Unregister(router, PNO_ROUTER_BYTE), 0u);
      WLANRxMgmtFrRt_Register(router, RXMGMT_FR_BEACON | RXMGMT_FR_PROBE_RSP, 1, kByte, Receiver::cb, &client);
      WLANRxMgmtFrRt_ObserverRegister(router, RXMGMT_FR_BEACON | RXMGMT_FR_PROBE_RSP, 1, kByte, Receiver::cb,
                                      &observer);
    });
  }
  sim::BmuModel& bmu() { return s.chip.wlan().bmu(); }
  // A scan of the test client with byte 9; `at_foreign` runs inside the event of its
  // first foreign channel.
  void scan(std::vector<uint32_t> mhz, std::function<void()> at_foreign, uint32_t sub = kSub) {
    s.client.events.clear();
    s.client.hooks.clear();
    s.client.hooks[2] = std::move(at_foreign);
    ASSERT_NE(s.start(scan_test::params(std::move(mhz)), 0, sub), 0u);
    s.run_events(2 + 3);
    s.chip.run_until_idle();
  }
  uint32_t inject(const Frame& f, uint32_t length = 0, bool chain = false) {
    sim::RxFields fields;
    fields.length = length;
    fields.chain = chain;
    fields.rssi = 40;
    return rx.inject(RXMGMT_SCAN_RESULT_WQ, f, fields);
  }
  scan_test::Rig s;
  sim::RxInjector rx;
  RxMgmtRouter* router = nullptr;
  Receiver client, observer;
};

// A flattened frame's type and subtype come from its frame control, read from the
// word-wise big-endian header; a frame already read is left as it is.
TEST(SrmRouterFlat, HeaderInfoOfAFlattenedFrame) {
  struct Row {
    uint8_t fc0, fc1;
    uint8_t type, subtype;
  };
  for (const Row& c : {Row{0x80, 0x00, 0, 8}, Row{0x50, 0x00, 0, 5}, Row{0x08, 0x01, 2, 0}, Row{0xd4, 0x00, 1, 13}}) {
    uint8_t hdr[4] = {0, 0, c.fc1, c.fc0};  // bytes 0-3 of the air frame, reversed in the word
    RxMgmtFrameInfo f{};
    f.InFlatBuffer = 1;
    f.pMacHdr = hdr;
    WlanFrameProc_GetHeaderInfo(&f);
    EXPECT_EQ(f.bHeaderInfoValid, 1) << int(c.fc0);
    EXPECT_EQ(f.ucType, c.type) << int(c.fc0);
    EXPECT_EQ(f.ucSubType, c.subtype) << int(c.fc0);
    hdr[3] = 0x08;  // read once: no second look
    WlanFrameProc_GetHeaderInfo(&f);
    EXPECT_EQ(f.ucType, c.type) << int(c.fc0);
  }
  RxMgmtFrameInfo none{};
  none.InFlatBuffer = 1;  // no header
  WlanFrameProc_GetHeaderInfo(&none);
  EXPECT_EQ(none.bHeaderInfoValid, 0);
}

// A frame in BDs whose BD cannot be read (no BD at all): no kind and no addresses,
// nothing valid.
FW_TEST(SrmRouter, AnUnreadableBdGivesNoHeader) {
  RouterRig r(chip);
  RxMgmtFrameInfo lost{};
  lost.ucType = lost.ucSubType = 3;
  std::memset(lost.DA, 0xaa, 6);
  std::memset(lost.SA, 0xbb, 6);
  r.s.on([&] { WlanFrameProc_GetHeaderInfo(&lost); });
  EXPECT_EQ(lost.bHeaderInfoValid, 0);
  EXPECT_EQ(lost.ucType + lost.ucSubType, 0);
  EXPECT_EQ(std::vector<uint8_t>(lost.DA, lost.DA + 6), std::vector<uint8_t>(6, 0));
  EXPECT_EQ(std::vector<uint8_t>(lost.SA, lost.SA + 6), std::vector<uint8_t>(6, 0));
}

// A flat frame's RSSI is the larger of the two receive chains' bytes (bits 16-23 and
// 24-31 of the BD word at 28) less 100; its channel is bits 13-16 of the first word
// with bit 11 as the fifth, high bit (outside the 5 GHz band no code to convert).
TEST(SrmRouterFlat, RssiAndChannelOfAFlatBd) {
  struct Row {
    uint8_t chain0, chain1;
    int32_t rssi;
    uint32_t word0, channel;
  };
  for (const Row& c : {Row{40, 20, -60, 6u << 13, 6}, Row{20, 50, -50, 1u << 11 | 4u << 13, 20},
                       Row{0, 0, -100, 0xfu << 13 | 1u << 12, 15}, Row{255, 254, 155, 1u << 11, 16}}) {
    SCOPED_TRACE(int(c.chain0) * 1000 + c.chain1);
    uint8_t bd[128] = {};
    for (int i = 0; i < 4; ++i) bd[i] = static_cast<uint8_t>(c.word0 >> (8 * i));
    bd[30] = c.chain0;
    bd[31] = c.chain1;
    RxMgmtFrameInfo f{};
    f.InFlatBuffer = 1;
    f.pRxBd = f.pFrBuf = bd;
    EXPECT_EQ(WlanFrameProc_RxBdRssi(&f), c.rssi);
    EXPECT_EQ(WlanFrameProc_RxBdChannel(&f), c.channel);
    f.InFlatBuffer = 0;  // in BDs: nothing to read
    EXPECT_EQ(WlanFrameProc_RxBdRssi(&f), -100);
    EXPECT_EQ(WlanFrameProc_RxBdChannel(&f), 0u);
  }
}

FW_TEST(SrmRouter, VerdictsForwardDropAndCache) {
  RouterRig r(chip);
  const uint32_t free_before = r.bmu().free_count();
  r.client.verdicts = {RXMGMT_FORWARD, RXMGMT_DROP, RXMGMT_CACHE, RXMGMT_CACHE};
  const Frame fwd = beacon(0x21), drop = beacon(0x22), cached = beacon(0x23), cached_rsp = probe_rsp(0x43);
  r.bmu().take_host_frames();
  r.scan({2412}, [&] {
    for (const Frame* f : {&fwd, &drop, &cached, &cached_rsp}) ASSERT_NE(r.inject(*f), 0u);
  });
  ASSERT_EQ(r.client.seen.size(), 4u) << scan_test::log_text();
  ASSERT_EQ(r.observer.seen.size(), 4u);
  EXPECT_EQ(r.client.seen[0].subtype, 8);
  EXPECT_EQ(r.client.seen[3].subtype, 5);
  EXPECT_EQ(r.client.seen[1].sa_last, 0x22);
  // Verdict 1: on the host queue, the frame as it came.
  std::vector<sim::WlanHostFrame> host = r.bmu().take_host_frames();
  ASSERT_EQ(host.size(), 1u);
  EXPECT_EQ(host[0].queue, RXMGMT_HOST_WQ);
  EXPECT_EQ(air(host[0], fwd.size()), fwd);
  // Verdict 0: back to the pool; verdict 2: two transmitters held in the cache.
  EXPECT_EQ(gWlanScanCache.freeCount, SCAN_CACHE_ENTRIES - 2);
  EXPECT_EQ(r.bmu().free_count(), free_before - 2);
  // The flush: bucket 3 (0x23, 0x43 share it), newest first, probe response first.
  r.s.on([] { WlanRxMgmtRt_ScanCacheForwardToHost(); });
  chip.run_until_idle();
  host = r.bmu().take_host_frames();
  ASSERT_EQ(host.size(), 2u);
  EXPECT_EQ(air_all(host, cached.size()), (std::vector<Frame>{cached_rsp, cached}));
  EXPECT_EQ(gWlanScanCache.freeCount, SCAN_CACHE_ENTRIES);
}

// A line of the task log ring holding both texts.
bool logged_line(const std::string& a, const std::string& b) {
  const std::string all = wlan_test::log_ring_text(WLAN_LOG_RING_TASK);
  for (size_t at = all.find(a); at != std::string::npos; at = all.find(a, at + 1)) {
    const size_t start = all.rfind('\n', at), end = all.find('\n', at);
    const size_t from = start == std::string::npos ? 0 : start;
    const std::string line = all.substr(from, end == std::string::npos ? std::string::npos : end - from);
    if (line.find(b) != std::string::npos) return true;
  }
  return false;
}

FW_TEST(SrmRouter, ScanCacheKeepsTheFirstOfEachKind) {
  RouterRig r(chip);
  r.client.verdicts = {RXMGMT_CACHE};
  const uint32_t free_before = r.bmu().free_count();
  // Transmitters 0x01 and 0x21 share bucket 1; 0x02 is in bucket 2.
  const std::vector<Frame> frames = {beacon(0x01), beacon(0x01), probe_rsp(0x01), beacon(0x21),
                                     probe_rsp(0x02), beacon(0x02)};
  r.scan({2412}, [&] {
    for (const Frame& f : frames) ASSERT_NE(r.inject(f), 0u);
  });
  ASSERT_EQ(r.client.seen.size(), frames.size());
  // One entry created per transmitter, named by its address.
  for (const char* sa : {"SRC=02:00:00:00:5B:01", "SRC=02:00:00:00:5B:21", "SRC=02:00:00:00:5B:02"})
    EXPECT_TRUE(logged_line("WlanRxMgmtRt_CreateScanEntry: Created Entry[", sa)) << sa;
  // Entry i is 0xA000 + i, taken from the head of the free list in order.
  EXPECT_TRUE(logged_line("Created Entry[A000]", "SRC=02:00:00:00:5B:01"));
  EXPECT_TRUE(logged_line("Created Entry[A001]", "SRC=02:00:00:00:5B:21"));
  EXPECT_TRUE(logged_line("Created Entry[A002]", "SRC=02:00:00:00:5B:02"));
  // The second beacon of 0x01 went back to the pool.
  EXPECT_EQ(r.bmu().free_count(), free_before - 5);
  EXPECT_EQ(gWlanScanCache.freeCount, SCAN_CACHE_ENTRIES - 3);
  r.bmu().take_host_frames();
  r.s.on([] { WlanRxMgmtRt_ScanCacheForwardToHost(); });
  chip.run_until_idle();
  // The flush names each entry's bucket and address.
  EXPECT_TRUE(logged_line("WlanRxMgmtRt_ScanCacheForwardToHost: Queue[1] ", "SRC=02:00:00:00:5B:21"));
  EXPECT_TRUE(logged_line("WlanRxMgmtRt_ScanCacheForwardToHost: Queue[1] ", "SRC=02:00:00:00:5B:01"));
  EXPECT_TRUE(logged_line("WlanRxMgmtRt_ScanCacheForwardToHost: Queue[2] ", "SRC=02:00:00:00:5B:02"));
  const std::vector<sim::WlanHostFrame> host = r.bmu().take_host_frames();
  const std::vector<Frame> got = air_all(host, frames[0].size());
  // Bucket 1 newest first (0x21, then 0x01 with its probe response first), then bucket 2.
  EXPECT_EQ(got, (std::vector<Frame>{beacon(0x21), probe_rsp(0x01), beacon(0x01), probe_rsp(0x02), beacon(0x02)}));
  EXPECT_EQ(gWlanScanCache.freeCount, SCAN_CACHE_ENTRIES);
  EXPECT_EQ(r.bmu().free_count(), free_before);
}

FW_TEST(SrmRouter, Registration) {
  RouterRig r(chip);
  Receiver others[11];
  r.s.on([&] {
    RxMgmtRouter* rt = r.router;
    ASSERT_EQ(rt->clients.count, 1);
    // Registering byte 9 again replaces its entry.
    WLANRxMgmtFrRt_Register(rt, RXMGMT_FR_PROBE_RSP, 1, kByte, Receiver::cb, &others[0]);
    ASSERT_EQ(rt->clients.count, 1);
    EXPECT_EQ(rt->clients.entries[0].arg, &others[0]);
    EXPECT_EQ(rt->clients.entries[0].ulInterestedFrSubTypes, RXMGMT_FR_PROBE_RSP);
    // The router's mask is the union of what is registered, and no more: with the
    // observers gone only the probe responses remain.
    EXPECT_EQ(WLANRxMgmtFrRt_ObserverUnregister(rt, kByte), 0u);
    EXPECT_EQ(WLANRxMgmtFrRt_ObserverUnregister(rt, SCAN_OBSERVER_REQUESTOR), 0u);
    EXPECT_EQ(rt->ulInterestedFrSubTypes, RXMGMT_FR_PROBE_RSP);
    for (uint8_t b = 20; b < 29; ++b) WLANRxMgmtFrRt_Register(rt, 1, 1, b, Receiver::cb, &others[b - 19]);
    ASSERT_EQ(rt->clients.count, 10);
    // The 11th is refused; the ten stay.
    WLANRxMgmtFrRt_Register(rt, 8, 1, 40, Receiver::cb, &others[10]);
    EXPECT_EQ(rt->clients.count, 10);
    for (int32_t i = 0; i < 10; ++i) EXPECT_NE(rt->clients.entries[i].fwRequestorID, 40);
    EXPECT_EQ(rt->ulInterestedFrSubTypes & RXMGMT_FR_ACTION, 0u);
    // Removing from the middle moves the last entry into the place.
    EXPECT_EQ(WLANRxMgmtFrRt_Unregister(rt, 22), 0u);
    EXPECT_EQ(rt->clients.count, 9);
    EXPECT_EQ(rt->clients.entries[3].fwRequestorID, 28);
    EXPECT_EQ(WLANRxMgmtFrRt_Unregister(rt, 22), RXMGMT_STATUS_FAIL);
    EXPECT_EQ(WLANRxMgmtFrRt_ObserverUnregister(rt, 77), RXMGMT_STATUS_FAIL);
    // A router of its own is opened zero-filled and closed back to NULL; closing
    // without a handle, or a handle already closed, does nothing.
    RxMgmtRouter* own = nullptr;
    ASSERT_EQ(WLANRxMgmtFrRt_Open(&own), 0u);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->clients.count, 0);
    WLANRxMgmtFrRt_Close(&own);
    EXPECT_EQ(own, nullptr);
    WLANRxMgmtFrRt_Close(&own);
    WLANRxMgmtFrRt_Close(nullptr);
  });
}

FW_TEST(SrmRouter, RemovingTheMainClientMidScan) {
  RouterRig r(chip);
  r.client.verdicts = {RXMGMT_FORWARD};
  const uint32_t free_before = r.bmu().free_count();
  r.bmu().take_host_frames();
  r.scan({2412}, [&] {
    EXPECT_EQ(r.router->iReqClientIdx, 0);
    EXPECT_EQ(WLANRxMgmtFrRt_Unregister(r.router, kByte), 0u);
    EXPECT_EQ(r.router->iReqClientIdx, -1);
    ASSERT_NE(r.inject(beacon(0x31)), 0u);
    ASSERT_NE(r.inject(probe_rsp(0x32)), 0u);
  });
  EXPECT_TRUE(r.client.seen.empty());
  EXPECT_EQ(r.observer.seen.size(), 2u);
  EXPECT_TRUE(r.bmu().take_host_frames().empty());
  EXPECT_EQ(r.bmu().free_count(), free_before);
  // After the scan nothing names a client.
  EXPECT_EQ(r.router->iReqClientIdx, -1);
  EXPECT_EQ(r.router->currScanValid, 0);
}

FW_TEST(SrmRouter, ObserverOnlyScanDivertsWithTheObserversMask) {
  RouterRig r(chip);
  Receiver watcher;
  const uint32_t free_before = r.bmu().free_count();
  uint32_t diverted_req = 0, diverted_action = 0, diverging = 0;
  r.s.on([&] {
    WLANRxMgmtFrRt_ObserverRegister(r.router, RXMGMT_FR_PROBE_REQ, 1, 7, Receiver::cb, &watcher);
  });
  r.scan(
      {2412},
      [&] {
        diverging = r.router->bDivergeMgmtFrames;
        diverted_req = WlanRxMgmtRt2Hal_IsDiverted(0, 4);
        diverted_action = WlanRxMgmtRt2Hal_IsDiverted(0, 13);
        ASSERT_NE(r.inject(mgmt(4, 0x51, 0)), 0u);
      },
      uint32_t{7} << 24 | 1);
  EXPECT_EQ(diverging, 1u);
  EXPECT_EQ(diverted_req, 1u);
  EXPECT_EQ(diverted_action, 0u);
  EXPECT_EQ(watcher.seen.size(), 1u);
  EXPECT_TRUE(r.client.seen.empty());
  EXPECT_EQ(r.bmu().free_count(), free_before);
  // Traffic back home: nothing diverted.
  EXPECT_EQ(WlanRxMgmtRt2Hal_IsDivertEnabled(), 0u);
}

// A scan that ends or is preempted while frames are still diverted turns the diversion
// off itself: nothing stays diverted once the scan is over.
FW_TEST(SrmRouter, AScanEndingWhileDivertingTurnsDiversionOff) {
  RouterRig r(chip);
  for (uint32_t event : {uint32_t{WMI_SCAN_EVENT_COMPLETED}, uint32_t{WMI_SCAN_EVENT_PREEMPTED}}) {
    SCOPED_TRACE(event);
    uint32_t before = 9, after = 9, enabled = 9, valid = 9;
    r.scan({2412}, [&] {
      before = r.router->bDivergeMgmtFrames;
      ScanEventRecord e{};
      e.event = event;
      e.sub_requestor = kSub;
      WLANRxMgmtFrRt_ScanEventHandler(r.s.pMac, &e, r.router);
      after = r.router->bDivergeMgmtFrames;
      enabled = WlanRxMgmtRt2Hal_IsDivertEnabled();
      valid = r.router->currScanValid;
    });
    EXPECT_EQ(before, 1u);
    EXPECT_EQ(after, 0u);
    EXPECT_EQ(enabled, 0u);
    EXPECT_EQ(valid, 0u);
  }
}

FW_TEST(SrmRouter, FlattenedFramesAndOneTooLargeToFlatten) {
  RouterRig r(chip);
  r.client.flatten = true;
  r.client.verdicts = {RXMGMT_FORWARD, RXMGMT_FORWARD, RXMGMT_DROP};
  const uint32_t free_before = r.bmu().free_count();
  r.bmu().take_host_frames();
  Frame small = beacon(0x61);
  small[1] = 0x08;  // a retransmission: the frame control's second byte is set
  const Frame dropped = beacon(0x63);
  // The BD's header sits at offset 76: a frame of 2048 - 76 bytes just fills the copy
  // (a beacon grown with vendor elements).
  Frame full = beacon(0x64);
  while (full.size() < 2048 - 76) {
    const size_t len = std::min<size_t>(255, 2048 - 76 - full.size() - 2);
    full.insert(full.end(), {221, static_cast<uint8_t>(len), 0x02, 0x00, 0x00});
    full.resize(full.size() + len - 3, 0x5a);
  }
  r.scan({2412}, [&] {
    ASSERT_NE(r.inject(small), 0u);
    ASSERT_NE(r.inject(beacon(0x62), 2100), 0u);
    ASSERT_NE(r.inject(dropped), 0u);
    ASSERT_NE(r.inject(full, 0, true), 0u);
  });
  ASSERT_EQ(r.client.seen.size(), 4u);
  EXPECT_EQ(r.client.seen[0].flat, 1);
  EXPECT_EQ(r.client.seen[1].flat, 0);  // 2100 bytes: not flattened
  EXPECT_EQ(r.client.seen[3].flat, 1);
  EXPECT_TRUE(scan_test::log_text().find("not flattened") != std::string::npos);
  EXPECT_TRUE(wlan_test::logged("fc=0x880."));
  // The flat copy became a new chain on the host queue; the large frame was released.
  const std::vector<sim::WlanHostFrame> host = r.bmu().take_host_frames();
  ASSERT_EQ(host.size(), 1u);
  EXPECT_EQ(air(host[0], small.size()), small);
  EXPECT_EQ(r.bmu().free_count(), free_before);
}

FW_TEST(SrmRouter, BeaconOnAPassiveChannelStartsActiveProbing) {
  RouterRig r(chip);
  auto probes = [&] {
    size_t n = 0;
    for (const auto& f : r.s.tx.frames()) n += f.queue == 6;
    return n;
  };
  const size_t before = probes();
  ScanRequestParams p = scan_test::params({5260}, {"abc"});
  r.s.client.events.clear();
  r.s.client.hooks[2] = [&] { ASSERT_NE(r.inject(beacon(0x71)), 0u); };
  ASSERT_NE(r.s.start(p, 0, kSub), 0u);
  r.s.run_events(3);
  ASSERT_EQ(r.s.kinds(), (std::vector<uint32_t>{scan_test::kStarted, scan_test::kForeign, scan_test::kCompleted}));
  EXPECT_GT(probes(), before);
  EXPECT_TRUE(scan_test::log_text().find("Receive Beacon") != std::string::npos);
}

// A scan nobody registered for diverts nothing; a client that takes its frame flat
// reads the whole body back in air order, past the first hundred bytes too, and a
// subtype it did not ask for is not taken.
FW_TEST(SrmRouter, UnclaimedScanDivertsNothingAndAFlatBodyReadsBackWhole) {
  RouterRig r(chip);
  // The scan module's own observer (it takes part in every scan) and the rig's are
  // taken out: nothing but the test client is left, and nothing reads a header
  // before the client does.
  r.s.on([&] {
    EXPECT_EQ(WLANRxMgmtFrRt_ObserverUnregister(r.router, SCAN_OBSERVER_REQUESTOR), 0u);
    EXPECT_EQ(WLANRxMgmtFrRt_ObserverUnregister(r.router, kByte), 0u);
  });
  uint32_t diverging = 9, diverted = 9;
  r.scan(
      {2412},
      [&] {
        diverging = r.router->bDivergeMgmtFrames;
        diverted = WlanRxMgmtRt2Hal_IsDiverted(0, 8);
      },
      uint32_t{0x77} << 24 | 1);
  EXPECT_EQ(diverging, 0u);
  EXPECT_EQ(diverted, 0u);

  struct Taker {
    std::vector<int> taken;
    std::vector<Frame> bodies;
    static uint32_t cb(RxMgmtRouter*, RxMgmtFrameInfo* f, void* arg) {
      auto* t = static_cast<Taker*>(arg);
      const bool ok = WlanFrameProc_TakeFlatMgmt(f, 1u << 8, "taker");
      t->taken.push_back(ok);
      if (ok) {
        Frame body(400, 0xee);
        const uint32_t n = WlanFrameProc_CopyBody(f, body.data(), static_cast<uint32_t>(body.size()));
        body.resize(std::min<size_t>(n, body.size()));
        t->bodies.push_back(body);
      }
      f->result = RXMGMT_DROP;
      return 0;
    }
  } taker;
  r.s.on([&] { WLANRxMgmtFrRt_Register(r.router, RXMGMT_FR_BEACON | RXMGMT_FR_PROBE_RSP, 1, kByte, Taker::cb, &taker); });
  // A beacon of 300 body bytes: its hidden SSID, then a vendor element of 250 bytes
  // whose contents differ from byte to byte.
  Frame long_beacon = beacon(0x41);
  long_beacon.insert(long_beacon.end(), {0xdd, 250, 0x02, 0x00, 0x00});
  for (int i = 0; i < 247; ++i) long_beacon.push_back(static_cast<uint8_t>(7 * i + 1));
  r.scan({2412}, [&] {
    ASSERT_NE(r.inject(long_beacon, 0, true), 0u);
    ASSERT_NE(r.inject(probe_rsp(0x42)), 0u);  // a subtype the taker did not ask for
    ASSERT_NE(r.inject(beacon(0x43), 2100), 0u);  // too large to flatten: not taken
  });
  EXPECT_EQ(taker.taken, (std::vector<int>{1, 0, 0}));
  ASSERT_EQ(taker.bodies.size(), 1u);
  EXPECT_EQ(taker.bodies[0], Frame(long_beacon.begin() + 24, long_beacon.end()));
}

// A frame already flat is left as it is by a second flattening, and a frame of fewer
// than 16 bytes has no header to read; diversion off warns only when it was off.
FW_TEST(SrmRouter, FlatteningTwiceShortFramesAndDiversionOffTwice) {
  RouterRig r(chip);
  struct Twice {
    std::vector<int> valid, flat;
    static uint32_t cb(RxMgmtRouter*, RxMgmtFrameInfo* f, void* arg) {
      auto* t = static_cast<Twice*>(arg);
      WlanFrameProc_GetHeaderInfo(f);
      t->valid.push_back(f->bHeaderInfoValid);
      if (f->bHeaderInfoValid) {
        WlanFrameProc_GetFlatBuf(f);
        WlanFrameProc_GetFlatBuf(f);
        // Flat and off its queue: no source queue or top BD is left.
        t->flat.push_back(f->InFlatBuffer && !f->ucSrcWqIndex && !f->uTopBDIndex);
      }
      f->result = RXMGMT_DROP;
      return 0;
    }
  } twice;
  r.s.on([&] { WLANRxMgmtFrRt_Register(r.router, RXMGMT_FR_BEACON | RXMGMT_FR_PROBE_RSP, 1, kByte, Twice::cb, &twice); });
  WLAN_LogSetMask(WLAN_MODULE_SRM, 3, 1);
  auto warnings = [] {
    const std::string log = scan_test::log_text();
    size_t n = 0;
    for (size_t at = log.find("Warn: not suspended"); at != std::string::npos; at = log.find("Warn: not suspended", at + 1))
      ++n;
    return n;
  };
  size_t before = 0, after_on = 0, after_off = 0;
  uint32_t diverting = 9;
  r.scan({2412}, [&] {
    ASSERT_NE(r.inject(beacon(0x51)), 0u);
    ASSERT_NE(r.inject(beacon(0x52), 15), 0u);
  });
  r.scan({2412}, [&] {
    diverting = r.router->bDivergeMgmtFrames;
    before = warnings();
    WLANRxMgmtFrRt_PostScanResumeTraffic(r.s.pMac);
    after_on = warnings();
    WLANRxMgmtFrRt_PostScanResumeTraffic(r.s.pMac);
    after_off = warnings();
  });
  EXPECT_EQ(twice.valid, (std::vector<int>{1, 0}));
  EXPECT_EQ(twice.flat, (std::vector<int>{1}));
  EXPECT_FALSE(wlan_test::logged("ucSrcWqIndex (00)"));
  EXPECT_EQ(diverting, 1u);
  EXPECT_EQ(after_on, before);
  EXPECT_EQ(after_off, before + 1);
  // The first scan's resumption turned diversion off before its end: the end found
  // nothing to turn off.
  EXPECT_FALSE(wlan_test::logged("traffic not suspended. Event=2"));
}

// The cache's search names the frame's kind and its whole source address.
FW_TEST(SrmRouter, TheCacheSearchNamesTheWholeSource) {
  RouterRig r(chip);
  r.client.verdicts = {RXMGMT_CACHE};
  Frame f = beacon(0x05);
  const uint8_t sa[6] = {0x02, 0x1a, 0x2b, 0x3c, 0x4d, 0x05};
  std::memcpy(f.data() + 10, sa, 6);
  std::memcpy(f.data() + 16, sa, 6);
  r.scan({2412}, [&] { ASSERT_NE(r.inject(f), 0u); });
  ASSERT_EQ(r.client.seen.size(), 1u);
  EXPECT_TRUE(logged_line("WlanRxMgmtRt_ScanEntrySearchQueue: type=(0:8)", "SRC=02:1A:2B:3C:4D:05"))
      << scan_test::log_text();
  r.s.on([] { WlanRxMgmtRt_ScanCacheForwardToHost(); });
  chip.run_until_idle();
  EXPECT_EQ(gWlanScanCache.freeCount, SCAN_CACHE_ENTRIES);
}

}  // namespace
