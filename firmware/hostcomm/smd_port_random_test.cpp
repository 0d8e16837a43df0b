// Seeded random packets from the application processor on every port the
// booted firmware opens: the diag ports, "sys_mon" and two loopback echo ports
// (packet and streaming). Lengths run from 0 to 8192, empty packets included,
// and headers may claim more than the FIFO holds. The firmware neither crashes
// nor halts, and afterwards the diag host, the loopback port and the subsystem
// monitor still answer.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "boot_harness.h"
#include "diag_host.h"
#include "diagcomm.h"
#include "firmware_test.h"
#include "peer_smem_layout.h"
#include "smd.h"

namespace {

constexpr uint32_t kSeeds = 6;
constexpr uint32_t kPacketsPerSeed = 400;
constexpr uint32_t kMaxLength = 8192;
constexpr uint64_t kStep = sim::Clock::kTicksPerSecond / 1000;  // 1 ms

uint32_t g_seed = 0;

struct Ports {
  sim::SmemPeer& apps;
  int ctrl, data, sys, loop, stream;
  sim::DiagHost diag;
  std::vector<std::vector<uint8_t>> sys_rx, loop_rx;

  // Takes everything the firmware wrote.
  void drain() {
    for (const auto& p : apps.read_packets(data)) diag.Feed(p.data(), p.size());
    apps.read_packets(ctrl);
    for (auto& p : apps.read_packets(sys)) sys_rx.push_back(std::move(p));
    for (auto& p : apps.read_packets(loop)) loop_rx.push_back(std::move(p));
    apps.read_packets(stream);
  }
  // Runs the firmware one step at a time until `done` or a bound.
  template <typename Pred>
  bool run_until(sim::Chip& chip, Pred done, int steps = 2000) {
    for (int i = 0; i < steps; i++) {
      if (done()) return true;
      chip.run_for(kStep);
      drain();
      if (chip.core().halted()) return false;
    }
    return done();
  }
};

// Random bytes, sometimes starting with the words the firmware looks for.
std::vector<uint8_t> payload(std::mt19937& rng, uint32_t len) {
  static const char* const kWords[] = {"ssr:", "info:", "info:version", "err:", "ssr:modem:"};
  std::vector<uint8_t> b(len);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  if (len && rng() % 3 == 0) {
    std::string w = kWords[rng() % 5];
    std::copy_n(w.begin(), std::min<size_t>(w.size(), len), b.begin());
  }
  return b;
}

uint32_t length(std::mt19937& rng) {
  switch (rng() % 6) {
    case 0: return 0;
    case 1: return 1 + rng() % 64;
    case 2: return 50;  // a subsystem monitor message
    case 3: return rng() % 1024;
    default: return rng() % (kMaxLength + 1);
  }
}

// One packet of `len` bytes. What a packet FIFO cannot hold goes in as a
// header claiming `len`, then its bytes as the firmware makes room.
void send(sim::Chip& chip, Ports& pp, std::mt19937& rng, int port, uint32_t len) {
  std::vector<uint8_t> b = payload(rng, len);
  bool streaming = port == pp.stream;
  if (!streaming && pp.apps.write_packet(port, b.data(), len)) return;
  std::vector<uint8_t> raw;
  if (!streaming) {
    raw.assign(sim::smem::kPacketHeader, 0);
    sim::smem::st32(raw.data(), len);
  }
  raw.insert(raw.end(), b.begin(), b.end());
  uint32_t sent = 0;
  pp.run_until(chip, [&] {
    sent += pp.apps.write_raw(port, raw.data() + sent, static_cast<uint32_t>(raw.size()) - sent);
    return sent == raw.size();
  });
}

void random_packets(sim::Chip& chip) {
  power_register_drivers();
  boot_harness::load_image(chip);
  sim::SmemPeer& apps = boot_harness::bring_up_shared_memory(chip);
  apps.set_version(110, 1);  // the loopback servers' version
  apps.create_loopback_table(2);
  chip.boot(boot_harness::reset_entry);
  ASSERT_EQ(boot_harness::run_boot(chip), sim::Core::Stop::Limit);
  apps.loopback_request(0, 1, "LOOP_PKT", SMD_APPS_PYXA, 2048, 2, 1);
  apps.loopback_request(1, 1, "LOOP_STREAM", SMD_APPS_PYXA, 1024, 1, 1);
  boot_harness::run_boot(chip, 10 * kStep);
  ASSERT_EQ(apps.loopback_response(0), 1u);
  ASSERT_EQ(apps.loopback_response(1), 1u);
  Ports pp{apps,
           apps.open_port("APPS_PYXA_CTRL", DIAGCOMM_EDGE, DIAGCOMM_FIFO_SIZE),
           apps.open_port("APPS_PYXA_DATA", DIAGCOMM_EDGE, DIAGCOMM_FIFO_SIZE),
           apps.open_port("sys_mon", SMD_APPS_PYXA, 1024),
           apps.open_port("LOOP_PKT", SMD_APPS_PYXA, 2048),
           apps.open_port("LOOP_STREAM", SMD_APPS_PYXA, 1024, true),
           {}, {}, {}};
  const int all[] = {pp.ctrl, pp.data, pp.sys, pp.loop, pp.stream};
  ASSERT_TRUE(pp.run_until(chip, [&] {
    for (int p : all)
      if (!apps.port_open(p)) return false;
    return true;
  }));

  std::mt19937 rng(g_seed);
  for (uint32_t i = 0; i < kPacketsPerSeed && !chip.core().halted(); i++) {
    int port = all[rng() % 5];
    send(chip, pp, rng, port, length(rng));
    if (rng() % 4 == 0) pp.run_until(chip, [] { return false; }, 1 + static_cast<int>(rng() % 3));
  }
  pp.run_until(chip, [] { return false; }, 50);
  ASSERT_FALSE(chip.core().halted()) << "seed " << g_seed << ": " << chip.halt().message;

  // The subsystem monitor answers a restart notification.
  pp.sys_rx.clear();
  const std::string restart = "ssr:modem:before_shutdown";
  ASSERT_TRUE(apps.write_packet(pp.sys, restart));
  EXPECT_TRUE(pp.run_until(chip, [&] { return !pp.sys_rx.empty(); })) << "sys_mon silent";
  if (!pp.sys_rx.empty()) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pp.sys_rx.back().data())), restart);
  }
  // The packet loopback port echoes.
  pp.loop_rx.clear();
  std::vector<uint8_t> probe = payload(rng, 20);
  ASSERT_TRUE(apps.write_packet(pp.loop, probe.data(), 20));
  EXPECT_TRUE(pp.run_until(chip, [&] { return !pp.loop_rx.empty(); })) << "loopback silent";
  if (!pp.loop_rx.empty()) {
    EXPECT_EQ(pp.loop_rx.back(), probe);
  }
  // The diag host, once it has set its mode and masks again, gets the monitor's
  // report of a message it does not know.
  for (const auto& m :
       {sim::DiagHost::Mode(0, 0xffffffffu, 10, 200, 1000), sim::DiagHost::MsgMaskAll(1, 0, 100, 0x1f)})
    ASSERT_TRUE(apps.write_packet(pp.ctrl, m.data(), static_cast<uint32_t>(m.size())));
  pp.run_until(chip, [] { return false; }, 20);
  pp.diag.messages.clear();
  ASSERT_TRUE(apps.write_packet(pp.sys, "info:what"));
  EXPECT_TRUE(pp.run_until(chip, [&] {
    for (const auto& m : pp.diag.messages)
      if (m.format == " SELVARN: smdl msg unknown message") return true;
    return false;
  })) << "diag silent";
  EXPECT_FALSE(chip.core().halted());
}

}  // namespace

TEST(SmdPortRandom, PacketsOnEveryPortNeitherCrashNorHaltAndPortsStillAnswer) {
  for (g_seed = 1; g_seed <= kSeeds; g_seed++) {
    SCOPED_TRACE("seed " + std::to_string(g_seed));
    sim::testing::run_isolated(random_packets);
  }
}
