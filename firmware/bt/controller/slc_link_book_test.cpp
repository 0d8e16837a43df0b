// Link bookkeeping on a booted firmware: the interval histogram's mode, a link
// moved between piconet records and back, and the security monitor's reports
// with and without a free completion buffer.
#include <gtest/gtest.h>

#include <vector>

#include "bt_buf.h"
#include "bt_llm.h"
#include "diag_test_support.h"
#include "firmware_test.h"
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
