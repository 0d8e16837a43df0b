// KPI round trips per host second: synchronous large-data echoes from a firmware
// task to the firmware's KPI service (instance 2), at 1, 1024 and 16384 bytes.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "hxp_cci.h"
#include "oru.h"
#include "test_service_v01.h"
#include "tf_mproc_test_support.h"

namespace {

mproc_test::Rig* rig = nullptr;
hxp_client_type client = 0;
hxp_os_params os;
test_large_data_req_msg_v01 req;
test_large_data_resp_msg_v01 resp;

bool boot_with_kpi_service(sim::Chip& chip) {
  rig = new mproc_test::Rig(chip);
  if (rig->run("[KVT]MprocInitTest", {"kpi"}) != 0 || rig->run("[KVT]aptHxpKpiStartSvc", {}) != 0) return false;
  bool ok = false;
  rig->tool->host.component([&] {
    const hxp_service_object* svc = test_get_service_object_v01(1, 5, 5);
    hxp_service_info info{};
    os = {};
    os.tcb = oru_self();
    os.sig = 0x10000;
    os.timer_sig = 0x100000;
    ok = svc && hxp_client_get_service_by_instance(svc, 2, &info) == HXP_NO_ERR &&
         hxp_client_init(&info, svc, nullptr, nullptr, &os, &client) == HXP_NO_ERR;
  });
  return ok;
}

void BM_KpiSyncRoundTrips(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  sim::bench::run_on_fresh_chip(
      state, boot_with_kpi_service, [size](sim::Chip&, uint64_t iterations, sim::bench::Counters& counters) {
        req.data.data_len = size;
        for (uint32_t i = 0; i < size; ++i) req.data.data[i] = static_cast<uint8_t>(i);
        uint64_t done = 0;
        for (uint64_t i = 0; i < iterations; ++i) {
          rig->tool->host.component([&] {
            for (int k = 0; k < 10; ++k) {
              const int32_t r = hxp_client_send_msg_sync(client, TEST_LARGE_DATA_V01, &req, sizeof req, &resp,
                                                         sizeof resp, 100000);
              if (r == HXP_NO_ERR && resp.data.data_len == size) ++done;
            }
          });
        }
        counters.add("round_trips_per_s", static_cast<double>(done), benchmark::Counter::kIsRate);
      });
}
BENCHMARK(BM_KpiSyncRoundTrips)->Arg(1)->Arg(1024)->Arg(16384)->UseManualTime();

}  // namespace
