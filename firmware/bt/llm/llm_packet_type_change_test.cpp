// Change Connection Packet Type from the test host through the real port on a
// fixture link: the packet-type job, LMP_max_slot_req on the air with the peer's
// answers (accepted, refused with the fall-back to 3 slots, an LMP_max_slot with
// another count), Max Slots Change and Connection Packet Type Changed, and the
// queueing rule of the re-evaluation jobs.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "bt_core.h"
#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_lmp_engine.h"
#include "llm_lmp_test_support.h"
#include "llm_packet_types.h"
#include "llm_test_support.h"
#include "llm_test_task.h"

using namespace lmp_test;
using llm_test::on_task;
using bt_test::Bytes;

namespace {
constexpr uint64_t kMs = bt_test::kMs;


LLM_LmRecord* g_conn;
// A master link to a basic-rate peer with 3- and 5-slot packets, allowed `slots`.
void link_on(sim::Chip& chip, uint8_t slots, uint16_t handle = 1) {
  static uint8_t allowed;
  static uint16_t h;
  allowed = slots;
  h = handle;
  on_task(chip, [] {
    g_conn = make_link(true, h);
    if (!g_conn) return;
    g_conn->proc.remote_features[0] = 0x03;
    g_conn->proc.peer_max_slots = allowed;
  });
  ASSERT_NE(g_conn, nullptr);
}

// The PDUs of one opcode the link manager queued for the air since the last look.
std::vector<Pdu> air_of(sim::Chip& chip, uint8_t opcode) {
  static std::vector<Pdu> all;
  on_task(chip, [] { all = sent(g_conn); });
  std::vector<Pdu> out;
  for (const Pdu& p : all)
    if (p[0] >> 1 == opcode) out.push_back(p);
  return out;
}
void peer_sends(sim::Chip& chip, const Pdu& p) {
  static Pdu pdu;
  pdu = p;
  on_task(chip, [] { rx_queued(g_conn, pdu); });
  sim::Chip::current().run_for(5 * kMs);
}
uint8_t g_handle = 1;
Bytes change_cmd(uint16_t types) {
  return {0x0F, 0x04, 0x04, g_handle, 0x00, static_cast<uint8_t>(types), static_cast<uint8_t>(types >> 8)};
}
Bytes status(uint8_t s) { return {0x0F, 0x04, s, 0x01, 0x0F, 0x04}; }
Bytes max_slots_change(uint8_t slots) { return {0x1B, 0x03, g_handle, 0x00, slots}; }
Bytes type_changed(uint8_t s, uint16_t types) {
  return {0x1D, 0x05, s, g_handle, 0x00, static_cast<uint8_t>(types), static_cast<uint8_t>(types >> 8)};
}
// The host's events after the command's status, once the link manager is quiet.
std::vector<Bytes> later_events(bt_test::Bt& bt) {
  sim::Chip::current().run_for(20 * kMs);
  bt.host.collect();
  std::vector<Bytes> out = bt.host.events;
  bt.host.events.clear();
  return out;
}
// The host's change to `types` on a fresh link allowed `slots`: the command's
// status, then LMP_max_slot_req(5) on the air.
void change_asks_five(bt_test::Bt& bt, sim::Chip& chip, uint16_t types, uint8_t slots) {
  link_on(chip, slots);
  auto events = bt_test::exchange(bt, change_cmd(types));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0], status(0));
  bt.host.events.clear();
  chip.run_for(10 * kMs);
  EXPECT_EQ(air_of(chip, LMP_MAX_SLOT_REQ), (std::vector<Pdu>{op(LMP_MAX_SLOT_REQ, 0, {5})}));
}
uint8_t engine_state() {
  static uint8_t st;
  llm_test::run_on_test_task(sim::Chip::current(), [] { st = g_conn->proc.security_state; }, 100 * kMs);
  return st;
}
}  // namespace

FW_TEST(PacketTypeChange, ThreeSlotTypesAskThePeerAndReportWhenAccepted) {
  bt_test::Bt bt(chip);
  link_on(chip, 1);
  auto events = bt_test::exchange(bt, change_cmd(0x0C18));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0], status(0));
  bt.host.events.clear();
  chip.run_for(10 * kMs);
  EXPECT_EQ(air_of(chip, LMP_MAX_SLOT_REQ), (std::vector<Pdu>{op(LMP_MAX_SLOT_REQ, 0, {3})}));
  EXPECT_EQ(engine_state(), LMP_PROCsMULTISLOT_W4_RESP);
  EXPECT_TRUE(later_events(bt).empty()) << "nothing is reported before the peer answers";
  peer_sends(chip, op(3, 0, {LMP_MAX_SLOT_REQ}));  // LMP_accepted
  EXPECT_EQ(later_events(bt), (std::vector<Bytes>{max_slots_change(3), type_changed(0, 0x0C18)}));
  EXPECT_EQ(g_conn->proc.peer_max_slots, 3);
  EXPECT_EQ(g_conn->proc.host_packet_types, 0x0C18 ^ 0x3306);
  EXPECT_EQ(g_conn->proc.tx_code, 11) << "DH3 now goes out";
  EXPECT_EQ(engine_state(), LMP_PROCsIDLE);
  EXPECT_EQ(g_conn->proc.multislot_pending, 0);
}

FW_TEST(PacketTypeChange, TypesWithinTheAllowanceAreReportedAtOnce) {
  bt_test::Bt bt(chip);
  link_on(chip, 3);
  EXPECT_EQ(bt_test::exchange(bt, change_cmd(0x0C18), 2), (std::vector<Bytes>{status(0), type_changed(0, 0x0C18)}));
  EXPECT_TRUE(air_of(chip, LMP_MAX_SLOT_REQ).empty());
  EXPECT_EQ(engine_state(), LMP_PROCsIDLE);
}

// Five slots refused: one retry with three; the peer's answers decide the status.
FW_TEST(PacketTypeChange, RefusedFiveSlotsFallBackToThreeOnce) {
  const uint16_t all_basic = 0xCC18 ^ 0x3306;  // DM1 to DH5, no EDR type
  bt_test::Bt bt(chip);
  struct Case {
    const char* name;
    uint8_t second_answer;  // 3 accepted, 4 refused
    uint8_t slots;
  };
  const std::vector<Case> cases = {{"three accepted", 3, 3}, {"three refused", 4, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++g_handle;  // a link of its own
    link_on(chip, 1, g_handle);
    auto events = bt_test::exchange(bt, change_cmd(all_basic));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0], status(0));
    bt.host.events.clear();
    chip.run_for(10 * kMs);
    EXPECT_EQ(air_of(chip, LMP_MAX_SLOT_REQ), (std::vector<Pdu>{op(LMP_MAX_SLOT_REQ, 0, {5})}));
    peer_sends(chip, op(4, 0, {LMP_MAX_SLOT_REQ, 0x20}));  // LMP_not_accepted
    EXPECT_EQ(air_of(chip, LMP_MAX_SLOT_REQ), (std::vector<Pdu>{op(LMP_MAX_SLOT_REQ, 0, {3})}));
    EXPECT_TRUE(later_events(bt).empty());
    if (c.second_answer == 3) peer_sends(chip, op(3, 0, {LMP_MAX_SLOT_REQ}));
    else peer_sends(chip, op(4, 0, {LMP_MAX_SLOT_REQ, 0x1F}));
    if (c.second_answer == 3)
      EXPECT_EQ(later_events(bt), (std::vector<Bytes>{max_slots_change(3), type_changed(0, all_basic)}));
    else
      EXPECT_EQ(later_events(bt), (std::vector<Bytes>{type_changed(0x1F, all_basic)})) << "the refusal's reason";
    EXPECT_TRUE(air_of(chip, LMP_MAX_SLOT_REQ).empty()) << "no third request";
    EXPECT_EQ(g_conn->proc.peer_max_slots, c.slots);
    EXPECT_EQ(g_conn->proc.host_packet_types, 0xCC18) << "the host's types are kept either way";
    EXPECT_EQ(engine_state(), LMP_PROCsIDLE);
  }
}

// The peer's own LMP_max_slot ends the wait only with the count asked for.
FW_TEST(PacketTypeChange, APeerMaxSlotWithAnotherCountIsIgnoredWhileWaiting) {
  bt_test::Bt bt(chip);
  link_on(chip, 1);
  (void)bt_test::exchange(bt, change_cmd(0x0C18));
  bt.host.events.clear();
  chip.run_for(10 * kMs);
  ASSERT_EQ(air_of(chip, LMP_MAX_SLOT_REQ).size(), 1u);
  peer_sends(chip, op(LMP_MAX_SLOT, 0, {5}));
  EXPECT_EQ(later_events(bt), (std::vector<Bytes>{max_slots_change(5)})) << "the allowance is reported, no change";
  EXPECT_EQ(engine_state(), LMP_PROCsMULTISLOT_W4_RESP);
  peer_sends(chip, op(LMP_MAX_SLOT, 0, {3}));
  EXPECT_EQ(later_events(bt), (std::vector<Bytes>{max_slots_change(3), type_changed(0, 0x0C18)}));
  EXPECT_EQ(engine_state(), LMP_PROCsIDLE);
}

FW_TEST(PacketTypeChange, CommandRefusalsAndTheReEvaluationQueueLimit) {
  bt_test::Bt bt(chip);
  link_on(chip, 1);
  // DM3 and DH3 only, on a peer without 3-slot packets: nothing usable remains.
  on_task(chip, [] { g_conn->proc.remote_features[0] = 0; });
  auto events = bt_test::exchange(bt, change_cmd(0x0C00 ^ 0x3306));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0], status(0x11));
  events = bt_test::exchange(bt, {0x0F, 0x04, 0x04, 0x07, 0x00, 0x18, 0x00});
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0][2], 0x02) << "no such connection";
  bt.host.events.clear();
  EXPECT_TRUE(later_events(bt).empty());
  // Re-evaluations stop at two outstanding jobs; the host's are always queued.
  static uint32_t queued[4];
  on_task(chip, [] {
    LLM_LmProcState& s = g_conn->proc;
    s.security_state = LMP_PROCsQOS_W4_RES;  // the engine is busy: the jobs wait
    auto depth = [] { return uint32_t{g_conn->queues[LLM_Q_LMP_DEFERRED].count}; };
    LLM_queuePacketTypeJob(g_conn, 0, 0x0018);
    LLM_queuePacketTypeJob(g_conn, 0, 0x0018);
    queued[0] = depth();
    LLM_queuePacketTypeJob(g_conn, 0, 0x0018);
    queued[1] = depth();
    LLM_queuePacketTypeJob(g_conn, LLM_PT_JOB_HOST | LLM_PT_JOB_REPORT, 0x0018);
    queued[2] = depth();
    LLM_queuePacketTypeJob(g_conn, LLM_PT_JOB_NO_JOB, 0x0018);
    queued[3] = depth();
    flush(g_conn);
    s.multislot_pending = 0;
    s.security_state = LMP_PROCsIDLE;
  });
  EXPECT_EQ(queued[0], 2u);
  EXPECT_EQ(queued[1], 2u) << "a third re-evaluation is dropped";
  EXPECT_EQ(queued[2], 3u) << "the host's job is queued";
  EXPECT_EQ(queued[3], 3u) << "flag 0x10 makes no job";
}

// A re-evaluation job (flags 0) leaves the link's packet types alone while some
// requested type stays usable, and takes the requested ones when none does; it
// reports nothing to the host. With the PDU pool empty it is dropped after one
// try (its one fault report, "llm_data" line 706), never waited for.
FW_TEST(PacketTypeChange, AReEvaluationKeepsTheLinksTypesUnlessNoneIsUsable) {
  bt_test::Bt bt(chip);
  link_on(chip, 3);
  struct Case {
    const char* what;
    uint16_t requested, types_after;
  };
  const Case cases[] = {
      {"DM1 and DH1 usable", 0x0018, 0xFF1E},
      {"only 5-slot types, which the peer lacks", 0xC000, 0xC000},
      {"5-slot types and 2-DH1, neither on the peer", 0xC002, 0xC002},
  };
  static const Case* c;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    c = &k;
    on_task(chip, [] {
      g_conn->proc.host_packet_types = 0xFF1E;
      g_conn->proc.remote_features[0] = 0x01;  // 3-slot packets only
      LLM_queuePacketTypeJob(g_conn, 0, c->requested);
    });
    bt.host.events.clear();
    EXPECT_TRUE(later_events(bt).empty()) << "nothing reported";
    EXPECT_EQ(engine_state(), LMP_PROCsIDLE);
    EXPECT_TRUE(air_of(chip, LMP_MAX_SLOT_REQ).empty());
    EXPECT_EQ(g_conn->proc.host_packet_types, k.types_after);
  }
  static uint32_t queued;
  static uint8_t pending;
  static uint32_t faults;
  static std::vector<uint8_t*> held;
  on_task(chip, [] {
    faults = llm_test::fault_count();
    pending = g_conn->proc.multislot_pending;
    while (uint8_t* b = BT_BufGet(&BT_StaticPools[BT_POOL_PDU])) held.push_back(b);
    LLM_queuePacketTypeJob(g_conn, 0, 0x0018);
    queued = g_conn->queues[LLM_Q_LMP_DEFERRED].count;
    for (uint8_t* b : held) BT_BufFree(b);
  });
  EXPECT_EQ(queued, 0u) << "no buffer: no job, no wait";
  EXPECT_EQ(llm_test::fault_count(), faults + 1) << "one try, reported once";
  if (faults == 0) {
    EXPECT_EQ(llm_test::first_fault(), "llm_data:706");
  }
  EXPECT_EQ(g_conn->proc.multislot_pending, pending);
}

// Five slots refused on a link already allowed three: no second request (3 is not
// above the allowance); the change ends with the refusal's reason.
FW_TEST(PacketTypeChange, RefusedFiveSlotsWithThreeAllowedAskNoMore) {
  const uint16_t all_basic = 0xCC18 ^ 0x3306;
  bt_test::Bt bt(chip);
  change_asks_five(bt, chip, all_basic, 3);
  if (::testing::Test::HasFatalFailure()) return;
  peer_sends(chip, op(4, 0, {LMP_MAX_SLOT_REQ, 0x20}));
  EXPECT_TRUE(air_of(chip, LMP_MAX_SLOT_REQ).empty()) << "no request for 3";
  EXPECT_EQ(later_events(bt), (std::vector<Bytes>{type_changed(0x20, all_basic)}));
  EXPECT_EQ(g_conn->proc.peer_max_slots, 3);
  EXPECT_EQ(engine_state(), LMP_PROCsIDLE);
}

// Five slots refused for DM5 and DH5 alone: no 3-slot type remains, so no request
// for 3; the change ends with the refusal's reason and the host's types are kept.
FW_TEST(PacketTypeChange, RefusedFiveSlotsWithNoThreeSlotTypeEndTheChange) {
  const uint16_t five_only = 0xC000 ^ 0x3306;
  bt_test::Bt bt(chip);
  change_asks_five(bt, chip, five_only, 1);
  if (::testing::Test::HasFatalFailure()) return;
  peer_sends(chip, op(4, 0, {LMP_MAX_SLOT_REQ, 0x23}));
  EXPECT_TRUE(air_of(chip, LMP_MAX_SLOT_REQ).empty()) << "no request for 3";
  EXPECT_EQ(later_events(bt), (std::vector<Bytes>{type_changed(0x23, five_only)}));
  EXPECT_EQ(g_conn->proc.peer_max_slots, 1);
  EXPECT_EQ(g_conn->proc.host_packet_types, 0xC000);
  EXPECT_EQ(engine_state(), LMP_PROCsIDLE);
}
