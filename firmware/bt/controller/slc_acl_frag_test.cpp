// ACL fragments, flushing and completed packets on a booted firmware: the
// fragment and TYPE each queue of host buffers gives over a table of packet-type
// settings, the acknowledgement freeing only whole buffers, automatic flushes at
// their deadline and the flushing that goes on after the queue emptied, a PB-0
// head that stops them, HCI Flush and Enhanced Flush with their events, and
// Number Of Completed Packets (one event, eight entries at most, full handles,
// none in loopback).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bt_buf.h"
#include "bt_services.h"
#include "cxm_interval.h"
#include "cxm_state.h"
#include "slc_coex.h"
#include "bt_config.h"
#include "bt_hci_fixture.h"
#include "bt_llm.h"
#include "firmware_test.h"
#include "hif_server.h"
#include "llm_test_task.h"
#include "pfal_lc.h"
#include "slc_acl.h"
#include "slc_acl_frag.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_scheduler.h"
#include "sys_db.h"

namespace {
using bt_test::Bytes;
constexpr uint64_t kMs = bt_test::kMs;
constexpr uint16_t kHandle = 9;

struct Types {
  uint8_t kind;  // 0 basic rate, 1 EDR
  uint16_t max_payload;
  uint8_t code;  // TYPE of a full packet
  uint16_t allowed;
};

LLM_LinkRecord* g_link;

LLM_LinkRecord* link_with(const Types& t) {
  SLC_SchedulerStop();
  PFAL_LC_StopBaseband();  // the frame chain stays out of the steps under test
  LLM_LinkRecord* link = LLM_linkTable[kHandle].record;
  if (!link) link = LLM_standinAddLink(3, LLM_LINK_ACL, 0x81, kHandle, 2);
  BT_BufQueueFlush(&link->tx_queue);
  link->flush_flags = 0;
  link->next_flush_deadline = SLC_NO_DEADLINE;
  link->tx_uncompleted = 0;
  SLC_scheduler.completed_packets = 0;
  SYS_DB_CollectAclLinks();
  SLC_AclLinkReset(link)->kind = t.kind;
  LLM_LmProcState& p = link->lm->proc;
  p.pt_mode = t.kind;
  p.max_payload = t.max_payload;
  p.tx_code = t.code;
  p.types_in_use = t.allowed;
  SLC_dispatcher.protected_near = 0;
  SLC_dispatcher.slots_to_protected = 0xFFFFFFFFu;
  return link;
}

BT_BufPool* host_pool() { return LLM_aclRxPool ? LLM_aclRxPool : SYS_DB_aclPool; }

// A host buffer as the host path queues it: the HCI ACL header, the data and,
// with flush stamps on, the trailer.
uint8_t* queue(LLM_LinkRecord* link, uint8_t pb, uint16_t length, uint32_t trailer = SLC_NO_DEADLINE) {
  BT_BufPool* pool = host_pool();
  if (!pool || length + 8u > pool->payload_size) return nullptr;
  uint8_t* b = BT_BufGet(pool);
  if (!b) return nullptr;
  b[0] = static_cast<uint8_t>(link->handle);
  b[1] = static_cast<uint8_t>(pb << 4 | (link->handle >> 8 & 0xF));
  b[2] = static_cast<uint8_t>(length);
  b[3] = static_cast<uint8_t>(length >> 8);
  for (uint16_t i = 0; i < length; ++i) b[4 + i] = static_cast<uint8_t>(i + pb);
  for (uint32_t i = 0; i < 4; ++i) b[4 + length + i] = static_cast<uint8_t>(trailer >> (8 * i));
  BT_BufQueuePut(b, &link->tx_queue);
  return b;
}

void stamps(bool on) {
  uint8_t* item = const_cast<uint8_t*>(BT_CFG_Item(BT_CFG_ITEM_LE));
  if (item) item[1] = static_cast<uint8_t>(on ? item[1] | 0x02 : item[1] & ~0x02);
}

std::vector<Bytes> events_of(bt_test::Bt& bt, uint8_t code) {
  bt.host.wait_events(bt.host.events.size() + 1, 10 * kMs);
  bt.host.collect();
  return bt_test::of_code(bt.host.events, code);
}
}  // namespace

// The fragment each queue gives: TYPE, length, pieces and the buffers its
// acknowledgement frees.
FW_TEST(SlcAclFrag, EachQueueGivesItsFragmentAndType) {
  diag_test::boot(chip);
  struct Case {
    const char* what;
    Types types;
    std::vector<std::pair<uint8_t, uint16_t>> buffers;  // {PB, length}
    bool zero_length;
    uint8_t want_type, want_llid;
    uint16_t want_total;
    uint8_t want_frees;
    uint16_t want_offset;
  };
  static const Case kCases[] = {
      {"40 bytes, DH3 and DM3 allowed: DH3 with the whole buffer",
       {0, 339, 15, 0x0C08}, {{2, 40}}, false, 11, 2, 40, 1, 4},
      {"EDR 679, 600 bytes, 2-DH5 but not 3-DH5: 2-DH5 of 600",
       {1, 679, 14, 0x1102}, {{2, 300}, {1, 300}}, false, 0x10 | 14, 2, 600, 2, 4},
      {"only 2-DH1 and 10 bytes: TYPE 4", {1, 54, 4, 0x0002}, {{2, 10}}, false, 0x10 | 4, 2, 10, 1, 4},
      {"only 2-DH1 and 60 bytes: cut at 54", {1, 54, 4, 0x0002}, {{2, 60}}, false, 0x10 | 4, 2, 54, 0, 58},
      {"three buffers over the DH1 limit: the last piece cut",
       {0, 27, 4, 0x0018}, {{2, 10}, {1, 10}, {1, 10}}, false, 4, 2, 27, 2, 11},
      {"a new L2CAP start ends the gathering", {0, 339, 15, 0x8818}, {{2, 10}, {2, 10}}, false, 3, 2, 10, 1, 4},
      {"a continuation at the head: LLID 1", {0, 339, 15, 0x8818}, {{1, 30}}, false, 11, 1, 30, 1, 4},
      {"180 bytes with DH5 and DM3: DM3 cut at 121", {0, 339, 15, 0x8408}, {{2, 180}}, false, 10, 2, 121, 0, 125},
      {"a zero-length request with nothing queued: empty DM1", {0, 339, 15, 0x0C08}, {}, true, 3, 1, 0, 0, 4},
      // Each type alone, its payload cut at the type's maximum (below the link's).
      {"only DM1: 17 bytes", {0, 339, 15, 0x0008}, {{2, 30}}, false, 3, 2, 17, 0, 21},
      {"only DH1: 27 bytes", {0, 339, 15, 0x0010}, {{2, 30}}, false, 4, 2, 27, 0, 31},
      {"only DM3: 121 bytes", {0, 339, 15, 0x0400}, {{2, 150}}, false, 10, 2, 121, 0, 125},
      {"only DH3: 183 bytes", {0, 339, 15, 0x0800}, {{2, 200}}, false, 11, 2, 183, 0, 187},
      {"only DM5: 224 bytes", {0, 339, 15, 0x4000}, {{2, 250}}, false, 14, 2, 224, 0, 228},
      {"only DH5: 339 bytes", {0, 1100, 15, 0x8000}, {{2, 200}, {1, 200}}, false, 15, 2, 339, 1, 143},
      {"the small DM1 beside DH5: 9 bytes", {0, 339, 15, 0x8020}, {{2, 30}}, false, 3, 2, 9, 0, 13},
      {"only 3-DH1: 83 bytes", {1, 1021, 15, 0x0004}, {{2, 90}}, false, 0x10 | 8, 2, 83, 0, 87},
      {"only 2-DH3: 367 bytes", {1, 1021, 15, 0x0100}, {{2, 200}, {1, 200}}, false, 0x10 | 10, 2, 367, 1, 171},
      {"only 3-DH3: 552 bytes", {1, 1021, 15, 0x0200}, {{2, 300}, {1, 300}}, false, 0x10 | 11, 2, 552, 1, 256},
      {"only 2-DH5: 679 bytes", {1, 1021, 15, 0x1000}, {{2, 300}, {1, 300}, {1, 300}}, false, 0x10 | 14, 2, 679, 2, 83},
      {"only 3-DH5, 1050 bytes under a larger maximum: 1021 bytes",
       {1, 1100, 15, 0x2000}, {{2, 300}, {1, 300}, {1, 300}, {1, 150}}, false, 0x10 | 15, 2, 1021, 3, 125},
      {"only 2-DH1 under a larger maximum: 54 bytes", {1, 1100, 15, 0x0002}, {{2, 60}}, false, 0x10 | 4, 2, 54, 0, 58},
      // Bit 0 of the allowed types stands for no packet type.
      {"bit 0 beside DH5, 10 bytes: DH5", {0, 339, 15, 0x8001}, {{2, 10}}, false, 15, 2, 10, 1, 4},
      {"bit 0 beside DM5, 200 bytes: DM5", {0, 339, 15, 0x4001}, {{2, 200}}, false, 14, 2, 200, 1, 4},
      {"bit 0 beside 3-DH5, 10 bytes: 3-DH5", {1, 1021, 15, 0x2001}, {{2, 10}}, false, 0x10 | 15, 2, 10, 1, 4},
      {"bit 0 beside 2-DH5, 700 bytes: 2-DH5 of 679",
       {1, 1021, 15, 0x1001}, {{2, 300}, {1, 300}, {1, 300}}, false, 0x10 | 14, 2, 679, 2, 83},
  };
  static const Case* now;
  static SLC_AclFragment got;
  static uint32_t result;
  static uint16_t offset;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    now = &c;
    ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
      g_link = link_with(now->types);
      for (const auto& b : now->buffers) ASSERT_NE(queue(g_link, b.first, b.second), nullptr);
      SLC_AclLinkOf(g_link)->zero_length = now->zero_length;
      got = {};
      result = SLC_LinkKindTable[now->types.kind].next_fragment(g_link, &got);
      offset = SLC_AclLinkOf(g_link)->tx_offset;
      SLC_AclLinkOf(g_link)->zero_length = 0;
      BT_BufQueueFlush(&g_link->tx_queue);
    }, 20 * kMs));
    ASSERT_EQ(result, 1u);
    EXPECT_EQ(got.type, c.want_type);
    EXPECT_EQ(got.llid, c.want_llid);
    EXPECT_EQ(got.total, c.want_total);
    EXPECT_EQ(got.frees, c.want_frees);
    EXPECT_EQ(offset, c.want_offset);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < got.count; ++i) sum += got.lengths[i];
    EXPECT_EQ(sum, got.total);
  }
}

// The acknowledgement of a cut fragment frees only the whole buffers; the next
// fragment starts inside the cut one, as a continuation.
FW_TEST(SlcAclFrag, TheAcknowledgementFreesOnlyWholeBuffers) {
  diag_test::boot(chip);
  static SLC_AclFragment first, second;
  static uint32_t left_after_ack, completed;
  static bool inside_third;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    g_link = link_with({0, 27, 4, 0x0018});
    queue(g_link, 2, 10);
    queue(g_link, 1, 10);
    uint8_t* third = queue(g_link, 1, 10);
    (void)SLC_NextFragmentBr(g_link, &first);
    SLC_AclAckDataFragment(&first, g_link);
    left_after_ack = g_link->tx_queue.count;
    completed = SLC_scheduler.completed_packets;
    (void)SLC_NextFragmentBr(g_link, &second);
    inside_third = second.blocks[0] == third + 4 + 7;
  }, 20 * kMs));
  EXPECT_TRUE(inside_third);
  EXPECT_EQ(left_after_ack, 1u);
  EXPECT_EQ(completed, 2u);
  EXPECT_EQ(second.total, 3u);
  EXPECT_EQ(second.llid, 1);
  EXPECT_EQ(second.type, 3) << "3 bytes: DM1";
}

// Automatic flush: the expired start and its continuations go at the deadline
// with Flush Occurred and the completed count; a queue that emptied keeps
// flushing continuations that come later, until a start that stays. A PB-0 head
// is never flushed, and a head buffer already partly sent keeps its offset.
FW_TEST(SlcAclFrag, AutomaticFlushesAtTheDeadlineAndAfterTheQueueEmptied) {
  bt_test::Bt bt(chip);
  static uint32_t left[4], continues[4];
  static uint16_t kept_offset;
  static uint8_t in_flight_type, in_flight_frees;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    stamps(true);
    g_link = link_with({0, 339, 15, 0x8818});
    const uint32_t now = PFAL_LC_GetNativeClock();
    const uint32_t past = (now - 100) & BT_CLOCK_MASK, ahead = (now + 5000) & BT_CLOCK_MASK;
    queue(g_link, 2, 20, past | 0x80000000u);
    queue(g_link, 1, 20, past | 0x80000000u);
    // A fragment of the start is in flight when its deadline passes.
    SLC_AclLink* s = SLC_AclLinkOf(g_link);
    (void)SLC_NextFragmentBr(g_link, &s->retx);
    s->state |= SLC_ACL_FRAG | SLC_ACL_IN_FLIGHT;
    g_link->next_flush_deadline = past;
    SLC_LinkFlushStep(g_link);
    left[0] = g_link->tx_queue.count;
    continues[0] = g_link->flush_flags & SLC_FLUSH_CONTINUES;
    in_flight_type = s->retx.type;
    in_flight_frees = s->retx.frees;
    s->state = static_cast<uint8_t>(s->state & ~(SLC_ACL_FRAG | SLC_ACL_IN_FLIGHT));
    g_link->flush_flags = static_cast<uint8_t>(g_link->flush_flags & ~SLC_FLUSH_EMPTIED);
    // A continuation of the flushed packet arrives later: flushed too.
    queue(g_link, 1, 20, past | 0x80000000u);
    SLC_LinkFlushStep(g_link);
    left[1] = g_link->tx_queue.count;
    continues[1] = g_link->flush_flags & SLC_FLUSH_CONTINUES;
    // A new start with its deadline ahead stays and ends the flushing.
    queue(g_link, 2, 20, ahead | 0x80000000u);
    SLC_LinkFlushStep(g_link);
    left[2] = g_link->tx_queue.count;
    continues[2] = g_link->flush_flags & SLC_FLUSH_CONTINUES;
    BT_BufQueueFlush(&g_link->tx_queue);
    // A non-flushable start, partly sent, at the head: nothing goes.
    queue(g_link, 0, 100, SLC_NO_DEADLINE);
    g_link->lm->proc.max_payload = 27;  // DH1: the buffer goes in pieces
    g_link->lm->proc.tx_code = 4;
    SLC_AclFragment f{};
    (void)SLC_NextFragmentBr(g_link, &f);
    g_link->flush_flags |= SLC_FLUSH_CONTINUES;
    SLC_LinkFlushStep(g_link);
    left[3] = g_link->tx_queue.count;
    continues[3] = g_link->flush_flags & SLC_FLUSH_CONTINUES;
    kept_offset = s->tx_offset;
    BT_BufQueueFlush(&g_link->tx_queue);
    stamps(false);
  }, 20 * kMs));
  EXPECT_EQ(left[0], 0u);
  EXPECT_TRUE(continues[0]);
  EXPECT_EQ(in_flight_type, 3) << "the fragment in flight became an empty DM1";
  EXPECT_EQ(in_flight_frees, 0);
  EXPECT_EQ(left[1], 0u);
  EXPECT_TRUE(continues[1]);
  EXPECT_EQ(left[2], 1u);
  EXPECT_FALSE(continues[2]);
  EXPECT_EQ(left[3], 1u);
  EXPECT_FALSE(continues[3]);
  EXPECT_EQ(kept_offset, 4 + 27) << "the bytes already sent are not sent again";
  chip.run_for(10 * kMs);
  bt.host.collect();
  const auto flushed = bt_test::of_code(bt.host.events, 0x11);
  ASSERT_EQ(flushed.size(), 2u);
  EXPECT_EQ(flushed[0], (Bytes{0x11, 2, kHandle, 0}));
  const auto completed = bt_test::of_code(bt.host.events, 0x13);
  ASSERT_EQ(completed.size(), 2u);
  EXPECT_EQ(completed[0], (Bytes{0x13, 5, 1, kHandle, 0, 2, 0}));
  EXPECT_EQ(completed[1], (Bytes{0x13, 5, 1, kHandle, 0, 1, 0}));
}

// HCI Flush empties the queue and is answered with Command Complete 0x0C08 after
// Flush Occurred and the completed packets. Enhanced Flush Complete needs event
// mask bit 56.
FW_TEST(SlcAclFrag, HciFlushAndEnhancedFlushAnswerTheHost) {
  bt_test::Bt bt(chip);
  static uint32_t left;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    g_link = link_with({0, 339, 15, 0x8818});
    queue(g_link, 2, 20);
    queue(g_link, 1, 20);
    SLC_AclLinkOf(g_link)->hci_flush = 1;
    SLC_LinkFlushStep(g_link);
    left = g_link->tx_queue.count;
    SYS_DB_masks[0][7] = static_cast<uint8_t>(SYS_DB_masks[0][7] & ~0x01);
    SLC_AclLinkOf(g_link)->enhanced_flush = 1;
    SLC_LinkFlushStep(g_link);  // bit 56 off: no event
  }, 20 * kMs));
  EXPECT_EQ(left, 0u);
  chip.run_for(10 * kMs);
  bt.host.collect();
  std::vector<Bytes> got;
  for (const Bytes& e : bt.host.events)
    if (e[0] == 0x11 || e[0] == 0x13 || e[0] == 0x39 || (e[0] == 0x0E && e[3] == 0x08 && e[4] == 0x0C))
      got.push_back(e);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (Bytes{0x11, 2, kHandle, 0}));
  EXPECT_EQ(got[1], (Bytes{0x13, 5, 1, kHandle, 0, 2, 0}));
  EXPECT_EQ(got[2][0], 0x0E);
  EXPECT_EQ(Bytes(got[2].begin() + 3, got[2].end()), (Bytes{0x08, 0x0C, 0, kHandle, 0}));
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    SYS_DB_masks[0][7] |= 0x01;
    SLC_AclLinkOf(g_link)->enhanced_flush = 1;
    SLC_LinkFlushStep(g_link);
  }, 20 * kMs));
  EXPECT_EQ(events_of(bt, 0x39), (std::vector<Bytes>{{0x39, 2, kHandle, 0}}));
}

// Number Of Completed Packets: three links in one event of length 13; ten links
// in one event of eight entries and one of two, each handle in full; nothing in
// loopback mode (the counts stay).
FW_TEST(SlcAclFrag, CompletedPacketsTakeAtMostEightLinksAnEvent) {
  bt_test::Bt bt(chip);
  static LLM_LinkRecord links[10];
  static LLM_LmRecord lms[10];
  static SYS_DB_LinkList saved;
  static uint32_t left_in_loopback;
  auto report = [](uint32_t n, uint8_t loopback) {
    saved = SYS_DB_linkList;
    SYS_DB_linkList = {};
    for (uint32_t i = 0; i < n; ++i) {
      links[i] = {};
      lms[i] = {};
      lms[i].link = &links[i];
      links[i].lm = &lms[i];
      links[i].handle = static_cast<uint16_t>(0x100 * (i % 3) + 0x20 + i);
      links[i].tx_uncompleted = static_cast<uint16_t>(i + 1);
      SYS_DB_linkList.acl[i] = &lms[i];
    }
    SLC_scheduler.completed_packets = 55;
    hif_loopback_mode = loopback;
    SLC_ReportCompletedPackets();
    hif_loopback_mode = 0;
    left_in_loopback = links[0].tx_uncompleted;
    SYS_DB_linkList = saved;
  };
  static decltype(report) run = report;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] { run(3, 0); }, 20 * kMs));
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] { run(10, 0); }, 20 * kMs));
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] { run(3, 1); }, 20 * kMs));
  EXPECT_EQ(left_in_loopback, 1u);
  // One link's count alone (its LE link went): its own event, taken off the total.
  static uint32_t after_one[2];
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    links[0] = {};
    links[0].handle = 0x45;
    links[0].tx_uncompleted = 3;
    SLC_scheduler.completed_packets = 5;
    SLC_ReportLinkCompleted(&links[0]);
    after_one[0] = SLC_scheduler.completed_packets;
    after_one[1] = links[0].tx_uncompleted;
  }, 20 * kMs));
  EXPECT_EQ(after_one[0], 2u);
  EXPECT_EQ(after_one[1], 0u);
  chip.run_for(10 * kMs);
  bt.host.collect();
  const auto ev = bt_test::of_code(bt.host.events, 0x13);
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[3], (Bytes{0x13, 5, 1, 0x45, 0, 3, 0}));
  EXPECT_EQ(ev[0], (Bytes{0x13, 13, 3, 0x20, 0, 1, 0, 0x21, 1, 2, 0, 0x22, 2, 3, 0}));
  EXPECT_EQ(ev[1].size(), 2u + 33);
  EXPECT_EQ(ev[1][2], 8);
  EXPECT_EQ(ev[2], (Bytes{0x13, 9, 2, 0x28, 2, 9, 0, 0x29, 0, 10, 0}));
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(ev[1][3 + 4 * i], 0x20 + i);
    EXPECT_EQ(ev[1][4 + 4 * i], i % 3);
    EXPECT_EQ(ev[1][5 + 4 * i], i + 1);
  }
}

// The LTE TDD bound on a basic-rate link with the frame alignment locked (mode 2):
// the free sub-frames from the current one (at most 9, wrapping at 10) give the
// slots to the protected job, 1000/650 slots each, and the packet is chosen to end
// before the busy one. Without mode 2, and on an EDR link, nothing is bounded.
FW_TEST(SlcAclFrag, TheLteTddFramesBoundTheBasicRatePacket) {
  diag_test::boot(chip);
  // The coexistence manager's TDD configurations: 0 is D S U U U D S U U U (the
  // downlink sub-frames 0 and 5 busy), 2 is D S U D D D S U D D.
  struct Case {
    const char* what;
    uint8_t kind, mode, config, index;
    uint8_t want_type;
    uint32_t want_slots;
  };
  static const Case kCases[] = {
      {"two free sub-frames (3, 4): 3 slots, DH1", 0, 2, 0, 3, 4, 3},
      {"four free (1-4): 6 slots, DH3", 0, 2, 0, 1, 11, 6},
      {"wrapping from sub-frame 7 to the busy 0: 3 free, DH1", 0, 2, 0, 7, 4, 4},
      {"one free (7) before the busy 8: 1 slot", 0, 2, 2, 7, 4, 1},
      {"the busy one is the current: 0 slots, DH1", 0, 2, 0, 5, 4, 0},
      {"alignment mode 1: no bound", 0, 1, 0, 1, 15, 0xFFFFFFFFu},
      {"an EDR link: no bound", 1, 2, 0, 1, 0x10 | 10, 0xFFFFFFFFu},
  };
  static const Case* now;
  static SLC_AclFragment got;
  static uint32_t slots;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    now = &c;
    ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
      g_link = now->kind ? link_with({1, 367, 10, 0x0100}) : link_with({0, 339, 15, 0x8C18});
      queue(g_link, 2, 300);
      // The frame timing puts the current sub-frame's middle now.
      CxM_State.tddIndex = now->config;
      CxM_TddFrameTiming = {};
      CxM_TddFrameTiming.capturedCount = CxM_CLOCK_GetLive() - 9600u;
      CxM_TddFrameTiming.subframeOffset = now->index;
      const SLC_CoexAlignState saved = SLC_coexAlign;
      SLC_coexAlign.mode = now->mode;
      SLC_dispatcher.protected_near = 1;
      got = {};
      (void)SLC_LinkKindTable[now->kind].next_fragment(g_link, &got);
      slots = SLC_dispatcher.slots_to_protected;
      SLC_coexAlign = saved;
      SLC_dispatcher.protected_near = 0;
      SLC_dispatcher.slots_to_protected = 0xFFFFFFFFu;
      BT_BufQueueFlush(&g_link->tx_queue);
    }, 20 * kMs));
    EXPECT_EQ(got.type, c.want_type);
    EXPECT_EQ(slots, c.want_slots);
  }
}

// A received ACL packet in the link's rate counters: a DM packet (TYPE 3, 10, 14)
// adds its payload bits (payload + 3 bytes for DM1, + 4 for DM3 and DM5) and the
// receiver's register 0x128 and counts DM good or bad; other TYPEs count DH good
// or bad with the register; the EDR form counts DH only; a packet that is not ACL
// data counts nothing.
FW_TEST(SlcAclFrag, AReceivedPacketCountsInTheLinksRateCounters) {
  struct Row {
    bool edr;
    uint8_t type, kind;
    bool good;
    uint32_t bits, level, dh_good, dm_good, dh_bad, dm_bad;
  };
  static const Row rows[] = {
      {false, 3, SLC_PKT_ACL, true, (17 + 3) * 8, 5, 0, 1, 0, 0},
      {false, 10, SLC_PKT_ACL, false, (17 + 4) * 8, 5, 0, 0, 0, 1},
      {false, 14, SLC_PKT_ACL, true, (17 + 4) * 8, 5, 0, 1, 0, 0},
      {false, 4, SLC_PKT_ACL, true, 0, 5, 1, 0, 0, 0},
      {false, 11, SLC_PKT_ACL, false, 0, 5, 0, 0, 1, 0},
      {true, 4, SLC_PKT_ACL, true, 0, 0, 1, 0, 0, 0},
      {true, 3, SLC_PKT_ACL, false, 0, 0, 0, 0, 1, 0},
      {false, 3, SLC_PKT_HV, true, 0, 0, 0, 0, 0, 0},
  };
  bt_test::Bt bt(chip);
  static uint32_t delta[std::size(rows)][6];
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    LLM_LinkRecord* link = LLM_standinAddLink(3, LLM_LINK_ACL, 0x81, 6, 1);
    SLC_AclLink* s = SLC_AclLinkOf(link);
    if (!s) return;
    out_dword(0xFB3FF128, 5);
    static SLC_PacketTypeEntry entry;
    for (size_t i = 0; i < std::size(rows); ++i) {
      const Row& r = rows[i];
      entry = {};
      entry.kind = r.kind;
      SLC_frame.received = &entry;
      SLC_frame.rx_type = r.type;
      SLC_frame.payload_length = 17;
      SLC_frame.flags = r.good ? SLC_FF_PAYLOAD_OK : 0;
      uint32_t before[6];
      std::memcpy(before, s->rate, sizeof before);
      if (r.edr) SLC_LinkServedEdr(link);
      else SLC_LinkServedBr(link);
      for (int k = 0; k < 6; ++k) delta[i][k] = s->rate[k] - before[k];
    }
  }, 50 * bt_test::kMs));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    const Row& r = rows[i];
    EXPECT_EQ(delta[i][0], r.bits);
    EXPECT_EQ(delta[i][1], r.level);
    EXPECT_EQ(delta[i][2], r.dh_good);
    EXPECT_EQ(delta[i][3], r.dm_good);
    EXPECT_EQ(delta[i][4], r.dh_bad);
    EXPECT_EQ(delta[i][5], r.dm_bad);
  }
}
