// The link controller's test functions and the test-mode packet context: the
// bit-error count through the synchronous test reception and the task-level
// count, the transmitter test's start, the channel power measurement of vendor
// command 0xFC0C sub 10, and the context's parameters, patterns and buffers.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "bt_hci_fixture.h"
#include "bt_services.h"
#include "bt_prbs9.h"
#include "firmware_test.h"
#include "llm_conndb.h"
#include "llm_test_task.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_rxchain.h"
#include "pfal_lc_testmode.h"
#include "pfal_rm_hw.h"
#include "slc_dut.h"
#include "slc_frame.h"
#include "slc_test_pkt.h"
#include "sys_util.h"

using bt_test::Bytes;

namespace {
constexpr uint64_t kMs = bt_test::kMs;

void on_task(sim::Chip& chip, std::function<void()> work) {
  EXPECT_TRUE(llm_test::run_on_test_task(chip, std::move(work), 100 * kMs));
}

// An independent PRBS9 (x^9 + x^5 + 1 from all ones), one bit at a time.
std::vector<uint8_t> prbs9_bitwise(size_t n) {
  std::vector<uint8_t> out(n, 0);
  uint16_t r = 0x1FF;
  for (size_t i = 0; i < 8 * n; ++i) {
    const uint16_t bit = r & 1;
    out[i / 8] = static_cast<uint8_t>(out[i / 8] | bit << (i % 8));
    const uint16_t stage5 = (r >> 4) & 1;
    r = static_cast<uint16_t>((r >> 1) | ((bit ^ stage5) << 8));
  }
  return out;
}

PFAL_LC_TestRecord g_record;
uint32_t g_stats[PFAL_LC_TEST_STAT_LINKS][PFAL_LC_TEST_STAT_WORDS];

// One received test packet through the frame interrupt's hand-over and the
// task-level count; the statistics words 4-6 of link 3 after it.
std::vector<uint32_t> count_errors(uint8_t scenario, uint8_t pattern, uint16_t expected, std::vector<uint8_t> payload) {
  g_record = {};
  g_record.scenario = scenario;
  g_record.pattern = pattern;
  g_record.expected_length = expected;
  g_record.row = 0;
  g_record.packet_code = 15;  // DH5: an ACL test packet
  g_record.link_index = 3;
  std::memset(g_stats, 0, sizeof g_stats);
  PFAL_LC_testRecord = &g_record;
  PFAL_LC_testStats = g_stats;
  for (size_t i = 0; i < payload.size(); ++i) out_byte(PFAL_BB_EXCHANGE + BB_XM_RX_PAYLOAD + i, payload[i]);
  SLC_frame.payload_length = static_cast<uint16_t>(payload.size());
  PFAL_LC_ResetRxFrame();
  PFAL_LC_QueueSyncTestRx();
  PFAL_LC_TestRxBitErrors();
  PFAL_LC_testRecord = nullptr;
  PFAL_LC_testStats = nullptr;
  return {g_stats[3][4], g_stats[3][5], g_stats[3][6]};
}
}  // namespace

FW_TEST(TestModeLc, ThePrbs9TableIsTheBitwiseSequence) {
  const std::vector<uint8_t> want = prbs9_bitwise(2 * BT_PRBS9_BYTES + 3);
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(BT_Prbs9Byte(i), want[i]) << i;
}

FW_TEST(TestModeLc, BitErrorsOfReceivedTestPackets) {
  bt_test::Bt bt(chip);
  const std::vector<uint8_t> prbs = prbs9_bitwise(300);
  auto flipped = [&](std::vector<uint8_t> v, std::vector<size_t> bits) {
    for (size_t b : bits) v[b / 8] ^= static_cast<uint8_t>(1u << (b % 8));
    return v;
  };
  struct Case {
    const char* what;
    uint8_t scenario, pattern;
    uint16_t expected;
    std::vector<uint8_t> payload;
    std::vector<uint32_t> words;  // 4, 5, 6
  };
  const std::vector<Case> cases = {
      {"27 bytes where 30 were expected", 3, 0xAA, 30, std::vector<uint8_t>(27, 0xAA), {24, 0, 0}},
      {"a word 0xAAAAAAAB", 3, 0xAA, 8, {0xAB, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}, {1, 1, 0}},
      {"a 2-byte tail AB AA", 3, 0xAA, 6, {0xAA, 0xAA, 0xAA, 0xAA, 0xAB, 0xAA}, {1, 0, 0}},
      {"a 2-byte tail AA AB", 3, 0xAA, 6, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAB}, {1, 0, 1}},
      {"the last byte", 1, 0x00, 5, {0, 0, 0, 0, 0x81}, {2, 0, 2}},
      {"PRBS9 without errors", 4, 0, 200, std::vector<uint8_t>(prbs.begin(), prbs.begin() + 200), {0, 0, 0}},
      {"PRBS9 with 5 flipped bits", 4, 0, 300, flipped(prbs, {0, 77, 1000, 1601, 2399}), {5, 1, 1}},
  };
  static std::vector<uint32_t> got;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    on_task(chip, [&c] { got = count_errors(c.scenario, c.pattern, c.expected, c.payload); });
    EXPECT_EQ(got, c.words);
  }
  // Two PRBS9 packets in a row: the second (its first chunk marked 2) restarts at FF C1 FB E8.
  static uint32_t second;
  on_task(chip, [&prbs] {
    (void)count_errors(4, 0, 40, std::vector<uint8_t>(prbs.begin(), prbs.begin() + 40));
    const std::vector<uint32_t> w = count_errors(4, 0, 40, std::vector<uint8_t>(prbs.begin(), prbs.begin() + 40));
    second = w[0];
  });
  EXPECT_EQ(second, 0u);
  // A chunk whose length claims its whole buffer and 4 bytes more is counted over
  // the buffer's own payload only (all of it the pattern: no error).
  static uint32_t clipped;
  on_task(chip, [] {
    g_record = {};
    g_record.scenario = 3;
    g_record.pattern = 0xAA;
    g_record.packet_code = 15;
    g_record.link_index = 3;
    std::memset(g_stats, 0, sizeof g_stats);
    PFAL_LC_testRecord = &g_record;
    PFAL_LC_testStats = g_stats;
    PFAL_LC_ResetRxFrame();
    uint8_t* b = PFAL_LC_TakeRxBuffer();
    const uint32_t size = b ? BT_BufHeader(b)->owner->payload_size : 0;
    if (b) {
      std::memset(b, 0xAA, size);
      const uint32_t claim = size;  // the header's 4 bytes too many
      b[0] = PFAL_LC_CHUNK_FIRST, b[1] = 3, b[2] = static_cast<uint8_t>(claim), b[3] = static_cast<uint8_t>(claim >> 8);
      BT_BufQueuePut(b, &g_record.rx_queue);
    }
    PFAL_LC_TestRxBitErrors();
    clipped = b ? g_stats[3][4] : 0xFFFFFFFF;
    PFAL_LC_testRecord = nullptr;
    PFAL_LC_testStats = nullptr;
  });
  EXPECT_EQ(clipped, 0u);
}

FW_TEST(TestModeLc, TheTransmitterTestStart) {
  bt_test::Bt bt(chip);
  static uint32_t header, gather, rate;
  on_task(chip, [] {
    PFAL_LC_StartTestMode(8, 20, 22, 0x0F0F0F0F, 54);
    header = pfal_xm_in(BB_XM_FHS);
    gather = pfal_xm_in(BB_XM_TX_GATHER);
    rate = pfal_rm_rate;
  });
  EXPECT_EQ(header >> 8 & 0xFF, 0x78u);  // the header's type byte
  EXPECT_EQ(header >> 16, 54u);
  EXPECT_EQ(gather, pfal_bb_gather_entry(8, BB_XM_FHS));
  EXPECT_EQ(rate, 1u);
  EXPECT_EQ(chip.bt_baseband().latch(BB_FIXED_CHANNEL), 22u);
  EXPECT_EQ(chip.bt_baseband().latch(0x050), 0x7FFFu);
  ASSERT_EQ(chip.bt_baseband().test_starts().size(), 1u);
  EXPECT_EQ(chip.bt_baseband().test_starts()[0].channel, 20u);
  EXPECT_EQ(chip.bt_baseband().test_starts()[0].pattern_word, 0x0F0F0F0Fu);
  // The start acknowledges event 4 only: a clock tick left pending (bit 0) stays pending.
  on_task(chip, [] { pfal_bb_out(BB_INT_ENABLE, 0); });
  chip.run_for(kMs);
  static uint32_t before, after;
  on_task(chip, [] {
    before = pfal_bb_in(BB_INT_STATUS);
    PFAL_LC_StartTestMode(8, 20, 22, 0x0F0F0F0F, 54);
    after = pfal_bb_in(BB_INT_STATUS);
  });
  EXPECT_EQ(before & 1, 1u);
  EXPECT_EQ(after & 1, 1u);
}

FW_TEST(TestModeLc, ChannelPowerThroughTheVendorCommand) {
  bt_test::Bt bt(chip);
  sim::BtBaseband& bb = chip.bt_baseband();
  bb.set_channel_energy(0, 0x40);
  bb.set_channel_energy(40, 0x2000);
  bb.set_channel_energy(78, 0x400);
  auto measure = [&](uint8_t channel, uint8_t count) {
    const Bytes cmd = {0x0C, 0xFC, 3, 10, channel, count};
    const auto events = bt_test::exchange(bt, cmd);
    EXPECT_FALSE(events.empty());
    return events.empty() ? Bytes{} : events[0];
  };
  static int8_t db[3];
  on_task(chip, [] {
    db[0] = SYS_LevelToDb(0x40);
    db[1] = SYS_LevelToDb(0x2000);
    db[2] = SYS_LevelToDb(0x400);
  });
  static uint8_t level_before;
  on_task(chip, [] { level_before = PFAL_RM_HW_state.level; });
  struct Case {
    uint8_t channel, count;
    size_t pairs;
    uint32_t measured;  // the channel index the radio sampled
    int8_t db;
  };
  const Case cases[] = {{1, 0, 1, 0, db[0]}, {42, 1, 1, 40, db[1]}, {42, 5, 2, 40, db[1]}, {90, 0, 1, 78, db[2]}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "channel " << int{c.channel} << " count " << int{c.count});
    const size_t before = bb.power_channels().size();
    const Bytes e = measure(c.channel, c.count);
    EXPECT_EQ(e, (Bytes{0x0E, 6, 1, 0x0C, 0xFC, 0, 10, static_cast<uint8_t>(c.db)}));
    ASSERT_EQ(bb.power_channels().size(), before + c.pairs);
    EXPECT_EQ(bb.power_channels().back(), c.measured);
  }
  EXPECT_NE(db[0], db[1]);
  static uint8_t level_after;
  on_task(chip, [] { level_after = PFAL_RM_HW_state.level; });
  EXPECT_EQ(level_after, level_before);
  // The measurement runs in fixed-channel mode (bit 6), not with encryption (bit 7).
  static uint32_t mode;
  on_task(chip, [] {
    pfal_bb_out(BB_MODE, 0);
    (void)PFAL_LC_MeasureChannelPower(5, 0);
    mode = pfal_bb_in(BB_MODE);
  });
  EXPECT_EQ(mode & 0xC0, 0x40u);
}

FW_TEST(TestModeContext, ParametersPatternsAndBuffers) {
  bt_test::Bt bt(chip);
  static uint8_t status, state, poll, freq, pattern, whitening;
  static uint32_t count_too_long, count_ok;
  static std::vector<uint8_t> filled;
  on_task(chip, [] {
    SLC_TestPktCtx* c = SLC_TestPkt_AllocContext();
    ASSERT_NE(c, nullptr);
    // {link index, length, opcode, scenario, hopping, tx, rx, power, poll, type, length}
    const uint8_t transmit[12] = {1, 10, 57 << 1, 4, 0, 10, 11, 0, 0, 0x0F, 100, 0};
    status = SLC_TestPkt_Configure(nullptr, transmit);
    poll = c->poll_period;
    freq = c->tx_freq;
    pattern = c->pattern;
    whitening = c->whitening;
    SLC_TestPkt_Frame();
    filled.assign(c->buffers[0], c->buffers[0] + c->lengths[0]);
    count_ok = c->count;
    // A length no four payload buffers hold leaves none.
    count_too_long = SLC_TestPkt_AllocPayload(4 * LLM_generalPools[LLM_GENERAL_POOL_COUNT - 1]->payload_size + 1, c)
                         ? 99
                         : c->count;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(poll, 1);  // poll period 0 is stored as 1
  EXPECT_EQ(freq, 12);
  EXPECT_EQ(pattern, 0x00);
  EXPECT_EQ(whitening, 0);
  EXPECT_EQ(count_ok, 1u);
  EXPECT_EQ(filled, prbs9_bitwise(100));
  EXPECT_EQ(count_too_long, 0u);
  EXPECT_EQ(chip.bt_baseband().latch(BB_FIXED_CHANNEL), 12u);
  EXPECT_TRUE(chip.bt_baseband().latch(BB_MODE) & 0x40);

  // A frequency index past the band is refused (invalid LMP parameters), nothing stored, the test paused.
  on_task(chip, [] {
    const uint8_t bad[12] = {1, 10, 57 << 1, 3, 0, 79, 11, 0, 5, 0x03, 17, 0};
    status = SLC_TestPkt_Configure(nullptr, bad);
    state = SLC_testState;
    freq = SLC_testPkt->tx_freq;
    pattern = SLC_testPkt->scenario;
  });
  EXPECT_EQ(status, 0x1E);
  EXPECT_EQ(state, SLC_TEST_PAUSED);
  EXPECT_EQ(freq, 12);
  EXPECT_EQ(pattern, 4);

  // Scenario 0xFF ends the test: the state is off and 0xDF goes to 0xFB3201A4.
  on_task(chip, [] {
    pfal_bb_out(BB_REG_1A4, 0xFF);
    // Exit needs only the scenario: its other bytes are not checked.
    const uint8_t exit_test[12] = {1, 10, 57 << 1, 0xFF, 0, 200, 200, 0, 0, 0, 0, 0};
    status = SLC_TestPkt_Configure(nullptr, exit_test);
    SLC_TestPkt_Apply();
    state = SLC_testState;
    SLC_TestPkt_FreeContext();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(state, SLC_TEST_OFF);
  EXPECT_EQ(chip.bt_baseband().latch(BB_REG_1A4), 0xDFu);
  EXPECT_EQ(chip.bt_baseband().latch(BB_REG_1A0) & 0x18, 0u);  // whitening on again
}

// The link manager's LE test takes the one context (SLC_ANT_AllocContext) while a
// transmitter test holds payload buffers: the same context comes back cleared, and
// the buffers go back to their pool instead of being lost.
FW_TEST(TestModeContext, TakingTheContextAgainGivesItsBuffersBack) {
  bt_test::Bt bt(chip);
  static uint32_t held, free_before, free_after, count_after;
  static bool same;
  on_task(chip, [] {
    SLC_TestPktCtx* c = SLC_TestPkt_AllocContext();
    ASSERT_NE(c, nullptr);
    const BT_BufPool* pool = LLM_generalPools[LLM_GENERAL_POOL_COUNT - 1];
    free_before = pool->free_count;
    ASSERT_EQ(SLC_TestPkt_AllocPayload(2u * pool->payload_size, c), 1u);
    held = free_before - pool->free_count;
    same = SLC_ANT_AllocContext() == c;
    free_after = pool->free_count;
    count_after = c->count;
    SLC_ANT_FreeContext();
  });
  EXPECT_EQ(held, 2u);
  EXPECT_TRUE(same);
  EXPECT_EQ(count_after, 0u);
  EXPECT_EQ(free_after, free_before);
}

FW_TEST(TestModeContext, TheScenariosPatternsAndWhitening) {
  bt_test::Bt bt(chip);
  struct Case {
    uint8_t scenario, pattern, whitening, state;
  };
  const Case cases[] = {{1, 0x00, 0, SLC_TEST_TRANSMIT}, {2, 0xFF, 0, SLC_TEST_TRANSMIT},
                        {3, 0xAA, 0, SLC_TEST_TRANSMIT}, {9, 0xF0, 0, SLC_TEST_TRANSMIT},
                        {5, 0x00, 1, SLC_TEST_LOOPBACK}, {7, 0x00, 0, SLC_TEST_LOOPBACK}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.scenario});
    static uint8_t pattern, whitening, state;
    static uint8_t sc;
    sc = c.scenario;
    on_task(chip, [] {
      SLC_TestPktCtx* x = SLC_TestPkt_AllocContext();
      const uint8_t p[12] = {1, 10, 57 << 1, sc, 1, 0, 0, 0, 1, 0x04, 27, 0};
      (void)SLC_TestPkt_Configure(nullptr, p);
      SLC_TestPkt_Apply();
      pattern = x->pattern;
      whitening = x->whitening;
      state = SLC_testState;
      SLC_TestPkt_FreeContext();
    });
    EXPECT_EQ(pattern, c.pattern);
    EXPECT_EQ(whitening, c.whitening);
    EXPECT_EQ(state, c.state);
  }
}

// Every defined test packet type carries the BR/EDR type's own numbers: its
// largest payload, voice bytes, slots, class, payload header bytes and modulation
// (0 GFSK, 1 pi/4-DQPSK, 2 8DPSK).
FW_TEST(TestModeContext, ThePacketTypesAreTheBrEdrTypes) {
  struct Row {
    const char* name;
    uint8_t group, code;
    uint16_t max, voice;
    uint8_t slots, cls, header, rate;
  };
  const Row rows[] = {
      {"NULL", 0, 0, 0, 0, 1, SLC_PKT_NULL, 0, 0},      {"POLL", 0, 1, 0, 0, 1, SLC_PKT_POLL, 0, 0},
      {"FHS", 0, 2, 18, 0, 1, SLC_PKT_FHS, 0, 0},       {"DM1", 0, 3, 17, 0, 1, SLC_PKT_ACL, 1, 0},
      {"DH1", 0, 4, 27, 0, 1, SLC_PKT_ACL, 1, 0},       {"HV1", 0, 5, 10, 10, 1, SLC_PKT_HV, 0, 0},
      {"HV2", 0, 6, 20, 20, 1, SLC_PKT_HV, 0, 0},       {"HV3", 0, 7, 30, 30, 1, SLC_PKT_HV, 0, 0},
      {"DV", 0, 8, 19, 10, 1, SLC_PKT_DV, 1, 0},        {"AUX1", 0, 9, 29, 0, 1, SLC_PKT_AUX1, 1, 0},
      {"DM3", 0, 10, 121, 0, 3, SLC_PKT_ACL, 2, 0},     {"DH3", 0, 11, 183, 0, 3, SLC_PKT_ACL, 2, 0},
      {"DM5", 0, 14, 224, 0, 5, SLC_PKT_ACL, 2, 0},     {"DH5", 0, 15, 339, 0, 5, SLC_PKT_ACL, 2, 0},
      {"EDR NULL", 1, 0, 0, 0, 1, SLC_PKT_NULL, 0, 0},  {"EDR POLL", 1, 1, 0, 0, 1, SLC_PKT_POLL, 0, 0},
      {"EDR DM1", 1, 3, 17, 0, 1, SLC_PKT_ACL, 1, 0},   {"2-DH1", 1, 4, 54, 0, 1, SLC_PKT_ACL, 2, 1},
      {"3-DH1", 1, 8, 83, 0, 1, SLC_PKT_ACL, 2, 2},     {"2-DH3", 1, 10, 367, 0, 3, SLC_PKT_ACL, 2, 1},
      {"3-DH3", 1, 11, 552, 0, 3, SLC_PKT_ACL, 2, 2},   {"2-DH5", 1, 14, 679, 0, 5, SLC_PKT_ACL, 2, 1},
      {"3-DH5", 1, 15, 1021, 0, 5, SLC_PKT_ACL, 2, 2},  {"eSCO NULL", 2, 0, 0, 0, 1, SLC_PKT_NULL, 0, 0},
      {"eSCO POLL", 2, 1, 0, 0, 1, SLC_PKT_POLL, 0, 0}, {"2-EV3", 2, 6, 60, 60, 1, SLC_PKT_EV, 0, 1},
      {"3-EV3", 2, 7, 90, 90, 1, SLC_PKT_EV, 0, 2},     {"2-EV5", 2, 12, 360, 360, 3, SLC_PKT_EV, 0, 1},
      {"3-EV5", 2, 13, 540, 540, 3, SLC_PKT_EV, 0, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SLC_TestPktCtx c{};
    c.packet_type = static_cast<uint8_t>(r.group << 4 | r.code);
    const SLC_TestPktType& t = SLC_TestPkt_Type(&c);
    EXPECT_EQ(t.max_length, r.max);
    EXPECT_EQ(t.voice_bytes, r.voice);
    EXPECT_EQ(t.slots, r.slots);
    EXPECT_EQ(t.type_class, r.cls);
    EXPECT_EQ(t.header_bytes, r.header);
    EXPECT_EQ(t.rate, r.rate);
  }
  // No BR/EDR type has codes 12 and 13 of the basic-rate and EDR ACL groups.
  for (uint8_t group : {0, 1})
    for (uint8_t code : {12, 13}) {
      SLC_TestPktCtx c{};
      c.packet_type = static_cast<uint8_t>(group << 4 | code);
      EXPECT_EQ(SLC_TestPkt_Type(&c).type_class, 0) << int{group} << "/" << int{code};
      EXPECT_EQ(SLC_TestPkt_Type(&c).max_length, 0) << int{group} << "/" << int{code};
    }
}

// A synchronous loopback of the basic-rate group (6, 8) sends the type's largest
// payload whatever length the tester asked for; an EDR type or an ACL loopback
// keeps the asked length.
FW_TEST(TestModeContext, ScoLoopbacksTakeTheTypesLargestPayload) {
  bt_test::Bt bt(chip);
  struct Case {
    uint8_t scenario, type;
    uint16_t length;
  };
  const Case cases[] = {{6, 0x07, 30}, {8, 0x05, 10}, {6, 0x0F, 339}, {8, 0x08, 19},
                        {5, 0x07, 7},  {7, 0x05, 7},  {6, 0x27, 7},   {8, 0x1F, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scenario " << int{c.scenario} << " type 0x" << std::hex << int{c.type});
    static uint8_t sc, type;
    static uint16_t length;
    sc = c.scenario, type = c.type;
    on_task(chip, [] {
      SLC_TestPktCtx* x = SLC_TestPkt_AllocContext();
      const uint8_t p[12] = {1, 10, 57 << 1, sc, 1, 0, 0, 0, 1, type, 7, 0};
      (void)SLC_TestPkt_Configure(nullptr, p);
      length = x->length;
      SLC_TestPkt_FreeContext();
    });
    EXPECT_EQ(length, c.length);
  }
}

// The payload fill: the pattern byte, or the PRBS9 sequence for scenario 4 and for
// a loopback (5 to 8) whose test state byte is 0xB0; a transmit scenario keeps its
// pattern whatever the state byte.
FW_TEST(TestModeContext, WhichPayloadsArePseudoRandom) {
  bt_test::Bt bt(chip);
  struct Case {
    uint8_t scenario, state;
    bool prbs;
    uint8_t pattern;  // when not PRBS9
  };
  const Case cases[] = {{4, SLC_TEST_TRANSMIT, true, 0},  {5, 0xB0, true, 0},   {8, 0xB0, true, 0},
                        {5, SLC_TEST_LOOPBACK, false, 0}, {1, 0xB0, false, 0},  {9, 0xB0, false, 0xF0},
                        {3, 0xB0, false, 0xAA}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scenario " << int{c.scenario} << " state 0x" << std::hex << int{c.state});
    static uint8_t sc, st, pattern;
    static std::vector<uint8_t> filled;
    sc = c.scenario, st = c.state;
    pattern = c.pattern;
    on_task(chip, [] {
      SLC_TestPktCtx* x = SLC_TestPkt_AllocContext();
      x->scenario = sc;
      x->pattern = pattern;
      SLC_testState = st;
      filled.clear();
      if (SLC_TestPkt_AllocPayload(40, x)) {
        SLC_TestPkt_FillPayload(x);
        for (uint32_t i = 0; i < x->count; ++i) filled.insert(filled.end(), x->buffers[i], x->buffers[i] + x->lengths[i]);
      }
      SLC_TestPkt_FreeContext();
    });
    EXPECT_EQ(filled, c.prbs ? prbs9_bitwise(40) : std::vector<uint8_t>(40, c.pattern));
  }
}

// The reset and the fixed-channel apply touch bit 2 of the test flags alone: the
// loopback's answer state in the high nibble and the other low bits stay. Freeing
// the context clears them all.
FW_TEST(TestModeContext, TheResetAndHoppingClearOnlyTheSingleFrequencyFlag) {
  bt_test::Bt bt(chip);
  static uint8_t after_reset, after_fixed, after_hopping, after_free, state_after_free;
  on_task(chip, [] {
    SLC_TestPktCtx* c = SLC_TestPkt_AllocContext();
    SLC_testFlags = 0x37;
    SLC_TestPkt_Reset();
    after_reset = SLC_testFlags;
    c->scenario = 1;
    c->hopping = 0;
    c->tx_freq = 30;
    SLC_testFlags = 0x31;
    SLC_TestPkt_Apply();
    after_fixed = SLC_testFlags;
    c->hopping = 1;
    SLC_TestPkt_Apply();
    after_hopping = SLC_testFlags;
    SLC_testState = SLC_TEST_TRANSMIT;
    SLC_TestPkt_FreeContext();
    after_free = SLC_testFlags;
    state_after_free = SLC_testState;
  });
  EXPECT_EQ(after_reset, 0x33);
  EXPECT_EQ(after_fixed, 0x35);
  EXPECT_EQ(after_hopping, 0x31);
  EXPECT_EQ(after_free, 0) << "freeing the context clears the test state and flags";
  EXPECT_EQ(state_after_free, SLC_TEST_OFF);
}

// Without a context nothing is configured (result 0), and without payload buffers
// to take no payload is allocated.
FW_TEST(TestModeContext, NoContextOrNoPoolGivesZero) {
  bt_test::Bt bt(chip);
  static uint32_t test_cmd, eptm_cmd, no_pool;
  on_task(chip, [] {
    SLC_TestPkt_FreeContext();
    uint8_t cmd[24] = {0x04, 0xFC, 20, 1, 4, 0, 10, 20, 30, 78, 0x03, 0, 17, 0, 1, 2, 3, 4, 5, 6, 1, 1, 0, 0};
    test_cmd = SLC_TestPkt_ConfigureFromTestCmd(nullptr, cmd);
    const uint8_t seq[12] = {0x04, 0xFC, 9, 33, 5, 1, 1, 2, 3, 4, 5, 6};
    eptm_cmd = SLC_TestPkt_ConfigureFromEptmCmd(nullptr, seq);
    SLC_TestPktCtx* c = SLC_TestPkt_AllocContext();
    BT_BufPool*& pool = LLM_generalPools[LLM_GENERAL_POOL_COUNT - 1];
    BT_BufPool* saved = pool;
    pool = nullptr;
    no_pool = SLC_TestPkt_AllocPayload(27, c) ? 1 : c->count + 10;
    pool = saved;
    SLC_TestPkt_FreeContext();
  });
  EXPECT_EQ(test_cmd, 0u);
  EXPECT_EQ(eptm_cmd, 0u);
  EXPECT_EQ(no_pool, 10u);
}

// The transmit descriptor of a test packet: the piconet's access code, eight bytes
// from 0x004, as the first gather entry, the payload header, then the payload
// copied to 0x014 as the third.
FW_TEST(TestModeContext, TheTransmitDescriptorCarriesTheAccessCodeAndPayload) {
  bt_test::Bt bt(chip);
  static std::vector<uint8_t> code, data;
  static uint32_t first, third;
  on_task(chip, [] {
    static SYS_DB_PiconetRecord p;
    static LLM_LinkRecord link;
    p = *SYS_DB_piconets[3];
    for (uint32_t i = 0; i < 8; ++i) p.access_code.sync_word[i] = static_cast<uint8_t>(0x31 + 7 * i);
    link = {};
    link.piconet = &p;
    link.link_index = 0xFF;  // no ACL link state: sequence bit 0
    const uint8_t payload[5] = {9, 8, 7, 6, 5};
    SLC_TestPkt_BuildTxDescriptor(&link, payload, sizeof payload);
    code.clear();
    data.clear();
    for (uint32_t i = 0; i < 8; ++i) code.push_back(in_byte(PFAL_BB_EXCHANGE + BB_XM_ACCESS_CODE + i));
    for (uint32_t i = 0; i < 5; ++i) data.push_back(in_byte(PFAL_BB_EXCHANGE + BB_XM_TX_DATA + i));
    first = pfal_xm_in(BB_XM_TX_GATHER);
    third = pfal_xm_in(BB_XM_TX_GATHER + 8);
  });
  std::vector<uint8_t> want;
  for (uint32_t i = 0; i < 8; ++i) want.push_back(static_cast<uint8_t>(0x31 + 7 * i));
  EXPECT_EQ(code, want);
  EXPECT_EQ(data, (std::vector<uint8_t>{9, 8, 7, 6, 5}));
  EXPECT_EQ(first, pfal_bb_gather_entry(8, BB_XM_ACCESS_CODE));
  EXPECT_EQ(third, pfal_bb_gather_entry(5, BB_XM_TX_DATA));
}

FW_TEST(TestModeContext, Match2AndXor55) {
  const uint8_t b[2] = {0x12, 0x34};
  EXPECT_EQ(SLC_TestPkt_Match2(b, 0x12, 0x34), 1u);
  EXPECT_EQ(SLC_TestPkt_Match2(b, 0x12, 0x35), 0u);
  EXPECT_EQ(SLC_TestPkt_Match2(b, 0x13, 0x34), 0u);
  EXPECT_EQ(SLC_TestPkt_Match2(nullptr, 0, 0), 0u);
  uint8_t x[3] = {0x00, 0x55, 0xF0};
  SLC_TestPkt_Xor55(x, 2);
  EXPECT_EQ(std::vector<uint8_t>(x, x + 3), (std::vector<uint8_t>{0x55, 0x00, 0xF0}));
}

FW_TEST(TestModeContext, AnEnhancedTestSlotAboveSevenIsRefused) {
  bt_test::Bt bt(chip);
  static uint32_t ok, refused;
  static uint8_t channels[5], scenario;
  on_task(chip, [] {
    SLC_TestPktCtx* c = SLC_TestPkt_AllocContext();
    // Set-up: kind, five frequencies, type, group, length, BD_ADDR, slot, opcode, mode.
    uint8_t cmd[24] = {0x04, 0xFC, 20, 1, 4, 0, 10, 20, 30, 78, 0x03, 0, 17, 0, 1, 2, 3, 4, 5, 6, 7, 1, 0, 0};
    ok = SLC_TestPkt_ConfigureFromTestCmd(nullptr, cmd);
    for (int i = 0; i < 5; ++i) channels[i] = c->channels[i];
    scenario = c->scenario;
    cmd[20] = 8;
    refused = SLC_TestPkt_ConfigureFromTestCmd(nullptr, cmd);
    SLC_TestPkt_FreeContext();
  });
  EXPECT_EQ(ok, 1u);
  EXPECT_EQ(refused, 0u);
  EXPECT_EQ(std::vector<uint8_t>(channels, channels + 5), (std::vector<uint8_t>{2, 12, 22, 32, 80}));
  EXPECT_EQ(scenario, 4);  // payload kind 4: PRBS9
}

// The link controller's test reception of a 300-byte payload: one HCI event of
// code 20 on the command port, its parameters cut to what one event holds (the
// length byte, then the first 254 bytes), nothing on the ANT ports. Three
// receptions in a row with no other event between them (one more than the large
// event buffers) all reach the host: the report is written with the events, not
// left in the queue until some later event writes it.
FW_TEST(TestModeLc, TheLcTestReportIsOneCappedHciEvent) {
  bt_test::Bt bt(chip);
  constexpr int kReports = 3;
  for (int r = 0; r < kReports; ++r) {
    on_task(chip, [] {
      for (uint32_t i = 0; i < 300; ++i)
        out_byte(PFAL_BB_EXCHANGE + BB_XM_RX_PAYLOAD + i, static_cast<uint8_t>(i * 7));
      BT_BufLock();
      SLC_frame.flags = SLC_FF_HEADER_OK | SLC_FF_PAYLOAD_OK | SLC_FF_POST_RX;
      SLC_frame.payload_length = 300;
      PFAL_LC_rxPending = 1;
      (void)SLC_LcTestReport(nullptr);
      BT_BufUnlock();
    });
    chip.run_for(20 * kMs);
  }
  bt.host.collect();
  std::vector<Bytes> reports;
  for (const Bytes& e : bt.host.events)
    if (e[0] == 20) reports.push_back(e);
  ASSERT_EQ(reports.size(), static_cast<size_t>(kReports));
  for (const Bytes& e : reports) {
    ASSERT_EQ(e[1], 255);
    ASSERT_EQ(e.size(), 257u);
    EXPECT_EQ(e[2], static_cast<uint8_t>(300));
    for (uint32_t i = 0; i < 254; ++i) ASSERT_EQ(e[3 + i], static_cast<uint8_t>(i * 7)) << i;
  }
  EXPECT_TRUE(bt.host.ant_events.empty());
}

// The receive set-up of a synchronous test packet: the voice part of an HV or DV
// test packet is gathered to 0xC94 with the type's voice length, and the test
// record's length word goes to 0x0D8; an ACL test packet leaves both alone.
// A single-frequency test on a record that does not hop: the transmit set-up takes
// the test's transmit channel, the receive set-up its receive channel; packet
// classes 2 and 3 (POLL, ACL) set bit 2 of 0x1A0, the others clear it.
FW_TEST(TestModeLc, FixedChannelSetUpsTakeTheirOwnChannel) {
  bt_test::Bt bt(chip);
  static uint32_t tx_channel, rx_channel, tx_1a0, rx_1a0, mode;
  on_task(chip, [] {
    static SLC_TestPktCtx ctx;
    ctx = {};
    ctx.s_hopping = 0;
    ctx.s_tx_freq = 12;
    ctx.s_rx_freq = 40;
    SLC_TestPktCtx* saved = SLC_testPkt;
    const uint8_t flags = SLC_testFlags;
    SLC_testPkt = &ctx;
    SLC_testFlags = 0x04;
    ctx.packet_type = 0x04;  // DH1: ACL
    PFAL_LC_SetupFixedChannelTx();
    tx_channel = pfal_bb_in(BB_FIXED_CHANNEL);
    tx_1a0 = pfal_bb_in(BB_REG_1A0) >> 2 & 1;
    mode = pfal_bb_in(BB_MODE);
    ctx.packet_type = 0x07;  // HV3
    PFAL_LC_SetupFixedChannelRx();
    rx_channel = pfal_bb_in(BB_FIXED_CHANNEL);
    rx_1a0 = pfal_bb_in(BB_REG_1A0) >> 2 & 1;
    SLC_testPkt = saved;
    SLC_testFlags = flags;
  });
  EXPECT_EQ(tx_channel, 12u);
  EXPECT_EQ(rx_channel, 40u);
  EXPECT_EQ(tx_1a0, 1u);
  EXPECT_EQ(rx_1a0, 0u);
  EXPECT_EQ(mode >> 6 & 1, 1u);
}

FW_TEST(TestModeLc, TheSynchronousTestReceiveSetUp) {
  bt_test::Bt bt(chip);
  struct Case {
    uint8_t code;
    uint16_t voice;  // bytes; 0: none
    const char* what;
    bool loopback = false;  // a loopback also keeps a DV's voice field of any test type
  };
  for (const Case c : {Case{7, 30, "HV3"}, Case{8, 10, "DV"}, Case{4, 0, "DH1"}, Case{4, 10, "DH1 looped", true},
                       Case{7, 30, "HV3 looped", true}}) {
    static uint8_t code, state;
    static uint32_t entry, length_word;
    code = c.code;
    state = c.loopback ? SLC_TEST_LOOPBACK : SLC_TEST_OFF;
    on_task(chip, [] {
      pfal_xm_out(BB_XM_RX_GATHER_VOICE, 0xDEADBEEF);
      pfal_bb_out(BB_REG_0D8, 0);
      g_record = {};
      g_record.row = 0;
      g_record.packet_code = code;
      g_record.packet_length = 0x00540036;
      PFAL_LC_testRecord = &g_record;
      SLC_testState = state;
      PFAL_LC_SetupTestSyncRx();
      SLC_testState = SLC_TEST_OFF;
      PFAL_LC_testRecord = nullptr;
      entry = pfal_xm_in(BB_XM_RX_GATHER_VOICE);
      length_word = pfal_bb_in(BB_REG_0D8);
    });
    if (c.voice) {
      EXPECT_EQ(entry, pfal_bb_gather_entry(c.voice, 0x0C94)) << c.what;
      // The synchronous length word belongs to the synchronous types alone.
      EXPECT_EQ(length_word, c.code == 4 ? 0u : 0x00540036u) << c.what;
    } else {
      EXPECT_EQ(entry, 0xDEADBEEFu) << c.what;
      EXPECT_EQ(length_word, 0u) << c.what;
    }
  }
}
