// Message-protocol figures: ping round trips from the application processor's
// protocol peer to the firmware's ping service, and the codec's encode + decode of
// the 8192-byte data echo.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "../tests/test_service_v01.h"
#include "bench_support.h"
#include "ipc_router_test_support.h"
#include "peer_hxp.h"

namespace {

// Times two costs of the message protocol: a ping round trip over the simulated chip, and encoding
// plus decoding one large request with no chip involved. For the ping, a setup step boots the chip
// and finds the service's port, then a run step sends one request at a time and lets the chip run
// until its answer is in. The codec loop reuses one request, one buffer and one output struct.
void BM_PingFromApps(benchmark::State& state) {
  static ipc_router_test::Rig* rig = nullptr;
  static uint32_t port = 0;
  // Neither step captures anything, so rig and port are static to carry the setup's results into
  // the run.
  sim::bench::run_on_fresh_chip(
      state,
      [](sim::Chip& chip) {
        rig = new ipc_router_test::Rig(ipc_router_test::boot(chip));
        sim::RouterPeer::Server s{};
        if (!rig->ra->find_server(0x0F, 0x0001, &s)) return false;
        port = s.port;
        return true;
      },
      [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
        sim::hxp::Client c(*rig->ra, 0x30);
        uint64_t pongs = 0;
        for (uint64_t i = 0; i < iterations; ++i) {
          uint16_t txn = c.request(7, port, 0x20, {{0x01, {'p', 'i', 'n', 'g'}}});
          chip.run_until(
              [&] {
                c.collect();
                return c.response(txn, nullptr);
              },
              19200000);
          // A ping that got no answer within the bound adds nothing, so the rate counts answered
          // pings.
          pongs += c.response(txn, nullptr);
        }
        counters.add("round_trips_per_s", static_cast<double>(pongs), benchmark::Counter::kIsRate);
      });
}
BENCHMARK(BM_PingFromApps)->UseManualTime();

void BM_CodecEcho8192(benchmark::State& state) {
  const hxp_service_object* svc = test_get_service_object_v01(1, 5, 5);
  auto req = std::make_unique<test_data_req_msg_v01>();
  auto out = std::make_unique<test_data_req_msg_v01>();
  req->data.data_len = TEST_MED_DATA_SIZE_V01;
  for (uint32_t i = 0; i < TEST_MED_DATA_SIZE_V01; i++) req->data.data[i] = static_cast<uint8_t>(i);
  // The 512 spare bytes leave room for what the encoding adds around the data.
  std::vector<uint8_t> buf(TEST_MED_DATA_SIZE_V01 + 512);
  for (auto _ : state) {
    uint32_t len = 0;
    int32_t rc = hxp_idl_encode_message(svc, HXP_IDL_REQUEST, TEST_DATA_V01, req.get(), sizeof *req, buf.data(),
                                        static_cast<uint32_t>(buf.size()), &len);
    // OR-ing both results keeps the encode and the decode observable to DoNotOptimize.
    rc |= hxp_idl_decode_message(svc, HXP_IDL_REQUEST, TEST_DATA_V01, buf.data(), len, out.get(), sizeof *out);
    benchmark::DoNotOptimize(rc);
  }
  state.counters["messages_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CodecEcho8192);

}  // namespace
