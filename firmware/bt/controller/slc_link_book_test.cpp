// Link bookkeeping on a booted firmware: the interval histogram's mode, a link
// moved between piconet records and back, and the security monitor's reports
// with and without a free completion buffer.
#include <gtest/gtest.h>

#include <vector>

#include "bt_buf.h"
#include "bt_llm.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "pfal_lc_regs.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_link_book.h"
#include "sys_db.h"

FW_TEST(SlcLinkBook, IntervalHistogramModeAndRange) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  struct Case {
    std::vector<uint32_t> k;  // link intervals between samples
    uint8_t mode;
  };
  static const std::vector<Case> cases = {
      {{3, 5, 3, 5}, 3},         // tie: the earlier pair wins
      {{3, 5, 7, 9}, 1},         // all once
      {{1, 1, 128, 128}, 1},     // k = 1 and 128 are not recorded
      {{4, 6, 6, 4, 6}, 6},      // a later pair with more counts wins
  };
  static std::vector<uint8_t> modes;
  static std::vector<uint8_t> used;
  static uint32_t zero_interval_used;
  host.component([] {
    LLM_serverInit();
    LLM_LinkRecord* link = LLM_standinAddLink(3, LLM_LINK_ACL, 129, 4, 1);
    static uint8_t pairs[50];
    link->lm->interval_hist.pairs = pairs;
    link->interval = 6;
    for (const Case& c : cases) {
      SLC_IntervalHistReset(link->lm);
      SLC_currentClock = 12;  // one interval after the cleared sample clock: not recorded
      SLC_IntervalHistSample(link->lm);
      for (uint32_t k : c.k) {
        SLC_currentClock = (SLC_currentClock + 2 * link->interval * k) & 0x0FFFFFFF;
        SLC_IntervalHistSample(link->lm);
      }
      modes.push_back(SLC_IntervalMode(link->lm));
      used.push_back(link->lm->interval_hist.used);
    }
    link->interval = 0;  // an interval word of 0 is skipped, not divided by
    SLC_IntervalHistReset(link->lm);
    SLC_currentClock += 400;
    SLC_IntervalHistSample(link->lm);
    zero_interval_used = link->lm->interval_hist.used;
  });
  ASSERT_EQ(modes.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(modes[i], cases[i].mode) << i;
  EXPECT_EQ(used[2], 0);
  EXPECT_EQ(zero_interval_used, 0u);
}

FW_TEST(SlcLinkBook, MovingALinkTwiceRestoresPiconetAndLtAddr) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static SYS_DB_PiconetRecord *first, *moved, *back, *other;
  static uint8_t lt_moved, lt_back;
  static uint16_t word_moved, word_old_after_move, word_back;
  host.component([] {
    LLM_serverInit();
    LLM_LinkRecord* link = LLM_standinAddLink(3, LLM_LINK_ACL, 129, 4, 2);
    first = link->piconet;
    first->lt_slots[2] = link->lm;
    first->lt_words[2] = 0x41;
    static uint8_t switch_record[16];
    switch_record[12] = 1;
    other = SYS_DB_piconets[0];
    SLC_roleSwitch = {switch_record, other};
    SLC_MoveLinkPiconet(link->lm);
    moved = link->piconet, lt_moved = link->lt_addr, word_moved = other->lt_words[1];
    word_old_after_move = first->lt_words[2];
    SLC_MoveLinkPiconet(link->lm);
    back = link->piconet, lt_back = link->lt_addr, word_back = first->lt_words[2];
  });
  EXPECT_EQ(moved, other);
  EXPECT_EQ(lt_moved, 1);
  EXPECT_EQ(word_moved, 0x41);  // an ACL link's in-use word
  EXPECT_EQ(word_old_after_move, 0);
  EXPECT_EQ(back, first);
  EXPECT_EQ(lt_back, 2);
  EXPECT_EQ(word_back, 0x41);
}

FW_TEST(SlcLinkBook, MicFailuresAreReportedOnceAndNotAfterALostNotification) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static LLM_LinkRecord* link;
  static LLM_LinkRecord* dry;
  host.component([] {
    LLM_serverInit();
    link = LLM_standinAddLink(3, LLM_LINK_ACL, 129, 4, 1);
    dry = LLM_standinAddLink(3, LLM_LINK_ACL, 129, 5, 2);
    static LLM_SecurityRecord sec, sec_dry;
    sec.flags = 0x01;  // AES-CCM
    link->lm->security = &sec;
    SLC_ActivityCtx a{};
    a.link = link;
    for (uint8_t count : {3, 3, 4, 4}) {
      sec.mic_failures = count;
      SLC_SecurityMonitor(&a);
    }
    // With every completion buffer taken the report is lost, and stays lost.
    std::vector<uint8_t*> taken;
    while (uint8_t* b = BT_BufGet(&BT_StaticPools[BT_POOL_FRAME_DONE])) taken.push_back(b);
    sec_dry.flags = 0x01;
    sec_dry.mic_failures = 3;
    dry->lm->security = &sec_dry;
    a.link = dry;
    SLC_SecurityMonitor(&a);
    for (uint8_t* b : taken) BT_BufFree(b);
    SLC_SecurityMonitor(&a);
    link->lm->security = nullptr;
    dry->lm->security = nullptr;
  });
  chip.run_for(5 * 19200);
  // The link manager takes the MIC failure's link down: its detach instant then
  // reports detach done (131), and nothing else follows.
  ASSERT_GE(llm_standin.notification_count, 2u);
  for (uint32_t i = 2; i < llm_standin.notification_count; ++i) EXPECT_EQ(llm_standin.notifications[i].code, 131) << i;
  EXPECT_EQ(llm_standin.notifications[0].code, 146);
  EXPECT_EQ(llm_standin.notifications[0].word, reinterpret_cast<uintptr_t>(link));
  EXPECT_EQ(llm_standin.notifications[1].code, 151);
  EXPECT_EQ(llm_standin.notifications[1].value, 14);
}

// The receive statistics of one frame, by what the frame saw: no packet, a bad
// header, or a packet counted by TYPE and {rate row, TYPE} with its retransmission,
// stopped flow, payload error (ACL and EV only) and MIC failure; the raw frames count
// good payloads apart.
FW_TEST(SlcLinkBook, ReceiveStatisticsCountWhatTheFrameSaw) {
  struct Row {
    const char* what;
    uint16_t flags;
    uint8_t type, row, kind, link_state;
    // expected deltas
    uint32_t empty, sum118, header_errors, sum128, payload_errors, mic, retx, flow_stopped;
    uint8_t counted_row;
  };
  static const Row rows[] = {
      {"no packet", 0, 4, 0, SLC_PKT_ACL, 0x83, 1, 0, 0, 0, 0, 0, 0, 0, 0xFF},
      {"bad header", SLC_FF_RX_RAN, 4, 0, SLC_PKT_ACL, 0x83, 0, 1, 1, 0, 0, 0, 0, 0, 0xFF},
      {"ACL payload error", SLC_FF_RX_RAN | SLC_FF_HEADER_OK, 4, 0, SLC_PKT_ACL, 0x83, 0, 1, 0, 1, 1, 0, 0, 0, 0},
      {"EV payload error", SLC_FF_RX_RAN | SLC_FF_HEADER_OK, 7, 2, SLC_PKT_EV, 0x83, 0, 1, 0, 1, 1, 0, 0, 0, 2},
      {"HV payload error not counted", SLC_FF_RX_RAN | SLC_FF_HEADER_OK, 5, 0, SLC_PKT_HV, 0x83, 0, 1, 0, 1, 0, 0, 0,
       0, 0},
      {"good, retransmitted, MIC failure, flow stopped, row 5 as 0",
       SLC_FF_RX_RAN | SLC_FF_HEADER_OK | SLC_FF_PAYLOAD_OK | SLC_FF_RETRANSMIT | SLC_FF_MIC_FAIL, 11, 5, SLC_PKT_ACL,
       0x81, 0, 1, 0, 1, 0, 1, 1, 1, 0},
      {"row 3", SLC_FF_RX_RAN | SLC_FF_HEADER_OK | SLC_FF_PAYLOAD_OK, 11, 3, SLC_PKT_ACL, 0x83, 0, 1, 0, 1, 0, 0, 0, 0,
       3},
      {"row 4 as 0", SLC_FF_RX_RAN | SLC_FF_HEADER_OK | SLC_FF_PAYLOAD_OK, 11, 4, SLC_PKT_ACL, 0x83, 0, 1, 0, 1, 0, 0, 0,
       0, 0},
  };
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static SLC_BasebandStats before[std::size(rows)], after[std::size(rows)];
  static SLC_BasebandStats raw[4];
  host.component([] {
    LLM_serverInit();
    LLM_LinkRecord* link = LLM_standinAddLink(3, LLM_LINK_ACL, 129, 4, 1);
    pfal_bb_out(0x118, 7);
    pfal_bb_out(0x128, 9);
    static SLC_PacketTypeEntry entry;
    for (size_t i = 0; i < std::size(rows); ++i) {
      const Row& r = rows[i];
      SLC_frame.flags = r.flags;
      SLC_frame.rx_type = r.type;
      SLC_frame.snapshot.param_row = r.row;
      entry = {};
      entry.kind = r.kind;
      SLC_frame.received = &entry;
      link->state = r.link_state;
      before[i] = SLC_basebandStats;
      SLC_LinkRxStats(link->lm);
      after[i] = SLC_basebandStats;
    }
    raw[0] = SLC_basebandStats;
    const uint16_t raw_flags[3] = {0, SLC_FF_RX_RAN, SLC_FF_RX_RAN | SLC_FF_PAYLOAD_OK};
    for (int i = 0; i < 3; ++i) {
      SLC_frame.flags = raw_flags[i];
      SLC_RawRxStats();
      raw[i + 1] = SLC_basebandStats;
    }
  });
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].what);
    const Row& r = rows[i];
    const SLC_BasebandStats& b = before[i];
    const SLC_BasebandStats& a = after[i];
    EXPECT_EQ(a.frames - b.frames, 1u);
    EXPECT_EQ(a.frames_empty - b.frames_empty, r.empty);
    EXPECT_EQ(a.sum_118 - b.sum_118, 7u * r.sum118);
    EXPECT_EQ(a.header_errors - b.header_errors, r.header_errors);
    EXPECT_EQ(a.sum_128 - b.sum_128, 9u * r.sum128);
    EXPECT_EQ(a.payload_errors - b.payload_errors, r.payload_errors);
    EXPECT_EQ(a.mic_failures - b.mic_failures, r.mic);
    EXPECT_EQ(a.retransmitted - b.retransmitted, static_cast<int>(r.retx));
    EXPECT_EQ(a.flow_stopped - b.flow_stopped, static_cast<int>(r.flow_stopped));
    const bool counted = r.counted_row != 0xFF;
    EXPECT_EQ(a.by_type[r.type] - b.by_type[r.type], counted ? 1u : 0u);
    for (uint8_t row = 0; row < 4; ++row)
      EXPECT_EQ(a.by_rate_type[row][r.type] - b.by_rate_type[row][r.type], counted && row == r.counted_row ? 1 : 0)
          << "row " << int{row};
  }
  EXPECT_EQ(raw[1].frames_empty - raw[0].frames_empty, 1u);
  EXPECT_EQ(raw[2].payload_errors - raw[1].payload_errors, 1u);
  EXPECT_EQ(raw[2].sum_118 - raw[1].sum_118, 7u);
  EXPECT_EQ(raw[3].raw_good - raw[2].raw_good, 1u);
  EXPECT_EQ(raw[3].payload_errors, raw[2].payload_errors);
  EXPECT_EQ(raw[3].frames - raw[0].frames, 3u);
}
