// Packet throughput on one port between the firmware and the application
// processor peer: the peer writes, the firmware echoes, the peer reads back.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_support.h"
#include "hostcomm_test_support.h"
#include "smd.h"
#include "smem.h"

namespace {

// Measures echo round trips: setup opens the port on the firmware side, then on the peer, and each
// iteration writes one packet, runs the chip until idle and collects the echo. The callback and
// the setup share g_port and g_buf, whose 8192 bytes hold the largest packet sent, 4096.
smdl_handle_type g_port;
std::vector<uint8_t> g_buf(8192);

void echo_cb(smdl_handle_type port, smdl_event_type ev, void*) {
  if (ev != SMDL_EVENT_READ) return;
  int32_t n;
  // Reads until nothing is left, since one read event may stand for several waiting packets.
  while ((n = smdl_read(port, static_cast<uint32_t>(g_buf.size()), g_buf.data(), 0)) > 0)
    smdl_write(port, static_cast<uint32_t>(n), g_buf.data(), 0);
}

void BM_PortEcho(benchmark::State& state) {
  const uint32_t len = static_cast<uint32_t>(state.range(0));
  static sim::SmemPeer* apps = nullptr;
  static int p = -1;
  sim::bench::run_on_fresh_chip(
      state,
      [](sim::Chip& chip) {
        apps = &hostcomm_test::boot(chip, [] {
          smem_init();
          smd_init();
          g_port = smdl_open("BENCH", SMD_APPS_PYXA, 0, 16384, echo_cb, nullptr);
        });
        chip.run_until_idle();
        p = apps->open_port("BENCH", 6, 16384);
        chip.run_until_idle();
        return apps->port_open(p);
      },
      [len](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
        std::vector<uint8_t> pkt(len, 0x5a);
        uint64_t packets = 0;
        for (uint64_t i = 0; i < iterations; ++i) {
          apps->write_packet(p, pkt.data(), len);
          chip.run_until_idle();
          // Counts the echoes that came back, not the packets sent, so a lost one lowers both
          // rates.
          packets += apps->read_packets(p).size();
        }
        counters.add("packets_per_s", static_cast<double>(packets), benchmark::Counter::kIsRate);
        counters.add("bytes_per_s", static_cast<double>(packets) * len, benchmark::Counter::kIsRate);
      });
}
BENCHMARK(BM_PortEcho)->Arg(64)->Arg(4096)->UseManualTime();

}  // namespace
