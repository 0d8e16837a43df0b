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
#include "llm_lmp.h"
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

// A 10-byte first fragment of `handle` with broadcast flags `bc`, queued on the
// broadcast link with the flush trailer the host interface writes (no deadline).
uint8_t* queue_packet(LLM_LinkRecord* link, uint16_t handle, uint16_t bc) {
  uint8_t* buf = LLM_aclRxPool ? BT_BufGet(LLM_aclRxPool) : nullptr;
  if (!buf) return nullptr;
  const uint16_t word = static_cast<uint16_t>(handle | 2u << 12 | bc << 14);
  buf[0] = static_cast<uint8_t>(word);
  buf[1] = static_cast<uint8_t>(word >> 8);
  buf[2] = 10;
  buf[3] = 0;
  for (int i = 0; i < 10; ++i) buf[4 + i] = static_cast<uint8_t>(i);
  const uint32_t trailer = 1u << 28 | 2u << 30;
  for (int i = 0; i < 4; ++i) buf[14 + i] = static_cast<uint8_t>(trailer >> (8 * i));
  BT_BufQueuePut(buf, &link->tx_queue);
  return buf;
}

// The broadcast link with the frames stopped, no flush deadline (a packet waits for
// its repetitions), `retransmissions` broadcast retransmissions and empty counts.
LLM_LinkRecord* quiet_broadcast_link(uint8_t retransmissions) {
  SLC_SchedulerStop();
  PFAL_LC_StopBaseband();
  LLM_LinkRecord* link = SYS_DB_GetBroadcastLink();
  if (!link) return nullptr;
  link->flush_timeout = 0;
  link->flush_flags = 0;
  link->next_flush_deadline = SLC_NO_DEADLINE;
  LLM_hciSettings.broadcast_retransmissions = retransmissions;
  SLC_BroadcastReset();
  std::memset(SLC_broadcastCompleted, 0, sizeof SLC_broadcastCompleted);
  return link;
}

// Sends the broadcast link's content in as many frames as it takes to deliver it.
void deliver_one(LLM_LinkRecord* link) {
  SLC_activity.link = link;
  SLC_activity.piconet = link->piconet;
  const uint32_t delivered = SLC_broadcast.delivered;
  for (int frame = 0; frame < 8 && SLC_broadcast.delivered == delivered; ++frame) {
    (void)SLC_BroadcastTx(&SLC_activity);
    (void)SLC_BroadcastRxSetup(&SLC_activity);
  }
}
}  // namespace

FW_TEST(SlcBroadcast, AFragmentRepeatedThreeTimesIsFreedAndCompletedAfterTheThird) {
  diag_test::boot(chip);
  static std::vector<int> queued;  // the buffer still queued after each frame
  static std::vector<int> seqn;    // the link's TX SEQN after each frame
  static std::vector<int> state;   // the broadcast record's state after each frame
  static uint32_t delivered, due_before, due_after;
  static uint16_t acc_handle;
  static uint8_t acc_count;
  static bool ready;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    LLM_LinkRecord* link = quiet_broadcast_link(2);
    if (!link) return;
    uint8_t* buf = queue_packet(link, 5, 1);
    if (!buf) return;
    due_before = PFAL_LC_BroadcastDue();
    SLC_activity.link = link;
    SLC_activity.piconet = link->piconet;
    for (int frame = 0; frame < 3; ++frame) {
      (void)SLC_BroadcastTx(&SLC_activity);
      (void)SLC_BroadcastRxSetup(&SLC_activity);
      queued.push_back(link->tx_queue.head == buf ? 1 : 0);
      const SLC_AclLink* s = SLC_AclLinkOf(link);
      seqn.push_back(s ? s->tx_seqn : -1);
      state.push_back(SLC_broadcast.state);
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
  EXPECT_EQ(state, (std::vector<int>{1, 1, 0}));  // repeating, then delivered
  ASSERT_EQ(seqn.size(), 3u);
  EXPECT_EQ(seqn[0], seqn[1]);
  EXPECT_NE(seqn[1], seqn[2]);
  EXPECT_EQ(delivered, 1u);
  EXPECT_EQ(due_after, 0u);
  EXPECT_EQ(acc_handle, 5u);
  EXPECT_EQ(acc_count, 1u);
}

// Each broadcast flag has its own completed-packets accumulator; a delivered buffer
// of another handle first reports the accumulated count (Number Of Completed
// Packets for that one handle, both handle bytes) and takes it off the link's and
// the controller's counts.
FW_TEST(SlcBroadcast, AnotherHandleReportsTheAccumulatedCountFirst) {
  diag_test::boot(chip);
  static std::vector<uint8_t> reported;
  static uint32_t events_after_first, events_after_third, uncompleted, completed_change;
  static SLC_BroadcastCompleted acc_after[2];
  static bool ready;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    LLM_LinkRecord* link = quiet_broadcast_link(0);
    if (!link) return;
    link->tx_uncompleted = 0;
    BT_BufQueue& events = BT_Queues[BT_Q_HCI_EVT];
    const uint8_t events_before = events.count;
    const uint32_t completed_before = SLC_scheduler.completed_packets;
    (void)queue_packet(link, 0x105, 1);
    deliver_one(link);
    events_after_first = events.count - events_before;
    (void)queue_packet(link, 0x106, 1);
    deliver_one(link);
    if (events.count > events_before + events_after_first && events.tail)
      reported.assign(events.tail, events.tail + 2 + events.tail[1]);
    (void)queue_packet(link, 0x107, 2);
    deliver_one(link);
    events_after_third = events.count - events_before;
    uncompleted = link->tx_uncompleted;
    completed_change = SLC_scheduler.completed_packets - completed_before;
    std::memcpy(acc_after, SLC_broadcastCompleted, sizeof acc_after);
    ready = true;
  }, 50 * kMs));
  ASSERT_TRUE(ready);
  EXPECT_EQ(events_after_first, 0u);
  EXPECT_EQ(reported, (std::vector<uint8_t>{0x13, 5, 1, 0x05, 0x01, 1, 0}));
  EXPECT_EQ(events_after_third, 1u);  // the third handle's flag has an accumulator of its own
  EXPECT_EQ(uncompleted, 2u);
  EXPECT_EQ(completed_change, 2u);
  EXPECT_EQ(acc_after[0].handle, 0x107u);
  EXPECT_EQ(acc_after[0].count, 1u);
  EXPECT_EQ(acc_after[1].handle, 0x106u);
  EXPECT_EQ(acc_after[1].count, 1u);
}

// Broadcast data has listeners only while the controller masters its piconet
// and that piconet has a connected link.
FW_TEST(SlcBroadcast, ListenersAreTheMasteredPiconetsConnectedLinks) {
  diag_test::boot(chip);
  static uint32_t none, with_link, as_slave;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    SLC_SchedulerStop();
    SYS_DB_PiconetRecord* p = SYS_DB_piconets[3];
    const uint8_t role = p->role;
    p->role = 0;
    none = SLC_BroadcastHasListeners();
    (void)LLM_standinAddLink(3, LLM_LINK_ACL, 129, 9, 2);
    SYS_DB_CollectDeviceLinks(p);
    with_link = SLC_BroadcastHasListeners();
    p->role = 1;
    as_slave = SLC_BroadcastHasListeners();
    p->role = role;
  }, 50 * kMs));
  EXPECT_EQ(none, 0u);
  EXPECT_EQ(with_link, 1u);
  EXPECT_EQ(as_slave, 0u);
}

// A frame with nothing to broadcast starts no content: no state, nothing sent.
FW_TEST(SlcBroadcast, NothingQueuedStartsNoContent) {
  diag_test::boot(chip);
  static uint8_t content, state, sent;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    LLM_LinkRecord* link = quiet_broadcast_link(2);
    ASSERT_NE(link, nullptr);
    BT_BufQueueFlush(&link->tx_queue);
    if (link->lm) BT_BufQueueFlush(&link->lm->queues[LLM_Q_LMP_TX]);
    SLC_broadcast.state = 7;
    SLC_activity.link = link;
    SLC_activity.piconet = link->piconet;
    (void)SLC_BroadcastTx(&SLC_activity);
    content = SLC_broadcast.content;
    state = SLC_broadcast.state;
    sent = SLC_broadcast.sent;
  }, 50 * kMs));
  EXPECT_EQ(content, 0);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(sent, 0);
}
