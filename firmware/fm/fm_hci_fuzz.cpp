// Fuzz target: FM HCI commands from the host on "APPS_FM". The firmware boots once;
// each input is one packet as the host would write it (empty, or longer than any
// command buffer, allowed). Afterwards the firmware must still run, every FM
// command and event buffer must be back in its pool, GetRxConfig must still be
// answered and the port must hold nothing its reader left.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "boot_harness.h"
#include "chip.h"
#include "pfal_os.h"

namespace {

constexpr uint64_t kBound = sim::Clock::kTicksPerSecond;

struct Firmware {
  sim::Chip chip;
  sim::SmemPeer* apps = nullptr;
  int port = -1;
  Firmware() {
    apps = &boot_harness::power_on(chip);
    boot_harness::run_boot(chip);
    port = apps->open_port("APPS_FM", 6, 8192);
    chip.run_for(kBound / 10);
    (void)apps->read_packets(port);
  }
  bool answers() {
    static const uint8_t kGetRxConfig[] = {0x03, 0x4C, 0x00};
    if (!apps->write_packet(port, kGetRxConfig, sizeof kGetRxConfig)) return false;
    bool seen = false;
    chip.run_until(
        [&] {
          for (const auto& e : apps->read_packets(port))
            if (e.size() == 18 && e[0] == 0x0F && e[3] == 0x03 && e[4] == 0x4C) seen = true;
          return seen;
        },
        kBound);
    return seen;
  }
};

Firmware& firmware() {
  static Firmware* fw = new Firmware;
  return *fw;
}

bool pools_full() {
  static const uint8_t kCounts[FM_POOL_PORT] = {2, 2, 4, 14, 5};
  for (uint32_t p = 0; p < FM_POOL_PORT; ++p)
    if (FM_Pools[p].free_count != kCounts[p]) return false;
  return FM_CommandQueue.count == 0 && FM_EventQueue.count == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 600) return 0;  // no bytes: an empty packet
  Firmware& fw = firmware();
  if (!fw.apps->write_packet(fw.port, data, static_cast<uint32_t>(size))) return 0;
  fw.chip.run_until([&] { (void)fw.apps->read_packets(fw.port); return false; }, kBound / 10);
  (void)fw.apps->read_packets(fw.port);
  fw.chip.run_for(kBound / 100);
  // A calibration holds its command for up to a few seconds of virtual time: the
  // buffers are judged once the firmware had the time to finish it.
  fw.chip.run_until([&] {
    (void)fw.apps->read_packets(fw.port);
    return pools_full();
  }, 5 * kBound);
  if (fw.chip.core().halted()) {
    std::fprintf(stderr, "firmware halted: %s\n", fw.chip.halt().message.c_str());
    std::abort();
  }
  if (!pools_full()) {
    std::fprintf(stderr, "an FM buffer was not returned\n");
    std::abort();
  }
  if (!fw.answers()) {
    std::fprintf(stderr, "firmware stopped answering\n");
    std::abort();
  }
  if (fw.apps->room(fw.port) != 8192 - 4 - 20) {
    std::fprintf(stderr, "the port holds data its reader never took\n");
    std::abort();
  }
  return 0;
}
