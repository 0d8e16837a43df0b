// The controller as the device under test on the simulated air: the tester (the
// remote device as master) sets a test scenario through the test component; the
// transmitter test's patterns and PRBS9 on one frequency with whitening off every
// 32 half-slots, or over the hop channels; loopback of the tester's packets (and
// ARQN 0 for one with a payload error); the tester's LMP test control stopping a
// running test; the bit errors of the tester's own test packets.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "bt_air_link_test_support.h"
#include "bt_hci_fixture.h"
#include "dut_test_component.h"
#include "firmware_test.h"
#include "llm_test_task.h"
#include "peer_bt_device.h"
#include "pfal_lc_regs.h"
#include "slc_dut.h"
#include "slc_test_pkt.h"

using bt_air_link::master_of;
using bt_air_link::slave_link;
using bt_air_link::SlaveLink;
using bt_test::Bytes;

namespace {
constexpr uint64_t kMs = bt_test::kMs;
constexpr uint64_t kTick = 6000;
constexpr uint8_t kFreq = 30;  // the test frequency index (channel 30, register value 32)
constexpr uint8_t kDh1 = 4;
dut_test::Component g_dut;

void on_task(sim::Chip& chip, std::function<void()> work) {
  EXPECT_TRUE(llm_test::run_on_test_task(chip, std::move(work), 100 * kMs));
}

struct Scene {
  SlaveLink link;
  std::unique_ptr<sim::BtPeerDevice> tester;
};
Scene scene(sim::Chip& chip, bool single_frequency) {
  Scene s;
  s.link = slave_link(chip);
  EXPECT_NE(s.link.conn, nullptr);
  s.tester = std::make_unique<sim::BtPeerDevice>(chip.bt_baseband(), chip.clock(), master_of(s.link));
  s.tester->set_single_frequency(single_frequency ? kFreq : -1);
  return s;
}
uint8_t control(sim::Chip& chip, const Scene& s, uint8_t scenario, uint8_t hopping, uint8_t type, uint16_t length) {
  static uint8_t status;
  static LLM_LinkRecord* link;
  static std::vector<uint8_t> pdu;
  link = s.link.conn->link;
  pdu = sim::BtPeerDevice::test_control_pdu(scenario, hopping, kFreq, kFreq, 0, 0, type, length);
  on_task(chip, [] { status = g_dut.test_control(link, pdu); });
  return status;
}
}  // namespace

FW_TEST(DutAir, TheTransmitterTestsScenariosOnOneFrequency) {
  bt_test::Bt bt(chip);
  struct Case {
    uint8_t scenario;
    const char* what;
  };
  const Case cases[] = {{1, "0x00"}, {2, "0xFF"}, {3, "0xAA"}, {9, "0xF0"}, {4, "PRBS9"}};
  Scene s = scene(chip, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh tester counts this scenario's packets alone.
    s.tester = std::make_unique<sim::BtPeerDevice>(chip.bt_baseband(), chip.clock(), master_of(s.link));
    s.tester->set_single_frequency(kFreq);
    ASSERT_EQ(control(chip, s, c.scenario, 0, kDh1, 27), 0);
    chip.run_for(100 * kMs);
    const sim::BtPeerDevice::TestCount n = s.tester->count_test_packets(c.scenario, kDh1, 27);
    EXPECT_GT(n.packets, 5u);
    EXPECT_EQ(n.right_length, n.packets);
    EXPECT_EQ(n.bit_errors, 0u);
    for (uint32_t ch : n.channels) EXPECT_EQ(ch, kFreq);
    for (size_t i = 1; i < n.packets; ++i) EXPECT_EQ((n.starts[i] - n.starts[i - 1]) % (32 * kTick), 0u);
    EXPECT_EQ(chip.bt_baseband().latch(BB_REG_1A0) & 0x18, 0x18u) << "whitening off";
    EXPECT_EQ(chip.bt_baseband().latch(BB_FIXED_CHANNEL), kFreq + 2u);
    on_task(chip, [] { g_dut.end(); });
  }
}
