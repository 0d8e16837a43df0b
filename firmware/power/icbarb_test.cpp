// The interconnect arbiter: request conversion, routing, the bus-clock and
// bandwidth votes seen at the resource-power processor, and the system network's
// quality-of-service registers after the boot.
#include <gtest/gtest.h>

#include "firmware_test.h"
#include "icbarb.h"
#include "pm_test_support.h"
#include "rpm_test_support.h"
#include "sys_heap.h"

namespace {

constexpr uint32_t kClk1 = 0x316B6C63, kClk2 = 0x326B6C63;  // "clk1", "clk2"
constexpr uint32_t kBslv = 0x766C7362, kBmas = 0x73616D62, kBw = 0x00007762;
constexpr uint32_t kSlvs = 30, kEbi = 0;
constexpr ICBArb_MasterSlaveType kSlvsToEbi[] = {{kSlvs, kEbi}};

TEST(IcbArb, RequestRecordsGiveTheirBandwidths) {
  struct Case {
    ICBArb_RequestType r;
    bool known;
    uint64_t ib, ab;
  };
  const Case cases[] = {
      {{1, 0, 100000000, 30, 0}, true, 100000000, 30000000},    // bandwidth at 30 %
      {{0, 0, 0, 3, 10}, true, 0, 0},                           // no bytes
      {{0, 0, 1000, 3, 10}, true, 334000000, 100000000},        // 1000 bytes in 3 us, every 10 us
      {{0, 0, 1000, 0, 10}, true, 0, 0},                        // no transfer time
      {{2, 0, 5000, 7, 1}, true, 5000, 0x100000007ull},         // explicit, Ab as 64 bits
      {{4, 0, 100000000, 30, 0}, true, 100000000, 30000000},    // clock only, as type 1
      {{6, 0, 1, 1, 1}, false, 0, 0},
  };
  for (const Case& c : cases) {
    ICBArb_Bandwidth bw{1, 1};
    EXPECT_EQ(icbarb_bandwidth(c.r, &bw), c.known) << c.r.type;
    EXPECT_EQ(bw.ib, c.ib) << c.r.type;
    EXPECT_EQ(bw.ab, c.ab) << c.r.type;
  }
}

FW_TEST(IcbArb, BootProgramsTheSystemNetworksMasters) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    EXPECT_NE(npa_find_resource("/icb/arbiter"), nullptr);
    EXPECT_NE(npa_find_resource("/bus/axicfg/inited"), nullptr);
    EXPECT_NE(npa_find_resource("/bus/masters/inited"), nullptr);
  });
  auto reg = [&](uint32_t port, uint32_t offset) { return chip.memory().hw_value(0xFC463000 + 0x80 * port + offset); };
  // slvs (port 9): priorities 1/1, limiter at 200 MB/s on a 19.2 MHz QoS clock.
  EXPECT_EQ(reg(9, 0x8), 5u);
  EXPECT_EQ(reg(9, 0xC), 1u);
  EXPECT_EQ(reg(9, 0x10), 1334u);  // ceil(200e6 * 256 / (2000 * 19200))
  EXPECT_EQ(reg(9, 0x14), 1u);     // ceil(2000 * 1000 * 19200 / 40.96e9)
  EXPECT_EQ(reg(2, 0x8), 10u);     // cnoc_snoc: priority 2/2, fixed
  EXPECT_EQ(reg(2, 0xC), 0u);
  EXPECT_EQ(reg(5, 0xC), 0u);  // periph_snoc allows only fixed: its mode is not written
}

FW_TEST(IcbArb, DemandReachesTheBusClocksAndTheRemoteNodes) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  static npa_client_handle c;
  host.component([] {
    pm_test::release();  // the power manager's bus and bus-clock requests
    c = icbarb_create_client("test", kSlvsToEbi, 1);
    ASSERT_NE(c, nullptr);
    const ICBArb_RequestType r[] = {{2, 0, 800000000, 0, 0}};
    EXPECT_EQ(icbarb_issue_request(c, r, 1), ICBARB_ERROR_SUCCESS);
  });
  // 800 000 000 B/s over 8-byte nodes: 100 000 kHz on both networks of the route.
  EXPECT_EQ(rpm.state(0, kClk2, 0, rpm_test::kKHz), 100000u);  // "/clk/bimc"
  EXPECT_EQ(rpm.state(0, kClk1, 1, rpm_test::kKHz), 100000u);  // "/clk/snoc"
  const size_t sent = rpm.messages().size();
  host.component([] {
    const ICBArb_RequestType r[] = {{2, 0, 800000000, 0, 0}};
    EXPECT_EQ(icbarb_issue_request(c, r, 1), ICBARB_ERROR_SUCCESS);
  });
  EXPECT_EQ(rpm.messages().size(), sent);  // the same request issues nothing
  host.component([] {
    const ICBArb_RequestType r[] = {{1, 0, 100000000, 30, 0}};
    EXPECT_EQ(icbarb_issue_request(c, r, 1), ICBARB_ERROR_SUCCESS);
  });
  EXPECT_EQ(rpm.state(0, kBslv, kEbi, kBw), 30000000u);
  EXPECT_EQ(rpm.state(0, kBmas, kSlvs, kBw), 30000000u);
  EXPECT_FALSE(rpm.state(1, kBslv, kEbi, kBw).has_value());  // the sleep set follows the active one
  EXPECT_EQ(rpm.state(0, kClk2, 0, rpm_test::kKHz), 12500u);   // 100 MB/s Ib
  host.component([] {
    static npa_client_handle s = icbarb_create_suppressible_client("test_s", kSlvsToEbi, 1);
    ASSERT_NE(s, nullptr);
    const ICBArb_RequestType r[] = {{2, 0, 0, 10000000, 0}};
    EXPECT_EQ(icbarb_issue_request(s, r, 1), ICBARB_ERROR_SUCCESS);
    rpm_force_sync(1);  // sleep-set values go out when the sleep set is applied
  });
  EXPECT_EQ(rpm.state(0, kBslv, kEbi, kBw), 40000000u);
  EXPECT_EQ(rpm.state(1, kBslv, kEbi, kBw), 30000000u);  // the sleep set keeps the required part
  host.component([] { icbarb_destroy_client(c); });
  EXPECT_EQ(rpm.state(0, kBslv, kEbi, kBw), 10000000u);
}

FW_TEST(IcbArb, RefusedClientsAndRequests) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    const ICBArb_MasterSlaveType no_route[] = {{kSlvs, kEbi}, {kSlvs, 45}};  // 45: a bridge, no endpoint
    EXPECT_EQ(icbarb_create_client("none", no_route, 2), nullptr);
    EXPECT_EQ(icbarb_last_create_error(), ICBARB_ERROR_NO_ROUTE_TO_SLAVE);
    npa_client_handle c = icbarb_create_client("test", kSlvsToEbi, 1);
    ASSERT_NE(c, nullptr);
    const ICBArb_RequestType r[] = {{7, 0, 1, 1, 1}, {2, 0, 1, 0, 0}};
    EXPECT_EQ(icbarb_issue_request(nullptr, r, 1), ICBARB_ERROR_UNSUPPORTED);
    EXPECT_EQ(icbarb_issue_request(c, nullptr, 1), ICBARB_ERROR_UNSUPPORTED);
    EXPECT_EQ(icbarb_issue_request(c, r, 2), ICBARB_ERROR_VECTOR_LENGTH_MISMATCH);
    EXPECT_EQ(icbarb_issue_request(c, r, 1), ICBARB_ERROR_UNSUPPORTED);  // an unknown type, returned once
    EXPECT_EQ(icbarb_issue_request(c, r + 1, 1), ICBARB_ERROR_SUCCESS);
  });
}

}  // namespace

// One client's requests far faster than the resource-power processor answers (as
// the arbiter benchmark issues them, the power manager's own votes still held):
// the heap stays where it was after the first thousand, nothing is dropped, and
// once the other side has caught up the last request's bandwidth is what it holds
// for this client: one more request, from 30 % of 200 MB/s to 30 % of 400 MB/s,
// moves the total by 60 MB/s.
FW_TEST(IcbArb, ManyRequestsFromOneClientKeepTheHeapFlat) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t used_early, used_late, dropped;
  static npa_client_handle c;
  host.component([] {
    c = icbarb_create_client("soak", kSlvsToEbi, 1);
    ASSERT_NE(c, nullptr);
    const uint32_t dropped_before = rpm_stats.dropped_messages;
    constexpr uint32_t kRequests = 100000;
    for (uint32_t i = 0; i < kRequests; ++i) {
      const ICBArb_RequestType r[] = {{1, 0, i % 2 ? 200000000u : 400000000u, 30, 0}};
      ASSERT_EQ(icbarb_issue_request(c, r, 1), ICBARB_ERROR_SUCCESS) << i;
      if (i == 1000) used_early = sys_mem_heap.used_bytes;
    }
    used_late = sys_mem_heap.used_bytes;
    dropped = rpm_stats.dropped_messages - dropped_before;
  });
  EXPECT_EQ(used_late, used_early);
  EXPECT_EQ(dropped, 0u);
  chip.run_for(100 * 19200);
  const std::optional<uint32_t> slave = rpm.state(0, kBslv, kEbi, kBw), master = rpm.state(0, kBmas, kSlvs, kBw);
  ASSERT_TRUE(slave && master);
  host.component([] {
    const ICBArb_RequestType r[] = {{1, 0, 400000000u, 30, 0}};
    EXPECT_EQ(icbarb_issue_request(c, r, 1), ICBARB_ERROR_SUCCESS);
  });
  chip.run_for(100 * 19200);
  EXPECT_EQ(rpm.state(0, kBslv, kEbi, kBw), *slave + 60000000u);
  EXPECT_EQ(rpm.state(0, kBmas, kSlvs, kBw), *master + 60000000u);
}
