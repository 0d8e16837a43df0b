// Three advertising sets on the bit-level simulated LE air, heard by an active
// scanner (each ADV_IND answered by a SCAN_REQ and the set's SCAN_RSP), through
// the advertising jobs, descriptors and the LE chain. Prints virtual seconds per
// host second and the PDUs the scanner decoded per virtual second.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>

#include "bench_support.h"
#include "bt_host_test_support.h"
#include "diag_test_support.h"
#include "le_ll_test_component.h"
#include "llm_test_task.h"
#include "peer_bt_le.h"

namespace {

constexpr uint64_t kMs = 19200;
constexpr uint64_t kStep = 100 * kMs;  // virtual time of one iteration

std::unique_ptr<sim::BtLeDevice> g_scanner;
le_ll_test::Component g_ll;

bool prepare(sim::Chip& chip) {
  diag_test::boot(chip);
  static bool made;
  made = false;
  (void)llm_test::run_on_test_task(
      chip,
      [] {
        g_ll.install();
        made = true;
        for (uint8_t i = 0; i < 3; ++i) {
          le_ll_test::AdvParams p;
          p.address = {0x10, 0x20, 0x30, 0x40, 0x50, static_cast<uint8_t>(0xC0 + i)};
          p.data = {2, 1, 6, 3, 0xFF, i, i};
          p.scan_rsp = {3, 9, 'A', static_cast<uint8_t>('0' + i)};
          p.interval_slots = static_cast<uint16_t>(32 + 8 * i);  // 20, 25 and 30 ms
          made = made && g_ll.start_advertising(i, p, 8 + 12 * i);
        }
      },
      100 * kMs);
  if (!made) return false;
  g_scanner = std::make_unique<sim::BtLeDevice>(
      chip.bt_baseband(), sim::BtLeDevice::Config{{0x01, 0x02, 0x03, 0x04, 0x05, 0xC6}, true, ""});
  g_scanner->scan(true);
  return true;
}

void BM_LeAirThreeAdvertisingSets(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, prepare, [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& c) {
    for (uint64_t i = 0; i < iterations; ++i) chip.run_for(kStep);
    const double virtual_s = static_cast<double>(iterations) * 0.1;
    c.add("virtual_s_per_host_s", virtual_s, benchmark::Counter::kIsRate);
    c.add("pdus_heard_per_virtual_s", static_cast<double>(g_scanner->heard().size()) / virtual_s);
    c.add("scan_requests_per_virtual_s", static_cast<double>(g_scanner->scan_requests_sent()) / virtual_s);
  });
}
BENCHMARK(BM_LeAirThreeAdvertisingSets)->UseManualTime()->Iterations(30);

}  // namespace
