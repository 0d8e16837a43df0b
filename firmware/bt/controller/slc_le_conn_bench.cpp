// One LE connection at a 7.5 ms interval on the bit-level simulated LE air: the
// controller as master (initiated to a peer advertiser that becomes the slave,
// argument 0) or as slave (its advertising taken by a peer initiator whose clock
// drifts by 50 ppm, argument 1), exchanging data both ways, through the
// connection-event jobs, descriptors and the LE chains. Prints virtual seconds per host second and the data PDUs each
// side took per virtual second.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>

#include "bench_support.h"
#include "bt_host_test_support.h"
#include "diag_test_support.h"
#include "hif_server.h"
#include "le_ll_test_component.h"
#include "llm_test_task.h"
#include "peer_bt_le.h"
#include "slc_le_conn.h"

namespace {

constexpr uint64_t kMs = 19200;
constexpr uint64_t kStep = 100 * kMs;  // virtual time of one iteration
constexpr std::array<uint8_t, 6> kPeer = {0x11, 0x22, 0x33, 0x44, 0x55, 0xC6};

std::unique_ptr<sim::BtLeDevice> g_peer;
le_ll_test::Component g_ll;
uint64_t g_chipTook;
bool g_slave;
constexpr std::array<uint8_t, 6> kOurAdv = {0x66, 0x55, 0x44, 0x33, 0x22, 0xC1};

// Keeps both sides busy: the peer always has a PDU queued, the link's transmit
// queue always holds a host buffer.
void refill(sim::Chip& chip) {
  while (g_peer->data_left() < 24) g_peer->send_data(2, std::vector<uint8_t>(20, 0x5A));
  (void)llm_test::run_on_test_task(
      chip,
      [] {
        LLM_LinkRecord& l = g_ll.link();
        while (l.tx_queue.count < 12) {
          uint8_t* b = BT_BufGet(SYS_DB_aclPool);
          if (!b) break;
          b[0] = static_cast<uint8_t>(l.handle);
          b[1] = 0x20;
          b[2] = 20, b[3] = 0;
          for (int i = 0; i < 20; ++i) b[4 + i] = static_cast<uint8_t>(i);
          BT_BufQueuePut(b, &l.tx_queue);
        }
        // The host side of the chip's deliveries.
        while (uint8_t* b = BT_BufQueueGet(&hif_host_acl_queue)) {
          ++g_chipTook;
          BT_BufFree(b);
        }
      },
      10 * kMs);
}

bool prepare(sim::Chip& chip) {
  diag_test::boot(chip);
  g_peer = std::make_unique<sim::BtLeDevice>(chip.bt_baseband(), sim::BtLeDevice::Config{kPeer, true, ""});
  if (!g_slave) g_peer->advertise(0, {2, 1, 6});
  static bool made;
  made = false;
  g_chipTook = 0;
  (void)llm_test::run_on_test_task(
      chip,
      [] {
        g_ll.install();
        le_ll_test::Component::ConnParams p;
        p.interval = 6;  // 7.5 ms
        SLC_LeConn& conn = g_ll.prepare_connection(p);
        if (!g_slave) {
          made = g_ll.start_initiating(kPeer, 1);
          return;
        }
        made = g_ll.advertise_connectable(0, kOurAdv, conn);
      },
      100 * kMs);
  if (!made) return false;
  if (g_slave) {
    g_peer->set_drift_ppm(50);
    // The CONNECT_REQ's link-layer data as the test component built it.
    g_peer->initiate(kOurAdv, true, std::vector<uint8_t>(SLC_leConnReqData, SLC_leConnReqData + 22));
    chip.run_until([] { return g_peer->master() && g_peer->events_heard() > 2; }, 500 * kMs);
    return g_peer->master();
  }
  chip.run_until([] { return g_peer->connected() && g_peer->events_heard() > 2; }, 500 * kMs);
  return g_peer->connected();
}

void BM_LeConnection7_5msWithData(benchmark::State& state) {
  g_slave = state.range(0) == 1;
  sim::bench::run_on_fresh_chip(state, prepare, [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& c) {
    const size_t peer_before = g_peer->received().size();
    const uint32_t events_before = g_peer->events_heard();
    for (uint64_t i = 0; i < iterations; ++i) {
      refill(chip);
      chip.run_for(kStep);
    }
    const double virtual_s = static_cast<double>(iterations) * 0.1;
    c.add("virtual_s_per_host_s", virtual_s, benchmark::Counter::kIsRate);
    c.add("events_per_virtual_s", static_cast<double>(g_peer->events_heard() - events_before) / virtual_s);
    c.add("peer_took_per_virtual_s", static_cast<double>(g_peer->received().size() - peer_before) / virtual_s);
    c.add("chip_took_per_virtual_s", static_cast<double>(g_chipTook) / virtual_s);
  });
}
BENCHMARK(BM_LeConnection7_5msWithData)->Arg(0)->Arg(1)->UseManualTime()->Iterations(30);

}  // namespace
