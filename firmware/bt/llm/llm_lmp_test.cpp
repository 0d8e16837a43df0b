#include <gtest/gtest.h>

#include <map>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bt_core.h"
#include "firmware_test.h"
#include "llm_conndb.h"
#include "llm_data.h"
#include "llm_hci_cmd.h"
#include "llm_lmp.h"
#include "llm_lmp_engine.h"
#include "llm_lmp_features.h"
#include "llm_lmp_test_support.h"
#include "llm_lmp_tshark.h"
#include "llm_pending.h"
#include "llm_test_support.h"
#include "llm_timer.h"
#include "sys_db.h"

using namespace llm_test;
using namespace lmp_test;

namespace {
Pdu not_acc(uint8_t tid, uint8_t opcode, uint8_t reason) { return op(4, tid, {opcode, reason}); }
Pdu not_acc_ext(uint8_t tid, uint8_t ext_opcode, uint8_t reason) { return ext(2, tid, {127, ext_opcode, reason}); }
Pdu with_zeros(Pdu p, size_t n) {
  p.resize(p.size() + n, 0);
  return p;
}

// The fields tshark's dissector gives a PDU, as this test reads the bytes.
std::string fields(const Pdu& p) {
  const uint8_t opcode = p[0] >> 1;
  std::string esc, acc, err;
  if (opcode == 127) esc = std::to_string(p[1]);
  if (opcode == 3 || opcode == 4) acc = std::to_string(p[1]);
  if (opcode == 4) err = std::to_string(p[2]);
  if (opcode == 127 && (p[1] == 1 || p[1] == 2)) acc = std::to_string(p[2]);
  if (opcode == 127 && p[1] == 2) err = std::to_string(p[4]);
  return std::to_string(opcode) + ",0x0" + std::to_string(p[0] & 1) + "," + esc + "," + acc + "," + err;
}
}  // namespace

// Every PDU the tests took off the air decodes with tshark's LMP dissector to
// the opcode, transaction id, accepted opcode and error code it carries.
void expect_air_decodes(const std::string& name) {
  const std::string path = ::testing::TempDir() + "lmp_" + name + ".pcap";
  write_pcap(path, air());
  std::string malformed;
  const std::vector<std::string> lines = decode_lmp(path, &malformed);
  EXPECT_EQ(malformed, "");
  ASSERT_EQ(lines.size(), air().size());
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], fields(air()[i])) << "PDU " << i;
  air().clear();
}

// One remote PDU and the link manager's answer on the air, per row.
FW_TEST(LmpDispatch, AnswersTheRemotePdusItHandlesItself) {
  auto host = boot(chip);
  on_task(host, [] {
    SYS_DB_SetLocalName("Selvarn", 7);
    const uint8_t* local = LLM_getLocalFeatures();
    const Pdu local_features(local, local + 8);
    struct Row {
      const char* what;
      bool master;
      void (*prepare)(LLM_LmRecord*);
      Pdu remote;  // sent with the peer's tid (1 to a master, 0 to a slave)
      Pdu answer;  // with the same tid; empty: nothing sent
      // The state the PDU left, where it matters.
      bool (*check)(LLM_LmRecord*) = nullptr;
    } rows[] = {
        {"name_req at the name length: a fragment of no bytes", true, nullptr, op(1, 1, {7}),
         with_zeros(op(2, 1, {7, 7}), 14)},
        {"name_req past the name", true, nullptr, op(1, 1, {8}), not_acc(1, 1, 0x1E)},
        {"name_req at 0", true, nullptr, op(1, 1, {0}),
         with_zeros(op(2, 1, {0, 7, 'S', 'e', 'l', 'v', 'a', 'r', 'n'}), 7)},
        {"undefined opcode 22", true, nullptr, op(22, 1), not_acc(1, 22, 0x19)},
        {"undefined extended opcode 9", false, nullptr, ext(9, 0), not_acc_ext(0, 9, 0x19)},
        {"unknown opcode 100", false, nullptr, op(100, 0), not_acc(0, 100, 0x19)},
        {"comb_key of 16 bytes", true, nullptr, op(9, 1, std::vector<uint8_t>(15)), not_acc(1, 9, 0x1E)},
        {"clkoffset_req to the master", true, nullptr, op(5, 1), not_acc(1, 5, 0x24)},
        {"clkoffset_req to a slave", false, nullptr, op(5, 0), op(6, 0, {0x00, 0x00})},
        {"QoS request with poll 2 to the master", true, nullptr, op(42, 1, {2, 0, 1}), not_acc(1, 42, 0x1F)},
        {"QoS request with poll 2 to a slave", false, nullptr, op(42, 0, {2, 0, 1}), op(3, 0, {42})},
        {"max_slot_req 5 on a link allowing 3", true,
         [](LLM_LmRecord* c) { c->proc.remote_features[0] = 0x01; }, op(46, 1, {5}), not_acc(1, 46, 0x20)},
        {"max_slot_req 3 on that link", true, [](LLM_LmRecord* c) { c->proc.remote_features[0] = 0x01; },
         op(46, 1, {3}), op(3, 1, {46})},
        {"in_rand after two back-off failures", true,
         [](LLM_LmRecord*) {
           LLM_lmpBackoffFailure();
           LLM_lmpBackoffFailure();
         },
         op(8, 1, std::vector<uint8_t>(16)), not_acc(1, 8, 0x17)},
        {"park_req", true, nullptr, op(25, 1, std::vector<uint8_t>(16)), not_acc(1, 25, 0x1A)},
        {"hold_req outside the hold-capable state", true, [](LLM_LmRecord* c) { c->proc.cm_state = 0x4A; }, op(21, 1, std::vector<uint8_t>(6)),
         not_acc(1, 21, 0x24)},
        {"sniff_req with sniff forbidden by the link policy", true,
         [](LLM_LmRecord* c) { c->proc.link_policy = 0; }, op(23, 1, std::vector<uint8_t>(9)),
         not_acc(1, 23, 0x1A)},
        {"sniff_req with a sniff interval of 0", true, [](LLM_LmRecord*) { LLM_hciSettings.default_link_policy = 0x0F; },
         op(23, 1, {0, 4, 0, 0, 0, 1, 0, 0, 0}), not_acc(1, 23, 0x20)},
        {"timing_accuracy_req", true, nullptr, op(47, 1), op(48, 1, {20, 10})},
        {"timing_accuracy_res: the peer's drift and jitter added to our own", true, nullptr, op(48, 1, {100, 5}), {},
         [](LLM_LmRecord* c) { return c->proc.combined_drift == 100 + 20 && c->proc.combined_jitter == 5 + 10; }},
        {"ping_req", false, nullptr, ext(33, 0), ext(34, 0)},
        {"pause_encryption_aes_req on a clear link", true, nullptr, op(66, 1, std::vector<uint8_t>(16)),
         not_acc(1, 66, 0x23)},
        {"IO capability request with the host's pairing mode off", true, nullptr, ext(25, 1, {1, 0, 3}),
         not_acc_ext(1, 25, 0x37)},
        {"features_req", true, nullptr, op(39, 1, std::vector<uint8_t>(8)), [&] {
           Pdu p = op(40, 1);
           p.insert(p.end(), local_features.begin(), local_features.end());
           return p;
         }()},
        {"version_req", true, nullptr, op(37, 1, {9, 0xFF, 0xFF, 1, 0}),
         op(38, 1, {7, 0xFF, 0xFF, 0xD3, 0x07})},
        {"features_req_ext page 1", false, nullptr, ext(3, 0, {1, 2, 0, 0, 0, 0, 0, 0, 0, 0}),
         ext(4, 0, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"LMP_accepted is no request", true, nullptr, op(3, 1, {49}), {}},
        {"switch_req while the link is in sniff", true, [](LLM_LmRecord* c) { c->proc.cm_state = 74; },
         op(19, 1, {0x40, 0, 0, 0}), not_acc(1, 19, 0x21)},
        {"switch_req in the first of the sniff states", true, [](LLM_LmRecord* c) { c->proc.cm_state = 72; },
         op(19, 1, {0x40, 0, 0, 0}), not_acc(1, 19, 0x21)},
        {"switch_req in the last of the sniff states", true, [](LLM_LmRecord* c) { c->proc.cm_state = 75; },
         op(19, 1, {0x40, 0, 0, 0}), not_acc(1, 19, 0x21)},
        // The key-size mask: bit n for a key of n + 1 bytes, for the sizes the settings span.
        {"key_size_mask_req to the master", true, nullptr, op(58, 1), not_acc(1, 58, 0x1E)},
        {"key_size_mask_req, sizes 7-16", false, [](LLM_LmRecord*) { LLM_lmpSettings.min_key_size = 7; LLM_lmpSettings.max_key_size = 16; },
         op(58, 0), op(59, 0, {0xC0, 0xFF})},
        {"key_size_mask_req, sizes 1-16", false, [](LLM_LmRecord*) { LLM_lmpSettings.min_key_size = 1; LLM_lmpSettings.max_key_size = 16; },
         op(58, 0), op(59, 0, {0xFF, 0xFF})},
        {"key_size_mask_req, size 16 alone", false, [](LLM_LmRecord*) { LLM_lmpSettings.min_key_size = 16; LLM_lmpSettings.max_key_size = 16; },
         op(58, 0), op(59, 0, {0x00, 0x80})},
        {"key_size_mask_req, sizes 2-9", false, [](LLM_LmRecord*) { LLM_lmpSettings.min_key_size = 2; LLM_lmpSettings.max_key_size = 9; },
         op(58, 0), op(59, 0, {0xFE, 0x01})},
        {"key_size_mask_req, no size (0 is none)", false, [](LLM_LmRecord*) { LLM_lmpSettings.min_key_size = 0; LLM_lmpSettings.max_key_size = 15; },
         op(58, 0), op(59, 0, {0x00, 0x00})},
        {"key_size_mask_req with a byte more than its length", false,
         [](LLM_LmRecord*) { LLM_lmpSettings.min_key_size = 7; LLM_lmpSettings.max_key_size = 16; }, op(58, 0, {0x55}),
         op(59, 0, {0xC0, 0xFF})},
        // LMP_pause_encryption_req reaches the security procedure only while it pauses
        // (states 35, 36): a slave answers with its own request and waits in 36.
        {"pause_encryption_req at a slave while pausing (35)", false,
         [](LLM_LmRecord* c) {
           c->proc.link_flags |= 1;
           c->proc.security_state = 35;
         },
         ext(23, 0), ext(23, 0), [](LLM_LmRecord* c) { return c->proc.security_state == 36; }},
        {"pause_encryption_req at a slave while pausing (36)", false,
         [](LLM_LmRecord* c) {
           c->proc.link_flags |= 1;
           c->proc.security_state = 36;
         },
         ext(23, 0), ext(23, 0), [](LLM_LmRecord* c) { return c->proc.security_state == 36; }},
        // The peer's eSCO removal: refused for a handle with no eSCO link, accepted at once during set-up.
        {"remove_eSCO_link_req with no eSCO link", true, nullptr, ext(13, 1, {1, 0x13}), not_acc_ext(1, 13, 0x1A)},
        {"remove_eSCO_link_req during the connection's set-up", true,
         [](LLM_LmRecord* c) { c->proc.cm_state = static_cast<uint8_t>(c->proc.cm_state | 0x20); }, ext(13, 1, {1, 0x13}),
         ext(1, 1, {127, 13})},
    };
    const LLM_LmpSettings settings = LLM_lmpSettings;
    air().clear();
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      LLM_lmpBackoff = {};
      LLM_LmRecord* conn = make_link(row.master);
      ASSERT_NE(conn, nullptr);
      if (row.prepare) row.prepare(conn);
      const uint32_t free_before = pdu_pool_free();
      rx(conn, row.remote);
      std::vector<Pdu> out = sent(conn);
      if (row.answer.empty()) {
        EXPECT_TRUE(out.empty());
      } else {
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], row.answer);
      }
      if (row.check) {
        EXPECT_TRUE(row.check(conn));
      }
      EXPECT_EQ(pdu_pool_free(), free_before);  // the received PDU is back
      flush(conn);
      LLM_lmpSettings = settings;
      LLM_hciSettings.dut_mode = 0;
      LLM_timerReset();
      LLM_standinFreeLink(conn->link);
      LLM_connDbResetIndexes();
      for (SYS_DB_PiconetRecord* p : SYS_DB_piconets) p->role = 0;
    }
    EXPECT_EQ(fault_count(), 0u);
    expect_air_decodes("answers");
  });
}

// The lengths the dispatcher demands are the Bluetooth Core's LMP PDU lengths
// (opcode byte(s) included); an opcode it does not read demands nothing.
FW_TEST(LmpDispatch, DemandedLengthsAreTheCorePduLengths) {
  // {opcode, length}: the Core's table of LMP PDUs.
  const std::map<uint8_t, uint8_t> kCore = {
      {1, 2},   {2, 17},  {3, 2},   {4, 3},   {5, 1},   {6, 3},   {7, 2},   {8, 17},  {9, 17},  {10, 17},
      {11, 17}, {12, 5},  {13, 17}, {14, 17}, {15, 2},  {16, 2},  {17, 17}, {18, 1},  {19, 5},  {20, 7},
      {21, 7},  {23, 10}, {24, 1},  {25, 17}, {31, 2},  {32, 2},  {33, 1},  {34, 1},  {35, 1},  {36, 2},
      {37, 6},  {38, 6},  {39, 9},  {40, 9},  {41, 4},  {42, 4},  {43, 7},  {44, 3},  {45, 2},  {46, 2},
      {47, 1},  {48, 3},  {49, 1},  {50, 1},  {51, 1},  {52, 9},  {53, 3},  {54, 3},  {55, 3},  {56, 1},
      {57, 10}, {58, 1},  {59, 3},  {60, 16}, {61, 4},  {62, 17}, {63, 17}, {64, 17}, {65, 17}, {66, 17}};
  // {extended opcode, length}, the escape and extended opcode bytes counted.
  const std::map<uint8_t, uint8_t> kCoreExt = {
      {1, 4},   {2, 5},   {3, 12},  {4, 12},  {11, 3},  {12, 16}, {13, 4},  {16, 7},  {17, 12}, {21, 9},
      {22, 9},  {23, 2},  {24, 2},  {25, 5},  {26, 5},  {27, 2},  {28, 2},  {29, 2},  {30, 3},  {31, 3},
      {32, 3},  {33, 2},  {34, 2}};
  for (uint8_t opcode = 0; opcode < 127; ++opcode) {
    const auto it = kCore.find(opcode);
    if (it != kCore.end()) EXPECT_EQ(LLM_lmpCoreLength(opcode), it->second) << "opcode " << int{opcode};
    else EXPECT_LE(LLM_lmpCoreLength(opcode), 1) << "opcode " << int{opcode};
  }
  for (uint8_t e = 0; e < 40; ++e) {
    const auto it = kCoreExt.find(e);
    if (it != kCoreExt.end()) EXPECT_EQ(LLM_lmpCoreExtLength(e), it->second) << "extended opcode " << int{e};
    else EXPECT_LE(LLM_lmpCoreExtLength(e), 2) << "extended opcode " << int{e};
  }
}

// Every handled opcode one byte short of its length: a request is refused with
// 0x1E, an answer is dropped; nothing is read from the stale bytes behind it.
FW_TEST(LmpDispatch, APduShortOfItsLengthIsRefusedOrDropped) {
  auto host = boot(chip);
  on_task(host, [] {
    LLM_LmRecord* conn = make_link(true);
    ASSERT_NE(conn, nullptr);
    const std::vector<uint8_t> answers = {2, 3, 4, 6, 12, 38, 40, 48, 59};
    const std::vector<uint8_t> ext_answers = {1, 2, 4, 22, 26, 32, 34};
    for (uint8_t opcode = 1; opcode < 127; ++opcode) {
      const uint8_t need = LLM_lmpCoreLength(opcode);
      if (need < 2) continue;
      SCOPED_TRACE("opcode " + std::to_string(opcode));
      Pdu p = op(opcode, 1, std::vector<uint8_t>(need - 2, 0));
      rx(conn, p);
      std::vector<Pdu> out = sent(conn);
      if (std::find(answers.begin(), answers.end(), opcode) != answers.end()) EXPECT_TRUE(out.empty());
      else ASSERT_EQ(out, (std::vector<Pdu>{not_acc(1, opcode, 0x1E)}));
    }
    for (uint8_t e = 1; e < 40; ++e) {
      const uint8_t need = LLM_lmpCoreExtLength(e);
      if (need < 3) continue;
      SCOPED_TRACE("extended opcode " + std::to_string(e));
      rx(conn, ext(e, 1, std::vector<uint8_t>(need - 3, 0)));
      std::vector<Pdu> out = sent(conn);
      if (std::find(ext_answers.begin(), ext_answers.end(), e) != ext_answers.end()) EXPECT_TRUE(out.empty());
      else ASSERT_EQ(out, (std::vector<Pdu>{not_acc_ext(1, e, 0x1E)}));
    }
    EXPECT_EQ(llm_lmp_pending.calls[LLM_LMP_TO_SEC], 0u);
    EXPECT_EQ(llm_lmp_pending.calls[LLM_LMP_TO_CM], 0u);
    // An empty PDU and an escape without its extended opcode are dropped.
    rx(conn, {}, 0);
    rx(conn, op(127, 1), 1);
    EXPECT_TRUE(sent(conn).empty());
  });
}

// Random PDUs of every length on a master and a slave link in random procedure
// states: nothing crashes, nothing is read or written past a buffer, and every
// buffer comes back once the queues are emptied.
FW_TEST(LmpDispatch, ASeededSweepOfRandomPdusLeavesThePoolsFull) {
  auto host = boot(chip);
  on_task(host, [] {
    LLM_LmRecord* links[2] = {make_link(true, 1), make_link(false, 2)};
    ASSERT_NE(links[0], nullptr);
    ASSERT_NE(links[1], nullptr);
    std::vector<uint8_t> name(248);
    const uint32_t pdu_free = pdu_pool_free();
    uint32_t general_free[LLM_GENERAL_POOL_COUNT];
    for (uint32_t i = 0; i < LLM_GENERAL_POOL_COUNT; ++i) general_free[i] = LLM_generalPools[i]->free_count;
    std::mt19937 rng(20261227);
    for (uint32_t n = 0; n < 20000; ++n) {
      LLM_LmRecord* conn = links[rng() & 1];
      LLM_LmProcState& s = conn->proc;
      static const uint8_t kStates[] = {0, 0x20, 0x40, 0x60, 71, 74, 0xC0};
      s.cm_state = kStates[rng() % sizeof kStates];
      s.security_state = static_cast<uint8_t>(rng() % 50);
      s.hold_back = (rng() % 8) == 0;
      s.link_flags = static_cast<uint16_t>(rng() & 1);
      s.name_pending = rng() & 1;
      s.name_buffer = name.data();
      if (rng() % 64 == 0) s.name_gathered = s.name_length = 0;
      Pdu p(1 + rng() % 32);
      for (uint8_t& b : p) b = static_cast<uint8_t>(rng());
      if (rng() & 1) p[0] = static_cast<uint8_t>(p[0] % 68 << 1 | (p[0] & 1));
      if (uint8_t* b = rx_buffer(conn, p, static_cast<int>(rng() % 32), static_cast<uint8_t>(rng()))) {
        LLM_lmpDispatch(conn, b);
      }
      if (rng() % 16 == 0) LLM_lmpReleaseHeld(conn);
      if (rng() % 4 == 0) (void)sent(conn);
      if (rng() % 4 == 0) {
        flush(conn);
        BT_BufQueueFlush(&LLM_syncJobQueue);
        BT_BufQueueFlush(&BT_Queues[BT_Q_LLM_JOBS]);  // jobs the connection manager queued
      }
      if (rng() % 32 == 0) LLM_timerReset();
      BT_BufQueueFlush(&BT_Queues[BT_Q_HCI_EVT]);  // the host reads its events
    }
    for (LLM_LmRecord* conn : links) {
      (void)LLM_encapReceiveEvent(conn, LLM_ENCAP_RX_TIMEOUT, nullptr);
      flush(conn);
      drop_mode_state(conn);
    }
    BT_BufQueueFlush(&LLM_syncJobQueue);
    BT_BufQueueFlush(&BT_Queues[BT_Q_LLM_JOBS]);
    EXPECT_EQ(pdu_pool_free(), pdu_free);
    for (uint32_t i = 0; i < LLM_GENERAL_POOL_COUNT; ++i)
      EXPECT_EQ(LLM_generalPools[i]->free_count, general_free[i]) << "general pool " << i;
  });
}

FW_TEST(LmpDispatch, HoldBackKeepsSniffUntilTheReleaseButNotDetach) {
  auto host = boot(chip);
  on_task(host, [] {
    LLM_LmRecord* conn = make_link(true);
    ASSERT_NE(conn, nullptr);
    conn->proc.hold_back = 1;
    LLM_hciSettings.default_link_policy = 0x0F;
    llm_lmp_pending = {};
    rx(conn, op(23, 1, {0, 4, 0, 0x20, 0x03, 1, 0, 0, 0}));  // LMP_sniff_req, Tsniff 800
    EXPECT_EQ(conn->queues[LLM_Q_LMP_HELD].count, 1);
    EXPECT_EQ(llm_lmp_pending.calls[LLM_LMP_TO_CM], 0u);
    rx(conn, op(7, 1, {0x13}));  // LMP_detach: at once, to the procedure engine
    EXPECT_EQ(conn->proc.security_state, LMP_PROCs_rxDETACH_W4_TIMER);
    EXPECT_EQ(conn->proc.detach_reason, 0x13);
    LLM_lmpReleaseHeld(conn);
    EXPECT_EQ(conn->queues[LLM_Q_LMP_HELD].count, 0);
    EXPECT_EQ(llm_lmp_pending.calls[LLM_LMP_TO_CM], 1u);
    EXPECT_EQ(llm_lmp_pending.calls[LLM_LMP_TO_SNIFF], 1u);
    EXPECT_EQ(llm_lmp_pending.last_event, 0x48) << "the connection manager hands it to the sniff procedure";
    // The sniff procedure answers it: as master it asks for at least 4 attempt slots.
    const std::vector<Pdu> out = sent(conn);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0][0], 23 << 1 | 1) << "LMP_sniff_req, the counter-proposal";
  });
}

// Event 6 takes one PDU per event, from the first link of the list first.
FW_TEST(LmpDispatch, LinksWithWaitingPdusAreServedOnePduPerEventFirstLinkFirst) {
  auto host = boot(chip);
  static std::vector<uint8_t> order;
  on_task(host, [] {
    LLM_LmRecord* a = make_link(true, 1);
    LLM_LmRecord* b = make_link(true, 2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (LLM_LmRecord* c : {b, a, b})
      BT_BufQueuePut(rx_buffer(c, op(49, 1)), &c->queues[LLM_Q_LMP_RX]);  // LMP_setup_complete
    llm_lmp_pending = {};
    order.clear();
  });
  const uint32_t events_before = LLM_serverStats.events[6];
  on_task(host, [] { bt_llm_TriggerEvent(6); });
  chip.run_until([&] { return llm_lmp_pending.calls[LLM_LMP_TO_CM] == 3; }, 100 * kMs);
  order.assign(llm_lmp_pending.history, llm_lmp_pending.history + llm_lmp_pending.history_count);
  EXPECT_EQ(order, (std::vector<uint8_t>{1, 2, 2}));
  // One event per PDU, and one more that found none.
  EXPECT_EQ(LLM_serverStats.events[6], events_before + 4);
}

FW_TEST(LmpDispatch, BackOffDelaysDoubleAndTheTimerStepsThemBack) {
  auto host = boot(chip);
  on_task(host, [] {
    LLM_lmpBackoff = {};
    LLM_lmpBackoffFailure();
    EXPECT_EQ(LLM_lmpBackoff.exponent, 1);
    EXPECT_FALSE(LLM_lmpBackoffActive());
    LLM_lmpBackoffFailure();
    EXPECT_TRUE(LLM_lmpBackoffActive());
    LLM_lmpBackoffFailure();
    EXPECT_EQ(LLM_lmpBackoff.exponent, 3);
    LLM_lmpBackoffTimer();  // clears the flag first
    EXPECT_FALSE(LLM_lmpBackoffActive());
    EXPECT_EQ(LLM_lmpBackoff.exponent, 3);
    LLM_lmpBackoffTimer();
    EXPECT_EQ(LLM_lmpBackoff.exponent, 2);
    for (int i = 0; i < 20; ++i) LLM_lmpBackoffFailure();
    EXPECT_EQ(LLM_lmpBackoff.exponent, 15);  // the delay stops at 65536 slots
    LLM_lmpBackoff = {};
    LLM_timerReset();
  });
}

// The first fragment's length is capped at the 248 bytes the name has room for.
FW_TEST(LmpDispatch, RemoteNameCollectionStopsAtTheNamesRoom) {
  auto host = boot(chip);
  on_task(host, [] {
    LLM_LmRecord* conn = make_link(true);
    ASSERT_NE(conn, nullptr);
    std::vector<uint8_t> name(248);  // on the heap: the sanitizer sees a byte past it
    conn->proc.name_pending = 1;
    conn->proc.name_buffer = name.data();
    llm_lmp_pending = {};
    uint32_t asked = 0;
    for (uint32_t offset = 0; offset < 255; offset += 14) {
      Pdu frag = op(2, 1, {static_cast<uint8_t>(offset), 255});
      for (uint32_t i = 0; i < 14; ++i) frag.push_back(static_cast<uint8_t>('a' + (offset + i) % 26));
      rx(conn, frag);
      for (const Pdu& p : sent(conn)) {
        if (p[0] >> 1 == 1) ++asked;
      }
      if (llm_lmp_pending.calls[LLM_LMP_TO_CM]) break;
    }
    EXPECT_EQ(conn->proc.name_gathered, 248);
    EXPECT_EQ(asked, 17u);  // 18 fragments of 14 bytes carry 248
    EXPECT_EQ(llm_lmp_pending.last_event, 38);
    EXPECT_EQ(name[247], 'a' + 247 % 26);
    // A fragment at another offset asks again for the one still missing.
    LLM_LmRecord* other = make_link(true, 2);
    other->proc.name_pending = 1;
    other->proc.name_buffer = name.data();
    rx(other, with_zeros(op(2, 1, {0, 30}), 14));
    (void)sent(other);
    rx(other, with_zeros(op(2, 1, {28, 30}), 14));
    EXPECT_EQ(sent(other), (std::vector<Pdu>{op(1, 0, {14})}));
    LLM_timerReset();
  });
}
