// Eight open ANT master channels on the air, each heard by its own simulated
// device, beside one BR/EDR master link with its remote: the engine's windows go
// through the dispatcher, the ANT chain and the baseband on virtual time. Prints
// virtual seconds per host second, the ANT packets the devices decoded and the
// link's packets the remote heard per virtual second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "ant.h"
#include "ant_air_support.h"
#include "bt_air_link_test_support.h"
#include "bench_support.h"
#include "diag_test_support.h"
#include "llm_test_task.h"
#include "peer_ant_device.h"
#include "peer_bt_device.h"

namespace {

constexpr uint64_t kMs = 19200;
constexpr uint32_t kChannels = 8;

std::vector<std::unique_ptr<sim::AntDevice>> g_devices;
std::unique_ptr<ant_test::Air> g_air;
std::unique_ptr<sim::BtPeerDevice> g_remote;

bool prepare(sim::Chip& chip) {
  g_air.reset();
  g_remote.reset();
  diag_test::boot(chip);
  const bt_air_link::AirLink link = bt_air_link::master_link(chip, 1);
  if (!link.conn) return false;
  g_remote = std::make_unique<sim::BtPeerDevice>(chip.bt_baseband(), chip.clock(), bt_air_link::slave_of(link));
  static bool opened;
  opened = false;
  (void)llm_test::run_on_test_task(
      chip,
      [] {
        ant_engine_reset();
        opened = true;
        for (uint8_t ch = 0; ch < kChannels; ++ch) {
          const uint8_t id[4] = {static_cast<uint8_t>(0x10 + ch), 0x20, 0x05, 0x01};
          opened = opened && ant_assign(ch, ANT_TYPE_MASTER, 0) == ANT_OK;
          (void)ant_set_channel_id(ch, id);
          ant_channels[ch].rf = static_cast<uint8_t>(10 + 8 * ch);
          opened = opened && ant_open(ch) == ANT_OK;
        }
      },
      100 * kMs);
  if (!opened) return false;
  g_devices.clear();
  g_air = std::make_unique<ant_test::Air>(chip, nullptr);
  for (uint8_t ch = 0; ch < kChannels; ++ch) {
    sim::AntDevice::Config c;
    c.master = false;
    c.rf = static_cast<uint8_t>(10 + 8 * ch);
    c.network = ant_engine.networks[0];
    c.device_number = static_cast<uint16_t>(0x2010 + ch);
    g_devices.push_back(std::make_unique<sim::AntDevice>(c));
    g_air->add(g_devices.back().get());
  }
  return true;
}

void BM_AntAirEightMasterChannelsBesideALink(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, prepare, [](sim::Chip&, uint64_t iterations, sim::bench::Counters& c) {
    const double from = g_air->now_us();
    const size_t link_from = g_remote->heard().size();
    for (uint64_t i = 0; i < iterations; ++i) g_air->run(100000.0);
    const double virtual_s = (g_air->now_us() - from) / 1e6;
    uint64_t heard = 0;
    for (const auto& d : g_devices) heard += d->heard().size();
    c.add("virtual_s_per_host_s", virtual_s, benchmark::Counter::kIsRate);
    c.add("packets_heard_per_virtual_s", static_cast<double>(heard) / virtual_s);
    c.add("link_packets_per_virtual_s", static_cast<double>(g_remote->heard().size() - link_from) / virtual_s);
  });
}

BENCHMARK(BM_AntAirEightMasterChannelsBesideALink)->UseManualTime()->Iterations(20);

}  // namespace
