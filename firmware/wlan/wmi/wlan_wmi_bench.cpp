// WMI commands per host second through the dispatcher: WMI_VDEV_START_REQUEST_CMDID
// with its three TLVs at the firmware's sizes (checked and padded in place), served
// by a group that does nothing, from the component task of a booted firmware.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_support.h"
#include "hal_context.h"
#include "wmi_callees.h"
#include "peer_wmi.h"
#include "wlan_pal.h"
#include "wlan_test_support.h"
#include "wmi_msg.h"

namespace {

diag_test::Host* g_host;

bool boot(sim::Chip& chip) {
  diag_test::boot(chip);
  static diag_test::Host host(chip);
  g_host = &host;
  return true;
}

void BM_WmiCommandThroughDispatcher(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot, [](sim::Chip&, uint64_t iterations, sim::bench::Counters& counters) {
    using namespace sim::wmi;
    Bytes cmd = command(0x5003, {tlv(88, 72), tlv(80, 24), tlv(18, 2 * 20)});
    for (uint32_t e = 0; e < 2; ++e) put32(cmd, 4 + 76 + 28 + 4 + 20 * e, 200u << 16 | 16);
    uint64_t served = 0;
    g_host->component([&] {
      for (uint64_t i = 0; i < iterations; ++i) {
        void* m = nullptr;
        palAllocateCommandBuff(&m, static_cast<uint32_t>(cmd.size()));
        std::memcpy(m, cmd.data(), cmd.size());
        served += WLANWMI_MessageHandler(halGetMacContext(), m, static_cast<uint32_t>(cmd.size()), 0) == 0;
      }
    });
    counters.add("commands_per_s", static_cast<double>(served), benchmark::Counter::kIsRate);
  });
}
BENCHMARK(BM_WmiCommandThroughDispatcher)->UseManualTime();

}  // namespace
