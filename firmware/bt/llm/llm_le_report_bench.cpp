// Advertising packets through the report path per host second: address
// resolution, the content filter with 8 entries (the last one matching), the
// service-UUID check (policy bit 7 clear) and the duplicate step against a full 32-address list,
// 1000 packets per run on the booted firmware's test task.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "bench_support.h"
#include "bt_buf.h"
#include "diag_test_support.h"
#include "llm_fuzz_support.h"
#include "llm_le.h"
#include "slc_le.h"
#include "sys_db.h"
#include "sys_le_adv.h"
#include "sys_le_store_test_support.h"

namespace {

constexpr uint32_t kPackets = 1000;
uint32_t g_done, g_passed;

void set_up() {
  le_store_test::reset_filters();
  for (uint8_t i = 0; i < 8; ++i) {
    // Each entry wants a name of its own; the packets carry the last one's.
    (void)le_store_test::add_filter(le_store_test::kImmediate, i, 0x10, 0, 0, -127);
    char name[7] = "NAME-0";
    name[5] = static_cast<char>('0' + i);
    (void)le_store_test::add_name(i, name);
  }
  LLM_LeScanRecord& sc = LLM_leScanner();
  sc.run_state = 0x81;
  sc.filter_duplicates = 1;
  sc.content_filter_enable = 1;
  // A full duplicate list: 32 addresses that have all been reported.
  LLM_LE_releaseDuplicateList();
  if (!SYS_FilterListAllocStorage(&LLM_leDuplicates, 1)) return;
  for (uint8_t i = 0; i < 32; ++i) {
    const uint8_t a[6] = {i, 1, 2, 3, 4, 5};
    const uint8_t pos = SYS_FilterListAdd(&LLM_leDuplicates, a, 0);
    if (pos != 255) LLM_leDuplicates.buffer[pos * 8u + 7] = 0x1F;
  }
}

void run_packets() {
  static const uint8_t kData[] = {2, 1, 6, 3, 3, 0x0D, 0x18, 7, 9, 'N', 'A', 'M', 'E', '-', '7'};
  for (uint32_t k = 0; k < kPackets; ++k) {
    uint8_t* p = BT_BufGet(&BT_StaticPools[SLC_LE_REPORT_POOL]);
    if (!p) return;
    ++g_done;
    std::memset(p, 0, 32);
    p[LLM_ADV_NUM] = 1;
    p[LLM_ADV_TYPE] = 3;
    p[LLM_ADV_ADDR] = static_cast<uint8_t>(k % 32);
    const uint8_t rest[5] = {1, 2, 3, 4, 5};
    std::memcpy(p + LLM_ADV_ADDR + 1, rest, 5);
    p[LLM_ADV_LEN] = sizeof kData;
    std::memcpy(p + LLM_ADV_DATA, kData, sizeof kData);
    p[LLM_ADV_DATA + sizeof kData] = static_cast<uint8_t>(-50);
    p[LLM_ADV_WL] = 1;
    (void)LLM_LE_resolveAdvAddress(p);
    if (LLM_LE_applyContentFilter(p, nullptr) && LLM_LE_serviceUuidCheck(p, 0)) {
      ++g_passed;
      LLM_LE_sendAdvReport(p);
    }
    else BT_BufFree(p);
  }
}

// Each run boots its own firmware in a child process (one simulated chip per
// process, and the program's other benchmarks make their own).
void BM_AdvReportPath(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(
      state,
      [](sim::Chip& chip) {
        sim::SmemPeer& apps = diag_test::boot(chip, 230);
        (void)apps.open_port("APPS_PYXA_BT_CMD", 6, 8192);
        (void)apps.open_port("APPS_PYXA_BT_ACL", 6, 8192);
        chip.run_until_idle();
        const bool ready = llm_test::run_on_test_task(chip, set_up, sim::Clock::kTicksPerSecond);
        chip.run_until_idle();
        return ready;
      },
      [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
        for (uint64_t i = 0; i < iterations; ++i) {
          (void)llm_test::run_on_test_task(chip, run_packets, sim::Clock::kTicksPerSecond);
          chip.run_until_idle();
        }
        counters.add("packets_per_s", static_cast<double>(g_done), benchmark::Counter::kIsRate);
        counters.add("passed_filters", static_cast<double>(g_passed));
      });
}
BENCHMARK(BM_AdvReportPath)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
