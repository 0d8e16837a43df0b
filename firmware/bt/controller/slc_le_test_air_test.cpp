// The LE transmitter and receiver tests on the simulated air: the receiver
// test's count of a tester's packets in register 0x374, its stop right after the
// start, the transmitter test's PRBS9 packets through the test job, the test
// descriptors and the chain of mode 9, heard and counted by a device, and a
// receiver test stopped before its first window leaving register 0x1E4 as it was.
#include <gtest/gtest.h>

#include <vector>

#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "le_ll_test_component.h"
#include "llm_test_task.h"
#include "peer_bt_le.h"
#include "pfal_lc.h"
#include "pfal_lc_le.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_states.h"
#include "slc_le.h"
#include "slc_scheduler.h"
#include "slc_test_pkt.h"
#include "bt_trace.h"
#include "diag_test_support.h"

namespace {

constexpr uint64_t kMs = bt_test::kMs;
constexpr std::array<uint8_t, 6> kTester = {0x01, 0x02, 0x03, 0x04, 0x05, 0xC6};
le_ll_test::Component g_ll;

void on_task(sim::Chip& chip, std::function<void()> work) {
  EXPECT_TRUE(llm_test::run_on_test_task(chip, std::move(work), 100 * kMs));
}

}  // namespace

FW_TEST(LeTestAir, TheReceiverTestCountsTheTestersPackets) {
  bt_test::Bt bt(chip);
  sim::BtLeDevice tester(chip.bt_baseband(), {kTester, false, ""});
  static uint16_t right_after, counted;
  on_task(chip, [] {
    SLC_SchedulerStop();
    PFAL_LC_StopBaseband();  // the receiver test alone on the baseband
    PFAL_LC_StartLeTest(19);
    right_after = PFAL_LC_StopLeTest();
  });
  EXPECT_EQ(right_after, 0);
  // The tester sends a 37-byte PRBS9 packet into the receiver's window.
  std::vector<uint8_t> pdu = {0x00, 37};
  const std::vector<uint8_t> prbs = le_ll_test::Component::prbs9(37);
  pdu.insert(pdu.end(), prbs.begin(), prbs.end());
  tester.send_test_packets(40, pdu);
  on_task(chip, [] { PFAL_LC_StartLeTest(19); });
  chip.run_for(30 * kMs);
  on_task(chip, [] { counted = PFAL_LC_StopLeTest(); });
  const size_t sent = tester.sent().size();
  EXPECT_GT(counted, 20);
  EXPECT_GE(counted + 1u, sent);
  EXPECT_LE(counted, sent);
  EXPECT_EQ(chip.bt_baseband().latch(0x380), 40u);
  // Stopped, it counts nothing more.
  chip.run_for(10 * kMs);
  EXPECT_EQ(tester.sent().size(), sent);
}

FW_TEST(LeTestAir, TheTransmitterTestSendsPrbs9OnTheTestChannel) {
  bt_test::Bt bt(chip);
  sim::BtLeDevice counter(chip.bt_baseband(), {kTester, false, ""});
  const std::vector<uint8_t> prbs = le_ll_test::Component::prbs9(37);
  // The published start of the sequence.
  EXPECT_EQ(std::vector<uint8_t>(prbs.begin(), prbs.begin() + 8),
            (std::vector<uint8_t>{0xFF, 0xC1, 0xFB, 0xE8, 0x4C, 0x90, 0x72, 0x8B}));
  static std::vector<uint8_t> payload;
  payload = prbs;
  on_task(chip, [] { EXPECT_TRUE(g_ll.start_test(6, 7, 0x00, payload)); });
  chip.run_for(50 * kMs);
  const uint32_t heard = counter.test_packets_heard();
  EXPECT_GT(heard, 20u);
  std::vector<uint8_t> want = {0x00, 37};
  want.insert(want.end(), prbs.begin(), prbs.end());
  EXPECT_EQ(counter.last_test_pdu(), want);
  EXPECT_EQ(counter.last_test_rf(), 16u);  // channel 7: 2416 MHz
  // A pattern of 0x0F bytes (payload type 1) on another channel.
  on_task(chip, [] { g_ll.stop_test(); });
  chip.run_for(10 * kMs);
  const uint32_t after_stop = counter.test_packets_heard();
  chip.run_for(20 * kMs);
  EXPECT_EQ(counter.test_packets_heard(), after_stop);
  payload.assign(10, 0x0F);
  on_task(chip, [] { EXPECT_TRUE(g_ll.start_test(6, 39, 0x01, payload)); });
  chip.run_for(20 * kMs);
  EXPECT_GT(counter.test_packets_heard(), after_stop);
  EXPECT_EQ(counter.last_test_pdu(), (std::vector<uint8_t>{0x01, 10, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F,
                                                           0x0F, 0x0F}));
  EXPECT_EQ(counter.last_test_rf(), 80u);
}

// A receiver test stopped before the chain's first odd tick ends there; register
// 0x1E4, which the entry set to 0x380, has its old value back.
FW_TEST(LeTestAir, AReceiverTestStoppedAtOnceLeaves1E4AsItWas) {
  bt_test::Bt bt(chip);
  static uint32_t before, during, after;
  static bool early;
  on_task(chip, [] { EXPECT_TRUE(g_ll.start_test(7, 3, 0, {})); });
  // Until the chain's entry has run, then stop at once.
  for (int i = 0; i < 400 && chip.bt_baseband().latch(0x1E4) != 0x380; ++i) chip.run_for(kMs / 20);
  on_task(chip, [] {
    during = pfal_bb_in(BB_LE_REG_1E4);
    before = PFAL_LC_state.saved_1e4;  // what 0x1E4 held when the test started (the wake rewrites it)
    early = pfal_bb_in(BB_OP_A) != BB_OP_LE_RX_WINDOW;  // no window armed yet
    g_ll.stop_test();
  });
  chip.run_for(10 * kMs);
  on_task(chip, [] { after = pfal_bb_in(BB_LE_REG_1E4); });
  EXPECT_EQ(during, 0x380u);
  EXPECT_EQ(after, before);
  EXPECT_NE(after, 0x380u);
  EXPECT_TRUE(early);
}

// The receiver test through the frame engine, judged by the tester: while it
// sends good packets the windows count, none missed or wrong, never more than it
// sent; while it is silent the receive window stays open and nothing is counted,
// and its next packets resume the count.
FW_TEST(LeTestAir, TheReceiverTestCountsGoodPacketsAndWaitsThroughSilence) {
  bt_test::Bt bt(chip);
  sim::BtLeDevice tester(chip.bt_baseband(), {kTester, false, ""});
  std::vector<uint8_t> pdu = {0x00, 37};
  const std::vector<uint8_t> prbs = le_ll_test::Component::prbs9(37);
  pdu.insert(pdu.end(), prbs.begin(), prbs.end());
  static SLC_LeTestCounters at[4];
  static int phase;
  size_t sent[4];
  auto read = [&] {
    on_task(chip, [] { at[phase] = SLC_leTestCounters; });
    sent[phase] = tester.sent().size();
    ++phase;
  };
  phase = 0;
  tester.send_test_packets(40, pdu);
  on_task(chip, [] {
    SLC_leTestCounters = {};
    EXPECT_TRUE(g_ll.start_test(7, 19, 0, {}));
  });
  chip.run_for(5 * kMs);
  read();
  chip.run_for(30 * kMs);
  read();
  tester.stop_test_packets();
  chip.run_for(20 * kMs);
  read();
  tester.send_test_packets(40, pdu);
  chip.run_for(20 * kMs);
  read();
  on_task(chip, [] { g_ll.stop_test(); });
  const uint32_t good = at[1].windows - at[0].windows;
  EXPECT_GT(sent[1] - sent[0], 20u);
  EXPECT_GT(good, 10u);
  EXPECT_LE(good, sent[1] - sent[0] + 1);
  EXPECT_LE(at[2].windows - at[1].windows, 1u) << "a silent tester: nothing counted";
  EXPECT_EQ(sent[2], sent[1]);
  EXPECT_GT(at[3].windows - at[2].windows, 5u) << "the count resumes with the tester";
  EXPECT_EQ(at[3].missed, 0u);
  EXPECT_EQ(at[3].errors, 0u);
}

// The receiver test's registers: the start sets bit 4 and clears bit 5 of 0x188,
// sets bit 1 of 0x184, 0x370 = 0xFFFF, 0x37C = 0x63, receive control bits 0-1
// with bit 6 cleared, bits 3-4 of 0x1A0; the stop clears bits 4-5 of 0x188, bit 1
// of 0x184 and bits 3-4 of 0x1A0, and 0x370 = 0. Other bits stay as they were.
FW_TEST(LeTestAir, TheReceiverTestsStartAndStopRegisters) {
  bt_test::Bt bt(chip);
  static uint32_t started[7], stopped[4], r0c0;
  on_task(chip, [] {
    SLC_SchedulerStop();
    PFAL_LC_StopBaseband();
    pfal_bb_out(BB_LE_REG_188, 0xEF);  // bit 5 set, bit 4 clear
    pfal_bb_out(BB_LE_REG_184, 0x00);
    pfal_bb_out(BB_RX_CTRL, 0x40);
    pfal_bb_out(BB_REG_1A0, 0x00);
    pfal_bb_out(BB_REG_0C0, 0x55);
    PFAL_LC_StartLeTest(19);
    r0c0 = pfal_bb_in(BB_REG_0C0);
    started[0] = pfal_bb_in(BB_LE_REG_188);
    started[1] = pfal_bb_in(BB_LE_REG_184);
    started[2] = pfal_bb_in(BB_LE_TEST_CTRL);
    started[3] = pfal_bb_in(0x37C);
    started[4] = pfal_bb_in(BB_RX_CTRL);
    started[5] = pfal_bb_in(BB_REG_1A0);
    started[6] = pfal_bb_in(BB_LE_RADIO_CHANNEL);
    pfal_bb_out(BB_LE_REG_188, 0xFF);
    pfal_bb_out(BB_LE_REG_184, 0xFF);
    pfal_bb_out(BB_REG_1A0, 0xFF);
    (void)PFAL_LC_StopLeTest();
    stopped[0] = pfal_bb_in(BB_LE_REG_188);
    stopped[1] = pfal_bb_in(BB_LE_REG_184);
    stopped[2] = pfal_bb_in(BB_LE_TEST_CTRL);
    stopped[3] = pfal_bb_in(BB_REG_1A0);
  });
  EXPECT_EQ(started[0] & 0xFF, 0xDFu);
  EXPECT_EQ(started[1] & 0xFF, 0x02u);
  EXPECT_EQ(started[2], 0xFFFFu);
  EXPECT_EQ(started[3], 0x63u);
  EXPECT_EQ(started[4] & 0x43, 0x03u);
  EXPECT_EQ(started[5] & 0x18, 0x18u);
  EXPECT_EQ(started[6], 2u * 19 + 2);
  EXPECT_EQ(r0c0, 0u);
  EXPECT_EQ(stopped[0] & 0xFF, 0xCFu);
  EXPECT_EQ(stopped[1] & 0xFF, 0xFDu);
  EXPECT_EQ(stopped[2], 0u);
  EXPECT_EQ(stopped[3] & 0xFF, 0xE7u);
}

// The transmitter test's pattern codes (the order the test context names them)
// become the host's payload types of the Bluetooth LE test packet, whose bits go
// out least significant first: all zeros 5, all ones 4, 0xAA (01010101 on air) 7,
// 0xF0 (00001111) 6, PRBS9 0, 0x55 (10101010) 2, 0x0F (11110000) 1. A code past
// the table changes nothing.
FW_TEST(LeTestAir, ThePatternCodesGiveTheHostsPayloadTypes) {
  bt_test::Bt bt(chip);
  static const uint8_t kType[7] = {5, 4, 7, 6, 0, 2, 1};
  static uint8_t type[8], pattern[8];
  on_task(chip, [] {
    SLC_SchedulerStop();
    PFAL_LC_StopBaseband();
    for (uint8_t code = 0; code < 8; ++code) {
      SLC_leTest = {};
      SLC_leTest.packet_code = code;
      SLC_leTest.pattern = 0xEE;
      SLC_leTest.length = 10;
      SLC_LeTestFillPattern(&SLC_leTest);
      type[code] = SLC_leTest.packet_code;
      pattern[code] = SLC_leTest.pattern;
    }
    SLC_leTest = {};
  });
  for (uint8_t code = 0; code < 7; ++code) {
    SCOPED_TRACE(int{code});
    EXPECT_EQ(type[code], kType[code]);
    EXPECT_EQ(pattern[code], code);
  }
  EXPECT_EQ(type[7], 7) << "unchanged";
  EXPECT_EQ(pattern[7], 0xEE);
}

// The payload refill of the transmitter test: the context's buffers for at most
// 37 bytes of the pattern become the record's segments, the other segments are
// emptied, and the record's pattern code stays; with no context every segment
// is empty.
FW_TEST(LeTestAir, TheRefilledPayloadNamesOnlyTheContextsBuffers) {
  bt_test::Bt bt(chip);
  static std::vector<uint8_t> first, filled;
  static uint16_t lens[4];
  static bool rest_null, none_null;
  static uint8_t pattern_after;
  static uint16_t none_lens[4];
  on_task(chip, [] {
    SLC_SchedulerStop();
    PFAL_LC_StopBaseband();
    static const uint8_t kJunk[4] = {1, 2, 3, 4};
    SLC_TestPktCtx* c = SLC_TestPkt_AllocContext();
    SLC_LeTestRecord t{};
    t.packet_code = 5;  // 0x55
    t.length = 50;
    SLC_LeTestFillPattern(&t);
    filled.assign(t.segment[0] ? t.segment[0] : kJunk, t.segment[0] ? t.segment[0] + t.segment_len[0] : kJunk);
    for (int i = 0; i < 4; ++i) t.segment[i] = kJunk, t.segment_len[i] = 99;
    SLC_LeTestRefreshPayload(&t);
    pattern_after = t.pattern;
    for (int i = 0; i < 4; ++i) lens[i] = t.segment_len[i];
    first.assign(t.segment[0], t.segment[0] + t.segment_len[0]);
    rest_null = !t.segment[1] && !t.segment[2] && !t.segment[3];
    (void)c;
    SLC_TestPkt_FreeContext();
    for (int i = 0; i < 4; ++i) t.segment[i] = kJunk, t.segment_len[i] = 99;
    SLC_LeTestRefreshPayload(&t);
    none_null = !t.segment[0] && !t.segment[1] && !t.segment[2] && !t.segment[3];
    for (int i = 0; i < 4; ++i) none_lens[i] = t.segment_len[i];
  });
  EXPECT_EQ(filled, std::vector<uint8_t>(37, 0x55)) << "the pattern's fill names the payload at once";
  EXPECT_EQ(pattern_after, 5);
  EXPECT_EQ(first, std::vector<uint8_t>(37, 0x55));
  EXPECT_EQ(std::vector<uint16_t>(lens, lens + 4), (std::vector<uint16_t>{37, 0, 0, 0}));
  EXPECT_TRUE(rest_null);
  EXPECT_TRUE(none_null);
  EXPECT_EQ(std::vector<uint16_t>(none_lens, none_lens + 4), (std::vector<uint16_t>{0, 0, 0, 0}));
}

// The chain's entry: 0x37C = 0x63, for a receiver test with bit 0 cleared and
// 0x1E4 = 0x380 (its value saved); the end gives 0x1E4 back, sets bit 7 of
// 0x37C and clears the test kind and the byte after it.
FW_TEST(LeTestAir, TheChainsEntryAndEndRegisters) {
  bt_test::Bt bt(chip);
  struct Case {
    uint8_t kind;
    uint32_t r37c;
    bool sets_1e4;
  };
  for (const Case& c : {Case{7, 0x62, true}, Case{6, 0x63, false}}) {
    SCOPED_TRACE(int{c.kind});
    static uint8_t kind, kind_after, after_kind_after;
    static uint32_t r37c, r1e4, r1e4_after, r37c_after, r048;
    kind = c.kind;
    on_task(chip, [] {
      SLC_SchedulerStop();
      PFAL_LC_StopBaseband();
      pfal_bb_out(BB_LE_REG_1E4, 0x123);
      pfal_bb_out(0x048, 0x55);
      SLC_leTest.kind = kind;
      SLC_leTest.after_kind = 3;
      PFAL_LC_LeTestEntry();
      r37c = pfal_bb_in(0x37C);
      r1e4 = pfal_bb_in(BB_LE_REG_1E4);
      r048 = pfal_bb_in(0x048);
      PFAL_LC_EndLeTest(1);
      r1e4_after = pfal_bb_in(BB_LE_REG_1E4);
      r37c_after = pfal_bb_in(0x37C);
      kind_after = SLC_leTest.kind;
      after_kind_after = SLC_leTest.after_kind;
    });
    EXPECT_EQ(r37c, c.r37c);
    EXPECT_EQ(r1e4, c.sets_1e4 ? 0x380u : 0x123u);
    EXPECT_EQ(r048, 0u);
    EXPECT_EQ(r1e4_after, 0x123u);
    EXPECT_EQ(r37c_after & 0x80, 0x80u);
    EXPECT_EQ(kind_after, 0);
    EXPECT_EQ(after_kind_after, 0);
  }
}

// While the receiver test's windows run, bit 6 of 0x1A0 is set; the test's end
// clears it.
FW_TEST(LeTestAir, TheReceiverTestsWindowsSetBit6Of1A0) {
  bt_test::Bt bt(chip);
  sim::BtLeDevice tester(chip.bt_baseband(), {kTester, false, ""});
  std::vector<uint8_t> pdu = {0x00, 37};
  const std::vector<uint8_t> prbs = le_ll_test::Component::prbs9(37);
  pdu.insert(pdu.end(), prbs.begin(), prbs.end());
  tester.send_test_packets(40, pdu);
  static uint32_t during, after;
  on_task(chip, [] { EXPECT_TRUE(g_ll.start_test(7, 19, 0, {})); });
  chip.run_for(10 * kMs);
  on_task(chip, [] { during = pfal_bb_in(BB_REG_1A0); });
  on_task(chip, [] { g_ll.stop_test(); });
  chip.run_for(10 * kMs);
  on_task(chip, [] { after = pfal_bb_in(BB_REG_1A0); });
  EXPECT_EQ(during >> 6 & 1, 1u);
  EXPECT_EQ(after >> 6 & 1, 0u);
}

// Descriptor 51's transmission points the baseband's gather list at the exchange
// memory's and counts the packet.
FW_TEST(LeTestAir, TheTransmitterTestsSetUpPointsTheGatherList) {
  bt_test::Bt bt(chip);
  static uint32_t gather, sent;
  on_task(chip, [] {
    SLC_SchedulerStop();
    PFAL_LC_StopBaseband();
    SLC_TestPktCtx* c = SLC_TestPkt_AllocContext();
    SLC_leTest = {};
    SLC_leTest.packet_code = 0;
    SLC_leTest.length = 10;
    SLC_LeTestFillPattern(&SLC_leTest);
    pfal_bb_out(BB_TX_GATHER_PTR, 0);
    const uint32_t before = SLC_leTestCounters.sent;
    SLC_ActivityCtx a{};
    (void)SLC_LeTestTx(&a);
    gather = pfal_bb_in(BB_TX_GATHER_PTR);
    sent = SLC_leTestCounters.sent - before;
    (void)c;
    SLC_TestPkt_FreeContext();
    SLC_leTest = {};
  });
  EXPECT_EQ(gather, PFAL_BB_EXCHANGE + BB_XM_TX_GATHER);
  EXPECT_EQ(sent, 1u);
}

// The LE test chain's states as traced: the entry (0x63), the wait (0x64), the
// receive state (0x65) and the continue state (0x66), in that order, and after
// the stop the end state (0x62).
FW_TEST(LeTestAir, TheReceiverTestsChainStatesInOrder) {
  bt_test::Bt bt(chip);
  diag_test::Host diag(chip);
  diag.connect();
  diag.enable_messages(0x1f);
  sim::BtLeDevice tester(chip.bt_baseband(), {kTester, false, ""});
  std::vector<uint8_t> pdu = {0x00, 37};
  const std::vector<uint8_t> prbs = le_ll_test::Component::prbs9(37);
  pdu.insert(pdu.end(), prbs.begin(), prbs.end());
  tester.send_test_packets(40, pdu);
  on_task(chip, [] { PF_DBG_FlushTrace(); });
  PFAL_LC_traceFlags = 0x02;
  on_task(chip, [] { EXPECT_TRUE(g_ll.start_test(7, 19, 0, {})); });
  chip.run_for(5 * kMs);
  on_task(chip, [] {
    PF_DBG_FlushTrace();
    g_ll.stop_test();
  });
  chip.run_for(5 * kMs);
  PFAL_LC_traceFlags = 0;
  on_task(chip, [] { PF_DBG_FlushTrace(); });
  diag.pump();
  std::string all;
  for (const sim::DiagMessage& m : diag.decoder.messages)
    if (m.text.rfind("State: ", 0) == 0) all += m.text.substr(7) + " ";
  const size_t chain = all.find("0x63 0x64 0x65 0x66 ");
  ASSERT_NE(chain, std::string::npos) << all;
  EXPECT_NE(all.find("0x62 ", chain), std::string::npos) << all;
}
