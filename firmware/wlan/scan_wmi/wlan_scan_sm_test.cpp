// The scan engine's time and name helpers on a module built by hand: the dwell and
// probe-count stretch under BT coexistence, the off-channel time asked of the traffic
// suspension, and the names its logs print.
#include <cstring>
#include <string>
#include <vector>

#include "firmware_test.h"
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
