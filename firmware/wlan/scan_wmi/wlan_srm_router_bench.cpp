// The frame router's drain per host second: bursts of 64 beacons put on the
// scan-result queue (18) while a scan of a forwarding client is current, each burst
// drained by one posted event into the host queue (24).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_support.h"
#include "chip_wlan_air.h"
#include "chip_wlan_bmu.h"
#include "hal_context.h"
#include "slm_scan_answers.h"
#include "wlan_scan.h"
#include "wlan_srm_router.h"
#include "wlan_test_support.h"

namespace {

constexpr uint8_t kByte = 9;
constexpr uint32_t kBurst = 64;

wlan_test::Rig* g_rig;

uint32_t forward(RxMgmtRouter*, RxMgmtFrameInfo* f, void*) {
  f->result = RXMGMT_FORWARD;
  return 0;
}

bool prepare(sim::Chip& chip) {
  g_rig = new wlan_test::Rig(chip);  // lives as long as the benchmark's child
  slmScanAnswers.answer = 1;
  if (g_rig->open_and_start().size() != 1) return false;
  g_rig->host.component([] { slmScanAnswersInstall(); });
  bool ok = false;
  g_rig->host.component([&] {
    RxMgmtRouter* r = WLANRxMgmtFrRt_GetHandle();
    if (!r) return;
    WLANRxMgmtFrRt_Register(r, RXMGMT_FR_BEACON | RXMGMT_FR_PROBE_RSP, 1, kByte, forward, nullptr);
    // A scan of the client's requestor byte is current.
    ScanEventRecord started{};
    started.tlv_header = SCAN_EVENT_TLV_HEADER;
    started.event = WMI_SCAN_EVENT_STARTED;
    started.sub_requestor = uint32_t{kByte} << 24 | 1;
    started.scan_id = 1;
    WLANRxMgmtFrRt_ScanEventHandler(halGetMacContext(), &started, r);
    // Other clients (PNO, the scan clients) registered first: the current one is ours.
    ok = r->iReqClientIdx >= 0 && r->clients.entries[r->iReqClientIdx].fwRequestorID == kByte;
  });
  return ok;
}

std::vector<uint8_t> beacon(uint8_t n) {
  std::vector<uint8_t> f(48, 0);
  f[0] = 0x80;
  std::memset(f.data() + 4, 0xff, 6);
  const uint8_t sa[6] = {0x02, 0, 0, 0, 0x5b, n};
  std::memcpy(f.data() + 10, sa, 6);
  std::memcpy(f.data() + 16, sa, 6);
  return f;
}

void BM_RouterBurstToHost(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, prepare, [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& c) {
    sim::RxInjector rx(chip);
    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t i = 0; i < kBurst; ++i) frames.push_back(beacon(static_cast<uint8_t>(i)));
    sim::RxFields fields;
    uint64_t forwarded = 0;
    for (uint64_t it = 0; it < iterations; ++it) {
      for (const auto& f : frames) rx.inject(RXMGMT_SCAN_RESULT_WQ, f, fields);
      chip.run_until_idle();
      forwarded += chip.wlan().bmu().take_host_frames().size();
    }
    c.add("frames_per_s", static_cast<double>(forwarded), benchmark::Counter::kIsRate);
    c.add("frames", static_cast<double>(forwarded));
  });
}
BENCHMARK(BM_RouterBurstToHost)->UseManualTime();

}  // namespace
