// The scan engine's time and name helpers on a module built by hand: the dwell and
// probe-count stretch under BT coexistence, the off-channel time asked of the traffic
// suspension, and the names its logs print.
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "firmware_test.h"
#include "oru.h"
#include "wlan_scan.h"
#include "wlan_scan_test_support.h"

namespace {

constexpr uint32_t kPassive = SCAN_CHAN_FLAG_PASSIVE;

// A module whose channel positions map one to one onto `chan_flags` (PHY mode in bits
// 0..5, bit 7 passive), with active dwell 40 ms and passive dwell 60 ms.
struct Module {
  ScanModule m{};
  ScanRequestParams p{};
  explicit Module(std::vector<uint32_t> chan_flags, bool btcoex = false) {
    p.max_active_dwell = 40;
    p.max_passive_dwell = 60;
    m.params = &p;
    m.num_channels = static_cast<uint8_t>(chan_flags.size());
    m.chan_count = static_cast<uint8_t>(chan_flags.size());
    for (size_t i = 0; i < chan_flags.size(); ++i) {
      m.channels[i].mhz = static_cast<uint32_t>(2412 + 5 * i);
      m.channels[i].flags = chan_flags[i];
      m.chan_map[i] = static_cast<uint8_t>(i);
    }
    m.cur_chan = 0xff;
    if (btcoex) m.sm_flags |= SCAN_SM_BTCOEX;
  }
  ScanModule* operator->() { return &m; }
  ScanModule* get() { return &m; }
};

}  // namespace

// Under BT coexistence an active channel whose PHY mode is not 0, 4, 6, 8, 9 or 10
// has a dwell below its cap (120 ms for a max dwell, 60 for a min) tripled, at most to
// the cap; anything else keeps its dwell.
FW_TEST(ScanEngineTimes, DwellStretchUnderBtCoexistence) {
  struct Row {
    uint32_t phy;  // flags of the channel at position 0
    bool btcoex;
    uint32_t control;  // request flags
    uint32_t dwell, is_max, want;
  };
  const Row rows[] = {
      {1, true, 0, 30, 1, 90},    {1, true, 0, 39, 1, 117},   {1, true, 0, 40, 1, 120},
      {1, true, 0, 41, 1, 120},   {1, true, 0, 119, 1, 120},  {1, true, 0, 120, 1, 120},
      {1, true, 0, 200, 1, 200},  {1, true, 0, 10, 0, 30},    {1, true, 0, 19, 0, 57},
      {1, true, 0, 20, 0, 60},    {1, true, 0, 59, 0, 60},    {1, true, 0, 61, 0, 61},
      {1, true, 0, 90, 0, 90},    {1, true, 0, 0, 1, 0},      {1, false, 0, 30, 1, 30},
      {1 | kPassive, true, 0, 30, 1, 30},                     {1, true, SCAN_FLAG_PASSIVE, 30, 1, 30},
      {0, true, 0, 30, 1, 30},    {4, true, 0, 30, 1, 30},    {6, true, 0, 30, 1, 30},
      {8, true, 0, 30, 1, 30},    {9, true, 0, 30, 1, 30},    {10, true, 0, 30, 1, 30},
      {2, true, 0, 30, 1, 90},    {3, true, 0, 30, 1, 90},    {5, true, 0, 30, 1, 90},
      {7, true, 0, 30, 1, 90},    {11, true, 0, 30, 1, 90},   {0x40 | 1, true, 0, 30, 1, 90},
  };
  for (const Row& r : rows) {
    Module s({r.phy}, r.btcoex);
    s.p.flags = r.control;
    EXPECT_EQ(WLANSCAN_SM_AdjustDwellTime(s.get(), 0, r.dwell, r.is_max), r.want)
        << "phy=" << r.phy << " btcoex=" << r.btcoex << " control=" << r.control << " dwell=" << r.dwell
        << " max=" << r.is_max;
  }
  // A position at or beyond the channel count keeps its dwell; the last one is
  // stretched.
  Module s({1, 1, 1}, true);
  EXPECT_EQ(WLANSCAN_SM_AdjustDwellTime(s.get(), 2, 30, 1), 90u);
  EXPECT_EQ(WLANSCAN_SM_AdjustDwellTime(s.get(), 3, 30, 1), 30u);
  EXPECT_EQ(WLANSCAN_SM_AdjustDwellTime(s.get(), 200, 30, 1), 30u);
  // The position names the channel through the channel map.
  Module mapped({0, 1}, true);
  mapped->chan_map[0] = 1;
  mapped->chan_map[1] = 0;
  EXPECT_EQ(WLANSCAN_SM_AdjustDwellTime(mapped.get(), 0, 30, 1), 90u);
  EXPECT_EQ(WLANSCAN_SM_AdjustDwellTime(mapped.get(), 1, 30, 1), 30u);
}

// The probe count under BT coexistence on an active current channel: with d the max
// active dwell below 120, count * min(3d, 120) / d, kept in 8 bits.
FW_TEST(ScanEngineTimes, ProbeCountStretchUnderBtCoexistence) {
  struct Row {
    uint16_t max_active_dwell;
    uint8_t count, want;
  };
  const Row rows[] = {
      {40, 2, 6},   {20, 3, 9},    {50, 5, 12},   {39, 13, 39},  {41, 41, 120},
      {119, 119, 120}, {120, 7, 7}, {121, 7, 7},  {0, 7, 7},     {1, 100, 44},  // 300 kept in 8 bits
      {60, 0, 0},
  };
  for (const Row& r : rows) {
    Module s({1}, true);
    s->cur_chan = 0;
    s.p.max_active_dwell = r.max_active_dwell;
    EXPECT_EQ(WLANSCAN_SM_AdjustProbeMaxCount(s.get(), r.count), r.want)
        << "dwell=" << r.max_active_dwell << " count=" << int(r.count);
  }
  // No coexistence, or a passive current channel: unchanged.
  Module off({1}, false);
  off->cur_chan = 0;
  EXPECT_EQ(WLANSCAN_SM_AdjustProbeMaxCount(off.get(), 2), 2);
  Module passive({1 | kPassive}, true);
  passive->cur_chan = 0;
  EXPECT_EQ(WLANSCAN_SM_AdjustProbeMaxCount(passive.get(), 2), 2);
  Module all_passive({1}, true);
  all_passive.p.flags = SCAN_FLAG_PASSIVE;
  all_passive->cur_chan = 0;
  EXPECT_EQ(WLANSCAN_SM_AdjustProbeMaxCount(all_passive.get(), 2), 2);
  // An active current channel is stretched (the PHY mode plays no part here).
  Module active({0}, true);
  active->cur_chan = 0;
  EXPECT_EQ(WLANSCAN_SM_AdjustProbeMaxCount(active.get(), 2), 6);
}

// The off-channel time from the next channel: its dwell + 11, then each following
// channel's dwell + 4 while the burst has room (or every one without split), + 8.
FW_TEST(ScanEngineTimes, OffChannelTime) {
  struct Row {
    const char* what;
    std::vector<uint32_t> chans;
    uint8_t next;
    uint32_t split, burst;
    bool btcoex;
    uint32_t want;
  };
  const Row rows[] = {
      {"one active channel", {1}, 0, 0, 0, false, 40 + 11 + 8},
      {"every channel without split", {1, 1 | kPassive, 1}, 0, 0, 0, false, 40 + 11 + 64 + 44 + 8},
      {"without split the burst plays no part", {1, 1, 1}, 0, 0, 50, false, 40 + 11 + 44 + 44 + 8},
      {"from the next channel on", {1, 1 | kPassive, 1}, 1, 0, 0, false, 60 + 11 + 44 + 8},
      {"the last channel", {1, 1 | kPassive, 1 | kPassive}, 2, 0, 0, false, 60 + 11 + 8},
      {"split without a burst: one channel", {1, 1, 1}, 0, 1, 0, false, 40 + 11 + 8},
      {"split, burst just short of two", {1, 1, 1}, 0, 1, 79, false, 40 + 11 + 8},
      {"split, burst of exactly two", {1, 1, 1}, 0, 1, 80, false, 40 + 11 + 44 + 8},
      {"split, burst of two and a bit", {1, 1, 1}, 0, 1, 119, false, 40 + 11 + 44 + 8},
      {"split, burst of all three", {1, 1, 1}, 0, 1, 120, false, 40 + 11 + 44 + 44 + 8},
      // Coexistence stretches each active dwell 40 -> 120 (adjustment 80), and the
      // burst by the same adjustments: 100 + 80 + 80 >= 240, then + 80 < 360.
      {"coexistence: dwells and burst stretched", {1, 1, 1}, 0, 1, 100, true, 120 + 11 + 124 + 8},
      {"coexistence without split", {1, 1}, 0, 0, 0, true, 120 + 11 + 124 + 8},
      {"coexistence leaves PHY mode 0 alone", {0, 0}, 0, 0, 0, true, 40 + 11 + 44 + 8},
  };
  for (const Row& r : rows) {
    Module s(r.chans, r.btcoex);
    s->next_chan = r.next;
    s->split = r.split;
    s->burst_duration = r.burst;
    EXPECT_EQ(WLANSCAN_SM_CalculateOffChannelTime(s.get()), r.want) << r.what;
  }
  // The next position at or beyond the count: 0.
  Module past({1, 1});
  past->next_chan = 2;
  EXPECT_EQ(WLANSCAN_SM_CalculateOffChannelTime(past.get()), 0u);
  past->next_chan = 1;
  EXPECT_EQ(WLANSCAN_SM_CalculateOffChannelTime(past.get()), 40u + 11 + 8);
}

// The names the engine's logs print for its events, the scan events and the reasons.
FW_TEST(ScanEngineTimes, Names) {
  EXPECT_STREQ(WLANSCAN_SM_EventName(SCAN_EV_NONE), "NONE");
  EXPECT_STREQ(WLANSCAN_SM_EventName(SCAN_EV_SCAN_REQUEST), "SCAN_REQUEST");
  EXPECT_STREQ(WLANSCAN_SM_EventName(SCAN_EV_INTERNAL_ABORT), "SCAN INTERNAL ABORT");
  EXPECT_STREQ(WLANSCAN_SM_EventName(SCAN_EV_COUNT), "");
  EXPECT_STREQ(WLANSCAN_SM_EventName(0xffffffffu), "");

  const std::pair<uint32_t, const char*> scan_events[] = {
      {0, "NULL"},
      {0x01, "STARTED"},
      {0x02, "COMPLETED"},
      {0x04, "BSS_CHANNEL"},
      {0x08, "FOREIGN_CHANNEL"},
      {0x10, "DEQUEUED"},
      {0x20, "PREEMPTED"},
      {0x40, "START_FAILED"},
      {0x80, "RESTARTED"},
      {0x06, "COMPLETED"},  // the lowest bit set names it
      {0xff, "STARTED"},
      {0xc0, "START_FAILED"},
      {0x100, "EXTENDED NULL"},
      {0x101, "EXTENDED NULL"},
      {0x4000, "SCHEDULER_DISABLED"},
      {0x8000, "SCHEDULER_ENABLED"},
      {0xc000, "SCHEDULER_ENABLED"},
      {0x2000, "EXTENDED NULL"},
  };
  for (const auto& e : scan_events) EXPECT_STREQ(WLANSCAN_SM_ScanEventName(e.first), e.second) << e.first;

  const std::pair<uint32_t, const char*> reasons[] = {
      {0, "COMPLETED"},        {1, "CANCELLED"},     {2, "PREEMPTED"}, {3, "TIMEDOUT"},
      {4, "INTERNAL_FAILURE"}, {5, "TERM_FUNCTION"}, {0xff, "NONE"},   {6, "UNKOWN"},
      {0xfe, "UNKOWN"},        {0x100, "UNKOWN"},
  };
  for (const auto& r : reasons) EXPECT_STREQ(WLANSCAN_SM_ReasonName(r.first), r.second) << r.first;
}

// Traffic whose resumption is never confirmed at the end of a scan: after the resume
// time-out (10010 ms) it is asked for once more 100 ms later, and after the second
// time-out the scan ends anyway.
FW_TEST(ScanEngineTimes, AnUnconfirmedResumptionIsRetriedOnceThenTheScanEnds) {
  scan_test::Rig S(chip);
  const uint32_t stops = slmScanAnswers.scanStops;
  // From the arrival on the channel on, the link manager answers nothing.
  S.client.hook_at = 2;
  S.client.hook = [] { slmScanAnswers.answer = 0; };
  ASSERT_NE(S.start(scan_test::params({2412}, {"abc"}), 0, 7), 0u);
  S.run_events(3, 30000);
  ASSERT_EQ(S.kinds(), (std::vector<uint32_t>{scan_test::kStarted, scan_test::kForeign, scan_test::kCompleted}))
      << scan_test::log_text();
  EXPECT_EQ(slmScanAnswers.scanStops - stops, 2u);
  // The 40 ms dwell, two time-outs and the retry delay between them.
  const auto& ev = S.client.events;
  EXPECT_GE(ev[2].ms - ev[1].ms, 40u + 10010u + 100u + 10010u);
  EXPECT_LE(ev[2].ms - ev[1].ms, 40u + 10010u + 100u + 10010u + 60u);
}

namespace {

// One record of the engine's history ring, reduced to what a trace compares: the
// code, the extra word and the state word (kAny in an expected step: not compared).
struct Step {
  uint32_t code, extra, state;
  bool operator==(const Step& o) const { return code == o.code && extra == o.extra && state == o.state; }
};
constexpr uint32_t kAny = 0xffffffffu;
std::ostream& operator<<(std::ostream& os, const Step& s) {
  return os << "{" << s.code << ", " << s.extra << ", " << int32_t(s.state) << "}";
}

// The records written since the ring index `mark`, oldest first, with the state word
// blanked where `want` does not compare it.
std::vector<Step> trace_since(uint16_t mark, const std::vector<Step>& want) {
  std::vector<Step> v;
  for (uint16_t i = mark; i != gScanHistoryIndex;) {
    i = static_cast<uint16_t>((i + 1) % SCAN_HISTORY_ENTRIES);
    const ScanHistoryEntry& h = gScanHistory[i];
    const bool keep = v.size() < want.size() && want[v.size()].state != kAny;
    v.push_back({h.code, h.extra, keep ? h.state : kAny});
  }
  return v;
}

// The ring records of delivered scan events since `mark` (extra 1 and a scan event's
// code), each as {event, reason, channel}.
std::vector<std::vector<uint32_t>> deliveries_since(uint16_t mark, uint32_t scan_id) {
  std::vector<std::vector<uint32_t>> v;
  for (uint16_t i = mark; i != gScanHistoryIndex;) {
    i = static_cast<uint16_t>((i + 1) % SCAN_HISTORY_ENTRIES);
    const ScanHistoryEntry& h = gScanHistory[i];
    if (h.scan_id == scan_id && h.extra == 1 && h.requestor == 1 &&
        (h.code == scan_test::kStarted || h.code == scan_test::kCompleted || h.code == scan_test::kForeign ||
         h.code == scan_test::kBss))
      v.push_back({h.code, h.state, h.priority});
  }
  return v;
}

}  // namespace

// A one-channel scan without a home channel, step by step in the history ring: the
// scan request in IDLE, the suspension (59 ms off channel), the channel switch and the
// arrival on channel 1, the min-dwell decision, the resumption through TERMINATING and
// the completion in IDLE. Exits write 0xff, event functions their retry counter (the
// min dwell on the foreign channel).
FW_TEST(ScanEngineTrace, OneChannelWithoutHome) {
  scan_test::Rig S(chip);
  const uint16_t mark = gScanHistoryIndex;
  uint32_t running = 0;  // the running flag while on the foreign channel
  S.client.hooks[2] = [&] { running = S.scan->sm_flags & SCAN_SM_RUNNING; };
  const uint32_t id = S.start(scan_test::params({2412}, {"abc"}), 3, 1);
  ASSERT_NE(id, 0u);
  S.run_events(3);
  ASSERT_EQ(S.kinds(), (std::vector<uint32_t>{scan_test::kStarted, scan_test::kForeign, scan_test::kCompleted}));
  EXPECT_EQ(running, SCAN_SM_RUNNING);
  const std::vector<Step> want = {
      {SCAN_EV_SCAN_REQUEST, 0, SCAN_SM_IDLE},  // split 0
      {scan_test::kStarted, 1, kAny},
      {18, 59, kAny},  // suspend entry: the off-channel time
      {SCAN_EV_SUSPEND_TX_COMPLETE, 0, SCAN_SM_SUSPEND_TX},
      {18, 0xff, kAny},
      {22, 1, kAny},  // switch entry: channel 1
      {SCAN_EV_CHAN_SWITCH_COMPLETE, 0, kAny},
      {22, 0xff, kAny},
      {scan_test::kForeign, 1, kAny},
      {20, 1, kAny},  // foreign entry: channel 1
      {SCAN_EV_MINDWELL_EXPIRE, 20, SCAN_SM_FOREIGN_CHANNEL},
      {20, 0xff, kAny},
      {12, 0, kAny},  // terminating entry: not preempted
      {SCAN_EV_RESUME_TX_COMPLETE, 0, kAny},
      {12, 0xff, kAny},
      {2, 0, kAny},  // IDLE entry: COMPLETED, reason 0
      {scan_test::kCompleted, 1, kAny},
  };
  EXPECT_EQ(trace_since(mark, want), want) << scan_test::log_text();
  // The delivered events: reason NONE until the completion, channel 0 for STARTED.
  const auto d = deliveries_since(mark, id);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0], (std::vector<uint32_t>{scan_test::kStarted, WMI_SCAN_REASON_NONE, 0}));
  EXPECT_EQ(d[1], (std::vector<uint32_t>{scan_test::kForeign, WMI_SCAN_REASON_NONE, 2412}));
  EXPECT_EQ(d[2][0], scan_test::kCompleted);
  EXPECT_EQ(d[2][1], WMI_SCAN_REASON_COMPLETED);
  // Records of the machine carry the requestor, the scan ID and the priority.
  const ScanHistoryEntry& first = gScanHistory[(mark + 1) % SCAN_HISTORY_ENTRIES];
  EXPECT_EQ(first.requestor, scan_test::kClient);
  EXPECT_EQ(first.scan_id, id);
  EXPECT_EQ(first.priority, 3u);
  // The min dwell decision came 40 ms (the max dwell) after the arrival.
  uint64_t entry = 0, decision = 0;
  for (uint16_t i = mark; i != gScanHistoryIndex;) {
    i = static_cast<uint16_t>((i + 1) % SCAN_HISTORY_ENTRIES);
    if (gScanHistory[i].code == 20 && gScanHistory[i].extra == 1) entry = gScanHistory[i].ticks;
    if (gScanHistory[i].code == SCAN_EV_MINDWELL_EXPIRE) decision = gScanHistory[i].ticks;
  }
  EXPECT_EQ((decision - entry) / scan_test::kTicksPerMs, 40u);
  // The scan's start is kept as the time of the last complete scan, and nothing is
  // left pending.
  EXPECT_NE(S.scan->last_complete_scan, 0u);
  EXPECT_EQ(S.scan->last_complete_scan, S.scan->scan_start);
  EXPECT_EQ(S.scan->timed.event, SCAN_EV_NONE);
  EXPECT_EQ(S.scan->sm_flags & (SCAN_SM_STOP | SCAN_SM_SUSPENDING | SCAN_SM_RESUMING | SCAN_SM_SWITCHING |
                                SCAN_SM_STARTED_SENT | SCAN_SM_RUNNING),
            0u);
  EXPECT_EQ(S.scan->sm_flags & (SCAN_SM_XMIT | SCAN_SM_HOME), SCAN_SM_XMIT | SCAN_SM_HOME);
  EXPECT_EQ(S.scan->flags & SCAN_MOD_IN_PROG, 0u);
  // The cancelled time-outs stay cancelled: no empty timed event fires after the scan
  // (the resumption's 10010 ms time-out was the last one set).
  S.run_ms(10100);
  EXPECT_FALSE(wlan_test::logged("attempting to post event=WLAN_SCAN_EVENT_NONE"));
  // The timer lock was left as often as it was taken: interrupts are free again.
  uint32_t was_locked = 1;
  S.on([&] {
    was_locked = oru_int_lock();
    if (!was_locked) oru_int_free();
  });
  EXPECT_EQ(was_locked, 0u);
}

// A split scan of two channels with a connected BSS: the radio comes home between
// them through RESUMING_TRAFFIC and BSS_CHANNEL, stays the min rest time (50 ms: the
// channel is idle and no beacons are counted) and leaves again; each suspension covers
// one channel (59 ms).
FW_TEST(ScanEngineTrace, TwoChannelsWithAHomeVisit) {
  scan_test::Rig S(chip);
  S.connect_bss();
  ScanRequestParams p = scan_test::params({2412, 2437}, {"abc"});
  p.min_rest_time = 50;
  p.max_rest_time = 100;
  // The home stay is counted from the scan's start word 0 at first: long past.
  ASSERT_GE(S.now_ms(), 100u);
  const uint16_t mark = gScanHistoryIndex;
  const uint32_t id = S.start(p, 0, 1);
  ASSERT_NE(id, 0u);
  S.run_events(5);
  ASSERT_EQ(S.kinds(), (std::vector<uint32_t>{scan_test::kStarted, scan_test::kForeign, scan_test::kBss,
                                              scan_test::kForeign, scan_test::kCompleted}));
  const std::vector<Step> want = {
      {SCAN_EV_SCAN_REQUEST, 1, SCAN_SM_IDLE},  // split 1
      {scan_test::kStarted, 1, kAny},
      {18, 59, kAny},
      {SCAN_EV_SUSPEND_TX_COMPLETE, 0, SCAN_SM_SUSPEND_TX},
      {18, 0xff, kAny},
      {22, 1, kAny},
      {SCAN_EV_CHAN_SWITCH_COMPLETE, 0, kAny},
      {22, 0xff, kAny},
      {scan_test::kForeign, 1, kAny},
      {20, 1, kAny},
      {SCAN_EV_MINDWELL_EXPIRE, 20, SCAN_SM_FOREIGN_CHANNEL},
      {20, 0xff, kAny},
      {15, 0, kAny},  // resume entry: Resuming not yet set
      {SCAN_EV_RESUME_TX_COMPLETE, 0, SCAN_SM_RESUMING_TRAFFIC},
      {15, 0xff, kAny},
      {4, 50, kAny},  // BSS entry: the min rest time
      {scan_test::kBss, 1, kAny},
      {SCAN_EV_RESTTIME_EXPIRE, 1, SCAN_SM_BSS_CHANNEL},  // home flag set
      {18, 59, kAny},
      {SCAN_EV_SUSPEND_TX_COMPLETE, 0, SCAN_SM_SUSPEND_TX},
      {18, 0xff, kAny},
      {22, 6, kAny},
      {SCAN_EV_CHAN_SWITCH_COMPLETE, 0, kAny},
      {22, 0xff, kAny},
      {scan_test::kForeign, 1, kAny},
      {20, 6, kAny},
      {SCAN_EV_MINDWELL_EXPIRE, 20, SCAN_SM_FOREIGN_CHANNEL},
      {20, 0xff, kAny},
      {12, 0, kAny},
      {SCAN_EV_RESUME_TX_COMPLETE, 0, SCAN_SM_TERMINATING},
      {12, 0xff, kAny},
      {2, 0, kAny},
      {scan_test::kCompleted, 1, kAny},
  };
  EXPECT_EQ(trace_since(mark, want), want) << scan_test::log_text();
  const auto d = deliveries_since(mark, id);
  ASSERT_EQ(d.size(), 5u);
  EXPECT_EQ(d[2][0], scan_test::kBss);
  EXPECT_EQ(d[2][1], WMI_SCAN_REASON_NONE);
  EXPECT_EQ(d[2][2], S.client.events[2].rec.channel);
  EXPECT_NE(d[2][2], 0u);
  // The rest time is counted from the arrival home: the decision 50 ms after the BSS
  // entry.
  uint64_t home = 0, rest = 0;
  for (uint16_t i = mark; i != gScanHistoryIndex;) {
    i = static_cast<uint16_t>((i + 1) % SCAN_HISTORY_ENTRIES);
    if (gScanHistory[i].code == 4 && gScanHistory[i].extra == 50) home = gScanHistory[i].ticks;
    if (gScanHistory[i].code == SCAN_EV_RESTTIME_EXPIRE) rest = gScanHistory[i].ticks;
  }
  EXPECT_EQ((rest - home) / scan_test::kTicksPerMs, 50u);
  // The second channel's arrival follows the departure as quickly as the first did.
  const auto& ev = S.client.events;
  EXPECT_EQ(ev[3].ms - ev[2].ms, 50 + (ev[1].ms - ev[0].ms));
}

namespace {
uint32_t g_switch_calls, g_fail_switches, g_hold_switches;
// The PHY's channel-change completion: the first g_fail_switches report a failure,
// the next g_hold_switches never come, the others are passed on.
void switch_completion(tHalMacContext* pMac, uint32_t a, uint32_t status, uint16_t b) {
  ++g_switch_calls;
  if (g_fail_switches) {
    --g_fail_switches;
    HalSetChannelComplete(pMac, a, 1, b);
  } else if (g_hold_switches) {
    --g_hold_switches;
  } else {
    HalSetChannelComplete(pMac, a, status, b);
  }
}
}  // namespace

// Direct form: a resume while no suspension took effect sends no finish-scan request
// and reports the resumption complete at once.
FW_TEST(ScanEngineTrace, AResumeWithoutASuspensionCompletesAtOnce) {
  scan_test::Rig S(chip);
  const uint32_t finishes = wlan_test::logged_count("halMsg_FinishScan msg_src");
  const uint16_t mark = gScanHistoryIndex;
  uint32_t r = 9;
  const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 1};
  S.on([&] { r = WLANSCAN_ResumeTraffic(S.scan, 0, mac, 0, 1); });
  chip.run_until_idle();
  EXPECT_EQ(r, 0u);
  EXPECT_TRUE(wlan_test::logged("HalResumeTraffic: Attemp to call FinishScan after call to InitScan failed!"));
  EXPECT_EQ(wlan_test::logged_count("halMsg_FinishScan msg_src"), finishes);
  bool resumed = false;
  for (uint16_t i = mark; i != gScanHistoryIndex;) {
    i = static_cast<uint16_t>((i + 1) % SCAN_HISTORY_ENTRIES);
    if (gScanHistory[i].code == SCAN_EV_RESUME_TX_COMPLETE) resumed = true;
  }
  EXPECT_TRUE(resumed) << scan_test::log_text();
}

// A channel whose switch fails or never completes (500 ms) is given up at once (one
// try): the scan goes on with the next channel, and when it was the last the scan
// completes (reason COMPLETED) through the resumption.
FW_TEST(ScanEngineTrace, AFailedChannelSwitchSkipsTheChannel) {
  struct Row {
    const char* what;
    uint32_t fail, hold;
    std::vector<uint32_t> kinds;
    uint32_t foreign_mhz;
    uint32_t wait_ms;  // the extra time before the arrival
  };
  using namespace scan_test;
  const Row rows[] = {
      {"first fails", 1, 0, {kStarted, kForeign, kCompleted}, 2437, 0},
      {"first never completes", 0, 1, {kStarted, kForeign, kCompleted}, 2437, 500},
      {"both fail", 2, 0, {kStarted, kCompleted}, 0, 0},
  };
  // The plain scan's time from STARTED to the first arrival, for reference.
  Rig S(chip);
  ASSERT_NE(S.start(params({2437}, {"abc"})), 0u);
  S.run_events(3);
  ASSERT_EQ(S.kinds(), (std::vector<uint32_t>{kStarted, kForeign, kCompleted}));
  const uint64_t plain = S.client.events[1].ms - S.client.events[0].ms;
  for (const Row& r : rows) {
    S.client.events.clear();
    g_switch_calls = 0;
    g_fail_switches = r.fail;
    g_hold_switches = r.hold;
    gScanChannelCompletion = switch_completion;
    const uint16_t mark = gScanHistoryIndex;
    ASSERT_NE(S.start(params({2412, 2437}, {"abc"})), 0u) << r.what;
    S.run_events(r.kinds.size(), 3000);
    gScanChannelCompletion = HalSetChannelComplete;
    EXPECT_EQ(S.kinds(), r.kinds) << r.what << "\n" << log_text();
    // A refused switch reaches the state machine as failure 1.
    if (r.fail) {
      EXPECT_TRUE(wlan_test::logged("WLANSCAN_SM_ChannelChangeComplete: Error=1")) << r.what;
    }
    EXPECT_EQ(g_switch_calls, 2u) << r.what;
    const auto& ev = S.client.events;
    ASSERT_EQ(ev.size(), r.kinds.size()) << r.what;
    EXPECT_EQ(ev.back().rec.reason, WMI_SCAN_REASON_COMPLETED) << r.what;
    if (r.foreign_mhz) {
      EXPECT_EQ(ev[1].rec.channel, r.foreign_mhz) << r.what;
      // (the second try's jobs may take a millisecond step of the run more)
      EXPECT_GE(ev[1].ms - ev[0].ms, plain + r.wait_ms) << r.what;
      EXPECT_LE(ev[1].ms - ev[0].ms, plain + r.wait_ms + 2) << r.what;
    }
    // The failure's record carries the retry count before it is counted; the channel
    // given up, the next switch names channel 6.
    std::vector<Step> got;
    for (uint16_t i = mark; i != gScanHistoryIndex;) {
      i = static_cast<uint16_t>((i + 1) % SCAN_HISTORY_ENTRIES);
      const ScanHistoryEntry& h = gScanHistory[i];
      if (h.code == 22 || ((h.code == SCAN_EV_CHAN_SWITCH_FAILED || h.code == SCAN_EV_CHAN_SWITCH_EXPIRE) &&
                           h.state == SCAN_SM_SWITCH_FOREIGN_CHANNEL))
        got.push_back({h.code, h.extra, kAny});
    }
    const uint32_t failure = r.hold ? SCAN_EV_CHAN_SWITCH_EXPIRE : SCAN_EV_CHAN_SWITCH_FAILED;
    std::vector<Step> want = {{22, 1, kAny}, {failure, 0, kAny}, {22, 0xff, kAny}, {22, 6, kAny}};
    if (r.fail == 2) want.push_back({failure, 0, kAny});
    want.push_back({22, 0xff, kAny});
    EXPECT_EQ(got, want) << r.what;
    EXPECT_EQ(S.scan->last_complete_scan, S.scan->scan_start) << r.what;
  }
}

namespace {
// A scan whose traffic suspension the link manager never confirms: each try ends with
// the suspend time-out (10010 ms), the next try comes 100 ms later, and after the last
// the scan ends with INTERNAL_FAILURE straight into IDLE (no resumption asked).
void unconfirmed_suspension(sim::Chip& chip, uint32_t flags, uint32_t tries) {
  using namespace scan_test;
  Rig S(chip);
  slmScanAnswers.answer = 0;
  const uint32_t starts = slmScanAnswers.scanStarts, stops = slmScanAnswers.scanStops;
  ScanRequestParams p = params({2412}, {"abc"});
  p.flags |= flags;
  const uint16_t mark = gScanHistoryIndex;
  ASSERT_NE(S.start(p), 0u);
  S.run_events(2, 40000);
  ASSERT_EQ(S.kinds(), (std::vector<uint32_t>{kStarted, kCompleted})) << log_text();
  const auto& ev = S.client.events;
  EXPECT_EQ(ev[1].rec.reason, WMI_SCAN_REASON_INTERNAL_FAILURE);
  EXPECT_EQ(slmScanAnswers.scanStarts - starts, tries);
  EXPECT_EQ(slmScanAnswers.scanStops - stops, 0u);
  const uint64_t want = tries * 10010 + (tries - 1) * 100;
  EXPECT_GE(ev[1].ms - ev[0].ms, want);
  EXPECT_LE(ev[1].ms - ev[0].ms, want + 2 * tries);
  // Each time-out's record carries the tries counted before it; then the state's exit
  // (0xff) and, for a retry, the entry anew (off-channel time 59), all with code 18.
  std::vector<uint32_t> counts;
  std::vector<uint64_t> at;
  for (uint16_t i = mark; i != gScanHistoryIndex;) {
    i = static_cast<uint16_t>((i + 1) % SCAN_HISTORY_ENTRIES);
    const ScanHistoryEntry& h = gScanHistory[i];
    if (h.code == SCAN_EV_SUSPEND_TX_EXPIRE && h.state == SCAN_SM_SUSPEND_TX && h.requestor == kClient) {
      counts.push_back(h.extra);
      at.push_back(h.ticks / kTicksPerMs);
    }
  }
  // Each entry anew comes the retry delay after the time-out before it, and times out
  // 10010 ms later.
  for (size_t k = 2; k + 1 < at.size(); k += 3) {
    EXPECT_EQ(at[k] - at[k - 2], 100u) << k;
    EXPECT_EQ(at[k + 1] - at[k], 10010u) << k;
  }
  std::vector<uint32_t> want_counts;
  for (uint32_t t = 0; t < tries; ++t) {
    want_counts.push_back(t);
    want_counts.push_back(0xff);
    if (t + 1 < tries) want_counts.push_back(59);
  }
  EXPECT_EQ(counts, want_counts);
  EXPECT_EQ(S.scan->sm_flags & (SCAN_SM_XMIT | SCAN_SM_HOME), SCAN_SM_XMIT | SCAN_SM_HOME);
  EXPECT_EQ(S.scan->timed.event, SCAN_EV_NONE);
}
}  // namespace

FW_TEST(ScanEngineTrace, AnUnconfirmedSuspensionIsTriedThreeTimes) { unconfirmed_suspension(chip, 0, 3); }

// Control flag 7 asks for single tries.
FW_TEST(ScanEngineTrace, AnUnconfirmedSpecialSuspensionIsTriedOnce) {
  unconfirmed_suspension(chip, SCAN_FLAG_SPECIAL_SUSPEND, 1);
}

// The preemption data of a scan preempted on position 5 of 10 (STARTED and six
// FOREIGN_CHANNEL seen): valid, 10 requested channels, next position 6, the supported
// count, resume at 5; the next run starts with cleared data. A preemption of the
// running scan is reported as PREEMPTED with reason NONE.
FW_TEST(ScanEngineTrace, PreemptionDataOfAScanStoppedOnPosition5) {
  using namespace scan_test;
  Rig S(chip);
  const std::vector<uint32_t> ten = {2412, 2437, 2462, 2442, 2417, 2422, 2427, 2432, 2447, 2452};
  uint32_t b = 0;
  const ScanRequestParams pb = params({2457}, {"abc"});
  S.client.hooks[7] = [&] { WLANSCAN_Start(S.scan, &pb, 0, kClient, 2, 4, &b); };
  ScanPreemptData at_preemption{}, at_next_start{};
  at_next_start.valid = 7;
  uint32_t preempt_reply = 9, next_reply = 9;
  uint8_t supported = 0;
  uint32_t a = 0, last_complete = 0, started = 0;
  S.client.hooks[8] = [&] {
    supported = S.scan->num_channels;
    last_complete = S.scan->last_complete_scan;
    started = S.scan->scan_start;
    preempt_reply = WLANSCAN_SM_GetPreemptionData(S.scan, kClient, a, &at_preemption);
  };
  S.client.hooks[9] = [&] { next_reply = WLANSCAN_SM_GetPreemptionData(S.scan, kClient, b, &at_next_start); };
  a = S.start(params(ten, {"abc"}), 0, 1);
  ASSERT_NE(a, 0u);
  S.run_events(9);
  ASSERT_GE(S.client.events.size(), 9u);
  EXPECT_EQ(S.client.events[7].rec.event, kPreempted);
  EXPECT_EQ(S.client.events[7].rec.reason, WMI_SCAN_REASON_NONE);
  // The stop ends the visit at once, not at the end of the channel's dwell.
  EXPECT_LT(S.client.events[7].ms - S.client.events[6].ms, 20u);
  EXPECT_EQ(S.client.events[8].rec.event, kStarted);
  EXPECT_EQ(preempt_reply, 0u);
  EXPECT_EQ(next_reply, 0u);
  auto u16 = [](const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); };
  EXPECT_EQ(at_preemption.valid, 1);
  EXPECT_EQ(u16(at_preemption.req_chans), 10u);
  EXPECT_EQ(u16(at_preemption.next), 6u);
  EXPECT_NE(supported, 0);
  EXPECT_EQ(u16(at_preemption.all_chans), supported);
  EXPECT_EQ(u16(at_preemption.resume), 5u);
  const uint8_t zero[sizeof(ScanPreemptData)] = {};
  EXPECT_EQ(std::memcmp(&at_next_start, zero, sizeof zero), 0);
  // A preempted run does not count as a complete scan.
  EXPECT_NE(started, 0u);
  EXPECT_NE(last_complete, started);
}

// A passive-marked channel (5260 MHz, passive dwell 200 ms) in an active scan waits for
// a beacon: one heard during the dwell switches the channel to active scanning, with a probe round at
// once and the active dwell (min 20, max 40: MINDWELL_EXPIRE after 40 ms) counted from
// the beacon. In a passive scan, or once the channel is left, a beacon changes nothing.
FW_TEST(ScanEngineTrace, ABeaconOnAPassiveMarkedChannelStartsActiveScanning) {
  using namespace scan_test;
  Rig S(chip);
  auto probes = [&] {
    size_t n = 0;
    for (const auto& f : S.tx.frames()) n += f.queue == 6;
    return n;
  };
  struct Row {
    const char* what;
    uint32_t flags;
    bool converts;
  } rows[] = {{"active scan", 0, true}, {"passive scan", SCAN_FLAG_PASSIVE, false}};
  for (const Row& r : rows) {
    S.client.events.clear();
    ScanRequestParams p = params({5260}, {"abc"});
    p.flags |= r.flags;
    p.min_passive_dwell = p.max_passive_dwell = 200;
    const size_t before = probes();
    const uint16_t mark = gScanHistoryIndex;
    ASSERT_NE(S.start(p), 0u) << r.what;
    S.run_events(2);
    ASSERT_EQ(S.kinds(), (std::vector<uint32_t>{kStarted, kForeign})) << r.what;
    EXPECT_EQ(S.scan->beacon_wait, r.converts ? 1u : 0u) << r.what;
    S.run_ms(10);
    S.on([&] { WLANSCAN_SM_BeaconReceived(S.scan, 1); });
    S.run_events(3);
    ASSERT_EQ(S.kinds(), (std::vector<uint32_t>{kStarted, kForeign, kCompleted})) << r.what;
    EXPECT_EQ(probes() - before, r.converts ? 2u : 0u) << r.what;
    EXPECT_LT(S.client.events[2].ms - S.client.events[1].ms, r.converts ? 200u : 203u) << r.what;
    if (!r.converts) {
      EXPECT_GE(S.client.events[2].ms - S.client.events[1].ms, 200u);
    }
    // The records of the beacon and of the dwell's end, by state.
    uint64_t beacon = 0, end = 0;
    uint32_t end_code = 0, end_extra = 0;
    for (uint16_t i = mark; i != gScanHistoryIndex;) {
      i = static_cast<uint16_t>((i + 1) % SCAN_HISTORY_ENTRIES);
      const ScanHistoryEntry& h = gScanHistory[i];
      if (h.state != SCAN_SM_FOREIGN_CHANNEL || h.requestor != kClient) continue;
      if (h.code == SCAN_EV_RECEIVED_BEACON) beacon = h.ticks;
      if (h.code == SCAN_EV_MINDWELL_EXPIRE || h.code == SCAN_EV_MAXDWELL_EXPIRE) {
        end = h.ticks;
        end_code = h.code;
        end_extra = h.extra;
      }
    }
    if (r.converts) {
      ASSERT_NE(beacon, 0u);
      EXPECT_EQ(end_code, SCAN_EV_MINDWELL_EXPIRE);
      EXPECT_EQ(end_extra, 20u);  // the active min dwell
      EXPECT_EQ((end - beacon) / kTicksPerMs, 40u);
    } else {
      EXPECT_EQ(beacon, 0u);
      EXPECT_EQ(end_code, SCAN_EV_MAXDWELL_EXPIRE);  // passive dwell 200/200
      EXPECT_EQ(end_extra, 200u);
    }
    // After the channel a beacon is not waited for.
    EXPECT_EQ(S.scan->beacon_wait, 0u);
  }
}

// An external event reaches the client named by its requestor with the event, the
// reason, channel 0, the sub-requestor, the scan ID's low 16 bits and the vdev, after
// the events posted before it.
FW_TEST(ScanEngineTrace, AnExternalEventIsDeliveredAsGiven) {
  using namespace scan_test;
  Rig S(chip);
  S.on([&] {
    WLANSCAN_SM_ExternalEvent(S.scan, WMI_SCAN_EVENT_DEQUEUED, WMI_SCAN_REASON_CANCELLED, kClient, 0x0a0b0c0d,
                              0x00345678, 3);
    WLANSCAN_SM_ExternalEvent(S.scan, WMI_SCAN_EVENT_START_FAILED, WMI_SCAN_REASON_INTERNAL_FAILURE, kClient, 9,
                              0x00120034, 1);
  });
  S.run_events(2, 100);
  ASSERT_EQ(S.kinds(), (std::vector<uint32_t>{kDequeued, kStartFailed}));
  const ScanEventRecord& a = S.client.events[0].rec;
  EXPECT_EQ(a.tlv_header, 0x240018u);
  EXPECT_EQ(a.reason, WMI_SCAN_REASON_CANCELLED);
  EXPECT_EQ(a.channel, 0u);
  EXPECT_EQ(a.sub_requestor, 0x0a0b0c0du);
  EXPECT_EQ(a.scan_id, 0x5678u);
  EXPECT_EQ(a.vdev_id, 3u);
  const ScanEventRecord& b = S.client.events[1].rec;
  EXPECT_EQ(b.reason, WMI_SCAN_REASON_INTERNAL_FAILURE);
  EXPECT_EQ(b.sub_requestor, 9u);
  EXPECT_EQ(b.scan_id, 0x34u);
  EXPECT_EQ(b.vdev_id, 1u);
  // Another requestor's event does not reach the client.
  S.on([&] { WLANSCAN_SM_ExternalEvent(S.scan, WMI_SCAN_EVENT_DEQUEUED, 0, kClient + 1, 1, 1, 0); });
  S.run_ms(20);
  EXPECT_EQ(S.client.events.size(), 2u);
}

// BT coexistence switched on stretches the dwell, switched off again it does not.
FW_TEST(ScanEngineTimes, BtCoexistenceOnAndOff) {
  Module s({1});
  EXPECT_EQ(WLANSCAN_SM_AdjustDwellTime(s.get(), 0, 30, 1), 30u);
  WLANSCAN_SM_SetBtCoexActive(s.get(), 1);
  EXPECT_EQ(WLANSCAN_SM_AdjustDwellTime(s.get(), 0, 30, 1), 90u);
  WLANSCAN_SM_SetBtCoexActive(s.get(), 0);
  EXPECT_EQ(WLANSCAN_SM_AdjustDwellTime(s.get(), 0, 30, 1), 30u);
  EXPECT_EQ(s->sm_flags, 0u);
}

// A split scan with a burst duration of 100 ms over three 40 ms channels: the first
// suspension covers two channels (40 + 11 + 44 + 8 = 103 ms; a third would pass the
// burst), the second channel follows the first without a home visit (40 + 40 + 12 is
// below 103), and after it the radio goes home (80 + 40 + 12 is not); the last
// channel's suspension covers it alone (59 ms).
FW_TEST(ScanEngineTrace, ABurstVisitsChannelsWithoutGoingHome) {
  using namespace scan_test;
  Rig S(chip);
  S.connect_bss();
  ScanRequestParams p = params({2412, 2437, 2462}, {"abc"});
  p.min_rest_time = 50;
  p.max_rest_time = 100;
  p.burst_duration = 100;
  const uint16_t mark = gScanHistoryIndex;
  ASSERT_NE(S.start(p), 0u);
  S.run_events(6);
  ASSERT_EQ(S.kinds(), (std::vector<uint32_t>{kStarted, kForeign, kForeign, kBss, kForeign, kCompleted}))
      << log_text();
  EXPECT_EQ(S.client.events[1].rec.channel, 2412u);
  EXPECT_EQ(S.client.events[2].rec.channel, 2437u);
  EXPECT_EQ(S.client.events[4].rec.channel, 2462u);
  std::vector<uint32_t> off;
  for (uint16_t i = mark; i != gScanHistoryIndex;) {
    i = static_cast<uint16_t>((i + 1) % SCAN_HISTORY_ENTRIES);
    const ScanHistoryEntry& h = gScanHistory[i];
    if (h.code == 18 && h.extra != 0xff && h.state != SCAN_SM_SUSPEND_TX) off.push_back(h.extra);
  }
  EXPECT_EQ(off, (std::vector<uint32_t>{103, 59}));
}

// A home channel with recent data activity (the idle time not yet passed since the
// last activity) is not left at the min rest time: it is checked again every 20 ms and
// left at the first check at or past the max rest time (50, 70, 90, 110 ms).
FW_TEST(ScanEngineTrace, ABusyHomeChannelIsKeptUntilTheMaxRestTime) {
  using namespace scan_test;
  Rig S(chip);
  S.connect_bss();
  ScanRequestParams p = params({2412, 2437}, {"abc"});
  p.min_rest_time = 50;
  p.max_rest_time = 100;
  p.idle_time = 65535;  // the last activity (time 0) is always this recent
  ASSERT_LT(S.now_ms() + 1000, 65535u);
  const uint16_t mark = gScanHistoryIndex;
  ASSERT_NE(S.start(p), 0u);
  S.run_events(5);
  ASSERT_EQ(S.kinds(), (std::vector<uint32_t>{kStarted, kForeign, kBss, kForeign, kCompleted})) << log_text();
  uint64_t home = 0;
  std::vector<uint64_t> checks;
  std::vector<uint32_t> codes;
  for (uint16_t i = mark; i != gScanHistoryIndex;) {
    i = static_cast<uint16_t>((i + 1) % SCAN_HISTORY_ENTRIES);
    const ScanHistoryEntry& h = gScanHistory[i];
    if (h.code == 4 && h.extra == 50 && h.requestor == kClient) home = h.ticks;
    if (h.state == SCAN_SM_BSS_CHANNEL && h.requestor == kClient &&
        (h.code == SCAN_EV_RESTTIME_EXPIRE || h.code == SCAN_EV_EXIT_CRITERIA_EXPIRE)) {
      checks.push_back((h.ticks - home) / kTicksPerMs);
      codes.push_back(h.code);
    }
  }
  EXPECT_EQ(checks, (std::vector<uint64_t>{50, 70, 90, 110}));
  EXPECT_EQ(codes, (std::vector<uint32_t>{SCAN_EV_RESTTIME_EXPIRE, SCAN_EV_EXIT_CRITERIA_EXPIRE,
                                          SCAN_EV_EXIT_CRITERIA_EXPIRE, SCAN_EV_EXIT_CRITERIA_EXPIRE}));
}
