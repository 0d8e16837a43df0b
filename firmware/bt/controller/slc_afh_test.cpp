// AFH channel assessment on a booted firmware and the baseband model: the first
// HCI Reset answered when the measurement sweep's run ends (64 words to the
// classifier, positions 63 down to 0, events once), the window's channel choice
// with an excluded channel, two channels per window, counters that stop at 255,
// the level scale, the AFH instant's modes and the LE remapping table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bt_config.h"
#include "bt_dbg.h"
#include "bt_hci_fixture.h"
#include "bt_llm.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "llm_pending.h"
#include "pfal_lc_regs.h"
#include "slc_afh.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_scheduler.h"
#include "sys_db.h"
#include "sys_hop.h"

namespace {
constexpr uint64_t kMs = 19200;

uint16_t fault_count() {
  const PFAL_DBG_FaultRecord* r = PFAL_DBG_GetFaultRecord();
  return r ? r->count : 0;
}
}  // namespace

// The first HCI Reset after boot waits for the first assessment run: the sweep
// (kind 29) makes 66 windows, the last 64 words go to the classifier at positions
// 63 down to 0, and the link manager's event 10 and the host interface's event 11
// come once, so the reset is answered well before the 1 s fallback.
FW_TEST(SlcAfh, TheFirstResetIsAnsweredWhenTheFirstAssessmentRunEnds) {
  bt_test::Bt bt(chip);
  const uint64_t asked = chip.clock().counter();
  auto ev = bt_test::exchange(bt, {0x03, 0x0C, 0});
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0], (bt_test::Bytes{0x0E, 4, 1, 0x03, 0x0C, 0}));
  const uint64_t answered = chip.clock().counter() - asked;
  EXPECT_LT(answered, 300 * kMs) << "the run, not the 1 s fallback";
  chip.run_for(50 * kMs);
  const llm_afh_pending& a = llm_afh_pending_seen;
  ASSERT_EQ(a.count, 64u);
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(a.index[i], 63 - i) << i;
  EXPECT_EQ(a.value[0] & 0xFFFF, 0x10u) << "the receiver floor of the baseband model";
  EXPECT_EQ(LLM_serverStats.events[10], 1u) << "the own piconet's random refresh";
  EXPECT_EQ(SLC_AFH_state.remaining, 0u);
  // The run measured channels one step apart (item 57: step 7 over 79 channels).
  const std::vector<uint32_t>& m = chip.bt_baseband().measured_channels();
  ASSERT_GE(m.size(), 66u);
  std::vector<uint32_t> distinct;
  for (uint32_t c : m)
    if (distinct.empty() || distinct.back() != c) distinct.push_back(c);
  ASSERT_GE(distinct.size(), 66u);
  for (size_t i = 1; i < 66; ++i) EXPECT_EQ(distinct[i], (distinct[i - 1] + 7) % 79) << i;
  // A second reset runs the sweep again; the classifier gets another 64 words.
  ev = bt_test::exchange(bt, {0x03, 0x0C, 0});
  ASSERT_EQ(ev.size(), 1u);
  chip.run_for(300 * kMs);
  EXPECT_EQ(llm_afh_pending_seen.count, 128u);
}

// The window's channel: an excluded channel gives its window to the next (78 to
// 77); the measured word is credited at its level with assessment mode 2, with its
// gain applied; two channels per window credit the newer result to the second.
FW_TEST(SlcAfh, WindowsMeasureTheChosenChannelsAndCreditTheirLevels) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  sim::BtBaseband& bb = chip.bt_baseband();
  bb.set_channel_energy(77, 0x0800);           // t = 8: level 6
  bb.set_channel_energy(10, 0x00030200);       // gain code 3 with byte 16 = 4: 0x800, level 6
  bb.set_channel_energy(17, 0x8000);           // t = 128: level 14
  static uint32_t programmed, programmed_other, fixed;
  static uint8_t sums[3], samples77;
  host.component([] {
    SLC_SchedulerStop();
    uint8_t* afh = BT_CFG_ItemForWrite(BT_CFG_ITEM_AFH);
    afh[8 + 78 / 8] |= 1u << (78 % 8);  // channel 78 excluded
    BT_CFG_ItemForWrite(BT_CFG_ITEM_RADIO)[16] = 4;
    SLC_AFH_assessmentMode = 2;
    std::memset(&SLC_AFH_counters, 0, sizeof SLC_AFH_counters);
    SLC_AFH_state = {10, 0, 78, 0};
    SLC_AFH_ProgramChannels();
    programmed = pfal_bb_in(BB_AFH_CHANNEL0);
  });
  EXPECT_EQ(programmed, 77u);
  host.component([] { (void)SLC_AFH_StartMeasure(&SLC_activity); });
  chip.run_for(2 * kMs);
  host.component([] {
    (void)SLC_AFH_MeasureDone(&SLC_activity);
    samples77 = SLC_AFH_counters.samples[77];
    sums[0] = SLC_AFH_counters.level_sum[77];
    // Two channels per window: 10 and 10 + 7.
    BT_CFG_ItemForWrite(BT_CFG_ITEM_AFH)[34] = 2;
    SLC_AFH_state.index = 10;
    SLC_AFH_ProgramChannels();
    programmed = pfal_bb_in(BB_AFH_CHANNEL0);
    programmed_other = pfal_bb_in(BB_AFH_CHANNEL1);
    fixed = pfal_bb_in(BB_FIXED_CHANNEL);
    (void)SLC_AFH_StartMeasure(&SLC_activity);
  });
  chip.run_for(3 * kMs);
  host.component([] {
    (void)SLC_AFH_MeasureDone(&SLC_activity);
    sums[1] = SLC_AFH_counters.level_sum[10];
    sums[2] = SLC_AFH_counters.level_sum[17];
  });
  EXPECT_EQ(samples77, 1);
  EXPECT_EQ(sums[0], 6);
  EXPECT_EQ(programmed, 10u);
  EXPECT_EQ(programmed_other, 17u);
  EXPECT_EQ(fixed, 2u);
  EXPECT_EQ(sums[1], 6);
  EXPECT_EQ(sums[2], 14);
  EXPECT_EQ(SLC_AFH_state.index, 24u);
}

TEST(SlcAfhLevel, LevelsGrowByAboutOnePointFourPerStep) {
  struct Case {
    uint32_t value;
    uint8_t level;
  };
  for (const Case& c : {Case{0, 0}, Case{255, 0}, Case{256, 1}, Case{2 * 256, 2}, Case{3 * 256, 3}, Case{4 * 256, 4}, Case{5 * 256, 4},
                        Case{6 * 256, 5}, Case{10 * 256 + 255, 6}, Case{11 * 256, 7}, Case{21 * 256, 8},
                        Case{31 * 256, 9}, Case{44 * 256, 10}, Case{63 * 256, 11}, Case{89 * 256, 12},
                        Case{127 * 256, 13}, Case{128 * 256, 14}, Case{0xFFFF, 14}})
    EXPECT_EQ(SLC_AFH_Level(c.value), c.level) << c.value;
}

// Every counter stops at 255: header errors (both tables), traffic counts with
// counting on, and a channel register outside the 79 channels changes nothing.
FW_TEST(SlcAfh, CountersStopAt255) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static SLC_AFH_Counters c;
  static bool untouched;
  host.component([] {
    SLC_SchedulerStop();
    std::memset(&SLC_AFH_counters, 0, sizeof SLC_AFH_counters);
    BT_CFG_ItemForWrite(BT_CFG_ITEM_AFH)[29] = 1;
    pfal_bb_out(BB_CURRENT_CHANNEL, 40 + 2);
    static const SLC_PacketTypeEntry kAcl = {27, 27, 1, SLC_PKT_ACL, 1, 0};
    SLC_frame.received = &kAcl;
    for (int i = 0; i < 300; ++i) {
      SLC_AFH_CountBadRx();
      SLC_AFH_CountRx();
      SLC_AFH_CountTx();
    }
    pfal_bb_out(BB_CURRENT_CHANNEL, 41 + 2);
    SLC_frame.flags = 0;  // payload failed
    for (int i = 0; i < 300; ++i) SLC_AFH_CountPacket();
    c = SLC_AFH_counters;
    pfal_bb_out(BB_CURRENT_CHANNEL, 1);  // channel 255
    SLC_AFH_CountBadRx();
    SLC_AFH_CountTx();
    untouched = std::memcmp(&c, &SLC_AFH_counters, sizeof c) == 0;
  });
  EXPECT_EQ(c.samples[40], 255);
  EXPECT_EQ(c.level_sum[40], 255);
  EXPECT_EQ(c.rx_count[40], 255);
  EXPECT_EQ(c.tx_count[40], 255);
  EXPECT_EQ(c.samples[41], 255);
  EXPECT_EQ(c.level_sum[41], 255);
  EXPECT_EQ(c.tx_count[39], 0);
  EXPECT_TRUE(untouched);
}

// The AFH instant (kind 28) by the pending procedure's mode: 1 and 4 hop with the
// new map (the link's hop channels then stay on its 20 channels), 3 over all 79
// channels, 5 is a fault and changes nothing.
FW_TEST(SlcAfh, TheAfhInstantAppliesModesOneFourAndThreeAndRefusesOthers) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  struct Case {
    uint8_t mode;
    bool hops_with_map, all_channels, fault;
  };
  static const Case kCases[] = {{1, true, false, false}, {4, true, false, false}, {3, false, true, false},
                                {5, false, false, true}};
  static const Case* now;
  static bool with_map, all, pending_cleared;
  static size_t channels_used;
  static uint16_t faults_before, faults_after;
  static uint32_t freed;
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    now = &c;
    host.component([] {
      SLC_SchedulerStop();
      LLM_LinkRecord* link = LLM_linkTable[9].record;
      if (!link) link = LLM_standinAddLink(3, LLM_LINK_ACL, 0x81, 9, 2);
      static const uint8_t kOld[10] = {0xFF};
      LLM_AfhLinkState& afh = link->lm->afh;
      afh.current = kOld;
      std::memset(afh.map, 0, sizeof afh.map);
      afh.map[0] = afh.map[1] = 0xFF;
      afh.map[2] = 0x0F;  // channels 0-19
      afh.mode = now->mode;
      afh.pending = 0x1234;
      SLC_DispatchJob* job = nullptr;
      SLC_GetDispatchBuffer(&job);
      job->kind = 28;
      job->context = reinterpret_cast<uintptr_t>(link);
      const uint32_t free_before = BT_StaticPools[BT_POOL_DISPATCH_JOB].free_count;
      faults_before = fault_count();
      (void)SLC_JobStartTable[28](job);
      faults_after = fault_count();
      freed = BT_StaticPools[BT_POOL_DISPATCH_JOB].free_count - free_before;
      with_map = afh.current == afh.map;
      all = afh.current == nullptr;
      pending_cleared = afh.pending == 0;
      bool seen[79] = {};
      for (uint32_t clock = 0; clock < 20000; clock += 2)
        seen[SYS_HopConnectionChannel(0x52A96EF, clock, afh.current)] = true;
      channels_used = 0;
      for (bool b : seen) channels_used += b;
    });
    EXPECT_EQ(with_map, c.hops_with_map);
    EXPECT_EQ(all, c.all_channels);
    EXPECT_EQ(faults_after != faults_before, c.fault);
    EXPECT_EQ(pending_cleared, !c.fault);
    EXPECT_EQ(freed, 1u);
    if (!c.fault) {
      EXPECT_EQ(channels_used, c.hops_with_map ? 20u : 79u);
    }
  }
}

TEST(SlcAfhRemap, LeRemappingByTheUsedChannels) {
  uint8_t remap[37], list[37];
  for (uint8_t i = 0; i < 37; ++i) remap[i] = static_cast<uint8_t>(100 + i);
  const uint8_t none[5] = {};
  SLC_AFH_BuildRemapTable(remap, none);
  for (uint8_t i = 0; i < 37; ++i) EXPECT_EQ(remap[i], 100 + i) << "an empty map leaves the table";
  const uint8_t one[5] = {0, 0, 0x20, 0, 0};  // channel 21
  EXPECT_EQ(SLC_AFH_UsedChannels(list, one), 1u);
  SLC_AFH_BuildRemapTable(remap, one);
  for (uint8_t i = 0; i < 37; ++i) EXPECT_EQ(remap[i], 21) << static_cast<int>(i);
  const uint8_t some[5] = {0x05, 0, 0, 0, 0x10};  // channels 0, 2, 36
  EXPECT_EQ(SLC_AFH_UsedChannels(list, some), 3u);
  EXPECT_EQ(list[0], 0);
  EXPECT_EQ(list[2], 36);
  EXPECT_EQ(list[3], 0) << "the rest of the list is cleared";
  SLC_AFH_BuildRemapTable(remap, some);
  EXPECT_EQ(remap[0], 0);
  EXPECT_EQ(remap[1], 2);   // list[1 % 3]
  EXPECT_EQ(remap[2], 2);
  EXPECT_EQ(remap[3], 0);   // list[3 % 3]
  EXPECT_EQ(remap[35], 36); // list[35 % 3]
  EXPECT_EQ(remap[36], 36);
}

// The run's end: a dual window from 65 remaining hands position 63 only (the
// classifier's positions are 0 to 63), one from 1 hands positions 0 and 1 and
// ends the run with the two events once. A measurement marks itself running
// until its results are taken.
FW_TEST(SlcAfh, DualWindowsAtTheRunsEdges) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t count_top, count_end, events_llm, next_pair[2];
  static uint8_t index_top, index_end[2], running, stopped;
  host.component([] {
    SLC_SchedulerStop();
    BT_CFG_ItemForWrite(BT_CFG_ITEM_AFH)[34] = 2;
    SLC_AFH_state = {65, 0, 10, 0};
    SLC_activity.descriptor = &SLC_ActivityDescTable[SLC_DESC_AFH];
    (void)SLC_AFH_StartMeasure(&SLC_activity);
    running = SLC_AFH_state.in_progress;
    const uint32_t before = llm_afh_pending_seen.count;
    (void)SLC_AFH_MeasureDone(&SLC_activity);
    // The window goes on: the next two channels (24 and 31) are programmed at once.
    next_pair[0] = pfal_bb_in(BB_AFH_CHANNEL0);
    next_pair[1] = pfal_bb_in(BB_AFH_CHANNEL1);
    SLC_activity.descriptor = nullptr;
    stopped = SLC_AFH_state.in_progress;
    count_top = llm_afh_pending_seen.count - before;
    index_top = llm_afh_pending_seen.index[before % 128];
    SLC_AFH_state.remaining = 1;
    const uint32_t at = llm_afh_pending_seen.count;
    const uint32_t ev = LLM_serverStats.events[10];
    (void)SLC_AFH_MeasureDone(&SLC_activity);
    count_end = llm_afh_pending_seen.count - at;
    index_end[0] = llm_afh_pending_seen.index[at % 128];
    index_end[1] = llm_afh_pending_seen.index[(at + 1) % 128];
    events_llm = LLM_serverStats.events[10] - ev;
    BT_CFG_ItemForWrite(BT_CFG_ITEM_AFH)[34] = 0;
  });
  EXPECT_EQ(running, 1);
  EXPECT_EQ(stopped, 0);
  EXPECT_EQ(next_pair[0], 24u);
  EXPECT_EQ(next_pair[1], 31u);
  EXPECT_EQ(count_top, 1u);
  EXPECT_EQ(index_top, 63);
  EXPECT_EQ(count_end, 2u);
  EXPECT_EQ(index_end[0], 0);
  EXPECT_EQ(index_end[1], 1);
  EXPECT_EQ(events_llm, 1u);
  EXPECT_EQ(SLC_AFH_state.remaining, 0);
}

// The sweep (kind 29) goes on while more than one measurement remains: it makes
// the assessment window the activity and re-posts itself for the next frame;
// with one left it is freed.
FW_TEST(SlcAfh, TheSweepGoesOnWhileMoreThanOneMeasurementRemains) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  struct Case {
    uint8_t remaining;
    uint32_t result, freed;
  };
  for (const Case& c : {Case{2, 1, 0}, Case{1, 0, 1}, Case{0, 0, 1}}) {
    SCOPED_TRACE(int{c.remaining});
    static uint8_t remaining;
    static uint32_t result, freed, instant, clock;
    static bool afh_activity;
    remaining = c.remaining;
    host.component([] {
      SLC_SchedulerStop();
      SLC_dispatcher.current_piconet = SYS_DB_piconets[3];
      SLC_AFH_state.remaining = remaining;
      SLC_activity.descriptor = &SLC_ActivityDescTable[SLC_DESC_IDLE];
      SLC_DispatchJob* job = nullptr;
      SLC_GetDispatchBuffer(&job);
      job->kind = 29;
      const uint32_t free_before = BT_StaticPools[BT_POOL_DISPATCH_JOB].free_count;
      clock = SLC_currentClock;
      result = SLC_AFH_Sweep(job);
      freed = BT_StaticPools[BT_POOL_DISPATCH_JOB].free_count - free_before;
      instant = job->instant;
      afh_activity = SLC_activity.descriptor == &SLC_ActivityDescTable[SLC_DESC_AFH];
      if (result) {
        if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
        BT_BufFree(SLC_JobBuf(job));
      }
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(freed, c.freed);
    EXPECT_EQ(afh_activity, c.result == 1);
    if (c.result) {
      EXPECT_EQ(instant, ((clock + 4) & ~3u) & BT_CLOCK_MASK);
    }
  }
}

// A channel's level sum stops at 255: a level 14 measurement on a sum of 250.
FW_TEST(SlcAfh, TheLevelSumStopsAt255) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  chip.bt_baseband().set_channel_energy(17, 0x8000);  // t = 128: level 14
  static uint8_t sum, samples, running;
  static uint32_t status, started;
  host.component([] {
    SLC_SchedulerStop();
    BT_CFG_ItemForWrite(BT_CFG_ITEM_AFH)[34] = 0;
    SLC_AFH_assessmentMode = 2;
    std::memset(&SLC_AFH_counters, 0, sizeof SLC_AFH_counters);
    SLC_AFH_counters.level_sum[17] = 250;
    SLC_AFH_state = {10, 0, 17, 0};
    SLC_AFH_ProgramChannels();
    // The receiving start clears the receive status as well.
    pfal_bb_out(BB_RX_STATUS, 0x90);
    started = SLC_AFH_StartMeasureRx(&SLC_activity);
    status = pfal_bb_in(BB_RX_STATUS);
  });
  chip.run_for(2 * kMs);
  host.component([] {
    (void)SLC_AFH_MeasureDone(&SLC_activity);
    sum = SLC_AFH_counters.level_sum[17];
    samples = SLC_AFH_counters.samples[17];
    running = SLC_AFH_state.in_progress;
  });
  EXPECT_EQ(started, 1u);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(sum, 255);
  EXPECT_EQ(samples, 1);
  EXPECT_EQ(running, 0) << "the results taken, no measurement runs";
}

// The initialisation clears the 32-byte classification buffer and starts a run of
// 66 measurements.
FW_TEST(SlcAfh, InitClearsTheClassificationAndStartsARun) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static bool cleared;
  static uint8_t remaining;
  host.component([] {
    SLC_SchedulerStop();
    std::memset(SLC_AFH_classification, 0xAA, sizeof SLC_AFH_classification);
    SLC_AFH_state.remaining = 3;
    SLC_AFH_Init();
    cleared = true;
    for (uint8_t b : SLC_AFH_classification) cleared &= b == 0;
    remaining = SLC_AFH_state.remaining;
  });
  EXPECT_TRUE(cleared);
  EXPECT_EQ(remaining, 66);
}
