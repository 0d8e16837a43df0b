// A master link streaming DH5 both ways over the bit-level simulated air: the
// host's ACL packets through the frame chain to the remote device and the
// remote's L2CAP packets back to the host. Prints virtual seconds per host
// second and the bytes per virtual second each way.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "bt_config.h"
#include "bt_host_test_support.h"
#include "bt_llm.h"
#include "diag_test_support.h"
#include "llm_lmp_test_support.h"
#include "llm_test_task.h"
#include "peer_bt_device.h"
#include "sys_db.h"
#include "sys_wake.h"

namespace {

constexpr uint64_t kMs = 19200;
constexpr uint64_t kStep = 100 * kMs;  // virtual time of one iteration
constexpr uint64_t kRefill = 2 * kMs;  // the host's turns within it
constexpr uint64_t kPeerAddr = 0x0011223344556677ull;

std::unique_ptr<bt_test::BtHost> g_host;
std::unique_ptr<sim::BtPeerDevice> g_peer;
// The controller's ACL buffers as Read Buffer Size gives them: length and count.
uint16_t g_acl_len, g_acl_credits;

// Firmware code runs on the firmware's tasks: the test task does it.
void on_task(sim::Chip& chip, std::function<void()> work) {
  (void)llm_test::run_on_test_task(chip, std::move(work), 100 * kMs);
}

// A start fragment of handle 1 holding one L2CAP frame of `len` bytes.
bt_test::Bytes acl_packet(uint8_t fill, uint16_t len) {
  const uint16_t total = static_cast<uint16_t>(len + 4);
  bt_test::Bytes b = {0x01, 0x20, static_cast<uint8_t>(total), static_cast<uint8_t>(total >> 8),
                      static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8), 0x40, 0x00};
  b.resize(8 + len, fill);
  return b;
}

bool prepare(sim::Chip& chip) {
  diag_test::boot(chip);
  g_host = std::make_unique<bt_test::BtHost>(chip, *hostcomm_test::apps_peer(), "/dev/null");
  g_host->open();
  static sim::BtPeerDevice::Config cfg;
  static bool made;
  made = false;
  on_task(chip, [] {
    LLM_LmRecord* conn = lmp_test::make_link(true, 1);
    if (!conn) return;
    // Polled in every frame: the link never leaves the air.
    conn->sched.poll_interval = conn->proc.poll_interval = 2;
    g_acl_len = LLM_aclRxPool && LLM_aclRxPool->payload_size > 8 ? LLM_aclRxPool->payload_size - 8 : 0;
    g_acl_credits = LLM_aclRxPool ? LLM_aclRxPool->free_count : 0;
    conn->proc.max_payload = 339;
    conn->proc.tx_code = 15;
    conn->proc.types_in_use = 0xCC18;  // DM1, DH1, DM3, DH3, DM5, DH5
    conn->proc.peer_max_slots = conn->proc.granted_max_slots = 5;
    uint64_t own = 0;
    const uint8_t* a = BT_CFG_Item(BT_CFG_ITEM_BDADDR);
    for (int i = 5; i >= 0 && a; --i) own = own << 8 | a[i];
    const SYS_DB_PiconetRecord* p = conn->link->piconet;
    cfg.bd_addr = kPeerAddr;
    cfg.master_addr = own;
    cfg.lt_addr = conn->link->lt_addr;
    cfg.piconet_offset = p->offset.clock + p->offset.fraction / 5000.0;
    cfg.tx_type = 15;
    for (SYS_DB_PiconetRecord* q : SYS_DB_piconets)
      if (q && q->role != 1) SYS_DB_CollectDeviceLinks(q);
    SYS_DB_KickWakeWorkloop();
    made = true;
  });
  if (!made || g_acl_len < 8 || !g_acl_credits) return false;
  g_peer = std::make_unique<sim::BtPeerDevice>(chip.bt_baseband(), chip.clock(), cfg);
  return true;
}

void BM_AclAirStreamBothWays(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, prepare, [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& c) {
    bt_test::BtHost& host = *g_host;
    sim::BtPeerDevice& peer = *g_peer;
    std::vector<uint8_t> to_host(1000);
    to_host[0] = static_cast<uint8_t>(996 & 0xFF), to_host[1] = 996 >> 8, to_host[2] = 0x40;
    uint64_t sent_acl = 0;
    uint32_t credits = g_acl_credits;
    const uint16_t payload = static_cast<uint16_t>((g_acl_len < 339 ? g_acl_len : 339) - 4);
    for (uint64_t i = 0; i < iterations; ++i) {
      // Keep both sides' queues full: the host's packets within the controller's
      // credits (Number Of Completed Packets returns them), the remote's in
      // 1000-byte L2CAP packets. The host uses a credit within a DH5's frame
      // of getting it back.
      for (uint64_t t = 0; t < kStep; t += kRefill) {
        while (credits && host.acl(acl_packet(static_cast<uint8_t>(sent_acl), payload))) --credits, ++sent_acl;
        while (peer.pending_fragments() < 16) peer.send_l2cap(to_host);
        chip.run_for(kRefill);
        host.collect();
        for (const bt_test::Bytes& e : host.events)
          if (e.size() >= 3 && e[0] == 0x13)
            for (size_t k = 0; k < e[2] && 3 + 4 * k + 3 < e.size(); ++k)
              credits += e[3 + 4 * k + 2] | e[3 + 4 * k + 3] << 8;
        host.events.clear();
      }
    }
    uint64_t up = 0, down = 0;
    for (const std::vector<uint8_t>& p : peer.l2cap_received()) up += p.size();
    for (const bt_test::Bytes& p : host.acl_in) down += p.size() > 4 ? p.size() - 4 : 0;
    const double virtual_s = static_cast<double>(iterations) * 0.1;
    c.add("virtual_s_per_host_s", virtual_s, benchmark::Counter::kIsRate);
    c.add("host_to_remote_B_per_virtual_s", static_cast<double>(up) / virtual_s);
    c.add("remote_to_host_B_per_virtual_s", static_cast<double>(down) / virtual_s);
    c.add("host_packets_sent", static_cast<double>(sent_acl));
  });
}
BENCHMARK(BM_AclAirStreamBothWays)->UseManualTime()->Iterations(50);

}  // namespace
