// The LLM task: the reset's drain of link-controller messages, the hand-over of a
// prepared vendor event and the sleep decision.
#include <gtest/gtest.h>

#include "bt_buf.h"
#include "bt_core.h"
#include "bt_hci_fixture.h"
#include "bt_llm.h"
#include "firmware_test.h"
#include "llm_test_support.h"
#include "llm_test_task.h"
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

// A hand-over item of code 20 is a prepared event: it reaches the host as a
// vendor event (its first byte becomes 0xFF), the rest of it as it was.
FW_TEST(LlmServer, AHandOverItemOfCode20GoesToTheHostAsAVendorEvent) {
  bt_test::Bt bt(chip);
  bt.host.events.clear();
  llm_test::on_task(chip, [] {
    uint8_t* ev = LLM_HCI_AllocEvent(3);
    ASSERT_NE(ev, nullptr);
    ev[0] = 20;
    ev[1] = 3;
    ev[2] = 0x0A, ev[3] = 0x0B, ev[4] = 0x0C;
    LLM_serverSchedulerMessage(ev);
  });
  ASSERT_TRUE(bt.host.wait_events(1, 100 * llm_test::kMs));
  EXPECT_EQ(bt.host.events[0], (bt_test::Bytes{0xFF, 3, 0x0A, 0x0B, 0x0C}));
}
