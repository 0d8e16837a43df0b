// Page plus connection set-up on the simulated air: Create Connection to a device
// in page scan, through the ID train, FHS and first POLL and the link manager's
// set-up over the air to Connection Complete, then Disconnect. Prints the host
// seconds per connection.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "bench_support.h"
#include "bt_config.h"
#include "bt_host_test_support.h"
#include "diag_test_support.h"
#include "llm_test_task.h"
#include "peer_bt_device.h"
#include "peer_bt_lmp.h"

namespace {

constexpr uint64_t kMs = 19200;
constexpr uint64_t kPeer = 0x0000BC789A123456ull;
std::unique_ptr<bt_test::BtHost> g_host;
uint64_t g_own;

bool prepare(sim::Chip& chip) {
  diag_test::boot(chip);
  g_host = std::make_unique<bt_test::BtHost>(chip, *hostcomm_test::apps_peer(), "/dev/null");
  g_host->open();
  static const uint8_t* own;
  (void)llm_test::run_on_test_task(chip, [] { own = BT_CFG_Item(BT_CFG_ITEM_BDADDR); }, 100 * kMs);
  if (!own) return false;
  g_own = 0;
  for (int i = 5; i >= 0; --i) g_own = g_own << 8 | own[i];
  (void)g_host->command({0x18, 0x0C, 2, 0x00, 0x20});  // page timeout 5.12 s
  chip.run_for(10 * kMs);
  return true;
}

bool wait_code(sim::Chip& chip, bt_test::BtHost& host, uint8_t code) {
  for (int k = 0; k < 200; ++k) {
    chip.run_for(10 * kMs);
    host.collect();
    for (const bt_test::Bytes& e : host.events)
      if (!e.empty() && e[0] == code) return true;
  }
  return false;
}

void BM_PageAndConnect(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, prepare, [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& c) {
    bt_test::BtHost& host = *g_host;
    uint64_t connected = 0;
    for (uint64_t i = 0; i < iterations; ++i) {
      // A device whose scan phase is the X of the first ID of train A now.
      const uint32_t n = chip.bt_baseband().native().word;
      const uint32_t cx = n >> 12 & 0x1F;
      const uint32_t x = (cx + 24 + ((0 - cx) & 0xF)) & 0x1F;
      sim::BtPeerDevice::Config cfg;
      cfg.bd_addr = kPeer;
      cfg.master_addr = g_own;
      cfg.lt_addr = 0;
      cfg.clock_at_zero = static_cast<double>(x << 12 | (n & 0xFFF)) - static_cast<double>(chip.clock().now()) / 6000.0;
      sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), cfg);
      sim::BtLmpScript script;
      script.on(51, {3 << 1, 51});
      script.on(49, {49 << 1});
      peer.answer_lmp_with(script);
      peer.start_page_scan();
      host.events.clear();
      (void)host.command({0x05, 0x04, 13, 0x56, 0x34, 0x12, 0x9A, 0x78, 0xBC, 0x18, 0xCC, 1, 0, 0, 0, 1});
      if (!wait_code(chip, host, 0x03)) break;
      uint16_t handle = 0;
      for (const bt_test::Bytes& e : host.events)
        if (e.size() >= 5 && e[0] == 0x03 && e[2] == 0) handle = static_cast<uint16_t>(e[3] | e[4] << 8), ++connected;
      host.events.clear();
      (void)host.command({0x06, 0x04, 3, static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8), 0x13});
      if (!wait_code(chip, host, 0x05)) break;
      chip.run_for(50 * kMs);
    }
    c.add("connections", static_cast<double>(connected));
  });
}
BENCHMARK(BM_PageAndConnect)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace
