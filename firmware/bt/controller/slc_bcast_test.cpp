// The broadcast frames at descriptor level on a booted firmware with its frames
// stopped: a host packet on the broadcast link with two broadcast
// retransmissions goes out in three frames with one SEQN, stays queued until
// the third, and is then freed and counted as completed for its own handle.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bt_buf.h"
#include "bt_llm.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "llm_hci_cmd.h"
#include "llm_test_task.h"
#include "pfal_lc.h"
#include "slc_acl.h"
#include "slc_acl_frag.h"
#include "slc_bcast.h"
#include "slc_frame.h"
#include "slc_scheduler.h"
#include "sys_db.h"

namespace {
constexpr uint64_t kMs = 19200;
}  // namespace

FW_TEST(SlcBroadcast, AFragmentRepeatedThreeTimesIsFreedAndCompletedAfterTheThird) {
  diag_test::boot(chip);
  static std::vector<int> queued;  // the buffer still queued after each frame
  static std::vector<int> seqn;    // the link's TX SEQN after each frame
  static uint32_t delivered, due_before, due_after;
  static uint16_t acc_handle;
  static uint8_t acc_count;
  static bool ready;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    SLC_SchedulerStop();
    PFAL_LC_StopBaseband();
    LLM_LinkRecord* link = SYS_DB_GetBroadcastLink();
    uint8_t* buf = LLM_aclRxPool ? BT_BufGet(LLM_aclRxPool) : nullptr;
    if (!link || !buf) return;
    // Handle 5, first fragment (2), active broadcast flag (1), 10 bytes.
    const uint16_t word = 5 | 2u << 12 | 1u << 14;
    buf[0] = static_cast<uint8_t>(word);
    buf[1] = static_cast<uint8_t>(word >> 8);
    buf[2] = 10;
    buf[3] = 0;
    for (int i = 0; i < 10; ++i) buf[4 + i] = static_cast<uint8_t>(i);
    // The flush trailer as the host interface writes it: no deadline, a first fragment.
    const uint32_t trailer = 1u << 28 | 2u << 30;
    for (int i = 0; i < 4; ++i) buf[14 + i] = static_cast<uint8_t>(trailer >> (8 * i));
    BT_BufQueuePut(buf, &link->tx_queue);
    link->flush_timeout = 0;  // no flush deadline: the packet waits for its repetitions
    link->flush_flags = 0;
    link->next_flush_deadline = SLC_NO_DEADLINE;
    LLM_hciSettings.broadcast_retransmissions = 2;
    SLC_BroadcastReset();
    std::memset(SLC_broadcastCompleted, 0, sizeof SLC_broadcastCompleted);
    due_before = PFAL_LC_BroadcastDue();
    SLC_activity.link = link;
    SLC_activity.piconet = link->piconet;
    for (int frame = 0; frame < 3; ++frame) {
      (void)SLC_BroadcastTx(&SLC_activity);
      (void)SLC_BroadcastRxSetup(&SLC_activity);
      queued.push_back(link->tx_queue.head == buf ? 1 : 0);
      const SLC_AclLink* s = SLC_AclLinkOf(link);
      seqn.push_back(s ? s->tx_seqn : -1);
    }
    due_after = PFAL_LC_BroadcastDue();
    delivered = SLC_broadcast.delivered;
    acc_handle = SLC_broadcastCompleted[1].handle;
    acc_count = SLC_broadcastCompleted[1].count;
    ready = true;
  }, 50 * kMs));
  ASSERT_TRUE(ready);
  EXPECT_EQ(due_before, 1u);
  EXPECT_EQ(queued, (std::vector<int>{1, 1, 0}));
  ASSERT_EQ(seqn.size(), 3u);
  EXPECT_EQ(seqn[0], seqn[1]);
  EXPECT_NE(seqn[1], seqn[2]);
  EXPECT_EQ(delivered, 1u);
  EXPECT_EQ(due_after, 0u);
  EXPECT_EQ(acc_handle, 5u);
  EXPECT_EQ(acc_count, 1u);
}
