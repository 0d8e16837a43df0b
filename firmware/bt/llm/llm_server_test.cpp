// The LLM task: the reset's drain of link-controller messages and the sleep decision.
#include <gtest/gtest.h>

#include "bt_buf.h"
#include "bt_core.h"
#include "bt_llm.h"
#include "firmware_test.h"
#include "llm_test_support.h"
#include "slc_notify.h"

FW_TEST(LlmServer, AnHciResetDiscardsQueuedLinkControllerMessages) {
  // The test task stands above the link manager: both messages wait for it.
  auto host = llm_test::boot(chip);
  static uint32_t free_before;
  llm_test::on_task(host, [] {
    free_before = BT_StaticPools[BT_POOL_FRAME_DONE].free_count;
    SLC_NotifyLinkManager(0x80, 0x1234, 0);
    SLC_NotifyLinkManager(0x87, 0x1234, 0);
    bt_core_ParkLlmForReset();
    bt_core_ResumeLlmAfterReset();
  });
  chip.run_for(10 * llm_test::kMs);
  EXPECT_EQ(llm_standin.notification_count, 0u);
  EXPECT_EQ(BT_StaticPools[BT_POOL_FRAME_DONE].free_count, free_before);
  // Without a reset the same messages reach their owners.
  llm_test::on_task(host, [] { SLC_NotifyLinkManager(0x80, 0x1234, 0); });
  chip.run_for(10 * llm_test::kMs);
  EXPECT_EQ(llm_standin.notification_count, 1u);
}

TEST(LlmSleep, TheControllerSleepsOnlyWhenTheNextJobLiesBeyondTheWakeMargin) {
  const struct {
    uint32_t ticks, margin;
    bool sleeps;
  } kCases[] = {{10, 5, false}, {12, 5, true}, {11, 5, false}, {0, 0, false}, {2, 0, true}};
  for (const auto& c : kCases) EXPECT_EQ(LLM_sleepAllowed(c.ticks, c.margin), c.sleeps) << c.ticks << " " << c.margin;
}
