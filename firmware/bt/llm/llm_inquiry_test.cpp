// Inquiry through the test host, with devices in inquiry scan on the simulated
// air: the inquiry-result event filter by class of device, coexistence's inquiry
// start and stop, and Periodic Inquiry Mode, whose
// cycles follow each other at random periods within its bounds until Exit
// Periodic Inquiry Mode. HCI is decoded by btmon and tshark.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "bt_config.h"
#include "cxm_state.h"
#include "firmware_test.h"
#include "llm_activity.h"
#include "llm_activity_test_support.h"
#include "llm_connmngr.h"
#include "llm_air_test_support.h"
#include "llm_lmp_test_support.h"
#include "peer_bt_device.h"

using namespace activity_test;

namespace {
const Bytes kInquiryLimit3 = {0x01, 0x04, 5, 0x33, 0x8B, 0x9E, 0x01, 3};
bool coex_inquiring() { return (CxM_State.btState & BT_INQUIRY) != 0; }

// A device in inquiry scan at {last, 0x22, 0x33, 0x44, 0x55, 0x66} of class {cls,
// 0x02, 0x5A}, on the k-th ID of train A of an inquiry started now.
std::unique_ptr<sim::BtPeerDevice> scanning_device(sim::Chip& chip, uint8_t last, uint8_t cls, uint32_t k) {
  const uint8_t addr[6] = {last, 0x22, 0x33, 0x44, 0x55, 0x66};
  sim::BtPeerDevice::Config cfg = llm_air::inquiry_scanner(chip, addr, k);
  cfg.class_of_device = 0x5A0200u | cls;
  cfg.backoff_seed = last;
  return std::make_unique<sim::BtPeerDevice>(chip.bt_baseband(), chip.clock(), cfg);
}
}  // namespace

// An inquiry-result filter on class {0x0C, 0x02, 0x5A} passes only devices of
// that class; coexistence hears the inquiry start and, at Inquiry Complete, stop.
FW_TEST(Inquiry, TheClassFilterPassesOnlyMatchingDevicesAndCoexistenceHearsStartAndStop) {
  bt_test::Bt bt(chip);
  // Set Event Filter: inquiry result, class of device with its mask.
  auto ev = bt_test::exchange(bt, {0x05, 0x0C, 8, 0x01, 0x01, 0x0C, 0x02, 0x5A, 0xFF, 0xFF, 0xFF});
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0][5], 0x00);
  EXPECT_FALSE(coex_inquiring());
  llm_air::early_in_phase(chip);
  auto a = scanning_device(chip, 0x11, 0x0C, 0), b = scanning_device(chip, 0x12, 0x04, 1);  // b: another class
  auto c = scanning_device(chip, 0x13, 0x0C, 2), d = scanning_device(chip, 0x14, 0x0C, 3);
  ASSERT_EQ(bt_test::exchange(bt, kInquiryLimit3)[0][2], 0x00);
  chip.run_for(5 * kMs);
  EXPECT_EQ(LLM_lmActivity, 4);
  EXPECT_TRUE(coex_inquiring());
  bt.host.events.clear();
  ASSERT_TRUE(llm_air::answer_in_turn(chip, {a.get(), b.get(), c.get(), d.get()}));
  ASSERT_TRUE(bt.host.wait_events(4, 200 * kMs));
  bt.host.settle();
  const auto results = of_code(bt.host.events, 0x02);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0][3], 0x11);
  EXPECT_EQ(results[1][3], 0x13);
  EXPECT_EQ(results[2][3], 0x14);
  EXPECT_EQ(of_code(bt.host.events, 0x01).size(), 1u) << "Inquiry Complete at the limit";
  chip.run_for(5 * kMs);
  EXPECT_FALSE(coex_inquiring());
  expect_clean_trace(bt);
}

// Periodic Inquiry Mode (periods 3 to 8 x 1.28 s, length 1): its bounds are checked;
// every cycle ends with Inquiry Complete, and the cycles start between 3 and 8 x
// 1.28 s apart. Inquiry is refused while the mode runs; coexistence hears one
// inquiry for the whole mode. Exit Periodic Inquiry Mode ends it (and is refused
// outside it).
FW_TEST(Inquiry, PeriodicInquiryRepeatsWithinItsPeriodsUntilExit) {
  bt_test::Bt bt(chip);
  struct Bad {
    const char* what;
    uint8_t max, min, length;
  };
  for (const Bad& b : {Bad{"length 0", 5, 3, 0}, Bad{"max not above min", 3, 3, 1}, Bad{"min not above length", 5, 2, 2}}) {
    SCOPED_TRACE(b.what);
    const auto ev = bt_test::exchange(bt, {0x03, 0x04, 9, b.max, 0, b.min, 0, 0x33, 0x8B, 0x9E, b.length, 0});
    EXPECT_EQ(ev.back(), (Bytes{0x0E, 4, 1, 0x03, 0x04, 0x12}));
  }
  bt.host.events.clear();
  const auto set = bt_test::exchange(bt, {0x03, 0x04, 9, 8, 0, 3, 0, 0x33, 0x8B, 0x9E, 1, 0});
  EXPECT_EQ(set[0], (Bytes{0x0E, 4, 1, 0x03, 0x04, 0x00}));
  EXPECT_TRUE(LLM_lmPeriodicInquiryActive());
  EXPECT_EQ(bt_test::exchange(bt, kInquiryLimit3)[0], (Bytes{0x0F, 4, 0x0C, 1, 0x01, 0x04})) << "no Inquiry now";
  bt.host.events.clear();
  // Inquiry Complete of each cycle, with its virtual time.
  std::vector<uint64_t> completes;
  bool coex_between = true;
  for (uint64_t t = 0; t < 40000; t += 10) {
    chip.run_for(10 * kMs);
    bt.host.collect();
    const size_t n = of_code(bt.host.events, 0x01).size();
    if (n > completes.size()) completes.push_back(chip.clock().counter() / kMs);
    if (LLM_lmActivity == 1) coex_between = coex_between && coex_inquiring();
  }
  ASSERT_GE(completes.size(), 4u) << "40 s hold 4 to 11 cycles";
  EXPECT_LE(completes.size(), 11u);
  for (size_t i = 1; i < completes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(completes[i] - completes[i - 1], 3u * 1280u - 10u);
    EXPECT_LE(completes[i] - completes[i - 1], 8u * 1280u + 10u);
  }
  for (const Bytes& e : of_code(bt.host.events, 0x01)) EXPECT_EQ(e, (Bytes{0x01, 1, 0x00}));
  EXPECT_TRUE(coex_between) << "one inquiry for coexistence between the cycles";

  bt.host.events.clear();
  const auto exit = bt_test::exchange(bt, {0x04, 0x04, 0});
  EXPECT_EQ(exit.back(), (Bytes{0x0E, 4, 1, 0x04, 0x04, 0x00}));
  EXPECT_FALSE(LLM_lmPeriodicInquiryActive());
  chip.run_for(10 * kMs);
  EXPECT_FALSE(coex_inquiring());
  EXPECT_EQ(LLM_lmActivity, 1);
  bt.host.events.clear();
  chip.run_for(10000 * kMs);
  bt.host.collect();
  EXPECT_TRUE(of_code(bt.host.events, 0x01).empty()) << "no more cycles";
  EXPECT_EQ(bt_test::exchange(bt, {0x04, 0x04, 0}).back(), (Bytes{0x0E, 4, 1, 0x04, 0x04, 0x0C}));
  expect_clean_trace(bt);
}

// With the hold activity "suspend periodic inquiries", no cycle starts while the
// only link is in hold; once it is active again the next cycle comes within the
// period window (3 x 1.28 s plus a random part below 5 x 1.28 s).
FW_TEST(Inquiry, PeriodicInquiryWaitsWhileEveryLinkIsInHold) {
  bt_test::Bt bt(chip);
  EXPECT_EQ(bt_test::exchange(bt, {0x2C, 0x0C, 1, 0x04}).back(), (Bytes{0x0E, 4, 1, 0x2C, 0x0C, 0x00}));
  EXPECT_EQ(bt_test::exchange(bt, {0x03, 0x04, 9, 8, 0, 3, 0, 0x33, 0x8B, 0x9E, 1, 0})[0][5], 0x00);
  static LLM_LmRecord* held;
  on_task(chip, [] {
    held = lmp_test::make_link(true, 1);
    ASSERT_NE(held, nullptr);
    held->proc.cm_state = CMs_HOLD;
    LLM_cmAllInHoldCheck();
  });
  // The first cycle, started with the mode, ends.
  for (int t = 0; t < 500 && of_code(bt.host.events, 0x01).empty(); ++t) {
    chip.run_for(10 * kMs);
    bt.host.collect();
  }
  ASSERT_EQ(of_code(bt.host.events, 0x01).size(), 1u);
  bt.host.events.clear();
  chip.run_for(20000 * kMs);
  bt.host.collect();
  EXPECT_TRUE(of_code(bt.host.events, 0x01).empty()) << "no cycle while every link is in hold";

  on_task(chip, [] {
    held->proc.cm_state = CMs_CONNECTED;
    LLM_cmAllInHoldCheck();
  });
  bt.host.events.clear();
  const uint64_t resumed = chip.clock().counter() / kMs;
  uint64_t complete = 0;
  for (uint64_t t = 0; t < 15000 && !complete; t += 10) {
    chip.run_for(10 * kMs);
    bt.host.collect();
    if (!of_code(bt.host.events, 0x01).empty()) complete = chip.clock().counter() / kMs;
  }
  ASSERT_NE(complete, 0u) << "cycles resume";
  EXPECT_GE(complete - resumed, 3u * 1280u);
  EXPECT_LE(complete - resumed, 8u * 1280u + 1280u + 20u) << "the window plus one inquiry length";
  EXPECT_EQ(bt_test::exchange(bt, {0x04, 0x04, 0}).back(), (Bytes{0x0E, 4, 1, 0x04, 0x04, 0x00}));
}

// Host-timed inquiry (item 95 byte 1 bit 3): HCI Inquiry runs as a periodic
// cycle with the host's parameters; its limit of one response ends it, and no
// periodic mode is left behind.
FW_TEST(Inquiry, HostTimedInquiryRunsAsOneCycleWithTheHostsParameters) {
  bt_test::Bt bt(chip);
  on_task(chip, [] { BT_CFG_ItemForWrite(BT_CFG_ITEM_LE)[1] |= 0x08; });
  llm_air::early_in_phase(chip);
  auto device = scanning_device(chip, 0x11, 0x0C, 0);
  const auto status = bt_test::exchange(bt, {0x01, 0x04, 5, 0x33, 0x8B, 0x9E, 0x02, 1});
  EXPECT_EQ(status[0], (Bytes{0x0F, 4, 0x00, 1, 0x01, 0x04}));
  chip.run_for(5 * kMs);
  EXPECT_EQ(LLM_lmActivity, 4) << "inquiring";
  bt.host.events.clear();
  ASSERT_TRUE(llm_air::answer_in_turn(chip, {device.get()}));
  ASSERT_TRUE(bt.host.wait_events(2, 200 * kMs));
  bt.host.settle();
  EXPECT_EQ(of_code(bt.host.events, 0x02).size(), 1u);
  EXPECT_EQ(of_code(bt.host.events, 0x01), (std::vector<Bytes>{{0x01, 1, 0x00}})) << "complete at the limit";
  EXPECT_FALSE(LLM_lmPeriodicInquiryActive());
  expect_clean_trace(bt);
}
