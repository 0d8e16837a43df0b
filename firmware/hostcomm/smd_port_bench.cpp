// Packet throughput on one port between the firmware and the application
// processor peer: the peer writes, the firmware echoes, the peer reads back.
#include <benchmark/benchmark.h>

#include <vector>

#include "hostcomm_test_support.h"
#include "smd.h"
#include "smem.h"

namespace {

smdl_handle_type g_port;
std::vector<uint8_t> g_buf(8192);

void echo_cb(smdl_handle_type port, smdl_event_type ev, void*) {
  if (ev != SMDL_EVENT_READ) return;
  int32_t n;
  while ((n = smdl_read(port, static_cast<uint32_t>(g_buf.size()), g_buf.data(), 0)) > 0)
    smdl_write(port, static_cast<uint32_t>(n), g_buf.data(), 0);
}

void BM_PortEcho(benchmark::State& state) {
  uint32_t len = static_cast<uint32_t>(state.range(0));
  // The firmware keeps static state: one chip for the whole program.
  static sim::Chip chip;
  static sim::SmemPeer* apps = nullptr;
  static int p = -1;
  if (!apps) {
    apps = &hostcomm_test::boot(chip, [] {
      smem_init();
      smd_init();
      g_port = smdl_open("BENCH", SMD_APPS_PYXA, 0, 16384, echo_cb, nullptr);
    });
    chip.run_until_idle();
    p = apps->open_port("BENCH", 6, 16384);
    chip.run_until_idle();
    if (!apps->port_open(p)) state.SkipWithError("port did not open");
  }
  std::vector<uint8_t> pkt(len, 0x5a);
  uint64_t packets = 0;
  for (auto _ : state) {
    apps->write_packet(p, pkt.data(), len);
    chip.run_until_idle();
    packets += apps->read_packets(p).size();
  }
  state.counters["packets_per_s"] = benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
  state.counters["bytes_per_s"] = benchmark::Counter(static_cast<double>(packets) * len, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PortEcho)->Arg(64)->Arg(4096);

}  // namespace
