// ACL transmit and acknowledgement on a booted firmware: the packet a master link
// sends in a slot (headers and payload read back from the exchange memory), ARQ
// and SEQN over a table of peer answers, LMP before L2CAP but never while a
// fragment is in flight, the sent and acknowledged notifications of LMP PDUs,
// the peer's FLOW STOP, a repeat that would overrun a protected job, and the hop
// channel of the slot.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_dbg.h"
#include "bt_llm.h"
#include "bt_services.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "llm_lmp.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "slc_acl.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_notify.h"
#include "slc_scheduler.h"
#include "sys_db.h"
#include "sys_hop.h"

namespace {

// What the slot carried: the header and payload header words and the payload.
struct Sent {
  uint32_t slots;
  uint8_t type, edr, lt_addr, flow, arqn, seqn;
  uint8_t llid, payload_flow;
  uint16_t length;
  std::vector<uint8_t> payload;
  uint32_t queued, source_calls;  // host buffers on the link's queue, fragment requests so far
};

// The fixture's fragment source: one fragment of `length` bytes of TYPE `type`
// that frees one host buffer, while `available` says so.
struct FragmentSource {
  bool available = true;
  uint8_t type = 11;
  uint16_t length = 40;
  uint32_t calls = 0;
  uint8_t data[400];
};
FragmentSource g_source;

uint32_t test_fragment(LLM_LinkRecord*, SLC_AclFragment* out) {
  ++g_source.calls;
  if (!g_source.available) return 0;
  out->blocks[0] = g_source.data;
  out->lengths[0] = g_source.length;
  out->count = 1;
  out->total = g_source.length;
  out->type = g_source.type;
  out->llid = 2;
  out->frees = 1;
  return 1;
}

LLM_LinkRecord* master_link() {
  SLC_SchedulerStop();
  LLM_LinkRecord* link = LLM_linkTable[9].record;
  if (!link) link = LLM_standinAddLink(3, LLM_LINK_ACL, 0x81, 9, 2);
  SLC_AclLinkReset(link);
  SLC_LinkKindTable[0].next_fragment = test_fragment;
  for (uint32_t i = 0; i < sizeof g_source.data; ++i) g_source.data[i] = static_cast<uint8_t>(i * 7 + 1);
  SLC_dispatcher.protected_near = 0;
  SLC_dispatcher.slots_to_protected = 0xFFFFFFFFu;
  return link;
}

Sent tx(LLM_LinkRecord* link) {
  SLC_ActivityCtx a{};
  a.link = link;
  a.piconet = link->piconet;
  a.descriptor = &SLC_ActivityDescTable[SLC_DESC_ACL_MASTER];
  Sent s{};
  s.slots = SLC_AclTxSetup(&a);
  const uint32_t h = pfal_xm_in(BB_XM_TX_HEADER);
  s.lt_addr = h & 0xFF;
  s.type = h >> 8 & 0xF;
  s.edr = h >> 12 & 1;
  s.flow = h >> 16 & 1;
  s.arqn = h >> 17 & 1;
  s.seqn = h >> 18 & 1;
  if (s.type > 1) {
    const uint32_t ph = pfal_xm_in(BB_XM_TX_PAYLOAD_HEADER);
    s.llid = ph & 3;
    s.payload_flow = ph >> 2 & 1;
    s.length = static_cast<uint16_t>(ph >> 16);
    for (uint32_t i = 0; i < s.length; ++i) s.payload.push_back(in_byte(PFAL_BB_EXCHANGE + BB_XM_TX_DATA + i));
  }
  return s;
}

// The notifications the link manager has routed since `from`.
std::vector<SLC_Notification> notes_since(uint32_t from) {
  std::vector<SLC_Notification> out;
  for (uint32_t i = from; i < llm_standin.notification_count && i < 32; ++i)
    out.push_back(llm_standin.notifications[i]);
  return out;
}

uint8_t* queue_host_buffer(LLM_LinkRecord* link) {
  uint8_t* b = BT_BufGet(SYS_DB_aclPool);
  if (b) BT_BufQueuePut(b, &link->tx_queue);
  return b;
}

uint8_t* queue_lmp(LLM_LinkRecord* link, uint8_t flags, std::initializer_list<uint8_t> bytes) {
  uint8_t* b = BT_BufGet(&BT_StaticPools[BT_POOL_PDU]);
  if (!b) return nullptr;
  b[0] = 0;
  b[1] = static_cast<uint8_t>(bytes.size() | flags);
  std::memcpy(b + 2, bytes.begin(), bytes.size());
  BT_BufQueuePut(b, &link->lm->queues[LLM_Q_LMP_TX]);
  return b;
}

}  // namespace

// A 40-byte fragment leaves as one DH3 with LLID 2, the link's LT_ADDR and SEQN
// 1; each peer answer then decides the next slot.
FW_TEST(SlcAcl, ArqAndSeqnFollowThePeersAnswers) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  struct Step {
    const char* answer;  // what the peer's header said of the slot before
    uint8_t arqn, flow;
    bool fragment_left;  // the source still has data
    uint8_t want_type, want_seqn;
    uint32_t want_source_calls;
    uint32_t want_queued;  // host buffers still on the link's queue
  };
  static const Step kSteps[] = {
      {"first slot", 0, 1, true, 11, 1, 1, 1},
      {"NAK: same fragment, TYPE and SEQN", 0, 1, true, 11, 1, 1, 1},
      {"NAK again", 0, 1, true, 11, 1, 1, 1},
      {"ACK: the buffer freed, SEQN toggles, nothing left: POLL", 1, 1, false, 1, 0, 2, 0},
  };
  static std::vector<Sent> sent;
  static uint32_t naks, retx, completed_before, completed_after, uncompleted;
  static std::vector<uint8_t> want_payload;
  host.component([] {
    LLM_LinkRecord* link = master_link();
    (void)queue_host_buffer(link);
    g_source = FragmentSource{};
    for (uint32_t i = 0; i < sizeof g_source.data; ++i) g_source.data[i] = static_cast<uint8_t>(i * 7 + 1);
    want_payload.assign(g_source.data, g_source.data + 40);
    completed_before = SLC_scheduler.completed_packets;
    const SLC_AclTxStats before = SLC_aclTxStats;
    for (const Step& s : kSteps) {
      if (&s != kSteps) SLC_AclAckHeader(link, s.arqn, s.flow);
      g_source.available = s.fragment_left;
      sent.push_back(tx(link));
      sent.back().queued = link->tx_queue.count;
      sent.back().source_calls = g_source.calls;
    }
    naks = SLC_aclTxStats.naks - before.naks;
    retx = SLC_aclTxStats.data_retransmissions - before.data_retransmissions;
    completed_after = SLC_scheduler.completed_packets;
    uncompleted = link->tx_uncompleted;
  });
  ASSERT_EQ(sent.size(), std::size(kSteps));
  for (size_t i = 0; i < sent.size(); ++i) {
    const Step& s = kSteps[i];
    const Sent& p = sent[i];
    SCOPED_TRACE(s.answer);
    EXPECT_EQ(p.type, s.want_type);
    EXPECT_EQ(p.seqn, s.want_seqn);
    EXPECT_EQ(p.lt_addr, 2);
    EXPECT_EQ(p.queued, s.want_queued);
    EXPECT_EQ(p.source_calls, s.want_source_calls);
    if (s.want_type == 11) {
      EXPECT_EQ(p.slots, 3u);
      EXPECT_EQ(p.llid, 2);
      EXPECT_EQ(p.length, 40);
      EXPECT_EQ(p.payload, want_payload);
    } else {
      EXPECT_EQ(p.slots, 1u);
    }
  }
  EXPECT_EQ(naks, 2u);
  EXPECT_EQ(retx, 2u);
  EXPECT_EQ(completed_after - completed_before, 1u);
  EXPECT_EQ(uncompleted, 1u) << "one packet to report as completed";
}

// A queued LMP PDU goes first as a DM1 (LLID 3), but never while an L2CAP
// fragment is in flight; its sent note (143, with the first four PDU bytes) comes
// once though the PDU is repeated; its acknowledgement hands the PDU over with
// notification 134.
FW_TEST(SlcAcl, LmpGoesBeforeDataButNeverWhileAFragmentIsInFlight) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static std::vector<Sent> sent;
  static uintptr_t first_pdu, link_word;
  static uint32_t lmp_retx, notes_from;
  host.component([] {
    LLM_LinkRecord* link = master_link();
    link_word = reinterpret_cast<uintptr_t>(link);
    g_source = FragmentSource{};
    (void)queue_host_buffer(link);
    (void)queue_host_buffer(link);
    notes_from = llm_standin.notification_count;
    const uint32_t retx_before = SLC_aclTxStats.lmp_retransmissions;
    first_pdu = reinterpret_cast<uintptr_t>(
        queue_lmp(link, LLM_LMP_FLAG_TX_NOTE | LLM_LMP_FLAG_ACK, {0x4B, 0x11, 0x22, 0x33, 0x44}));
    auto step = [&](int arqn) {
      if (arqn >= 0) SLC_AclAckHeader(link, static_cast<uint32_t>(arqn), 1);
      sent.push_back(tx(link));
    };
    step(-1);  // 0: the PDU
    step(0);   // 1: NAK: the PDU again
    step(1);   // 2: ACK: the fragment
    (void)queue_lmp(link, 0, {0x4C, 0x01});
    step(0);   // 3: NAK of the fragment: the fragment again, not the PDU
    step(1);   // 4: ACK: the second PDU
    lmp_retx = SLC_aclTxStats.lmp_retransmissions - retx_before;
  });
  ASSERT_EQ(sent.size(), 5u);
  const uint8_t want_types[] = {3, 3, 11, 11, 3};
  const uint8_t want_llid[] = {3, 3, 2, 2, 3};
  const uint8_t want_seqn[] = {1, 1, 0, 0, 1};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sent[i].type, want_types[i]);
    EXPECT_EQ(sent[i].llid, want_llid[i]);
    EXPECT_EQ(sent[i].seqn, want_seqn[i]);
  }
  EXPECT_EQ(sent[0].payload, (std::vector<uint8_t>{0x4B, 0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(sent[0].slots, 1u);
  EXPECT_EQ(sent[4].payload, (std::vector<uint8_t>{0x4C, 0x01}));
  EXPECT_EQ(lmp_retx, 1u);
  // The first PDU gave 143 once (the repeat nothing) and, acknowledged, 134 with
  // the PDU itself (its opcode byte as the value), which the link manager frees;
  // the second PDU asked for neither.
  chip.run_for(5 * 19200);
  const std::vector<SLC_Notification> notes = notes_since(notes_from);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].code, 143);
  EXPECT_EQ(notes[0].word, link_word);
  EXPECT_EQ(notes[0].word2 & 0xFFFFFFFFu, 0x3322114Bu);
  EXPECT_EQ(notes[1].code, 134);
  EXPECT_EQ(notes[1].word2, first_pdu);
  EXPECT_EQ(notes[1].value, 0x4B);
}

// An acknowledged PDU whose notification finds no free completion buffer is freed
// in the frame interrupt, and so is one that asked for no notification: no PDU
// buffer is lost either way.
FW_TEST(SlcAcl, AcknowledgedPdusAreFreedWhenNoNotificationCarriesThem) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t free_before, free_after, notes_seen;
  host.component([] {
    LLM_LinkRecord* link = master_link();
    g_source = FragmentSource{};
    g_source.available = false;
    notes_seen = llm_standin.notification_count;
    free_before = BT_StaticPools[BT_POOL_PDU].free_count;
    std::vector<uint8_t*> held;
    while (uint8_t* b = BT_BufGet(&BT_StaticPools[BT_POOL_FRAME_DONE])) held.push_back(b);
    for (uint8_t flags : {uint8_t{LLM_LMP_FLAG_ACK}, uint8_t{0}}) {
      (void)queue_lmp(link, flags, {0x4B, 0x01});
      (void)tx(link);
      SLC_AclAckHeader(link, 1, 1);
    }
    for (uint8_t* b : held) BT_BufFree(b);
    free_after = BT_StaticPools[BT_POOL_PDU].free_count;
  });
  chip.run_for(5 * 19200);
  EXPECT_EQ(notes_since(notes_seen).size(), 0u);
  EXPECT_EQ(free_after, free_before);
}

// The peer's FLOW STOP leaves only POLL (a master) with ARQN still acknowledging;
// a 5-slot repeat that would overrun a protected job becomes the POLL until the
// job is far enough.
FW_TEST(SlcAcl, PeerStopAndAProtectedJobLeaveOnlyThePoll) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static std::vector<Sent> sent;
  static uint32_t calls_during_stop;
  host.component([] {
    LLM_LinkRecord* link = master_link();
    g_source = FragmentSource{};
    g_source.type = 15;  // DH5
    g_source.length = 300;
    (void)queue_host_buffer(link);
    SLC_AclAckHeader(link, 0, 0);  // the peer says STOP
    link->arqn_to_send = 1;
    sent.push_back(tx(link));  // 0: POLL acknowledging
    calls_during_stop = g_source.calls;
    SLC_AclAckHeader(link, 0, 1);  // GO
    link->arqn_to_send = 0;
    sent.push_back(tx(link));  // 1: DH5
    SLC_AclAckHeader(link, 0, 1);  // NAK
    SLC_dispatcher.protected_near = 1;
    SLC_dispatcher.slots_to_protected = 4;
    sent.push_back(tx(link));  // 2: fewer than 5 slots: POLL
    SLC_dispatcher.slots_to_protected = 8;
    sent.push_back(tx(link));  // 3: the DH5 again
  });
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].type, 1);
  EXPECT_EQ(sent[0].arqn, 1);
  EXPECT_EQ(calls_during_stop, 0u);
  EXPECT_EQ(sent[1].type, 15);
  EXPECT_EQ(sent[1].slots, 5u);
  EXPECT_EQ(sent[1].length, 300);
  EXPECT_EQ(sent[2].type, 1);
  EXPECT_EQ(sent[2].slots, 1u);
  EXPECT_EQ(sent[3].type, 15);
  EXPECT_EQ(sent[3].seqn, sent[1].seqn);
}

// A POLL carries the controller's header FLOW: GO while receive buffers remain, STOP
// (counted) once the receive pool is down to its last buffer.
FW_TEST(SlcAcl, APollCarriesTheReceiveBuffersFlow) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static Sent go, stop;
  static uint32_t stops, polls;
  host.component([] {
    LLM_LinkRecord* link = master_link();
    g_source = FragmentSource{};
    g_source.available = false;
    const uint32_t polls_before = SLC_aclTxStats.by_type[1];
    go = tx(link);
    std::vector<uint8_t*> held;
    while (SYS_DB_aclPool->free_count > 1) held.push_back(BT_BufGet(SYS_DB_aclPool));
    const uint32_t stops_before = SLC_aclTxStats.header_stops;
    stop = tx(link);
    stops = SLC_aclTxStats.header_stops - stops_before;
    polls = SLC_aclTxStats.by_type[1] - polls_before;
    for (uint8_t* b : held) BT_BufFree(b);
  });
  EXPECT_EQ(go.type, 1);
  EXPECT_EQ(go.flow, 1);
  EXPECT_EQ(stop.type, 1);
  EXPECT_EQ(stop.flow, 0);
  EXPECT_EQ(stops, 1u);
  EXPECT_EQ(polls, 2u);
}

// The transmit slot's channel is the hop kernel's for the piconet's next master
// slot, kept as the current channel; on an EDR link the EDR row gives the slots.
FW_TEST(SlcAcl, TheSlotGoesOutOnTheHopChannelOfTheMastersSlot) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t current, want;
  static Sent edr;
  host.component([] {
    LLM_LinkRecord* link = master_link();
    g_source = FragmentSource{};
    (void)queue_host_buffer(link);
    const uint32_t now = SYS_DB_GetPiconetClock(link->piconet);
    (void)tx(link);
    current = pfal_bb_in(BB_CURRENT_CHANNEL) - 2;
    want = PFAL_LC_LinkHopChannel(link, (now + 4) & ~3u);
    SLC_AclAckHeader(link, 1, 1);
    g_source.type = SLC_FRAG_EDR | 15;  // 3-DH5
    g_source.length = 400;
    (void)queue_host_buffer(link);
    edr = tx(link);
  });
  EXPECT_EQ(current, want);
  EXPECT_LT(current, 79u);
  EXPECT_EQ(edr.type, 15);
  EXPECT_EQ(edr.edr, 1);
  EXPECT_EQ(edr.slots, 5u);
  EXPECT_EQ(edr.length, 400);
}
