// The scan chain's branch for the link controller's test transmission, on the
// simulated air: an inquiry scan answers a device's ID with its FHS and, when
// the frame interrupt asked for the test transmission after it, the chain
// listens for the tester's packet with the test bits of register 0x1A0 on; a
// reception that finds nothing ends the branch (the bits off again), one that
// asks for an answer gets it on the test descriptor, and the scan goes on.
#include <gtest/gtest.h>

#include <vector>

#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_test_task.h"
#include "peer_bt_device.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_states.h"
#include "slc_frame.h"

namespace {
using bt_test::Bytes;
constexpr uint64_t kMs = bt_test::kMs;

// What the branch ran, in order: 'F' the scan's response (its FHS) with the test
// transmission asked for, then the test descriptor's callbacks: 'R' its receive
// set-up, 'r' the reception's end (with the test bits as they were), 'p' its
// payload stage, 'T' its answer, 'e' its frame end.
struct Record {
  std::vector<char> steps;
  std::vector<uint32_t> bits_at_rx;
  uint32_t answer = 0;  // what the reception's end reports (0: nothing received)
  bool once = false;
};
Record g;
SLC_ActivityDesc g_scan, g_test;  // the rows as the firmware has them

uint32_t scan_rx_done(SLC_ActivityCtx* done) {
  const uint32_t n = g_scan.rx_done(done);
  if (n && !g.once) {
    g.once = true;
    PFAL_LC_state.scan_flags = 2;  // the test transmission follows the response
    g.steps.push_back('F');
  }
  return n;
}
// No tester answers here: the slot listens for nothing (the tick ends it).
uint32_t test_rx_setup(SLC_ActivityCtx*) {
  g.steps.push_back('R');
  PFAL_LC_SetupNoRx();
  return 1;
}
uint32_t test_rx_done(SLC_ActivityCtx*) {
  g.steps.push_back('r');
  g.bits_at_rx.push_back(pfal_bb_in(BB_REG_1A0) & 0x18);
  if (g.answer) SLC_frame.ack_next_tx = 1;
  return g.answer;
}
uint32_t test_post_rx(SLC_ActivityCtx*) {
  g.steps.push_back('p');
  return 0;
}
uint32_t test_tx(SLC_ActivityCtx*) {
  g.steps.push_back('T');
  return 1;
}
uint32_t test_frame_end(SLC_ActivityCtx*) {
  g.steps.push_back('e');
  return 0;
}

void scan_enable(bt_test::Bt& bt) {
  (void)bt_test::exchange(bt, {0x1A, 0x0C, 1, 1});
  bt.host.settle();
}

// Runs one inquiry against the scanning chip with the branch's reception ending
// with `answer`; the steps and whether the scan answered again afterwards.
void run_branch(sim::Chip& chip, uint32_t answer) {
  bt_test::Bt bt(chip);
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [answer] {
    g = Record{};
    g.answer = answer;
    SLC_ActivityDesc& scan = SLC_ActivityDescTable[SLC_DESC_INQUIRY_SCAN];
    g_scan = scan;
    scan.rx_done = scan_rx_done;
    SLC_ActivityDesc& test = SLC_ActivityDescTable[SLC_DESC_LC_TEST];
    g_test = test;
    test = {SLC_ActivityDescTable[0].channel_setup, test_tx, test_rx_setup, test_rx_done, test_post_rx, test_frame_end,
            nullptr};
  }, 100 * kMs));
  sim::BtPeerDevice::Config cfg;
  cfg.bd_addr = 0x0000C0FFEE123456ull;
  sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), cfg);
  peer.start_inquiry();
  scan_enable(bt);
  for (uint64_t t = 0; t < 6000 * kMs && peer.inquiry_heard().size() < 2; t += 50 * kMs) chip.run_for(50 * kMs);
  EXPECT_GE(peer.inquiry_heard().size(), 2u) << "the scan answers again after the branch";
  EXPECT_EQ(pfal_bb_in(BB_REG_1A0) & 0x18, 0u) << "the test bits are off after the branch";
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    SLC_ActivityDescTable[SLC_DESC_INQUIRY_SCAN] = g_scan;
    SLC_ActivityDescTable[SLC_DESC_LC_TEST] = g_test;
  }, 100 * kMs));
}
}  // namespace

FW_TEST(ScanTestTx, AReceptionThatFindsNothingEndsTheBranch) {
  run_branch(chip, 0);
  EXPECT_EQ(g.steps, (std::vector<char>{'F', 'R', 'r'}));
  EXPECT_EQ(g.bits_at_rx, std::vector<uint32_t>{0x18}) << "the test bits are on while the tester's packet is awaited";
}

FW_TEST(ScanTestTx, AReceptionThatAsksForAnAnswerGetsItOnTheTestDescriptor) {
  run_branch(chip, 1);
  EXPECT_EQ(g.steps, (std::vector<char>{'F', 'R', 'r', 'p', 'T', 'e'}));
  EXPECT_EQ(g.bits_at_rx, std::vector<uint32_t>{0x18});
}
