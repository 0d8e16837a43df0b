// Periodic instants, and posting and withdrawing a connection's link service job.
#include <gtest/gtest.h>

#include "bt_config.h"
#include "firmware_test.h"
#include "llm_jobs.h"
#include "llm_lmp_test_support.h"
#include "llm_pending.h"
#include "llm_test_support.h"
#include "slc_dispatcher.h"
#include "sys_db.h"

using namespace llm_test;
using namespace lmp_test;

TEST(LlmJobs, PeriodicInstantsFallOnTheGridStrictlyPastTheMinimumDistance) {
  const struct {
    const char* what;
    uint32_t clock, interval, offset, init;
    int32_t min_delta;
    uint32_t instant;
    int32_t delta;
  } kCases[] = {
      {"next grid point", 1000, 100, 10, 0, 0, 1020, 20},
      {"exactly at clock + minDelta moves one interval", 1000, 100, 10, 0, 20, 1220, 220},
      {"the clock on the grid point itself is not after", 1020, 100, 10, 0, 0, 1220, 200},
      {"near 2^28 the instant wraps and still counts as after", 0x0FFFFFF0, 100, 0, 0, 0, 144, 160},
      {"second timing initialisation: bit 27 inverted", 0x08000000 + 1000, 100, 10, 1, 0, 0x08000000 + 1020, 20},
      {"no period: the offset", 50, 0, 10, 0, 0, 20, -30},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    uint32_t delta = 0;
    EXPECT_EQ(LLM_nextPeriodicInstant(c.clock, c.interval, c.offset, c.init, &delta, c.min_delta), c.instant);
    EXPECT_EQ(static_cast<int32_t>(delta), c.delta);
  }
}

FW_TEST(LlmJobs, TheLinkServiceJobIsPostedOnceForAMasterAndOnlyItIsWithdrawn) {
  auto host = boot(chip);
  on_task(host, [] {
    LLM_LmRecord* master = make_link(true, 1);
    LLM_LmRecord* slave = make_link(false, 2);
    ASSERT_TRUE(master && slave);
    BT_BufQueue* own = &SYS_DB_piconets[SYS_DB_PICONETS - 1]->jobs;
    const uint8_t queued = own->count;
    LLM_postLinkServiceJob(slave);
    EXPECT_EQ(slave->pending_job, nullptr) << "only a master serves its links";
    LLM_postLinkServiceJob(master);
    SLC_DispatchJob* job = master->pending_job;
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->kind, 25);
    EXPECT_EQ(job->duration, 4);
    EXPECT_EQ(job->priority, 9);
    EXPECT_EQ(job->instant & 3, 0u);
    EXPECT_EQ(job->context, reinterpret_cast<uintptr_t>(master->link));
    EXPECT_EQ(own->count, queued + 1);
    LLM_postLinkServiceJob(master);
    EXPECT_EQ(master->pending_job, job) << "the slot is busy: nothing new";
    EXPECT_EQ(own->count, queued + 1);

    // A pending job of another kind stays; the link service job goes.
    job->kind = 36;
    LLM_withdrawLinkServiceJob(master);
    EXPECT_EQ(master->pending_job, job);
    job->kind = 25;
    LLM_withdrawLinkServiceJob(master);
    EXPECT_EQ(master->pending_job, nullptr);
    EXPECT_EQ(job->kind, 0);
    EXPECT_EQ(job->priority, 0);
    LLM_withdrawJob(&master->pending_job);  // an empty slot: nothing
  });
}

// The ping margin before an authenticated payload deadline: 6 polls on an active
// ACL link, 7 sniff intervals in sniff ('J') or sniff with a disconnection asked
// ('K'); nothing for another kind of link or a link index of 30 or more.
FW_TEST(LlmJobs, ThePingMarginByLinkKindAndState) {
  auto host = boot(chip);
  on_task(host, [] {
    LLM_LmRecord* conn = make_link(true, 1);
    ASSERT_NE(conn, nullptr);
    LLM_LinkRecord* link = conn->link;
    conn->proc.poll_interval = 40;
    link->interval = 800;
    const struct {
      uint8_t cm_state, kind, index;
      uint32_t margin;
    } kRows[] = {
        {0x47, LLM_LINK_ACL, 1, 6 * 40},  {74, LLM_LINK_ACL, 1, 7 * 800}, {75, LLM_LINK_ACL, 1, 7 * 800},
        {0x48, LLM_LINK_ACL, 1, 6 * 40},  {0x47, LLM_LINK_SYNC, 1, 0},    {0x47, LLM_LINK_ANT, 1, 0},
        {0x47, LLM_LINK_ACL, 30, 0},
    };
    for (const auto& r : kRows) {
      conn->proc.cm_state = r.cm_state;
      LLM_linkTable[1].kind = r.kind;
      link->link_index = r.index;
      EXPECT_EQ(LLM_pingMargin(link), r.margin) << int(r.cm_state) << " " << int(r.kind) << " " << int(r.index);
    }
    LLM_linkTable[1].kind = LLM_LINK_ACL;
    link->link_index = 1;
    conn->proc.cm_state = 0x47;
    EXPECT_EQ(LLM_pingMargin(nullptr), 0u);
  });
}

// Configuration reads take the item's bytes and give 0 past its length or for an
// item not catalogued; the 16-bit form is little-endian.
FW_TEST(LlmJobs, ConfigurationReadsStopAtTheItemsLength) {
  auto host = boot(chip);
  on_task(host, [] {
    const uint8_t* addr = BT_CFG_Item(BT_CFG_ITEM_BDADDR);
    ASSERT_NE(addr, nullptr);
    ASSERT_EQ(BT_CFG_ItemLength(BT_CFG_ITEM_BDADDR), 6);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(LLM_cfgByte(BT_CFG_ITEM_BDADDR, i), addr[i]) << i;
    EXPECT_EQ(LLM_cfgByte(BT_CFG_ITEM_BDADDR, 6), 0);
    EXPECT_EQ(LLM_cfgByte(0xFFFF, 0), 0);
    EXPECT_EQ(LLM_cfgU16(BT_CFG_ITEM_BDADDR, 0), addr[0] | addr[1] << 8);
    EXPECT_EQ(LLM_cfgU16(BT_CFG_ITEM_BDADDR, 5), addr[5]) << "the high byte lies past the item";
  });
}

// The ping before an authenticated payload times out goes out in the transaction
// of the side starting it: 1 on a slave's link.
FW_TEST(LlmJobs, ASlavesPingTakesTransaction1) {
  auto host = boot(chip);
  static std::vector<Pdu> pdus;
  static uint8_t pending;
  on_task(host, [] {
    LLM_LmRecord* conn = make_link(false, 1);
    ASSERT_NE(conn, nullptr);
    LLM_startLmProcedure(conn, 33, 1);
    pending = conn->proc.ping_pending;
    pdus = sent(conn);
  });
  EXPECT_EQ(pdus, (std::vector<Pdu>{{127 << 1 | 1, 33}}));
  EXPECT_EQ(pending, 1);
}
