// The scan scheduler and the scan module through the test client: ordering and
// preemption, the priority tables, refusals, suspension and the request lifetime,
// the handler table, channel-list changes, and the failures of a run.
#include <cstring>
#include <string>
#include <vector>

#include "chip.h"
#include "firmware_test.h"
#include "sys_heap.h"
#include "wlan_scan_test_support.h"
#include "wlan_srm_pno.h"

using namespace scan_test;

namespace {

// {event, scan ID} of every event the client received.
std::vector<std::pair<uint32_t, uint32_t>> trace(const Rig& S) {
  std::vector<std::pair<uint32_t, uint32_t>> v;
  for (const Event& e : S.client.events) v.push_back({e.rec.event, e.rec.scan_id});
  return v;
}

uint32_t start_in(Rig& S, const ScanRequestParams& p, uint8_t priority, uint32_t sub) {
  uint32_t id = 0;
  EXPECT_EQ(WLANSCAN_Start(S.scan, &p, 0, kClient, sub, priority, &id), 0u);
  return id & 0xffff;
}

}  // namespace

// Equal priorities run in arrival order and never preempt; a higher one preempts,
// and the preempted request goes back ahead of its equals.
FW_TEST(ScanScheduler, OrderAndPreemption) {
  Rig S(chip);
  uint32_t a = 0, b = 0, c = 0;
  const ScanRequestParams pa = params({2412, 2437}, {"a"}), pb = params({2462}, {"b"}), pc = params({2442}, {"c"});
  // While A is on its first channel: B of A's priority waits, then C preempts A, which
  // must go back ahead of B.
  S.client.hooks[2] = [&] {
    b = start_in(S, pb, 2, 2);
    c = start_in(S, pc, 4, 3);
  };
  S.on([&] { a = start_in(S, pa, 2, 1); });
  S.run_events(13);
  EXPECT_EQ(log_text().find("Failed to preempt"), std::string::npos);
  const std::vector<std::pair<uint32_t, uint32_t>> want = {
      {kStarted, a},   {kForeign, a},  {kPreempted, a}, {kStarted, c}, {kForeign, c},
      {kCompleted, c}, {kRestarted, a}, {kForeign, a},  {kForeign, a}, {kCompleted, a},
      {kStarted, b},   {kForeign, b},   {kCompleted, b}};
  EXPECT_EQ(trace(S), want);
}

// The priority tables: BSS types 0 and 6 give 0, the defaults, a subtype beyond the
// rows takes the last row, and only types 1 to 6 can be replaced.
FW_TEST(ScanScheduler, PriorityTables) {
  Rig S(chip);
  static uint32_t rows[4][WMI_SCAN_PRIORITY_COUNT] = {
      {1, 2, 3, 4, 5}, {11, 12, 13, 14, 15}, {21, 22, 23, 24, 25}, {31, 32, 33, 34, 35}};
  S.on([&] {
    ScanSchedCtx* s = S.scan->sched;
    for (uint8_t p = 0; p < 5; ++p) {
      EXPECT_EQ(WLANSCANSCHED_AbsPriority(s, 0, 0, p), 0u);
      EXPECT_EQ(WLANSCANSCHED_AbsPriority(s, 6, 2, p), 0u);
    }
    EXPECT_EQ(WLANSCANSCHED_AbsPriority(s, 1, 0, 4), 150u);
    EXPECT_EQ(WLANSCANSCHED_AbsPriority(s, 2, 5, 1), 50u);
    EXPECT_EQ(WLANSCANSCHED_AbsPriority(s, 4, 0, 3), 110u);
    ScanPriorityTable saved{};
    EXPECT_EQ(WLANSCAN_GetSchedPriorityTable(S.scan, 1, &saved), 0u);
    EXPECT_EQ(WLANSCAN_SetSchedPriorityTable(S.scan, 1, 4, rows), 0u);
    EXPECT_EQ(WLANSCANSCHED_AbsPriority(s, 1, 7, 2), 33u);  // row 3
    EXPECT_EQ(WLANSCANSCHED_AbsPriority(s, 1, 1, 0), 11u);
    EXPECT_EQ(WLANSCAN_SetSchedPriorityTable(S.scan, 0, 4, rows), 1u);
    EXPECT_EQ(WLANSCAN_SetSchedPriorityTable(S.scan, 7, 4, rows), 1u);
    EXPECT_EQ(WLANSCAN_SetSchedPriorityTable(S.scan, 1, saved.rows, saved.table), 0u);
  });
}

// Priority 5 is refused by start (START_FAILED at once) and by update; IEs of 257
// bytes leave the probe requests without extra IEs, a short one is carried.
FW_TEST(ScanScheduler, RefusalsAndExtraIes) {
  Rig S(chip);
  ScanRequestParams p = params({2412}, {"abc"});
  S.on([&] {
    uint32_t id = 0;
    EXPECT_EQ(WLANSCAN_Start(S.scan, &p, 0, kClient, 9, 5, &id), 1u);
    ASSERT_EQ(S.client.events.size(), 1u);  // before the start returned
    EXPECT_EQ(S.client.events[0].rec.event, kStartFailed);
    EXPECT_EQ(S.client.events[0].rec.reason, 0xFFu);
    EXPECT_EQ(S.client.events[0].rec.sub_requestor, 9u);
    EXPECT_EQ(WLANSCAN_UpdateRequest(S.scan, kClient, 9, 1, 1, 5, 0, 0), 1u);
  });
  auto vendor = [&] {
    std::vector<uint8_t> v;
    for (const auto& f : S.tx.take())
      if (f.queue == 6)
        for (size_t i = 24; i + 2 <= f.frame.size(); i += 2 + f.frame[i + 1])
          if (f.frame[i] == 221) v.assign(f.frame.begin() + i, f.frame.begin() + i + 2 + f.frame[i + 1]);
    return v;
  };
  std::vector<uint8_t> big(257, 0);
  for (size_t i = 0; i + 2 < big.size(); i += 257) big[i] = 221, big[i + 1] = 255;
  p.ie_data = big.data();
  p.ie_len = 257;
  ASSERT_NE(S.start(p), 0u);
  S.run_events(4);
  EXPECT_EQ(S.client.events.back().rec.event, kCompleted);
  EXPECT_TRUE(vendor().empty());
  const uint8_t small[6] = {221, 4, 0x02, 0xaa, 0xbb, 0x01};  // a vendor element: OUI, type
  p.ie_data = small;
  p.ie_len = 6;
  ASSERT_NE(S.start(p), 0u);
  S.run_events(7);
  EXPECT_EQ(vendor(), (std::vector<uint8_t>{221, 4, 0x02, 0xaa, 0xbb, 0x01}));
  // The next request without IEs sends none again.
  p.ie_data = nullptr;
  p.ie_len = 0;
  ASSERT_NE(S.start(p), 0u);
  S.run_events(10);
  EXPECT_TRUE(vendor().empty());
}

// Disable(0) while idle reports SCHEDULER_DISABLED at once and holds new requests
// until enable; disable(2000) during a scan preempts it and resumes it 2 s later.
FW_TEST(ScanScheduler, SuspendAndResume) {
  Rig S(chip);
  S.on([&] { WLANSCAN_DisableScanScheduler(S.scan, kClient, 0); });
  S.run_events(1);
  ASSERT_EQ(S.kinds(), (std::vector<uint32_t>{kDisabled}));
  EXPECT_EQ(S.client.events[0].rec.reason, 0xFFu);
  // No request's: every client hears it, with no scan, sub-requestor or vdev.
  EXPECT_EQ(S.client.events[0].rec.scan_id, 0u);
  EXPECT_EQ(S.client.events[0].rec.sub_requestor, 0u);
  EXPECT_EQ(S.client.events[0].rec.vdev_id, 0u);
  const uint32_t id = S.start(params({2412}, {"abc"}));
  ASSERT_NE(id, 0u);
  S.run_ms(300);
  EXPECT_EQ(S.kinds(), (std::vector<uint32_t>{kDisabled}));
  uint32_t seen_enabled[2] = {9, 9};
  S.on([&] {
    seen_enabled[0] = WLANSCAN_IsScanEnabled(S.pMac);
    WLANSCAN_EnableScanScheduler(S.scan, kClient);
    seen_enabled[1] = WLANSCAN_IsScanEnabled(S.pMac);
  });
  EXPECT_EQ(seen_enabled[0], 0u);
  EXPECT_EQ(seen_enabled[1], 1u);
  S.run_events(5);
  EXPECT_EQ(S.kinds(), (std::vector<uint32_t>{kDisabled, kEnabled, kStarted, kForeign, kCompleted}));

  S.client.events.clear();
  uint64_t disabled_at = 0;
  S.client.hooks[2] = [&] {
    disabled_at = S.now_ms();
    WLANSCAN_DisableScanScheduler(S.scan, kClient, 2000);
  };
  ASSERT_NE(S.start(params({2412, 2437}, {"abc"})), 0u);
  S.run_events(9, 4000);
  EXPECT_EQ(S.kinds(), (std::vector<uint32_t>{kStarted, kForeign, kPreempted, kDisabled, kEnabled, kRestarted,
                                              kForeign, kForeign, kCompleted}));
  ASSERT_GE(S.client.events.size(), 5u);
  EXPECT_GE(S.client.events[4].ms - disabled_at, 2000u);
  EXPECT_LE(S.client.events[4].ms - disabled_at, 2010u);
  S.on([&] { seen_enabled[0] = WLANSCAN_IsScanEnabled(S.pMac); });
  EXPECT_EQ(seen_enabled[0], 1u);  // the timer's end enables it again
  // The timer's end starts the preempted scan at once, not at the next monitor tick.
  ASSERT_GE(S.client.events.size(), 6u);
  EXPECT_LE(S.client.events[5].ms - S.client.events[4].ms, 10u);
  // An enable before the suspension's end stops its timer: no second ENABLED later.
  S.run_ms(500);
  S.client.events.clear();
  S.client.hooks.clear();
  S.on([&] { WLANSCAN_DisableScanScheduler(S.scan, kClient, 2000); });
  S.run_ms(500);
  S.on([&] { WLANSCAN_EnableScanScheduler(S.scan, kClient); });
  S.run_ms(3000);
  EXPECT_EQ(S.kinds(), (std::vector<uint32_t>{kDisabled, kEnabled}));
}

// A request waiting 50 s behind a disabled scheduler is dropped at the next monitor tick.
FW_TEST(ScanScheduler, RequestLifetime) {
  Rig S(chip);
  S.on([&] { WLANSCAN_DisableScanScheduler(S.scan, kClient, 0); });
  const uint64_t t0 = S.now_ms();
  ASSERT_NE(S.start(params({2412}, {"abc"})), 0u);
  S.run_events(2, 52000);
  ASSERT_EQ(S.kinds(), (std::vector<uint32_t>{kDisabled, kDequeued}));
  EXPECT_EQ(S.client.events[1].rec.reason, WMI_SCAN_REASON_TIMEDOUT);
  // The engine's time base (the power-save timestamps: the 32 kHz counter, 19.2 MHz / 586,
  // counted at 32,000 a second) runs 2.4 % ahead of virtual time: 50 s of it are 48.8 s.
  EXPECT_GE(S.client.events[1].ms - t0, 48800u);
  EXPECT_LE(S.client.events[1].ms - t0, 50100u);
}

namespace {
struct Counted {
  uint32_t calls = 0;
  ScanModule* scan = nullptr;
  Counted* drop = nullptr;  // unregisters this one when called
};
void counted_cb(tHalMacContext*, const ScanEventRecord*, void* arg) {
  auto* c = static_cast<Counted*>(arg);
  ++c->calls;
  if (c->drop) WLANSCAN_UnregisterEventHandler(c->scan, counted_cb, c->drop);
}
}  // namespace

// The handler table: 16 entries, a second registration replaces the first, and a
// handler removed during a delivery is not called for it.
FW_TEST(ScanModule, HandlerTable) {
  Rig S(chip);
  static Counted c[16];
  scan_test::without_scan_clients(S);
  S.on([&] {
    // Three handlers are there from the start once PNO's is taken out: the resource
    // manager's, the frame router's and the test client's.
    EXPECT_EQ(WLANSCAN_UnregisterEventHandler(S.scan, WLANSRM_PNO_ScanEventHandler, &gPnoCtx), 0u);
    ASSERT_EQ(S.scan->num_handlers, 3u);
    for (uint32_t i = 0; i < 13; ++i) EXPECT_EQ(WLANSCAN_RegisterEventHandler(S.scan, 50 + i, counted_cb, 1, &c[i]), 0u);
    EXPECT_EQ(WLANSCAN_RegisterEventHandler(S.scan, 70, counted_cb, 1, &c[15]), 1u);  // the 17th
    EXPECT_EQ(WLANSCAN_RegisterEventHandler(S.scan, 51, counted_cb, 0xC000, &c[0]), 0u);
    EXPECT_EQ(S.scan->num_handlers, 16u);
    EXPECT_EQ(S.scan->handlers[15].mask, 0xC000u);
    EXPECT_EQ(S.scan->handlers[15].requestor, 51u);
    EXPECT_EQ(WLANSCAN_UnregisterEventHandler(S.scan, counted_cb, &c[15]), 1u);
    for (uint32_t i = 1; i < 15; ++i) WLANSCAN_UnregisterEventHandler(S.scan, counted_cb, &c[i]);
    // c[0] (scheduler events) unregisters c[1], registered after it, during a delivery.
    c[0] = {0, S.scan, &c[1]};
    c[1] = {0, S.scan, nullptr};
    EXPECT_EQ(WLANSCAN_RegisterEventHandler(S.scan, 52, counted_cb, 0xC000, &c[1]), 0u);
    WLANSCAN_DisableScanScheduler(S.scan, kClient, 0);
  });
  S.run_events(1);
  EXPECT_EQ(c[0].calls, 1u);
  EXPECT_EQ(c[1].calls, 0u);
  EXPECT_EQ(S.kinds(), (std::vector<uint32_t>{kDisabled}));
  // Event codes from 0x100 on go to every handler whose mask has the bit, whatever the
  // requestor; below 0x100 only to the requestor's own handlers.
  c[2] = {0, S.scan, nullptr};
  S.on([&] {
    EXPECT_EQ(WLANSCAN_RegisterEventHandler(S.scan, 53, counted_cb, 0x180, &c[2]), 0u);
    ScanEventRecord e{};
    e.event = 0x100;
    WLANSCAN_InternalEventHandler(S.scan, 54, &e);
    e.event = 0x80;
    WLANSCAN_InternalEventHandler(S.scan, 54, &e);
    WLANSCAN_UnregisterEventHandler(S.scan, counted_cb, &c[2]);
  });
  EXPECT_EQ(c[2].calls, 1u);
}

// A channel list whose third frequency changes cancels the running scan and the
// started queued one; a request that never started stays. 50 records keep 48. A
// scan of every channel visits 2412, 2437, 2462, 2442 first.
FW_TEST(ScanModule, ChannelList) {
  Rig S(chip);
  uint32_t a = 0, b = 0, c = 0;
  const ScanRequestParams pa = params({2412, 2437, 2462}, {"a"}), pb = params({2412, 2437}, {"b"}),
                          pc = params({2412}, {"c"});
  std::vector<ScanChannelInfo> list(kScanDefaultChannels, kScanDefaultChannels + SCAN_DEFAULT_CHANNELS);
  list[2].mhz = 2467;
  list[2].band_center_freq1 = 2467;
  list[2].channel = 12;
  S.client.hooks[2] = [&] { b = start_in(S, pb, 4, 2); };                            // A on its first channel
  S.client.hooks[5] = [&] { WLANSCAN_SetChanList(S.scan, list.data(), SCAN_DEFAULT_CHANNELS); };  // B on its first
  S.on([&] {
    a = start_in(S, pa, 0, 1);
    c = start_in(S, pc, 0, 3);
  });
  S.run_events(10);
  const auto t = trace(S);
  ASSERT_GE(t.size(), 10u);
  const std::vector<std::pair<uint32_t, uint32_t>> want = {
      {kStarted, a}, {kForeign, a}, {kPreempted, a}, {kStarted, b}, {kForeign, b},
      {kDequeued, a}, {kCompleted, b}, {kStarted, c}, {kForeign, c}, {kCompleted, c}};
  EXPECT_EQ(t, want);
  EXPECT_EQ(S.client.events[5].rec.reason, WMI_SCAN_REASON_CANCELLED);
  EXPECT_EQ(S.client.events[6].rec.reason, WMI_SCAN_REASON_CANCELLED);
  EXPECT_EQ(S.client.events[9].rec.reason, 0u);

  std::vector<ScanChannelInfo> fifty(50, kScanDefaultChannels[0]);
  S.on([&] {
    WLANSCAN_SetChanList(S.scan, kScanDefaultChannels, SCAN_DEFAULT_CHANNELS);
    EXPECT_EQ(WLANSCAN_SetChanList(S.scan, fifty.data(), 50), 0u);
    EXPECT_EQ(S.scan->num_channels, 48u);
    WLANSCAN_SetChanList(S.scan, kScanDefaultChannels, SCAN_DEFAULT_CHANNELS);
  });
  EXPECT_TRUE(wlan_test::logged("too many supported channels 50/48"));
  // Records past 48 are named and dropped (2412: PHY mode 1, regulatory power 0x1E).
  EXPECT_TRUE(wlan_test::logged("skipped idx=48 ch=2412 phy_mode=1, reg_pwr=30"));
  EXPECT_TRUE(wlan_test::logged("skipped idx=49 ch=2412"));

  S.client.events.clear();
  S.client.hooks.clear();
  ScanRequestParams all = params({}, {"abc"});
  all.flags |= SCAN_FLAG_IGNORE_DFS;
  ASSERT_NE(S.start(all), 0u);
  S.run_events(22, 3000);
  std::vector<uint32_t> visited;
  for (const Event& e : S.client.events)
    if (e.rec.event == kForeign) visited.push_back(e.rec.channel);
  ASSERT_EQ(visited.size(), 20u) << ::testing::PrintToString(S.kinds());  // the 35 defaults without the 15 DFS channels
  EXPECT_EQ(std::vector<uint32_t>(visited.begin(), visited.begin() + 4),
            (std::vector<uint32_t>{2412, 2437, 2462, 2442}));
}

// A scan of every channel of a full list of 48 maps all 48 and starts.
FW_TEST(ScanModule, AScanOfAFullListOfFortyEightChannelsStarts) {
  Rig S(chip);
  std::vector<ScanChannelInfo> full(kScanDefaultChannels, kScanDefaultChannels + SCAN_DEFAULT_CHANNELS);
  full.resize(SCAN_MAX_CHANNELS, kScanDefaultChannels[0]);
  S.on([&] { WLANSCAN_SetChanList(S.scan, full.data(), SCAN_MAX_CHANNELS); });
  ASSERT_NE(S.start(params({}, {"abc"})), 0u);
  S.run_events(1);
  ASSERT_FALSE(S.kinds().empty());
  EXPECT_EQ(S.kinds()[0], kStarted);
  uint32_t mapped = 0;
  S.on([&] { mapped = S.scan->chan_count; });
  EXPECT_EQ(mapped, SCAN_MAX_CHANNELS);
}

// A channel list sent again unchanged, or cut at its end, leaves a running scan alone:
// only a position whose frequency changes cancels.
FW_TEST(ScanModule, AnUnchangedOrShortenedChannelListCancelsNothing) {
  Rig S(chip);
  // The first four defaults, the fourth changed: given with the count 3 it is the
  // defaults cut after 2462.
  std::vector<ScanChannelInfo> cut(kScanDefaultChannels, kScanDefaultChannels + 4);
  cut[3].mhz = cut[3].band_center_freq1 = 5000;
  S.client.hooks[2] = [&] { WLANSCAN_SetChanList(S.scan, kScanDefaultChannels, SCAN_DEFAULT_CHANNELS); };
  S.client.hooks[3] = [&] { WLANSCAN_SetChanList(S.scan, cut.data(), 3); };
  ASSERT_NE(S.start(params({2412, 2437, 2462}, {"abc"})), 0u);
  S.run_events(5);
  EXPECT_EQ(S.kinds(), (std::vector<uint32_t>{kStarted, kForeign, kForeign, kForeign, kCompleted}));
  ASSERT_EQ(S.client.events.size(), 5u);
  EXPECT_EQ(S.client.events[4].rec.reason, 0u);
  EXPECT_EQ(S.scan->num_channels, 3u);
  EXPECT_FALSE(wlan_test::logged("Channel list changed"));
  S.on([&] { WLANSCAN_SetChanList(S.scan, kScanDefaultChannels, SCAN_DEFAULT_CHANNELS); });
}

// The special-scan test: 1 only while a scan of requestor 31 runs whose sub-requestor
// has 9 or 10 in its top byte; 0 without a running scan and without a module.
FW_TEST(ScanModule, SpecialScanTest) {
  Rig S(chip);
  Client special;
  special.requestor = SCAN_REQUESTOR_SPECIAL;
  S.on([&] { WLANSCAN_RegisterEventHandler(S.scan, SCAN_REQUESTOR_SPECIAL, Client::on_event, 0xFF, &special); });
  struct Row {
    uint32_t requestor, top, want;
  } rows[] = {{SCAN_REQUESTOR_SPECIAL, 9, 1}, {SCAN_REQUESTOR_SPECIAL, 10, 1}, {SCAN_REQUESTOR_SPECIAL, 8, 0},
              {SCAN_REQUESTOR_SPECIAL, 11, 0}, {kClient, 9, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.requestor * 100 + row.top);
    Client& c = row.requestor == kClient ? S.client : special;
    c.events.clear();
    uint32_t during = 7;
    c.hook_at = 2;  // on the foreign channel
    c.hook = [&] { during = WLANSCAN_IsSpecialScan(S.pMac); };
    ASSERT_NE(S.start(params({2412}, {"abc"}), 0, row.top << 24 | 1, row.requestor), 0u);
    for (int ms = 0; ms < 2000 && c.events.size() < 3; ++ms) S.run_ms(1);
    c.hook = nullptr;
    ASSERT_EQ(c.events.size(), 3u);
    EXPECT_EQ(during, row.want);
    uint32_t after = 7;
    S.on([&] { after = WLANSCAN_IsSpecialScan(S.pMac); });
    EXPECT_EQ(after, 0u);
  }
  S.on([&] { WLANSCAN_UnregisterEventHandler(S.scan, Client::on_event, &special); });
}

// A start names its scan ID's low 16 bits, the requestor's low byte, the sub-requestor,
// the priority, the station index, the flags and the source address; while the scan
// runs the module reports its requested priority, and 5 once it is over.
FW_TEST(ScanModule, TheStartLineAndTheRunningPriority) {
  Rig S(chip);
  WLAN_LogSetMask(WLAN_MODULE_SRM, 3, 1);
  const ScanRequestParams p = params({2412}, {"abc"});
  uint8_t during = 9;
  S.client.hook_at = 2;  // on the foreign channel
  S.client.hook = [&] { during = WLANSCAN_GetCurrentScanPriority(S.pMac); };
  uint32_t r = 1;
  S.on([&] {
    uint32_t id = 0x12345;
    r = WLANSCAN_Start(S.scan, &p, 0, kClient, 0x0A000001, 3, &id);
  });
  ASSERT_EQ(r, 0u);
  char line[160];
  std::snprintf(line, sizeof line,
                "WLANSCAN_Start: ScanId=2345 Req=%02X/0A000001 pr=3 StaIdx=0 flags=%08X SelfSta=02:00:00:00:5C:01",
                kClient, p.flags);
  EXPECT_TRUE(wlan_test::logged(line)) << line;
  S.run_events(3);
  ASSERT_EQ(S.client.events.size(), 3u);
  EXPECT_EQ(during, 3u);
  uint8_t after = 9;
  S.on([&] { after = WLANSCAN_GetCurrentScanPriority(S.pMac); });
  EXPECT_EQ(after, WMI_SCAN_PRIORITY_COUNT);
}

// Without a module (a NULL MAC context finds none) the firmware-level operations log
// that the firmware has stopped and do nothing; a destruction without a module is
// refused.
FW_TEST(ScanModule, OperationsWithoutAModule) {
  Rig S(chip);
  S.on([&] {
    tHalMacContext* none = nullptr;
    EXPECT_EQ(WLANSCANSCHED_DisableScanScheduler(none, kClient, 10), 1u);
    EXPECT_EQ(WLANSCANSCHED_EnableScanScheduler(none, kClient), 1u);
    EXPECT_EQ(WLANSCAN_IsSpecialScan(none), 0u);
    EXPECT_EQ(WLANSCAN_GetCurrentScanPriority(none), WMI_SCAN_PRIORITY_COUNT);
    EXPECT_EQ(WLANSCAN_IsScanEnabled(none), 0u);
    ScanModule* empty = nullptr;
    EXPECT_EQ(WLANSCAN_DeInit(&empty), 1u);
    EXPECT_EQ(WLANSCAN_DeInit(static_cast<ScanModule**>(nullptr)), 1u);
  });
  EXPECT_TRUE(wlan_test::logged(
      "WLANSCANSCHED_DisableScanScheduler: firmware has stopped (WLANSCAN_GetScanHandle(pMac)==NULL). Ignored."));
  EXPECT_TRUE(wlan_test::logged(
      "WLANSCANSCHED_EnableScanScheduler: firmware has stopped (WLANSCAN_GetScanHandle(pMac)==NULL). Ignored."));
  EXPECT_TRUE(wlan_test::logged("WLANSCAN_DeInit: Missing pointer; cannot free scan engine object."));
  // The module is still there and works.
  ASSERT_NE(S.start(params({2412}, {"abc"})), 0u);
  S.run_events(3);
  EXPECT_EQ(S.kinds(), (std::vector<uint32_t>{kStarted, kForeign, kCompleted}));
}

// The default channel list, built from its groups: positions, channel numbers,
// frequencies, flags and regulatory word 1; word 2 is the frequency, word 6 is 6,
// the rest 0.
TEST(ScanModuleDefaults, DefaultChannelList) {
  struct Group {
    std::vector<uint32_t> channels;
    uint32_t first_mhz, step, flags, reg1;
  };
  const Group groups[] = {
      {{1, 6, 11, 7}, 0, 0, 0x1, 0x0C1E1606},
      {{52, 56, 60, 64}, 5260, 20, 0x1880, 0x02181606},
      {{36, 40, 44, 48}, 5180, 20, 0x1800, 0x01111606},
      {{2, 3, 4, 5}, 2417, 5, 0x1, 0x0C1E1606},
      {{8, 9, 10}, 2447, 5, 0x1, 0x0C1E1606},
      {{149, 153, 157, 161, 165}, 5745, 20, 0x1800, 0x01111606},
      {{100, 104, 108, 112, 116, 120, 124, 128, 132, 136, 140}, 5500, 20, 0x1880, 0x02181606},
  };
  const uint32_t first_mhz[] = {2412, 2437, 2462, 2442};
  std::vector<ScanChannelInfo> want;
  for (const Group& g : groups)
    for (size_t i = 0; i < g.channels.size(); ++i) {
      const uint32_t mhz = g.step ? g.first_mhz + g.step * static_cast<uint32_t>(i) : first_mhz[i];
      want.push_back(ScanChannelInfo{0, mhz, mhz, 0, g.flags, g.reg1, 6, g.channels[i], 0, 0});
    }
  ASSERT_EQ(want.size(), static_cast<size_t>(SCAN_DEFAULT_CHANNELS));
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    const ScanChannelInfo& got = kScanDefaultChannels[i];
    EXPECT_EQ(std::memcmp(&got, &want[i], sizeof got), 0)
        << "ch " << got.channel << " mhz " << got.mhz << "/" << got.band_center_freq1 << " flags " << std::hex
        << got.flags << " reg " << got.reg_info_1 << " reg2 " << got.reg_info_2;
  }
}

// The failures of a run: a failing init-scan is retried twice 100 ms apart and ends
// the scan without a finish-scan; a channel the PHY refuses is skipped; a periodic
// calibration and a request left without channels are refused at run.
FW_TEST(ScanEngineFailures, InitScanRetriesPhyRefusalAndRefusedRuns) {
  Rig S(chip);
  const uint32_t starts = slmScanAnswers.scanStarts, stops = slmScanAnswers.scanStops;
  slmScanAnswers.scanStartStatus = 1;
  ASSERT_NE(S.start(params({2412}, {"abc"})), 0u);
  S.run_events(2, 2000);
  ASSERT_EQ(S.kinds(), (std::vector<uint32_t>{kStarted, kCompleted}));
  EXPECT_EQ(S.client.events[1].rec.reason, WMI_SCAN_REASON_INTERNAL_FAILURE);
  EXPECT_EQ(slmScanAnswers.scanStarts - starts, 3u);
  EXPECT_EQ(slmScanAnswers.scanStops - stops, 0u);
  std::vector<uint64_t> at;
  for (uint32_t i = 1; i <= SCAN_HISTORY_ENTRIES; ++i) {
    const ScanHistoryEntry& h = gScanHistory[(gScanHistoryIndex + i) % SCAN_HISTORY_ENTRIES];
    if (h.code == 18 && h.extra != 0xff && h.ticks) at.push_back(h.ticks);
  }
  ASSERT_EQ(at.size(), 3u);
  for (size_t i = 1; i < at.size(); ++i) {
    EXPECT_GE((at[i] - at[i - 1]) / kTicksPerMs, 100u);
    EXPECT_LE((at[i] - at[i - 1]) / kTicksPerMs, 105u);
  }
  slmScanAnswers.scanStartStatus = 0;

  // A channel number the PHY cannot tune is skipped.
  S.client.events.clear();
  std::vector<ScanChannelInfo> list(kScanDefaultChannels, kScanDefaultChannels + SCAN_DEFAULT_CHANNELS);
  list.push_back(kScanDefaultChannels[0]);
  list.back().mhz = 2484;
  list.back().channel = 200;
  S.on([&] { WLANSCAN_SetChanList(S.scan, list.data(), static_cast<uint32_t>(list.size())); });
  ASSERT_NE(S.start(params({2484, 2437}, {"abc"})), 0u);
  S.run_events(3);
  ASSERT_EQ(S.kinds(), (std::vector<uint32_t>{kStarted, kForeign, kCompleted}));
  EXPECT_EQ(S.client.events[1].rec.channel, 2437u);

  // Periodic calibration, then every channel excluded by ignore-DFS.
  for (int round = 0; round < 2; ++round) {
    S.client.events.clear();
    ScanRequestParams p = params(round == 0 ? std::vector<uint32_t>{2412} : std::vector<uint32_t>{5260, 5280}, {"abc"});
    if (round == 0) S.on([] { gHalScan.opState = HAL_STATE_PERIODIC_CAL; });
    if (round == 1) p.flags |= SCAN_FLAG_IGNORE_DFS;
    ASSERT_NE(S.start(p), 0u);
    S.run_events(1);
    ASSERT_EQ(S.kinds(), (std::vector<uint32_t>{kDequeued})) << round;
    EXPECT_EQ(S.client.events[0].rec.reason, WMI_SCAN_REASON_INTERNAL_FAILURE);
    S.on([] { gHalScan.opState = HAL_STATE_SCAN_DONE; });
  }
  EXPECT_TRUE(wlan_test::logged("Periodic Calibration in progress. Scan denied"));
}

// A beacon miss on the scan's only BSS stops its returns home.
FW_TEST(ScanEngineFailures, BeaconMissEndsReturnsHome) {
  Rig S(chip);
  S.connect_bss();
  ScanRequestParams p = params({2412, 2437, 2462}, {"abc"});
  p.min_rest_time = 50;
  p.max_rest_time = 100;
  S.client.hooks[2] = [&] { WLANSCAN_BeaconMissIndication(S.pMac, 0); };
  ASSERT_NE(S.start(p), 0u);
  S.run_events(5);
  EXPECT_EQ(S.kinds(), (std::vector<uint32_t>{kStarted, kForeign, kForeign, kForeign, kCompleted}));
  EXPECT_TRUE(wlan_test::logged("Beacon Miss Indication BssId=0 Active=1 split=1"));
}

// A random address that an RXP search table holds is drawn again; after 16
// collisions the device keeps its own address.
FW_TEST(ScanModule, RandomAddressAvoidsRxpEntries) {
  Rig S(chip);
  sim::Register& data = chip.memory().reg(sim::kPrngData);
  uint32_t reads = 0, switch_after = 0;
  data.compute = [&] { return ++reads > switch_after ? 0x5a5a5a5au : 0x44332211u; };
  uint8_t own[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, first[6], mac[6];
  switch_after = 1u << 30;  // always the same draw
  S.on([&] {
    std::memcpy(first, own, 6);
    WLANSCAN_GenerateRandomMac(S.pMac, first);
  });
  EXPECT_EQ(std::memcmp(first, own, 3), 0);
  EXPECT_NE(std::memcmp(first, own, 6), 0);
  // Put the drawn address into the first search table.
  S.on([&] {
    tHalRxpSearchTable* t = S.pMac->hal.rxp.table;
    ASSERT_NE(t, nullptr);
    tHalRxpSearchEntry& e = t->list[0][t->bounds[0].count];
    e = {};
    std::memcpy(e.mac, first, 6);
    ++t->bounds[0].count;
  });
  // Colliding draws keep the device's own address after 16 tries.
  reads = 0;
  S.on([&] {
    std::memcpy(mac, own, 6);
    WLANSCAN_GenerateRandomMac(S.pMac, mac);
  });
  EXPECT_EQ(std::memcmp(mac, own, 6), 0);
  EXPECT_TRUE(wlan_test::logged("random addresses collided"));
  // A collision followed by a fresh draw gives the fresh address.
  const uint32_t per_draw = reads / SCAN_RANDOM_MAC_TRIES;
  ASSERT_GE(per_draw, 1u);
  reads = 0;
  switch_after = per_draw;
  S.on([&] {
    std::memcpy(mac, own, 6);
    WLANSCAN_GenerateRandomMac(S.pMac, mac);
  });
  EXPECT_TRUE(wlan_test::logged("1 collide 3"));
  EXPECT_NE(std::memcmp(mac, first, 6), 0);
  EXPECT_NE(std::memcmp(mac, own, 6), 0);
  EXPECT_EQ(std::memcmp(mac, own, 3), 0);
  // The second and the third table are searched as well, from their first entry.
  S.on([&] { --S.pMac->hal.rxp.table->bounds[0].count; });
  switch_after = 1u << 30;
  for (uint32_t l = 1; l < 3; ++l) {
    SCOPED_TRACE(l);
    S.on([&] {
      tHalRxpSearchTable* t = S.pMac->hal.rxp.table;
      tHalRxpSearchEntry& e = t->list[l][t->bounds[l].count];
      e = {};
      std::memcpy(e.mac, first, 6);
      ++t->bounds[l].count;
      std::memcpy(mac, own, 6);
      WLANSCAN_GenerateRandomMac(S.pMac, mac);
      --t->bounds[l].count;
    });
    EXPECT_EQ(std::memcmp(mac, own, 6), 0);
    EXPECT_TRUE(wlan_test::logged((std::to_string(l + 1) + " collide 3").c_str()));
  }
}

// The broadcast probe is added only where the lists have room: full lists of 17
// SSIDs and 5 BSSIDs stay as they are, and every pair is probed.
FW_TEST(ScanEngine, FullListsGetNoBroadcastEntries) {
  Rig S(chip);
  std::vector<std::string> ssids;
  for (int i = 0; i < 17; ++i) ssids.push_back("net" + std::to_string(i));
  ScanRequestParams p = params({2412}, ssids);
  p.num_bssid = 5;
  for (uint8_t b = 0; b < 5; ++b) {
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0x10, b};
    std::memcpy(p.bssid_list[b], mac, 6);
  }
  uint32_t n_ssids = 0, n_bssids = 0;
  S.client.hooks[2] = [&] {
    n_ssids = S.scan->params->num_ssids;
    n_bssids = S.scan->params->num_bssid;
  };
  ASSERT_NE(S.start(p), 0u);
  S.run_events(3);
  EXPECT_EQ(S.kinds(), (std::vector<uint32_t>{kStarted, kForeign, kCompleted}));
  EXPECT_EQ(n_ssids, 17u);
  EXPECT_EQ(n_bssids, 5u);
  size_t probes = 0;
  for (const auto& f : S.tx.frames()) probes += f.queue == 6;
  EXPECT_EQ(probes, 17u * 5u);
}

// The host's HT and VHT capabilities go into probe requests only on channels whose
// flags allow them (bits 11 and 12: the 5 GHz defaults), and a malformed element is refused.
FW_TEST(ScanModule, HtAndVhtProbeElementsFollowTheChannel) {
  Rig S(chip);
  std::vector<uint8_t> ht(28, 0x11), vht(14, 0x22), bad(28, 0x11);
  ht[0] = 45, ht[1] = 26, vht[0] = 191, vht[1] = 12;
  bad[0] = 45, bad[1] = 30;  // the length byte disagrees
  S.on([&] {
    WLANSCAN_SetHtProbeIe(S.scan, ht.data(), static_cast<uint32_t>(ht.size()));
    WLANSCAN_SetVhtProbeIe(S.scan, vht.data(), static_cast<uint32_t>(vht.size()));
    WLANSCAN_SetHtProbeIe(S.scan, bad.data(), static_cast<uint32_t>(bad.size()));
  });
  EXPECT_TRUE(wlan_test::logged("Ignoring set probe req IE 45"));
  auto ids = [&](uint32_t mhz) {
    S.tx.take();
    S.client.events.clear();
    EXPECT_NE(S.start(params({mhz}, {"abc"})), 0u);
    S.run_events(3);
    std::vector<uint8_t> v;
    for (const auto& f : S.tx.take())
      if (f.queue == 6 && v.empty())
        for (size_t i = 24; i + 2 <= f.frame.size(); i += 2 + f.frame[i + 1]) v.push_back(f.frame[i]);
    return v;
  };
  EXPECT_EQ(ids(2412), (std::vector<uint8_t>{0, 1, 50}));
  EXPECT_EQ(ids(5180), (std::vector<uint8_t>{0, 1, 50, 45, 191}));
}

namespace {
// The queued records, head first.
std::vector<ScanSchedRequest*> queued(const ScanSchedCtx* s) {
  std::vector<ScanSchedRequest*> v;
  for (CorexListNode* n = s->queue.first; n; n = n->next)
    v.push_back(reinterpret_cast<ScanSchedRequest*>(reinterpret_cast<uint8_t*>(n) - offsetof(ScanSchedRequest, link)));
  return v;
}
}  // namespace

// The context a new scheduler starts with: every entry of the default tables (types 1
// and 5 share their rows; a subtype past the rows takes the last), none for types 0 and
// 6, the 1 s monitor and the 50 s lifetime; the table calls take types 1 to 6 only.
FW_TEST(ScanScheduler, DefaultContextAndEveryTableEntry) {
  Rig S(chip);
  S.on([&] {
    ScanSchedCtx* s = S.scan->sched;
    EXPECT_EQ(s->monitor_period, 1000u);
    EXPECT_EQ(s->lifetime, 50000u);
    EXPECT_EQ(s->enabled, 1u);
    EXPECT_EQ(s->initialized, 1u);
    EXPECT_EQ(s->terminating, 0u);
    const uint32_t sta[5] = {30, 70, 100, 130, 150}, other[5] = {40, 50, 80, 110, 140};
    const struct {
      uint8_t type, rows;
      const uint32_t* row;
    } want[] = {{1, 4, sta}, {2, 1, other}, {3, 4, sta}, {4, 1, other}, {5, 4, sta}};
    for (const auto& w : want)
      for (uint8_t sub = 0; sub < 6; ++sub)
        for (uint8_t p = 0; p < 5; ++p)
          EXPECT_EQ(WLANSCANSCHED_AbsPriority(s, w.type, sub, p), w.row[p])
              << "type " << int(w.type) << " subtype " << int(sub) << " priority " << int(p);
    for (uint8_t type = 0; type < 8; ++type) EXPECT_EQ(WLANSCANSCHED_AbsPriority(s, type, 0, 5), 0u) << int(type);
    EXPECT_EQ(WLANSCANSCHED_AbsPriority(s, 7, 0, 1), 0u);
    ScanPriorityTable t{};
    for (const auto& w : want) {
      ASSERT_EQ(WLANSCAN_GetSchedPriorityTable(S.scan, w.type, &t), 0u);
      EXPECT_EQ(t.rows, w.rows) << int(w.type);
    }
    ScanPriorityTable t1{}, t5{}, t3{};
    WLANSCAN_GetSchedPriorityTable(S.scan, 1, &t1);
    WLANSCAN_GetSchedPriorityTable(S.scan, 5, &t5);
    WLANSCAN_GetSchedPriorityTable(S.scan, 3, &t3);
    EXPECT_EQ(t1.table, t5.table);
    EXPECT_NE(t1.table, t3.table);
    t = ScanPriorityTable{9, nullptr};
    EXPECT_EQ(WLANSCAN_GetSchedPriorityTable(S.scan, 6, &t), 0u);
    EXPECT_EQ(t.rows, 0u);
    EXPECT_EQ(WLANSCAN_GetSchedPriorityTable(S.scan, 0, &t), 1u);
    EXPECT_EQ(WLANSCAN_GetSchedPriorityTable(S.scan, 7, &t), 1u);
    // Type 6 takes a table and uses it; a table of no rows gives 0 again.
    static uint32_t rows6[1][WMI_SCAN_PRIORITY_COUNT] = {{5, 6, 7, 8, 9}};
    EXPECT_EQ(WLANSCAN_SetSchedPriorityTable(S.scan, 6, 1, rows6), 0u);
    EXPECT_EQ(WLANSCANSCHED_AbsPriority(s, 6, 3, 4), 9u);
    EXPECT_EQ(WLANSCAN_SetSchedPriorityTable(S.scan, 6, 0, rows6), 0u);
    EXPECT_EQ(WLANSCANSCHED_AbsPriority(s, 6, 0, 4), 0u);
  });
}

// Scan IDs: the low 16 bits of the caller's ID, or the next of the scheduler's
// sequence for 0, under the requestor's low byte; the current priority is 5 while
// nothing runs; a request waiting or running is work.
FW_TEST(ScanScheduler, ScanIdsCurrentPriorityAndWork) {
  Rig S(chip);
  ScanSchedCtx* s = S.scan->sched;
  const ScanRequestParams p = params({2412}, {"a"});
  S.on([&] { WLANSCAN_DisableScanScheduler(S.scan, kClient, 0); });
  uint32_t ids[4] = {0, 0, 0x12345, 0};
  uint32_t seq0 = 0, work_before = 9, work_queued = 9, prio_idle = 0;
  S.on([&] {
    seq0 = s->seq;
    work_before = WLANSCANSCHED_HasWork(s);
    prio_idle = WLANSCANSCHED_GetCurrentPriority(s);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(WLANSCANSCHED_AddRequest(s, &p, 0, kClient, 1, 3, &ids[i]), 0u);
    EXPECT_EQ(WLANSCANSCHED_AddRequest(s, &p, 0, 0x1A7, 1, 3, &ids[2]), 0u);
    EXPECT_EQ(WLANSCANSCHED_AddRequest(s, &p, 0, kClient, 1, 3, &ids[3]), 0u);
    work_queued = WLANSCANSCHED_HasWork(s);
  });
  EXPECT_EQ(ids[0], (seq0 + 1) % 0x10000 | kClient << 16);
  EXPECT_EQ(ids[1], (seq0 + 2) % 0x10000 | kClient << 16);
  EXPECT_EQ(ids[2], 0x2345u | 0xA7u << 16);  // a given ID leaves the sequence alone
  EXPECT_EQ(ids[3], (seq0 + 3) % 0x10000 | kClient << 16);
  EXPECT_EQ(work_before, 0u);
  EXPECT_EQ(work_queued, 1u);
  EXPECT_EQ(s->monitor_running, 1u);  // armed by the first insertion
  EXPECT_EQ(prio_idle, 5u);
  const std::vector<ScanSchedRequest*> q = queued(s);
  ASSERT_EQ(q.size(), 4u);
  for (ScanSchedRequest* r : q) {
    EXPECT_EQ(r->status, 0u);
    EXPECT_EQ(r->lifetime, 50000u);
    EXPECT_EQ(r->req_priority, 3u);
    EXPECT_EQ(r->abs_priority, 130u);  // BSS type 3, priority 3
  }
  // Cancel the foreign requestor's request; run the rest and watch the priority.
  S.on([&] { WLANSCANSCHED_CancelRequestById(s, 0, 0x1A7, ids[2], 0); });
  ASSERT_EQ(queued(s).size(), 3u);  // that one alone
  for (ScanSchedRequest* r : queued(s)) EXPECT_NE(r->scan_id, ids[2]);
  EXPECT_EQ(s->monitor_running, 1u);  // work is left: the monitor keeps running
  // A queued request of the client cancelled by its ID: DEQUEUED, reason CANCELLED.
  S.on([&] { WLANSCANSCHED_CancelRequestById(s, 0, kClient, ids[3], 0); });
  ASSERT_EQ(S.client.events.size(), 2u);
  EXPECT_EQ(S.client.events[1].rec.event, kDequeued);
  EXPECT_EQ(S.client.events[1].rec.reason, WMI_SCAN_REASON_CANCELLED);
  EXPECT_EQ(S.client.events[1].rec.scan_id, ids[3] & 0xffff);
  S.client.events.erase(S.client.events.begin() + 1);
  ASSERT_EQ(queued(s).size(), 2u);
  std::vector<uint32_t> running_prio, status_at_start;
  for (size_t n = 2; n < 12; ++n)
    S.client.hooks[n] = [&] {
      if (S.client.events.back().rec.event != kStarted) return;
      running_prio.push_back(WLANSCANSCHED_GetCurrentPriority(s));
      status_at_start.push_back(s->pCurrentScan ? s->pCurrentScan->status : 9u);  // started by the event itself
    };
  S.on([&] { WLANSCAN_EnableScanScheduler(S.scan, kClient); });
  S.run_events(2 + 2 * 3);
  EXPECT_EQ(running_prio, (std::vector<uint32_t>{3, 3}));
  EXPECT_EQ(status_at_start, (std::vector<uint32_t>{SCAN_REQ_STARTED, SCAN_REQ_STARTED}));
  uint32_t work_after = 9;
  S.run_ms(50);
  S.on([&] { work_after = WLANSCANSCHED_HasWork(s); });
  EXPECT_EQ(work_after, 0u);
  EXPECT_EQ(s->monitor_running, 0u);
}

// The running request cancelled by its ID: the state machine stops it, the scan
// completes early and the stop is not reported as failed.
FW_TEST(ScanScheduler, CancellingTheRunningRequestStopsIt) {
  Rig S(chip);
  ScanSchedCtx* s = S.scan->sched;
  uint32_t rc = 9;
  // On the first channel: the ID is the requestor byte and the STARTED event's sequence.
  S.client.hooks[2] = [&] {
    rc = WLANSCANSCHED_CancelRequestById(s, 0, kClient, (S.client.events[0].rec.scan_id & 0xffff) | kClient << 16, 0);
  };
  S.on([&] { start_in(S, params({2412, 2437, 2462}, {"a"}), 2, 1); });
  S.run_events(3);
  EXPECT_EQ(rc, 0u);
  EXPECT_EQ(S.kinds(), (std::vector<uint32_t>{kStarted, kForeign, kCompleted}));
  EXPECT_EQ(log_text().find("Failed to stop"), std::string::npos);
}

// Requests of requestor 31 whose sub-requestor's top byte is 9 or 10 are refused
// while a scan runs (and nothing of theirs is queued); other top bytes, or no scan
// running, are accepted.
FW_TEST(ScanScheduler, SpecialRequestorRefusedWhileAScanRuns) {
  Rig S(chip);
  ScanSchedCtx* s = S.scan->sched;
  const ScanRequestParams p = params({2412, 2437}, {"a"});
  struct Case {
    uint32_t sub;
    uint32_t requestor;
    uint32_t want;
  } cases[] = {{9u << 24, 31, 1}, {10u << 24 | 5, 31, 1}, {8u << 24, 31, 0}, {11u << 24, 31, 0}, {9u << 24, 30, 0}};
  S.client.hooks[2] = [&] {
    for (const Case& c : cases) {
      uint32_t id = 0;
      const size_t before = queued(s).size();
      EXPECT_EQ(WLANSCANSCHED_AddRequest(s, &p, 0, c.requestor, c.sub, 1, &id), c.want)
          << std::hex << c.sub << " requestor " << std::dec << c.requestor;
      EXPECT_EQ(queued(s).size(), before + (c.want == 0 ? 1 : 0));
    }
    // No request has vdev 99: by the requestor byte alone, the accepted ones go and the
    // running request of the client stays.
    for (const uint32_t req : {30u, 31u})
      WLANSCANSCHED_CancelRequestById(s, 99, req, SCAN_MATCH_VDEV_OR_REQUESTOR << 24 | req << 16, 0);
    EXPECT_TRUE(queued(s).empty());
    EXPECT_NE(s->pCurrentScan, nullptr);
  };
  ASSERT_NE(S.start(p, 1), 0u);
  S.run_events(2);
  S.run_ms(500);
  // The client's own scan ran to its end: the cancels by requestor byte left it alone.
  ASSERT_FALSE(S.client.events.empty());
  EXPECT_EQ(S.client.events.back().rec.event, kCompleted);
  EXPECT_EQ(S.client.events.back().rec.reason, WMI_SCAN_REASON_COMPLETED);
  // Nothing runs now: the same request is accepted.
  uint32_t id = 0, rc = 9;
  S.on([&] { rc = WLANSCANSCHED_AddRequest(s, &p, 0, 31, 9u << 24, 1, &id); });
  EXPECT_EQ(rc, 0u);
}

// Updates of a queued request: bit 1 the minimum rest time alone, bit 2 the maximum
// alone, bit 0 a new priority that requeues it by its new absolute priority; a
// priority of 5 is refused and a priority without bit 0 changes nothing.
FW_TEST(ScanScheduler, UpdatesOfAQueuedRequest) {
  Rig S(chip);
  ScanSchedCtx* s = S.scan->sched;
  ScanRequestParams p = params({2412}, {"a"});
  p.min_rest_time = 100;
  p.max_rest_time = 200;
  S.on([&] { WLANSCAN_DisableScanScheduler(S.scan, kClient, 0); });
  uint32_t a = 0, b = 0;
  S.on([&] {
    EXPECT_EQ(WLANSCANSCHED_AddRequest(s, &p, 0, kClient, 1, 2, &a), 0u);
    EXPECT_EQ(WLANSCANSCHED_AddRequest(s, &p, 0, kClient, 2, 3, &b), 0u);
  });
  auto find = [&](uint32_t id) -> ScanSchedRequest* {
    for (ScanSchedRequest* r : queued(s))
      if (r->scan_id == id) return r;
    return nullptr;
  };
  ASSERT_NE(find(a), nullptr);
  ASSERT_NE(find(b), nullptr);
  ASSERT_EQ(queued(s)[0], find(b));  // 130 before 100
  S.on([&] { EXPECT_EQ(WLANSCANSCHED_UpdateRequest(s, kClient, 1, a, 2, 2, 11, 22), 0u); });
  EXPECT_EQ(find(a)->params.min_rest_time, 11u);
  EXPECT_EQ(find(a)->params.max_rest_time, 200u);
  EXPECT_EQ(find(b)->params.min_rest_time, 100u);
  S.on([&] { EXPECT_EQ(WLANSCANSCHED_UpdateRequest(s, kClient, 1, a, 4, 2, 33, 44), 0u); });
  EXPECT_EQ(find(a)->params.min_rest_time, 11u);
  EXPECT_EQ(find(a)->params.max_rest_time, 44u);
  S.on([&] { EXPECT_EQ(WLANSCANSCHED_UpdateRequest(s, kClient, 1, a, 6, 4, 0, 0), 0u); });
  EXPECT_EQ(find(a)->req_priority, 2u);  // no bit 0: the priority stays
  EXPECT_EQ(queued(s)[0], find(b));
  S.on([&] { EXPECT_EQ(WLANSCANSCHED_UpdateRequest(s, kClient, 1, a, 1, 5, 0, 0), 1u); });
  EXPECT_EQ(find(a)->req_priority, 2u);
  S.on([&] { EXPECT_EQ(WLANSCANSCHED_UpdateRequest(s, kClient, 1, a, 1, 4, 0, 0), 0u); });
  EXPECT_EQ(find(a)->req_priority, 4u);
  EXPECT_EQ(find(a)->abs_priority, 150u);
  EXPECT_EQ(queued(s)[0], find(a));
  // Bit 0 alone moves neither rest time.
  S.on([&] { EXPECT_EQ(WLANSCANSCHED_UpdateRequest(s, kClient, 1, a, 1, 4, 55, 66), 0u); });
  EXPECT_EQ(find(a)->params.min_rest_time, 0u);
  EXPECT_EQ(find(a)->params.max_rest_time, 0u);
  // A new requested priority with the same absolute priority keeps the place: with
  // priorities 0 and 1 both 100, the first of two equals stays first.
  static uint32_t flat[1][WMI_SCAN_PRIORITY_COUNT] = {{100, 100, 100, 130, 150}};
  ScanPriorityTable saved{};
  uint32_t c = 0, d = 0;
  S.on([&] {
    WLANSCAN_GetSchedPriorityTable(S.scan, 3, &saved);
    WLANSCAN_SetSchedPriorityTable(S.scan, 3, 1, flat);
    EXPECT_EQ(WLANSCANSCHED_AddRequest(s, &p, 0, kClient, 3, 0, &c), 0u);
    EXPECT_EQ(WLANSCANSCHED_AddRequest(s, &p, 0, kClient, 4, 0, &d), 0u);
  });
  auto after_b = [&](uint32_t id) {
    const std::vector<ScanSchedRequest*> q = queued(s);
    for (size_t i = 0; i < q.size(); ++i)
      if (q[i]->scan_id == id) return i;
    return q.size();
  };
  ASSERT_LT(after_b(c), after_b(d));
  S.on([&] { EXPECT_EQ(WLANSCANSCHED_UpdateRequest(s, kClient, 3, c, 1, 1, 0, 0), 0u); });
  EXPECT_EQ(find(c)->req_priority, 1u);
  EXPECT_LT(after_b(c), after_b(d));
  S.on([&] {
    WLANSCAN_SetSchedPriorityTable(S.scan, 3, saved.rows, saved.table);
    WLANSCANSCHED_CancelRequestById(s, 0, kClient, c, 0);
    WLANSCANSCHED_CancelRequestById(s, 0, kClient, d, 0);
  });
  // The ID is matched with the requestor: another requestor's update finds nothing.
  S.on([&] { EXPECT_EQ(WLANSCANSCHED_UpdateRequest(s, kClient + 1, 1, a, 1, 0, 0, 0), 0u); });
  EXPECT_EQ(find(a)->req_priority, 4u);
}

// Deferred work: a job carries at most 96 bytes of data; an unknown code is refused;
// a start-next while a scan runs or with the scheduler disabled answers 1; destroying
// a scheduler twice answers 1 the second time.
FW_TEST(ScanScheduler, JobsStartNextRefusalsAndDestruction) {
  Rig S(chip);
  ScanSchedCtx* s = S.scan->sched;
  uint8_t data[97] = {};
  uint32_t rc[6] = {9, 9, 9, 9, 9, 9};
  S.on([&] {
    rc[0] = WLANSCANSCHED_DispatchEvent(s, 7, 97, data);
    rc[1] = WLANSCANSCHED_DispatchEvent(s, 7, 96, data);
    rc[2] = WLANSCANSCHED_DispatchEvent(s, 7, 4, nullptr);  // sent with no data
    rc[3] = WLANSCANSCHED_MessageHandler(s, 2);
    WLANSCAN_DisableScanScheduler(S.scan, kClient, 0);
    rc[4] = WLANSCANSCHED_MessageHandler(s, SCAN_SCHEDULER_EVENT_START_NEXT);
    WLANSCAN_EnableScanScheduler(S.scan, kClient);
  });
  EXPECT_EQ(rc[0], 1u);
  EXPECT_EQ(rc[1], 0u);
  EXPECT_EQ(rc[2], 0u);
  EXPECT_EQ(rc[3], 1u);
  EXPECT_EQ(rc[4], 1u);
  S.client.hooks[S.client.events.size() + 2] = [&] {
    rc[5] = WLANSCANSCHED_MessageHandler(s, SCAN_SCHEDULER_EVENT_START_NEXT);
  };
  ASSERT_NE(S.start(params({2412}, {"a"})), 0u);
  S.run_events(S.client.events.size() + 3);
  EXPECT_EQ(rc[5], 1u);
  S.run_ms(200);
  ScanSchedCtx* local = nullptr;
  uint32_t heap_before = 0, heap_after = 0;
  S.on([&] {
    heap_before = sys_mem_heap.used_bytes;
    ASSERT_EQ(WLANSCANSCHED_Init(&local, S.scan, S.pMac), 0u);
    EXPECT_EQ(WLANSCANSCHED_Init(&local, S.scan, S.pMac), 1u);  // the slot is taken
    // One request waiting on it (its start job finds it is not the module's and is
    // dropped): destruction stops the monitor and lists the request.
    uint32_t id = 0x77;
    const ScanRequestParams p = params({2412});
    EXPECT_EQ(WLANSCANSCHED_AddRequest(local, &p, 0, kClient, 1, 0, &id), 0u);
    EXPECT_EQ(local->monitor_running, 1u);
    // A second one cancelled: its record waits on the free list.
    uint32_t other = 0x78;
    EXPECT_EQ(WLANSCANSCHED_AddRequest(local, &p, 0, kClient, 1, 0, &other), 0u);
    EXPECT_EQ(WLANSCANSCHED_CancelRequestById(local, 0, kClient, uint32_t{SCAN_MATCH_ID} << 24 | (other & 0xffffff), 0),
              0u);
    EXPECT_NE(local->free_list.first, nullptr);
    rc[0] = WLANSCANSCHED_DeInit(&local);
    rc[1] = WLANSCANSCHED_DeInit(&local);
    heap_after = sys_mem_heap.used_bytes;
  });
  // Destruction gives back the scheduler and every request record, queued or free.
  EXPECT_EQ(heap_after, heap_before);
  const std::string log = log_text();
  EXPECT_EQ(log.find("Monitor timer not cancelled!"), std::string::npos);
  EXPECT_NE(log.find("WLANSCANSCHED_DeInit: Found queued ID=(0028:0077)"), std::string::npos);
  EXPECT_EQ(rc[0], 0u);
  EXPECT_EQ(rc[1], 1u);
  EXPECT_EQ(local, nullptr);
  S.on([&] { rc[2] = WLANSCANSCHED_CancelRequestById(nullptr, 0, kClient, 1, 0); });
  EXPECT_EQ(rc[2], 1u);  // no scheduler
}

// A priority update (bit 0) runs the preemption decision: a queued request raised
// above the running one preempts it. B (priority 1, 70) arrives while A (priority 2,
// 100) scans its first channel and waits; its rest-time update changes nothing, its
// priority update to 4 (150) preempts A, one to A's own 2 (100) does not.
void raised_priority(sim::Chip& chip, uint8_t to) {
  Rig S(chip);
  ScanSchedCtx* s = S.scan->sched;
  const ScanRequestParams pa = params({2412, 2417, 2422, 2427, 2432, 2437, 2442, 2447}, {"a"});
  const ScanRequestParams pb = params({2462}, {"b"});
  uint32_t b = 0, started_b = 1;
  S.client.hook_at = 2;
  S.client.hook = [&] {
    started_b = WLANSCAN_Start(S.scan, &pb, 0, kClient, 2, 1, &b);
    EXPECT_EQ(WLANSCANSCHED_UpdateRequest(s, kClient, 2, b, 2, 4, 11, 0), 0u);
    EXPECT_EQ(s->pCurrentScan->params.vdev_id, pa.vdev_id);
    EXPECT_EQ(WLANSCANSCHED_UpdateRequest(s, kClient, 2, b, 1, to, 0, 0), 0u);
  };
  const uint32_t a = S.start(pa, 2, 1);
  ASSERT_NE(a, 0u);
  S.run_events(to == 4 ? 6 : 11);
  ASSERT_EQ(started_b, 0u);
  const std::vector<std::pair<uint32_t, uint32_t>> got = trace(S);
  if (to == 4) {
    ASSERT_GE(got.size(), 4u) << log_text();
    EXPECT_EQ(got[2], std::make_pair(kPreempted, a & 0xffff)) << log_text();
    EXPECT_EQ(got[3], std::make_pair(kStarted, b & 0xffff));
    return;
  }
  // A keeps its eight channels and completes; then B starts.
  ASSERT_GE(got.size(), 11u) << log_text();
  for (size_t i = 1; i < 9; ++i) EXPECT_EQ(got[i], std::make_pair(kForeign, a & 0xffff)) << i;
  EXPECT_EQ(got[9], std::make_pair(kCompleted, a & 0xffff)) << log_text();
  EXPECT_EQ(got[10], std::make_pair(kStarted, b & 0xffff));
}
FW_TEST(ScanScheduler, ARaisedPriorityPreemptsTheRunningScan) { raised_priority(chip, 4); }
FW_TEST(ScanScheduler, APriorityRaisedToTheRunningOnesPreemptsNothing) { raised_priority(chip, 2); }

// Cancelled queued requests are released: each waits on the free list with the free
// status, and the next request takes the list's first record again.
FW_TEST(ScanScheduler, CancelledRequestsWaitOnTheFreeList) {
  Rig S(chip);
  ScanSchedCtx* s = S.scan->sched;
  auto free_records = [&] {
    std::vector<const ScanSchedRequest*> v;
    for (CorexListNode* n = s->free_list.first; n; n = n->next) v.push_back(reinterpret_cast<ScanSchedRequest*>(n));
    return v;
  };
  S.on([&] { EXPECT_EQ(WLANSCAN_DisableScanScheduler(S.scan, kClient, 0), 0u); });
  ASSERT_NE(S.start(params({2412}, {"a"})), 0u);
  ASSERT_NE(S.start(params({2437}, {"b"})), 0u);
  const size_t waiting = free_records().size();
  S.on([&] { EXPECT_EQ(WLANSCANSCHED_CancelRequestById(s, 0, kClient, uint32_t{SCAN_MATCH_ALL} << 24, 0), 0u); });
  EXPECT_EQ(s->queue.first, nullptr);
  const std::vector<const ScanSchedRequest*> freed = free_records();
  ASSERT_EQ(freed.size(), waiting + 2);
  for (const ScanSchedRequest* r : freed) EXPECT_EQ(r->status, SCAN_REQ_FREE);
  const ScanSchedRequest* first = freed.front();
  ASSERT_NE(S.start(params({2462}, {"c"})), 0u);
  EXPECT_EQ(reinterpret_cast<const ScanSchedRequest*>(s->queue.first), first);
  EXPECT_EQ(free_records().size(), waiting + 1);
}
