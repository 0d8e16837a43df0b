// The enhanced test mode from the HCI port: one table of 0xFC04 sub-commands and
// their single replies (decoded by tshark: one reply per command); a receive
// sequence of three steps counted from the baseband's entries and reported in the
// 85-byte statistics event, with exactly one Command Complete at its end; the
// expected payload alternating after a good packet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bt_buf.h"
#include "bt_hci_fixture.h"
#include "bt_llm.h"
#include "firmware_test.h"
#include "llm_activity.h"
#include "llm_conndb.h"
#include "llm_connmngr.h"
#include "llm_eptm.h"
#include "llm_test_task.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_testmode.h"
#include "slc_test_pkt.h"
#include "sys_db.h"

using llm_test::on_task;
using bt_test::Bytes;

namespace {
constexpr uint16_t kOp = 0xFC04;

Bytes eptm(std::initializer_list<uint8_t> params) {
  Bytes b{0x04, 0xFC, static_cast<uint8_t>(params.size())};
  for (uint8_t v : params) b.push_back(v);
  return b;
}
// Sub-command 33: channel, BD_ADDR at 6..11, option, loop count, steps of
// {type, pattern, length, packets}.
struct Step {
  uint8_t type, pattern;
  uint16_t length, packets;
};
Bytes receive_sequence(const std::vector<Step>& steps, uint16_t loops = 1) {
  Bytes b{0x04, 0xFC, 0, 33, 0, 0, 0x01, 0x22, 0x33, 0x44, 0x55, 0x66, 0, static_cast<uint8_t>(loops),
          static_cast<uint8_t>(loops >> 8)};
  for (const Step& s : steps)
    for (uint8_t v : {s.type, s.pattern, static_cast<uint8_t>(s.length), static_cast<uint8_t>(s.length >> 8),
                      static_cast<uint8_t>(s.packets), static_cast<uint8_t>(s.packets >> 8)})
      b.push_back(v);
  b[2] = static_cast<uint8_t>(b.size() - 3);
  return b;
}
// The replies to 0xFC04 among the events: Command Status and Command Complete.
std::vector<Bytes> replies(const std::vector<Bytes>& events) {
  std::vector<Bytes> out;
  for (const Bytes& e : events) {
    if (e.size() >= 6 && e[0] == 0x0F && (e[4] | e[5] << 8) == kOp) out.push_back(e);
    if (e.size() >= 5 && e[0] == 0x0E && (e[3] | e[4] << 8) == kOp) out.push_back(e);
  }
  return out;
}
Bytes cs(uint8_t status) { return {0x0F, 4, status, 0x01, 0x04, 0xFC}; }
Bytes cc(uint8_t status) { return bt_test::cc(kOp, {status}); }
uint32_t word(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24; }
}  // namespace

FW_TEST(Eptm, EverySubCommandIsAnsweredExactlyOnce) {
  bt_test::Bt bt(chip);
  struct Case {
    const char* name;
    Bytes cmd;
    Bytes reply;
    uint8_t extra_code;  // a further event the command brings (0: none)
  };
  std::vector<Step> ten(10, Step{4, 0, 10, 1});
  const Case cases[] = {
      {"results without a test context", eptm({2}), cs(0x0C), 0},
      {"nothing to do", eptm({3}), cc(0), 0},
      {"packet limit", eptm({7, 0x10, 0x00}), cc(0), 0},
      {"a transmit sequence with step table 3", eptm({32, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}), cs(0x12), 0},
      {"a receive sequence of ten steps", receive_sequence(ten), cs(0x12), 0},
      {"an unknown sub-command", eptm({99}), cc(0x12), 0},
      {"a master test link", eptm({4, 2, 0, 10, 20, 30, 78, 0x04, 0, 27, 0, 0x01, 0x22, 0x33, 0x44, 0x55, 0x66}), cs(0),
       0x03},
      {"results with the test context", eptm({2}), Bytes{}, 0xFF},
      {"LE transmitter test with hop", eptm({28, 0, 0x25, 0}), cc(0), 0},
  };
  size_t commands = 0;
  for (const Case& c : cases) {
    auto events = bt_test::exchange(bt, c.cmd, (c.reply.empty() ? 0 : 1) + (c.extra_code ? 1 : 0));
    ++commands;
    const std::vector<Bytes> r = replies(events);
    if (c.reply.empty()) {
      EXPECT_TRUE(r.empty()) << c.name << ": the vendor event is the answer";
    } else {
      ASSERT_EQ(r.size(), 1u) << c.name;
      EXPECT_EQ(r[0], c.reply) << c.name;
    }
    if (c.extra_code) {
      const auto extra = bt_test::of_code(events, c.extra_code);
      ASSERT_EQ(extra.size(), 1u) << c.name;
      if (c.extra_code == 0xFF) {
        EXPECT_EQ(extra[0].size(), 2u + 0xA3) << c.name;
        EXPECT_EQ(extra[0][2], 4) << c.name;
      } else {
        EXPECT_EQ(extra[0][2], 0) << c.name << ": Connection Complete succeeds";
      }
    }
  }
  bt.host.flush_snoop();
  const std::string out = bt_test::run_tool("tshark -r " + bt.host.snoop_path() +
                                                " -Y 'bthci_evt.opcode == 0xfc04' -T fields -e frame.number",
                                            false);
  EXPECT_EQ(static_cast<size_t>(std::count(out.begin(), out.end(), '\n')), commands - 1)
      << "one reply per 0xFC04 (the results answer with their event)\n" << out;
}

FW_TEST(Eptm, AReceiveSequenceCountsItsStepsAndReportsThem) {
  bt_test::Bt bt(chip);
  const std::vector<Step> steps = {{4, 0, 10, 2}, {3, 1, 10, 2}, {4, 2, 20, 2}};
  EXPECT_EQ(replies(bt_test::exchange(bt, receive_sequence(steps))), (std::vector<Bytes>{cs(0)}));
  ASSERT_NE(SLC_testPkt, nullptr);
  EXPECT_EQ(LLM_eptm.steps, 3);
  EXPECT_EQ(LLM_eptm.mode, 2);
  for (size_t i = 0; i < steps.size(); ++i) {
    const LLM_EptmStep& t = LLM_eptm.table[i];
    EXPECT_EQ((std::vector<int>{t.type, t.pattern, t.length, t.packets}),
              (std::vector<int>{steps[i].type, steps[i].pattern, steps[i].length, steps[i].packets}))
        << "step " << i << " as the command gave it";
  }
  bt.host.events.clear();
  // The packets as the receive path reports them: the first good one starts the
  // counting, each step takes two packets of its type, a wrong type is not typed.
  on_task(chip, [] {
    LLM_eptmRxResult(1, 1, 4);
    LLM_eptmStepPattern(SLC_testPkt);
    const uint8_t types[3][2] = {{4, 4}, {3, 5}, {4, 4}};
    for (const auto& step : types)
      for (uint8_t type : step) {
        LLM_eptmRxResult(1, type != 5, type);
        LLM_eptmStepPattern(SLC_testPkt);
      }
    // More packets after the last step of the last loop change nothing.
    for (int i = 0; i < 4; ++i) {
      LLM_eptmRxResult(1, 1, 4);
      LLM_eptmStepPattern(SLC_testPkt);
    }
  });
  bt.host.settle();
  EXPECT_EQ(replies(bt.host.events), (std::vector<Bytes>{cc(0)})) << "one Command Complete at the end";
  EXPECT_EQ(LLM_eptm.sequence_done, 1);

  const auto events = bt_test::of_code(bt_test::exchange(bt, eptm({34})), 0xFF);
  ASSERT_EQ(events.size(), 1u);
  const Bytes& ev = events[0];
  ASSERT_EQ(ev.size(), 2u + 85);
  EXPECT_EQ(ev[0], 0xFF);
  EXPECT_EQ(ev[1], 85);
  EXPECT_EQ(ev[2], 4);
  const uint32_t expected[3][7] = {{2, 2, 2, 2, 0, 0, 0}, {2, 2, 1, 1, 0, 0, 0}, {2, 2, 2, 2, 0, 0, 0}};
  for (size_t s = 0; s < 3; ++s)
    for (size_t k = 0; k < 7; ++k) EXPECT_EQ(word(ev, 3 + 28 * s + 4 * k), expected[s][k]) << "step " << s << " counter " << k;
}

FW_TEST(Eptm, AGoodPayloadFlipsTheExpectedPatternsEnds) {
  bt_test::Bt bt(chip);
  EXPECT_EQ(replies(bt_test::exchange(bt, receive_sequence({{4, 2, 10, 100}}))), (std::vector<Bytes>{cs(0)}));
  static uint8_t before[10], after[10];
  static uint16_t have;
  on_task(chip, [] {
    LLM_eptmRxResult(1, 1, 4);
    LLM_eptmStepPattern(SLC_testPkt);  // the step is loaded
    uint8_t* expected = LLM_eptmExpected(&have);
    if (!expected || have < 10) return;
    std::memcpy(before, expected, 10);
    LLM_eptmPayload(before, 10, 4);
    std::memcpy(after, expected, 10);
    LLM_eptmPayload(before, 10, 4);   // the same payload again: 16 bits differ now
    LLM_eptmPayload(before, 9, 4);    // another length: not compared
  });
  ASSERT_GE(have, 10);
  EXPECT_EQ(after[0], static_cast<uint8_t>(~before[0]));
  EXPECT_EQ(after[9], static_cast<uint8_t>(~before[9]));
  EXPECT_EQ(Bytes(after + 1, after + 9), Bytes(before + 1, before + 9));
  EXPECT_EQ(LLM_eptm.stats[0][LLM_EPTM_PAYLOAD_GOOD], 1u);
  EXPECT_EQ(LLM_eptm.stats[0][LLM_EPTM_BIT_ERRORS], 16u);
}

// A two-byte payload: both bytes are the first and the last, and both flip.
FW_TEST(Eptm, AGoodTwoBytePayloadFlipsBothBytes) {
  bt_test::Bt bt(chip);
  EXPECT_EQ(replies(bt_test::exchange(bt, receive_sequence({{4, 2, 2, 100}}))), (std::vector<Bytes>{cs(0)}));
  static uint8_t before[2], after[2];
  static uint16_t have;
  on_task(chip, [] {
    LLM_eptmRxResult(1, 1, 4);
    LLM_eptmStepPattern(SLC_testPkt);
    uint8_t* expected = LLM_eptmExpected(&have);
    if (!expected || have < 2) return;
    std::memcpy(before, expected, 2);
    LLM_eptmPayload(before, 2, 4);
    std::memcpy(after, expected, 2);
  });
  ASSERT_GE(have, 2);
  EXPECT_EQ(Bytes(after, after + 2), (Bytes{static_cast<uint8_t>(~before[0]), static_cast<uint8_t>(~before[1])}));
  EXPECT_EQ(LLM_eptm.stats[0][LLM_EPTM_PAYLOAD_GOOD], 1u);
}

// A transmit sequence (step table 1: two patterns; three receive slots each, no
// loop) runs on the air by itself: six receive slots, then it is done.
FW_TEST(Eptm, ATransmitSequenceHoldsEachPatternForItsRepeats) {
  bt_test::Bt bt(chip);
  const auto events =
      bt_test::exchange(bt, eptm({32, 1, 0, 0x01, 0x22, 0x33, 0x44, 0x55, 0x66, 0, 0, 3, 0, 0}), 2);
  ASSERT_EQ(replies(events), (std::vector<Bytes>{cs(0)}));
  chip.run_for(100 * bt_test::kMs);
  EXPECT_EQ(LLM_eptm.sequence_done, 1);
  EXPECT_EQ(LLM_eptm.packets_sent, 6) << "2 patterns x 3 repeats, nothing after the end";
}

FW_TEST(Eptm, ASecondSetUpGivesBackTheFirstTestsPayloadBuffers) {
  bt_test::Bt bt(chip);
  BT_BufPool* pool = LLM_generalPools[LLM_GENERAL_POOL_COUNT - 1];
  ASSERT_NE(pool, nullptr);
  std::vector<uint32_t> free_after;
  for (uint8_t last : {0x66, 0x77, 0x88}) {
    const auto events = bt_test::exchange(
        bt, eptm({4, 2, 0, 10, 20, 30, 78, 0x04, 0, 27, 0, 0x01, 0x22, 0x33, 0x44, 0x55, last}), 2);
    EXPECT_EQ(replies(events), (std::vector<Bytes>{cs(0)}));
    free_after.push_back(pool->free_count);
  }
  EXPECT_EQ(free_after[1], free_after[0]);
  EXPECT_EQ(free_after[2], free_after[0]);
}

// A set-up takes the tester's BD_ADDR from bytes 14-19 whatever its first byte
// and the link-record slot from byte 20 (above 7: 0x12). The test link blocks
// both scans, is never supervised, ends as a connection timeout and takes the
// flow word of its packet group; its release frees the context, gives the scans
// back and restores the flow word. After an enhanced LE test a master set-up
// starts from the default test configuration.
FW_TEST(Eptm, TheTestLinkAndItsRelease) {
  bt_test::Bt bt(chip);
  auto setup = [](uint8_t sub, uint8_t group, uint8_t first_addr_byte, uint8_t slot) {
    return eptm({sub, 2, 0, 10, 20, 30, 78, 0x04, group, 27, 0, first_addr_byte, 0x22, 0x33, 0x44, 0x55, 0x66, slot, 0, 0});
  };
  EXPECT_EQ(replies(bt_test::exchange(bt, setup(0, 0, 0x01, 8))), (std::vector<Bytes>{cs(0x12)})) << "slot 8";
  EXPECT_EQ(replies(bt_test::exchange(bt, setup(0, 1, 0xC8, 3))), (std::vector<Bytes>{cs(0)})) << "BD_ADDR 0xC8...";
  static uint8_t peer0, block, reason, slave_role;
  static uint16_t supervision, flow, types;
  static uint32_t link_state;
  static LLM_LinkRecord* link;
  on_task(chip, [] {
    link = LLM_eptm.link;
    if (!link) return;
    peer0 = link->peer_addr[0];
    block = LLM_cmScanBlock;
    reason = link->disconnect_reason;
    supervision = link->lm ? link->lm->proc.supervision_timeout : 0xFFFF;
    link_state = link->lm ? link->lm->state_word : 0;
    flow = link->piconet ? link->piconet->lt_words[link->lt_addr & 7] : 0;
    slave_role = link->piconet ? link->piconet->role : 0;
    types = link->lm ? link->lm->proc.host_packet_types : 0;
  });
  ASSERT_NE(link, nullptr);
  EXPECT_NE(slave_role, 0) << "sub-command 0 makes a slave piconet's link";
  EXPECT_EQ(types, 0xFF1E) << "the test link's packet types";
  EXPECT_EQ(peer0, 0xC8);
  EXPECT_EQ(block, 0xFF);
  EXPECT_EQ(reason, 8);
  EXPECT_EQ(supervision, 0);
  EXPECT_EQ(link_state, 1u);
  EXPECT_EQ(flow, 0x41) << "in use, EDR ACL group";
  static bool context;
  static uint16_t restored;
  static uint8_t block_after;
  on_task(chip, [] {
    const uint16_t saved = LLM_eptm.saved_flow;
    SYS_DB_PiconetRecord* p = link->piconet;
    const uint8_t lt = link->lt_addr & 7;
    LLM_lmReleaseLink(link->link_index, 0x16, 0);
    context = SLC_testPkt != nullptr;
    restored = static_cast<uint16_t>(p && p->lt_words[lt] == saved);
    block_after = LLM_cmScanBlock;
  });
  EXPECT_FALSE(context) << "freed at test end";
  EXPECT_EQ(restored, 1);
  EXPECT_EQ(block_after, 0);
  // An enhanced LE transmitter test, then a master set-up.
  EXPECT_EQ(replies(bt_test::exchange(bt, eptm({28, 0, 0x25, 0}))), (std::vector<Bytes>{cc(0)}));
  EXPECT_EQ(replies(bt_test::exchange(bt, setup(4, 0, 0x01, 2), 2)), (std::vector<Bytes>{cs(0)}));
  // The master-side test link holds no LT_ADDR: LT_ADDR 1, which it took first, is
  // free again with no flow word and no entry.
  static bool on_own, slot_held, taken;
  static uint8_t lt, again;
  static uint16_t word1;
  on_task(chip, [] {
    link = LLM_eptm.link;
    SYS_DB_PiconetRecord* own = SYS_DB_piconets[SYS_DB_PICONETS - 1];
    on_own = link && link->piconet == own;
    lt = link ? link->lt_addr : 0xFF;
    taken = LLM_ltAddrAlloc(&again);
    word1 = own->lt_words[1];
    slot_held = link && own->lt_slots[1] == link->lm;
    if (taken) LLM_ltAddrRelease(again);
  });
  EXPECT_TRUE(on_own);
  EXPECT_EQ(lt, 0);
  ASSERT_TRUE(taken);
  EXPECT_EQ(again, 1);
  EXPECT_EQ(word1, 0);
  EXPECT_FALSE(slot_held);
  static bool config;
  static Bytes copied;
  on_task(chip, [] {
    config = LLM_eptm.test_config == LLM_eptm.config;
    copied.assign(LLM_eptm.config, LLM_eptm.config + SLC_TEST_CONFIG_BYTES);
  });
  EXPECT_TRUE(config);
  EXPECT_EQ(copied, Bytes(SLC_TestDefaultConfig, SLC_TestDefaultConfig + SLC_TEST_CONFIG_BYTES));
}

// LE Test End frees the context a test link set-up marked to be freed at test end
// (it answers status 0 and count 0, no LE test ran); the link stays, and its
// release afterwards gives the scans back. A second LE Test End finds nothing to free.
FW_TEST(Eptm, LeTestEndFreesTheMarkedContext) {
  bt_test::Bt bt(chip);
  const Bytes setup = eptm({0, 2, 0, 10, 20, 30, 78, 0x04, 0, 27, 0, 0x01, 0x22, 0x33, 0x44, 0x55, 0x66, 3, 0, 0});
  ASSERT_EQ(replies(bt_test::exchange(bt, setup)), (std::vector<Bytes>{cs(0)}));
  static bool context, marked, linked;
  auto look = [&] {
    on_task(chip, [] {
      context = SLC_testPkt != nullptr;
      marked = LLM_eptm.free_at_end != 0;
      linked = LLM_eptm.link != nullptr;
    });
  };
  look();
  ASSERT_TRUE(context);
  ASSERT_TRUE(marked);
  const Bytes end_cc = {0x0E, 6, 1, 0x1F, 0x20, 0, 0, 0};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::vector<Bytes> events = bt_test::exchange(bt, {0x1F, 0x20, 0});
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), end_cc);
    look();
    EXPECT_FALSE(context);
    EXPECT_FALSE(marked);
    EXPECT_TRUE(linked) << "the test link stays";
  }
  static uint8_t block;
  on_task(chip, [] {
    LLM_lmReleaseLink(LLM_eptm.link->link_index, 0x16, 0);
    block = LLM_cmScanBlock;
    linked = LLM_eptm.link != nullptr;
  });
  EXPECT_EQ(block, 0);
  EXPECT_FALSE(linked);
}

// A receive sequence takes its slot from byte 5 and listens on its channel byte;
// a slot above 7 is refused with 0x12.
FW_TEST(Eptm, ASequenceTakesItsSlotAndChannel) {
  bt_test::Bt bt(chip);
  Bytes cmd = receive_sequence({{4, 0, 10, 2}});
  cmd[4] = 40;  // channel
  cmd[5] = 9;
  EXPECT_EQ(replies(bt_test::exchange(bt, cmd)), (std::vector<Bytes>{cs(0x12)}));
  cmd[5] = 6;
  EXPECT_EQ(replies(bt_test::exchange(bt, cmd)), (std::vector<Bytes>{cs(0)}));
  static uint8_t channels[5], type;
  static uint16_t length;
  on_task(chip, [] {
    if (!SLC_testPkt) return;
    std::memcpy(channels, SLC_testPkt->channels, 5);
    type = SLC_testPkt->packet_type;
    length = SLC_testPkt->length;
  });
  EXPECT_EQ(Bytes(channels, channels + 5), Bytes(5, 42));
  EXPECT_EQ(type, 4) << "the first step's type";
  EXPECT_EQ(length, 10);
}

// Sub-command 5, the BR/EDR radio test: the platform's transmitter test starts
// with byte 6 as the packet code, byte 4 as the channel index (fixed channel
// index + 2), byte 5 as the radio channel, the word at bytes 8-11 as the pattern
// and byte 7 as the length; code 8 puts 0x78 in the test header's type byte.
FW_TEST(Eptm, TheRadioTestTakesEachParameterFromItsByte) {
  bt_test::Bt bt(chip);
  const auto events = bt_test::exchange(bt, eptm({5, 10, 33, 8, 27, 0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(replies(events), (std::vector<Bytes>{cc(0)}));
  static uint32_t radio, header, pattern;
  static uint8_t fixed;
  on_task(chip, [] {
    radio = PFAL_LC_testRadioChannel;
    fixed = PFAL_LC_Ctx.fixed_channel;
    header = pfal_xm_in(BB_XM_FHS);
    pattern = pfal_xm_in(BB_XM_FHS + 4);
  });
  EXPECT_EQ(radio, 33u);
  EXPECT_EQ(fixed, 12) << "channel index 10";
  EXPECT_EQ((header >> 8) & 0xFF, 0x78u) << "code 8";
  EXPECT_EQ(header >> 16, 27u) << "length";
  EXPECT_EQ(pattern, 0x11223344u);
}
