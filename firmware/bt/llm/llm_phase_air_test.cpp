// Paging and inquiry through the host's command port with remote devices whose
// scan phases are drawn at random (seeded): nothing places them on the chip's
// first train. The times are taken on the air (the remote's answer to the
// train's ID) and at the host (Connection Complete, Inquiry Result), and judged
// against the bounds a page and an inquiry must keep: a device scanning in
// repetition mode R1 is found by a page whose clock estimate is unknown within two
// trains of 1.28 s, within the default page timeout of 5.12 s; an inquiry of
// 10.24 s finds the devices in range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_activity_test_support.h"
#include "llm_air_remote_test_support.h"

using bt_test::Bytes;
using namespace activity_test;
using air_remote::AirRemote;

namespace {

constexpr double kTicksPerSecond = 19200000.0;
constexpr double kTwoTrains = 2.56;   // s: trains A and B of 1.28 s each
constexpr double kPageTimeout = 5.12;  // s: the default 0x2000 slots
constexpr double kSetUp = 0.5;         // s: the LMP set-up after the page, at most

// A random device address: a LAP outside the reserved inquiry access codes.
uint64_t random_address(std::mt19937& rng) {
  uint64_t a;
  do a = (uint64_t{rng()} << 16 ^ rng()) & 0xFFFFFFFFFFFFull;
  while ((a & 0xFFFFFF) >= 0x9E8B00 && (a & 0xFFFFFF) <= 0x9E8B3F);
  return a;
}
void put_address(uint64_t a, uint8_t* out) {
  for (int i = 0; i < 6; ++i) out[i] = static_cast<uint8_t>(a >> (8 * i));
}
// A native clock at virtual time 0 anywhere in the 28-bit range, at any fraction of a tick.
double random_clock(std::mt19937& rng) {
  return std::uniform_real_distribution<double>(0, static_cast<double>(1u << 28))(rng);
}

// 200 pages of devices at random addresses and clock phases, each disconnected
// before the next, for one seed: the devices page-scan with the Core's default R1
// window (11.25 ms every 1.28 s). Every page is answered on the air within two
// trains and every connection completes within the page timeout.
void pages_at_random_phases(sim::Chip& chip, uint32_t seed) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  bt_test::Bt bt(chip);
  std::mt19937 rng(seed);
  const uint64_t own = air_remote::own_address(chip);
  ASSERT_NE(own, 0u);
  constexpr int kTrials = 200;
  std::vector<double> paged, completed;
  size_t timeouts = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE(trial);
    AirRemote remote(::testing::TempDir() + "phase_page");
    remote.on(51, lmp_test::op(3, 0, {51}));
    remote.on(49, lmp_test::op(49, 1));
    sim::BtPeerDevice::Config cfg;
    cfg.bd_addr = random_address(rng);
    cfg.master_addr = own;
    cfg.role = sim::BtPeerDevice::Role::Slave;
    cfg.lt_addr = 0;
    cfg.clock_at_zero = random_clock(rng);
    auto device = std::make_unique<sim::BtPeerDevice>(chip.bt_baseband(), chip.clock(), cfg);
    remote.attach(*device);
    device->start_page_scan();
    // The host waits a random time before it pages, so the chip's own clock phase varies too.
    chip.run_for(std::uniform_int_distribution<uint64_t>(0, 1280)(rng) * bt_test::kMs);
    uint8_t addr[6];
    put_address(cfg.bd_addr, addr);
    bt.host.events.clear();
    const uint64_t t0 = chip.clock().now();
    ASSERT_TRUE(bt.host.command(create_connection(0xCC18, addr)));
    ASSERT_TRUE(carry_until(chip, bt, 0x03, 6000)) << "Connection Complete";
    const uint64_t t1 = chip.clock().now();
    const auto complete = of_code(bt.host.events, 0x03);
    ASSERT_EQ(complete.size(), 1u);
    if (complete[0][2] != 0x00) {
      timeouts += complete[0][2] == 0x04;
      ADD_FAILURE() << "Connection Complete status " << int{complete[0][2]};
      continue;
    }
    ASSERT_FALSE(device->page_responses().empty());
    paged.push_back((device->page_responses()[0].start - t0) / kTicksPerSecond);
    completed.push_back((t1 - t0) / kTicksPerSecond);
    bt.host.events.clear();
    ASSERT_TRUE(bt.host.command({0x06, 0x04, 3, complete[0][3], complete[0][4], 0x13}));
    ASSERT_TRUE(carry_until(chip, bt, 0x05, 2000)) << "Disconnection Complete";
  }
  ASSERT_FALSE(paged.empty());
  const double worst_page = *std::max_element(paged.begin(), paged.end());
  const double worst_complete = *std::max_element(completed.begin(), completed.end());
  size_t within = 0;
  for (size_t i = 0; i < paged.size(); ++i) within += paged[i] <= kTwoTrains && completed[i] <= kPageTimeout;
  std::printf("seed %u: %zu of %d pages within two trains, %zu page timeouts, worst page %.3f s, worst completion %.3f s\n",
              seed, within, kTrials, timeouts, worst_page, worst_complete);
  EXPECT_EQ(timeouts, 0u) << "seed " << seed;
  EXPECT_EQ(within, size_t{kTrials}) << "seed " << seed << ": worst page " << worst_page << " s, worst completion "
                                     << worst_complete << " s";
  EXPECT_LE(worst_complete, kTwoTrains + kSetUp) << "seed " << seed;
  // Not all on the first train: the phases really were spread.
  EXPECT_GT(std::count_if(paged.begin(), paged.end(), [](double t) { return t > 1.28; }), 10) << "seed " << seed;
  expect_clean_trace(bt);  // btmon and tshark read the set-ups and detaches without a complaint
}

}  // namespace

// Seeds 1 to 10, one test each (a shard of the 2,000 pages).
#define PAGE_SEED(n) \
  FW_TEST(PhaseAir, PagesAtRandomScanPhasesConnectWithinTwoTrainsSeed##n) { pages_at_random_phases(chip, n); }
PAGE_SEED(1)
PAGE_SEED(2)
PAGE_SEED(3)
PAGE_SEED(4)
PAGE_SEED(5)
PAGE_SEED(6)
PAGE_SEED(7)
PAGE_SEED(8)
PAGE_SEED(9)
PAGE_SEED(10)
#undef PAGE_SEED

// Three devices in inquiry scan at random addresses, clock phases and backoff
// seeds, all scanning at once: an inquiry of 10.24 s (length 8) reports all
// three in at least 95 % of the trials.
FW_TEST(PhaseAir, InquiryFindsThreeDevicesAtRandomPhasesWithin10s) {
  bt_test::Bt bt(chip);
  std::mt19937 rng(0x1A0u);
  constexpr int kTrials = 40;
  int found_all = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    std::vector<std::unique_ptr<sim::BtPeerDevice>> devices;
    std::set<uint64_t> wanted, found;
    for (int d = 0; d < 3; ++d) {
      sim::BtPeerDevice::Config cfg;
      cfg.bd_addr = random_address(rng);
      cfg.clock_at_zero = random_clock(rng);
      cfg.backoff_seed = rng() | 1;
      wanted.insert(cfg.bd_addr);
      devices.push_back(std::make_unique<sim::BtPeerDevice>(chip.bt_baseband(), chip.clock(), cfg));
      devices.back()->start_inquiry_scan();
    }
    chip.run_for(std::uniform_int_distribution<uint64_t>(0, 1280)(rng) * bt_test::kMs);
    bt.host.events.clear();
    // General inquiry, 8 x 1.28 s, unlimited responses.
    ASSERT_TRUE(bt.host.command({0x01, 0x04, 5, 0x33, 0x8B, 0x9E, 8, 0}));
    const uint64_t t0 = chip.clock().now();
    bool complete = false;
    chip.run_until(
        [&] {
          bt.host.collect();
          for (const Bytes& e : bt.host.events) {
            // Inquiry Result, with RSSI and extended: the first response's address.
            if ((e[0] == 0x02 || e[0] == 0x22 || e[0] == 0x2F) && e.size() >= 9) {
              uint64_t a = 0;
              for (int i = 5; i >= 0; --i) a = a << 8 | e[3 + i];
              if (wanted.count(a)) found.insert(a);
            }
            complete |= e[0] == 0x01;
          }
          return complete;
        },
        12000 * bt_test::kMs);
    EXPECT_TRUE(complete) << "Inquiry Complete";
    EXPECT_LE((chip.clock().now() - t0) / kTicksPerSecond, 10.24 + 0.1);
    found_all += found.size() == 3;
    for (auto& d : devices) d->stop_inquiry_scan();
  }
  EXPECT_GE(found_all * 100, 95 * kTrials) << found_all << " of " << kTrials;
  expect_clean_trace(bt);
}
